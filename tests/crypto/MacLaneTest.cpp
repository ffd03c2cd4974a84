// The authentication code computed on a second thread for long streams: the
// same code as in one pass, whatever the length and the cuts, with the
// caller's buffer changed right after each call (as the in-place decryption
// does), and streams stopped, dropped or read again under another key mode.
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "crypto/AesLib.h"
#include "crypto/CryptoPrims.h"
#include "crypto/CryptoTestUtil.h"
#include "crypto/MacLane.h"
#include "support/TestSupport.h"
#include "writers/EncWriter.h"

namespace tsr::test {
namespace {

constexpr size_t kStart = TMacLane::kStartAfter;
constexpr size_t kPiece = TMacLane::kPiece;
constexpr size_t kRing = TMacLane::kPiece * TMacLane::kPieces;

const std::vector<uint8_t> kKey = Bytes("a key of twenty bytes");

std::vector<uint8_t> OnePass(const std::vector<uint8_t>& data) {
  prims::THmacSha1 h;
  std::vector<uint8_t> out(prims::THmacSha1::kSize);
  EXPECT_TRUE(h.Init(kKey.data(), kKey.size()));
  EXPECT_TRUE(h.Update(data.data(), data.size()));
  EXPECT_TRUE(h.Final(out.data()));
  return out;
}

// Feeds data in cuts of the given sizes (repeated), through a scratch buffer
// that is overwritten as soon as each call returns.
std::vector<uint8_t> ThroughLane(TMacLane& lane, const std::vector<uint8_t>& data, const std::vector<size_t>& cuts,
                                 bool* threaded = nullptr) {
  std::vector<uint8_t> scratch;
  size_t at = 0, k = 0;
  while (at < data.size()) {
    const size_t n = std::min(cuts[k++ % cuts.size()], data.size() - at);
    scratch.assign(data.begin() + static_cast<long>(at), data.begin() + static_cast<long>(at + n));
    lane.Update(scratch.data(), n);
    std::fill(scratch.begin(), scratch.end(), uint8_t{0xA5});
    at += n;
  }
  if (threaded) *threaded = lane.Threaded();
  std::vector<uint8_t> out(prims::THmacSha1::kSize);
  EXPECT_TRUE(lane.Final(out.data()));
  EXPECT_FALSE(lane.Threaded());
  return out;
}

struct LaneCase {
  size_t Size;
  std::vector<size_t> Cuts;
};

class LaneSizes : public ::testing::TestWithParam<LaneCase> {};

TEST_P(LaneSizes, SameCodeAsOnePass) {
  const LaneCase& c = GetParam();
  const auto data = RandomBytes(c.Size, static_cast<uint32_t>(c.Size));
  TMacLane lane;
  ASSERT_TRUE(lane.Init(kKey.data(), kKey.size()));
  bool threaded = false;
  EXPECT_EQ(ThroughLane(lane, data, c.Cuts, &threaded), OnePass(data));
  // a short stream never starts the thread
  if (c.Size <= kStart) {
    EXPECT_FALSE(threaded);
  }
  // a long one does, given a second core
  if (c.Size >= kStart + c.Cuts[0] + kRing && std::thread::hardware_concurrency() > 1) {
    EXPECT_TRUE(threaded);
  }
}

const std::vector<size_t> kWhole = {size_t{1} << 30};
const std::vector<size_t> kBuffer = {0x80000};
const std::vector<size_t> kOdd = {1, 4095, kPiece - 1, 17, kPiece + 1, 0x80000, 16};

INSTANTIATE_TEST_SUITE_P(
    AroundTheThresholds, LaneSizes,
    ::testing::Values(LaneCase{0, kWhole}, LaneCase{1, kWhole}, LaneCase{kPiece, kBuffer},
                      LaneCase{kStart - 1, kBuffer}, LaneCase{kStart, kBuffer}, LaneCase{kStart + 1, kBuffer},
                      LaneCase{kStart + 1, kOdd}, LaneCase{kStart + kPiece, kBuffer},
                      LaneCase{kStart + kPiece - 1, kOdd}, LaneCase{kStart + 0x80000 + kRing, kBuffer},
                      LaneCase{kStart + 0x80000 + kRing + 1, kBuffer}, LaneCase{kStart + 0x80000 + kRing - 1, kOdd},
                      LaneCase{5 * kStart + 3, kOdd}, LaneCase{5 * kStart + 3, kWhole}, LaneCase{3 * kStart, {kStart}},
                      LaneCase{kStart + 3 * kPiece, {kStart, 1, 1, kPiece, 7}}),
    [](const auto& info) {
      return "Bytes" + std::to_string(info.param.Size) + "_Cuts" + std::to_string(info.param.Cuts.size());
    });

TEST(MacLane, DroppedStreamLeavesNothingForTheNext) {
  const auto first = RandomBytes(3 * kStart, 1), second = RandomBytes(kStart + kRing + 5, 2);
  for (bool abandon : {true, false}) {
    TMacLane lane;
    ASSERT_TRUE(lane.Init(kKey.data(), kKey.size()));
    for (size_t at = 0; at < 2 * kStart + kPiece / 2; at += 0x10000) lane.Update(first.data() + at, 0x10000);
    if (abandon) {
      lane.Abandon();
      EXPECT_FALSE(lane.Threaded());
    }
    // a new key drops the unfinished stream too
    ASSERT_TRUE(lane.Init(kKey.data(), kKey.size()));
    EXPECT_FALSE(lane.Threaded());
    EXPECT_EQ(ThroughLane(lane, second, kBuffer), OnePass(second)) << abandon;
  }
  // destroyed in the middle of a long stream: the thread ends with it
  TMacLane lane;
  ASSERT_TRUE(lane.Init(kKey.data(), kKey.size()));
  lane.Update(first.data(), first.size() / 2);
  lane.Update(first.data() + first.size() / 2, first.size() / 2);
}

TEST(MacLane, StreamsOneAfterTheOtherAndFromAnotherThread) {
  // the gzip and zip workers decrypt on a thread of their own and check the
  // code on the one that read the header
  TMacLane lane;
  for (size_t size : {kStart + kRing + 9, size_t{100}, 2 * kStart + kPiece}) {
    const auto data = RandomBytes(size, static_cast<uint32_t>(size));
    ASSERT_TRUE(lane.Init(kKey.data(), kKey.size()));
    std::thread producer([&] {
      for (size_t at = 0; at < data.size(); at += 0x40000)
        lane.Update(data.data() + at, std::min<size_t>(0x40000, data.size() - at));
    });
    producer.join();
    std::vector<uint8_t> out(prims::THmacSha1::kSize);
    ASSERT_TRUE(lane.Final(out.data()));
    EXPECT_EQ(out, OnePass(data)) << size;
  }
}

// ------------------------------------------- long streams through TEncryption

std::vector<uint8_t> Sealed(const std::string& pw, int mode, const std::vector<uint8_t>& plain,
                            const std::vector<uint8_t>& salt) {
  tools::TEncWriter w(pw, mode);
  return tools::SealStream(w, w.Header(salt), plain);
}

struct LongCase {
  size_t Size;
  int BufSize;
};

class LongStreams : public ::testing::TestWithParam<LongCase> {};

TEST_P(LongStreams, RoundTripAndAnyDamageFails) {
  const LongCase& c = GetParam();
  const auto plain = RandomBytes(c.Size, static_cast<uint32_t>(c.Size + 1));
  const auto stream = Sealed("long", 2, plain, FixedSalt(2, 3));
  const size_t head = static_cast<size_t>(SaltLength(2) + 2);
  TEncryption d("long", 0, c.BufSize);
  {
    TMemoryStream src(stream), dst;
    EXPECT_TRUE(d.DecryptStream(src, &dst, static_cast<int64_t>(stream.size())));
    EXPECT_EQ(dst.Data(), plain);
  }
  // a flipped byte of the first, the middle or the last data, or of the code
  std::vector<size_t> flips = {head, head + c.Size / 2, head + c.Size - 1, stream.size() - 1};
  if (c.Size > kStart) flips.push_back(head + kStart);
  for (size_t at : flips) {
    auto bad = stream;
    bad[at] ^= 0x08;
    TMemoryStream src(bad), dst;
    EXPECT_FALSE(d.DecryptStream(src, &dst, static_cast<int64_t>(bad.size()))) << at;
    EXPECT_EQ(dst.Data().size(), plain.size()) << at;
  }
  // and the same decryptor reads the good stream again
  TMemoryStream src(stream);
  EXPECT_TRUE(d.DecryptStream(src, nullptr, static_cast<int64_t>(stream.size())));
}

INSTANTIATE_TEST_SUITE_P(AroundTheThresholds, LongStreams,
                         ::testing::Values(LongCase{kStart - 1, 0x80000}, LongCase{kStart, 0x80000},
                                           LongCase{kStart + 1, 0x80000}, LongCase{kStart + 0x80000 + 1, 0x80000},
                                           LongCase{kStart + 0x80000 + kRing + 15, 0x80000},
                                           LongCase{3 * kStart + 17, 1000}, LongCase{3 * kStart, 3 * kStart},
                                           LongCase{4 * kStart + 1, 0x100001}),
                         [](const auto& info) {
                           return "Bytes" + std::to_string(info.param.Size) + "_Buffer" +
                                  std::to_string(info.param.BufSize);
                         });

// Driven block by block on one thread, the header and code on another, as
// the zip worker does for a large member.
TEST(LongStreams, BlockCallsFromAThreadOfTheirOwn) {
  const auto plain = RandomBytes(3 * kStart + 5, 31);
  const auto stream = Sealed("blocks", 3, plain, FixedSalt(3, 4));
  for (bool damaged : {false, true}) {
    auto bytes = stream;
    if (damaged) bytes[bytes.size() - 20] ^= 1;
    TEncryption d("blocks", 3, 4096);
    TMemoryStream src(bytes);
    ASSERT_TRUE(d.ReadHeader(src));
    std::vector<uint8_t> data(bytes.begin() + 18, bytes.end() - 10);
    std::thread producer([&] {
      const uint32_t cuts[] = {0x40000, 13, 0x40000 - 13, 0x10000, 1};
      size_t at = 0, k = 0;
      while (at < data.size()) {
        const uint32_t n = static_cast<uint32_t>(std::min<size_t>(cuts[k++ % 5], data.size() - at));
        d.DecryptBlock(data.data() + at, n);
        at += n;
      }
    });
    producer.join();
    src.Seek(static_cast<int64_t>(bytes.size()) - 10, SEEK_SET);
    EXPECT_EQ(d.ReadTrailer(src), !damaged);
    auto expected = plain;
    if (damaged) expected[expected.size() - 10] ^= 1;
    EXPECT_EQ(data, expected);
  }
}

TEST(LongStreams, StopInTheMiddleThenReadAgain) {
  const auto plain = RandomBytes(4 * kStart, 32);
  const auto stream = Sealed("stop", 1, plain, FixedSalt(1, 5));
  for (int64_t stopAt : {int64_t{0x80000}, static_cast<int64_t>(kStart + 0x80000), static_cast<int64_t>(3 * kStart)}) {
    std::atomic<bool> stop{false};
    TEncryption d("stop", 0, 0x80000);
    d.SetBreakFlag(&stop);
    d.SetOnProgress([&](TFileAction, int64_t n) {
      if (n >= stopAt) stop = true;
    });
    TMemoryStream src(stream), dst;
    EXPECT_FALSE(d.DecryptStream(src, &dst, static_cast<int64_t>(stream.size())));
    EXPECT_TRUE(d.Broken());
    EXPECT_EQ(static_cast<int64_t>(dst.Data().size()), stopAt);
    stop = false;
    d.SetOnProgress(nullptr);
    TMemoryStream again(stream), out;
    EXPECT_TRUE(d.DecryptStream(again, &out, static_cast<int64_t>(stream.size()))) << stopAt;
    EXPECT_FALSE(d.Broken());
    EXPECT_EQ(out.Data(), plain);
  }
  // a stream stopped for good: the decryptor still ends cleanly
  std::atomic<bool> stop{false};
  TEncryption d("stop", 0, 0x80000);
  d.SetBreakFlag(&stop);
  d.SetOnProgress([&](TFileAction, int64_t n) { stop = n >= static_cast<int64_t>(2 * kStart); });
  TMemoryStream src(stream);
  EXPECT_FALSE(d.DecryptStream(src, nullptr, static_cast<int64_t>(stream.size())));
  EXPECT_TRUE(d.Broken());
}

// The salts of make_collision.py hold, where a shorter key mode reads its
// verifier, that mode's verifier for the password: a long AES-256 stream with
// such a salt is first read whole under the wrong key, fails its code, and
// is read again under AES-256.
TEST(LongStreams, SecondKeyModeAfterAFailedCode) {
  const std::string dir = std::string(TSR_TEST_DATA) + "/keymode-collision/";
  struct Case {
    const char* file;
    std::string pw;
  } cases[] = {{"aes256-checked-as-mode1.enc", "collide"},
               {"aes256-checked-as-mode2.enc", "a password of thirty-five letters"}};
  const auto plain = RandomBytes(3 * kStart + kPiece + 7, 33);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    const auto fixture = ReadFileBytes(dir + c.file);
    ASSERT_GE(fixture.size(), 16u);
    const auto stream = Sealed(c.pw, 3, plain, std::vector<uint8_t>(fixture.begin(), fixture.begin() + 16));
    const auto len = static_cast<int64_t>(stream.size());
    TEncryption d(c.pw, 0, 0x80000);
    ASSERT_NE(d.KeyMode(), 3);
    TMemoryStream src(stream), dst;
    int restarts = 0;
    int64_t before = -1;
    const bool ok = d.DecryptStream(src, &dst, len, 0, [&] {
      ++restarts;
      before = static_cast<int64_t>(dst.Data().size());
      dst.Data().clear();
      return dst.Seek(0, SEEK_SET) == 0;
    });
    EXPECT_TRUE(ok);
    EXPECT_EQ(restarts, 1);
    // the first key mode went through the whole stream
    EXPECT_EQ(before, len - SaltLength(KeyModeForPassword(c.pw)) - 2 - 10);
    EXPECT_EQ(d.StreamMode(), 3);
    EXPECT_EQ(dst.Data(), plain);
    // damaged at the end, both key modes fail
    auto bad = stream;
    bad[bad.size() - 11] ^= 1;
    TMemoryStream bsrc(bad), bdst;
    restarts = 0;
    EXPECT_FALSE(d.DecryptStream(bsrc, &bdst, len, 0, [&] {
      ++restarts;
      bdst.Data().clear();
      return bdst.Seek(0, SEEK_SET) == 0;
    }));
    EXPECT_EQ(restarts, 1);
  }
}

}  // namespace
}  // namespace tsr::test
