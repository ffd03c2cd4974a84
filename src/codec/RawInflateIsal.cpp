// Raw inflate and CRC-32 from ISA-L.
#include "codec/RawInflate.h"

#include <isa-l.h>

namespace tsr {

uint32_t Crc32Update(uint32_t Crc, const void* Data, size_t Len) {
  return crc32_gzip_refl(Crc, static_cast<const uint8_t*>(Data), Len);
}

struct TRawInflate::TImpl {
  inflate_state St;
};

TRawInflate::TRawInflate() : F(new TImpl) { Reset(); }
TRawInflate::~TRawInflate() = default;

void TRawInflate::Reset() {
  isal_inflate_init(&F->St);
  F->St.crc_flag = ISAL_DEFLATE;
}

void TRawInflate::SetInput(const uint8_t* In, uint32_t Len) {
  F->St.next_in = const_cast<uint8_t*>(In);
  F->St.avail_in = Len;
}

void TRawInflate::SetOutput(uint8_t* Out, uint32_t Len) {
  F->St.next_out = Out;
  F->St.avail_out = Len;
}

uint32_t TRawInflate::AvailIn() const { return F->St.avail_in; }
uint32_t TRawInflate::AvailOut() const { return F->St.avail_out; }
bool TRawInflate::Run() { return isal_inflate(&F->St) >= 0; }
bool TRawInflate::Finished() const { return F->St.block_state == ISAL_BLOCK_FINISH; }
// ISA-L reads ahead into its bit buffer
int64_t TRawInflate::Unused() const { return F->St.avail_in + F->St.read_in_length / 8; }

std::string TRawInflate::LibraryVersion() {
  // ISA-L has no run-time version call: this is the version of the headers built against
  return "ISA-L " + std::to_string(ISAL_MAJOR_VERSION) + "." + std::to_string(ISAL_MINOR_VERSION) + "." +
         std::to_string(ISAL_PATCH_VERSION);
}

}  // namespace tsr
