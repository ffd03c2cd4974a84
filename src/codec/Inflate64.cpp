#include "codec/Inflate64.h"

#include <algorithm>
#include <cstring>

#include "util/Endian.h"

namespace tsr {

namespace {

constexpr size_t kWindow = 0x10000;
// output decoded ahead of the caller's buffer between two slides of the window
constexpr size_t kAhead = 0x40000;

// length codes 257..285; 285 is Deflate64's: 16 extra bits from 3
constexpr uint16_t kLenBase[29] = {3,  4,  5,  6,  7,  8,  9,  10, 11,  13,  15,  17,  19,  23, 27,
                                   31, 35, 43, 51, 59, 67, 83, 99, 115, 131, 163, 195, 227, 3};
constexpr uint8_t kLenExtra[29] = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2,
                                   2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 16};
// distance codes 0..31; 30 and 31 reach into the second half of the window
constexpr uint16_t kDistBase[32] = {1,    2,    3,    4,    5,    7,     9,     13,    17,    25,   33,
                                    49,   65,   97,   129,  193,  257,   385,   513,   769,   1025, 1537,
                                    2049, 3073, 4097, 6145, 8193, 12289, 16385, 24577, 32769, 49153};
constexpr uint8_t kDistExtra[32] = {0, 0, 0, 0, 1, 1, 2,  2,  3,  3,  4,  4,  5,  5,  6,  6,
                                    7, 7, 8, 8, 9, 9, 10, 10, 11, 11, 12, 12, 13, 13, 14, 14};
// the order in which a dynamic header lists the lengths of the code-length code
constexpr uint8_t kLenOrder[19] = {16, 17, 18, 0, 8, 7, 9, 6, 10, 5, 11, 4, 12, 3, 13, 2, 14, 1, 15};

constexpr unsigned kMaxLen = 15;

// Run's answer when the window is full and must be handed out first
constexpr int kFull = 2;

// Canonical code from the lengths of N symbols; false when the lengths ask
// for more codes than there are (a code with unused patterns is fine: such
// a pattern fails when it is met).
bool Build(TInflate64::TCode& C, const uint8_t* Lens, unsigned N) {
  using TCode = TInflate64::TCode;
  std::memset(C.Count, 0, sizeof C.Count);
  for (unsigned i = 0; i < N; ++i) ++C.Count[Lens[i]];
  C.Count[0] = 0;
  int left = 1;
  for (unsigned len = 1; len <= kMaxLen; ++len) {
    left = left * 2 - C.Count[len];
    if (left < 0) return false;
  }
  uint16_t next[kMaxLen + 2] = {};
  for (unsigned len = 1; len <= kMaxLen; ++len) next[len + 1] = static_cast<uint16_t>(next[len] + C.Count[len]);
  for (unsigned i = 0; i < N; ++i)
    if (Lens[i]) C.Symbols[next[Lens[i]]++] = static_cast<uint16_t>(i);
  // The stream holds each code from its first bit on, lowest bit first: the
  // table is indexed by the reversed code, once for every value of the bits
  // that follow it.
  std::memset(C.Fast, 0, sizeof C.Fast);
  unsigned code = 0, index = 0;
  for (unsigned len = 1; len <= static_cast<unsigned>(TCode::kFastBits); ++len) {
    for (unsigned k = 0; k < C.Count[len]; ++k, ++code, ++index) {
      unsigned rev = 0;
      for (unsigned b = 0; b < len; ++b) rev |= ((code >> b) & 1u) << (len - 1 - b);
      const uint16_t entry = static_cast<uint16_t>(C.Symbols[index] << 4 | len);
      for (unsigned f = rev; f < (1u << TCode::kFastBits); f += 1u << len) C.Fast[f] = entry;
    }
    code <<= 1;
  }
  return true;
}

void BuildFixed(TInflate64::TCode& Lit, TInflate64::TCode& Dist) {
  uint8_t lens[288];
  std::fill(lens, lens + 144, uint8_t{8});
  std::fill(lens + 144, lens + 256, uint8_t{9});
  std::fill(lens + 256, lens + 280, uint8_t{7});
  std::fill(lens + 280, lens + 288, uint8_t{8});
  Build(Lit, lens, 288);
  std::fill(lens, lens + 32, uint8_t{5});
  Build(Dist, lens, 32);
}

}  // namespace

TInflate64::TInflate64() = default;

