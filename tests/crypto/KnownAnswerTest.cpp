// Pins the stream format against a reference built outside our C++ code
// (Python's hashlib and hmac, AES from the openssl command).
#include <gtest/gtest.h>

#include <cstdio>

#include "crypto/AesLib.h"
#include "crypto/CryptoTestUtil.h"
#include "support/TestSupport.h"

namespace tsr::test {
namespace {

// beside this source file
const std::string kScript = [] {
  // If __FILE__ has no slash, find_last_of gives npos and npos + 1 wraps to 0, so the prefix is
  // empty and the script is looked for in the working directory.
  std::string f = __FILE__;
  return f.substr(0, f.find_last_of('/') + 1) + "enc_reference.py";
}();

std::string Hex(const std::string& s) {
  std::string h;
  char buf[3];
  // Unsigned, so that a byte such as 0xe9 prints as "e9" and is not sign-extended to more digits
  // than buf holds.
  for (unsigned char c : s) {
    std::snprintf(buf, sizeof buf, "%02x", c);
    h += buf;
  }
  return h;
}

// Gives an empty vector when the script fails; the size assertion in each test then stops it
// before any comparison.
std::vector<uint8_t> Reference(const TempDir& dir, const std::string& pw, int mode, const std::vector<uint8_t>& salt,
                               const std::vector<uint8_t>& plain) {
  WriteFileBytes(dir / "plain", plain);
  // Without this, a script that ended with 0 but wrote nothing could pass off an older result as
  // its own.
  std::remove((dir / "ref").c_str());
  // The password goes in as hex, so its spaces and non-ASCII bytes need no shell quoting.
  std::string cmd = "python3 '" + kScript + "' " + Hex(pw) + " " + std::to_string(mode) + " " +
                    Hex(std::string(salt.begin(), salt.end())) + " '" + (dir / "plain") + "' '" + (dir / "ref") + "'";
  if (Run(cmd) != 0) return {};
  return ReadFileBytes(dir / "ref");
}

class KnownAnswer : public ::testing::TestWithParam<int> {
 protected:
  void SetUp() override {
    if (!HaveProgram("python3") || !HaveProgram("openssl")) GTEST_SKIP() << "python3 or openssl missing";
  }
};

TEST_P(KnownAnswer, ReaderAndWriterMatchTheReference) {
  const int mode = GetParam();
  TempDir dir;
  // more than 256 blocks, so the counter carries into its second byte
  const auto plain = RandomBytes(16 * 300 + 5, 40 + mode);
  const std::string pw = "K\xe9y \x80 pass";  // Windows-1252 bytes
  const auto salt = FixedSalt(mode, 7);
  const auto ref = Reference(dir, pw, mode, salt, plain);
  // The 12 bytes are a 2-byte verifier after the salt and a 10-byte code at the end: in mode 3, 16
  // + 12 + 4805 = 4833.
  ASSERT_EQ(ref.size(), salt.size() + 12 + plain.size());

  // A buffer of 1000 bytes is 62 blocks and a half, so its end does not fall on a block boundary.
  TEncryption d(pw, mode, 1000);
  TMemoryStream src(ref), dst;
  EXPECT_TRUE(d.DecryptStream(src, &dst, static_cast<int64_t>(ref.size())));
  EXPECT_EQ(dst.Data(), plain);

  // Seed 7 again, as for the salt above: another salt would change the whole stream.
  EXPECT_EQ(SaltedStream(pw, mode, plain, 7), ref);
}

TEST_P(KnownAnswer, EmptyMessage) {
  const int mode = GetParam();
  TempDir dir;
  const auto salt = FixedSalt(mode, 9);
  const auto ref = Reference(dir, "empty", mode, salt, {});
  ASSERT_EQ(ref.size(), salt.size() + 12);
  TEncryption d("empty", mode, 64);
  TMemoryStream src(ref), dst;
  // With no data to compare, the result rests on the header and the code alone.
  EXPECT_TRUE(d.DecryptStream(src, &dst, static_cast<int64_t>(ref.size())));
  EXPECT_TRUE(dst.Data().empty());
  EXPECT_EQ(SaltedStream("empty", mode, {}, 9), ref);
}

INSTANTIATE_TEST_SUITE_P(Modes, KnownAnswer, ::testing::Values(1, 2, 3),
                         [](const auto& info) { return "Mode" + std::to_string(info.param); });

}  // namespace
}  // namespace tsr::test
