// Zip archives: the worker that extracts one member.
#pragma once
#include <cstdint>
#include <memory>
#include <string>

#include "util/FtGlobal.h"
#include "platform/FileLayer.h"
#include "platform/Stream.h"
#include "job/CopyThread.h"
#include "format/zip/ZipEntry.h"

namespace tsr {

class TEncryption;
struct TZipMemberCodec;

// The member as the decoders take it: the local header's values, with the
// directory entry's (Central, may be null) where the local header defers
// them to a data descriptor or has no AES block of its own. HasAes tells
// whether either has one.
TZipMemberCodec MemberCodec(const TZipFileInfo& Local, const TPkHeader* Central, bool& HasAes);

// Extracts one member from an open archive into a file.
class TZipReadThread : public TCopyThread {
 public:
  // ZStream stands at the member's local header; it is not owned.
  TZipReadThread(const std::string& AFileName, TEncryption* AEncryption, TStream* ZStream, bool ASuspend, int ABufSize,
                 TProgressEvent AOnProgress);
  ~TZipReadThread() override;

  // The member's central directory entry: sizes and CRC when the local header
  // defers them to a data descriptor, the AES block, the Unix mode. Set before
  // the worker runs.
  void SetCentral(const TPkHeader* Entry) { FCentral = Entry; }
  // Time and attributes given to the restored file.
  void SetFileDetails(uint32_t TimeStamp, int Attr, int UnixMode) {
    FTimeStamp = TimeStamp;
    FAttr = Attr;
    FUnixMode = UnixMode;
  }
  // The time as UTC, worked out before the worker runs: workers converting
  // local times at once would contend for the C library's zone lock.
  void SetFileTime(const TFileTime& Time) {
    FTime = Time;
    FHasTime = true;
  }
  // The local header's name when it was refused for leaving the target folder.
  const std::string& RefusedName() const { return FRefusedName; }
  // Password bytes for traditional zip encryption.
  void SetPassword(const std::string& Password) { FPassword = Password; }
  // Why the member failed, finished text; empty when the code says it all.
  const std::string& Reason() const { return FReason; }
  // The stream it reads, kept until the worker goes.
  void AdoptSource(std::unique_ptr<TStream> Source) {
    FOwnSource = std::move(Source);
    FZStream = FOwnSource.get();
  }

 protected:
  void Execute() override;

 private:
  bool ReadLocalHeader(TZipFileInfo& Info, TErrorCode& Code);
  // Reconciles the local header with the directory entry and runs the
  // member decoder (ZipMemberDecode.h) into Dest.
  TErrorCode ExtractData(const TZipFileInfo& Info, TStream* Dest);
  TErrorCode ExtractMember();

  std::unique_ptr<TStream> FOwnSource;
  TStream* FZStream;  // the archive, or FOwnSource
  const TPkHeader* FCentral = nullptr;
  uint32_t FTimeStamp = 0;
  TFileTime FTime;
  bool FHasTime = false;
  int FAttr = 0;
  int FUnixMode = -1;
  std::string FRefusedName;
  std::string FPassword;
  std::string FReason;
};

}  // namespace tsr
