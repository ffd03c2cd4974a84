// The decoders alone: a memory source, a memory or null sink, no worker and
// no thread of the job's, good data and damaged data per format.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "codec/BytePipeline.h"
#include "codec/DecodeSink.h"
#include "crypto/AesLib.h"
#include "format/enc/EncDecode.h"
#include "format/gzip/GzDecode.h"
#include "format/zip/ZipMemberDecode.h"
#include "support/TestSupport.h"
#include "util/Endian.h"
#include "util/FtGlobal.h"
#include "writers/EncWriter.h"
#include "writers/GzWriter.h"

namespace tsr {
namespace {

using Bytes = std::vector<uint8_t>;
const std::string kPwd = "correct horse";

// Keeps what comes in memory and counts its calls.
class TMemorySink : public TDecodeSink {
 public:
  // Counted so that a case can tell input refused before any output was opened (0) from input that
  // failed later (1).
  TErrorCode Begin() override {
    ++Begins;
    return {};
  }
  TStream* Stream() override { return &Data; }
  // Clearing the bytes does not move the stream's position, so the seek has to follow. Without it
  // the next write would start past the end of an empty buffer.
  TErrorCode Restart() override {
    ++Restarts;
    Data.Data().clear();
    Data.Seek(0, SEEK_SET);
    return {};
  }
  void End(TErrorCode) override {}
  TMemoryStream Data;
  int Begins = 0;
  int Restarts = 0;
};

// Text rows and random blocks: several buffers of output, and not trivial to pack.
Bytes Sample(size_t Rows = 30000) {
  // With 30000 rows the text comes to 734125 bytes, and the random tail brings the whole to
  // 804125. With 2000 rows the whole is 116411.
  std::string text;
  for (size_t i = 0; i < Rows; ++i) text += "row " + std::to_string(i * 7) + " of the sample\n";
  Bytes b(text.begin(), text.end());
  // The seed is fixed, so two calls with the same Rows give equal bytes. Random bytes do not pack,
  // which keeps the stored file large enough to be cut or damaged in the middle of its data.
  Bytes r = test::RandomBytes(70000, 11);
  b.insert(b.end(), r.begin(), r.end());
  return b;
}

// A is taken by value: the caller's vector stays as it was and the copy is what grows.
Bytes Cat(Bytes A, const Bytes& B) {
  A.insert(A.end(), B.begin(), B.end());
  return A;
}

// ---------------------------------------------------------------- gzip

struct GzCase {
  const char* Why;
  Bytes File;
  Bytes Want;          // the output when Code is 0
  TErrorCode Code;     // what the decoder answers
  const char* Reason;  // a part of its reason, or empty
  bool Begun;          // whether the sink was begun
};

// Each row builds a whole file in memory and tells what the decoder must answer. Begun separates a
// header refused at once from damage found only while decoding, when the sink is already in use.
TEST(GzDecode, MembersFromMemoryWithoutAWorker) {
  const Bytes a = Sample(), b = Sample(500);
  tools::TGzOptions noSize;
  noSize.SizeField = false;
  Bytes badCrc = tools::GzipBytes(a);
  // A member ends in eight bytes, the CRC and then the length, both little-endian. Size minus 8 is
  // therefore the lowest byte of the CRC, and the length stays right.
  badCrc[badCrc.size() - 8] ^= 0x01;
  Bytes badLength = tools::GzipBytes(b);
  // The last byte is the highest of the length field, and it is 0 for so small a sample. The flip
  // makes it 0x40, a declared length 1 GiB too large, while the CRC still matches.
  badLength[badLength.size() - 1] ^= 0x40;
  // The same cut of 200 bytes is made to two files, because the answer depends on the size field.
  // Without it the loss shows only once decoding is under way (errCorrupt, sink begun). With it
  // the header already promises more than the file holds (errGzHeader, sink untouched).
  Bytes truncated = tools::GzipBytes(a, noSize), cut = tools::GzipBytes(a);
  // The 200 bytes are the 8 of the trailer and the last 192 before it, so the deflate stream has
  // no end.
  truncated.erase(truncated.end() - 200, truncated.end());
  cut.erase(cut.end() - 200, cut.end());
  const std::vector<GzCase> cases = {
      {"one member", tools::GzipBytes(a), a, {}, "", true},
      {"two members, the second without sizes",
       Cat(tools::GzipBytes(a), tools::GzipBytes(b, noSize)),
       Cat(a, b),
       {},
       "",
       true},
      {"zero padding after the member", Cat(tools::GzipBytes(b), Bytes(5000, 0)), b, {}, "", true},
      {"a CRC that differs", badCrc, {}, TErrorCode::Of(ecError, errCorrupt), "", true},
      {"a length that differs", badLength, {}, TErrorCode::Of(ecError, errCorrupt), "", true},
      {"deflate data that runs into the trailer", truncated, {}, TErrorCode::Of(ecError, errCorrupt), "", true},
      {"other bytes after the member",
       Cat(tools::GzipBytes(b), Bytes(14, 'x')),
       {},
       TErrorCode::Of(ecError, errCorrupt),
       "14 bytes after the end",
       true},
      {"a size subfield the file cannot hold", cut, {}, TErrorCode::Of(errGzHeader), "", false},
      {"no gzip magic", Bytes(100, 'x'), {}, TErrorCode::Of(errGzHeader), "", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Why);
    TMemoryStream source(c.File);
    TBytePipeline pipe(kTransferBufSize);
    TMemorySink sink;
    TGzDecode gz;
    EXPECT_EQ(c.Code, DecodeGz(source, pipe, sink, gz));
    // Two members in one file still mean a single Begin: their output follows on in the same sink.
    EXPECT_EQ(c.Begun ? 1 : 0, sink.Begins);
    // An empty Reason is found in any string, so such a row makes no demand on the text.
    EXPECT_NE(std::string::npos, gz.Reason.find(c.Reason)) << gz.Reason;
    if (c.Code.Ok()) {
      EXPECT_EQ(c.Want, sink.Data.Data());
      // In the padding row this means that the 5000 zeros are consumed as well, not just the
      // member before them.
      EXPECT_EQ(source.Size(), source.Position()) << "the source is read to its end";
      EXPECT_GT(gz.Consumed, 0);
    }
  }
}

// The pipeline's control is the one link to the outside: one function receives progress, the other
// is asked whether to go on. Both run on this thread, so plain locals can record them.
TEST(GzDecode, ProgressAndStopReachItOnlyThroughTheControl) {
  const Bytes a = Sample();
  const Bytes file = tools::GzipBytes(a);
  std::vector<std::pair<TFileAction, int64_t>> notes;
  int asked = 0;
  // Buffers of 16384 bytes split the 804125 bytes of output into about fifty pieces, so a stop
  // after two of them falls well inside the member.
  TBytePipeline pipe(0x4000);
  // The second function answers true to the first and second question and false to the third.
  pipe.SetControl(
      {[&](TFileAction Action, int64_t Count) { notes.emplace_back(Action, Count); }, [&] { return ++asked < 3; }});
  TMemoryStream source(file);
  TNullSink sink;
  TGzDecode gz;
  EXPECT_EQ(TErrorCode::Of(errUserBreak), DecodeGz(source, pipe, sink, gz));
  ASSERT_FALSE(notes.empty());
  EXPECT_EQ(acUnCompress, notes.front().first);
  // A negative count announces the total to come, which is how a listener tells it from bytes
  // done.
  EXPECT_EQ(-static_cast<int64_t>(a.size()), notes.front().second) << "the size comes first";
  // asked before the member and after each buffer: the third answer stops it
  EXPECT_EQ(3, asked);
  // The first answer lets the member start, the second follows buffer one and the third follows
  // buffer two. Both buffers, 32768 bytes, have reached the sink by then.
  EXPECT_EQ(2 * 0x4000, sink.Count());
}

struct GzeCase {
  const char* Why;
  size_t Size;           // plaintext bytes: small ones are decrypted in memory, large ones ahead
  const char* Password;  // of the decryptor; null: none given
  bool Damage;           // a byte of the encrypted body flipped
  TErrorCode Code;
};

// Both ways of decrypting have to give the same answers, so right passwords and damaged bodies are
// tried at both sizes. A wrong password, damage and a missing decryptor all end in errDecrypt.
TEST(GzDecode, EncryptedBodyFromMemoryWithoutAWorker) {
  const std::vector<GzeCase> cases = {
      {"small, right password", 20000, "correct horse", false, {}},
      {"large, right password", 3 << 20, "correct horse", false, {}},
      {"small, wrong password", 20000, "wrong", false, TErrorCode::Of(ecError, errDecrypt)},
      {"large, damaged body", 3 << 20, "correct horse", true, TErrorCode::Of(ecError, errDecrypt)},
      {"small, damaged body", 20000, "correct horse", true, TErrorCode::Of(ecError, errDecrypt)},
      {"no decryptor", 20000, nullptr, false, TErrorCode::Of(ecError, errDecrypt)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Why);
    // Half of the data is random and does not pack, so the encrypted body stays large: at 3 MiB of
    // plaintext, 1572864 random bytes remain in it. The run of 'z' adds a part that packs to
    // almost nothing.
    const Bytes plain = test::RandomBytes(c.Size / 2, 3);
    const Bytes data = Cat(plain, Bytes(c.Size - plain.size(), 'z'));
    tools::TGzOptions opt;
    opt.Password = kPwd;
    Bytes file = tools::GzipBytes(data, opt);
    // The middle of the file lies in the packed random half, far from the gzip header and the
    // trailer.
    if (c.Damage) file[file.size() / 2] ^= 0x10;
    std::unique_ptr<TEncryption> enc;
    // Key mode 0 leaves the decryptor to find the mode from the stream.
    if (c.Password) enc = std::make_unique<TEncryption>(c.Password, 0, kTransferBufSize);
    TMemoryStream source(file);
    TBytePipeline pipe(kTransferBufSize);
    TMemorySink sink;
    TGzDecode gz;
    // The decoder only borrows the decryptor; enc owns it and outlives the call. In the last row
    // the pointer is null.
    gz.Enc = enc.get();
    EXPECT_EQ(c.Code, DecodeGz(source, pipe, sink, gz));
    // Output is compared only on success. What a failed decode has left in the sink is not part of
    // this test.
    if (c.Code.Ok()) {
      EXPECT_EQ(data, sink.Data.Data());
    }
  }
}

// ---------------------------------------------------------------- .enc

TEST(EncDecode, StreamFromMemoryWithoutAWorker) {
  // The flips cover both parts of the stream that the authentication code ties together, the
  // encrypted data and the code itself. Either one must fail just as a wrong password does.
  struct Case {
    const char* Why;
    size_t Size;
    const char* Password;
    long Flip;  // the byte flipped, from the end when negative; 0: none
    TErrorCode Code;
  };
  const std::vector<Case> cases = {
      {"small", 5000, "correct horse", 0, {}},
      {"large, written behind", 5 << 20, "correct horse", 0, {}},
      {"wrong password", 5000, "wrong", 0, TErrorCode::Of(ecError, errDecrypt)},
      {"a flipped data byte", 5000, "correct horse", 2000, TErrorCode::Of(ecError, errDecrypt)},
      {"a flipped code byte", 5000, "correct horse", -1, TErrorCode::Of(ecError, errDecrypt)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Why);
    const Bytes plain = test::RandomBytes(c.Size, 5);
    Bytes file = tools::EncryptStream(kPwd, 0, plain);
    // Offset 2000 is well past the salt and verifier and inside the 5000 data bytes. A negative
    // Flip picks the last byte, whatever its value, and that byte belongs to the code.
    if (c.Flip) file[c.Flip > 0 ? static_cast<size_t>(c.Flip) : file.size() - 1] ^= 0x01;
    TEncryption enc(c.Password, 0, kTransferBufSize);
    TMemoryStream source(file);
    TMemorySink sink;
    EXPECT_EQ(c.Code, DecodeEnc(enc, source, sink));
    if (c.Code.Ok()) {
      EXPECT_EQ(plain, sink.Data.Data());
    }
  }
}

// ---------------------------------------------------------------- zip

// The first member of an archive as the decoder takes it: its local header's
// values and its data.
struct TFirstMember {
  TZipMemberCodec Codec;
  Bytes Data;
};

// Reads the fixed 30-byte local header, then walks the extra field for the AES record, and last
// cuts out CSize bytes of data. The central directory is not consulted, so the sizes must stand in
// the local header.
TFirstMember FirstMember(const Bytes& Zip) {
  TFirstMember m;
  // An ASSERT cannot be used in a function that returns a value, so the check only records a
  // failure. The return below is what keeps the reads inside the buffer.
  EXPECT_GE(Zip.size(), 30u);
  if (Zip.size() < 30 || GetLe32(Zip.data()) != 0x04034b50) return m;
  const uint8_t* h = Zip.data();
  m.Codec.Flag = GetLe16(h + 6);
  m.Codec.Method = GetLe16(h + 8);
  // Time and date are two 16-bit fields side by side, taken here as one value with the time in the
  // low half.
  m.Codec.TimeStamp = GetLe32(h + 10);
  m.Codec.Crc = GetLe32(h + 14);
  m.Codec.CSize = GetLe32(h + 18);
  m.Codec.USize = GetLe32(h + 22);
  const size_t n = GetLe16(h + 26), x = GetLe16(h + 28);
  // Flag bit 3 moves the CRC and sizes behind the data. The header fields would then not give the
  // length to cut out.
  EXPECT_EQ(0, m.Codec.Flag & 8) << "the sizes are in the local header";
  // Each record is an id and a length of two bytes each, then its data. The test on at + 4 keeps
  // that small header inside the extra field.
  for (size_t at = 30 + n; at + 4 <= 30 + n + x;) {
    const uint16_t id = GetLe16(h + at), len = GetLe16(h + at + 2);
    // The AES record has 7 data bytes. The last read below takes offsets 9 and 10, and 4 + 7 = 11
    // bytes just cover them. The two vendor bytes at offset 6 are passed over.
    if (id == 0x9901 && len >= 7) {
      m.Codec.EncVers = GetLe16(h + at + 4);
      m.Codec.EncMode = h[at + 8];
      m.Codec.EncMeth = GetLe16(h + at + 9);
    }
    at += 4u + len;
  }
  const size_t start = 30 + n + x;
  m.Data.assign(Zip.begin() + static_cast<long>(start), Zip.begin() + static_cast<long>(start + m.Codec.CSize));
  return m;
}

struct ZipCase {
  const char* Why;
  // "7zz" is only a label for the program that SevenZip() finds; other names are looked up as they
  // stand.
  const char* Tool;      // must be installed
  std::string Command;   // run in the work folder: makes z.zip (or m.bin, a bare member) from f.bin
  uint16_t Method;       // the member's method (inside AES: its EncMeth)
  const char* Password;  // empty: not encrypted
};

// Archives come from other programs, so the decoder is not merely checked against this project's
// own writers. Each row is decoded up to three times, from fresh copies of the codec values and
// the data.
TEST(ZipMemberDecode, EveryMethodFromMemoryWithoutAWorker) {
  test::TempDir t;
  const Bytes sample = Sample();
  test::WriteFileBytes(t / "f.bin", sample);
  // May be empty when there is no 7-Zip. The commands built from it below are then useless, but
  // their rows are skipped before they run.
  const std::string sz = test::SevenZip();
  // Ends in the middle of a Python expression inside an open shell quote; each row adds the method
  // name and closes both.
  const std::string py = "python3 -c \"import zipfile as z; f=z.ZipFile('z.zip','w',z.";
  const std::vector<ZipCase> cases = {
      {"stored", "python3", py + "ZIP_STORED); f.write('f.bin'); f.close()\"", 0, ""},
      {"deflate", "python3", py + "ZIP_DEFLATED); f.write('f.bin'); f.close()\"", 8, ""},
      {"Deflate64", "7zz", sz + " a -tzip -bso0 -mm=Deflate64 z.zip f.bin", 9, ""},
      {"bzip2", "python3", py + "ZIP_BZIP2); f.write('f.bin'); f.close()\"", 12, ""},
      {"LZMA", "python3", py + "ZIP_LZMA); f.write('f.bin'); f.close()\"", 14, ""},
      {"xz", "7zz", sz + " a -tzip -bso0 -mm=XZ z.zip f.bin", 95, ""},
      {"zstd", "zstd", "zstd -q -3 -c f.bin > m.bin", 93, ""},
      {"ZipCrypto", "7zz", sz + " a -tzip -bso0 -p'pw 1' -mem=ZipCrypto z.zip f.bin", 8, "pw 1"},
      {"AES-256", "7zz", sz + " a -tzip -bso0 -p'pw 1' -mem=AES256 z.zip f.bin", 8, "pw 1"},
      {"AES-128 bzip2", "7zz", sz + " a -tzip -bso0 -p'pw 1' -mem=AES128 -mm=BZip2 z.zip f.bin", 12, "pw 1"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Why);
    if (!test::HaveProgram(c.Tool == std::string("7zz") ? sz : c.Tool) ||
        (c.Tool == std::string("7zz") && sz.empty())) {
      // Only this row is passed over. A gtest skip would return from the test and lose the rows
      // after it.
      std::printf("skipped %s: %s is not installed\n", c.Why, c.Tool);
      continue;
    }
    // Both files must go before each row: 7-Zip adds to an archive that exists, which could leave
    // an older member first, and a leftover m.bin would send the row down the wrong branch below.
    std::remove((t / "z.zip").c_str());
    std::remove((t / "m.bin").c_str());
    ASSERT_EQ(0, test::Run("cd '" + t.Path() + "' && " + c.Command));
    TFirstMember m;
    // The zstd row makes a bare frame with no zip header around it, so the values a header would
    // give are filled in by hand.
    if (test::Exists(t / "m.bin")) {
      m.Data = test::ReadFileBytes(t / "m.bin");
      m.Codec.Method = c.Method;
      m.Codec.CSize = static_cast<int64_t>(m.Data.size());
      m.Codec.USize = static_cast<int64_t>(sample.size());
      // Copying the plain sample into a null sink is done for its CRC alone, which the pipeline
      // gathers on the way.
      TBytePipeline crc(kTransferBufSize);
      TNullSink none;
      TMemoryStream raw(sample);
      ASSERT_TRUE(crc.Copy(raw, none.Stream(), m.Codec.USize).Ok());
      m.Codec.Crc = crc.Crc();
    } else {
      m = FirstMember(test::ReadFileBytes(t / "z.zip"));
    }
    // Method 99 marks an AES member, and the method that packed the data is then in the AES
    // record.
    EXPECT_EQ(c.Method, m.Codec.Method == 99 ? m.Codec.EncMeth : m.Codec.Method);
    const std::string password = c.Password;
    // good data, a wrong password (encrypted only), damaged data
    for (int variant = 0; variant < 3; ++variant) {
      if (variant == 1 && password.empty()) continue;
      SCOPED_TRACE(variant == 0 ? "good" : variant == 1 ? "wrong password" : "damaged");
      // A copy for each variant, since the decoder writes its Reason there and the decryptor
      // changes too.
      TZipMemberCodec codec = m.Codec;
      const std::string pwd = variant == 1 ? "pw 2" : password;
      std::unique_ptr<TEncryption> enc;
      if (!pwd.empty()) enc = std::make_unique<TEncryption>(pwd, 0, kTransferBufSize);
      codec.Enc = enc.get();
      codec.Password = pwd;
      Bytes data = m.Data;
      if (variant == 2) data[data.size() / 2] ^= 0x20;
      TMemoryStream source(data);
      TMemoryStream sink;
      TBytePipeline pipe(kTransferBufSize);
      const TErrorCode code = DecodeZipMember(codec, source, pipe, sink);
      if (variant == 0) {
        EXPECT_TRUE(code.Ok()) << code.Value() << " " << codec.Reason;
        EXPECT_EQ(sample, sink.Data());
      } else if (!password.empty()) {
        // For an encrypted member a wrong password and a damaged byte give the same answer.
        EXPECT_EQ(TErrorCode::Of(ecError, errDecrypt), code) << codec.Reason;
      } else {
        // Without encryption the answer depends on what notices the flip first: the unpacker, or
        // the size and CRC check at the end.
        EXPECT_EQ(ecError, code.Category()) << code.Value();
        EXPECT_TRUE(code.Detail() == errRead || code.Detail() == errCorrupt) << code.Value();
        EXPECT_FALSE(codec.Reason.empty()) << "a damaged member says why";
      }
    }
  }
}

// The declared size is a limit during decoding and not just a figure to compare afterwards. Here n
// is 116411, so the row declared one byte shorter may put at most 116410 bytes into the sink,
// although the deflate data holds one more.
TEST(ZipMemberDecode, DeclaredSizesBoundTheOutput) {
  const Bytes sample = Sample(2000);
  const Bytes packed = tools::DeflateRaw(sample);
  TBytePipeline crcPipe(kTransferBufSize);
  TMemoryStream raw(sample);
  TNullSink none;
  // The expected CRC is worked out from the plain sample, apart from the decoder under test.
  ASSERT_TRUE(crcPipe.Copy(raw, none.Stream(), static_cast<int64_t>(sample.size())).Ok());
  struct Case {
    const char* Why;
    uint16_t Method;
    int64_t USize;  // declared
    uint32_t Crc;
    TErrorCode Code;
    const char* Reason;
  };
  const int64_t n = static_cast<int64_t>(sample.size());
  const std::vector<Case> cases = {
      {"deflate as declared", 8, n, crcPipe.Crc(), {}, ""},
      {"deflate declared shorter", 8, n - 1, crcPipe.Crc(), TErrorCode::Of(ecError, errCorrupt), "size differs"},
      {"deflate declared longer", 8, n + 1, crcPipe.Crc(), TErrorCode::Of(ecError, errRead), "size differs"},
      {"deflate with another CRC", 8, n, crcPipe.Crc() ^ 1, TErrorCode::Of(ecError, errRead), "CRC error"},
      {"stored with a size that differs", 0, n - 1, crcPipe.Crc(), TErrorCode::Of(ecError, errRead), "size differs"},
      {"an unknown method", 77, n, crcPipe.Crc(), TErrorCode::Of(ecError, errFormat), ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Why);
    TZipMemberCodec codec;
    codec.Method = c.Method;
    codec.USize = c.USize;
    codec.Crc = c.Crc;
    // Stored data is the sample itself, so its CSize is n while the row declares n - 1. The
    // unknown method is handed the deflate data, which it has to refuse.
    const Bytes& data = c.Method == 0 ? sample : packed;
    codec.CSize = static_cast<int64_t>(data.size());
    TMemoryStream source(data);
    TNullSink sink;
    TBytePipeline pipe(kTransferBufSize);
    EXPECT_EQ(c.Code, DecodeZipMember(codec, source, pipe, *sink.Stream()));
    EXPECT_NE(std::string::npos, codec.Reason.find(c.Reason)) << codec.Reason;
    if (c.Code.Ok()) {
      EXPECT_EQ(n, sink.Count());
    }
    // Checked for failing rows too, where it matters most: a wrong declaration must not let extra
    // bytes through before the error is found.
    EXPECT_LE(sink.Count(), c.USize) << "never more than declared";
  }
}

}  // namespace
}  // namespace tsr
