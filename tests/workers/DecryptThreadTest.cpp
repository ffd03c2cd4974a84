/*
 * Runs the decrypting worker on real files in a temporary folder and checks its code, its output
 * and what is left beside it. Most tests seal a plaintext in memory, write it as f.enc, run the
 * worker on the test's own thread through RunDecrypt and then read the folder back. The decryptor
 * belongs to the test and must outlive the worker that borrows it. Failures must leave an existing
 * destination as it was, create no new one and leave no temporary file.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>
#include <vector>

#include "crypto/AesLib.h"
#include "support/TestSupport.h"
#include "concurrency/OwnerQueue.h"
#include "format/ExtFileTools.h"
#include "workers/WorkerTestSupport.h"
#include "writers/EncWriter.h"

namespace tsr {
namespace {

using test::TempDir;
using workertest::TempLeftovers;
using workertest::TRoomStream;

const std::string kPwd = "open sesame";

// One progress call, kept in order of arrival so that a test can check the sequence as well as the
// values.
struct Note {
  TFileAction action;
  int64_t count;
};

// Runs the worker to its end in the calling thread and returns its progress calls. The handler has
// to be set before the run, and no lock is needed around notes because nothing is handed to
// another thread's queue.
std::vector<Note> RunDecrypt(TDecryptThread& w) {
  std::vector<Note> notes;
  w.SetOnProgress([&](TFileAction a, int64_t c) { notes.push_back({a, c}); });
  // here, on the thread that owns its queue: each count reaches the handler as it is made
  w.OwnerQueue().SetOwner();
  w.RunHere();
  w.WaitFor();
  return notes;
}

// The ASSERT returns only from this helper. A failure here marks the test as failed but does not
// stop it.
void SetMTime(const std::string& path, int64_t sec) {
  TFileTimes t;
  t.Valid = true;
  t.LastWriteTime = {sec, 0};
  t.LastAccessTime = {sec, 0};
  ASSERT_EQ(SetFileTimes(path, t, false, false, true), 0);
}

TEST(DecryptThread, RightPasswordRestoresThePlaintextWithTheEncFileTime) {
  // every key mode, read by an automatic decryptor
  const auto plain = test::RandomBytes(0x80000 * 2 + 4321, 11);
  for (int mode : {1, 2, 3}) {
    SCOPED_TRACE(mode);
    TempDir dir;
    test::WriteFileBytes(dir / "f.enc", tools::EncryptStream(kPwd, mode, plain));
    // A fixed time in the past, which a newly written output would not have by itself. Finding it
    // on the output shows that it was carried over.
    SetMTime(dir / "f.enc", 1450000000);
    ::chmod((dir / "f.enc").c_str(), 0444);
    // Mode 0 fits streams of all three key modes, so the decryptor has to settle the mode from the
    // file.
    TEncryption enc(kPwd, 0, kTransferBufSize);
    TDecryptThread w(dir / "f.enc", dir / "out", &enc, true);
    auto notes = RunDecrypt(w);
    ASSERT_EQ(w.ErrorCode(), TErrorCode{});
    EXPECT_EQ(w.ErrorType(), opDecrypt);
    EXPECT_EQ(test::ReadFileBytes(dir / "out"), plain);
    EXPECT_EQ(GetFileTimes(dir / "out", false).LastWriteTime.sec, 1450000000);
    EXPECT_TRUE(FileGetAttrLong(dir / "out") & faReadOnly);
    EXPECT_TRUE(TempLeftovers(dir.Path()).empty());
    // only the decryptor's running counts, passed through
    ASSERT_FALSE(notes.empty());
    // Starting from 0 also rules out a negative first count, such as an announced total.
    int64_t last = 0;
    for (const auto& n : notes) {
      EXPECT_EQ(n.action, acDecrypt);
      EXPECT_GE(n.count, last);
      last = n.count;
    }
    // The plaintext is two blocks of 0x80000 bytes and 4321 more, so progress has to come in steps
    // and not once at the end.
    EXPECT_GE(notes.size(), 3u);
  }
}

// Wrong password, damage and a file cut at various places all give one code. Each case runs twice,
// once over an existing destination and once toward a name that does not exist.
TEST(DecryptThread, FailuresGive610BAndKeepTheDestination) {
  const auto plain = test::RandomBytes(300000, 12);
  // Key mode 1 has the shortest header, 8 salt bytes and a 2-byte verifier. The cuts below rely on
  // that: 7 bytes end inside the salt, and 19 are the 10 of the header and 9 more, too few for a
  // whole code.
  const auto good = tools::EncryptStream(kPwd, 1, plain);
  auto flipped = good;
  flipped[good.size() / 2] ^= 0x04;
  auto codeFlipped = good;
  // The third byte from the end lies in the authentication code, so the data itself is intact.
  codeFlipped.at(codeFlipped.size() - 3) ^= 0x80;
  struct Case {
    const char* label;
    std::vector<uint8_t> bytes;
    std::string password;
  } cases[] = {
      {"wrong password", good, "not the password"},
      {"flipped data byte", flipped, kPwd},
      {"flipped code byte", codeFlipped, kPwd},
      {"empty file", {}, kPwd},
      {"shorter than salt and verifier", std::vector<uint8_t>(good.begin(), good.begin() + 7), kPwd},
      {"header and part of the code", std::vector<uint8_t>(good.begin(), good.begin() + 19), kPwd},
      {"data cut short", std::vector<uint8_t>(good.begin(), good.end() - 1), kPwd},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    TempDir dir;
    test::WriteFileBytes(dir / "f.enc", c.bytes);
    test::WriteFileText(dir / "out", "existing");
    TEncryption enc(c.password, 0, kTransferBufSize);
    {
      // The inner block destroys the worker before the folder is looked at, so anything it cleans
      // up late is gone too.
      TDecryptThread w(dir / "f.enc", dir / "out", &enc, true);
      RunDecrypt(w);
      EXPECT_EQ(w.ErrorCode(), TErrorCode::Of(opDecrypt, ecError, errDecrypt));
    }
    EXPECT_EQ(test::ReadFileText(dir / "out"), "existing");
    EXPECT_TRUE(TempLeftovers(dir.Path()).empty());
    {
      TDecryptThread w(dir / "f.enc", dir / "new", &enc, true);
      RunDecrypt(w);
      EXPECT_EQ(w.ErrorCode(), TErrorCode::Of(opDecrypt, ecError, errDecrypt));
    }
    EXPECT_FALSE(FileExistsLong(dir / "new"));
    // The exact listing also catches a stray file under a name that TempLeftovers would not know.
    EXPECT_EQ(test::ListDir(dir.Path()), (std::vector<std::string>{"f.enc", "out"}));
  }
}

// An AES-256 stream whose salt holds, where an AES-128 reader looks for the
// verifier, the AES-128 verifier of the same password: the password's own
// key mode matches by chance and fails the code.
std::vector<uint8_t> CollidingStream(const std::string& pw, const std::vector<uint8_t>& plain) {
  // 8 bytes is the salt length of AES-128. AES-256 takes 16, so there is room behind these for a
  // verifier and padding.
  std::vector<uint8_t> salt(8);
  for (size_t i = 0; i < salt.size(); ++i) salt[i] = static_cast<uint8_t>(i * 37 + 5);
  tools::TEncWriter probe(pw, 1);
  salt = probe.Header(salt);  // 8 salt bytes and the AES-128 verifier
  while (salt.size() < 16) salt.push_back(static_cast<uint8_t>(salt.size() * 11 + 3));
  tools::TEncWriter w(pw, 3);
  // The stream begins with the 16 salt bytes, and the first 10 of them read as a complete AES-128
  // header. The true AES-256 verifier follows at 16 and 17. An empty result is caught by the
  // caller's check.
  std::vector<uint8_t> out = w.Header(salt);
  if (out[16] == salt[8] && out[17] == salt[9]) return {};  // both verifiers equal: not the case wanted
  return tools::SealStream(w, std::move(out), plain);
}

// The verifier has only two bytes, so a match does not prove the key mode; the code at the end
// does. When it fails, the worker must start over in another mode and drop what it has already
// written.
TEST(DecryptThread, VerifierThatMatchesByChanceIsRetriedUnderTheOtherKeyModes) {
  const std::string data = std::string(TSR_TEST_DATA) + "/keymode-collision/";
  const auto large = test::RandomBytes(6 << 20, 22);  // written behind on a second thread
  struct Case {
    const char* label;
    std::vector<uint8_t> stream;
    std::string password;
    std::vector<uint8_t> plain;
  } cases[] = {
      {"fixture, AES-128 first", test::ReadFileBytes(data + "aes256-checked-as-mode1.enc"), "collide",
       test::ReadFileBytes(data + "plain.txt")},
      {"fixture, AES-192 first", test::ReadFileBytes(data + "aes256-checked-as-mode2.enc"),
       "a password of thirty-five letters", test::ReadFileBytes(data + "plain.txt")},
      {"6 MiB", CollidingStream(kPwd, large), kPwd, large},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    ASSERT_FALSE(c.stream.empty());
    TempDir dir;
    test::WriteFileBytes(dir / "f.enc", c.stream);
    test::WriteFileText(dir / "out", "previous");
    TEncryption enc(c.password, 0, kTransferBufSize);
    // If the password's own mode were already 3, the first attempt would succeed and no retry
    // would be tested.
    ASSERT_NE(enc.KeyMode(), 3);
    TDecryptThread w(dir / "f.enc", dir / "out", &enc, true);
    RunDecrypt(w);
    EXPECT_EQ(w.ErrorCode(), TErrorCode{});
    // The decryptor ends up in the mode that the stream was really sealed with.
    EXPECT_EQ(enc.StreamMode(), 3);
    EXPECT_EQ(test::ReadFileBytes(dir / "out"), c.plain);
    EXPECT_EQ(test::ListDir(dir.Path()), (std::vector<std::string>{"f.enc", "out"}));
    // a wrong password is still refused, and leaves nothing
    TEncryption wrong("not " + c.password, 0, kTransferBufSize);
    TDecryptThread v(dir / "f.enc", dir / "new", &wrong, true);
    RunDecrypt(v);
    EXPECT_EQ(v.ErrorCode(), TErrorCode::Of(opDecrypt, ecError, errDecrypt));
    EXPECT_EQ(test::ListDir(dir.Path()), (std::vector<std::string>{"f.enc", "out"}));
  }
}

// The verifier in the header already refuses the password, so none of the 2 MiB may be reported as
// done.
TEST(DecryptThread, WrongPasswordFailsBeforeAnyData) {
  TempDir dir;
  test::WriteFileBytes(dir / "f.enc", tools::EncryptStream(kPwd, 3, test::RandomBytes(0x200000, 13)));
  TEncryption enc("something else", 0, kTransferBufSize);
  TDecryptThread w(dir / "f.enc", dir / "out", &enc, true);
  auto notes = RunDecrypt(w);
  EXPECT_EQ(w.ErrorCode(), TErrorCode::Of(opDecrypt, ecError, errDecrypt));
  // Counts of zero or below are allowed, since they do not claim decrypted bytes.
  for (const auto& n : notes) EXPECT_LE(n.count, 0);
  EXPECT_FALSE(FileExistsLong(dir / "out"));
}

// A null decryptor turns the worker into a plain copier: the bytes stay encrypted, and progress
// and codes speak of copying.
TEST(DecryptThread, WithoutDecryptorCopiesUnchanged) {
  TempDir dir;
  const auto bytes = tools::EncryptStream(kPwd, 2, test::RandomBytes(70000, 14));
  test::WriteFileBytes(dir / "f.enc", bytes);
  SetMTime(dir / "f.enc", 1300000000);
  TDecryptThread w(dir / "f.enc", dir / "f.enc.copy", nullptr, true);
  auto notes = RunDecrypt(w);
  EXPECT_EQ(w.ErrorCode(), TErrorCode{});
  EXPECT_EQ(w.ErrorType(), opCopy);
  EXPECT_EQ(test::ReadFileBytes(dir / "f.enc.copy"), bytes);
  EXPECT_EQ(GetFileTimes(dir / "f.enc.copy", false).LastWriteTime.sec, 1300000000);
  ASSERT_FALSE(notes.empty());
  EXPECT_EQ(notes.front().action, acCopy);

  // The same missing file gives errNotFound both times, but the operation in the code follows
  // whether a decryptor was given.
  TDecryptThread missing(dir / "none.enc", dir / "x", nullptr, true);
  RunDecrypt(missing);
  EXPECT_EQ(missing.ErrorCode(), TErrorCode::Of(opCopy, ecError, errNotFound));
  TEncryption enc(kPwd, 0, kTransferBufSize);
  TDecryptThread missing2(dir / "none.enc", dir / "x", &enc, true);
  RunDecrypt(missing2);
  EXPECT_EQ(missing2.ErrorCode(), TErrorCode::Of(opDecrypt, ecError, errNotFound));
}

// The worker hooks its progress handler into a decryptor it does not own. The handler must go when
// the worker does, or the next user of the decryptor would call into a destroyed object.
TEST(DecryptThread, DestroyingTheWorkerUnhooksTheDecryptor) {
  TempDir dir;
  test::WriteFileBytes(dir / "f.enc", tools::EncryptStream(kPwd, 1, test::RandomBytes(1000, 15)));
  TEncryption enc(kPwd, 0, kTransferBufSize);
  {
    TDecryptThread w(dir / "f.enc", dir / "out", &enc, true);
    RunDecrypt(w);
    ASSERT_EQ(w.ErrorCode(), TErrorCode{});
    EXPECT_TRUE(static_cast<bool>(enc.OnProgress()));
  }
  EXPECT_FALSE(static_cast<bool>(enc.OnProgress()));
  // the decryptor outlives the worker and serves the next one
  TDecryptThread again(dir / "f.enc", dir / "out2", &enc, true);
  RunDecrypt(again);
  EXPECT_EQ(again.ErrorCode(), TErrorCode{});
  EXPECT_EQ(test::ReadFileBytes(dir / "out2"), test::ReadFileBytes(dir / "out"));
}

}  // namespace
}  // namespace tsr

namespace tsr {
namespace {

// Files large enough to be written on a second thread while they are decrypted.
TEST(DecryptThread, LargeFilesWrittenBehindKeepTheirCodes) {
  // 6 MiB of plaintext against a room of 3 MiB makes the write fail halfway, while decryption is
  // still going on.
  const auto plain = test::RandomBytes(6 << 20, 21);
  struct Case {
    int64_t room;  // -1: no limit
    // Chooses how the stream fails once its room is used up: true gives errWrite, false gives
    // errDiskFull.
    bool fail;
    TErrorCode code;
  } cases[] = {{-1, false, TErrorCode{}},
               {3 << 20, true, TErrorCode::Of(opDecrypt, ecError, errWrite)},
               {3 << 20, false, TErrorCode::Of(opDecrypt, ecError, errDiskFull)},
               {0, false, TErrorCode::Of(opDecrypt, ecError, errDiskFull)}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.code);
    TempDir dir;
    test::WriteFileBytes(dir / "f.enc", tools::EncryptStream(kPwd, 3, plain));
    test::WriteFileText(dir / "out", "previous");
    TEncryption enc(kPwd, 0, kTransferBufSize);
    TDecryptThread w(dir / "f.enc", dir / "out", &enc, true);
    if (c.room >= 0) {
      // Wraps the real temporary file in a stream of limited room. The name still goes back
      // through temp, so the worker can deal with the file as usual.
      w.SetDestFactory([&](const std::string& dest, std::string& temp) -> std::unique_ptr<TStream> {
        return std::make_unique<TRoomStream>(CreateTempBeside(dest, temp), c.room, c.fail);
      });
    }
    RunDecrypt(w);
    // A failed write has to come through as itself, and not as errDecrypt because the stream was
    // left unfinished.
    EXPECT_EQ(w.ErrorCode(), c.code);
    if (c.code.Ok())
      EXPECT_EQ(test::ReadFileBytes(dir / "out"), plain);
    else
      EXPECT_EQ(test::ReadFileText(dir / "out"), "previous");
    EXPECT_TRUE(TempLeftovers(dir.Path()).empty());
  }
}

}  // namespace
}  // namespace tsr
