// Zip archives: one entry of the central directory and the local header of
// the member being extracted. Every field is outside input.
#pragma once
#include <cstdint>
#include <memory>
#include <ostream>
#include <string>

#include "platform/FileLayer.h"
#include "util/ErrorCodes.h"

namespace tsr {

// A text most entries lack: the room of a pointer when empty, not a string's.
class TRareText {
 public:
  TRareText() = default;
  TRareText(const TRareText& Other) { *this = Other; }
  TRareText(TRareText&&) noexcept = default;
  TRareText& operator=(const TRareText& Other) {
    if (this != &Other) FText = Other.FText ? std::make_unique<std::string>(*Other.FText) : nullptr;
    return *this;
  }
  TRareText& operator=(TRareText&&) noexcept = default;
  TRareText& operator=(std::string Text) {
    FText = Text.empty() ? nullptr : std::make_unique<std::string>(std::move(Text));
    return *this;
  }
  bool empty() const { return !FText; }
  const std::string& str() const {
    static const std::string none;
    return FText ? *FText : none;
  }
  operator const std::string&() const { return str(); }
  friend bool operator==(const TRareText& A, const std::string& B) { return A.str() == B; }
  friend std::ostream& operator<<(std::ostream& Out, const TRareText& Text) { return Out << Text.str(); }

 private:
  std::unique_ptr<std::string> FText;
};

// One entry of the central directory.
class TPkHeader {
 public:
  // fields ordered by size: a directory of millions of entries holds one each
  std::string Name;     // the decoded name, as listed in the directory
  TRareText Root;       // the absolute start taken off the name ("/", "C:/"), empty for a relative one
  TRareText ErrReason;  // with ErrCode: why the entry cannot be extracted, finished text
  int64_t Offset = 0;   // local header
  int64_t CSize = 0;
  int64_t USize = 0;
  int64_t DataLimit = -1;     // where the next entry (or the directory) begins; the member must end before it
  TFileTime MTime;            // UTC
  TDetail ErrCode = errNone;  // errNone, or errFormat when the entry cannot be extracted
  uint32_t TimeStamp = 0;     // DOS date-time (local time)
  uint32_t CRC = 0;
  uint32_t ExtAttr = 0;  // the whole external attributes
  uint16_t GpFlag = 0;
  uint16_t Attr = 0;  // low 16 bits of the external attributes
  uint16_t CompMethode = 0;
  uint16_t EncVers = 0;  // AES block: vendor version (1 = AE-1, 2 = AE-2), 0 without one
  uint16_t EncMeth = 0;  // AES block: compression method of the plaintext
  uint16_t MadeBy = 0;   // "version made by": host in the high byte
  uint8_t EncMode = 0;   // AES key strength 1..3 from the AES block, 0 without one
  bool IsDir = false;
  bool IsAE2 = false;  // an AES member without a usable CRC (AE-2)
  bool Zip64 = false;
  bool HasUtcTime = false;  // MTime holds the modification time of a 0x000a, 0x5455 or 0x5855 block
  bool Overlaps = false;    // shares its local header with another entry
  bool Encrypted() const { return (GpFlag & 1) != 0; }
  // A symbolic link made on Unix: the member data is the link text.
  bool IsLink() const;
  // The modification time as UTC Unix seconds: the exact time when the entry
  // carries one, else the DOS date-time read as local time.
  uint32_t UnixTime() const;
  bool HasDataDescriptor() const { return (GpFlag & 8) != 0; }
  // rwx bits for the restored file when the archive was made on Unix, else -1
  int UnixMode() const;
  // The attributes to give the restored file (read-only follows the Unix mode).
  int FileAttr() const;
};

// The local header of the member being extracted.
struct TZipFileInfo {
  std::string Filename;
  uint16_t Flag = 0;
  uint16_t Method = 0;
  uint32_t TimeStamp = 0;
  uint32_t Crc = 0;
  int64_t CSize = 0;
  int64_t USize = 0;
  uint8_t EncMode = 0;  // AES block of the local header
  uint16_t EncVers = 0;
  uint16_t EncMeth = 0;
  bool HasAesBlock = false;
  bool Strong = false;  // a PKWARE strong encryption block (0x0017)
};

}  // namespace tsr
