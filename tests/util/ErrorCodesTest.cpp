#include <gtest/gtest.h>

#include "util/ErrorCodes.h"

namespace tsr {
namespace {

struct TextCase {
  uint32_t code;
  const char* text;
};

class GetErrorTextTest : public ::testing::TestWithParam<TextCase> {};

TEST_P(GetErrorTextTest, RendersPiecesInOrder) { EXPECT_EQ(GetErrorText(GetParam().code), GetParam().text); }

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
        TextCase{0x0113, "Error: Unknown code (00000113)"}, TextCase{0x0181, "Error: Unknown code (00000181)"}));

TEST(ErrorFormats, HaveOneFileNamePlaceholder) {
  for (const std::string& f : {SErrOpening(), SErrReading(), SErrSetAttr(), SErrSetTime()}) {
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
