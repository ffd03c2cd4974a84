#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>

#include "crypto/AesLib.h"
#include "util/Endian.h"
#include "util/ErrorCodes.h"
#include "platform/FileLayer.h"
#include "util/Translate.h"
#include "util/Utf8.h"
#include "concurrency/ReadAhead.h"
#include "concurrency/WriteBehind.h"
#include "codec/SealedDecode.h"
#include "format/zip/ZipReadThread.h"
#include "format/zip/ZipEntry.h"
#include "format/zip/ZipNames.h"
#include "format/zip/ZipCrypto.h"
#include "codec/ZipDecoders.h"
#include "format/zip/ZipFormat.h"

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

}  // namespace

// ---------------------------------------------------------- TZipReadThread

TZipReadThread::TZipReadThread(const std::string& AFileName, TEncryption* AEncryption, TStream* ZStream, bool ASuspend,
                               int ABufSize, TProgressEvent AOnProgress)
    : TCopyThread(HeldTag{}, std::string(), AFileName, ABufSize), FZStream(ZStream) {
  FCrypting = AEncryption;
  FErrFlag = opZip;
  SetOnProgress(std::move(AOnProgress));
  // a stop must also reach a decryption in progress
  InstallCryptHook();
  if (!ASuspend) Resume();
}

TZipReadThread::~TZipReadThread() {
  // the thread must end before the members it reads go
  if (!Done()) CancelThread();
  JoinJob();
}

void TZipReadThread::Execute() { Finish(ExtractMember()); }

bool TZipReadThread::ReadLocalHeader(TZipFileInfo& Info, TErrorCode& Code) {
  Code = TErrorCode::Of(ecError, errRead);
  uint8_t h[kLocalSize];
  if (!FZStream->ReadExact(h, kLocalSize) || GetLe32(h) != kSigLocal) return false;
  Info.Flag = GetLe16(h + 6);
  Info.Method = GetLe16(h + 8);
  Info.TimeStamp = GetLe32(h + 10);
  Info.Crc = GetLe32(h + 14);
  Info.CSize = GetLe32(h + 18);
  Info.USize = GetLe32(h + 22);
  const uint16_t n = GetLe16(h + 26), m = GetLe16(h + 28);
  std::vector<uint8_t> var(static_cast<size_t>(n) + m);
  if (!FZStream->ReadExact(var.data(), static_cast<int64_t>(var.size()))) return false;
  std::string raw(reinterpret_cast<const char*>(var.data()), n);
  // a damaged block ends the walk; the member data still starts after the field
  TExtraInfo ex = WalkExtra(var.data() + n, m, Info.USize, Info.CSize, nullptr);
  const uint16_t madeBy = FCentral ? FCentral->MadeBy : 0;
  Info.Filename = DecodeZipName(raw, Info.Flag, madeBy, var.data() + n, m);
  if (ex.HasAes) {
    Info.HasAesBlock = true;
    Info.EncVers = ex.AesVersion;
    Info.EncMeth = ex.AesMethod;
    Info.EncMode = ex.AesMode;
  }
  Info.Strong = ex.Strong;
  Code = {};
  return true;
}

TErrorCode TZipReadThread::ExtractMember() {
  FDest.SetCreateMode(ArchiveFileMode(FUnixMode));
  TErrorCode code = CreateDest();
  TZipFileInfo info;
  if (code.Ok()) ReadLocalHeader(info, code);
  if (code.Ok() && !IsSafeZipName(info.Filename)) {
    FRefusedName = info.Filename;
    code = TErrorCode::Of(ecError, errExtract);
  }
  if (code.Ok()) {
    // large members write behind the unpacking; small ones are not worth a thread
    const int64_t expected = FCentral ? FCentral->USize : info.USize;
    if (expected > kWriteBehindMin) {
      TWriteBehind behind(*Dest());
      code = behind.Finish(ExtractData(info, &behind));
    } else {
      code = ExtractData(info, Dest());
    }
  }
  if (!code.Ok()) {
    ReleaseStreams();
    DiscardDest();
    return code;
  }
  if (FHasTime) {
    const TFileTime t = FTime;
    return CommitDest(
        ArchiveFileMode(FUnixMode),
        [t](const TTimesTarget& File) {
          TFileTimes times;
          times.Valid = true;
          times.LastWriteTime = t;
          return SetFileTimesOn(File, times, false, false);  // the write time alone
        },
        FAttr);
  }
  // a DOS date of 0 means no time was stored (Go's writer, APKs): the file keeps its own
  if ((FTimeStamp >> 16) == 0)
    return CommitDest(
        ArchiveFileMode(FUnixMode), [](const TTimesTarget&) { return 0; }, FAttr);
  return FinishFileDos(FTimeStamp, FAttr, FUnixMode);
}

