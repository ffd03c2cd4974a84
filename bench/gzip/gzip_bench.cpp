// Restoring one large ".gz" and ".gze" member against gzip, pigz and igzip.
// Our restore runs in a child process, as the peers do. The child reports its
// own peak resident set (VmHWM): ru_maxrss of a spawned child starts from the
// parent's, which would hide what the restore itself needs.
//
//   bench_gzip [MiB]                 the comparison (default 256 MiB)
//   bench_gzip --unpack SRC DST [PW] one restore through the unpack worker
//   bench_gzip --pack SRC DST [PW]   one member made by our writer
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <random>
#include <string>

#include "common/BenchUtil.h"
#include "crypto/AesLib.h"
#include "concurrency/OwnerQueue.h"
#include "format/gzip/GzFile.h"
#include "writers/GzWriter.h"

extern char** environ;

using namespace tsr;
using namespace tsr::bench;

namespace {

const char* const kPwd = "benchmark password";

// Text lines with random runs between them, written in pieces.
void WriteMixedFile(const std::string& path, size_t size) {
  std::mt19937 rng(42);
  std::ofstream f(path, std::ios::binary);
  std::string chunk;
  size_t line = 0;
  while (size > 0) {
    chunk.clear();
    while (chunk.size() < (1u << 20)) {
      ++line;
      chunk += "record " + std::to_string(line) + ": status=ok, path=/home/user/documents/report-" +
               std::to_string(line % 977) + ".txt\n";
      if (line % 8 == 0)
        for (int i = 0; i < 200; ++i) chunk.push_back(static_cast<char>(rng()));
    }
    size_t n = std::min(size, chunk.size());
    f.write(chunk.data(), static_cast<std::streamsize>(n));
    size -= n;
  }
}

TErrorCode Unpack(const std::string& src, const std::string& dst, const char* pwd) {
  std::unique_ptr<TEncryption> enc;
  if (pwd) enc = std::make_unique<TEncryption>(pwd, 0, kTransferBufSize);
  TGUnZipThread w(src, dst, enc.get(), true);
  int64_t last = 0;
  w.SetOnProgress([&](TFileAction, int64_t c) { last = c; });  // the engine's handler is as cheap
  w.Resume();
  w.WaitFor();
  return w.ErrorCode();
}

}  // namespace

int main(int argc, char** argv) {
  if (argc >= 4 && std::string(argv[1]) == "--unpack") {
    const TErrorCode code = Unpack(argv[2], argv[3], argc > 4 ? argv[4] : nullptr);
    if (!code.Ok()) std::fprintf(stderr, "unpack failed: 0x%X\n", code.Value());
    std::printf("%ld\n", HighWaterKiB());
    return code.Ok() ? 0 : 1;
  }
  if (argc >= 4 && std::string(argv[1]) == "--pack") {
    tools::TGzOptions opt;
    if (argc > 4) opt.Password = argv[4];
    return tools::GzipFile(argv[2], argv[3], opt) ? 0 : 1;
  }
  const size_t mib = argc > 1 ? std::stoul(argv[1]) : 256;
  const std::string dir = MakeScratchDir();
  const std::string self = Self();
  const std::string raw = dir + "/data.bin", gz = dir + "/data.gz", gze = dir + "/data.gze", out = dir + "/out.bin";

  std::printf("making %zu MiB of mixed text and random data...\n", mib);
  WriteMixedFile(raw, mib << 20);
  tools::TGzOptions plain;
  plain.Name = "data.bin";
  tools::TGzOptions crypt = plain;
  crypt.Password = kPwd;
  if (!tools::GzipFile(raw, gz, plain) || !tools::GzipFile(raw, gze, crypt)) {
    std::fprintf(stderr, "packing failed\n");
    return 1;
  }
  Shell("cat '" + gz + "' '" + gze + "' > /dev/null");
  std::printf(".gz %.1f MiB, .gze %.1f MiB\n", GetFileSize64(gz) / 1048576.0, GetFileSize64(gze) / 1048576.0);

  auto clean = [&] { std::remove(out.c_str()); };
  auto same = [&] { return Shell("cmp -s '" + raw + "' '" + out + "'") == 0; };
  const ChildTimes runGz = MedianOfChild({self, "--unpack", gz, out}, dir + "/report", clean);
  const double oursGz = runGz.seconds;
  const long peakGz = runGz.peakKiB;
  const bool okGz = runGz.ok && same();
  const ChildTimes runGze = MedianOfChild({self, "--unpack", gze, out, kPwd}, dir + "/report", clean);
  const double oursGze = runGze.seconds;
  const long peakGze = runGze.peakKiB;
  const bool okGze = runGze.ok && same();

  auto peer = [&](const std::string& prog, const std::string& cmd) -> double {
    if (!Have(prog)) return 0;
    return Median(
        3, [&] { Shell(cmd + " '" + gz + "' > '" + out + "'"); }, clean);
  };
  double gzip = peer("gzip", "gzip -dc");
  double pigz = peer("pigz", "pigz -dc");
  double igzip = peer("igzip", "igzip -dc");

  std::printf("restore of %zu MiB, median of 3 (seconds):\n", mib);
  std::printf("  ours .gz   %.3f%s\n", oursGz, okGz ? "" : "  (FAILED)");
  std::printf("  ours .gze  %.3f%s\n", oursGze, okGze ? "" : "  (FAILED)");
  if (gzip > 0) std::printf("  gzip -dc   %.3f\n", gzip);
  if (pigz > 0) std::printf("  pigz -dc   %.3f\n", pigz);
  if (igzip > 0) std::printf("  igzip -dc  %.3f\n", igzip);
  std::printf("ratios (ours / peer):\n");
  if (gzip > 0) std::printf("  .gz  / gzip -dc  %.2f (target <= 0.5)\n", oursGz / gzip);
  if (pigz > 0) std::printf("  .gz  / pigz -dc  %.2f\n", oursGz / pigz);
  if (igzip > 0) std::printf("  .gz  / igzip -dc %.2f\n", oursGz / igzip);
  if (gzip > 0) std::printf("  .gze / gzip -dc  %.2f (aim: the .gz ratio)\n", oursGze / gzip);
  std::printf("  .gze / .gz       %.2f\n", oursGze / oursGz);

  // memory must not follow the size of the file: the same restores of a 1/16 prefix
  const std::string small = dir + "/small.bin", sgz = dir + "/small.gz", sgze = dir + "/small.gze";
  Shell("head -c " + std::to_string((mib << 20) / 16) + " '" + raw + "' > '" + small + "'");
  long smallGz = -1, smallGze = -1;
  if (tools::GzipFile(small, sgz, plain) && tools::GzipFile(small, sgze, crypt)) {
    smallGz = RunChild({self, "--unpack", sgz, out}, dir + "/report").peakKiB;
    clean();
    smallGze = RunChild({self, "--unpack", sgze, out, kPwd}, dir + "/report").peakKiB;
  }
  std::printf("peak RSS of our restore: %zu MiB .gz %ld KiB, .gze %ld KiB; %zu MiB .gz %ld KiB, .gze %ld KiB\n",
              mib / 16, smallGz, smallGze, mib, peakGz, peakGze);
  Shell("rm -rf '" + dir + "'");
  return okGz && okGze ? 0 : 1;
}
