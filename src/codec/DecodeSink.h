// Where a decoder's bytes go. The decoder writes blocks into the sink's
// stream and tells it at the end whether the data checked out (CRC,
// authentication code, size); it never knows what the sink does with them:
//
//   TCommitSink   a temporary file that becomes the target (the restore)
//   TNullSink     nothing kept, bytes counted (Verify)
//   TPipeSink     blocks for a reader on another thread (the mount)
//
//   sink.Begin();  ... write into sink.Stream() ...  sink.End(code);
#pragma once
#include <cstdint>

#include "concurrency/BlockPipe.h"
#include "util/ErrorCodes.h"
#include "platform/Stream.h"

namespace tsr {

class TCommitDest;

class TDecodeSink {
 public:
  virtual ~TDecodeSink() = default;
  // Opens the stream the decoder writes into.
  virtual TErrorCode Begin() = 0;
  // The stream, between Begin and End.
  virtual TStream* Stream() = 0;
  // Forgets what came so far and begins again: a second key mode whose
  // verifier matched too writes its plaintext afresh. A sink that has
  // handed bytes on already cannot take them back and answers a failure.
  virtual TErrorCode Restart() = 0;
  // The end: Code is 0 when the data checked out, else why it did not.
  virtual void End(TErrorCode Code) = 0;
};

// The restore's sink: the destination's temporary file. End with a failure
// discards it; the job that knows the file's times commits a good one.
class TCommitSink : public TDecodeSink {
 public:
  explicit TCommitSink(TCommitDest& Dest) : FDest(Dest) {}
  TErrorCode Begin() override;
  TStream* Stream() override;
  TErrorCode Restart() override;
  void End(TErrorCode Code) override;

 private:
  TCommitDest& FDest;
};

// Verify's sink: counts what comes and keeps none of it.
class TNullSink : public TDecodeSink, private TStream {
 public:
  TErrorCode Begin() override { return {}; }
  TStream* Stream() override { return this; }
  TErrorCode Restart() override {
    FCount = 0;
    return {};
  }
  void End(TErrorCode Code) override { FCode = Code; }
  int64_t Count() const { return FCount; }
  TErrorCode Code() const { return FCode; }

 private:
  int64_t Read(void*, int64_t) override { return -1; }
  int64_t Write(const void*, int64_t Count) override {
    FCount += Count;
    return Count;
  }
  int64_t Seek(int64_t Offset, int Whence) override { return Offset == 0 && Whence != SEEK_SET ? FCount : -1; }
  int64_t Size() override { return FCount; }

  int64_t FCount = 0;
  TErrorCode FCode;
};

// A sink that hands its blocks to a reader on another thread through a
// TBlockPipe. End closes the pipe for good data and fails it with the code
// otherwise, so the reader learns at the last block whether the data checked
// out. A reader that goes stops the pipe: the next write fails.
class TPipeSink : public TDecodeSink, private TStream {
 public:
  explicit TPipeSink(TBlockPipe& Pipe) : FPipe(Pipe) {}
  TErrorCode Begin() override { return {}; }
  TStream* Stream() override { return this; }
  TErrorCode Restart() override;
  void End(TErrorCode Code) override;

 private:
  int64_t Read(void*, int64_t) override { return -1; }
  int64_t Write(const void* Buffer, int64_t Count) override;
  int64_t WriteBuffer(TByteBlock& Buffer, int64_t Count) override;
  int64_t Seek(int64_t Offset, int Whence) override { return Offset == 0 && Whence != SEEK_SET ? FPushed : -1; }
  int64_t Size() override { return FPushed; }

  TBlockPipe& FPipe;
  int64_t FPushed = 0;  // the writer's thread only
  bool FEnded = false;
};

}  // namespace tsr
