// The thread paths the ThreadSanitizer build checks beyond the workers' own
// tests: a stop during the decryption of a ".gze" member. (Pause and Stop of
// zip members go through the engine's executor: ExecutorReachTest.)
#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <thread>

#include "crypto/AesLib.h"
#include "support/TestSupport.h"
#include "util/ErrorCodes.h"
#include "platform/FileLayer.h"
#include "format/gzip/GzFile.h"
#include "writers/GzWriter.h"
#include "writers/ZipWriter.h"

namespace tsr {
namespace {

using test::TempDir;

TEST(PauseStopAcrossThreads, StopDuringTheDecryptionOfAGzeMember) {
  TempDir t;
  tools::TGzOptions opt;
  opt.Password = "gze password";
  ASSERT_TRUE(tools::GzipToFile(test::RandomBytes(3 << 20, 8), t / "f.gze", opt));
  TEncryption enc(opt.Password, 0, 0x10000);
  TGUnZipThread worker(t / "f.gze", t / "f", &enc, true, 0x10000);
  int decrypting = 0;
  worker.SetOnProgress([&](TFileAction a, int64_t c) {
    if (a == acDecrypt && c > 0 && ++decrypting == 2) worker.CancelThread();
  });
  // the job here, its decryptor's counts reaching the handler as they are made
  worker.OwnerQueue().SetOwner();
  worker.RunHere();
  worker.WaitFor();
  EXPECT_EQ(TErrorCode::Of(opGunzip, errUserBreak), worker.ErrorCode());
  EXPECT_EQ(2, decrypting) << "the stop is seen at the next block of the decryption";
  EXPECT_EQ((std::vector<std::string>{"f.gze"}), test::ListDir(t.Path()));
}

}  // namespace
}  // namespace tsr
