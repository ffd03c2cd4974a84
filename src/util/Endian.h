// Little-endian values in byte buffers: the byte order of zip, gzip and the
// encrypted stream, read and written in this one place.
//
//   const uint8_t* h = ...;                 // a zip local header
//   if (GetLe32(h) != 0x04034B50) ...;      // read at a pointer
//   SetLe16(h2 + 26, NameLength);           // overwrite in place
//   std::vector<uint8_t> out;
//   PutLe32(out, 0x06054B50);               // append to a byte container
//
// Bytes are assembled one by one, so the answer does not depend on the
// host's byte order or the pointer's alignment; compilers merge the steps.
#pragma once
#include <cstdint>

namespace tsr {

constexpr uint16_t GetLe16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }
constexpr uint32_t GetLe32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) | (static_cast<uint32_t>(p[2]) << 16) |
         (static_cast<uint32_t>(p[3]) << 24);
}
constexpr uint64_t GetLe64(const uint8_t* p) {
  return static_cast<uint64_t>(GetLe32(p)) | (static_cast<uint64_t>(GetLe32(p + 4)) << 32);
}

constexpr void SetLe16(uint8_t* p, uint16_t v) {
  p[0] = static_cast<uint8_t>(v);
  p[1] = static_cast<uint8_t>(v >> 8);
}
constexpr void SetLe32(uint8_t* p, uint32_t v) {
  SetLe16(p, static_cast<uint16_t>(v));
  SetLe16(p + 2, static_cast<uint16_t>(v >> 16));
}
constexpr void SetLe64(uint8_t* p, uint64_t v) {
  SetLe32(p, static_cast<uint32_t>(v));
  SetLe32(p + 4, static_cast<uint32_t>(v >> 32));
}

// Appends to any container of bytes (std::vector<uint8_t>, std::string).
template <class TBytes>
void PutLe16(TBytes& Out, uint16_t v) {
  using T = typename TBytes::value_type;
  Out.push_back(static_cast<T>(v & 0xFF));
  Out.push_back(static_cast<T>(v >> 8));
}
template <class TBytes>
void PutLe32(TBytes& Out, uint32_t v) {
  PutLe16(Out, static_cast<uint16_t>(v));
  PutLe16(Out, static_cast<uint16_t>(v >> 16));
}
template <class TBytes>
void PutLe64(TBytes& Out, uint64_t v) {
  PutLe32(Out, static_cast<uint32_t>(v));
  PutLe32(Out, static_cast<uint32_t>(v >> 32));
}

}  // namespace tsr
