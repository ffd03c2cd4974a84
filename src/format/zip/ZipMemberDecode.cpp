#include "format/zip/ZipMemberDecode.h"

#include <algorithm>
#include <cstring>
#include <memory>

#include "codec/SealedDecode.h"
#include "codec/ZipDecoders.h"
#include "concurrency/ReadAhead.h"
#include "crypto/AesLib.h"
#include "format/zip/ZipCrypto.h"
#include "format/zip/ZipFormat.h"
#include "util/TextFormat.h"
#include "util/Translate.h"

namespace tsr {

namespace {

// The plaintext of a member under traditional zip encryption, read and
// decrypted on the way; the 12-byte header has been taken off already.
class TZipCryptoStream : public TForwardSource {
 public:
  TZipCryptoStream(TStream& Source, const TZipCryptoKeys& Keys, int64_t Length)
      : TForwardSource(Length), FSource(Source), FKeys(Keys) {}
  int64_t Read(void* Buffer, int64_t Count) override {
    const int64_t n = std::min<int64_t>(Count, FLength - FRead);
    if (n <= 0) return 0;
    const int64_t got = FSource.Read(Buffer, n);
    if (got <= 0) return got;
    ZipCryptoDecrypt(&FKeys, static_cast<uint8_t*>(Buffer), static_cast<size_t>(got));
    FRead += got;
    FPos = FRead;
    return got;
  }

