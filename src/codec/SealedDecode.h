// The one way an encrypted stream (salt, verifier, data, code) becomes
// output: its plaintext is decoded into the job's temporary file, and the
// verdict waits for the code at the end, so nothing is committed before the
// data is authenticated. `.gze` bodies and AES zip members both take it.
//
//   TSealedJob job(Enc, Archive, Length, Mode);
//   job.Decode = [&](TStream& Plain, int64_t PlainLen) { return Pipe.Inflate(Plain, Dest, true, PlainLen); };
//   job.Restart = [&] { return EmptyTheOutput(); };   // automatic key modes only
//   TErrorCode code = DecodeSealed(job);               // 0: commit
//
// Two shapes, one verdict:
// - up to kSealedInMemory bytes the stream is decrypted and authenticated
//   into memory first, then decoded: no thread, and a second key mode only
//   empties the memory;
// - larger streams are decrypted on a thread of their own while the job's
//   thread decodes the piece before (the decoder's progress and the Pause
//   gate stay on the job's thread); a second key mode's plaintext reaches
//   the decoder after a mark, and Restart empties the output before it.
#pragma once
#include <atomic>
#include <cstdio>
#include <cstdint>
#include <functional>

#include "util/ErrorCodes.h"
#include "platform/Stream.h"

namespace tsr {

class TEncryption;

// Data read once, front to back, of a known length. A decoder that read
// past its data gives it back with a seek: only the logical position moves,
// nothing is read again.
class TForwardSource : public TStream {
 public:
  explicit TForwardSource(int64_t Length) : FLength(Length) {}
  int64_t Write(const void*, int64_t) override { return -1; }
  int64_t Seek(int64_t Offset, int Whence) override {
    const int64_t base = Whence == SEEK_SET ? 0 : Whence == SEEK_CUR ? FPos : FLength;
    const int64_t p = base + Offset;
    if (p < 0 || p > FLength) return -1;
    FPos = p;
    return FPos;
  }
  int64_t Size() override { return FLength; }

 protected:
  int64_t FLength;
  int64_t FPos = 0;
};

// Streams up to this length (header and code included) are decrypted into memory.
inline constexpr int64_t kSealedInMemory = 0x100000;

struct TSealedJob {
  TSealedJob(TEncryption& AEnc, TStream& ASource, int64_t ALength, int AMode)
      : Enc(AEnc), Source(ASource), Length(ALength), Mode(AMode) {}

  TEncryption& Enc;
  TStream& Source;  // at the stream's first byte; read exactly Length bytes
  int64_t Length;
  int Mode;  // key mode 1..3, or 0: the decryptor's own (automatic: every mode)

  // Decodes the plaintext, PlainLen bytes from Plain's first one; its codes
  // count only when the code at the end matches.
  std::function<TErrorCode(TStream& Plain, int64_t PlainLen)> Decode;
  // Before Decode, once the key is known good (a phase of its own for the progress).
  std::function<void(int64_t PlainLen)> BeforeDecode;
  // Empties the output before a second key mode's plaintext; 0 or why it
  // cannot. Without it no second mode is tried after output was made.
  std::function<TErrorCode()> Restart;
  // Large streams: the plaintext handed to the decoder so far, once per
  // piece, on the job's thread (the decryptor reports nothing meanwhile).
  std::function<void(int64_t Count)> OnPiece;
  // The job's stop flag.
  const std::atomic<bool>* Break = nullptr;
};

// 0, errUserBreak, a failed write of the decoder (errWrite, errDiskFull), the
// code of a failed Restart, errDecrypt for a wrong key or damaged data (it
// explains any fault the decoder met), or the decoder's own code.
TErrorCode DecodeSealed(const TSealedJob& Job);

}  // namespace tsr
