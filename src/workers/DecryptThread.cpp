#include "workers/DecryptThread.h"

#include "crypto/AesLib.h"

namespace tsr {

TDecryptThread::TDecryptThread(const std::string& ASourceName, const std::string& ADestName, TEncryption* AEncryption,
                               bool ASuspend, int ABufSize, TThreadPriority APriority)
    : TCopyThread(HeldTag{}, ASourceName, ADestName, ABufSize, APriority) {
  FCrypting = AEncryption;
  if (FCrypting) {
    FErrFlag = opDecrypt;
    InstallCryptHook();  // the stop flag reaches the decryptor even without a handler
  }
  if (!ASuspend) Resume();
}

void TDecryptThread::Execute() { Finish(FCrypting ? DecryptCopy() : PlainCopy()); }

}  // namespace tsr