bool TInflate64::Init() {
  FState = TState::Header;
  FFinal = false;
  FBits = 0;
  FCount = 0;
  FBuf.resize(kWindow + kAhead);
  FPos = FHanded = 0;
  FTotal = 0;
  FLeft = FDist = 0;
  return true;
}

inline void TInflate64::Refill(const uint8_t*& In, size_t& InLen) {
  if (FCount > 56) return;  // no whole byte fits: the load below would count bytes below zero
  if (InLen >= 8) {
    // eight bytes at once; the whole bytes that fit stay taken
    FBits |= GetLe64(In) << FCount;
    const unsigned take = (63 - FCount) >> 3;
    In += take;
    InLen -= take;
    FCount |= 56;
    return;
  }
  while (FCount <= 56 && InLen > 0) {
    FBits |= static_cast<uint64_t>(*In++) << FCount;
    --InLen;
    FCount += 8;
  }
}

inline int TInflate64::Decode(const TCode& Code) {
  const uint16_t e = Code.Fast[FBits & ((1u << TCode::kFastBits) - 1)];
  if (e != 0) {
    const unsigned len = e & 15u;
    if (len > FCount) return -1;
    FBits >>= len;
    FCount -= len;
    return e >> 4;
  }
  // a longer code, or a pattern no code has: bit by bit, canonically
  int code = 0, first = 0, index = 0;
  for (unsigned len = 1; len <= kMaxLen; ++len) {
    if (len > FCount) return -1;
    code |= static_cast<int>((FBits >> (len - 1)) & 1u);
    const int count = Code.Count[len];
    if (code - first < count) {
      FBits >>= len;
      FCount -= len;
      return Code.Symbols[index + code - first];
    }
    index += count;
    first = (first + count) << 1;
    code <<= 1;
  }
  return -2;
}

