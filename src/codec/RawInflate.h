// Raw deflate (no zlib or gzip wrapper) and CRC-32, from the platform's
// library: ISA-L on Linux, where it inflates several times faster, zlib on
// Windows.
#pragma once
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

namespace tsr {

// CRC-32 as gzip and zip use it, continued from Crc (0 to start).
uint32_t Crc32Update(uint32_t Crc, const void* Data, size_t Len);

class TRawInflate {
 public:
  TRawInflate();
  ~TRawInflate();
  TRawInflate(const TRawInflate&) = delete;
  TRawInflate& operator=(const TRawInflate&) = delete;

  // Starts a new stream.
  void Reset();
  void SetInput(const uint8_t* In, uint32_t Len);
  void SetOutput(uint8_t* Out, uint32_t Len);
  uint32_t AvailIn() const;
  uint32_t AvailOut() const;
  // Inflates what it can; false on damaged data. Calling again after the end is harmless.
  bool Run();
  // The end of the deflate data was reached.
  bool Finished() const;
  // After the end: the input bytes handed in that lie past the deflate data.
  int64_t Unused() const;

  // The library's name and version, for the program's version text.
  static std::string LibraryVersion();

 private:
  struct TImpl;
  std::unique_ptr<TImpl> F;
};

}  // namespace tsr
