#include "format/enc/DecryptThread.h"

#include <optional>

#include "crypto/AesLib.h"
#include "concurrency/WriteBehind.h"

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

TDecryptThread::TDecryptThread(const std::string& ASourceName, const std::string& ADestName, TEncryption* AEncryption,
                               bool ASuspend, int ABufSize)
    : TCopyThread(HeldTag{}, ASourceName, ADestName, ABufSize) {
  FCrypting = AEncryption;
  if (FCrypting) {
    FErrFlag = opDecrypt;
    InstallCryptHook();  // the stop flag reaches the decryptor even without a handler
  }
  if (!ASuspend) Resume();
}

void TDecryptThread::Execute() { Finish(FCrypting ? DecryptCopy() : PlainCopy()); }

TErrorCode TDecryptThread::DecryptCopy() {
  TFileTimes times;
  int attr = 0;
  TErrorCode code = OpenStreams(times, attr);
  if (code.Ok()) {
    const int64_t size = sSource->Size();
    std::optional<TWriteBehind> behind;
    TWriteWatch dest(nullptr);  // a failed write must not read as a wrong password
    auto open = [&] {
      if (size > kWriteBehindMin) {
        behind.emplace(*Dest());
        dest.SetTarget(&*behind);
      } else {
        dest.SetTarget(Dest());
      }
    };
    TErrorCode writeCode;
    // a second key mode writes into a fresh temporary file
    auto restart = [&] {
      if (behind) writeCode = behind->Finish();
      behind.reset();
      if (writeCode.Ok() && dest.Failed) writeCode = TErrorCode::Of(ecError, errWrite);
      if (!writeCode.Ok()) return false;
      writeCode = RestartDest();
      if (!writeCode.Ok()) return false;
      open();
      return true;
    };
    open();
    const bool ok = FCrypting->DecryptStream(*sSource, &dest, size, 0, restart);
    if (behind && writeCode.Ok()) writeCode = behind->Finish();
    if (writeCode.Ok() && dest.Failed) writeCode = TErrorCode::Of(ecError, errWrite);
    if (!ok || !writeCode.Ok()) {
      code = FCrypting->Broken()       ? TErrorCode::Of(errUserBreak)
             : !writeCode.Ok()         ? writeCode
             : FCrypting->ShortWrite() ? TErrorCode::Of(ecError, errDiskFull)
                                       : TErrorCode::Of(ecError, errDecrypt);
    }
  }
  if (!code.Ok()) {
    ReleaseStreams();
    DiscardDest();
    return code;
  }
  return FinishFile(times, attr);
}

}  // namespace tsr
