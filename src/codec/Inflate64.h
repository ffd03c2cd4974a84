// Deflate64 (zip method 9, "enhanced deflate"): deflate with a 64 KiB
// window, length code 285 carrying 16 extra bits (lengths 3 to 65,538) and
// distance codes 30 and 31 (distances 32,769 to 65,536). No library decodes
// it, so it is decoded here.
#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

#include "codec/ZipDecoders.h"

namespace tsr {

class TInflate64 : public TLibDecoder {
 public:
  TInflate64();
  bool Init() override;
  // Takes any split of the input and any size of output buffer; a unit of
  // the stream cut by the end of the input waits for the next piece.
  int Step(const uint8_t*& In, size_t& InLen, uint8_t*& Out, size_t& OutLen) override;

  // A Huffman code: a table for the codes up to kFastBits long, and the
  // canonical counts for the longer ones.
  struct TCode {
    static constexpr int kFastBits = 10;
    uint16_t Fast[1 << kFastBits];  // symbol << 4 | length; 0: longer code or none
    uint16_t Count[16];             // codes of each length
    uint16_t Symbols[320];          // symbols in canonical order
  };

 private:
  enum class TState : uint8_t {
    Header,
    StoredLen,
    Stored,
    Counts,
    LenLens,
    Lens,
    Literal,
    Distance,
    Copy,
    End,
  };

  void Refill(const uint8_t*& In, size_t& InLen);
  // Decodes one symbol: >= 0 the symbol, -1 not enough bits yet, -2 no such code.
  int Decode(const TCode& Code);
  // Takes N bits, which the caller has checked are there.
  uint32_t Take(unsigned N) {
    const uint32_t v = static_cast<uint32_t>(FBits & ((uint64_t{1} << N) - 1));
    FBits >>= N;
    FCount -= N;
    return v;
  }
  // Runs the stream into the window: 0 when the input ran dry, 1 at the end
  // of the stream, 2 when the window is full, <0 on damaged data.
  int Run(const uint8_t*& In, size_t& InLen);

  TState FState = TState::Header;
  bool FFinal = false;
  uint64_t FBits = 0;   // bit buffer, the next bit lowest
  unsigned FCount = 0;  // bits in it
  // the window and the output not yet handed out: [FHanded, FPos)
  std::vector<uint8_t> FBuf;
  size_t FPos = 0, FHanded = 0;
  uint64_t FTotal = 0;  // output so far: no distance may reach before it
  uint32_t FLeft = 0;   // bytes left of a stored block or a copy
  uint32_t FDist = 0;
  // the dynamic block header
  unsigned FLitCount = 0, FDistCount = 0, FLenCount = 0, FHave = 0;
  uint8_t FLens[320];
  TCode FLit, FDistCode, FLenCode;
};

}  // namespace tsr
