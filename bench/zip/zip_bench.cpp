// Extracting one large zip member against bsdtar, unzip and 7-Zip, plain and
// AES-256, and reading the directory of an archive with 100,000 entries.
// Our extraction runs in a child process, as the peers do; the child reports
// its own peak resident set (VmHWM).
//
//   bench_zip [MiB] [entries]          the comparison (default 256 MiB, 100000)
//   bench_zip --extract ZIP ENTRY DST [PW]   one extraction through TZipRead
//   bench_zip --dir ZIP                      read the directory once
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <random>
#include <string>

#include "common/BenchUtil.h"
#include "platform/FileLayer.h"
#include "concurrency/OwnerQueue.h"
#include "format/zip/ZipArchive.h"
#include "writers/ZipWriter.h"

// The program plays both sides of the comparison: main starts its own executable again with
// --extract or --dir, and such a child prints two numbers, its peak memory in KiB and a time in
// seconds. The parent first builds its inputs in a scratch folder, then times the extractions of
// the plain and the AES archive, checks each result against the raw data, and runs the other tools
// on the same archives. The directory test follows with an archive of its own. The extractions
// share one output folder, so each result must be checked before the next timing starts.
extern char** environ;

using namespace tsr;
using namespace tsr::bench;

namespace {

const char* const kPwd = "benchmark password";

// Text lines with random runs between them.
std::vector<uint8_t> MixedData(size_t size) {
  // The fixed seed gives the same bytes on every run, so figures from separate runs describe the
  // same data.
  std::mt19937 rng(42);
  std::vector<uint8_t> out;
  out.reserve(size);
  std::string line;
  for (size_t n = 1; out.size() < size; ++n) {
    line = "record " + std::to_string(n) + ": status=ok, path=/home/user/documents/report-" + std::to_string(n % 977) +
           ".txt\n";
    out.insert(out.end(), line.begin(), line.end());
    // Random bytes hardly compress, so the decoder meets both kinds of data. The first eight lines
    // take 60 bytes each, so 480 bytes of text come before the first 200 random ones.
    if (n % 8 == 0)
      for (int i = 0; i < 200; ++i) out.push_back(static_cast<uint8_t>(rng()));
  }
  // The loop stops only after a whole line or run has reached the size, so the surplus is cut off
  // here.
  out.resize(size);
  return out;
}

// Returns the child's exit code: 0 when restored, 1 when the reader failed, with its message on
// stderr, and 2 when the directory has no such entry. A null pwd becomes an empty password.
int Extract(const std::string& zipName, const std::string& entry, const std::string& dst, const char* pwd) {
  TZipRead zip(zipName, pwd ? pwd : "", 0);
  int64_t last = 0;
  // the restore engine opens its archives without a progress handler; TSR_BENCH_PROGRESS=1 adds one
  const char* progress = std::getenv("TSR_BENCH_PROGRESS");
  if (progress && *progress == '1') zip.SetOnProgress([&](TFileAction, int64_t c) { last = c; });
  TZipResult r = zip.ReadDirectory();
  if (r.Ok()) {
    int i = zip.Directory().IndexOf(entry);
    if (i < 0) return 2;
    r = zip.ExtractToFile(*zip.Directory().Objects(i), dst);
  }
  if (r.Ok()) return 0;
  std::fprintf(stderr, "%s (0x%X)\n", r.Text.c_str(), r.Code.Value());
  return 1;
}

std::string SevenZip() {
  if (Have("7zz")) return "7zz";
  if (Have("7z")) return "7z";
  return {};
}

}  // namespace

