#include "codec/ZipDecoders.h"

#ifndef TSR_NO_EXTRA_METHODS
#include <bzlib.h>
#include <lzma.h>
#include <zstd.h>
#endif

#include <algorithm>
#include <cstdlib>
#include <vector>

#include "util/Endian.h"
#include "codec/Inflate64.h"
#include "format/zip/ZipFormat.h"

namespace tsr {

namespace {

#ifndef TSR_NO_EXTRA_METHODS
class TBzip2Decoder : public TLibDecoder {
 public:
  ~TBzip2Decoder() override {
    if (FReady) BZ2_bzDecompressEnd(&FStream);
  }
  bool Init() override { return FReady = BZ2_bzDecompressInit(&FStream, 0, 0) == BZ_OK; }
  int Step(const uint8_t*& In, size_t& InLen, uint8_t*& Out, size_t& OutLen) override {
    const size_t inStep = std::min<size_t>(InLen, 0x40000000), outStep = std::min<size_t>(OutLen, 0x40000000);
    FStream.next_in = const_cast<char*>(reinterpret_cast<const char*>(In));
    FStream.avail_in = static_cast<unsigned>(inStep);
    FStream.next_out = reinterpret_cast<char*>(Out);
    FStream.avail_out = static_cast<unsigned>(outStep);
    const int r = BZ2_bzDecompress(&FStream);
    In += inStep - FStream.avail_in;
    InLen -= inStep - FStream.avail_in;
    Out += outStep - FStream.avail_out;
    OutLen -= outStep - FStream.avail_out;
    if (r == BZ_STREAM_END) return 1;
    return r == BZ_OK ? 0 : -1;
  }

 private:
  bz_stream FStream{};
  bool FReady = false;
};

class TLzmaDecoder : public TLibDecoder {
 public:
  // Zip (14): a 4-byte header and the 5 property bytes precede raw LZMA data;
  // xz (95): a whole .xz stream.
  TLzmaDecoder(bool Xz, int64_t USize, bool EndMarker) : FXz(Xz), FUSize(USize), FEndMarker(EndMarker) {}
  ~TLzmaDecoder() override {
    lzma_end(&FStream);
    std::free(FOptions);
  }
  bool Init() override {
    if (FXz) return lzma_stream_decoder(&FStream, kMemLimit, 0) == LZMA_OK;
    return true;  // waits for the properties
  }
  int Step(const uint8_t*& In, size_t& InLen, uint8_t*& Out, size_t& OutLen) override {
    if (!FXz && !FStarted) {
      // the header may arrive in pieces
      while (InLen > 0 && FHead.size() < 9) {
        FHead.push_back(*In++);
        --InLen;
      }
      if (FHead.size() < 9) return 0;
      if (GetLe16(FHead.data() + 2) != 5) return -1;
      lzma_filter filters[2];
      filters[0].id = LZMA_FILTER_LZMA1EXT;
      filters[0].options = nullptr;
      filters[1].id = LZMA_VLI_UNKNOWN;
      filters[1].options = nullptr;
      if (lzma_properties_decode(&filters[0], nullptr, FHead.data() + 4, 5) != LZMA_OK) return -1;
      FOptions = filters[0].options;
      auto* opt = static_cast<lzma_options_lzma*>(FOptions);
      // the size is known unless the writer said it put an end marker
      opt->ext_flags = LZMA_LZMA1EXT_ALLOW_EOPM;
      const uint64_t size = FEndMarker ? UINT64_MAX : static_cast<uint64_t>(FUSize);
      opt->ext_size_low = static_cast<uint32_t>(size);
      opt->ext_size_high = static_cast<uint32_t>(size >> 32);
      // the dictionary never needs to be larger than the member: a lying
      // header must not make the decoder take a gigabyte
      if (FUSize >= 0 && static_cast<uint64_t>(FUSize) < opt->dict_size)
        opt->dict_size = std::max<uint32_t>(LZMA_DICT_SIZE_MIN, static_cast<uint32_t>(FUSize));
      if (opt->dict_size > kMaxDict) return -1;
      if (lzma_raw_decoder(&FStream, filters) != LZMA_OK) return -1;
      FStarted = true;
    }
    FStream.next_in = In;
    FStream.avail_in = InLen;
    FStream.next_out = Out;
    FStream.avail_out = OutLen;
    const lzma_ret r = lzma_code(&FStream, LZMA_RUN);
    In += InLen - FStream.avail_in;
    InLen = FStream.avail_in;
    Out += OutLen - FStream.avail_out;
    OutLen = FStream.avail_out;
    if (r == LZMA_STREAM_END) return 1;
    return r == LZMA_OK ? 0 : -1;
  }

 private:
  static constexpr uint64_t kMemLimit = 512ULL << 20;  // xz -9 needs 65 MiB
  static constexpr uint32_t kMaxDict = 1536U << 20;    // the largest LZMA dictionary
  bool FXz;
  int64_t FUSize;
  bool FEndMarker;
  bool FStarted = false;
  std::vector<uint8_t> FHead;
  void* FOptions = nullptr;
  lzma_stream FStream = LZMA_STREAM_INIT;
};

class TZstdDecoder : public TLibDecoder {
 public:
  ~TZstdDecoder() override { ZSTD_freeDStream(FStream); }
  bool Init() override {
    FStream = ZSTD_createDStream();
    return FStream && !ZSTD_isError(ZSTD_initDStream(FStream));
  }
  int Step(const uint8_t*& In, size_t& InLen, uint8_t*& Out, size_t& OutLen) override {
    ZSTD_inBuffer in{In, InLen, 0};
    ZSTD_outBuffer out{Out, OutLen, 0};
    const size_t r = ZSTD_decompressStream(FStream, &out, &in);
    In += in.pos;
    InLen -= in.pos;
    Out += out.pos;
    OutLen -= out.pos;
    if (ZSTD_isError(r)) return -1;
    // further frames may follow, so the end is told by Complete; a call that
    // moved nothing only asks for the next frame
    if (in.pos > 0 || out.pos > 0) FFrameDone = r == 0;
    return 0;
  }
  bool Complete() const override { return FFrameDone; }

 private:
  ZSTD_DStream* FStream = nullptr;
  bool FFrameDone = false;
};
#endif

}  // namespace

std::unique_ptr<TLibDecoder> MakeLibDecoder(uint16_t Method, int64_t USize, bool EndMarker) {
  if (Method == kMethodDeflate64) return std::make_unique<TInflate64>();
#ifdef TSR_NO_EXTRA_METHODS
  (void)USize;
  (void)EndMarker;
  return nullptr;  // not reached: such members are refused before
#else
  if (Method == kMethodBzip2) return std::make_unique<TBzip2Decoder>();
  if (Method == kMethodZstd) return std::make_unique<TZstdDecoder>();
  return std::make_unique<TLzmaDecoder>(Method == kMethodXz, USize, EndMarker);
#endif
}

}  // namespace tsr
