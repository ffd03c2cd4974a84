// Internal to the zip reader: the decoders of the methods beyond deflate
// (Deflate64, our own; bzip2, LZMA, xz, zstd from their libraries).
#pragma once
#include <cstddef>
#include <cstdint>
#include <memory>

namespace tsr {

// One step of a library decoder: takes input, gives output. Answers <0 on
// damaged data, 1 at the end of the compressed stream, 0 otherwise.
class TLibDecoder {
 public:
  virtual ~TLibDecoder() = default;
  virtual bool Init() = 0;
  virtual int Step(const uint8_t*& In, size_t& InLen, uint8_t*& Out, size_t& OutLen) = 0;
  // For formats without an end mark: true when the input ended on a whole unit.
  virtual bool Complete() const { return false; }
};

// The decoder of a method IsLibraryMethod accepts; USize is the declared
// size, EndMarker whether the writer said an LZMA end mark follows.
std::unique_ptr<TLibDecoder> MakeLibDecoder(uint16_t Method, int64_t USize, bool EndMarker);

}  // namespace tsr
