/*
 * Decrypts streams made by the test writers and compares the answer, the bytes written and the
 * decryptor's state with what went in. A stream is a salt of 8, 12 or 16 bytes, 2 verifier bytes,
 * the data and a 10-byte code. A wrong password therefore normally shows at the header, but
 * damaged data only at the end, after output has gone out. The Decrypt helpers run a whole stream
 * through memory; tests that need callbacks, a break flag, failing streams or read positions drive
 * TEncryption themselves.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <tuple>

#include "crypto/AesLib.h"
#include "crypto/CryptoTestUtil.h"
#include "support/TestSupport.h"
#include "writers/EncWriter.h"

namespace tsr::test {
namespace {

// Out is what reached the destination, also when Ok is false, so that tests can tell a failure
// before any output from one after it.
struct Result {
  bool Ok;
  std::vector<uint8_t> Out;
};

// Works on the caller's decryptor, so its state carries over from one stream to the next and can
// be examined afterwards. A streamMode of 0 leaves the key mode to the decryptor, and no restart
// is offered.
Result Decrypt(TEncryption& d, const std::vector<uint8_t>& stream, int streamMode = 0) {
  TMemoryStream src(stream), dst;
  bool ok = d.DecryptStream(src, &dst, static_cast<int64_t>(stream.size()), streamMode);
  return {ok, dst.Data()};
}

// Uses a new decryptor for each call, so nothing from an earlier stream can influence the result.
Result Decrypt(const std::string& pw, int mode, const std::vector<uint8_t>& stream, int bufSize = 0x80000) {
  TEncryption d(pw, mode, bufSize);
  return Decrypt(d, stream);
}

// ------------------------------------------------------------ key modes

struct KeyModeCase {
  // With automatic choice the length in bytes decides: below 32 gives mode 1, from 32 to 47 mode
  // 2, from 48 on mode 3.
  size_t PwdLen;
  int Mode;
  int Expected;
};

class KeyModeTable : public ::testing::TestWithParam<KeyModeCase> {};

// The header is the salt and the 2 verifier bytes, so 10, 14 or 18 bytes for modes 1 to 3.
// KeyModeForPassword is compared in automatic mode only, because a forced mode disregards the
// length.
TEST_P(KeyModeTable, ModeAndHeaderSize) {
  const KeyModeCase& c = GetParam();
  const std::string pw(c.PwdLen, 'k');
  TEncryption d(pw, c.Mode, 4096);
  EXPECT_EQ(d.KeyMode(), c.Expected);
  EXPECT_EQ(d.AutoMode(), !(c.Mode >= 1 && c.Mode <= 3));
  EXPECT_EQ(d.GetHeaderSize(), SaltLength(c.Expected) + 2);
  EXPECT_EQ(d.GetTrailerSize(), 10);
  if (d.AutoMode()) {
    EXPECT_EQ(KeyModeForPassword(pw), c.Expected);
  }
}

INSTANTIATE_TEST_SUITE_P(Passwords, KeyModeTable,
                         ::testing::Values(KeyModeCase{0, 0, 1}, KeyModeCase{31, 0, 1}, KeyModeCase{32, 0, 2},
                                           KeyModeCase{47, 0, 2}, KeyModeCase{48, 0, 3}, KeyModeCase{200, 0, 3},
                                           // forced modes whatever the length
                                           KeyModeCase{200, 1, 1}, KeyModeCase{5, 2, 2}, KeyModeCase{5, 3, 3},
                                           KeyModeCase{40, 1, 1},
                                           // anything else is automatic
                                           KeyModeCase{31, -1, 1}, KeyModeCase{47, 4, 2}, KeyModeCase{48, -7, 3},
                                           KeyModeCase{10, 100, 1}),
                         [](const auto& info) {
                           // A test name cannot contain a minus sign, so mode -1 with 31 bytes
                           // becomes "Length31_ModeMinus1".
                           const KeyModeCase& c = info.param;
                           return "Length" + std::to_string(c.PwdLen) + "_Mode" + (c.Mode < 0 ? "Minus" : "") +
                                  std::to_string(c.Mode < 0 ? -c.Mode : c.Mode);
                         });

// The keys are those of AES-128, AES-192 and AES-256, and each salt is half as long as its key.
TEST(KeyModes, SizesPerMode) {
  const int salts[] = {8, 12, 16}, keys[] = {16, 24, 32};
  for (int m = 1; m <= 3; ++m) {
    EXPECT_EQ(SaltLength(m), salts[m - 1]);
    EXPECT_EQ(KeyLength(m), keys[m - 1]);
  }
}

TEST(KeyModes, PasswordCutTo128Bytes) {
  std::string longPw;
  for (int i = 0; i < 200; ++i) longPw += static_cast<char>('a' + i % 26);
  const auto plain = RandomBytes(777, 3);
  // written with only the first 128 bytes: the rest of a long password is ignored
  auto stream = SaltedStream(longPw.substr(0, 128), 3, plain);
  // Both the full password and its first 128 bytes are longer than 47, so the automatic choice is
  // mode 3 either way and the cut alone is tested.
  auto r = Decrypt(longPw, 0, stream);
  EXPECT_TRUE(r.Ok);
  EXPECT_EQ(r.Out, plain);
  // a change inside the first 128 bytes matters
  std::string other = longPw;
  // Index 127 is the last byte that still counts.
  other[127] = '#';
  EXPECT_FALSE(Decrypt(other, 0, stream).Ok);
}

// ---------------------------------------------------------- round trips

class RoundTrip : public ::testing::TestWithParam<std::tuple<int, size_t>> {};

TEST_P(RoundTrip, EachKeyModeAndLength) {
  const auto [mode, len] = GetParam();
  const std::string pw = "correct horse";
  const auto plain = RandomBytes(len, static_cast<uint32_t>(len + mode));
  auto stream = tools::EncryptStream(pw, mode, plain);
  // Salt, 2 verifier bytes and 10 bytes of code surround the data: 17 bytes in mode 2 make 12 + 12
  // + 17 = 41. The lengths lie around the 16-byte AES block, fill the 4096-byte buffer exactly, or
  // need many buffers with a rest.
  ASSERT_EQ(stream.size(), static_cast<size_t>(SaltLength(mode) + 12) + len);
  TEncryption d(pw, mode, 4096);
  auto r = Decrypt(d, stream);
  EXPECT_TRUE(r.Ok);
  EXPECT_EQ(r.Out, plain);
  EXPECT_EQ(d.StreamMode(), mode);
}

INSTANTIATE_TEST_SUITE_P(Modes, RoundTrip,
                         ::testing::Combine(::testing::Values(1, 2, 3),
                                            ::testing::Values(size_t{0}, size_t{1}, size_t{15}, size_t{16}, size_t{17},
                                                              size_t{4096}, size_t{100003})),
                         [](const auto& info) {
                           return "Mode" + std::to_string(std::get<0>(info.param)) + "_Bytes" +
                                  std::to_string(std::get<1>(info.param));
                         });

// Both sides choose the key mode from the password on their own. The size of the stream shows
// which mode the writer took, since the salt's length depends on it. The lengths sit on both sides
// of each limit and go past the 128 bytes that are used.
TEST(RoundTripAuto, WriterAndReaderAgreeOnTheRule) {
  for (size_t len : {3, 31, 32, 47, 48, 128, 200}) {
    const std::string pw(len, 'p');
    const auto plain = RandomBytes(1000, static_cast<uint32_t>(len));
    auto stream = tools::EncryptStream(pw, 0, plain);
    EXPECT_EQ(stream.size(), static_cast<size_t>(SaltLength(KeyModeForPassword(pw)) + 12) + plain.size()) << len;
    auto r = Decrypt(pw, 0, stream);
    EXPECT_TRUE(r.Ok) << len;
    EXPECT_EQ(r.Out, plain) << len;
  }
}

// 1 and 17 are no multiples of the 16-byte AES block, so the position in the key stream has to
// carry over correctly from one piece to the next.
TEST(BufferSizes, SameOutputWhateverTheBuffer) {
  const auto plain = RandomBytes(600000, 9);
  for (int mode = 1; mode <= 3; ++mode) {
    auto stream = SaltedStream("buffers", mode, plain);
    for (int buf : {1, 16, 17, 524288}) {
      TEncryption d("buffers", mode, buf);
      auto r = Decrypt(d, stream);
      EXPECT_TRUE(r.Ok) << mode << " " << buf;
      EXPECT_EQ(r.Out, plain) << mode << " " << buf;
    }
  }
}

// The gzip worker drives ReadHeader / DecryptBlock / ReadTrailer itself with
// its own cuts of the data.
TEST(BlockCalls, AnyCutGivesTheSameResult) {
  const auto plain = RandomBytes(5000, 21);
  auto stream = SaltedStream("cuts", 2, plain);
  const std::vector<uint32_t> cuts = {1, 15, 16, 17, 31, 33, 0, 64, 100, 7, 4096};
  TEncryption d("cuts", 2, 64);
  TMemoryStream src(stream);
  // Mode 2 has a 12-byte salt and 2 verifier bytes, so the data starts at 14.
  ASSERT_TRUE(d.ReadHeader(src));
  ASSERT_EQ(src.Position(), 14);
  std::vector<uint8_t> data(stream.begin() + 14, stream.end() - 10);
  size_t at = 0, k = 0;
  while (at < data.size()) {
    // The list of cuts is gone through again when it runs out: its sum is 4380, so the 5000 bytes
    // need a second round and end with a cut of 336. The cut of 0 must change nothing; k still
    // moves on, so the loop does not stall.
    uint32_t n = static_cast<uint32_t>(std::min<size_t>(cuts[k++ % cuts.size()], data.size() - at));
    // Decrypts in place. A cut may be larger than the 64 bytes given to the constructor.
    d.DecryptBlock(data.data() + at, n);
    at += n;
  }
  // ReadTrailer reads from where the source stands. The data came from the copy, so the source is
  // still right behind the header.
  src.Seek(static_cast<int64_t>(stream.size()) - 10, SEEK_SET);
  EXPECT_TRUE(d.ReadTrailer(src));
  EXPECT_EQ(data, plain);
}

TEST(EmptyStream, DecryptsToNothing) {
  for (int mode = 1; mode <= 3; ++mode) {
    auto stream = SaltedStream("empty", mode, {});
    ASSERT_EQ(stream.size(), static_cast<size_t>(SaltLength(mode) + 12));
    auto r = Decrypt("empty", mode, stream);
    EXPECT_TRUE(r.Ok) << mode;
    EXPECT_TRUE(r.Out.empty());
    // the code of the empty message still has to match
    stream.back() ^= 1;
    EXPECT_FALSE(Decrypt("empty", mode, stream).Ok) << mode;
  }
}

// ------------------------------------------------------------- failures

TEST(Failures, WrongPasswordFailsBeforeAnyOutput) {
  // Covers automatic and forced key modes with several salts. Two verifier bytes match a wrong
  // password once in 65536 tries on average, so fixed salts are used to give the same outcome on
  // every run.
  const auto plain = RandomBytes(3000, 4);
  for (int mode : {0, 1, 2, 3}) {
    for (uint8_t seed = 1; seed <= 4; ++seed) {
      auto stream = SaltedStream("right one", mode, plain, seed);
      TEncryption d("wrong one", mode, 1024);
      int calls = 0;
      d.SetOnProgress([&](TFileAction, int64_t) { ++calls; });
      auto r = Decrypt(d, stream);
      EXPECT_FALSE(r.Ok) << mode;
      EXPECT_TRUE(r.Out.empty()) << mode;
      EXPECT_EQ(calls, 0);
      EXPECT_FALSE(d.Broken());
      EXPECT_FALSE(d.ShortWrite());
    }
  }
}

// The code stands behind the data, so damage is known only when everything has been written. A
// caller must not keep the output before the answer is true. The offsets hit the first byte, the
// start of the second AES block and the last byte.
TEST(Failures, FlippedDataByteFailsAfterTheWholeOutput) {
  const auto plain = RandomBytes(70000, 5);
  for (int mode = 1; mode <= 3; ++mode) {
    for (size_t at : {size_t{0}, size_t{16}, size_t{69999}}) {
      auto stream = SaltedStream("flip", mode, plain);
      stream[static_cast<size_t>(SaltLength(mode) + 2) + at] ^= 0x40;
      auto r = Decrypt("flip", mode, stream, 4096);
      EXPECT_FALSE(r.Ok);
      ASSERT_EQ(r.Out.size(), plain.size());
      // counter mode: exactly the flipped bit differs
      auto expected = plain;
      expected[at] ^= 0x40;
      EXPECT_EQ(r.Out, expected);
    }
  }
}

// The salt goes into the keys, so changing it breaks the verifier. Damage to the code leaves the
// output correct, and the answer is false all the same.
TEST(Failures, FlippedSaltOrCodeFails) {
  const auto plain = RandomBytes(100, 6);
  auto stream = SaltedStream("frame", 3, plain);
  auto badSalt = stream;
  badSalt[0] ^= 1;
  EXPECT_FALSE(Decrypt("frame", 3, badSalt).Ok);
  auto badCode = stream;
  badCode[badCode.size() - 3] ^= 1;
  auto r = Decrypt("frame", 3, badCode);
  EXPECT_FALSE(r.Ok);
  EXPECT_EQ(r.Out, plain);
}

TEST(Failures, OtherKeyModeFailsAtTheVerifier) {
  const auto plain = RandomBytes(2000, 8);
  for (int writer = 1; writer <= 3; ++writer) {
    auto stream = SaltedStream("modes", writer, plain);
    for (int reader = 1; reader <= 3; ++reader) {
      if (reader == writer) continue;
      TEncryption d("modes", reader, 4096);
      auto r = Decrypt(d, stream);
      EXPECT_FALSE(r.Ok) << writer << "->" << reader;
      EXPECT_TRUE(r.Out.empty());
      // an automatic decryptor told to read one mode keeps to it
      TEncryption a("modes", 0, 4096);
      EXPECT_FALSE(Decrypt(a, stream, reader).Ok) << writer << "->" << reader;
      EXPECT_TRUE(Decrypt(a, stream, writer).Ok);
    }
  }
}

// A stream written with AES-256 (or AES-192) whatever the password's length:
// an automatic decryptor tries the other key modes before it gives up.
TEST(Fallback, AutomaticDecryptorFindsTheWritersKeyMode) {
  const auto plain = RandomBytes(5000, 10);
  struct Case {
    std::string Pw;
    int Writer;
  };
  // In each case the writer's mode differs from the one the length suggests: 5 bytes stand for
  // mode 1, 40 for mode 2 and 60 for mode 3.
  const Case cases[] = {{"short", 3},
                        {"short", 2},
                        {std::string(40, 'x'), 3},
                        {std::string(40, 'x'), 1},
                        {std::string(60, 'y'), 1},
                        {std::string(60, 'y'), 2}};
  for (const Case& c : cases) {
    auto stream = SaltedStream(c.Pw, c.Writer, plain);
    TEncryption d(c.Pw, 0, 4096);
    ASSERT_NE(d.KeyMode(), c.Writer);
    auto r = Decrypt(d, stream);
    EXPECT_TRUE(r.Ok) << c.Pw.size() << " " << c.Writer;
    EXPECT_EQ(r.Out, plain);
    // StreamMode and GetHeaderSize describe the stream just read, KeyMode remains the password's
    // own choice. For "short" written in mode 3 they are 3, 18 and 1.
    EXPECT_EQ(d.StreamMode(), c.Writer);
    EXPECT_EQ(d.GetHeaderSize(), SaltLength(c.Writer) + 2);
    EXPECT_EQ(d.KeyMode(), KeyModeForPassword(c.Pw));
    // a decryptor with a forced key mode does not look further
    TEncryption forced(c.Pw, d.KeyMode(), 4096);
    auto f = Decrypt(forced, stream);
    EXPECT_FALSE(f.Ok);
    EXPECT_TRUE(f.Out.empty());
  }
}

// Streams from make_collision.py: AES-256, with a salt whose bytes at the
// shorter key's verifier hold that key's verifier. The password's own key
// mode matches first and fails the code; only the AES-256 key reads them.
TEST(Fallback, VerifierThatMatchesByChanceIsRetriedAfterTheCode) {
  const std::string dir = std::string(TSR_TEST_DATA) + "/keymode-collision/";
  const auto plain = ReadFileBytes(dir + "plain.txt");
  struct Case {
    const char* file;
    std::string pw;
    // "collide" has 7 bytes and so chooses mode 1; the other password has 33, which falls into the
    // range of mode 2.
    int first;  // the key mode the password chooses
  } cases[] = {
      {"aes256-checked-as-mode1.enc", "collide", 1},
      {"aes256-checked-as-mode2.enc", "a password of thirty-five letters", 2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    const auto stream = ReadFileBytes(dir + c.file);
    ASSERT_FALSE(stream.empty());
    const auto len = static_cast<int64_t>(stream.size());
    TEncryption d(c.pw, 0, 64);
    ASSERT_EQ(d.KeyMode(), c.first);
    // the first verifier really collides: that key mode alone reads the header and fails the code
    {
      TMemoryStream head(stream), src(stream), dst;
      ASSERT_TRUE(d.ReadHeader(head, c.first));
      EXPECT_FALSE(d.DecryptStream(src, &dst, len, c.first));
      // the whole wrong plaintext went out: under the shorter header, a few bytes more
      EXPECT_EQ(static_cast<int64_t>(dst.Data().size()), len - SaltLength(c.first) - 2 - 10);
    }
    // with a restart the search goes on to AES-256
    TMemoryStream src(stream), dst;
    int restarts = 0;
    // Called before the stream is read again under another key mode. It has to remove the wrong
    // plaintext and go back to the start, or the right output would be mixed with the leftovers.
    // Returning false ends the search.
    const bool ok = d.DecryptStream(src, &dst, len, 0, [&] {
      ++restarts;
      dst.Data().clear();
      return dst.Seek(0, SEEK_SET) == 0;
    });
    EXPECT_TRUE(ok);
    EXPECT_EQ(restarts, 1);
    EXPECT_EQ(d.StreamMode(), 3);
    EXPECT_EQ(dst.Data(), plain);
    // without a destination nothing needs a restart
    TMemoryStream again(stream);
    // Nothing has been written that would have to be taken back, so the search goes on without a
    // callback.
    EXPECT_TRUE(d.DecryptStream(again, nullptr, len));
    // a restart that fails, or none offered, leaves the answer false
    TMemoryStream a(stream), b(stream), out;
    EXPECT_FALSE(d.DecryptStream(a, &out, len, 0, [] { return false; }));
    EXPECT_FALSE(d.DecryptStream(b, &out, len));
    // a decryptor with a forced key mode looks no further
    TEncryption forced(c.pw, c.first, 64);
    TMemoryStream f(stream);
    EXPECT_FALSE(forced.DecryptStream(f, nullptr, len));
    // the wrong password is still wrong
    TEncryption wrong("not " + c.pw, 0, 64);
    TMemoryStream w(stream);
    // The restart would be granted here, so the false answer comes from the password and not from
    // a refused restart.
    EXPECT_FALSE(wrong.DecryptStream(w, nullptr, len, 0, [] { return true; }));
  }
}

// A damaged stream is not read again under every key mode: only a code that
// differs sends the search on, and a key mode whose verifier does not match is not tried.
TEST(Fallback, DamagedDataIsReadOnceWhenNoOtherVerifierMatches) {
  auto stream = SaltedStream("pw", 1, RandomBytes(3000, 13));
  // Behind the 10-byte header this is data byte 90, so the verifier still matches and the code
  // fails.
  stream[100] ^= 1;
  TEncryption d("pw", 0, 4096);
  TProbeStream src(stream);
  TMemoryStream dst;
  int restarts = 0;
  // The callback counts and then agrees, so a needless second pass would show in the count.
  EXPECT_FALSE(d.DecryptStream(src, &dst, static_cast<int64_t>(stream.size()), 0, [&] { return ++restarts, true; }));
  EXPECT_EQ(restarts, 0);
  EXPECT_EQ(dst.Data().size(), 3000u);
}

// The password suggests mode 1 with a 10-byte header, but the stream was written in mode 3. After
// the search the source must stand at 18, behind the header that matched, because the caller reads
// the data from there.
TEST(Fallback, ReadHeaderAloneLeavesTheSourceAtTheData) {
  auto stream = SaltedStream("pw", 3, RandomBytes(50, 11));
  TEncryption d("pw", 0, 4096);
  TMemoryStream src(stream);
  ASSERT_TRUE(d.ReadHeader(src));
  EXPECT_EQ(src.Position(), 18);
  EXPECT_EQ(d.GetHeaderSize(), 18);
}

TEST(Fallback, WrongPasswordStillFailsAndReadsOnlyTheHeaders) {
  auto stream = SaltedStream("right", 3, RandomBytes(4000, 12));
  TEncryption d("wrong", 0, 4096);
  TProbeStream src(stream);
  TMemoryStream dst;
  EXPECT_FALSE(d.DecryptStream(src, &dst, static_cast<int64_t>(stream.size())));
  EXPECT_TRUE(dst.Data().empty());
  EXPECT_LE(src.MaxEnd, 18);  // at most the longest header was read
}

TEST(StreamLength, TooShortForHeaderAndCode) {
  auto stream = SaltedStream("len", 1, {});
  // The shortest stream in mode 1 is 8 + 2 + 10 = 20 bytes, so 19 is one too few. The source
  // itself is complete; the length passed in is what makes it too short, and reading must respect
  // it.
  for (int64_t len : {int64_t{-5}, int64_t{0}, int64_t{10}, int64_t{19}}) {
    TEncryption d("len", 0, 4096);
    TProbeStream src(stream);
    TMemoryStream dst;
    EXPECT_FALSE(d.DecryptStream(src, &dst, len)) << len;
    EXPECT_LE(src.MaxEnd, std::max<int64_t>(len, 0)) << len;
    EXPECT_TRUE(dst.Data().empty());
  }
  // exactly header and code: accepted
  TEncryption d("len", 0, 4096);
  TMemoryStream src(stream);
  EXPECT_TRUE(d.DecryptStream(src, nullptr, 20));
}

TEST(StreamLength, NeverReadsPastTheGivenLength) {
  // a stream followed by other bytes (as in a zip archive or a .gze file)
  const auto plain = RandomBytes(3000, 13);
  // The foreign bytes directly follow the code, so one read too far would take bytes that belong
  // to whatever comes next. This is checked for the wrong password as well.
  for (const char* pw : {"tail", "wrong"}) {
    auto bytes = SaltedStream("tail", 3, plain);
    const int64_t len = static_cast<int64_t>(bytes.size());
    auto more = RandomBytes(500, 14);
    bytes.insert(bytes.end(), more.begin(), more.end());
    TEncryption d(pw, 0, 1000);
    TProbeStream src(bytes);
    TMemoryStream dst;
    EXPECT_EQ(d.DecryptStream(src, &dst, len), std::string(pw) == "tail");
    EXPECT_LE(src.MaxEnd, len);
  }
}

TEST(StreamLength, SourceEndsEarly) {
  const auto plain = RandomBytes(10000, 15);
  auto stream = SaltedStream("trunc", 2, plain);
  // The cuts fall inside the salt, right behind the 14-byte header, early and midway in the data,
  // and one byte before the end of the code. The length passed in remains that of the whole
  // stream, so the decryptor finds out while reading.
  for (size_t keep : {size_t{5}, size_t{14}, size_t{20}, size_t{5000}, stream.size() - 1}) {
    std::vector<uint8_t> cut(stream.begin(), stream.begin() + static_cast<long>(keep));
    TEncryption d("trunc", 0, 4096);
    TMemoryStream src(cut), dst;
    EXPECT_FALSE(d.DecryptStream(src, &dst, static_cast<int64_t>(stream.size()))) << keep;
    EXPECT_LE(dst.Data().size(), plain.size());
  }
}

TEST(StreamErrors, RaisedErrorsBecomeFalse) {
  auto stream = SaltedStream("raise", 1, RandomBytes(50000, 16));
  // The source raises at the first, the second or the fourth read, so that errors arise at
  // different stages of the decryption.
  for (int good : {0, 1, 3}) {
    TEncryption d("raise", 0, 4096);
    TThrowingStream src(stream, good);
    TMemoryStream dst;
    // Starts as true, so false can come from nothing but the call.
    bool ok = true;
    EXPECT_NO_THROW(ok = d.DecryptStream(src, &dst, static_cast<int64_t>(stream.size())));
    EXPECT_FALSE(ok) << good;
  }
  TEncryption d("raise", 0, 4096);
  TThrowingStream src(stream, 0);
  // The two calls that a caller may make directly turn a raised error into false as well.
  EXPECT_FALSE(d.ReadHeader(src));
  TThrowingStream src2(stream, 0);
  EXPECT_FALSE(d.ReadTrailer(src2));
}

// Without a destination the stream is only checked, and the answer must be the same as with one.
// The source is read to its end for the good and for the damaged stream, because the code covers
// all the data.
TEST(Destination, NoDestinationGivesTheSameResult) {
  const auto plain = RandomBytes(20000, 17);
  auto good = SaltedStream("nodest", 2, plain);
  auto bad = good;
  bad[100] ^= 1;
  for (const auto* s : {&good, &bad}) {
    TEncryption d("nodest", 2, 4096);
    TProbeStream src(*s);
    const bool withDest = Decrypt("nodest", 2, *s).Ok;
    EXPECT_EQ(d.DecryptStream(src, nullptr, static_cast<int64_t>(s->size())), withDest);
    EXPECT_EQ(src.MaxEnd, static_cast<int64_t>(s->size()));  // all of it authenticated
  }
  EXPECT_TRUE(Decrypt("nodest", 2, good).Ok);
}

TEST(Destination, ShortWriteIsReported) {
  const auto plain = RandomBytes(10000, 18);
  auto stream = SaltedStream("full", 1, plain);
  TEncryption d("full", 1, 4096);
  TMemoryStream src(stream);
  // The first buffer of 4096 bytes fits, the second finds room for 1904.
  TFullDiskStream dst(6000);
  EXPECT_FALSE(d.DecryptStream(src, &dst, static_cast<int64_t>(stream.size())));
  // ShortWrite and Broken tell apart why the answer was false: a destination that took too little,
  // or a stop that was asked for.
  EXPECT_TRUE(d.ShortWrite());
  EXPECT_FALSE(d.Broken());
  // the next stream starts clean
  TMemoryStream src2(stream), dst2;
  EXPECT_TRUE(d.DecryptStream(src2, &dst2, static_cast<int64_t>(stream.size())));
  EXPECT_FALSE(d.ShortWrite());
  EXPECT_EQ(dst2.Data(), plain);
}

// One decryptor and one source serve both streams. The first call must leave the source right
// behind its own 10-byte code, where the salt of the second stream begins.
TEST(Sequence, TwoStreamsInARow) {
  const auto p1 = RandomBytes(3333, 19), p2 = RandomBytes(4444, 20);
  auto s1 = SaltedStream("twice", 1, p1, 1);
  auto s2 = SaltedStream("twice", 1, p2, 2);
  std::vector<uint8_t> both = s1;
  both.insert(both.end(), s2.begin(), s2.end());
  TEncryption d("twice", 0, 1000);
  TMemoryStream src(both), out1, out2;
  EXPECT_TRUE(d.DecryptStream(src, &out1, static_cast<int64_t>(s1.size())));
  EXPECT_TRUE(d.DecryptStream(src, &out2, static_cast<int64_t>(s2.size())));
  EXPECT_EQ(out1.Data(), p1);
  EXPECT_EQ(out2.Data(), p2);

  // streams of different key modes one after the other, automatic decryptor
  auto s3 = SaltedStream("twice", 3, p2, 3);
  // The mode found for s3 must not stick: s1 is in mode 1 again, and the header size goes from 18
  // to 10.
  for (const auto* s : {&s3, &s1}) {
    auto r = Decrypt(d, *s);
    EXPECT_TRUE(r.Ok);
    EXPECT_EQ(d.GetHeaderSize(), s == &s3 ? 18 : 10);
  }

  // a failed stream leaves nothing behind for the next one
  auto damaged = s1;
  // Data byte 10, behind the 10-byte header of mode 1.
  damaged[20] ^= 2;
  EXPECT_FALSE(Decrypt(d, damaged).Ok);
  auto r = Decrypt(d, s2);
  EXPECT_TRUE(r.Ok);
  EXPECT_EQ(r.Out, p2);
}

TEST(Progress, OncePerBufferWithTheRunningTotal) {
  const auto plain = RandomBytes(1000, 22);
  auto stream = SaltedStream("progress", 3, plain);
  {
    TEncryption d("progress", 3, 300);
    std::vector<int64_t> counts;
    d.SetOnProgress([&](TFileAction a, int64_t n) {
      EXPECT_EQ(a, acDecrypt);
      counts.push_back(n);
    });
    TMemoryStream src(stream), dst;
    EXPECT_TRUE(d.DecryptStream(src, &dst, static_cast<int64_t>(stream.size())));
    // The values are totals, not the sizes of the pieces: the last buffer holds 100 bytes and
    // reports 1000.
    EXPECT_EQ(counts, (std::vector<int64_t>{300, 600, 900, 1000}));
  }
  // an empty stream has no data buffers
  auto empty = SaltedStream("progress", 3, {});
  TEncryption d("progress", 3, 300);
  int calls = 0;
  d.SetOnProgress([&](TFileAction, int64_t) { ++calls; });
  EXPECT_TRUE(Decrypt(d, empty).Ok);
  EXPECT_EQ(calls, 0);
}

TEST(Progress, CalledBeforeTheBufferIsTransformed) {
  const auto plain = RandomBytes(100, 23);
  auto stream = SaltedStream("order", 1, plain);
  TEncryption d("order", 1, 4096);
  TMemoryStream src(stream);
  TMemoryStream dst;
  // Starts at a value the callback cannot leave behind: if it were not called, the check for 0
  // would fail. The 100 bytes fit into one buffer, so there is one call.
  size_t writtenAtCall = 99;
  d.SetOnProgress([&](TFileAction, int64_t) { writtenAtCall = dst.Data().size(); });
  EXPECT_TRUE(d.DecryptStream(src, &dst, static_cast<int64_t>(stream.size())));
  EXPECT_EQ(writtenAtCall, 0u);
}

TEST(BreakFlag, StopsAtTheNextBlock) {
  const auto plain = RandomBytes(10000, 24);
  auto stream = SaltedStream("stop", 2, plain);
  std::atomic<bool> stop{false};
  TEncryption d("stop", 2, 1000);
  d.SetBreakFlag(&stop);
  // The third buffer reports 3000 and sets the flag. That buffer is still written and the stop
  // takes effect before the fourth, which leaves exactly 3000 bytes.
  d.SetOnProgress([&](TFileAction, int64_t n) {
    if (n >= 3000) stop = true;
  });
  TMemoryStream src(stream), dst;
  EXPECT_FALSE(d.DecryptStream(src, &dst, static_cast<int64_t>(stream.size())));
  EXPECT_TRUE(d.Broken());
  EXPECT_FALSE(d.ShortWrite());
  EXPECT_EQ(dst.Data().size(), 3000u);

  // set before the start: no data is read
  TEncryption e("stop", 2, 1000);
  e.SetBreakFlag(&stop);
  TProbeStream src2(stream);
  EXPECT_FALSE(e.DecryptStream(src2, nullptr, static_cast<int64_t>(stream.size())));
  EXPECT_TRUE(e.Broken());
  // The header is still read, 14 bytes in mode 2, and the flag is looked at before the first data.
  EXPECT_EQ(src2.MaxEnd, 14);

  // cleared again: runs through, and Broken() is reset
  stop = false;
  d.SetOnProgress(nullptr);
  auto r = Decrypt(d, stream);
  EXPECT_TRUE(r.Ok);
  EXPECT_FALSE(d.Broken());
  EXPECT_EQ(r.Out, plain);
}

// Goes through real files with the 0x80000 buffer: 1,500,000 bytes need two full buffers of
// 524,288 and a third that is partly filled.
TEST(Files, EncryptFileThenDecryptFile) {
  TempDir dir;
  const auto plain = RandomBytes(1500000, 25);
  WriteFileBytes(dir / "plain", plain);
  ASSERT_TRUE(tools::EncryptFile(dir / "plain", dir / "plain.enc", "file pw", 0));
  auto src = TFileStream::OpenRead(dir / "plain.enc");
  ASSERT_TRUE(src);
  auto dst = TFileStream::CreateExclusive(dir / "out");
  ASSERT_TRUE(dst);
  TEncryption d("file pw", 0, 0x80000);
  EXPECT_TRUE(d.DecryptStream(*src, dst.get(), src->Size()));
  // Closed before the file is read back through its name, so that the comparison sees all that was
  // written.
  dst->Close();
  EXPECT_EQ(ReadFileBytes(dir / "out"), plain);
  EXPECT_FALSE(tools::EncryptFile(dir / "missing", dir / "x.enc", "pw", 0));
}

}  // namespace
}  // namespace tsr::test
