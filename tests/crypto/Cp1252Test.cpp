/*
 * Checks the conversion between UTF-8 and the Windows-1252 code page in both directions. A table
 * drives the encoder through characters with and without a form in the code page and through
 * malformed input, and two plain tests cover decoding and the way there and back. Text that cannot
 * be encoded becomes question marks and does not raise an error.
 */
#include <gtest/gtest.h>

#include <cctype>
#include <string>

#include "crypto/AesLib.h"

namespace tsr::test {
namespace {

// The input is a C string, so a zero byte cannot be a table case; the round trip test covers it.
struct Cp1252Case {
  const char* Utf8;
  std::string Cp1252;
};

class Cp1252Table : public ::testing::TestWithParam<Cp1252Case> {};

TEST_P(Cp1252Table, Encode) { EXPECT_EQ(Utf8ToCp1252(GetParam().Utf8), GetParam().Cp1252); }

INSTANTIATE_TEST_SUITE_P(Characters, Cp1252Table,
                         ::testing::Values(Cp1252Case{"plain ASCII 123!", "plain ASCII 123!"},  //
                                           Cp1252Case{"\xc3\xa9", "\xe9"},                      // é
                                           Cp1252Case{"\xe2\x82\xac", "\x80"},                  // €
                                           Cp1252Case{"\xe2\x84\xa2", "\x99"},                  // ™
                                           Cp1252Case{"\xc5\xb8", "\x9f"},                      // Ÿ
                                           Cp1252Case{"\xc2\xa0\xc3\xbf", "\xa0\xff"},          // no-break space, ÿ
                                           Cp1252Case{"\xce\xa9", "?"},                         // Ω has no form
                                           Cp1252Case{"\xf0\x9f\x98\x80", "?"},                 // one emoji, one '?'
                                           Cp1252Case{"\xc2\x80", "?"},        // C1 control the code page uses for €
                                           Cp1252Case{"\xc2\x81", "\x81"},     // undefined byte passes through
                                           Cp1252Case{"a\xffz", "a?z"},        // not UTF-8
                                           Cp1252Case{"\xc3", "?"},            // cut sequence
                                           Cp1252Case{"\xc0\xaf", "??"},       // overlong form
                                           Cp1252Case{"\xed\xa0\x80", "???"},  // surrogate
                                           Cp1252Case{"p\xc3\xa4ss\xe2\x80\x93w", "p\xe4ss\x96w"}),
                         [](const auto& info) {  // letters and digits as they are, other bytes in hex
                           std::string name;
                           for (const char* p = info.param.Utf8; *p; ++p) {
                             // Unsigned, because isalnum is undefined for negative values and the
                             // shift below needs the plain byte value. "\xc3\xa9" becomes the test
                             // name "_c3_a9".
                             const auto b = static_cast<unsigned char>(*p);
                             if (std::isalnum(b)) {
                               name += static_cast<char>(b);
                             } else {
                               static const char kHex[] = "0123456789abcdef";
                               name += '_';
                               name += kHex[b >> 4];
                               name += kHex[b & 15];
                             }
                           }
                           return name;
                         });

TEST(Cp1252, DecodeHighRange) {
  EXPECT_EQ(Cp1252ToUtf8("\x80"), "\xe2\x82\xac");
  EXPECT_EQ(Cp1252ToUtf8("\x99"), "\xe2\x84\xa2");
  EXPECT_EQ(Cp1252ToUtf8("\x8a\x9a"), "\xc5\xa0\xc5\xa1");  // Š š
  EXPECT_EQ(Cp1252ToUtf8("\xe9"), "\xc3\xa9");
  // The five bytes without a character decode to the control character of the same number, which
  // in UTF-8 is 0xc2 followed by the byte itself.
  for (unsigned char b : {0x81, 0x8d, 0x8f, 0x90, 0x9d}) {
    const std::string expected = {'\xc2', static_cast<char>(b)};
    EXPECT_EQ(Cp1252ToUtf8(std::string(1, static_cast<char>(b))), expected) << int(b);
  }
}

TEST(Cp1252, EveryByteSurvivesTheRoundTrip) {
  std::string all;
  for (int b = 1; b < 256; ++b) all += static_cast<char>(b);
  const std::string utf8 = Cp1252ToUtf8(all);
  EXPECT_EQ(Utf8ToCp1252(utf8), all);
  EXPECT_EQ(Cp1252ToUtf8(std::string(1, '\0')), std::string(1, '\0'));
}

}  // namespace
}  // namespace tsr::test
