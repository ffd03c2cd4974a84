// Internal to the zip reader: record layouts, extra fields and method checks.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

#include "util/ErrorCodes.h"
#include "platform/FileLayer.h"
#include "format/zip/ZipResult.h"

namespace tsr {

inline constexpr uint32_t kSigEnd = 0x06054B50;
inline constexpr uint32_t kSigZip64Locator = 0x07064B50;
inline constexpr uint32_t kSigZip64End = 0x06064B50;
inline constexpr uint32_t kSigCentral = 0x02014B50;
inline constexpr uint32_t kSigLocal = 0x04034B50;
inline constexpr uint32_t kSigSplit = 0x08074B50;  // the first part of a split archive begins with it
inline constexpr int kEndSize = 22;
inline constexpr int kZip64LocatorSize = 20;
inline constexpr int kZip64EndSize = 56;
inline constexpr int kCentralSize = 46;
inline constexpr int kLocalSize = 30;
inline constexpr int kMaxComment = 0xFFFF;
inline constexpr uint16_t kExtraZip64 = 0x0001;
inline constexpr uint16_t kExtraAes = 0x9901;
inline constexpr uint16_t kExtraUnicodePath = 0x7075;
inline constexpr uint16_t kExtraNtfs = 0x000A;
inline constexpr uint16_t kExtraUnixTime = 0x5455;
inline constexpr uint16_t kExtraOldUnix = 0x5855;  // Info-ZIP's first Unix block ("UX"), macOS writes it
inline constexpr uint16_t kExtraStrong = 0x0017;
inline constexpr uint16_t kAesVendor = 0x4541;  // the letters "AE"
inline constexpr uint16_t kMethodStored = 0;
inline constexpr uint16_t kMethodDeflate = 8;
inline constexpr uint16_t kMethodDeflate64 = 9;
inline constexpr uint16_t kMethodBzip2 = 12;
inline constexpr uint16_t kMethodLzma = 14;
inline constexpr uint16_t kMethodZstd = 93;
inline constexpr uint16_t kMethodXz = 95;
inline constexpr uint16_t kMethodAes = 99;
// the file type in the Unix mode of the external attributes, whatever the host
inline constexpr uint32_t kUnixTypeMask = 0170000;
inline constexpr uint32_t kUnixRegular = 0100000;
inline constexpr uint32_t kUnixFolder = 0040000;
inline constexpr uint32_t kUnixLink = 0120000;
inline constexpr int kZipCryptoHeader = 12;
inline constexpr uint16_t kFlagEncrypted = 0x0001;
inline constexpr uint16_t kFlagDescriptor = 0x0008;
inline constexpr uint16_t kFlagStrong = 0x0040;
inline constexpr uint16_t kFlagUtf8 = 0x0800;
inline constexpr int kHostUnix = 3;
inline constexpr uint32_t k32Max = 0xFFFFFFFFu;

// The failure Of(ecError, Detail), its text followed by ": Reason" when one is given.
TZipResult ZipFail(TDetail Detail, const std::string& Reason = {});
// The failure Of(ecError, Detail) with a message of its own.
TZipResult ZipFailWith(TDetail Detail, std::string Text);
// "Error reading from <archive> (<why>)": the archive as a whole is unusable.
TZipResult ZipDamaged(const std::string& ArchiveName, TDetail Detail, const char* Why);
// "Error: Could not read from file: CRC error"
std::string CodeText(TErrorCode Code, const std::string& Reason);

// The fields of an extra field that the reader uses.
struct TExtraInfo {
  bool Damaged = false;  // a block claims more bytes than the field holds
  bool HasAes = false;
  uint16_t AesVersion = 0, AesVendor = 0, AesMethod = 0;
  uint8_t AesMode = 0;
  bool Strong = false;
  bool HasMTime = false;  // from the NTFS block, else the extended timestamp, else the old Unix block
  TFileTime MTime;
};

// Walks the blocks of an extra field. The Zip64 block replaces the sizes
// (and the offset, when Offset is given) whose 32-bit field is all ones.
TExtraInfo WalkExtra(const uint8_t* p, size_t m, int64_t& USize, int64_t& CSize, int64_t* Offset);

// True when a decoder for the method is built in (Deflate64, bzip2, LZMA, xz, zstd).
bool IsLibraryMethod(uint16_t Method);
// Why an entry cannot be extracted (0 when it can); Reason gets the text.
TDetail CheckMethod(uint16_t Flag, uint16_t Method, const TExtraInfo& Extra, std::string* Reason = nullptr);
// "Compression method BZip2 (12) is not supported"
std::string MethodText(uint16_t Method);
// The name of a compression method ("Deflate64"), empty for an unknown number.
std::string ZipMethodName(uint16_t Method);

uint32_t Crc32(const void* p, size_t n);

}  // namespace tsr
