// Shared helpers of the zip reader tests: raw archive builder and extraction of a whole archive.
#pragma once
#include <sys/stat.h>

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "support/TestSupport.h"
#include "support/ZipOk.h"
#include "util/Endian.h"
#include "format/zip/ZipArchive.h"

namespace tsr::ziptest {

using test::TempDir;
using Bytes = std::vector<uint8_t>;

inline Bytes B(const std::string& s) { return {s.begin(), s.end()}; }

inline void Poke16(std::vector<uint8_t>& v, size_t at, uint16_t x) { SetLe16(&v.at(at + 1) - 1, x); }
inline void Poke32(std::vector<uint8_t>& v, size_t at, uint32_t x) { SetLe32(&v.at(at + 3) - 3, x); }
inline uint32_t Peek32(const std::vector<uint8_t>& v, size_t at) { return GetLe32(&v.at(at + 3) - 3); }

// Position of the n-th occurrence of a 4-byte signature, or npos.
inline size_t FindSig(const std::vector<uint8_t>& v, uint32_t sig, int nth = 0) {
  for (size_t i = 0; i + 4 <= v.size(); ++i)
    if (Peek32(v, i) == sig && nth-- == 0) return i;
  return std::string::npos;
}

uint32_t Crc(const std::vector<uint8_t>& d);

// One stored member of a hand-made archive.
struct RawEntry {
  RawEntry(std::string N, std::vector<uint8_t> D = {}) : Name(std::move(N)), Data(std::move(D)) {}
  std::string Name;
  std::vector<uint8_t> Data;
  uint16_t Flags = 0;
  uint16_t MadeBy = 20;  // host in the high byte
  uint32_t ExtAttr = 0x20;
  uint32_t DosTime = 0x5A8C6000;      // 2025-04-12 12:00:00
  bool Zip64Central = false;          // all three central values through a 0x0001 block
  bool Zip64USizeOnly = false;        // only the uncompressed size through a 0x0001 block
  std::vector<uint8_t> CentralExtra;  // further raw blocks
  std::vector<uint8_t> LocalExtra;    // raw blocks of the local header
  std::string Comment;
  uint16_t Method = 0;
  std::vector<uint8_t> Packed;  // the member data as stored when Method is not 0
};

struct RawOptions {
  bool Zip64End = false;  // write the Zip64 end record and locator
  std::string Comment;
};

std::vector<uint8_t> BuildRaw(const std::vector<RawEntry>& Entries, const RawOptions& Opt = {});

// Extracts every entry below Target the way the restore engine composes the
// paths; answers the names extracted (folders end with "/").
std::vector<std::string> ExtractAll(TZipRead& Zip, const std::string& Target);

// All regular files below Dir with their contents, by relative path.
std::map<std::string, std::vector<uint8_t>> TreeFiles(const std::string& Dir);

inline mode_t ModeOf(const std::string& Path) {
  struct stat st {};
  ::stat(Path.c_str(), &st);
  return st.st_mode & 07777;
}

}  // namespace tsr::ziptest