int TInflate64::Run(const uint8_t*& In, size_t& InLen) {
  for (;;) {
    Refill(In, InLen);
    switch (FState) {
      case TState::Header: {
        if (FCount < 3) return 0;
        const uint32_t h = Take(3);
        FFinal = (h & 1) != 0;
        switch (h >> 1) {
          case 0:
            FBits >>= FCount & 7u;  // a stored block starts on a byte
            FCount &= ~7u;
            FState = TState::StoredLen;
            break;
          case 1:
            BuildFixed(FLit, FDistCode);
            FState = TState::Literal;
            break;
          case 2:
            FState = TState::Counts;
            break;
          default:
            return -1;
        }
        break;
      }
      case TState::StoredLen: {
        if (FCount < 32) return 0;
        const uint32_t len = Take(16), nlen = Take(16);
        if (len != (~nlen & 0xFFFFu)) return -1;
        FLeft = len;
        FState = TState::Stored;
        break;
      }
      case TState::Stored: {
        while (FLeft > 0) {
          const size_t room = FBuf.size() - FPos;
          if (room == 0) return kFull;
          if (FCount >= 8) {
            FBuf[FPos++] = static_cast<uint8_t>(Take(8));
            ++FTotal;
            --FLeft;
            continue;
          }
          if (InLen == 0) return 0;
          FBits = 0;  // the bytes go past the bit buffer, which must hold no part of them
          const size_t n = std::min<size_t>({FLeft, room, InLen});
          std::memcpy(FBuf.data() + FPos, In, n);
          In += n;
          InLen -= n;
          FPos += n;
          FTotal += n;
          FLeft -= static_cast<uint32_t>(n);
        }
        FState = FFinal ? TState::End : TState::Header;
        break;
      }
      case TState::Counts: {
        if (FCount < 14) return 0;
        FLitCount = 257 + Take(5);
        FDistCount = 1 + Take(5);
        FLenCount = 4 + Take(4);
        std::memset(FLens, 0, 19);
        FHave = 0;
        FState = TState::LenLens;
        break;
      }
      case TState::LenLens: {
        while (FHave < FLenCount) {
          if (FCount < 3) Refill(In, InLen);
          if (FCount < 3) return 0;
          FLens[kLenOrder[FHave++]] = static_cast<uint8_t>(Take(3));
        }
        if (!Build(FLenCode, FLens, 19)) return -1;
        std::memset(FLens, 0, sizeof FLens);
        FHave = 0;
        FState = TState::Lens;
        break;
      }
      case TState::Lens: {
        const unsigned all = FLitCount + FDistCount;
        while (FHave < all) {
          if (FCount < 15) {
            Refill(In, InLen);
          }
          const uint64_t bits = FBits;
          const unsigned count = FCount;
          const int sym = Decode(FLenCode);
          if (sym == -1) return 0;
          if (sym < 0) return -1;
          if (sym < 16) {
            FLens[FHave++] = static_cast<uint8_t>(sym);
            continue;
          }
          const unsigned extra = sym == 16 ? 2 : sym == 17 ? 3 : 7;
          if (FCount < extra) {
            FBits = bits;  // the whole unit waits for more input
            FCount = count;
            return 0;
          }
          const unsigned rep = Take(extra) + (sym == 16 ? 3 : sym == 17 ? 3 : 11);
          if (sym == 16 && FHave == 0) return -1;
          if (FHave + rep > all) return -1;
          const uint8_t value = sym == 16 ? FLens[FHave - 1] : 0;
          std::memset(FLens + FHave, value, rep);
          FHave += rep;
        }
        // a block whose end cannot be written is damaged
        if (FLens[256] == 0) return -1;
        if (!Build(FLit, FLens, FLitCount) || !Build(FDistCode, FLens + FLitCount, FDistCount)) return -1;
        FState = TState::Literal;
        break;
      }
      case TState::Literal: {
        uint8_t* const buf = FBuf.data();
        const size_t size = FBuf.size();
        for (;;) {
          if (FPos == size) return kFull;
          if (FCount < 31) {
            Refill(In, InLen);
          }
          const uint64_t bits = FBits;
          const unsigned count = FCount;
          const int sym = Decode(FLit);
          if (sym < 256) {
            if (sym == -1) return 0;
            if (sym < 0) return -1;
            buf[FPos++] = static_cast<uint8_t>(sym);
            ++FTotal;
            continue;
          }
          if (sym == 256) {
            FState = FFinal ? TState::End : TState::Header;
            break;
          }
          if (sym > 285) return -1;
          const unsigned extra = kLenExtra[sym - 257];
          if (FCount < extra) {
            FBits = bits;
            FCount = count;
            return 0;
          }
          FLeft = kLenBase[sym - 257] + Take(extra);
          FState = TState::Distance;
          break;
        }
        break;
      }
      case TState::Distance: {
        const uint64_t bits = FBits;
        const unsigned count = FCount;
        const int sym = Decode(FDistCode);
        if (sym == -1) return 0;
        if (sym < 0) return -1;
        const unsigned extra = kDistExtra[sym];
        if (FCount < extra) {
          FBits = bits;
          FCount = count;
          return 0;
        }
        FDist = kDistBase[sym] + Take(extra);
        if (FDist > FTotal) return -1;  // before the start of the output
        FState = TState::Copy;
        break;
      }
      case TState::Copy: {
        const size_t n = std::min<size_t>(FLeft, FBuf.size() - FPos);
        uint8_t* to = FBuf.data() + FPos;
        const uint8_t* from = to - FDist;
        if (FDist >= n) {
          std::memcpy(to, from, n);
        } else {
          // The copy repeats its own output: what is written so far repeats
          // with the distance as period, so each step may copy twice as much.
          size_t done = 0, step = FDist;
          while (done < n) {
            const size_t c = std::min(step, n - done);
            std::memcpy(to + done, to + done - step, c);
            done += c;
            step *= 2;
          }
        }
        FPos += n;
        FTotal += n;
        FLeft -= static_cast<uint32_t>(n);
        if (FLeft > 0) return kFull;
        FState = TState::Literal;
        break;
      }
      case TState::End:
        return 1;
    }
  }
}

int TInflate64::Step(const uint8_t*& In, size_t& InLen, uint8_t*& Out, size_t& OutLen) {
  for (;;) {
    const size_t n = std::min(FPos - FHanded, OutLen);
    std::memcpy(Out, FBuf.data() + FHanded, n);
    FHanded += n;
    Out += n;
    OutLen -= n;
    if (FHanded < FPos) return 0;
    if (FState == TState::End) return 1;
    if (FPos == FBuf.size()) {
      // keep the last window's worth for the distances still to come
      std::memmove(FBuf.data(), FBuf.data() + FPos - kWindow, kWindow);
      FPos = FHanded = kWindow;
    }
    const int r = Run(In, InLen);
    if (r < 0) return -1;
    if (r == 0) {
      // waiting for input: hand out what there is
      const size_t m = std::min(FPos - FHanded, OutLen);
      std::memcpy(Out, FBuf.data() + FHanded, m);
      FHanded += m;
      Out += m;
      OutLen -= m;
      return 0;
    }
  }
}

}  // namespace tsr
