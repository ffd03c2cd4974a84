// Raw inflate and CRC-32 from zlib.
#include "codec/RawInflate.h"

#include <zlib.h>

namespace tsr {

uint32_t Crc32Update(uint32_t Crc, const void* Data, size_t Len) {
  const auto* p = static_cast<const Bytef*>(Data);
  uLong c = Crc;
  while (Len > 0) {  // zlib counts in uInt
    const uInt n = Len > 0x40000000u ? 0x40000000u : static_cast<uInt>(Len);
    c = crc32(c, p, n);
    p += n;
    Len -= n;
  }
  return static_cast<uint32_t>(c);
}

struct TRawInflate::TImpl {
  z_stream Z{};
  bool Ready = false;
  bool End = false;
  ~TImpl() {
    if (Ready) inflateEnd(&Z);
  }
};

TRawInflate::TRawInflate() : F(new TImpl) { Reset(); }
TRawInflate::~TRawInflate() = default;

void TRawInflate::Reset() {
  if (F->Ready) {
    F->Ready = inflateReset(&F->Z) == Z_OK;
  } else {
    F->Z = z_stream{};
    F->Ready = inflateInit2(&F->Z, -15) == Z_OK;  // raw deflate
  }
  F->End = false;
}

void TRawInflate::SetInput(const uint8_t* In, uint32_t Len) {
  F->Z.next_in = const_cast<Bytef*>(In);
  F->Z.avail_in = Len;
}

void TRawInflate::SetOutput(uint8_t* Out, uint32_t Len) {
  F->Z.next_out = Out;
  F->Z.avail_out = Len;
}

uint32_t TRawInflate::AvailIn() const { return F->Z.avail_in; }
uint32_t TRawInflate::AvailOut() const { return F->Z.avail_out; }

bool TRawInflate::Run() {
  if (!F->Ready) return false;
  if (F->End) return true;
  const int r = inflate(&F->Z, Z_NO_FLUSH);
  if (r == Z_STREAM_END) F->End = true;
  // Z_BUF_ERROR only says that no progress was possible
  return r == Z_OK || r == Z_STREAM_END || r == Z_BUF_ERROR;
}

bool TRawInflate::Finished() const { return F->End; }
// zlib stops at the end of the deflate data and keeps nothing back
int64_t TRawInflate::Unused() const { return F->Z.avail_in; }

std::string TRawInflate::LibraryVersion() { return std::string("zlib ") + zlibVersion(); }

}  // namespace tsr
