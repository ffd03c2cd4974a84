#include "codec/DecodeSink.h"

#include "job/CommitDest.h"

namespace tsr {

TErrorCode TCommitSink::Begin() { return FDest.Create(); }

TStream* TCommitSink::Stream() { return FDest.Stream(); }

TErrorCode TCommitSink::Restart() {
  FDest.Discard();
  return FDest.Create();
}

void TCommitSink::End(TErrorCode Code) {
  // a failed job leaves the file that stood there as it was
  if (!Code.Ok() && !Code.IsWarning()) FDest.Discard();
}

TErrorCode TPipeSink::Restart() {
  if (FPushed == 0) return {};
  return TErrorCode::Of(ecError, errDecrypt);  // the reader has the first key mode's bytes already
}

void TPipeSink::End(TErrorCode Code) {
  if (FEnded) return;
  FEnded = true;
  if (Code.Ok() || Code.IsWarning())
    FPipe.Close();
  else
    FPipe.Fail(Code);
}

int64_t TPipeSink::Write(const void* Buffer, int64_t Count) {
  if (Count <= 0) return 0;
  TBlockPipe::TBlock block;
  if (!FPipe.Acquire(block)) return -1;
  block.assign(static_cast<const uint8_t*>(Buffer), static_cast<const uint8_t*>(Buffer) + Count);
  FPipe.Push(std::move(block));
  FPushed += Count;
  return Count;
}

int64_t TPipeSink::WriteBuffer(TByteBlock& Buffer, int64_t Count) {
  if (Count <= 0) return 0;
  TBlockPipe::TBlock block;
  if (!FPipe.Acquire(block)) return -1;
  // the decoder's buffer goes as it is and a free block comes back: no copy
  const size_t size = Buffer.size();
  block.swap(Buffer);
  block.resize(static_cast<size_t>(Count));
  if (Buffer.size() < size) Buffer.resize(size);
  FPipe.Push(std::move(block));
  FPushed += Count;
  return Count;
}

}  // namespace tsr
