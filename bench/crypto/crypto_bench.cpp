// Decrypting a large ".enc" file (file to file) against the floor of any
// decryption of it: `openssl dgst -sha1 -hmac` over the same bytes.
#include <cstdio>
#include <fstream>
#include <random>
#include <string>

#include "common/BenchUtil.h"
#include "crypto/AesLib.h"
#include "format/enc/DecryptThread.h"
#include "platform/Stream.h"
#include "writers/EncWriter.h"

using namespace tsr;
using namespace tsr::bench;

// Half text, half random, in alternating 1 MiB pieces.
static void WriteMixedFile(const std::string& path, size_t size) {
  std::mt19937 rng(7);
  const std::string line = "Backup of the project folder, run 42: 1234 files, 567 folders.\n";
  std::vector<char> buf(1 << 20);
  std::ofstream f(path, std::ios::binary);
  for (size_t piece = 0; size > 0; ++piece) {
    for (size_t i = 0; i < buf.size(); ++i) buf[i] = piece % 2 ? static_cast<char>(rng()) : line[i % line.size()];
    size_t n = std::min(size, buf.size());
    f.write(buf.data(), static_cast<std::streamsize>(n));
    size -= n;
  }
}

int main(int argc, char** argv) {
  const size_t mib = argc > 1 ? std::stoul(argv[1]) : 256;
  if (!Have("openssl")) {
    std::fprintf(stderr, "openssl not found\n");
    return 1;
  }
  const std::string dir = MakeScratchDir();
  const std::string plain = dir + "/plain.bin", enc = dir + "/data.enc", out = dir + "/out.bin";
  const std::string pw = "a password for the benchmark";
  WriteMixedFile(plain, mib << 20);
  if (!tools::EncryptFile(plain, enc, pw, 3)) {
    std::fprintf(stderr, "cannot write %s\n", enc.c_str());
    return 1;
  }
  Shell("cat '" + enc + "' > /dev/null");

  bool ok = true;
  // one decryptor per file, as the restore window makes it
  auto decrypt = [&](bool toFile) {
    TEncryption d(pw, 0, kTransferBufSize);
    auto src = TFileStream::OpenRead(enc);
    auto dst = toFile ? TFileStream::CreateExclusive(out) : nullptr;
    if (!src || (toFile && !dst) || !d.DecryptStream(*src, dst.get(), src->Size())) ok = false;
  };
  // earlier output must not be written back while a run is timed
  auto settle = [&] {
    std::remove(out.c_str());
    Shell("sync");
  };
  // the restore path: the decrypt worker, which writes behind the decryption
  auto restore = [&] {
    TEncryption d(pw, 0, kTransferBufSize);
    TDecryptThread w(enc, out, &d, true);
    w.Resume();
    w.WaitFor();
    if (!w.ErrorCode().Ok()) ok = false;
  };
  const double worker = Median(3, restore, settle);
  const bool sameWorker = Shell("cmp -s '" + plain + "' '" + out + "'") == 0;
  const double ours = Median(
      3, [&] { decrypt(true); }, settle);
  const bool same = sameWorker && Shell("cmp -s '" + plain + "' '" + out + "'") == 0;
  const double oursNoDest = Median(
      3, [&] { decrypt(false); }, settle);
  const double hmac = Median(
      3, [&] { Shell("openssl dgst -sha1 -hmac key '" + enc + "' > /dev/null"); }, settle);

  std::printf("decrypt %zu MiB .enc (AES-256, file to file): %.3f s (%.0f MiB/s)%s\n", mib, ours, mib / ours,
              ok && same ? "" : "  [FAILED]");
  std::printf("decrypt and authenticate only (no destination): %.3f s (%.0f MiB/s)\n", oursNoDest, mib / oursNoDest);
  std::printf("openssl dgst -sha1 -hmac over the same bytes: %.3f s (%.0f MiB/s)\n", hmac, mib / hmac);
  std::printf("restore through the decrypt worker: %.3f s (%.0f MiB/s)\n", worker, mib / worker);
  std::printf(
      "ratio ours / hmac: %.2f worker restore (target at most 1.5), %.2f stream file to file, %.2f without "
      "destination\n",
      worker / hmac, ours / hmac, oursNoDest / hmac);
  std::printf("peak RSS: %ld KiB\n", PeakRssKiB());
  Shell("rm -rf '" + dir + "'");
  return ok && same ? 0 : 1;
}
