// The backup side's half of the gzip member format: one member per file,
// with the 64-bit size subfield (0x01 0x00) and, for ".gze", an encrypted
// body marked by header flag 0x20. For tests, benchmarks and the sample backup.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace tsr::tools {

struct TGzOptions {
  std::string Name;        // stored name; empty: no name field
  uint32_t MTime = 0;      // header modification time
  uint8_t Os = 3;          // operating system byte; 0 means the name is Windows-1252
  bool SizeField = true;   // write the 64-bit size subfield
  std::string Comment;     // empty: no comment field
  bool HeaderCrc = false;  // write the 2-byte header CRC
  std::string Password;    // non-empty: the body is an encrypted stream
  int KeyMode = 0;         // for the encrypted body: 1..3, or 0 for the automatic rule
  int Level = 1;           // ISA-L deflate level 0..3
};

// Raw deflate data (no wrapper) of Data.
std::vector<uint8_t> DeflateRaw(const std::vector<uint8_t>& Data, int Level = 1);
// The header bytes alone, for the given sizes (written only with SizeField).
std::vector<uint8_t> GzHeaderBytes(const TGzOptions& Opt, int64_t CSize, int64_t USize);
// A whole member: header, body, CRC-32 and ISIZE.
std::vector<uint8_t> GzipBytes(const std::vector<uint8_t>& Data, const TGzOptions& Opt = {});
bool GzipToFile(const std::vector<uint8_t>& Data, const std::string& Dest, const TGzOptions& Opt = {});
// Packs a file into a member file, streaming (memory does not grow with the
// file); false on an I/O failure.
bool GzipFile(const std::string& Source, const std::string& Dest, const TGzOptions& Opt = {});

}  // namespace tsr::tools
