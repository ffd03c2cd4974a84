// The byte pipeline and the authenticate-then-commit path on memory
// streams, without a worker thread around them.
#include <gtest/gtest.h>
#include <zlib.h>

#include <atomic>
#include <thread>
#include <vector>

#include "crypto/AesLib.h"
#include "support/TestSupport.h"
#include "concurrency/ThreadCaches.h"
#include "codec/BytePipeline.h"
#include "codec/SealedDecode.h"
#include "writers/EncWriter.h"
#include "writers/GzWriter.h"

namespace tsr {
namespace {

constexpr uint32_t kBuf = 4096;
const std::string kPwd = "correct horse";

std::vector<uint8_t> Deflated(const std::vector<uint8_t>& in) { return tools::DeflateRaw(in, 6); }

// Text and noise in turn: compressible, but not trivially.
std::vector<uint8_t> Mixed(size_t n, uint32_t seed) {
  std::vector<uint8_t> v = test::RandomBytes(n / 2, seed);
  const std::string text = "a line of text that repeats itself, ";
  while (v.size() < n) v.insert(v.end(), text.begin(), text.end());
  v.resize(n);
  return v;
}

uint32_t Crc(const std::vector<uint8_t>& v) {
  return static_cast<uint32_t>(crc32(0, v.data(), static_cast<uInt>(v.size())));
}

// A sink that takes Room bytes, then answers a short write (Full) or -1.
class LimitedSink : public TStream {
 public:
  LimitedSink(int64_t ARoom, bool AFull) : Room(ARoom), Full(AFull) {}
  int64_t Read(void*, int64_t) override { return -1; }
  int64_t Write(const void* Buffer, int64_t Count) override {
    if (Room >= 0 && Count > Room - static_cast<int64_t>(Data.size())) {
      if (!Full) return -1;
      Count = Room - static_cast<int64_t>(Data.size());
    }
    Data.insert(Data.end(), static_cast<const uint8_t*>(Buffer), static_cast<const uint8_t*>(Buffer) + Count);
    return Count;
  }
  int64_t Seek(int64_t, int) override { return -1; }
  int64_t Size() override { return static_cast<int64_t>(Data.size()); }
  int64_t Room;
  bool Full;
  std::vector<uint8_t> Data;
};

enum class Kind { Copy, Inflate };

TEST(BytePipeline, SourcesLimitsFaultsAndStops) {
  const auto plain = Mixed(50000, 3);
  const auto packed = Deflated(plain);
  auto changed = plain;
  changed[20000] ^= 0x40;
  const int64_t size = static_cast<int64_t>(plain.size());
  struct Case {
    const char* label;
    Kind kind;
    std::vector<uint8_t> source;
    int64_t length;          // of the source
    int64_t maxOutput = -1;  // the pipeline's limit
    int stopAt = 0;          // Proceed answers false at this call; 0: never
    int64_t room = -1;       // what the sink takes; -1: all
    bool full = true;        // a sink out of room: short write (full disk), else -1
    TErrorCode code = {};    // the step's answer
    int64_t out = -1;        // bytes the sink holds; -1: all of plain
    bool ended = true;       // Step().Ended
  } cases[] = {
      {"plain copy", Kind::Copy, plain, size},
      {"inflate", Kind::Inflate, packed, static_cast<int64_t>(packed.size())},
      {"inflate, limit exactly the size", Kind::Inflate, packed, static_cast<int64_t>(packed.size()), size},
      {"inflate, limit one byte short", Kind::Inflate, packed, static_cast<int64_t>(packed.size()), size - 1, 0, -1,
       true, TErrorCode::Of(ecError, errCorrupt), size / kBuf * kBuf, true},  // the stream ended, past the limit
      {"inflate, input cut short: a short delivery",
       Kind::Inflate,
       packed,
       static_cast<int64_t>(packed.size()) / 2,
       -1,
       0,
       -1,
       true,
       {},
       -2,
       false},
      {"inflate, damaged data", Kind::Inflate, std::vector<uint8_t>(packed.size(), 0xFF),
       static_cast<int64_t>(packed.size()), -1, 0, -1, true, TErrorCode::Of(ecError, errRead), 0, false},
      {"copy, stop at the third buffer", Kind::Copy, plain, size, -1, 3, -1, true, TErrorCode::Of(errUserBreak),
       3 * kBuf, false},
      {"inflate, stop at the second buffer", Kind::Inflate, packed, static_cast<int64_t>(packed.size()), -1, 2, -1,
       true, TErrorCode::Of(errUserBreak), 2 * kBuf, false},
      {"copy into a full disk", Kind::Copy, plain, size, -1, 0, 10000, true, TErrorCode::Of(ecError, errDiskFull),
       10000, false},
      {"inflate into a failing sink", Kind::Inflate, packed, static_cast<int64_t>(packed.size()), -1, 0, 10000, false,
       TErrorCode::Of(ecError, errWrite), 8192, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    TBytePipeline pipe(kBuf);
    std::vector<int64_t> counts;
    int calls = 0;
    pipe.SetControl({[&](TFileAction, int64_t n) { counts.push_back(n); }, [&] { return ++calls != c.stopAt; }});
    pipe.SetMaxOutput(c.maxOutput);
    TMemoryStream source(c.source);
    LimitedSink sink(c.room, c.full);
    const TErrorCode code =
        c.kind == Kind::Copy ? pipe.Copy(source, &sink, c.length) : pipe.Inflate(source, &sink, c.length);
    EXPECT_EQ(code, c.code);
    EXPECT_EQ(pipe.Step().Ended, c.ended);
    if (c.out == -1) {
      EXPECT_EQ(sink.Data, plain);
      EXPECT_EQ(pipe.Crc(), Crc(plain));
      EXPECT_EQ(pipe.Written(), size);
    } else if (c.out == -2) {
      ASSERT_LT(sink.Data.size(), plain.size());
      EXPECT_TRUE(std::equal(sink.Data.begin(), sink.Data.end(), plain.begin()));
    } else {
      EXPECT_EQ(static_cast<int64_t>(sink.Data.size()), c.out);
    }
    // one running count per buffer, each at most a buffer on
    int64_t last = 0;
    for (int64_t n : counts) {
      EXPECT_GE(n, last);
      EXPECT_LE(n - last, kBuf);
      last = n;
    }
    if (code.Ok()) {
      EXPECT_EQ(last, static_cast<int64_t>(sink.Data.size()));
    }
  }
}

// A pipeline hands its buffer and inflater on to the next one on its thread:
// one left mid-stream, or with a larger or smaller buffer, must not change
// what the next one gives.
TEST(BytePipeline, TheNextPipelineOnAThreadStartsClean) {
  const auto first = Mixed(60000, 5), second = Mixed(70000, 6);
  const auto packedFirst = Deflated(first), packedSecond = Deflated(second);
  for (uint32_t nextBuf : {kBuf, kBuf / 2, kBuf * 4}) {
    SCOPED_TRACE(nextBuf);
    {
      TBytePipeline pipe(kBuf);
      pipe.SetControl({nullptr, [] { return false; }});  // stopped after its first buffer
      TMemoryStream source(packedFirst);
      LimitedSink sink(-1, true);
      EXPECT_EQ(pipe.Inflate(source, &sink, static_cast<int64_t>(packedFirst.size())), TErrorCode::Of(errUserBreak));
    }
    TBytePipeline pipe(nextBuf);
    TMemoryStream source(packedSecond);
    LimitedSink sink(-1, true);
    EXPECT_EQ(pipe.Inflate(source, &sink, static_cast<int64_t>(packedSecond.size())), TErrorCode{});
    EXPECT_EQ(sink.Data, second);
    EXPECT_EQ(pipe.Crc(), Crc(second));
  }
}

// The buffer and inflater a thread keeps are freed by the thread itself
// before it ends, not by a thread-exit destructor (which crashes MinGW
// programs in winpthreads' cleanup); the thread goes on working after.
TEST(BytePipeline, AThreadFreesItsSparesBeforeItEnds) {
  const auto plain = Mixed(30000, 7);
  const auto packed = Deflated(plain);
  auto inflate = [&] {
    TBytePipeline pipe(kBuf);
    TMemoryStream source(packed);
    LimitedSink sink(-1, true);
    EXPECT_EQ(pipe.Inflate(source, &sink, static_cast<int64_t>(packed.size())), TErrorCode{});
    EXPECT_EQ(sink.Data, plain);
  };
  const int64_t before = TBytePipeline::SparesHeld();
  int64_t kept = -1, afterRelease = -1;
  std::thread([&] {
    inflate();
    kept = TBytePipeline::SparesHeld();
    ReleaseThreadCaches();
    afterRelease = TBytePipeline::SparesHeld();
    inflate();              // a released thread makes new spares
    ReleaseThreadCaches();  // as a thread of its own does at its end
  }).join();
  EXPECT_EQ(kept, before + 2);  // the buffer and the inflater
  EXPECT_EQ(afterRelease, before);
  EXPECT_EQ(TBytePipeline::SparesHeld(), before);  // the thread freed the second pair itself
}

TEST(BytePipeline, CrcTellsAChangedByteAndEachStepKeepsItsOwn) {
  const auto first = Mixed(30000, 4);
  auto second = Mixed(20000, 5);
  TBytePipeline pipe(kBuf);
  pipe.SetStepCrc(true);
  std::vector<uint8_t> both = Deflated(first);
  const auto packed2 = Deflated(second);
  both.insert(both.end(), packed2.begin(), packed2.end());
  TMemoryStream source(both);
  TMemoryStream sink;
  ASSERT_EQ(pipe.Inflate(source, &sink, 0), TErrorCode{});
  EXPECT_EQ(pipe.Step().Crc, Crc(first));
  EXPECT_EQ(source.Position(), static_cast<int64_t>(both.size() - packed2.size()));  // the rest given back
  ASSERT_EQ(pipe.Inflate(source, &sink, 0), TErrorCode{});
  EXPECT_EQ(pipe.Step().Crc, Crc(second));
  EXPECT_EQ(pipe.Step().Out, static_cast<int64_t>(second.size()));
  auto all = first;
  all.insert(all.end(), second.begin(), second.end());
  EXPECT_EQ(pipe.Crc(), Crc(all));
  // one changed byte changes the CRC that a caller compares with the stored one
  second[100] ^= 0x01;
  TBytePipeline other(kBuf);
  TMemoryStream changed(second);
  ASSERT_EQ(other.Copy(changed, nullptr, static_cast<int64_t>(second.size())), TErrorCode{});
  EXPECT_EQ(other.Crc(), Crc(second));
  EXPECT_NE(other.Crc(), Crc(Mixed(20000, 5)));
  pipe.Reset();
  EXPECT_EQ(pipe.Crc(), 0u);
  EXPECT_EQ(pipe.Written(), 0);
}

// A stream of key mode 3 whose salt holds, where a reader of Mode looks for
// its verifier, the verifier of Mode: that reader matches by chance and
// fails the code, and the search goes on to mode 3.
std::vector<uint8_t> CheckedFirstAs(int Mode, const std::string& Password, const std::vector<uint8_t>& Plain) {
  std::vector<uint8_t> salt(static_cast<size_t>(SaltLength(Mode)));
  for (size_t i = 0; i < salt.size(); ++i) salt[i] = static_cast<uint8_t>(0xA0 + i * 7);
  tools::TEncWriter first(Password, Mode);
  std::vector<uint8_t> longSalt = first.Header(salt);
  longSalt.resize(static_cast<size_t>(SaltLength(3)), 0x33);
  tools::TEncWriter w(Password, 3);
  return tools::SealStream(w, w.Header(longSalt), Plain);
}

struct SealedRun {
  TErrorCode code;
  std::vector<uint8_t> out;
  int decodes = 0;
  int before = 0;
  int restarts = 0;
  std::vector<int64_t> pieces;
};

// DecodeSealed over Stream, inflating (or copying) the plaintext into memory.
SealedRun RunSealed(const std::vector<uint8_t>& Stream, const std::string& Password, Kind Decoder, int64_t Room = -1,
                    int StopAtPiece = 0) {
  SealedRun r;
  TEncryption enc(Password, 0, kTransferBufSize);
  std::atomic<bool> stop{false};
  enc.SetBreakFlag(&stop);
  TMemoryStream source(Stream);
  LimitedSink sink(Room, false);
  TBytePipeline pipe(0x10000);
  pipe.SetControl({{}, [&] { return !stop.load(); }});
  TSealedJob job(enc, source, static_cast<int64_t>(Stream.size()), 0);
  job.Break = &stop;
  job.Decode = [&](TStream& Plain, int64_t PlainLen) {
    ++r.decodes;
    return Decoder == Kind::Copy ? pipe.Copy(Plain, &sink, PlainLen) : pipe.Inflate(Plain, &sink, PlainLen);
  };
  job.BeforeDecode = [&](int64_t) { ++r.before; };
  job.Restart = [&] {
    ++r.restarts;
    sink.Data.clear();
    pipe.Reset();
    return TErrorCode{};
  };
  job.OnPiece = [&](int64_t n) {
    r.pieces.push_back(n);
    if (static_cast<int>(r.pieces.size()) == StopAtPiece) stop = true;
  };
  bool hooked = false;
  enc.SetOnProgress([&](TFileAction, int64_t) { hooked = true; });
  r.code = DecodeSealed(job);
  EXPECT_TRUE(static_cast<bool>(enc.OnProgress()));  // the decryptor's handler is back
  if (Stream.size() > static_cast<size_t>(kSealedInMemory)) {
    EXPECT_FALSE(hooked);  // its counts came as pieces
  }
  r.out = sink.Data;
  return r;
}

TEST(SealedDecode, OneVerdictForSmallAndLargeStreams) {
  for (int64_t size : {int64_t(60000), int64_t(3) << 20}) {
    SCOPED_TRACE(size);
    const auto plain = size > kSealedInMemory ? test::RandomBytes(static_cast<size_t>(size), 8) : Mixed(60000, 8);
    const auto packed = Deflated(plain);
    // the password's own key mode: no other mode is tried before it
    const int mode = KeyModeForPassword(kPwd);
    const auto good = tools::EncryptStream(kPwd, mode, packed);
    const bool large = static_cast<int64_t>(good.size()) > kSealedInMemory;
    ASSERT_EQ(large, size > kSealedInMemory);
    auto flippedData = good;
    flippedData[static_cast<size_t>(SaltLength(mode)) + 2 + 5000] ^= 0x08;
    auto flippedCode = good;
    flippedCode[good.size() - 3] ^= 0x01;
    const std::vector<uint8_t> cut(good.begin(), good.end() - 20);
    const TErrorCode decrypt = TErrorCode::Of(ecError, errDecrypt);
    struct Case {
      const char* label;
      std::vector<uint8_t> stream;
      std::string password;
      TErrorCode code;
      bool decoded;  // the decoder ran at all
      int64_t room = -1;
      int stopAt = 0;
    } cases[] = {
        {"authentic", good, kPwd, {}, true},
        {"wrong password: nothing decoded", good, "wrong", decrypt, false},
        {"a flipped data byte: the code explains the damage", flippedData, kPwd, decrypt, large},
        {"a flipped code byte", flippedCode, kPwd, decrypt, large},
        {"cut short", cut, kPwd, decrypt, large},
        {"a failed write is not a wrong password", flippedData, kPwd, TErrorCode::Of(ecError, errWrite), true, 1000},
        {"stop while decoding", good, kPwd, TErrorCode::Of(errUserBreak), large, -1, 2},
    };
    for (const auto& c : cases) {
      SCOPED_TRACE(c.label);
      if (!large && c.stopAt > 0) continue;  // a small stream has no pieces to stop at
      if (!large && c.room >= 0) {
        // in memory the code is checked first: a damaged stream never reaches the sink
        SealedRun r = RunSealed(c.stream, c.password, Kind::Inflate, c.room);
        EXPECT_EQ(r.code, decrypt);
        EXPECT_EQ(r.decodes, 0);
        r = RunSealed(good, c.password, Kind::Inflate, c.room);
        EXPECT_EQ(r.code, c.code);
        continue;
      }
      const SealedRun r = RunSealed(c.stream, c.password, Kind::Inflate, c.room, c.stopAt);
      EXPECT_EQ(r.code, c.code);
      EXPECT_EQ(r.decodes > 0, c.decoded);
      EXPECT_EQ(r.before, r.decodes);
      EXPECT_EQ(r.restarts, 0);
      if (c.code.Ok()) {
        EXPECT_EQ(r.out, plain);
      }
      if (large) {
        // the decryptor's running counts, in order, on this thread
        for (size_t i = 1; i < r.pieces.size(); ++i) EXPECT_GT(r.pieces[i], r.pieces[i - 1]);
        if (c.code.Ok()) {
          ASSERT_FALSE(r.pieces.empty());
          EXPECT_EQ(r.pieces.back(), static_cast<int64_t>(packed.size()));
        }
      } else {
        EXPECT_TRUE(r.pieces.empty());
      }
    }
  }
}

TEST(SealedDecode, ASecondKeyModeEmptiesTheOutputAndDecodesAgain) {
  const int mode = TEncryption(kPwd, 0, kTransferBufSize).KeyMode();
  ASSERT_NE(mode, 3);
  for (int64_t size : {int64_t(40000), int64_t(3) << 20}) {
    for (Kind kind : {Kind::Copy, Kind::Inflate}) {
      SCOPED_TRACE(testing::Message() << size << (kind == Kind::Copy ? " copied" : " inflated"));
      const auto plain = test::RandomBytes(static_cast<size_t>(size), 9);
      const auto stream = CheckedFirstAs(mode, kPwd, kind == Kind::Copy ? plain : Deflated(plain));
      const SealedRun r = RunSealed(stream, kPwd, kind);
      EXPECT_EQ(r.code, TErrorCode{});
      EXPECT_EQ(r.out, plain);
      // in memory nothing was decoded before the code failed; the large
      // stream's first attempt went into the output and was emptied
      const bool large = static_cast<int64_t>(stream.size()) > kSealedInMemory;
      EXPECT_EQ(r.restarts, large ? 1 : 0);
      EXPECT_EQ(r.decodes, large ? 2 : 1);
      EXPECT_EQ(r.before, 1);
      EXPECT_EQ(RunSealed(stream, "not " + kPwd, kind).code, TErrorCode::Of(ecError, errDecrypt));
    }
  }
}

}  // namespace
}  // namespace tsr
