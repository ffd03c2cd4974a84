// The decoders of a zip member's data, free of the archive and of any
// worker: from the first byte after the local header, each method (stored,
// deflate, Deflate64, bzip2, LZMA, xz, zstd) under no encryption, AES or
// traditional zip encryption, into a sink stream, checked against the
// declared size and CRC. Pause, Stop and progress reach them only through
// the byte pipeline's control (TBytePipeline::TControl).
//
//   TZipMemberCodec m;  m.Method = 8;  m.CSize = ...;  m.USize = ...;  m.Crc = ...;
//   code = DecodeZipMember(m, source, pipe, sink);  // m.Reason tells more
#pragma once
#include <atomic>
#include <cstdint>
#include <string>

#include "codec/BytePipeline.h"
#include "util/ErrorCodes.h"
#include "platform/Stream.h"

namespace tsr {

class TEncryption;

// A member as its local header and directory entry give it, once the two
// have been reconciled and the method checked.
struct TZipMemberCodec {
  uint16_t Flag = 0;       // general purpose flags (encryption, data descriptor)
  uint16_t Method = 0;     // 99 for AES, its method in EncMeth
  uint32_t TimeStamp = 0;  // DOS time: the check byte of traditional encryption with a descriptor
  uint32_t Crc = 0;
  int64_t CSize = 0;
  int64_t USize = 0;
  uint8_t EncMode = 0;                       // AES: key mode 1..3
  uint16_t EncVers = 0;                      // AES: 1 (AE-1, with CRC) or 2
  uint16_t EncMeth = 0;                      // AES: the compression method inside
  bool EndMarker = false;                    // LZMA: the writer put an end mark
  TEncryption* Enc = nullptr;                // AES members; not owned
  std::string Password;                      // traditional encryption: the password's bytes
  const std::atomic<bool>* Break = nullptr;  // the job's stop flag, for the decryption ahead

  std::string Reason;  // out: why it failed, finished text; empty when the code says it all
};

// CSize bytes of Source (the member's data) decoded into Sink. 0, errUserBreak,
// a failed write, errDecrypt (no or a wrong password, damaged encrypted
// data), errFormat (an unknown method), errRead (damaged data, a size or
// CRC that differs) or errCorrupt (output past the declared size).
TErrorCode DecodeZipMember(TZipMemberCodec& Member, TStream& Source, TBytePipeline& Pipe, TStream& Sink);

// Only the compression method: CLen bytes of Source by Method into Sink,
// USize the declared size.
TErrorCode DecodeZipMethod(TZipMemberCodec& Member, uint16_t Method, TStream& Source, TBytePipeline& Pipe,
                           TStream& Sink, int64_t CLen);

}  // namespace tsr
