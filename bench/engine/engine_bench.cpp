// Restore engine benchmarks: Directory mode against cp -r on many small files
// and against gzip -dc on one large member; Schedule mode's search over many
// runs and how it grows with their number.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "common/BenchUtil.h"
#include "engine/RestoreMain.h"
#include "engine/RunText.h"
#include "writers/GzWriter.h"

using namespace tsr;
using namespace tsr::bench;

namespace {

// CPU seconds (user + system) used so far by this process or by its finished children.
double CpuSeconds(int who) {
  rusage ru{};
  getrusage(who, &ru);
  // Adds whole seconds and microseconds separately: 1 s + 250000 us user and 0 s + 500000 us
  // system give 1.75.
  return ru.ru_utime.tv_sec + ru.ru_stime.tv_sec + (ru.ru_utime.tv_usec + ru.ru_stime.tv_usec) / 1e6;
}

// Answers Yes, shows nothing.
class QuietHost : public TRestoreHost {
 public:
  void Ask(TStartQuery& Query) override { Query.Yes = true; }
  // Cancel answers a password question at once, so a benchmark does not stop at a prompt.
  void Ask(TPasswordQuery& Query) override { Query.Answer = TPasswordAnswer::Cancel; }
  // Keeps the report of the latest run as text; RunDirectory hands it out after Run returns.
  void RunDone(const TRunReport& Report) override { Last = ReportText(Report); }
  void FileStarted(const std::string&) override {}
  void ProgressChanged(int) override {}
  void Searching(bool) override {}
  void ShowStatus(bool) override {}
  void SetRestoring(bool) override {}
  std::string Last;
};

// Writes by length, so zero bytes in data are kept, and an empty string leaves an empty file.
void WriteBytes(const std::string& path, const std::string& data) {
  std::ofstream f(path, std::ios::binary);
  f.write(data.data(), static_cast<std::streamsize>(data.size()));
}

void SetTime(const std::string& path, time_t t) {
  struct timespec ts[2] = {{t, 0}, {t, 0}};
  utimensat(AT_FDCWD, path.c_str(), ts, 0);
}

// Text-like data that compresses about as well as documents do.
std::string TextChunk(size_t n, uint32_t seed) {
  static const char* words[] = {"backup ", "restore ", "file ", "folder ",  "the ",      "of ",  "data ", "2024 ",
                                "report ", "invoice ", "\n",    "Tessary ", "schedule ", "run ", "copy ", "a "};
  std::string s;
  // The loop can overshoot n by part of the last word. The longest piece has 9 characters, so 16
  // spare bytes avoid a reallocation.
  s.reserve(n + 16);
  // Adding 1 lets seed 0 start at x = 1; the shifts below would turn a 0 into 0 forever.
  uint32_t x = seed * 2654435761u + 1;
  while (s.size() < n) {
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    // About one draw in 32 adds a number of up to five digits. The others take the low four bits
    // as the index, which matches the 16 words.
    if ((x & 31) == 0)
      s += std::to_string(x % 100000) + " ";
    else
      s += words[x & 15];
  }
  // Cuts the overshoot, so the result has exactly n bytes.
  s.resize(n);
  return s;
}

// A new host and engine per call, with only Run inside the timing. The summary is that of this
// call, so after a Median it describes the last run.
double RunDirectory(const std::string& source, const std::string& target, std::string& summary) {
  QuietHost host;
  TRestoreEngine engine(host);
  engine.Options.Mode = TRestoreMode::Directory;
  engine.Options.SelectedFolder = source;
  engine.Options.Target = target;
  engine.Options.Overwrite = TOverwriteMode::Always;
  double t = Seconds([&] { engine.Run(); });
  summary = host.Last;
  return t;
}

void SmallFiles(const std::string& scratch) {
  std::string src = scratch + "/small", dst = scratch + "/small_out", cpdst = scratch + "/small_cp";
  mkdir(src.c_str(), 0755);
  for (int d = 0; d < 50; ++d) {
    std::string dir = src + "/d" + std::to_string(d);
    mkdir(dir.c_str(), 0755);
    // The seed d * 100 + f differs for each file, from 0 to 4999, so no two files share one.
    for (int f = 0; f < 100; ++f) WriteBytes(dir + "/f" + std::to_string(f) + ".txt", TextChunk(4096, d * 100 + f));
  }
  Shell("sync");
  std::string summary;
  double ourCpu = 0, cpCpu = 0;
  double ours = Median(
      3,
      [&] {
        double c0 = CpuSeconds(RUSAGE_SELF);
        RunDirectory(src, dst, summary);
        // Taking the difference leaves out what the process used before, such as making the files.
        // The sum covers three runs and is divided by 3 when printed.
        ourCpu += CpuSeconds(RUSAGE_SELF) - c0;
      },
      [&] { Shell("rm -rf '" + dst + "'"); });
  double cp = Median(
      3,
      [&] {
        // Children count here only once they have been waited for, which the shell call does
        // before it returns. The figure includes the shell that starts cp.
        double c0 = CpuSeconds(RUSAGE_CHILDREN);
        // cpdst must not exist yet: cp -r into an existing folder would put the copy one level
        // deeper, in small_cp/small.
        Shell("cp -r '" + src + "' '" + cpdst + "'");
        cpCpu += CpuSeconds(RUSAGE_CHILDREN) - c0;
      },
      [&] { Shell("rm -rf '" + cpdst + "'"); });
  std::printf(
      "directory, 5000 files of 4 KiB: engine %.3f s, cp -r %.3f s, ratio %.2f (target <= 3); "
      "CPU per run: engine %.3f s, cp -r %.3f s  [%s]\n",
      ours, cp, ours / cp, ourCpu / 3, cpCpu / 3, summary.c_str());
  Shell("rm -rf '" + src + "' '" + dst + "' '" + cpdst + "'");
}

void LargeGzip(const std::string& scratch) {
  // The plain file stays outside srcDir, so the engine finds just the .gz there.
  std::string plain = scratch + "/big.bin", srcDir = scratch + "/gz", gz = srcDir + "/big.bin.gz";
  std::string dst = scratch + "/gz_out", peer = scratch + "/gz_peer.bin";
  mkdir(srcDir.c_str(), 0755);
  {
    std::ofstream f(plain, std::ios::binary);
    for (int i = 0; i < 256; ++i) {
      std::string c = TextChunk(1 << 20, i + 7);
      f.write(c.data(), static_cast<std::streamsize>(c.size()));
    }
  }
  if (!tools::GzipFile(plain, gz)) {
    std::printf("could not write %s\n", gz.c_str());
    return;
  }
  unlink(plain.c_str());
  Shell("sync");
  std::string summary;
  double ours = Median(
      3, [&] { RunDirectory(srcDir, dst, summary); }, [&] { Shell("rm -rf '" + dst + "'"); });
  double gzip = Median(
      3, [&] { Shell("gzip -dc '" + gz + "' > '" + peer + "'"); }, [&] { unlink(peer.c_str()); });
  // Median clears the output ahead of a run and not after it, so the results of the last engine
  // run and the last gzip run are still there to compare.
  bool same = Shell("cmp -s '" + dst + "/big.bin' '" + peer + "'") == 0;
  std::printf("directory, one 256 MiB .gz: engine %.3f s, gzip -dc %.3f s, ratio %.2f, output %s  [%s]\n", ours, gzip,
              ours / gzip, same ? "identical" : "DIFFERS", summary.c_str());
  Shell("rm -rf '" + srcDir + "' '" + dst + "' '" + peer + "'");
}

void ScheduleSearch(const std::string& scratch) {
  std::string backup = scratch + "/sched";
  mkdir(backup.c_str(), 0755);
  const int runs = 10;
  for (int r = 0; r < runs; ++r) {
    char name[16];
    std::snprintf(name, sizeof name, "BD%02d", r);
    std::string run = backup + "/" + name;
    mkdir(run.c_str(), 0755);
    for (int d = 0; d < 100; ++d) {
      std::string dir = run + "/Folder" + std::to_string(d);
      mkdir(dir.c_str(), 0755);
      for (int f = 0; f < 100; ++f) {
        std::string p = dir + "/Document " + std::to_string(f) + ".txt";
        // The files are empty, as the search is timed over names and times without restoring any
        // data.
        WriteBytes(p, "");
        SetTime(p, 1700000000 + r * 86400);
      }
    }
  }
  Shell("sync");
  TRunSearch search;  // Schedule mode's search
  double t1 = 0, t10 = 0;
  size_t n1 = 0, n10 = 0;
  for (int count : {1, 10}) {
    double t = Median(3, [&] {
      // The same search object serves all timings, so the candidates of the previous one must go
      // first, or they would add up. CutOff is set again after each Clear.
      search.Clear();
      search.CutOff = 1800000000;
      for (int r = 0; r < count; ++r) {
        char name[16];
        std::snprintf(name, sizeof name, "BD%02d", r);
        search.CollectRunFiles(backup + "/" + name, "");
      }
    });
    (count == 1 ? t1 : t10) = t;
    (count == 1 ? n1 : n10) = search.Candidates().size();
  }
  // The time per file divides by 10 x 10,000 files: 0.5 s for the ten runs is 5 us each.
  std::printf(
      "schedule search: 1 run (10,000 files) %.3f s, 10 runs (100,000 files) %.3f s, growth %.1fx for 10x files; "
      "%.2f us per file; %zu / %zu candidates\n",
      t1, t10, t10 / t1, t10 / (runs * 10000.0) * 1e6, n1, n10);
  Shell("rm -rf '" + backup + "'");
}

}  // namespace

int main(int argc, char** argv) {
  std::string scratch = MakeScratchDir();
  if (scratch.empty()) return 1;
  // An empty name runs the three parts in turn; "small", "gzip" or "schedule" runs one alone. Each
  // part removes its own data, so the next starts with the space free.
  std::string only = argc > 1 ? argv[1] : "";
  if (only.empty() || only == "small") SmallFiles(scratch);
  if (only.empty() || only == "gzip") LargeGzip(scratch);
  if (only.empty() || only == "schedule") ScheduleSearch(scratch);
  Shell("rm -rf '" + scratch + "'");
  return 0;
}
