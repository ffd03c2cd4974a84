/*
 * Restores one file on a worker thread: opened streams feed the decoder, and the first code that
 * fails sends the output to Abandon instead of FinishFile.
 */
#include "format/enc/DecryptThread.h"

#include "crypto/AesLib.h"
#include "format/enc/EncDecode.h"

namespace tsr {

TDecryptThread::TDecryptThread(const std::string& ASourceName, const std::string& ADestName, TEncryption* AEncryption,
                               bool ASuspend, int ABufSize)
    : TCopyThread(HeldTag{}, ASourceName, ADestName, ABufSize) {
  FCrypting = AEncryption;
  if (FCrypting) {
    FErrFlag = opDecrypt;
    InstallCryptHook();  // the stop flag reaches the decryptor even without a handler
  }
  // Resume comes last, because Execute reads FCrypting and must find it and the hook already set.
  if (!ASuspend) Resume();
}

void TDecryptThread::Execute() { Finish(FCrypting ? DecryptCopy() : PlainCopy()); }

TErrorCode TDecryptThread::DecryptCopy() {
  TFileTimes times;
  int attr = 0;
  TErrorCode code = OpenStreams(times, attr);
  if (code.Ok()) code = DecodeEnc(*FCrypting, *sSource, *FSink);
  if (!code.Ok()) return Abandon(code);
  return FinishFile(times, attr);
}

}  // namespace tsr
