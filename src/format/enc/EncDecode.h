// The ".enc" decoder, free of any worker: the whole source is one encrypted
// stream, decrypted into a sink. Pause and progress reach it through the
// decryptor's own handler, Stop through its break flag, as the caller set them.
//
//   sink.Begin();
//   code = DecodeEnc(enc, source, sink);  // 0: authentic
//   sink.End(code);
#pragma once
#include "codec/DecodeSink.h"
#include "util/ErrorCodes.h"
#include "platform/Stream.h"

namespace tsr {

class TEncryption;

// Decrypts Source from its position to its end into the begun Sink; when a
// second automatic key mode's verifier also matches, the sink is restarted
// and the plaintext written again. 0, errUserBreak, a failed write (errWrite,
// errDiskFull), the code of a failed restart, or errDecrypt for a wrong key
// or damaged data.
TErrorCode DecodeEnc(TEncryption& Enc, TStream& Source, TDecodeSink& Sink);

}  // namespace tsr