int main(int argc, char** argv) {
  // The child modes must be recognised before the numbers are parsed, since std::stoul would throw
  // on "--extract".
  if (argc >= 5 && std::string(argv[1]) == "--extract") {
    int code = Extract(argv[2], argv[3], argv[4], argc > 5 ? argv[5] : nullptr);
    // Printed after a failed extraction too. The 0 fills the place of the time, which this mode
    // doesn't measure itself.
    std::printf("%ld 0\n", HighWaterKiB());
    return code;
  }
  if (argc >= 3 && std::string(argv[1]) == "--dir") {
    // Stays -1 on failure, so an archive with no entries still counts as read.
    long count = -1;
    // The reader lives inside the lambda, so opening the archive and destroying the reader are
    // timed as well.
    double t = Seconds([&] {
      TZipRead zip(argv[2]);
      const TZipResult r = zip.ReadDirectory();
      if (r.Ok())
        count = zip.Directory().Count();
      else
        std::fprintf(stderr, "%s\n", r.Text.c_str());
    });
    std::printf("%ld %.6f\n", HighWaterKiB(), t);
    return count >= 0 ? 0 : 1;
  }

  const size_t mib = argc > 1 ? std::stoul(argv[1]) : 256;
  const long entries = argc > 2 ? std::stol(argv[2]) : 100000;
  const std::string dir = MakeScratchDir();
  const std::string self = Self();
  const std::string sz = SevenZip();
  const std::string plainZip = dir + "/plain.zip", aesZip = dir + "/aes.zip", manyZip = dir + "/many.zip";
  const std::string outDir = dir + "/out", out = outDir + "/data.bin", raw = dir + "/data.bin";

  std::printf("making a %zu MiB entry of mixed text and random data...\n", mib);
  {
    // The block frees the large buffer before any timing starts.
    tools::TZipEntrySpec e;
    e.Name = "data.bin";
    e.Data = MixedData(mib << 20);
    {
      std::ofstream f(raw, std::ios::binary);
      f.write(reinterpret_cast<const char*>(e.Data.data()), static_cast<std::streamsize>(e.Data.size()));
    }
    if (!tools::WriteZip(plainZip, {e})) return 1;
  }
  // Changing to the folder first stores the entry as plain "data.bin", the name the child looks
  // up. The password contains a space and needs its quotes.
  if (sz.empty() || Shell("cd '" + dir + "' && " + sz + " a -bd -bso0 -tzip -mx=1 -mem=AES256 '-p" + kPwd +
                          "' aes.zip data.bin") != 0) {
    std::fprintf(stderr, "7-Zip is needed for the AES archive\n");
    return 1;
  }
  // Reading both archives once brings them into the file cache, so that the first timed run isn't
  // charged for the disk.
  Shell("cat '" + plainZip + "' '" + aesZip + "' > /dev/null");
  std::printf("deflated zip %.1f MiB, AES-256 zip %.1f MiB\n", GetFileSize64(plainZip) / 1048576.0,
              GetFileSize64(aesZip) / 1048576.0);

  // Removing old output keeps a failed run from passing on an earlier run's file.
  auto clean = [&] { Shell("rm -rf '" + outDir + "' && mkdir -p '" + outDir + "'"); };
  auto same = [&] { return Shell("cmp -s '" + raw + "' '" + out + "'") == 0; };

  const ChildTimes runPlain = MedianOfChild({self, "--extract", plainZip, "data.bin", out}, dir + "/report", clean);
  const double ours = runPlain.seconds;
  const long peakPlain = runPlain.peakKiB;
  // Must come before the AES runs, which write to the same path.
  const bool okPlain = runPlain.ok && same();
  const ChildTimes runAes = MedianOfChild({self, "--extract", aesZip, "data.bin", out, kPwd}, dir + "/report", clean);
  const double oursAes = runAes.seconds;
  const long peakAes = runAes.peakKiB;
  const bool okAes = runAes.ok && same();

  // Returns 0 for a tool that isn't installed; the tests for > 0 below then skip its lines and
  // avoid a division by zero. A wrong result is only reported and leaves the exit code alone.
  auto peer = [&](const std::string& prog, const std::string& cmd) -> double {
    if (!Have(prog)) return 0;
    double t = Median(
        3, [&] { Shell(cmd); }, clean);
    if (!same()) std::printf("  (%s gave a different file)\n", prog.c_str());
    return t;
  };
  double bsdtar = peer("bsdtar", "bsdtar -xf '" + plainZip + "' -C '" + outDir + "'");
  double unzip = peer("unzip", "unzip -o -q '" + plainZip + "' -d '" + outDir + "'");
  double seven = peer(sz, sz + " x -y -bd -bso0 -o'" + outDir + "' '" + plainZip + "'");
  double sevenAes = peer(sz, sz + " x -y -bd -bso0 '-p" + kPwd + "' -o'" + outDir + "' '" + aesZip + "'");

  std::printf("extraction of a %zu MiB entry, median of 3 (seconds):\n", mib);
  std::printf("  ours deflated     %.3f%s\n", ours, okPlain ? "" : "  (FAILED)");
  std::printf("  ours AES-256      %.3f%s\n", oursAes, okAes ? "" : "  (FAILED)");
  if (bsdtar > 0) std::printf("  bsdtar -xf        %.3f\n", bsdtar);
  if (unzip > 0) std::printf("  unzip -o          %.3f\n", unzip);
  if (seven > 0) std::printf("  7z x              %.3f\n", seven);
  if (sevenAes > 0) std::printf("  7z x -p (AES)     %.3f\n", sevenAes);
  std::printf("ratios (ours / peer):\n");
  // Below 1 means ours is faster: 1.2 s against 2.4 s gives 0.50.
  if (bsdtar > 0) std::printf("  deflated / bsdtar -xf  %.2f (target <= 0.6)\n", ours / bsdtar);
  if (unzip > 0) std::printf("  deflated / unzip -o    %.2f\n", ours / unzip);
  if (seven > 0) std::printf("  deflated / 7z x        %.2f\n", ours / seven);
  if (sevenAes > 0) std::printf("  AES-256  / 7z x -p     %.2f (target <= 0.5)\n", oursAes / sevenAes);
  std::printf("peak RSS of our extraction: deflated %ld KiB, AES-256 %ld KiB\n", peakPlain, peakAes);

  // the directory of an archive with many small entries
  Shell(
      "python3 -c \"import zipfile,sys\nwith zipfile.ZipFile(sys.argv[1],'w') as z:\n"
      " [z.writestr('folder%03d/document-%06d.txt' % (i % 500, i), 'x') for i in range(int(sys.argv[2]))]\" '" +
      manyZip + "' " + std::to_string(entries));
  Shell("cat '" + manyZip + "' > /dev/null");
  // No clean step is passed, as --dir writes no output files.
  const ChildTimes runDir = MedianOfChild({self, "--dir", manyZip}, dir + "/report");
  const double dirTime = runDir.seconds, inner = runDir.inner;
  const long peakDir = runDir.peakKiB;
  const bool okDir = runDir.ok;
  // This child fails to open its archive on purpose; only its peak is used, as the memory of the
  // process without a directory.
  long baseline = RunChild({self, "--dir", "/nonexistent.zip"}, dir + "/report").peakKiB;
  double listUnzip = Have("unzip") ? Median(3, [&] { Shell("unzip -l '" + manyZip + "' > /dev/null"); }) : 0;
  double listBsdtar = Have("bsdtar") ? Median(3, [&] { Shell("bsdtar -tf '" + manyZip + "' > /dev/null"); }) : 0;
  std::printf("directory of %ld entries (%.1f MiB archive), median of 3:\n", entries,
              GetFileSize64(manyZip) / 1048576.0);
  std::printf("  ours: %.3f s as a process, %.3f s in ReadDirectory, peak RSS %ld KiB (%ld KiB without an archive)%s\n",
              dirTime, inner, peakDir, baseline, okDir ? "" : "  (FAILED)");
  if (listUnzip > 0) std::printf("  unzip -l   %.3f s\n", listUnzip);
  if (listBsdtar > 0) std::printf("  bsdtar -tf %.3f s\n", listBsdtar);

  Shell("rm -rf '" + dir + "'");
  // Missing tools and missed targets don't affect the exit code.
  return okPlain && okAes && okDir ? 0 : 1;
}
