// CNG behind the primitives' interface, checked against the published test
// vectors: PBKDF2-HMAC-SHA1 (RFC 6070), HMAC-SHA1 (RFC 2202), AES (FIPS-197).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "crypto/CryptoPrims.h"

namespace tsr {
namespace {

std::string Hex(const uint8_t* p, size_t n) {
  static const char* d = "0123456789abcdef";
  std::string s;
  for (size_t i = 0; i < n; ++i) {
    s += d[p[i] >> 4];
    s += d[p[i] & 15];
  }
  return s;
}

std::vector<uint8_t> Bytes(const std::string& s) { return {s.begin(), s.end()}; }

TEST(CngKnownAnswers, Pbkdf2HmacSha1Rfc6070) {
  const struct {
    unsigned iterations;
    const char* dk;
  } cases[] = {
      {1, "0c60c80f961f0e71f3a9b524af6012062fe037a6"},
      {2, "ea6c014dc72d6f8ccd1ed92ace1d41f0d8de8957"},
      {4096, "4b007901b765489abead49d926f721d065a429c1"},
  };
  const auto salt = Bytes("salt");
  for (const auto& c : cases) {
    uint8_t out[20];
    ASSERT_TRUE(prims::Pbkdf2HmacSha1("password", 8, salt.data(), salt.size(), c.iterations, out, sizeof out));
    EXPECT_EQ(c.dk, Hex(out, sizeof out)) << c.iterations;
  }
  // longer output than one block: the key, the MAC key and the verifier of the stream
  const auto salt2 = Bytes("saltSALTsaltSALTsaltSALTsaltSALTsalt");
  uint8_t out[25];
  ASSERT_TRUE(prims::Pbkdf2HmacSha1("passwordPASSWORDpassword", 24, salt2.data(), salt2.size(), 4096, out, 25));
  EXPECT_EQ("3d2eec4fe41c849b80c8d83662c0e44a8b291a964cf2f07038", Hex(out, 25));
}

TEST(CngKnownAnswers, HmacSha1Rfc2202) {
  prims::THmacSha1 h;
  uint8_t out[20];
  const std::vector<uint8_t> key1(20, 0x0b);
  const auto data1 = Bytes("Hi There");
  ASSERT_TRUE(h.Init(key1.data(), key1.size()));
  ASSERT_TRUE(h.Update(data1.data(), data1.size()));
  ASSERT_TRUE(h.Final(out));
  EXPECT_EQ("b617318655057264e28bc0b6fb378c8ef146be00", Hex(out, 20));
  // in two pieces, after a new key on the same object
  const auto key2 = Bytes("Jefe");
  const auto a = Bytes("what do ya want "), b = Bytes("for nothing?");
  ASSERT_TRUE(h.Init(key2.data(), key2.size()));
  ASSERT_TRUE(h.Update(a.data(), a.size()));
  ASSERT_TRUE(h.Update(b.data(), b.size()));
  ASSERT_TRUE(h.Final(out));
  EXPECT_EQ("effcdf6ae5eb2fa2d27416d5f184df9c259a7c79", Hex(out, 20));
}

TEST(CngKnownAnswers, AesEcbFips197AllKeySizesInABatch) {
  const struct {
    size_t keyLen;
    const char* cipher;
  } cases[] = {
      {16, "69c4e0d86a7b0430d8cdb78070b4c55a"},
      {24, "dda97ca4864cdfe06eaf70a0ec0d7191"},
      {32, "8ea2b7ca516745bfeafc49904b496089"},
  };
  for (const auto& c : cases) {
    uint8_t key[32];
    for (int i = 0; i < 32; ++i) key[i] = static_cast<uint8_t>(i);
    prims::TAesEcb aes;
    ASSERT_TRUE(aes.SetKey(key, c.keyLen));
    // three blocks in one call, as the counter batches go: ECB gives each the same
    std::vector<uint8_t> data;
    for (int b = 0; b < 3; ++b)
      for (int i = 0; i < 16; ++i) data.push_back(static_cast<uint8_t>(i * 0x11));
    ASSERT_TRUE(aes.Encrypt(data.data(), data.size()));
    for (int b = 0; b < 3; ++b) EXPECT_EQ(c.cipher, Hex(data.data() + 16 * b, 16)) << c.keyLen << " block " << b;
  }
  prims::TAesEcb bad;
  uint8_t key[20] = {};
  EXPECT_FALSE(bad.SetKey(key, 20));
}

TEST(CngKnownAnswers, ConstantTimeCompare) {
  EXPECT_TRUE(prims::EqualConstTime("abcd", "abcd", 4));
  EXPECT_FALSE(prims::EqualConstTime("abcd", "abce", 4));
  EXPECT_FALSE(prims::EqualConstTime("xbcd", "abcd", 4));
}

}  // namespace
}  // namespace tsr

#include <windows.h>

#include "crypto/AesLib.h"

namespace tsr {
namespace {

TEST(AnsiPasswordWin, TheUsersCodePageWithQuestionMarksForTheRest) {
  // "€ü" and a Greek omega
  const std::string text = "\xE2\x82\xAC\xC3\xBC\xCE\xA9";
  if (GetACP() == 1252) {
    EXPECT_EQ("\x80\xFC?", Utf8ToAnsi(text));
  } else {
    // whatever the code page, each character gives one byte or more, never nothing
    EXPECT_FALSE(Utf8ToAnsi(text).empty());
  }
  EXPECT_EQ("plain", Utf8ToAnsi("plain"));
}

}  // namespace
}  // namespace tsr