 private:
  TStream& FSource;
  TZipCryptoKeys FKeys;
  int64_t FRead = 0;
};

// Traditional zip encryption: the 12-byte header checks the password, the
// CRC the data.
TErrorCode DecodeZipCrypto(TZipMemberCodec& Info, TStream& Source, TBytePipeline& Pipe, TStream& Sink) {
  if (Info.Password.empty()) return TErrorCode::Of(ecError, errDecrypt);
  if (Info.CSize < kZipCryptoHeader) {
    Info.Reason = TrUnits("size differs from the size in the header");
    return TErrorCode::Of(ecError, errRead);
  }
  uint8_t raw[kZipCryptoHeader];
  if (!Source.ReadExact(raw, kZipCryptoHeader)) return TErrorCode::Of(ecError, errRead);
  // the last header byte repeats the CRC's high byte, or with a data
  // descriptor the high byte of the DOS time
  const uint8_t check =
      (Info.Flag & kFlagDescriptor) ? static_cast<uint8_t>(Info.TimeStamp >> 8) : static_cast<uint8_t>(Info.Crc >> 24);
  // Windows writers take the password's ANSI bytes, Unix ones its UTF-8 bytes
  std::string candidates[2] = {Info.Password, Cp1252ToUtf8(Info.Password)};
  TZipCryptoKeys keys;
  bool matched = false;
  for (const std::string& pwd : candidates) {
    if (matched || (&pwd != &candidates[0] && pwd == candidates[0])) continue;
    ZipCryptoInit(&keys, pwd.data(), pwd.size());
    uint8_t head[kZipCryptoHeader];
    std::memcpy(head, raw, kZipCryptoHeader);
    ZipCryptoDecrypt(&keys, head, kZipCryptoHeader);
    matched = head[kZipCryptoHeader - 1] == check;
  }
  if (!matched) return TErrorCode::Of(ecError, errDecrypt);
  const int64_t len = Info.CSize - kZipCryptoHeader;
  Pipe.Report(acUnCompress, -len);
  TZipCryptoStream plain(Source, keys, len);
  TErrorCode code = DecodeZipMethod(Info, Info.Method, plain, Pipe, Sink, len);
  if (code == TErrorCode::Of(errUserBreak) || code == TErrorCode::Of(ecError, errWrite) ||
      code == TErrorCode::Of(ecError, errDiskFull))
    return code;
  // one wrong password in 256 passes the check byte; its data then fails
  // here, and cannot be told from damaged data
  if (!code.Ok() || Pipe.Written() != Info.USize || Pipe.Crc() != Info.Crc) {
    Info.Reason.clear();
    return TErrorCode::Of(ecError, errDecrypt);
  }
  return {};
}

// AES (WinZip AE-1, AE-2): decrypted and unpacked into the sink, whose
// verdict waits for the code at the end.
TErrorCode DecodeAes(TZipMemberCodec& Info, TStream& Source, TBytePipeline& Pipe, TStream& Sink) {
  if (!Info.Enc) return TErrorCode::Of(ecError, errDecrypt);
  const int mode = Info.EncMode;
  const int64_t plainLen = Info.CSize - (SaltLength(mode) + 2) - Info.Enc->GetTrailerSize();
  if (plainLen < 0) return TErrorCode::Of(ecError, errRead);
  const bool stored = Info.EncMeth == kMethodStored;
  if (stored && plainLen != Info.USize) {
    Info.Reason = TrUnits("size differs from the size in the header");
    return TErrorCode::Of(ecError, errRead);
  }
  Pipe.Report(acDecrypt, -Info.CSize);
  Pipe.SetCrcWanted(Info.EncVers == 1);  // AE-2 leaves the CRC out: the code alone checks the data
  // Decrypted and unpacked into the temporary file, which replaces the
  // destination only when the code at the end matches.
  TSealedJob job(*Info.Enc, Source, Info.CSize, mode);
  job.Break = Info.Break;
  job.BeforeDecode = [&](int64_t PlainLen) { Pipe.Report(acUnCompress, -PlainLen); };
  job.Decode = [&](TStream& Plain, int64_t PlainLen) {
    return DecodeZipMethod(Info, Info.EncMeth, Plain, Pipe, Sink, PlainLen);
  };
  TErrorCode code = DecodeSealed(job);
  if (code == TErrorCode::Of(ecError, errDecrypt)) Info.Reason.clear();  // the code explains any fault of the unpacking
  if (code.Ok() && Pipe.Written() != Info.USize) {
    Info.Reason = TrUnits("size differs from the size in the header");
    code = TErrorCode::Of(ecError, errRead);
  }
  // AE-1 keeps the CRC of the plaintext; AE-2 leaves it out
  if (code.Ok() && Info.EncVers == 1 && Info.Crc != Pipe.Crc()) {
    Info.Reason = TrUnits("CRC error");
    code = TErrorCode::Of(ecError, errRead);
  }
  return code;
}

}  // namespace

TErrorCode DecodeZipMethod(TZipMemberCodec& Member, uint16_t Method, TStream& Source, TBytePipeline& Pipe,
                           TStream& Sink, int64_t CLen) {
  const int64_t USize = Member.USize;
  TErrorCode code;
  if (Method == kMethodStored) {
    if (CLen != USize) {
      Member.Reason = TrUnits("size differs from the size in the header");
      return TErrorCode::Of(ecError, errRead);
    }
    code = Pipe.Copy(Source, &Sink, USize);
  } else if (Method == kMethodDeflate) {
    code = Pipe.Inflate(Source, &Sink, CLen);
  } else if (IsLibraryMethod(Method)) {
    std::unique_ptr<TLibDecoder> dec = MakeLibDecoder(Method, USize, Member.EndMarker);
    code = dec ? Pipe.Decode(*dec, Source, &Sink, CLen) : TErrorCode::Of(ecError, errRead);
  } else {
    Member.Reason = MethodText(Method);
    return TErrorCode::Of(ecError, errFormat);
  }
  // the only limit the unpacking enforces is the declared size
  if (code == TErrorCode::Of(ecError, errCorrupt) && Member.Reason.empty())
    Member.Reason = TrUnits("size differs from the size in the header");
  else if (code == TErrorCode::Of(ecError, errRead) && Member.Reason.empty())
    Member.Reason = TrUnits("the compressed data is damaged");
  return code;
}

TErrorCode DecodeZipMember(TZipMemberCodec& Member, TStream& Source, TBytePipeline& Pipe, TStream& Sink) {
  // output past the declared size ends the member at once
  Pipe.SetMaxOutput(Member.USize);
  if (Member.Method == kMethodAes) return DecodeAes(Member, Source, Pipe, Sink);
  if (Member.Flag & kFlagEncrypted) return DecodeZipCrypto(Member, Source, Pipe, Sink);

  Pipe.Report(acUnCompress, -Member.CSize);
  TErrorCode code;
  if (Member.CSize > kReadAheadMin) {
    // a large member is read on a thread of its own while the last part unpacks
    TReadAhead ahead(Source, Member.CSize);
    code = DecodeZipMethod(Member, Member.Method, ahead, Pipe, Sink, Member.CSize);
  } else {
    code = DecodeZipMethod(Member, Member.Method, Source, Pipe, Sink, Member.CSize);
  }
  if (code.Ok() && Pipe.Written() != Member.USize) {
    Member.Reason = TrUnits("size differs from the size in the header");
    code = TErrorCode::Of(ecError, errRead);
  }
  if (code.Ok() && Member.Crc != Pipe.Crc()) {
    Member.Reason = TrUnits("CRC error");
    code = TErrorCode::Of(ecError, errRead);
  }
  return code;
}

}  // namespace tsr
