// What a member's decoder is given: the local header's values, the
// directory entry's where the local header defers to a data descriptor or
// lacks the AES block.
#include <gtest/gtest.h>

#include "format/zip/ZipEntry.h"
#include "format/zip/ZipFormat.h"
#include "format/zip/ZipMemberDecode.h"
#include "format/zip/ZipReadThread.h"

namespace tsr {
namespace {

// Method and TimeStamp are fixed here and left unset by Central, so finding them in the result
// shows that they came from the local header.
TZipFileInfo Local(uint16_t Flag, uint32_t Crc, int64_t CSize, int64_t USize) {
  TZipFileInfo l;
  l.Flag = Flag;
  l.Method = 8;
  l.TimeStamp = 0x5a3c6b21;
  l.Crc = Crc;
  l.CSize = CSize;
  l.USize = USize;
  return l;
}

TPkHeader Central(uint16_t GpFlag, uint32_t Crc, int64_t CSize, int64_t USize) {
  TPkHeader c;
  c.GpFlag = GpFlag;
  c.CRC = Crc;
  c.CSize = CSize;
  c.USize = USize;
  return c;
}

TEST(ZipMemberCodec, SizesAndCrcFromTheHeaderThatHasThem) {
  const TPkHeader plain = Central(0, 0x1111, 10, 20);
  const TPkHeader deferred = Central(kFlagDescriptor, 0x2222, 30, 40);
  // The mark is expected although the local flags are 0 and the method is 8: it follows the
  // directory's flags, whatever the method.
  const TPkHeader marked = Central(2, 0x1111, 10, 20);
  // The rows keep pointers to the entries above, which therefore must outlive the table. The
  // member called Local hides the function only inside the struct, so the rows can still call it.
  struct {
    const char* Name;
    TZipFileInfo Local;
    const TPkHeader* Central;
    uint32_t Crc;
    int64_t CSize, USize;
    bool EndMarker;
  } cases[] = {
      {"no directory entry", Local(0, 0x1111, 10, 20), nullptr, 0x1111, 10, 20, false},
      {"both agree", Local(0, 0x1111, 10, 20), &plain, 0x1111, 10, 20, false},
      {"descriptor in the directory's flags", Local(0, 0, 0, 0), &deferred, 0x2222, 30, 40, false},
      {"descriptor in the local flags", Local(kFlagDescriptor, 0, 0, 0), &plain, 0x1111, 10, 20, false},
      {"LZMA end mark", Local(0, 0x1111, 10, 20), &marked, 0x1111, 10, 20, true},
  };
  // Either header's descriptor flag is enough to switch to the directory: local zeros with the
  // deferred entry give 0x2222, 30 and 40.
  for (const auto& c : cases) {
    // Starts as true so that a MemberCodec that forgets to write it fails.
    bool hasAes = true;
    const TZipMemberCodec m = MemberCodec(c.Local, c.Central, hasAes);
    EXPECT_EQ(m.Flag, c.Local.Flag) << c.Name;
    EXPECT_EQ(m.Method, 8) << c.Name;
    EXPECT_EQ(m.TimeStamp, 0x5a3c6b21u) << c.Name;
    EXPECT_EQ(m.Crc, c.Crc) << c.Name;
    EXPECT_EQ(m.CSize, c.CSize) << c.Name;
    EXPECT_EQ(m.USize, c.USize) << c.Name;
    EXPECT_EQ(m.EndMarker, c.EndMarker) << c.Name;
    EXPECT_FALSE(hasAes) << c.Name;
  }
}

TEST(ZipMemberCodec, AesBlockOfTheLocalHeaderFirstElseTheDirectorys) {
  // The two blocks differ in each field, 3/2/8 here against 1/1/0 in the directory, so a result
  // mixed from both would show.
  TZipFileInfo withBlock = Local(1, 0, 10, 20);
  withBlock.HasAesBlock = true;
  withBlock.EncMode = 3;
  withBlock.EncVers = 2;
  withBlock.EncMeth = 8;
  const TZipFileInfo without = Local(1, 0, 10, 20);
  TPkHeader central = Central(1, 0, 10, 20);
  central.EncMode = 1;
  central.EncVers = 1;
  central.EncMeth = 0;
  const TPkHeader none = Central(1, 0, 10, 20);
  struct {
    const char* Name;
    const TZipFileInfo& Local;
    const TPkHeader* Central;
    bool HasAes;
    uint8_t Mode;
    uint16_t Vers, Meth;
  } cases[] = {
      {"local block kept over the directory's", withBlock, &central, true, 3, 2, 8},
      {"local block without a directory entry", withBlock, nullptr, true, 3, 2, 8},
      {"the directory's block when the local header has none", without, &central, true, 1, 1, 0},
      {"no block anywhere", without, &none, false, 0, 0, 0},
  };
  for (const auto& c : cases) {
    // Starts as the opposite of the expected answer, so leaving it untouched fails in each row.
    bool hasAes = !c.HasAes;
    const TZipMemberCodec m = MemberCodec(c.Local, c.Central, hasAes);
    EXPECT_EQ(hasAes, c.HasAes) << c.Name;
    EXPECT_EQ(m.EncMode, c.Mode) << c.Name;
    EXPECT_EQ(m.EncVers, c.Vers) << c.Name;
    // With no block on either side the three AES values must come out as zero, not as leftovers.
    EXPECT_EQ(m.EncMeth, c.Meth) << c.Name;
  }
}

}  // namespace
}  // namespace tsr
