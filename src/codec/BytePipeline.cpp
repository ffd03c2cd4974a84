#include "codec/BytePipeline.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <utility>

#include "concurrency/ThreadCaches.h"
#include "codec/RawInflate.h"
#include "codec/ZipDecoders.h"

namespace tsr {

namespace {
constexpr int64_t kInflateRefill = 0x20000;  // input refills of the raw inflater
constexpr int64_t kDecoderRefill = 0x40000;  // input refills of the library decoders
constexpr int64_t kKernelCopyBuffers = 16;   // buffers per kernel copy call

// What the last pipeline of a thread leaves to the next: files restored one
// after another would otherwise allocate a buffer and an inflater each.
// Plain pointers, freed by ReleaseThreadCaches (concurrency/ThreadCaches.h).
thread_local TByteBlock* tSpareBlock = nullptr;
thread_local TRawInflate* tSpareInflate = nullptr;
std::atomic<int64_t> gSparesHeld{0};

void ReleaseSpares() {
  if (tSpareBlock) gSparesHeld.fetch_sub(1);
  if (tSpareInflate) gSparesHeld.fetch_sub(1);
  delete tSpareBlock;
  tSpareBlock = nullptr;
  delete tSpareInflate;
  tSpareInflate = nullptr;
}

[[maybe_unused]] const bool kSparesRegistered = (RegisterThreadCache(&ReleaseSpares), true);

void KeepSpareBlock(TByteBlock& Block) {
  if (!tSpareBlock) {
    tSpareBlock = new TByteBlock;
    gSparesHeld.fetch_add(1);
    NoteThreadCache();
  }
  if (Block.capacity() > tSpareBlock->capacity()) tSpareBlock->swap(Block);
}
}  // namespace

int64_t TBytePipeline::SparesHeld() { return gSparesHeld.load(); }

TTransferBuffer::~TTransferBuffer() {
  if (FData.capacity() > 0) KeepSpareBlock(FData);
}

void TTransferBuffer::Grow() {
  if (FData.capacity() < FSize && tSpareBlock && tSpareBlock->capacity() >= FSize) FData.swap(*tSpareBlock);
  FData.resize(FSize);
}

TBytePipeline::TBytePipeline(uint32_t BufSize)
    : FBuffer(std::max<uint32_t>(BufSize, 1)), FBufSize(std::max<uint32_t>(BufSize, 1)) {}

TBytePipeline::~TBytePipeline() {
  if (FInflate && !tSpareInflate) {
    tSpareInflate = FInflate.release();
    gSparesHeld.fetch_add(1);
    NoteThreadCache();
  }
}

void TBytePipeline::Reset() {
  FCrcTotal = 0;
  FWrittenTotal = 0;
  FProduced = 0;
  FStep = {};
}

bool TBytePipeline::KernelCopy(TStream& Source, TStream& Sink, int64_t& Remaining, TErrorCode& Code) {
  auto* source = dynamic_cast<TFileStream*>(&Source);
  auto* sink = dynamic_cast<TFileStream*>(&Sink);
  if (!source || !sink) return false;
  while (Remaining > 0) {
    // The kernel moves several buffers' worth per call; the notifications
    // still come once per buffer, and Stop still ends the job at one.
    const int64_t step = std::min<int64_t>(static_cast<int64_t>(FBufSize) * kKernelCopyBuffers, Remaining);
    errno = 0;
    const int64_t c = sink->CopyFrom(*source, step);
    if (c < 0 && (errno == EXDEV || errno == EINVAL || errno == ENOSYS || errno == EOPNOTSUPP))
      return false;  // this pair of files cannot: copy through the buffer
#ifdef EDQUOT
    const bool full = errno == ENOSPC || errno == EDQUOT;
#else
    const bool full = errno == ENOSPC;
#endif
    if (c < step && !full) {
      Code = c < 0 ? TErrorCode::Of(ecError, errWrite) : TErrorCode::Of(ecError, errRead);
      return true;
    }
    const int64_t copied = c < 0 ? 0 : c;
    for (int64_t done = 0; done < step;) {
      const int64_t piece = std::min<int64_t>(FBufSize, step - done);
      FWrittenTotal += piece;
      FStep.Out += piece;
      Report(acCopy, FWrittenTotal);
      done += piece;
      if (done > copied) {
        Code = TErrorCode::Of(ecError, errDiskFull);
        return true;
      }
      if (!Proceed()) {
        Code = TErrorCode::Of(errUserBreak);
        return true;
      }
    }
    Remaining -= step;
  }
  return true;
}

TErrorCode TBytePipeline::Copy(TStream& Source, TStream* Sink, int64_t Length) {
  FStep = {};
  TErrorCode code;
  int64_t remaining = Length;
  if (!FCrcWanted && Sink && KernelCopy(Source, *Sink, remaining, code)) {
    FStep.Ended = code.Ok();
    return code;
  }
  while (remaining > 0 && code.Ok()) {
    const int64_t n = std::min<int64_t>(FBufSize, remaining);
    const int64_t r = Source.Read(FBuffer.data(), n);
    if (r != n) return TErrorCode::Of(ecError, errRead);
    FWrittenTotal += r;
    FStep.Out += r;
    Report(acCopy, FWrittenTotal);
    if (FCrcWanted) FCrcTotal = Crc32Update(FCrcTotal, FBuffer.data(), static_cast<size_t>(r));
    if (FStepCrc) FStep.Crc = Crc32Update(FStep.Crc, FBuffer.data(), static_cast<size_t>(r));
    const int64_t w = Sink ? Sink->Write(FBuffer.data(), r) : r;
    if (w < 0)
      code = TErrorCode::Of(ecError, errWrite);
    else if (w < r)
      code = TErrorCode::Of(ecError, errDiskFull);
    if (!Proceed()) code = TErrorCode::Of(errUserBreak);
    remaining -= r;
  }
  FStep.Ended = code.Ok();
  return code;
}

TErrorCode TBytePipeline::Inflate(TStream& Source, TStream* Sink, int64_t Length) {
  FStep = {};
  int64_t limit = Length;
  if (limit <= 0) {
    const int64_t size = Source.Size(), pos = Source.Position();
    limit = (size >= 0 && pos >= 0) ? size - pos : 0;
  }
  const size_t refill = static_cast<size_t>(std::min<int64_t>(kInflateRefill, std::max<int64_t>(limit, 1)));
  if (FIn.size() < refill) FIn.resize(refill);
  if (!FInflate && tSpareInflate) {
    FInflate.reset(std::exchange(tSpareInflate, nullptr));
    gSparesHeld.fetch_sub(1);
  }
  if (!FInflate) FInflate = std::make_unique<TRawInflate>();
  TRawInflate& state = *FInflate;
  state.Reset();
  state.SetInput(nullptr, 0);
  int64_t readTotal = 0;
  TErrorCode code;
  do {
    state.SetOutput(FBuffer.data(), FBufSize);
    while (state.AvailOut() > 0 && !FStep.Ended) {
      if (state.AvailIn() == 0) {
        const int64_t n = std::min<int64_t>(static_cast<int64_t>(refill), limit - readTotal);
        // a stream that reads ahead lends its block: no copy into FIn
        const uint8_t* in = FIn.data();
        int64_t r = n > 0 ? Source.Lend(in, n) : 0;
        if (r == TStream::kNoLend) {
          in = FIn.data();
          r = Source.Read(FIn.data(), n);
        }
        if (r < 0) return TErrorCode::Of(ecError, errRead);
        readTotal += r;
        state.SetInput(in, static_cast<uint32_t>(r));
        // no new input: still call the inflater, whose bit buffer may hold
        // the rest of the stream after the output buffer filled up
      }
      const uint32_t inBefore = state.AvailIn(), outBefore = state.AvailOut();
      if (!state.Run()) return TErrorCode::Of(ecError, errRead);
      if (state.Finished()) {
        FStep.Ended = true;
        // give back what was read past the end of the deflate data
        const int64_t unused = state.Unused();
        if (unused > 0 && Source.Seek(-unused, SEEK_CUR) < 0) return TErrorCode::Of(ecError, errRead);
      } else if (state.AvailIn() == inBefore && state.AvailOut() == outBefore) {
        if (state.AvailIn() > 0)
          return TErrorCode::Of(ecError, errRead);  // no progress on available input: corrupt data
        break;                                      // input exhausted before the end of the stream: a short delivery
      }
    }
    const uint32_t c = FBufSize - state.AvailOut();
    code = Emit(Sink, c);
    if (c != FBufSize || FStep.Ended) break;
  } while (code.Ok());
  return code;
}

TErrorCode TBytePipeline::Decode(TLibDecoder& Decoder, TStream& Source, TStream* Sink, int64_t Length) {
  FStep = {};
  if (!Decoder.Init()) return TErrorCode::Of(ecError, errRead);
  const size_t refill = static_cast<size_t>(std::min<int64_t>(kDecoderRefill, std::max<int64_t>(Length, 1)));
  if (FIn.size() < refill) FIn.resize(refill);
  const uint8_t* ip = FIn.data();
  size_t il = 0;
  int64_t readTotal = 0;
  bool exhausted = false;
  TErrorCode code;
  while (code.Ok() && !FStep.Ended) {
    uint8_t* op = FBuffer.data();
    size_t ol = FBufSize;
    while (ol > 0 && !FStep.Ended) {
      if (il == 0 && !exhausted) {
        const int64_t n = std::min<int64_t>(static_cast<int64_t>(refill), Length - readTotal);
        const int64_t r = n > 0 ? Source.Read(FIn.data(), n) : 0;
        if (r < 0 || (n > 0 && r == 0)) return TErrorCode::Of(ecError, errRead);
        readTotal += r;
        ip = FIn.data();
        il = static_cast<size_t>(r);
        exhausted = readTotal >= Length;
      }
      const size_t ilBefore = il, olBefore = ol;
      const int st = Decoder.Step(ip, il, op, ol);
      if (st < 0) return TErrorCode::Of(ecError, errRead);
      if (st == 1) FStep.Ended = true;
      if (!FStep.Ended && il == ilBefore && ol == olBefore) {
        if (il > 0) return TErrorCode::Of(ecError, errRead);  // no progress on the input it has
        if (exhausted) break;                                 // everything given, nothing more comes
      }
    }
    const uint32_t c = FBufSize - static_cast<uint32_t>(ol);
    code = Emit(Sink, c);
    if (!FStep.Ended && c == 0 && exhausted && il == 0) break;
  }
  if (!code.Ok()) return code;
  // the input must end the compressed stream (zstd: on a complete frame)
  if (!FStep.Ended && !Decoder.Complete()) return TErrorCode::Of(ecError, errRead);
  return {};
}

TErrorCode TBytePipeline::Emit(TStream* Sink, uint32_t Count) {
  if (FCrcWanted) FCrcTotal = Crc32Update(FCrcTotal, FBuffer.data(), Count);
  if (FStepCrc) FStep.Crc = Crc32Update(FStep.Crc, FBuffer.data(), Count);
  FStep.Out += Count;
  FProduced += Count;
  if (FMaxOutput >= 0 && FStep.Out > FMaxOutput) return TErrorCode::Of(ecError, errCorrupt);
  if (FReportOutput) Report(acUnCompress, FProduced);
  // the sink may take the buffer and leave another: nothing below reads it
  const int64_t w = Sink ? Sink->WriteBuffer(FBuffer.Block(), Count) : Count;
  if (w >= 0) FWrittenTotal += w;
  if (w < 0) return TErrorCode::Of(ecError, errWrite);
  if (w < Count) return TErrorCode::Of(ecError, errDiskFull);
  if (!Proceed()) return TErrorCode::Of(errUserBreak);
  return {};
}

}  // namespace tsr
