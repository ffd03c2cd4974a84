/*
 * Answers header queries, tests file names by extension and unpacks a gzip file on a worker
 * thread. The worker opens its source, passes it with the pipeline and sink to DecodeGz, then
 * either finishes the destination with the source's times and attributes or abandons it.
 */
#include "format/gzip/GzFile.h"

#include <cctype>
#include <string>

#include "format/gzip/GzDecode.h"

namespace tsr {

namespace {

// The folder part is cut off first, so a dot in a folder name does not count: "a.gz/data" gives an
// empty string, "x.tar.GZ" gives ".gz".
std::string LowerExtension(const std::string& FileName) {
  auto slash = FileName.find_last_of(PathDelim);
  std::string last = slash == std::string::npos ? FileName : FileName.substr(slash + 1);
  auto dot = last.find_last_of('.');
  if (dot == std::string::npos) return std::string();
  std::string ext = last.substr(dot);
  // tolower is undefined for negative values, which a plain char holding a UTF-8 byte may have.
  for (auto& c : ext) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return ext;
}

}  // namespace

TErrorCode ReadGzHeader(TStream& Stream, std::string& Name, uint32_t& UnixTime, bool& Encrypted, int64_t& CSize,
                        int64_t& USize) {
  bool sized = false;
  return ReadGzFirstHeader(Stream, Name, UnixTime, Encrypted, CSize, USize, sized);
}

bool ReadGzInfo(TStream& Stream, TGzFileInfo& Info) {
  if (!ReadGzHeader(Stream, Info.Filename, Info.UnixTime, Info.Encrypted, Info.CSize, Info.USize).Ok()) return false;
  Info.Attr = static_cast<uint16_t>(FileGetAttrLong(Info.Filename, false) & 0xFFFF);
  return true;
}

bool GetGzFileInfo(const std::string& FileName, TGzFileInfo& Info) {
  auto s = TFileStream::OpenRead(LongPath(FileName));
  if (!s) return false;
  return ReadGzInfo(*s, Info);
}

bool IsGzFile(const std::string& FileName) { return LowerExtension(FileName) == ".gz"; }
bool IsGzeFile(const std::string& FileName) { return LowerExtension(FileName) == ".gze"; }
bool IsEncFile(const std::string& FileName) { return LowerExtension(FileName) == ".enc"; }

TGUnZipThread::TGUnZipThread(const std::string& ASourceName, const std::string& ADestName, TEncryption* AEncryption,
                             bool ASuspend, int ABufSize)
    : TCopyThread(HeldTag{}, ASourceName, ADestName, ABufSize) {
  FCrypting = AEncryption;
  FErrFlag = opGunzip;
  if (FCrypting) InstallCryptHook();  // the stop flag reaches the decryptor even without a handler
  // Resume comes last, so that Execute finds the decryptor and error flag already set.
  if (!ASuspend) Resume();
}

void TGUnZipThread::Execute() { Finish(UnpackGz()); }

TErrorCode TGUnZipThread::UnpackGz() {
  TFileTimes times;
  int attr = 0;
  bool found = false;
  sSource = OpenSourceFile(SourceName, times, attr, FSourceMode, found);
  // A missing source is told apart from one that exists but cannot be opened, which gives errOpen
  // below.
  if (!found) return TErrorCode::Of(ecError, errNotFound);
  if (DestName.empty() && Commits()) return TErrorCode::Of(ecError, errCreate);
  attr &= 0xFFFF;
  if (!sSource) return TErrorCode::Of(ecError, errOpen);

  // the decoder begins the sink: a new file gets the source's permission bits
  if (FSourceMode >= 0) FDest.SetCreateMode(static_cast<unsigned>(FSourceMode));
  TGzDecode gz;
  gz.Enc = FCrypting;
  gz.Break = BreakFlag();
  TErrorCode code = DecodeGz(*sSource, FPipe, *FSink, gz);
  // Taken over before the code is looked at, so a failed decode also leaves its reason and byte
  // count.
  FReason = std::move(gz.Reason);
  CTotal = gz.Consumed;
  if (code.Ok()) {
    code = FinishFile(times, attr);
    // An error from FinishFile falls through to Abandon, just as a decoding error does.
    if (code.Category() != ecError) return code;  // 0 or a warning: the file was replaced
  }
  return Abandon(code);
}

}  // namespace tsr
