// Writer of zip archives as the backup side makes them: stored or deflated
// members, optionally AES-encrypted (AE-2: method 99 with the 0x9901 field).
#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace tsr::tools {

struct TZipEntrySpec {
  std::string Name;           // "/"-separated; a folder ends with "/"
  std::vector<uint8_t> Data;  // empty for a folder
  bool Deflate = true;
  std::string Password;  // empty: not encrypted
  int AesStrength = 3;   // 1, 2 or 3 when encrypted
  uint32_t DosTime = 0;  // 0: the current time
  bool Utf8Flag = true;  // set general purpose bit 11
};

std::vector<uint8_t> BuildZip(const std::vector<TZipEntrySpec>& Entries);
bool WriteZip(const std::string& Path, const std::vector<TZipEntrySpec>& Entries);

}  // namespace tsr::tools
