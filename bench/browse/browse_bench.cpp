// versions and ls against the Schedule search they read, over 10 runs of
// 10,000 files: time and peak memory; and a 256 MiB .gz read through the
// mount against "tsrestore files" of the same file.
#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "common/BenchUtil.h"
#include "browse/BackupListing.h"
#include "engine/RunSearch.h"
#include "writers/GzWriter.h"

using namespace tsr;
using namespace tsr::bench;

namespace {

// Builds a sample backup under a scratch folder, times the listing functions inside this process,
// then times the tsrestore commands as child processes; a second part reads one big packed file
// through a mounted backup. RunChild measures a single command and fills a TChild, whose Status
// stays -1 when the command could not be started, and Best repeats it and keeps the fastest run.
// main has to set g_scratch before either part starts, because RunChild puts GNU time's report
// there. Both parts make their own data and delete it at the end.
struct TChild {
  int Status = -1;
  double Seconds = 0;
  long PeakKiB = 0;
};

std::string g_scratch;

// Runs Args with standard output and error going to /dev/null; its time and
// peak memory. The peak comes from GNU time: a child's own maximum resident
// size carries the size of the process it was spawned from, ours included.
TChild RunChild(const std::vector<std::string>& Args) {
  const std::string report = g_scratch + "/time.txt";
  std::vector<std::string> all = {"/usr/bin/time", "-f", "%M", "-o", report};
  all.insert(all.end(), Args.begin(), Args.end());
  std::vector<char*> argv;
  // The pointers lead into the strings of all, so all must stay alive and unchanged until the
  // spawn below has returned.
  for (const auto& a : all) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_addopen(&fa, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&fa, 2, "/dev/null", O_WRONLY, 0);
  TChild c;
  pid_t pid;
  const auto t0 = std::chrono::steady_clock::now();
  const int rc = posix_spawn(&pid, argv[0], &fa, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&fa);
  if (rc != 0) return c;
  int st = 0;
  // GNU time writes its report as it ends, so the wait has to come before the report is read. The
  // measured time also includes the start of GNU time itself.
  waitpid(pid, &st, 0);
  c.Seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  c.Status = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
  std::ifstream(report) >> c.PeakKiB;
  return c;
}

TChild Best(int Runs, const std::vector<std::string>& Args) {
  TChild best;
  for (int i = 0; i < Runs; ++i) {
    TChild c = RunChild(Args);
    // The first run is taken whatever its time, since best starts at 0 seconds and nothing could
    // beat that. Status and peak belong to the same run as the time.
    if (i == 0 || c.Seconds < best.Seconds) best = c;
  }
  return best;
}

void SetTime(const std::string& path, time_t t) {
  // The first entry is the access time, the second the modification time; both become t.
  struct timespec ts[2] = {{t, 0}, {t, 0}};
  utimensat(AT_FDCWD, path.c_str(), ts, 0);
}

void Lists(const std::string& scratch) {
  const std::string backup = scratch + "/sched";
  mkdir(backup.c_str(), 0755);
  for (int r = 0; r < 10; ++r) {
    char name[16];
    std::snprintf(name, sizeof name, "BD%02d", r);
    const std::string run = backup + "/" + name;
    mkdir(run.c_str(), 0755);
    for (int d = 0; d < 100; ++d) {
      const std::string dir = run + "/Folder" + std::to_string(d);
      mkdir(dir.c_str(), 0755);
      for (int f = 0; f < 100; ++f) {
        const std::string p = dir + "/Document " + std::to_string(f) + ".txt";
        std::ofstream(p) << "x";
        // Each run is a day younger than the one before. The last, r = 9, gets 1700777600, still
        // below the cut-off of 1800000000 used for the search.
        SetTime(p, 1700000000 + r * 86400);
      }
    }
  }
  Shell("sync");
  TListingOptions o;
  o.Backup = backup;
  const double search = Median(3, [&] {
    // A new search object per timing, so no run starts with the candidates of an earlier one.
    TRunSearch s;
    s.CutOff = 1800000000;
    s.Search(backup + "/", "*.*", "");
  });
  const double day = Median(3, [&] { ListDay(o, ""); });
  // Document 7 of Folder50 exists in each of the ten runs, so there are ten copies to find; the
  // whole folder has 100 x 10 = 1,000.
  const double file = Median(3, [&] { ListVersions(o, "Folder50/Document 7.txt"); });
  const double folder = Median(3, [&] { ListVersions(o, "Folder50"); });
  const double all = Median(3, [&] { ListVersions(o, ""); });
  std::printf(
      "in process, 10 runs x 10,000 files: Schedule search %.3f s; ls of the day %.3f s (%.2fx); "
      "versions of one file %.4f s (%.3fx), of a folder of 100 %.4f s, of everything %.3f s (%.2fx)\n",
      search, day, day / search, file, file / search, folder, all, all / search);
  const std::string out = scratch + "/out";
  // The date lies years after the newest file time, which falls in November 2023, so it shuts out
  // none of the ten runs.
  const TChild sched =
      Best(3, {TSRESTORE_PATH, "schedule", "--dry-run", "--date", "2030-01-01", "-q", "-t", out, backup});
  const TChild ls = Best(3, {TSRESTORE_PATH, "ls", "--date", "2030-01-01", backup});
  const TChild lsJson = Best(3, {TSRESTORE_PATH, "ls", "--json", "--date", "2030-01-01", backup});
  const TChild ver = Best(3, {TSRESTORE_PATH, "versions", backup, "Folder50/Document 7.txt"});
  const TChild verAll = Best(3, {TSRESTORE_PATH, "versions", backup, "Folder50"});
  std::printf("tsrestore schedule --dry-run: %.3f s, %ld KiB peak (exit %d)\n", sched.Seconds, sched.PeakKiB,
              sched.Status);
  std::printf("tsrestore ls: %.3f s (%.2fx), %ld KiB peak; ls --json %.3f s, %ld KiB\n", ls.Seconds,
              ls.Seconds / sched.Seconds, ls.PeakKiB, lsJson.Seconds, lsJson.PeakKiB);
  std::printf("tsrestore versions FILE: %.3f s, %ld KiB peak; versions FOLDER (1,000 rows): %.3f s, %ld KiB\n",
              ver.Seconds, ver.PeakKiB, verAll.Seconds, verAll.PeakKiB);
  Shell("rm -rf '" + backup + "' '" + out + "'");
}

bool Mounted(const std::string& Dir) {
  std::ifstream in("/proc/self/mounts");
  std::string dev, point, rest;
  // Reads the device and the mount point, then getline drops the rest of the line so that the next
  // round starts at a device again. The comparison is exact: Dir must be spelled as the kernel
  // lists it, without a closing slash.
  while (in >> dev >> point && std::getline(in, rest))
    if (point == Dir) return true;
  return false;
}

void MountRead(const std::string& scratch) {
  if (access("/dev/fuse", R_OK | W_OK) != 0 || !Have("fusermount3")) {
    std::printf("mount: skipped (no /dev/fuse or fusermount3)\n");
    return;
  }
  const std::string backup = scratch + "/mb", run = backup + "/R1", mnt = scratch + "/mnt";
  Shell("mkdir -p '" + run + "' '" + mnt + "'");
  // text-like data that packs about 3:1
  std::vector<uint8_t> data(256u << 20);
  uint32_t x = 7;
  for (size_t i = 0; i < data.size(); ++i) {
    // A fixed start value gives the same bytes on every run. From x = 7 the first step gives
    // 3429651764; shifted right by 16 that is 52332, modulo 16 it is 12, so the first byte is 'm'.
    x = x * 1103515245u + 12345u;
    data[i] = static_cast<uint8_t>('a' + ((x >> 16) % 16));
  }
  tools::GzipToFile(data, run + "/big.bin.gz");
  data.clear();
  // clear alone keeps the 256 MiB allocated; this asks for them back before the timed commands
  // run.
  data.shrink_to_fit();
  Shell("sync");
  const TChild files = Best(
      3, {TSRESTORE_PATH, "files", "-q", "-y", "--overwrite", "always", "-t", scratch + "/fout", run + "/big.bin.gz"});
  pid_t pid;
  const std::string report = scratch + "/mount-time.txt";
  // Spawned by hand and not through RunChild, which would wait for the command to end, while the
  // mount has to stay up during the reads.
  std::vector<std::string> args = {"/usr/bin/time", "-f", "%M", "-o", report, TSRESTORE_PATH, "mount", backup, mnt};
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_addopen(&fa, 2, "/dev/null", O_WRONLY, 0);
  if (posix_spawn(&pid, argv[0], &fa, nullptr, argv.data(), environ) != 0) return;
  // The spawn returns before the mount is ready, so this polls up to 200 times at 50 ms, about 10
  // seconds.
  for (int i = 0; i < 200 && !Mounted(mnt); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(50));
  const TChild cat = Best(3, {"/bin/cat", mnt + "/latest/big.bin"});
  // Unmounting is what lets the mount command end. Only then does GNU time write the peak, so
  // unmount, wait and read must keep this order.
  Shell("fusermount3 -u '" + mnt + "'");
  int st = 0;
  waitpid(pid, &st, 0);
  long mountPeak = 0;
  std::ifstream(report) >> mountPeak;
  std::printf(
      "256 MiB .gz: tsrestore files %.3f s (%ld KiB peak); cat through the mount %.3f s (%.2fx of files), "
      "mount process %ld KiB peak\n",
      files.Seconds, files.PeakKiB, cat.Seconds, cat.Seconds / files.Seconds, mountPeak);
  Shell("rm -rf '" + backup + "' '" + scratch + "/fout'");
}

}  // namespace

int main(int argc, char** argv) {
  std::string scratch = MakeScratchDir();
  if (scratch.empty()) return 1;
  g_scratch = scratch;
  if (!Have("/usr/bin/time")) {
    std::printf("GNU time (/usr/bin/time) is needed for the peak memory of the commands\n");
    return 1;
  }
  std::string only = argc > 1 ? argv[1] : "";
  // Without an argument both parts run; "lists" or "mount" picks one.
  if (only.empty() || only == "lists") Lists(scratch);
  if (only.empty() || only == "mount") MountRead(scratch);
  Shell("rm -rf '" + scratch + "'");
  return 0;
}
