// The records of a zip archive, written field by field: the one builder of
// zip bytes for the writers, the tests and the fuzz harness. Every field is
// written as given, so a test can make any of them lie.
//
//   std::vector<uint8_t> z, central;
//   TZipRecordFields f;                       // stored, version 2.0
//   f.Crc = crc; f.CSize = f.USize = 4;
//   f.Offset = z.size();
//   PutLocalHeader(z, f, "a.txt");
//   z.insert(z.end(), data, data + 4);
//   PutCentralHeader(central, f, "a.txt");
//   const size_t dirAt = z.size();
//   z.insert(z.end(), central.begin(), central.end());
//   PutEndRecord(z, 1, central.size(), dirAt);
//
// Header-only, over any container of bytes (std::vector<uint8_t>,
// std::string), so that the Windows tests can use it without the writers.
#pragma once
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <span>
#include <string_view>

#include "util/Endian.h"

namespace tsr::tools {

inline constexpr uint32_t kZipSigLocal = 0x04034B50;
inline constexpr uint32_t kZipSigCentral = 0x02014B50;
inline constexpr uint32_t kZipSigEnd = 0x06054B50;
inline constexpr uint32_t kZipSigZip64End = 0x06064B50;
inline constexpr uint32_t kZipSigZip64Locator = 0x07064B50;

// The fixed fields of a local header and its central directory entry.
struct TZipRecordFields {
  uint16_t MadeBy = 20;  // central only: host in the high byte
  uint16_t Needed = 20;
  uint16_t Flags = 0;
  uint16_t Method = 0;
  uint32_t DosTime = 0;
  uint32_t Crc = 0;
  uint32_t CSize = 0;
  uint32_t USize = 0;
  uint32_t ExtAttr = 0;  // central only
  uint32_t Offset = 0;   // central only: where the local header is
};

template <class TBytes>
void PutZipBytes(TBytes& Out, std::span<const uint8_t> Bytes) {
  Out.insert(Out.end(), Bytes.begin(), Bytes.end());
}
template <class TBytes>
void PutZipBytes(TBytes& Out, std::string_view Text) {
  Out.insert(Out.end(), Text.begin(), Text.end());
}

// The fields both headers share, from "version needed" to the extra field's length.
template <class TBytes>
void PutSharedFields(TBytes& Out, const TZipRecordFields& F, size_t NameLen, size_t ExtraLen) {
  PutLe16(Out, F.Needed);
  PutLe16(Out, F.Flags);
  PutLe16(Out, F.Method);
  PutLe32(Out, F.DosTime);
  PutLe32(Out, F.Crc);
  PutLe32(Out, F.CSize);
  PutLe32(Out, F.USize);
  PutLe16(Out, static_cast<uint16_t>(NameLen));
  PutLe16(Out, static_cast<uint16_t>(ExtraLen));
}

// 30 bytes, then the name and the extra field; the data follows.
template <class TBytes>
void PutLocalHeader(TBytes& Out, const TZipRecordFields& F, std::string_view Name,
                    std::span<const uint8_t> Extra = {}) {
  PutLe32(Out, kZipSigLocal);
  PutSharedFields(Out, F, Name.size(), Extra.size());
  PutZipBytes(Out, Name);
  PutZipBytes(Out, Extra);
}

// 46 bytes, then the name, the extra field and the comment.
template <class TBytes>
void PutCentralHeader(TBytes& Out, const TZipRecordFields& F, std::string_view Name,
                      std::span<const uint8_t> Extra = {}, std::string_view Comment = {}) {
  PutLe32(Out, kZipSigCentral);
  PutLe16(Out, F.MadeBy);
  PutSharedFields(Out, F, Name.size(), Extra.size());
  PutLe16(Out, static_cast<uint16_t>(Comment.size()));
  PutLe16(Out, 0);  // disk
  PutLe16(Out, 0);  // internal attributes
  PutLe32(Out, F.ExtAttr);
  PutLe32(Out, F.Offset);
  PutZipBytes(Out, Name);
  PutZipBytes(Out, Extra);
  PutZipBytes(Out, Comment);
}

// The 22-byte end record (both entry counts the same), then the comment.
template <class TBytes>
void PutEndRecord(TBytes& Out, uint16_t Entries, uint32_t DirSize, uint32_t DirOffset, std::string_view Comment = {}) {
  PutLe32(Out, kZipSigEnd);
  PutLe16(Out, 0);  // this disk
  PutLe16(Out, 0);  // the directory's disk
  PutLe16(Out, Entries);
  PutLe16(Out, Entries);
  PutLe32(Out, DirSize);
  PutLe32(Out, DirOffset);
  PutLe16(Out, static_cast<uint16_t>(Comment.size()));
  PutZipBytes(Out, Comment);
}

// The Zip64 end record at the end of Out, then its locator; the end record
// that follows them holds all ones where these hold the values.
template <class TBytes>
void PutZip64End(TBytes& Out, uint64_t Entries, uint64_t DirSize, uint64_t DirOffset) {
  const uint64_t at = Out.size();
  PutLe32(Out, kZipSigZip64End);
  PutLe64(Out, 44);  // the size of the rest of the record
  PutLe16(Out, 45);  // made by
  PutLe16(Out, 45);  // needed
  PutLe32(Out, 0);   // this disk
  PutLe32(Out, 0);   // the directory's disk
  PutLe64(Out, Entries);
  PutLe64(Out, Entries);
  PutLe64(Out, DirSize);
  PutLe64(Out, DirOffset);
  PutLe32(Out, kZipSigZip64Locator);
  PutLe32(Out, 0);  // the disk of the Zip64 record
  PutLe64(Out, at);
  PutLe32(Out, 1);  // disks in all
}

// A Zip64 extended information block (0x0001) with the given values in order.
template <class TBytes>
void PutZip64Extra(TBytes& Out, std::initializer_list<uint64_t> Values) {
  PutLe16(Out, 0x0001);
  PutLe16(Out, static_cast<uint16_t>(Values.size() * 8));
  for (uint64_t v : Values) PutLe64(Out, v);
}

}  // namespace tsr::tools
