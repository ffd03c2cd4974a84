// The sinks a worker writes into instead of its destination file: Verify's
// null sink keeps nothing and learns the end, the mount's pipe sink hands
// every block to a reader on another thread and ends the pipe with the
// worker's code.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "crypto/AesLib.h"
#include "support/TestSupport.h"
#include "support/ZipOk.h"
#include "platform/FileLayer.h"
#include "codec/DecodeSink.h"
#include "format/enc/DecryptThread.h"
#include "format/gzip/GzFile.h"
#include "format/zip/ZipArchive.h"
#include "format/zip/ZipReadThread.h"
#include "writers/EncWriter.h"
#include "writers/GzWriter.h"
#include "writers/ZipWriter.h"

namespace tsr {
namespace {

using test::TempDir;

const std::string kPwd = "sink pass";

std::vector<uint8_t> Data() { return test::RandomBytes(1500000, 5); }  // three buffers and a piece

struct TSinkRow {
  const char* Name;
  // Writes the stored file; Damage spoils it so that its end check fails.
  std::function<void(const std::string& Path, bool Damage)> Make;
  std::function<std::unique_ptr<TCopyThread>(const std::string& Path, TEncryption* Crypt)> Worker;
};

void Flip(std::vector<uint8_t>& B, size_t At) { B[At] ^= 0x10; }

const TSinkRow kRows[] = {
    {"gz",
     [](const std::string& Path, bool Damage) {
       std::vector<uint8_t> g = tools::GzipBytes(Data());
       if (Damage) Flip(g, g.size() - 8);  // the trailer's CRC
       test::WriteFileBytes(Path, g);
     },
     [](const std::string& Path, TEncryption* Crypt) {
       return std::make_unique<TGUnZipThread>(Path, "/no/such/folder/out", Crypt, true);
     }},
    {"gze",
     [](const std::string& Path, bool Damage) {
       tools::TGzOptions o;
       o.Password = kPwd;
       std::vector<uint8_t> g = tools::GzipBytes(Data(), o);
       if (Damage) Flip(g, g.size() / 2);  // the authentication code fails
       test::WriteFileBytes(Path, g);
     },
     [](const std::string& Path, TEncryption* Crypt) {
       return std::make_unique<TGUnZipThread>(Path, "/no/such/folder/out", Crypt, true);
     }},
    {"enc",
     [](const std::string& Path, bool Damage) {
       std::vector<uint8_t> c = tools::EncryptStream(kPwd, 0, Data());
       if (Damage) Flip(c, c.size() / 2);
       test::WriteFileBytes(Path, c);
     },
     [](const std::string& Path, TEncryption* Crypt) {
       return std::make_unique<TDecryptThread>(Path, "/no/such/folder/out", Crypt, true);
     }},
};

class DecodeSinkTest : public ::testing::TestWithParam<TSinkRow> {
 protected:
  TempDir dir;
  TEncryption crypt{kPwd, 0, static_cast<int>(kTransferBufSize)};
};

TEST_P(DecodeSinkTest, NullSinkCountsEveryByteAndKeepsNone) {
  for (bool damage : {false, true}) {
    SCOPED_TRACE(damage ? "damaged" : "good");
    const std::string path = dir / "stored";
    GetParam().Make(path, damage);
    std::unique_ptr<TCopyThread> w = GetParam().Worker(path, &crypt);
    auto sink = std::make_unique<TNullSink>();
    TNullSink* null = sink.get();
    w->SetSink(std::move(sink));
    w->Start();
    w->WaitFor();
    EXPECT_EQ(null->Code(), w->ErrorCode()) << "the sink is told the worker's end";
    if (damage) {
      EXPECT_FALSE(w->ErrorCode().Ok());
    } else {
      EXPECT_EQ(w->ErrorCode(), TErrorCode{});
      EXPECT_EQ(null->Count(), static_cast<int64_t>(Data().size()));
    }
    EXPECT_EQ(test::ListDir(dir.Path()), std::vector<std::string>{"stored"});
  }
}

TEST_P(DecodeSinkTest, PipeSinkHandsTheBytesOnAndEndsWithTheCode) {
  for (bool damage : {false, true}) {
    SCOPED_TRACE(damage ? "damaged" : "good");
    const std::string path = dir / "stored";
    GetParam().Make(path, damage);
    TBlockPipe pipe(3);
    std::unique_ptr<TCopyThread> w = GetParam().Worker(path, &crypt);
    w->SetSink(std::make_unique<TPipeSink>(pipe));
    w->Start();
    std::vector<uint8_t> got;
    TBlockPipe::TBlock b;
    while (pipe.Pop(b)) {
      got.insert(got.end(), b.begin(), b.end());
      pipe.Release(std::move(b));
    }
    w->WaitFor();
    EXPECT_EQ(pipe.Code(), w->ErrorCode());
    if (damage) {
      EXPECT_FALSE(pipe.Code().Ok());
    } else {
      EXPECT_EQ(pipe.Code(), TErrorCode{});
      EXPECT_TRUE(got == Data());
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Kinds, DecodeSinkTest, ::testing::ValuesIn(kRows),
                         [](const auto& Info) { return std::string(Info.param.Name); });

// A reader that goes stops the pipe: the worker's next write fails and the
// worker ends, rather than waiting for a reader that never comes.
TEST(DecodeSink, StoppedPipeEndsTheWorker) {
  TempDir dir;
  test::WriteFileBytes(dir / "a.gz", tools::GzipBytes(Data()));
  TBlockPipe pipe(1);
  TGUnZipThread w(dir / "a.gz", "a", nullptr, true);
  w.SetSink(std::make_unique<TPipeSink>(pipe));
  w.Start();
  TBlockPipe::TBlock b;
  ASSERT_TRUE(pipe.Pop(b));
  pipe.Stop();
  w.WaitFor();
  EXPECT_EQ(w.ErrorCode().Detail(), errWrite);
}

// A zip member's sink comes from the archive (Verify's sequential path).
TEST(DecodeSink, ArchiveMakesTheSinkOfEveryMember) {
  TempDir dir;
  tools::TZipEntrySpec e;
  e.Name = "m.bin";
  e.Data = Data();
  ASSERT_TRUE(tools::WriteZip(dir / "a.zip", {e}));
  TZipRead zip(dir / "a.zip");
  ASSERT_TRUE(ZipOk(zip.ReadDirectory()));
  TNullSink* made = nullptr;
  zip.SetSinkMaker([&] {
    auto s = std::make_unique<TNullSink>();
    made = s.get();
    return s;
  });
  std::unique_ptr<TZipReadThread> w;
  ASSERT_TRUE(ZipOk(zip.MemberWorker(*zip.Directory().Objects(0), dir / "m.bin", {}, nullptr, w)));
  ASSERT_TRUE(w && made);
  w->Start();
  w->WaitFor();
  EXPECT_TRUE(ZipOk(zip.CheckMember(*w, dir / "m.bin")));
  EXPECT_EQ(made->Count(), static_cast<int64_t>(Data().size()));
  EXPECT_EQ(test::ListDir(dir.Path()), std::vector<std::string>{"a.zip"});
}

}  // namespace
}  // namespace tsr