TErrorCode TZipReadThread::ExtractData(TZipFileInfo& Info, TStream* Dest) {
  if (FCentral) {
    // two CRCs that disagree leave no way to tell which one the data should
    // match; only a data descriptor explains a local zero
    const bool descriptor = ((Info.Flag | FCentral->GpFlag) & kFlagDescriptor) != 0;
    if (Info.Crc != FCentral->CRC && !(descriptor && Info.Crc == 0)) {
      FReason = TrUnits("CRC error");
      return TErrorCode::Of(ecError, errRead);
    }
    // with a data descriptor the local header holds zeros; the central entry has the values
    if (descriptor) {
      Info.CSize = FCentral->CSize;
      Info.USize = FCentral->USize;
      Info.Crc = FCentral->CRC;
    }
    if (!Info.HasAesBlock && FCentral->EncMode != 0) {
      Info.HasAesBlock = true;
      Info.EncVers = FCentral->EncVers;
      Info.EncMeth = FCentral->EncMeth;
      Info.EncMode = FCentral->EncMode;
    }
  } else if (Info.Flag & kFlagDescriptor) {
    return TErrorCode::Of(ecError, errRead);  // sizes unknown without the directory
  }
  TExtraInfo ex;
  ex.HasAes = Info.HasAesBlock;
  ex.AesVersion = Info.EncVers;
  ex.AesVendor = 0x4541;
  ex.AesMode = Info.EncMode;
  ex.AesMethod = Info.EncMeth;
  ex.Strong = Info.Strong;
  if (TDetail f = CheckMethod(Info.Flag, Info.Method, ex, &FReason); f != errNone) return TErrorCode::Of(ecError, f);
  FReason.clear();

  const int64_t start = FZStream->Position();
  const int64_t size = FZStream->Size();
  if (start < 0 || size < start || Info.CSize < 0 || Info.USize < 0 || Info.CSize > size - start)
    return TErrorCode::Of(ecError, errRead);
  if (FCentral && (FCentral->Overlaps || (FCentral->DataLimit >= 0 && Info.CSize > FCentral->DataLimit - start))) {
    // this member's data runs into the next entry: the same bytes would be unpacked twice
    FReason = FormatText(TrUnits("%s overlaps another entry: possible zip bomb"), {FCentral->Name});
    return TErrorCode::Of(ecError, errCorrupt);
  }
  // output past the declared size ends the member at once
  FPipe.SetMaxOutput(Info.USize);

  if (Info.Method == kMethodAes) return ExtractEncrypted(Info, Dest);
  if (Info.Flag & kFlagEncrypted) return ExtractZipCrypto(Info, Dest);

  DoProgress(acUnCompress, -Info.CSize);
  TErrorCode code;
  if (Info.CSize > kReadAheadMin) {
    // a large member is read on a thread of its own while the last part unpacks
    TReadAhead ahead(*FZStream, Info.CSize);
    code = DecodeData(Info.Method, &ahead, Dest, Info.CSize, Info.USize);
  } else {
    code = DecodeData(Info.Method, FZStream, Dest, Info.CSize, Info.USize);
  }
  if (code.Ok() && FPipe.Written() != Info.USize) {
    FReason = TrUnits("size differs from the size in the header");
    code = TErrorCode::Of(ecError, errRead);
  }
  if (code.Ok() && Info.Crc != FPipe.Crc()) {
    FReason = TrUnits("CRC error");
    code = TErrorCode::Of(ecError, errRead);
  }
  return code;
}

TErrorCode TZipReadThread::DecodeData(uint16_t Method, TStream* Source, TStream* Dest, int64_t CLen, int64_t USize) {
  TErrorCode code;
  if (Method == kMethodStored) {
    if (CLen != USize) {
      FReason = TrUnits("size differs from the size in the header");
      return TErrorCode::Of(ecError, errRead);
    }
    code = FPipe.Copy(*Source, Dest, USize);
  } else if (Method == kMethodDeflate) {
    code = FPipe.Inflate(*Source, Dest, CLen);
  } else if (IsLibraryMethod(Method)) {
    std::unique_ptr<TLibDecoder> dec = MakeLibDecoder(Method, USize, FCentral && (FCentral->GpFlag & 2));
    code = dec ? FPipe.Decode(*dec, *Source, Dest, CLen) : TErrorCode::Of(ecError, errRead);
  } else {
    FReason = MethodText(Method);
    return TErrorCode::Of(ecError, errFormat);
  }
  // the only limit the unpacking enforces is the declared size
  if (code == TErrorCode::Of(ecError, errCorrupt) && FReason.empty())
    FReason = TrUnits("size differs from the size in the header");
  else if (code == TErrorCode::Of(ecError, errRead) && FReason.empty())
    FReason = TrUnits("the compressed data is damaged");
  return code;
}

