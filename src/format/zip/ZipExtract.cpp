#include <memory>
#include <vector>

#include "crypto/AesLib.h"
#include "util/Endian.h"
#include "util/ErrorCodes.h"
#include "platform/FileLayer.h"
#include "util/Translate.h"
#include "util/Utf8.h"
#include "concurrency/WriteBehind.h"
#include "codec/SealedDecode.h"
#include "format/zip/ZipReadThread.h"
#include "format/zip/ZipEntry.h"
#include "format/zip/ZipNames.h"
#include "format/zip/ZipCrypto.h"
#include "codec/ZipDecoders.h"
#include "format/zip/ZipFormat.h"
#include "format/zip/ZipMemberDecode.h"
#include "util/TextFormat.h"

namespace tsr {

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
  if (!code.Ok()) return Abandon(code);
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

TZipMemberCodec MemberCodec(const TZipFileInfo& Local, const TPkHeader* Central, bool& HasAes) {
  TZipMemberCodec m;
  m.Flag = Local.Flag;
  m.Method = Local.Method;
  m.TimeStamp = Local.TimeStamp;
  // with a data descriptor the local header holds zeros; the central entry has the values
  const bool descriptor = Central && ((Local.Flag | Central->GpFlag) & kFlagDescriptor) != 0;
  m.Crc = descriptor ? Central->CRC : Local.Crc;
  m.CSize = descriptor ? Central->CSize : Local.CSize;
  m.USize = descriptor ? Central->USize : Local.USize;
  HasAes = Local.HasAesBlock || (Central && Central->EncMode != 0);
  const bool centralAes = !Local.HasAesBlock && HasAes;
  m.EncMode = centralAes ? Central->EncMode : Local.EncMode;
  m.EncVers = centralAes ? Central->EncVers : Local.EncVers;
  m.EncMeth = centralAes ? Central->EncMeth : Local.EncMeth;
  m.EndMarker = Central && (Central->GpFlag & 2);
  return m;
}

TErrorCode TZipReadThread::ExtractData(const TZipFileInfo& Info, TStream* Dest) {
  if (FCentral) {
    // two CRCs that disagree leave no way to tell which one the data should
    // match; only a data descriptor explains a local zero
    const bool descriptor = ((Info.Flag | FCentral->GpFlag) & kFlagDescriptor) != 0;
    if (Info.Crc != FCentral->CRC && !(descriptor && Info.Crc == 0)) {
      FReason = TrUnits("CRC error");
      return TErrorCode::Of(ecError, errRead);
    }
  } else if (Info.Flag & kFlagDescriptor) {
    return TErrorCode::Of(ecError, errRead);  // sizes unknown without the directory
  }
  bool hasAes = false;
  TZipMemberCodec member = MemberCodec(Info, FCentral, hasAes);
  TExtraInfo ex;
  ex.HasAes = hasAes;
  ex.AesVersion = member.EncVers;
  ex.AesVendor = 0x4541;
  ex.AesMode = member.EncMode;
  ex.AesMethod = member.EncMeth;
  ex.Strong = Info.Strong;
  if (TDetail f = CheckMethod(Info.Flag, Info.Method, ex, &FReason); f != errNone) return TErrorCode::Of(ecError, f);
  FReason.clear();

  const int64_t start = FZStream->Position();
  const int64_t size = FZStream->Size();
  if (start < 0 || size < start || member.CSize < 0 || member.USize < 0 || member.CSize > size - start)
    return TErrorCode::Of(ecError, errRead);
  if (FCentral && (FCentral->Overlaps || (FCentral->DataLimit >= 0 && member.CSize > FCentral->DataLimit - start))) {
    // this member's data runs into the next entry: the same bytes would be unpacked twice
    FReason = FormatText(TrUnits("%s overlaps another entry: possible zip bomb"), {FCentral->Name});
    return TErrorCode::Of(ecError, errCorrupt);
  }
  member.Enc = FCrypting;
  member.Password = FPassword;
  member.Break = BreakFlag();
  const TErrorCode code = DecodeZipMember(member, *FZStream, FPipe, *Dest);
  FReason = std::move(member.Reason);
  return code;
}

}  // namespace tsr
