// The gzip member decoders, free of any worker: each reads a source, writes
// into a sink and hears of Pause, Stop and progress only through the byte
// pipeline's control (TBytePipeline::TControl). A worker, `tsrestore cat`
// or a test calls them alike.
//
//   TBytePipeline pipe(kTransferBufSize);
//   TGzDecode gz;
//   gz.Enc = encryption;                      // for a ".gze" body
//   code = DecodeGz(source, pipe, sink, gz);  // header, body, trailer
//   sink.End(code);                           // the caller's
#pragma once
#include <atomic>
#include <cstdint>
#include <string>

#include "codec/BytePipeline.h"
#include "codec/DecodeSink.h"
#include "util/ErrorCodes.h"
#include "platform/Stream.h"

namespace tsr {

class TEncryption;

struct TGzDecode {
  // Settings
  TEncryption* Enc = nullptr;                // an encrypted body needs it; not owned
  const std::atomic<bool>* Break = nullptr;  // the job's stop flag, for the decryption ahead
  // What came of it
  int64_t Consumed = 0;  // source bytes of the members after the first header
  std::string Reason;    // beyond the code ("14 bytes after the end of the gzip data")
};

// A whole member file from its first byte: the first header, then its body
// into Sink, which it begins only once the header checked out. A plain body
// may be followed by further members (as gzip -d reads them), each checked
// against its own trailer; an encrypted one is authenticated before its end
// is told, and a second key mode's plaintext restarts the sink.
// The caller ends the sink.
TErrorCode DecodeGz(TStream& Source, TBytePipeline& Pipe, TDecodeSink& Sink, TGzDecode& Gz);

// The plain members from Start (the first body; the first header said USize,
// from its size subfield when Sized), inflated into Sink.
TErrorCode DecodeGzMembers(TStream& Source, int64_t Start, int64_t USize, bool Sized, TBytePipeline& Pipe,
                           TStream& Sink, TGzDecode& Gz);

// The encrypted body of a ".gze" from Start, USize bytes when inflated.
TErrorCode DecodeGzeBody(TStream& Source, int64_t Start, int64_t USize, TBytePipeline& Pipe, TDecodeSink& Sink,
                         TGzDecode& Gz);

// The first header, with the sizes' fallbacks (no subfield: the rest of the
// file, ISIZE); Sized tells whether the size subfield gave them.
TErrorCode ReadGzFirstHeader(TStream& Stream, std::string& Name, uint32_t& UnixTime, bool& Encrypted, int64_t& CSize,
                             int64_t& USize, bool& Sized);

}  // namespace tsr
