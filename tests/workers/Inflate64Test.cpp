// Deflate64 (zip method 9): hand-made streams that show one feature or one
// fault each, decoded in pieces of every size and as zip members, and the
// members 7-Zip writes with -mm=Deflate64.
#include <gtest/gtest.h>

#include <functional>

#include "util/ErrorCodes.h"
#include "platform/FileLayer.h"
#include "codec/Inflate64.h"
#include "workers/ZipTestSupport.h"
#include "format/zip/ZipEntry.h"
#include "writers/Deflate64Writer.h"

namespace tsr {
namespace {

using namespace tsr::ziptest;

// A stream and the bytes it stands for, built side by side.
struct TBoth {
  tools::TDeflate64Writer W;
  Bytes Expect;
  void Stored(const Bytes& Data, bool Final) {
    W.StoredBlock(Data, Final);
    Expect.insert(Expect.end(), Data.begin(), Data.end());
  }
  void Text(const std::string& S) {
    for (char c : S) {
      W.Literal(static_cast<uint8_t>(c));
      Expect.push_back(static_cast<uint8_t>(c));
    }
  }
  void Match(uint32_t Length, uint32_t Distance, bool Long = false) {
    W.Match(Length, Distance, Long);
    for (uint32_t i = 0; i < Length; ++i) Expect.push_back(Expect[Expect.size() - Distance]);
  }
};

// Decodes with input pieces of InPiece bytes into output buffers of
// OutPiece bytes: 1 the stream ended, -1 damaged, 0 the input ran out.
int DecodePieces(const Bytes& Stream, size_t InPiece, size_t OutPiece, Bytes& Out) {
  TInflate64 dec;
  EXPECT_TRUE(dec.Init());
  Out.clear();
  Bytes buf(OutPiece);
  size_t given = 0;
  const uint8_t* in = Stream.data();
  size_t inLen = 0;
  for (int guard = 0; guard < 100000000; ++guard) {
    if (inLen == 0 && given < Stream.size()) {
      in = Stream.data() + given;
      inLen = std::min(InPiece, Stream.size() - given);
      given += inLen;
    }
    uint8_t* out = buf.data();
    size_t outLen = buf.size();
    const size_t inBefore = inLen;
    const int r = dec.Step(in, inLen, out, outLen);
    Out.insert(Out.end(), buf.data(), out);
    if (r != 0) return r;
    if (inLen == inBefore && outLen == buf.size()) {
      EXPECT_EQ(0u, inLen) << "no progress on the input it had";
      if (given == Stream.size()) return 0;
    }
  }
  ADD_FAILURE() << "the decoder never finished";
  return -1;
}

struct TStreamCase {
  const char* Why;
  std::function<void(TBoth&)> Make;
  bool Good;
  size_t Cut = 0;  // bytes taken off the end of the stream
};

const TStreamCase kStreamCases[] = {
    {"stored blocks, one empty and one of the largest size",
     [](TBoth& s) {
       s.Stored(B("abc"), false);
       s.Stored({}, false);
       s.Stored(test::RandomBytes(65535, 3), true);
     },
     true},
    {"fixed Huffman literals of every code length and short matches",
     [](TBoth& s) {
       s.W.FixedBlock(false);
       s.Text("hello, hello");
       for (int c = 0; c < 256; ++c) {
         s.W.Literal(static_cast<uint8_t>(c));
         s.Expect.push_back(static_cast<uint8_t>(c));
       }
       s.Match(3, 7);
       s.Match(258, 1);
       s.W.EndBlock();
       s.Stored(B(" then stored "), false);
       s.W.FixedBlock(true);
       s.Match(10, 13);
       s.W.EndBlock();
     },
     true},
    {"length code 285 with its 16 extra bits",
     [](TBoth& s) {
       s.W.FixedBlock(true);
       s.Text("xy");
       s.Match(65538, 2);
       s.Match(3, 1, true);
       s.Match(259, 3);
       s.Match(40000, 1);
       s.W.EndBlock();
     },
     true},
    {"far distances: codes 29, 30 and 31 up to the whole window",
     [](TBoth& s) {
       s.Stored(test::RandomBytes(65535, 5), false);
       s.Stored(test::RandomBytes(10, 6), false);
       s.W.FixedBlock(true);
       s.Match(100, 32768);
       s.Match(100, 32769);
       s.Match(100, 49153);
       s.Match(1000, 65536);
       s.Match(65538, 65536);
       s.Match(5, 40000);
       s.W.EndBlock();
     },
     true},
    {"a distance before the start of the output",
     [](TBoth& s) {
       s.W.FixedBlock(true);
       s.Text("abc");
       s.W.Match(4, 5);
       s.W.EndBlock();
     },
     false},
    {"a far distance one byte before the start, after a stored block",
     [](TBoth& s) {
       s.Stored(test::RandomBytes(40000, 7), false);
       s.W.FixedBlock(true);
       s.W.Match(10, 40001);
       s.W.EndBlock();
     },
     false},
    {"a stream cut inside a long match",
     [](TBoth& s) {
       s.W.FixedBlock(true);
       s.Text("ab");
       s.Match(65538, 2);
       s.W.EndBlock();
     },
     false, 2},
    {"a stored block cut short", [](TBoth& s) { s.Stored(test::RandomBytes(3000, 8), true); }, false, 1000},
    {"no final block",
     [](TBoth& s) {
       s.W.FixedBlock(false);
       s.Text("never ends");
       s.W.EndBlock();
     },
     false},
    {"the reserved block type",
     [](TBoth& s) {
       s.W.Bits(1, 1);
       s.W.Bits(3, 2);
       s.W.Bits(0, 13);
     },
     false},
    {"literal/length symbol 286, which has no meaning",
     [](TBoth& s) {
       s.W.FixedBlock(true);
       s.Text("a");
       s.W.Symbol(286);
       s.W.Bits(0, 16);
     },
     false},
};

TEST(Inflate64, HandMadeStreamsInPiecesOfEverySize) {
  for (const TStreamCase& c : kStreamCases) {
    SCOPED_TRACE(c.Why);
    TBoth s;
    c.Make(s);
    Bytes stream = s.W.Finish();
    stream.resize(stream.size() - c.Cut);
    for (size_t inPiece : {size_t{1}, size_t{5}, stream.size() + 1}) {
      for (size_t outPiece : {size_t{1}, size_t{777}, size_t{1} << 20}) {
        if (inPiece == 1 && outPiece == 1 && s.Expect.size() > 100000) continue;  // slow, and covered by the next
        SCOPED_TRACE("pieces of " + std::to_string(inPiece) + " in, " + std::to_string(outPiece) + " out");
        Bytes out;
        const int end = DecodePieces(stream, inPiece, outPiece, out);
        if (c.Good) {
          EXPECT_EQ(1, end);
          EXPECT_TRUE(out == s.Expect) << out.size() << " bytes, not " << s.Expect.size();
        } else {
          EXPECT_NE(1, end);
        }
      }
    }
  }
}

// Long copies that fill the window while the bit buffer is full to its last
// bit, with the next input piece arriving just then: every cut of the input
// near the end of a piece, and output buffers that fill at the window's edge.
TEST(Inflate64, WindowFullWhileTheBitBufferIsFull) {
  TBoth s;
  s.W.FixedBlock(true);
  s.Text("0123456789");
  for (int i = 0; i < 120; ++i) {
    s.Match(30000 + 257 * i, 10 - i % 7);
    s.Text(std::string(1 + i % 5, static_cast<char>('a' + i % 26)));
  }
  s.W.EndBlock();
  const Bytes stream = s.W.Finish();
  for (size_t inPiece = 8; inPiece <= 40; ++inPiece) {
    for (size_t outPiece : {size_t{65536}, size_t{262144}, size_t{300000}}) {
      SCOPED_TRACE("pieces of " + std::to_string(inPiece) + " in, " + std::to_string(outPiece) + " out");
      Bytes out;
      ASSERT_EQ(1, DecodePieces(stream, inPiece, outPiece, out));
      ASSERT_TRUE(out == s.Expect);
    }
  }
}

// The same streams as zip members: the good ones restore, the others fail
// as damaged data and leave nothing, and 7-Zip reads each the same way.
TEST(Inflate64, HandMadeStreamsAsZipMembers) {
  const std::string sz = test::SevenZip();
  TempDir t;
  for (const TStreamCase& c : kStreamCases) {
    SCOPED_TRACE(c.Why);
    TBoth s;
    c.Make(s);
    // a damaged stream declares what it would have given: the damage, not the size, fails it
    RawEntry e("m.bin", s.Expect);
    e.Method = 9;
    e.Packed = s.W.Finish();
    e.Packed.resize(e.Packed.size() - c.Cut);
    test::WriteFileBytes(t / "z.zip", BuildRaw({e}));
    TZipRead zip(t / "z.zip");
    ASSERT_TRUE(ZipOk(zip.ReadDirectory()));
    const TZipResult r = zip.ExtractToFile(*zip.Directory().Objects(0), t / "m.bin");
    const std::string& message = r.Text;
    const TErrorCode code = r.Code;
    if (c.Good) {
      ASSERT_EQ(TErrorCode{}, code) << message;
      EXPECT_TRUE(test::ReadFileBytes(t / "m.bin") == s.Expect);
      std::remove((t / "m.bin").c_str());
    } else {
      EXPECT_EQ(TErrorCode::Of(opZip, ecError, errRead), code);
      EXPECT_NE(std::string::npos, message.find("the compressed data is damaged")) << message;
      EXPECT_FALSE(FileExistsLong(t / "m.bin"));
    }
    if (sz.empty()) continue;
    const int peer = test::Run("cd '" + t.Path() + "' && " + sz + " x -y -bso0 -bse0 -opeer z.zip");
    if (c.Good) {
      EXPECT_EQ(0, peer);
      EXPECT_TRUE(test::ReadFileBytes(t / "peer/m.bin") == s.Expect);
    } else {
      EXPECT_NE(0, peer);
    }
    test::Run("rm -rf '" + t / "peer" + "'");
  }
}

// Members that 7-Zip packs: dynamic blocks from its own encoder, at its
// fastest and its strongest levels.
TEST(Inflate64, SevenZipMembersRestoreAtEveryLevel) {
  const std::string sz = test::SevenZip();
  if (sz.empty()) GTEST_SKIP() << "7z is not installed";
  TempDir t;
  std::map<std::string, Bytes> files;
  std::string text;
  for (int i = 0; i < 60000; ++i) text += "line " + std::to_string(i * 31 % 9973) + " of a text that packs\n";
  files["text.txt"] = B(text);
  files["random.bin"] = test::RandomBytes(300000, 21);
  files["zeros.bin"] = Bytes(3000000, 0);
  // repeats 40,000 bytes apart: only a 64 KiB window finds them
  Bytes far = test::RandomBytes(40000, 22);
  for (int i = 0; i < 4; ++i) far.insert(far.end(), far.begin(), far.begin() + 40000);
  files["far.bin"] = far;
  files["empty.bin"] = {};
  for (const auto& [name, data] : files) test::WriteFileBytes(t / name, data);
  for (const char* level : {"-mx=1", "-mx=5", "-mx=9"}) {
    SCOPED_TRACE(level);
    const std::string zipName = std::string("z") + level + ".zip";
    ASSERT_EQ(0, test::Run("cd '" + t.Path() + "' && " + sz + " a -tzip -bso0 -mm=Deflate64 " + level + " '" + zipName +
                           "' text.txt random.bin zeros.bin far.bin empty.bin"));
    TZipRead zip(t / zipName);
    ASSERT_TRUE(ZipOk(zip.ReadDirectory()));
    ASSERT_EQ(5, zip.Directory().Count());
    for (int i = 0; i < zip.Directory().Count(); ++i) {
      const TPkHeader& h = *zip.Directory().Objects(i);
      SCOPED_TRACE(zip.Directory().Strings(i));
      // 7-Zip stores what does not pack
      if (!h.USize || zip.Directory().Strings(i) == "random.bin")
        EXPECT_EQ(0, h.CompMethode);
      else
        EXPECT_EQ(9, h.CompMethode);
      const std::string out = t / ("out-" + std::to_string(i));
      const TZipResult r = zip.ExtractToFile(h, out);
      if (!r.Ok()) {
        ADD_FAILURE() << r.Text;
        continue;
      }
      EXPECT_TRUE(test::ReadFileBytes(out) == files[zip.Directory().Strings(i)]);
    }
  }
}

}  // namespace
}  // namespace tsr
