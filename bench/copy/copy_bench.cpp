// The copy worker against cp on one large file, and the fixed cost of a
// worker per small file (create, run, wait).
#include <cstdio>
#include <fstream>
#include <random>
#include <string>

#include "common/BenchUtil.h"
#include "concurrency/OwnerQueue.h"
#include "job/CopyThread.h"

using namespace tsr;
using namespace tsr::bench;

// Times a TCopyThread on one big file and then on many small ones, with cp as the yardstick for
// the big one. WriteRandomFile makes the sources from fixed seeds, and RunWorker takes a worker
// through its whole life: create, set the handler, Resume, WaitFor, read the error code. Median
// clears the output ahead of each timing, so the worker and cp both create their files anew.
static void WriteRandomFile(const std::string& path, size_t size, uint32_t seed) {
  std::mt19937 rng(seed);
  std::vector<char> buf(1 << 20);
  std::ofstream f(path, std::ios::binary);
  while (size > 0) {
    for (auto& c : buf) c = static_cast<char>(rng());
    size_t n = std::min(size, buf.size());
    f.write(buf.data(), static_cast<std::streamsize>(n));
    size -= n;
  }
}

static TErrorCode RunWorker(const std::string& src, const std::string& dst) {
  TCopyThread w(src, dst, true);
  // Set before Resume, so the handler is in place when the worker starts.
  w.SetOnProgress([](TFileAction, int64_t) {});
  w.Resume();
  w.WaitFor();
  return w.ErrorCode();
}

int main(int argc, char** argv) {
  size_t bigMiB = argc > 1 ? std::stoul(argv[1]) : 256;
  int smallFiles = argc > 2 ? std::stoi(argv[2]) : 5000;
  std::string dir = MakeScratchDir();

  std::string big = dir + "/big.bin";
  WriteRandomFile(big, bigMiB << 20, 1);
  // Reads the source into the page cache, so the first timed copy does not pay for the disk.
  Shell("cat '" + big + "' > /dev/null");
  auto clean = [&] { Shell("rm -f '" + dir + "/out.bin'"); };
  double ours = Median(
      3,
      [&] {
        if (!RunWorker(big, dir + "/out.bin").Ok()) std::fprintf(stderr, "worker failed\n");
      },
      clean);
  double cp = Median(
      3, [&] { Shell("cp '" + big + "' '" + dir + "/out.bin'"); }, clean);
  std::printf("copy %zu MiB: worker %.3f s, cp %.3f s, ratio %.2f\n", bigMiB, ours, cp, ours / cp);

  Shell("mkdir -p '" + dir + "/small' '" + dir + "/smallout'");
  // Seeds start at 2, as the big file used 1.
  for (int i = 0; i < smallFiles; ++i) WriteRandomFile(dir + "/small/f" + std::to_string(i), 4096, i + 2);
  double perFile = Median(
      3,
      [&] {
        for (int i = 0; i < smallFiles; ++i) {
          std::string n = "/f" + std::to_string(i);
          RunWorker(dir + "/small" + n, dir + "/smallout" + n);
        }
      },
      [&] { Shell("rm -f '" + dir + "/smallout/'*"); });
  // For example, 0.5 s for 5000 files is 100 us per file.
  std::printf("%d files of 4 KiB: %.3f s, %.1f us per file (poll interval 10000 us)\n", smallFiles, perFile,
              perFile * 1e6 / smallFiles);
  std::printf("peak RSS %ld KiB\n", PeakRssKiB());
  Shell("rm -rf '" + dir + "'");
  return 0;
}
