// Shared progress types of the transfer workers.
#pragma once
#include <cstdint>
#include <functional>

namespace tsr {

enum TFileAction : uint8_t {
  acNone,
  acCopy,
  acCompress,
  acUnCompress,
  acEncrypt,
  acDecrypt,
  acVerify,
  acAddVerify,
  acFtpWrite,
  acFtpRead,
  acScan
};

// A negative count announces the total of the phase that starts (-1: unknown);
// a non-negative one is the running count of bytes done in that phase.
using TProgressEvent = std::function<void(TFileAction AAction, int64_t ACount)>;

inline constexpr uint32_t kTransferBufSize = 0x80000;

}  // namespace tsr
