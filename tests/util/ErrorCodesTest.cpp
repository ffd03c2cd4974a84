/*
 * Pins down the numeric error code and the text made from it. Codes are built from parts or from a
 * raw number, and the accessors must give back the same parts: the low eight bits are the detail,
 * the next four the category and the four above them the operation. One table sends raw codes
 * through GetErrorText, a second holds the building calls to fixed numbers. A last test checks the
 * format strings that take a file name. The tests share no state, so they may run in any order.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <sstream>
#include <type_traits>

#include "util/ErrorCodes.h"

namespace tsr {
namespace {

struct TextCase {
  uint32_t code;
  const char* text;
};

class GetErrorTextTest : public ::testing::TestWithParam<TextCase> {};

TEST_P(GetErrorTextTest, RendersPiecesInOrder) {
  EXPECT_EQ(GetErrorText(TErrorCode::FromValue(GetParam().code)), GetParam().text);
}

// The text follows the fields: 0x610B is category 0x100, operation 0x6000 and detail 0x0B, giving
// "Error", "(Decrypt)" and the detail's own words. Operation 7 gets no suffix, category 5 reads as
// "Info", and an unlisted detail prints the whole number in eight hex digits. Bits above the low
// sixteen change nothing but that number: 0x10102 reads like 0x0102, while 0x10113 prints
// 00010113.
INSTANTIATE_TEST_SUITE_P(
    Table, GetErrorTextTest,
    ::testing::Values(
        TextCase{0x610B, "Error: Decryption failed (Decrypt)"}, TextCase{0x1102, "Error: Could not open file (Copy)"},
        TextCase{0x4304, "Error(2): Could not read from file (Zip)"},
        TextCase{0x1080, "Info: Terminated by user (Copy)"}, TextCase{0x020F, "Warning: Timestamp could not be set"},
        TextCase{0x0000, "Info: Unknown code (00000000)"}, TextCase{0x1113, "Error: Unknown code (00001113) (Copy)"},
        TextCase{0x7101, "Error: Could not create file"}, TextCase{0x0501, "Info: Could not create file"},
        TextCase{0x10102, "Error: Could not open file"}, TextCase{0x10113, "Error: Unknown code (00010113)"},
        TextCase{0x3109, "Error: Corrupt file (gunzip)"}, TextCase{0x2120, "Error: Illegal zip signature (gzip)"},
        TextCase{0x5122, "Error: Unsupported file format (Encrypt)"},
        TextCase{0xF11D, "Error: Timeout error on copying file via FTP"}, TextCase{0x0112, "Error: Undefined stream"},
        TextCase{0x0113, "Error: Unknown code (00000113)"}, TextCase{0x0181, "Error: Unknown code (00000181)"}),
    [](const auto& info) {
      // Test names must be unique within the suite, so they are made from the code. %04X is a
      // minimum width: 0x10102 gives Code10102. Even eight digits need only 13 bytes with the
      // closing null, which fits.
      char name[16];
      std::snprintf(name, sizeof name, "Code%04X", static_cast<unsigned>(info.param.code));
      return std::string(name);
    });

// The value type: each way of building gives the documented number, the
// accessors take the fields apart again, and the raw value round-trips.
struct BuildCase {
  TErrorCode code;
  uint32_t value;
  TDetail detail;
  TCategory category;
  TOperation operation;
  bool warning;
};

TEST(ErrorCodeType, BuildsAndTakesApart) {
  const BuildCase cases[] = {
      {TErrorCode{}, 0x0000, errNone, ecInfo, opNone, false},
      {TErrorCode::Of(errUserBreak), 0x0080, errUserBreak, ecInfo, opNone, false},
      {TErrorCode::Of(errGzHeader), 0x0008, errGzHeader, ecInfo, opNone, false},
      {TErrorCode::Of(ecError, errOpen), 0x0102, errOpen, ecError, opNone, false},
      {TErrorCode::Of(ecWarning, errSetTime), 0x020F, errSetTime, ecWarning, opNone, true},
      {TErrorCode::Of(ecWarning, errSetAttr), 0x0206, errSetAttr, ecWarning, opNone, true},
      {TErrorCode::Of(ecError2, errRead), 0x0304, errRead, ecError2, opNone, false},
      {TErrorCode::Of(ecInfo, errCreate), 0x0001, errCreate, ecInfo, opNone, false},
      {TErrorCode::Of(opGzip, errRead), 0x2004, errRead, ecInfo, opGzip, false},
      {TErrorCode::Of(opCopy, ecError, errCreate), 0x1101, errCreate, ecError, opCopy, false},
      {TErrorCode::Of(opDecrypt, ecError, errDecrypt), 0x610B, errDecrypt, ecError, opDecrypt, false},
      {TErrorCode::Of(opZip, ecWarning, errSetTime), 0x420F, errSetTime, ecWarning, opZip, true},
      {TErrorCode::Of(opGunzip, ecError, errUserBreak), 0x3180, errUserBreak, ecError, opGunzip, false},
      {TErrorCode::Of(opEncrypt, ecError2, errFtpTimeout), 0x531D, errFtpTimeout, ecError2, opEncrypt, false},
      {TErrorCode::Of(ecError, errExtract).WithOperation(opZip), 0x4121, errExtract, ecError, opZip, false},
      {TErrorCode::Of(errUserBreak).WithOperation(opCopy), 0x1080, errUserBreak, ecInfo, opCopy, false},
      {TErrorCode::FromValue(0x10102), 0x10102, errOpen, ecError, opNone, false},
      {TErrorCode::FromValue(0xFFFFFFFF), 0xFFFFFFFF, TDetail{0xFF}, TCategory{0xF00}, TOperation{0xF000}, false},
  };
  // The last row shows that the accessors mask: 0xFFFFFFFF yields 0xFF, 0xF00 and 0xF000, while
  // its upper sixteen bits survive only in Value().
  for (const BuildCase& c : cases) {
    SCOPED_TRACE(c.value);
    EXPECT_EQ(c.code.Value(), c.value);
    EXPECT_EQ(c.code.Detail(), c.detail);
    EXPECT_EQ(c.code.Category(), c.category);
    EXPECT_EQ(c.code.Operation(), c.operation);
    EXPECT_EQ(c.code.IsWarning(), c.warning);
    EXPECT_EQ(c.code.Ok(), c.value == 0);
    EXPECT_EQ(TErrorCode::FromValue(c.code.Value()), c.code);
  }
}

TEST(ErrorCodeType, IsWarningOnlyForTheWarningCategory) {
  // 0x300, 0x600 and 0x700 contain the bit 0x200 too, so a mere bit test in IsWarning would fail
  // here; the category has to be compared as a whole.
  for (uint32_t category = 0; category <= 0xF00; category += 0x100) {
    const TErrorCode code = TErrorCode::FromValue(0x4000 | category | 0x06);
    EXPECT_EQ(code.IsWarning(), category == 0x200) << code;
  }
}

TEST(ErrorCodeType, ComparesByValueAndStaysAPlainWord) {
  static_assert(sizeof(TErrorCode) == 4);
  static_assert(std::is_trivially_copyable_v<TErrorCode>);
  // Being checked at compile time, this also requires Of, WithOperation and the comparison to stay
  // constexpr.
  static_assert(TErrorCode::Of(ecError, errRead).WithOperation(opGunzip) == TErrorCode::Of(opGunzip, ecError, errRead));
  const TErrorCode low = TErrorCode::Of(ecError, errOpen), high = TErrorCode::Of(opCopy, ecError, errOpen);
  EXPECT_LT(low, high);
  EXPECT_NE(low, high);
  EXPECT_EQ(low.WithOperation(opCopy), high);
  // OR, not addition: stamping the same operation twice changes nothing
  EXPECT_EQ(high.WithOperation(opCopy), high);
  EXPECT_TRUE(TErrorCode{}.Ok());
  EXPECT_FALSE(TErrorCode::Of(errUserBreak).Ok());
  std::ostringstream out;
  out << high;
  EXPECT_EQ(out.str(), "00001102");
}

TEST(ErrorFormats, HaveOneFileNamePlaceholder) {
  for (const std::string& f : {SErrOpening(), SErrReading(), SErrSetAttr(), SErrSetTime()}) {
    // Both searches return npos when there is no %s, so equality alone would pass for such a text;
    // the second check rules that out.
    EXPECT_EQ(f.find("%s"), f.rfind("%s")) << f;
    EXPECT_NE(f.find("%s"), std::string::npos) << f;
  }
  EXPECT_EQ(SErrOpening(), "Error opening %s");
  EXPECT_EQ(SErrReading(), "Error reading from %s");
  EXPECT_EQ(SErrSetAttr(), "Error setting attributes of %s");
  EXPECT_EQ(SErrSetTime(), "Error setting timestamp of %s");
}

}  // namespace
}  // namespace tsr
