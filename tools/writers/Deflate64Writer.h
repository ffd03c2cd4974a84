// Hand-made Deflate64 streams for tests and fuzz seeds: stored blocks and
// fixed-Huffman blocks of literals and matches chosen by the caller (no
// search for matches: each stream shows exactly the codes a test wants).
//
//   TDeflate64Writer w;
//   w.FixedBlock(true);
//   w.Literal('a');
//   w.Match(65538, 1);   // length code 285 with 16 extra bits
//   w.EndBlock();
//   Bytes stream = w.Finish();
#pragma once
#include <cstdint>
#include <vector>

namespace tsr::tools {

class TDeflate64Writer {
 public:
  void Bits(uint32_t Value, unsigned Count) {
    for (unsigned i = 0; i < Count; ++i) {
      if (FUsed == 0) FOut.push_back(0);
      FOut.back() = static_cast<uint8_t>(FOut.back() | (((Value >> i) & 1u) << FUsed));
      FUsed = (FUsed + 1) & 7u;
    }
  }
  // A Huffman code goes out from its highest bit.
  void Code(uint32_t Value, unsigned Length) {
    for (unsigned i = Length; i-- > 0;) Bits((Value >> i) & 1u, 1);
  }
  void StoredBlock(const std::vector<uint8_t>& Data, bool Final) {
    Bits(Final ? 1 : 0, 1);
    Bits(0, 2);
    FUsed = 0;  // to the next byte
    const auto len = static_cast<uint16_t>(Data.size());
    for (uint8_t b : {static_cast<uint8_t>(len), static_cast<uint8_t>(len >> 8), static_cast<uint8_t>(~len),
                      static_cast<uint8_t>(~len >> 8)})
      FOut.push_back(b);
    FOut.insert(FOut.end(), Data.begin(), Data.begin() + len);
  }
  void FixedBlock(bool Final) {
    Bits(Final ? 1 : 0, 1);
    Bits(1, 2);
  }
  void Symbol(unsigned S) {
    if (S < 144)
      Code(0x30 + S, 8);
    else if (S < 256)
      Code(0x190 + S - 144, 9);
    else if (S < 280)
      Code(S - 256, 7);
    else
      Code(0xC0 + S - 280, 8);
  }
  void Literal(uint8_t B) { Symbol(B); }
  void EndBlock() { Symbol(256); }
  // Length 3..65,538 and distance 1..65,536; lengths past 258, or any with
  // Long, take code 285 and its 16 extra bits.
  void Match(uint32_t Length, uint32_t Distance, bool Long = false) {
    static constexpr uint16_t kLenBase[28] = {3,  4,  5,  6,  7,  8,  9,  10, 11, 13,  15,  17,  19,  23,
                                              27, 31, 35, 43, 51, 59, 67, 83, 99, 115, 131, 163, 195, 227};
    if (Long || Length > 258) {
      Symbol(285);
      Bits(Length - 3, 16);
    } else {
      unsigned i = 27;
      while (kLenBase[i] > Length) --i;
      const unsigned extra = i < 8 ? 0 : (i - 4) / 4;
      Symbol(257 + i);
      Bits(Length - kLenBase[i], extra);
    }
    unsigned d = 0;
    uint32_t base = 1;
    for (;; ++d) {
      const unsigned extra = d < 4 ? 0 : (d - 2) / 2;
      if (Distance < base + (1u << extra)) {
        Code(d, 5);
        Bits(Distance - base, extra);
        break;
      }
      base += 1u << extra;
    }
  }
  std::vector<uint8_t> Finish() { return FOut; }

 private:
  std::vector<uint8_t> FOut;
  unsigned FUsed = 0;  // bits used of the last byte; 0: a new byte comes next
};

}  // namespace tsr::tools