TErrorCode TZipReadThread::ExtractZipCrypto(TZipFileInfo& Info, TStream* Dest) {
  if (FPassword.empty()) return TErrorCode::Of(ecError, errDecrypt);
  if (Info.CSize < kZipCryptoHeader) {
    FReason = TrUnits("size differs from the size in the header");
    return TErrorCode::Of(ecError, errRead);
  }
  uint8_t raw[kZipCryptoHeader];
  if (!FZStream->ReadExact(raw, kZipCryptoHeader)) return TErrorCode::Of(ecError, errRead);
  // the last header byte repeats the CRC's high byte, or with a data
  // descriptor the high byte of the DOS time
  const uint8_t check =
      (Info.Flag & kFlagDescriptor) ? static_cast<uint8_t>(Info.TimeStamp >> 8) : static_cast<uint8_t>(Info.Crc >> 24);
  // Windows writers take the password's ANSI bytes, Unix ones its UTF-8 bytes
  std::string candidates[2] = {FPassword, Cp1252ToUtf8(FPassword)};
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
  DoProgress(acUnCompress, -len);
  TZipCryptoStream plain(*FZStream, keys, len);
  TErrorCode code = DecodeData(Info.Method, &plain, Dest, len, Info.USize);
  if (code == TErrorCode::Of(errUserBreak) || code == TErrorCode::Of(ecError, errWrite) ||
      code == TErrorCode::Of(ecError, errDiskFull))
    return code;
  // one wrong password in 256 passes the check byte; its data then fails
  // here, and cannot be told from damaged data
  if (!code.Ok() || FPipe.Written() != Info.USize || FPipe.Crc() != Info.Crc) {
    FReason.clear();
    return TErrorCode::Of(ecError, errDecrypt);
  }
  return {};
}

TErrorCode TZipReadThread::ExtractEncrypted(TZipFileInfo& Info, TStream* Dest) {
  if (!FCrypting) return TErrorCode::Of(ecError, errDecrypt);
  const int mode = Info.EncMode;
  const int64_t plainLen = Info.CSize - (SaltLength(mode) + 2) - FCrypting->GetTrailerSize();
  if (plainLen < 0) return TErrorCode::Of(ecError, errRead);
  const bool stored = Info.EncMeth == kMethodStored;
  if (stored && plainLen != Info.USize) {
    FReason = TrUnits("size differs from the size in the header");
    return TErrorCode::Of(ecError, errRead);
  }
  DoProgress(acDecrypt, -Info.CSize);
  FPipe.SetCrcWanted(Info.EncVers == 1);  // AE-2 leaves the CRC out: the code alone checks the data
  // Decrypted and unpacked into the temporary file, which replaces the
  // destination only when the code at the end matches.
  TSealedJob job(*FCrypting, *FZStream, Info.CSize, mode);
  job.Break = BreakFlag();
  job.BeforeDecode = [&](int64_t PlainLen) { DoProgress(acUnCompress, -PlainLen); };
  job.Decode = [&](TStream& Plain, int64_t PlainLen) {
    return DecodeData(Info.EncMeth, &Plain, Dest, PlainLen, Info.USize);
  };
  TErrorCode code = DecodeSealed(job);
  if (code == TErrorCode::Of(ecError, errDecrypt)) FReason.clear();  // the code explains any fault of the unpacking
  if (code.Ok() && FPipe.Written() != Info.USize) {
    FReason = TrUnits("size differs from the size in the header");
    code = TErrorCode::Of(ecError, errRead);
  }
  // AE-1 keeps the CRC of the plaintext; AE-2 leaves it out
  if (code.Ok() && Info.EncVers == 1 && Info.Crc != FPipe.Crc()) {
    FReason = TrUnits("CRC error");
    code = TErrorCode::Of(ecError, errRead);
  }
  return code;
}

}  // namespace tsr
