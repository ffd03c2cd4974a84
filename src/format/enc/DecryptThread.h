// Restores an ".enc" file: the whole file is one encrypted stream. Without a
// decryptor the file is copied unchanged (and the codes are a copy's).
#pragma once
#include <string>

#include "job/CopyThread.h"

namespace tsr {

class TDecryptThread : public TCopyThread {
 public:
  // AEncryption may be null; it is not owned. With one, codes carry 0x6000.
  TDecryptThread(const std::string& ASourceName, const std::string& ADestName, TEncryption* AEncryption, bool ASuspend,
                 int ABufSize = kTransferBufSize);

 protected:
  void Execute() override;

 private:
  // One pass of the decryptor straight into the temporary file; a second
  // key mode writes into a fresh one.
  TErrorCode DecryptCopy();
};

}  // namespace tsr
