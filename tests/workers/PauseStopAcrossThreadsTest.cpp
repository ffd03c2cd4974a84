// The thread paths the ThreadSanitizer build checks beyond the workers' own
// tests: pausing a zip extraction from the owner's event handling, a Stop
// that arrives from another thread while extractions start and end, and a
// stop during the decryption of a ".gze" member.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <thread>

#include "crypto/AesLib.h"
#include "support/TestSupport.h"
#include "util/ErrorCodes.h"
#include "util/FileLayer.h"
#include "workers/GzFile.h"
#include "workers/Zip.h"
#include "writers/GzWriter.h"
#include "writers/ZipWriter.h"

namespace tsr {
namespace {

using test::TempDir;

std::string MakeZip(const TempDir& t, size_t Size, const std::string& Password = {}) {
  tools::TZipEntrySpec s;
  s.Name = "data.bin";
  s.Data = test::RandomBytes(Size, 5);
  s.Password = Password;
  s.DosTime = 0x5A8C6000;
  const std::string path = t / "z.zip";
  EXPECT_TRUE(tools::WriteZip(path, {s}));
  return path;
}

TEST(PauseStopAcrossThreads, ZipPauseFromTheOwnerHoldsTheWorkerUntilResumed) {
  TempDir t;
  TZipRead zip(MakeZip(t, 3 << 20), std::string(), 0, 0x10000);
  zip.ReadDirectory();
  int64_t atPause = -1, last = 0;
  bool movedWhilePaused = false;
  int pausedRounds = 0;
  zip.SetOnProgress([&](TFileAction, int64_t c) {
    if (c < 0) return;
    if (atPause >= 0 && pausedRounds < 5) movedWhilePaused = true;
    last = c;
    if (atPause < 0 && c > 0) {
      zip.SetPaused(true);
      atPause = c;
    }
  });
  zip.SetProcessEvents([&] {
    if (atPause >= 0 && pausedRounds < 5 && ++pausedRounds == 5) zip.SetPaused(false);
  });
  zip.ExtractToFile(*zip.Directory().Objects(0), t / "out.bin");
  EXPECT_FALSE(movedWhilePaused);
  EXPECT_EQ(5, pausedRounds);
  EXPECT_EQ(3 << 20, last);
  EXPECT_EQ(test::RandomBytes(3 << 20, 5), test::ReadFileBytes(t / "out.bin"));
}

TEST(PauseStopAcrossThreads, ZipCancelFromAnotherThreadWhileExtractionsComeAndGo) {
  TempDir t;
  for (const std::string pwd : {"", "pw"}) {
    SCOPED_TRACE(pwd);
    TZipRead zip(MakeZip(t, 200000, pwd), pwd, 0, 0x8000);
    zip.ReadDirectory();
    std::atomic<bool> stop{false};
    std::atomic<int> cancels{0};
    std::thread canceller([&] {
      while (!stop.load()) {
        zip.Cancel();
        cancels.fetch_add(1);
        std::this_thread::yield();
      }
    });
    int done = 0, stopped = 0;
    for (int i = 0; i < 60; ++i) {
      std::remove((t / "out.bin").c_str());
      try {
        zip.ExtractToFile(*zip.Directory().Objects(0), t / "out.bin");
        ++done;
      } catch (const EZipError& e) {
        EXPECT_EQ(TErrorCode::Of(opZip, ecError, errUserBreak), e.ZipError()) << e.what();
        EXPECT_FALSE(FileExistsLong(t / "out.bin"));
        ++stopped;
      }
    }
    stop = true;
    canceller.join();
    EXPECT_EQ(60, done + stopped);
    EXPECT_GT(cancels.load(), 0);
    EXPECT_EQ(nullptr, zip.ZipThread());
  }
}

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
  worker.Resume();
  worker.WaitFor();
  EXPECT_EQ(TErrorCode::Of(opGunzip, errUserBreak), worker.ErrorCode());
  EXPECT_EQ(2, decrypting) << "the stop is seen at the next block of the decryption";
  EXPECT_EQ((std::vector<std::string>{"f.gze"}), test::ListDir(t.Path()));
}

}  // namespace
}  // namespace tsr
