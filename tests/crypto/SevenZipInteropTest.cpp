// Our encryption against 7-Zip's independent WinZip AES implementation, in
// both directions.
#include <gtest/gtest.h>
#include <isa-l/igzip_lib.h>

#include <tuple>

#include "crypto/AesLib.h"
#include "support/TestSupport.h"
#include "util/Endian.h"
#include "writers/ZipWriter.h"

namespace tsr::test {
namespace {

// Checks the AES encryption against 7-Zip, run as an external command, in both directions.
// Archives from WriteZip are extracted by 7-Zip and compared byte by byte; members of 7-Zip's
// archives are cut out by ParseFirstMember, decrypted with TEncryption and unpacked by InflateRaw.
// The local header is parsed here by hand, so a mistake shared by the program's own zip writer and
// reader could not cancel itself out. Both tests skip when 7-Zip is not installed.
std::vector<uint8_t> MixedData(size_t n, uint32_t seed) {
  std::vector<uint8_t> d = RandomBytes(n, seed);
  const std::string text = "The quick brown fox jumps over the lazy dog. 0123456789\n";
  // The first half is repeating text that deflate shrinks, the rest stays random: of 700000 bytes,
  // the first 350000 are text.
  for (size_t i = 0; i < n / 2; ++i) d[i] = static_cast<uint8_t>(text[i % text.size()]);
  return d;
}

std::vector<uint8_t> InflateRaw(const std::vector<uint8_t>& in, size_t expected) {
  // The spare byte lets a result that is one byte too long come out as a wrong size instead of
  // being cut to the expected one.
  std::vector<uint8_t> out(expected + 1);
  inflate_state st;
  isal_inflate_init(&st);
  // Raw deflate: a zip member has no gzip or zlib header around its data.
  st.crc_flag = ISAL_DEFLATE;
  st.next_in = const_cast<uint8_t*>(in.data());
  st.avail_in = static_cast<uint32_t>(in.size());
  st.next_out = out.data();
  st.avail_out = static_cast<uint32_t>(out.size());
  // A stream that decodes without error but stops before its final block also gives an empty
  // result, which the caller's comparison then rejects.
  if (isal_inflate(&st) != ISAL_DECOMP_OK || st.block_state != ISAL_BLOCK_FINISH) return {};
  out.resize(out.size() - st.avail_out);
  return out;
}

uint32_t Le16(const std::vector<uint8_t>& b, size_t at) { return GetLe16(b.data() + at); }
uint32_t Le32(const std::vector<uint8_t>& b, size_t at) { return GetLe32(b.data() + at); }

// The first member of a zip file as its local header describes it.
struct LocalMember {
  uint32_t Flags = 0, Method = 0, CompSize = 0;
  uint32_t AesStrength = 0, ActualMethod = 0;
  std::vector<uint8_t> Data;
};

bool ParseFirstMember(const std::vector<uint8_t>& zip, LocalMember& m) {
  // 30 bytes is the fixed part of a local header, so the size test must come first to keep all the
  // fixed-offset reads below inside the buffer.
  if (zip.size() < 30 || Le32(zip, 0) != 0x04034b50) return false;
  m.Flags = Le16(zip, 6);
  m.Method = Le16(zip, 8);
  m.CompSize = Le32(zip, 18);
  const size_t nameLen = Le16(zip, 26), extraLen = Le16(zip, 28);
  const size_t extra = 30 + nameLen, data = extra + extraLen;
  // With data known to be within the file, the subtraction cannot wrap, whereas adding CompSize
  // first might on a narrow size_t.
  if (data > zip.size() || m.CompSize > zip.size() - data) return false;
  for (size_t at = extra; at + 4 <= data;) {
    const uint32_t id = Le16(zip, at), len = Le16(zip, at + 2);
    if (at + 4 + len > data) return false;
    if (id == 0x9901 && len >= 7) {
      // The block's body starts at + 4 with a two-byte version and a two-byte vendor id, which
      // puts the strength at + 8 and the real method at + 9.
      m.AesStrength = zip[at + 8];
      m.ActualMethod = Le16(zip, at + 9);
    }
    at += 4 + len;
  }
  m.Data.assign(zip.begin() + static_cast<long>(data), zip.begin() + static_cast<long>(data + m.CompSize));
  return true;
}

// ------------------------------------------ our archives, 7-Zip extracts

class OurZipWith7z : public ::testing::TestWithParam<std::tuple<int, bool>> {};

TEST_P(OurZipWith7z, ExtractsWithPassword) {
  const std::string sz = SevenZip();
  if (sz.empty()) GTEST_SKIP() << "7zz/7z not installed";
  const auto [strength, deflate] = GetParam();
  TempDir dir;
  const std::string pw = "Zip pass 1";
  std::vector<tools::TZipEntrySpec> entries(4);
  entries[0].Name = "docs/";
  entries[1].Name = "docs/mixed.bin";
  entries[1].Data = MixedData(700000, 31);
  entries[2].Name = "small.txt";
  entries[2].Data = {'h', 'i', '\n'};
  entries[3].Name = "empty.dat";
  // Starts at 1 because the folder entry takes no password and has no content to compare.
  for (size_t i = 1; i < entries.size(); ++i) {
    entries[i].Password = pw;
    entries[i].AesStrength = strength;
    entries[i].Deflate = deflate;
  }
  ASSERT_TRUE(tools::WriteZip(dir / "a.zip", entries));

  ASSERT_EQ(test::Run(sz + " x -y -p'" + pw + "' -o'" + (dir / "out") + "' '" + (dir / "a.zip") + "' >/dev/null"), 0);
  for (size_t i = 1; i < entries.size(); ++i)
    EXPECT_EQ(ReadFileBytes(dir / ("out/" + entries[i].Name)), entries[i].Data) << entries[i].Name;

  // a wrong password is refused by 7-Zip too
  EXPECT_NE(test::Run(sz + " t -p'nope' '" + (dir / "a.zip") + "' >/dev/null 2>&1"), 0);
}

INSTANTIATE_TEST_SUITE_P(StrengthAndMethod, OurZipWith7z,
                         ::testing::Combine(::testing::Values(1, 3), ::testing::Bool()), [](const auto& info) {
                           return "Strength" + std::to_string(std::get<0>(info.param)) +
                                  (std::get<1>(info.param) ? "_Deflated" : "_Stored");
                         });

// ------------------------------------------- 7-Zip's archives, we decrypt

struct SevenCase {
  const char* Method;  // 7-Zip's -mem value
  int Mode;
};

class SevenZipStreams : public ::testing::TestWithParam<SevenCase> {};

TEST_P(SevenZipStreams, DecryptTheMembersStream) {
  const std::string sz = SevenZip();
  if (sz.empty()) GTEST_SKIP() << "7zz/7z not installed";
  const SevenCase& c = GetParam();
  TempDir dir;
  const auto plain = MixedData(400000, 33);
  WriteFileBytes(dir / "data.bin", plain);
  // a short password: the automatic rule says AES-128 whatever 7-Zip used
  const std::string pw = "pw7";
  ASSERT_EQ(test::Run("cd '" + dir.Path() + "' && " + sz + " a -tzip -mem=" + c.Method + " -p" + pw +
                      " a.zip data.bin >/dev/null"),
            0);
  LocalMember m;
  ASSERT_TRUE(ParseFirstMember(ReadFileBytes(dir / "a.zip"), m));
  // 99 marks an AES member; the real compression method, 8 for deflate, is in the extra block.
  ASSERT_EQ(m.Method, 99u);
  ASSERT_EQ(m.Flags & 1, 1u);
  ASSERT_EQ(m.AesStrength, static_cast<uint32_t>(c.Mode));
  ASSERT_EQ(m.ActualMethod, 8u);

  // Mode 0 leaves the key length open. It must still find AES-192 and AES-256, although the short
  // password alone would suggest AES-128.
  for (int keyMode : {c.Mode, 0}) {
    TEncryption d(pw, keyMode, 0x80000);
    TMemoryStream src(m.Data), dst;
    EXPECT_TRUE(d.DecryptStream(src, &dst, static_cast<int64_t>(m.Data.size()))) << keyMode;
    EXPECT_EQ(d.StreamMode(), c.Mode);
    // Decryption yields the still deflated data, so it has to be inflated before it can be
    // compared.
    EXPECT_EQ(InflateRaw(dst.Data(), plain.size()), plain) << keyMode;
  }
  // also with the stream's mode forced on an automatic decryptor
  TEncryption forced(pw, 0, 4096);
  // No destination is passed from here on: the result alone tells whether the stream decrypts.
  TMemoryStream src(m.Data);
  EXPECT_TRUE(forced.DecryptStream(src, nullptr, static_cast<int64_t>(m.Data.size()), c.Mode));

  TEncryption wrong("pw8", 0, 4096);
  TMemoryStream src2(m.Data);
  EXPECT_FALSE(wrong.DecryptStream(src2, nullptr, static_cast<int64_t>(m.Data.size())));
}

INSTANTIATE_TEST_SUITE_P(Strengths, SevenZipStreams,
                         ::testing::Values(SevenCase{"AES128", 1}, SevenCase{"AES192", 2}, SevenCase{"AES256", 3}),
                         [](const auto& info) { return std::string(info.param.Method); });

}  // namespace
}  // namespace tsr::test
