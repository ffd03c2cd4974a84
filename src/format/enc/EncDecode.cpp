#include "format/enc/EncDecode.h"

#include <optional>

#include "concurrency/WriteBehind.h"
#include "crypto/AesLib.h"

namespace tsr {

namespace {
// Passes writes on and remembers one that failed: the decryptor tells only a
// short write, and a failed write must not read as a wrong password.
class TWriteWatch : public TStream {
 public:
  explicit TWriteWatch(TStream* Dest) : FDest(Dest) {}
  int64_t Read(void* Buffer, int64_t Count) override { return FDest->Read(Buffer, Count); }
  int64_t Write(const void* Buffer, int64_t Count) override {
    const int64_t w = FDest->Write(Buffer, Count);
    if (w < 0) Failed = true;
    return w;
  }
  int64_t Seek(int64_t Offset, int Whence) override { return FDest->Seek(Offset, Whence); }
  int64_t Size() override { return FDest->Size(); }
  void SetTarget(TStream* Dest) { FDest = Dest; }
  bool Failed = false;

 private:
  TStream* FDest;
};

}  // namespace

TErrorCode DecodeEnc(TEncryption& Enc, TStream& Source, TDecodeSink& Sink) {
  const int64_t size = Source.Size();
  std::optional<TWriteBehind> behind;
  TWriteWatch dest(nullptr);  // a failed write must not read as a wrong password
  auto open = [&] {
    if (size > kWriteBehindMin) {
      behind.emplace(*Sink.Stream());
      dest.SetTarget(&*behind);
    } else {
      dest.SetTarget(Sink.Stream());
    }
  };
  TErrorCode writeCode;
  // a second key mode writes into a fresh output
  auto restart = [&] {
    if (behind) writeCode = behind->Finish();
    behind.reset();
    if (writeCode.Ok() && dest.Failed) writeCode = TErrorCode::Of(ecError, errWrite);
    if (!writeCode.Ok()) return false;
    writeCode = Sink.Restart();
    if (!writeCode.Ok()) return false;
    open();
    return true;
  };
  open();
  const bool ok = Enc.DecryptStream(Source, &dest, size, 0, restart);
  if (behind && writeCode.Ok()) writeCode = behind->Finish();
  if (writeCode.Ok() && dest.Failed) writeCode = TErrorCode::Of(ecError, errWrite);
  if (ok && writeCode.Ok()) return {};
  return Enc.Broken()       ? TErrorCode::Of(errUserBreak)
         : !writeCode.Ok()  ? writeCode
         : Enc.ShortWrite() ? TErrorCode::Of(ecError, errDiskFull)
                            : TErrorCode::Of(ecError, errDecrypt);
}

}  // namespace tsr
