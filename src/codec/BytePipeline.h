// The byte pipeline of one job: a source read in pieces, a decoder (copy,
// raw inflate, a library method) and a sink. Every buffer of output passes
// one place, Emit: CRC, the output limit, progress, the write, then the
// Pause gate and the stop flag.
//
//   TBytePipeline pipe(kTransferBufSize);
//   pipe.SetControl({Report, Proceed});   // how the job is told and held
//   pipe.SetMaxOutput(DeclaredSize);      // a lying size must not fill the disk
//   code = pipe.Inflate(Source, Sink, CompressedLength);
//   // pipe.Crc(), pipe.Written(), pipe.Step() tell what came out
//
// It belongs to the thread that runs the job.
#pragma once
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "util/ErrorCodes.h"
#include "util/FtGlobal.h"
#include "platform/Stream.h"

namespace tsr {

class TLibDecoder;
class TRawInflate;

// The transfer buffer: never zero-filled (every byte is
// written before it is read).
class TTransferBuffer {
 public:
  explicit TTransferBuffer(size_t n) : FSize(n) {}
  // Its block goes to the next buffer made on this thread.
  ~TTransferBuffer();
  TTransferBuffer(const TTransferBuffer&) = delete;
  TTransferBuffer& operator=(const TTransferBuffer&) = delete;
  // Allocated at its first use: a copy inside the kernel needs none.
  uint8_t* data() {
    if (FData.size() < FSize) Grow();
    return FData.data();
  }
  size_t size() const { return FSize; }
  // The block itself, for a sink that takes it and leaves another.
  TByteBlock& Block() {
    data();
    return FData;
  }

 private:
  void Grow();
  TByteBlock FData;
  size_t FSize;
};

class TBytePipeline {
 public:
  struct TControl {
    // A running count of the output (or of a copy's input), once per buffer.
    std::function<void(TFileAction Action, int64_t Count)> Report;
    // After each buffer: waits out a pause; false when the job is to stop.
    std::function<bool()> Proceed;
  };
  // What the last decoding step (Copy, Inflate, Decode) gave.
  struct TStep {
    int64_t Out = 0;     // bytes handed to the sink
    uint32_t Crc = 0;    // their CRC-32, when SetStepCrc asked for it
    bool Ended = false;  // the compressed stream ended (not only its input)
  };

  explicit TBytePipeline(uint32_t BufSize);
  ~TBytePipeline();
  TBytePipeline(const TBytePipeline&) = delete;
  TBytePipeline& operator=(const TBytePipeline&) = delete;

  void SetControl(TControl Control) { FControl = std::move(Control); }
  // false: nothing checks CrcTotal, so it is not kept, and a plain copy may
  // move its bytes inside the kernel (step CRCs stay as SetStepCrc asks).
  void SetCrcWanted(bool Wanted) { FCrcWanted = Wanted; }
  // Output bytes one step may give; -1: no limit.
  void SetMaxOutput(int64_t Max) { FMaxOutput = Max; }
  // false: the unpacked output is not reported (another count is).
  void SetReportOutput(bool Report) { FReportOutput = Report; }
  // true: each step also keeps the CRC of its own output (gzip members).
  void SetStepCrc(bool Wanted) { FStepCrc = Wanted; }

  uint32_t Crc() const { return FCrcTotal; }
  int64_t Written() const { return FWrittenTotal; }
  const TStep& Step() const { return FStep; }
  uint8_t* Buffer() { return FBuffer.data(); }
  uint32_t BufSize() const { return FBufSize; }
  // Forgets the output so far (a second key mode writes it again).
  void Reset();
  // Buffers and inflaters kept for the next pipeline, by all threads together.
  static int64_t SparesHeld();

  // Copies Length bytes; each buffer is reported as acCopy with the running total.
  TErrorCode Copy(TStream& Source, TStream* Sink, int64_t Length);
  // Raw deflate from at most Length bytes of Source (<= 0: the rest of it).
  // Input read past the end of the deflate data is given back with a seek.
  // Input that ends before the deflate data does is a short delivery, not
  // an error: Step().Ended tells.
  TErrorCode Inflate(TStream& Source, TStream* Sink, int64_t Length);
  // A library decoder over Length bytes of Source; the input must end its
  // stream (Step().Ended, or a decoder that calls it complete).
  TErrorCode Decode(TLibDecoder& Decoder, TStream& Source, TStream* Sink, int64_t Length);
  // Hands on Count bytes of the buffer: CRC, the limit, progress, the
  // write, then Pause and Stop. 0 or the code that ends the job.
  TErrorCode Emit(TStream* Sink, uint32_t Count);

  // The control, for a decoder's own steps between buffers (a member's
  // header, a phase's size): without one it reports nothing and never stops.
  bool Proceed() const { return !FControl.Proceed || FControl.Proceed(); }
  void Report(TFileAction Action, int64_t Count) const {
    if (FControl.Report) FControl.Report(Action, Count);
  }

 private:
  // Copy inside the kernel; answers false when this pair of files cannot.
  bool KernelCopy(TStream& Source, TStream& Sink, int64_t& Remaining, TErrorCode& Code);

  TControl FControl;
  TTransferBuffer FBuffer;
  uint32_t FBufSize;
  bool FCrcWanted = true;
  bool FReportOutput = true;
  bool FStepCrc = false;
  uint32_t FCrcTotal = 0;     // CRC-32 of all output since Reset
  int64_t FWrittenTotal = 0;  // bytes the sink took since Reset (a copy: bytes read)
  int64_t FMaxOutput = -1;    // output bytes one step may give; -1: no limit
  int64_t FProduced = 0;      // output handed to Emit since Reset: the reported count
  TStep FStep;
  std::unique_ptr<TRawInflate> FInflate;  // made once, reset per stream
  std::vector<uint8_t> FIn;               // input refills of the inflater and decoders
};

}  // namespace tsr
