#include <gtest/gtest.h>

#include "util/Utf8.h"

namespace tsr {
namespace {

TEST(Utf8, DecodeTakesOnlyShortestFormsOfScalarValues) {
  const struct {
    const char* Bytes;
    size_t Length;  // 0: refused
    char32_t Cp;
  } cases[] = {
      {"A", 1, U'A'},
      {"\xC3\xA4", 2, U'\u00E4'},
      {"\xE2\x82\xAC", 3, U'\u20AC'},
      {"\xF0\x9F\x98\x80", 4, U'\U0001F600'},
      {"\xF4\x8F\xBF\xBF", 4, U'\U0010FFFF'},
      {"\xC0\xAF", 0, 0},          // overlong "/"
      {"\xE0\x80\xAF", 0, 0},      // overlong "/" in three bytes
      {"\xF0\x80\x80\xAF", 0, 0},  // and in four
      {"\xED\xA0\x80", 0, 0},      // a surrogate
      {"\xF4\x90\x80\x80", 0, 0},  // above U+10FFFF
      {"\xC3", 0, 0},              // cut short
      {"\xE2\x82", 0, 0},
      {"\x80", 0, 0},      // a lone continuation byte
      {"\xC3\x28", 0, 0},  // continuation missing
      {"\xFF", 0, 0},
  };
  for (const auto& c : cases) {
    const std::string text = c.Bytes;
    // Starts outside the Unicode range, so a decoder that returns a length without storing the
    // character fails the comparison below.
    char32_t cp = 0xFFFFFFFF;
    EXPECT_EQ(DecodeUtf8(text, 0, cp), c.Length) << testing::PrintToString(text);
    if (c.Length) {
      EXPECT_EQ(cp, c.Cp) << testing::PrintToString(text);
    }
    // Each row is a single character or a broken sequence, so the text is valid exactly when the
    // decoded length covers all of it. A refusal gives 0, which no row's size equals.
    EXPECT_EQ(IsValidUtf8(text), c.Length == text.size()) << testing::PrintToString(text);
  }
}

TEST(Utf8, AppendRoundTripsThroughDecode) {
  // These are the edges where the encoded length changes, such as U+007F to U+0080 for one to two
  // bytes, and the neighbours of the surrogate gap, U+D7FF and U+E000.
  for (char32_t cp :
       {U'\0', U'\x7F', U'\x80', U'\u07FF', U'\u0800', U'\uD7FF', U'\uE000', U'\uFFFF', U'\U00010000', U'\U0010FFFF'}) {
    std::string s;
    AppendUtf8(s, cp);
    char32_t back = 0;
    ASSERT_EQ(DecodeUtf8(s, 0, back), s.size()) << static_cast<uint32_t>(cp);
    EXPECT_EQ(back, cp);
  }
}

TEST(Utf8, FoldingCoversTheCommonScriptsAndLeavesBadBytesAlone) {
  // Literals are split where a letter that is also a hex digit follows an escape: "\x93D" would be
  // read as one escape.
  const std::pair<const char*, const char*> cases[] = {
      {"ReadMe.TXT", "readme.txt"},
      {"\xC3\x84RGER", "\xC3\xA4rger"},  // Ä
      {"\xC5\x81\xC3\x93"
       "D\xC5\xB9",
       "\xC5\x82\xC3\xB3"
       "d\xC5\xBA"},                                             // ŁÓDŹ
      {"\xCE\xA3\xCE\x91", "\xCF\x83\xCE\xB1"},                  // ΣΑ
      {"\xD0\x9F\xD0\xA0\xD0\x98", "\xD0\xBF\xD1\x80\xD0\xB8"},  // ПРИ
      {"A\xFF"
       "B",
       "a\xFF"
       "b"},                                                     // not UTF-8: the byte stays
      {"\xE6\x97\xA5\xE6\x9C\xAC", "\xE6\x97\xA5\xE6\x9C\xAC"},  // no case: unchanged
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(FoldUtf8(in), out) << in;
}

std::string MarkedLegacy(const std::string& Bytes) { return "legacy:" + Bytes; }

TEST(TextFileToUtf8, MarksUtf16AndLegacyBytes) {
  using namespace std::string_literals;
  const struct {
    std::string Bytes;
    std::string WithLegacy, Without;
  } cases[] = {
      {"P\xC3\xA4ss", "P\xC3\xA4ss", "P\xC3\xA4ss"},                          // UTF-8 as it is
      {"\xEF\xBB\xBFP\xC3\xA4ss", "P\xC3\xA4ss", "P\xC3\xA4ss"},              // its mark dropped
      {"\xFF\xFEP\0\xE4\0s\0s\0"s, "P\xC3\xA4ss", "P\xC3\xA4ss"},             // UTF-16, little end first
      {"\xFE\xFF\0P\0\xE4\0s\0s"s, "P\xC3\xA4ss", "P\xC3\xA4ss"},             // and big end first
      {"\xFF\xFE\x3D\xD8\x00\xDE"s, "\xF0\x9F\x98\x80", "\xF0\x9F\x98\x80"},  // a surrogate pair
      {"\xFF\xFE\x3D\xD8!\0"s, "\xEF\xBF\xBD!", "\xEF\xBF\xBD!"},             // a lone surrogate
      {"\xFF\xFE"
       "A\0B"s,
       "A", "A"},                                // an odd byte at the end
      {"P\xE4ss", "legacy:P\xE4ss", "P\xE4ss"},  // not UTF-8: the code page's
      {"", "", ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(TextFileToUtf8(c.Bytes, MarkedLegacy), c.WithLegacy) << testing::PrintToString(c.Bytes);
    EXPECT_EQ(TextFileToUtf8(c.Bytes), c.Without) << testing::PrintToString(c.Bytes);
  }
}

}  // namespace
}  // namespace tsr
