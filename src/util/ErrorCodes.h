// Error codes of the transfer operations: detail (bits 0-7), category (8-11),
// operation (12-15). 0 means success.
#pragma once
#include <cstdint>
#include <string>

namespace tsr {

// categories
inline constexpr uint32_t ecInfo = 0x000;
inline constexpr uint32_t ecError = 0x100;
inline constexpr uint32_t ecWarning = 0x200;
inline constexpr uint32_t ecError2 = 0x300;

// operations
inline constexpr uint32_t opCopy = 0x1000;
inline constexpr uint32_t opGzip = 0x2000;
inline constexpr uint32_t opGunzip = 0x3000;
inline constexpr uint32_t opZip = 0x4000;
inline constexpr uint32_t opEncrypt = 0x5000;
inline constexpr uint32_t opDecrypt = 0x6000;

// details
inline constexpr uint32_t errCreate = 1;
inline constexpr uint32_t errOpen = 2;
inline constexpr uint32_t errClose = 3;
inline constexpr uint32_t errRead = 4;
inline constexpr uint32_t errWrite = 5;
inline constexpr uint32_t errSetAttr = 6;
inline constexpr uint32_t errDiskFull = 7;
inline constexpr uint32_t errGzHeader = 8;
inline constexpr uint32_t errCorrupt = 9;
inline constexpr uint32_t errEncrypt = 10;
inline constexpr uint32_t errDecrypt = 11;
inline constexpr uint32_t errVerify = 12;
inline constexpr uint32_t errPathLength = 13;
inline constexpr uint32_t errNotFound = 14;
inline constexpr uint32_t errSetTime = 15;
inline constexpr uint32_t errFileDetails = 16;
inline constexpr uint32_t errTimeout = 17;
inline constexpr uint32_t errStream = 18;
inline constexpr uint32_t errFtpRead = 24;
inline constexpr uint32_t errFtpWrite = 25;
inline constexpr uint32_t errFtpConnect = 26;
inline constexpr uint32_t errFtpClosed = 27;
inline constexpr uint32_t errFtpData = 28;
inline constexpr uint32_t errFtpTimeout = 29;
inline constexpr uint32_t errZipSignature = 32;
inline constexpr uint32_t errExtract = 33;
inline constexpr uint32_t errFormat = 34;
inline constexpr uint32_t errUserBreak = 128;

inline constexpr uint32_t ErrDetail(uint32_t code) { return code & 0xFF; }

std::string GetErrorText(uint32_t Code);

// Formats with one "%s" for a file name.
std::string SErrOpening();
std::string SErrReading();
std::string SErrSetAttr();
std::string SErrSetTime();

}  // namespace tsr
