// Zip archives: the archive object, the reader of the central directory and
// the worker that extracts one member into a file.
//
// Every field of an archive is outside input: sizes, counts, offsets and
// lengths are checked against the archive before anything is read or
// allocated by them, and an entry name that would leave the target folder
// ("..") is refused with an error of its own; an absolute name is restored
// below the target.
#pragma once
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <unordered_map>
#include <vector>

#include "util/FtGlobal.h"
#include "platform/Stream.h"
#include "job/CopyThread.h"

namespace tsr {

class TEncryption;
struct TZipResult;
class TZipLinks;

// Raised by the archive interface; the message is finished text.
class EZipError : public std::runtime_error {
 public:
  EZipError(const std::string& ErrString, TErrorCode ErrNR);
  // The code given at creation with opZip added.
  TErrorCode ZipError() const { return FZipError; }

 private:
  TErrorCode FZipError;
};

// One entry of the central directory.
class TPkHeader {
 public:
  std::string FName;          // the name bytes as stored, undecoded
  TDetail ErrCode = errNone;  // errNone, or errFormat when the entry cannot be extracted
  uint32_t TimeStamp = 0;     // DOS date-time (local time)
  uint32_t CRC = 0;
  uint16_t GpFlag = 0;
  uint16_t Attr = 0;  // low 16 bits of the external attributes
  uint16_t CompMethode = 0;
  uint16_t EncVers = 0;  // AES block: vendor version (1 = AE-1, 2 = AE-2), 0 without one
  uint16_t EncMeth = 0;  // AES block: compression method of the plaintext
  int64_t Offset = 0;    // local header
  int64_t CSize = 0;
  int64_t USize = 0;
  bool IsDir = false;
  bool IsAE2 = false;  // an AES member without a usable CRC (AE-2)
  bool Zip64 = false;

  uint16_t MadeBy = 0;      // "version made by": host in the high byte
  uint32_t ExtAttr = 0;     // the whole external attributes
  uint8_t EncMode = 0;      // AES key strength 1..3 from the AES block, 0 without one
  std::string Name;         // the decoded name, as listed in the directory
  std::string Root;         // the absolute start taken off the name ("/", "C:/"), empty for a relative one
  std::string ErrReason;    // with ErrCode: why the entry cannot be extracted, finished text
  bool HasUtcTime = false;  // MTime holds the modification time of a 0x000a, 0x5455 or 0x5855 block
  TFileTime MTime;          // UTC
  int64_t DataLimit = -1;   // where the next entry (or the directory) begins; the member must end before it
  bool Overlaps = false;    // shares its local header with another entry
  bool Encrypted() const { return (GpFlag & 1) != 0; }
  // A symbolic link made on Unix: the member data is the link text.
  bool IsLink() const;
  // The modification time as UTC Unix seconds: the exact time when the entry
  // carries one, else the DOS date-time read as local time.
  uint32_t UnixTime() const;
  bool HasDataDescriptor() const { return (GpFlag & 8) != 0; }
  // rwx bits for the restored file when the archive was made on Unix, else -1
  int UnixMode() const;
  // The attributes to give the restored file (read-only follows the Unix mode).
  int FileAttr() const;
};

// The directory: decoded names ("/" separated) in central directory order,
// each with its header. Lookups ignore letter case and treat "\" as "/".
class TZipFileList {
 public:
  struct TItem {
    std::string Name;
    std::unique_ptr<TPkHeader> Header;
  };
  int Count() const { return static_cast<int>(FItems.size()); }
  const std::string& Strings(int i) const { return FItems[static_cast<size_t>(i)].Name; }
  TPkHeader* Objects(int i) const { return FItems[static_cast<size_t>(i)].Header.get(); }
  // Index of the first entry of that name, or -1.
  int IndexOf(const std::string& Name) const;
  // Index of the entry whose local header is at Offset, or -1.
  int IndexOfOffset(int64_t Offset) const;
  void Add(std::string Name, std::unique_ptr<TPkHeader> Header);
  void Clear();
  std::vector<TItem>::const_iterator begin() const { return FItems.begin(); }
  std::vector<TItem>::const_iterator end() const { return FItems.end(); }

 private:
  std::vector<TItem> FItems;
  mutable std::unordered_map<std::string, int> FByName;  // built on the first lookup
  mutable std::unordered_map<int64_t, int> FByOffset;
};

// The local header of the member being extracted.
struct TZipFileInfo {
  std::string Filename;
  uint16_t Flag = 0;
  uint16_t Method = 0;
  uint32_t TimeStamp = 0;
  uint32_t Crc = 0;
  int64_t CSize = 0;
  int64_t USize = 0;
  uint8_t EncMode = 0;  // AES block of the local header
  uint16_t EncVers = 0;
  uint16_t EncMeth = 0;
  bool HasAesBlock = false;
  bool Strong = false;  // a PKWARE strong encryption block (0x0017)
};

// Decodes stored name bytes: UTF-8 (flag bit 11, or an Info-ZIP Unicode path
// field whose CRC matches); without the flag, a name from a DOS or Windows
// host as code page 437, one from elsewhere as UTF-8 when it is valid UTF-8.
// Bytes that are none of these (and, in such a name, "%") are kept as %XX,
// so that two names never decode alike. "\" becomes "/". An absolute start
// ("/", "C:", "//server/share/") is taken off and, with Root, handed back.
std::string DecodeZipName(const std::string& Raw, uint16_t GpFlag, uint16_t MadeBy, const uint8_t* Extra,
                          size_t ExtraLen, std::string* Root = nullptr);
// The warning for an entry whose absolute start was taken off.
std::string RootTakenText(const std::string& Root, const std::string& Name);
// The name of a compression method ("Deflate64"), empty for an unknown number.
std::string ZipMethodName(uint16_t Method);
// True when the file is a regular file that ends like a zip archive: an end
// of central directory record (behind a comment, if any) whose directory
// the reader finds, whatever the name (.zipx, .jar, a self-extracting one).
bool IsZipArchive(const std::string& FileName);
// True when the name stays below the folder it is extracted into: not
// absolute, no drive prefix, no ".." component, no NUL byte, not empty.
bool IsSafeZipName(const std::string& Name);
// The message for a name refused by IsSafeZipName (control bytes shown as
// "?"); an empty name has a message of its own.
std::string UnsafeNameText(const std::string& Name);
// True when the file is a part of a split (multi-volume) zip archive that
// cannot be read alone: a ".z01" ... ".z99" part, or a first part that
// begins with the split marker.
bool IsSplitZipPart(const std::string& FileName);
// The message for a part of a split archive.
std::string SplitArchiveText(const std::string& Name);

class TZipReadThread;

// The open archive file with its settings and decryptor.
class TZip : public TStream {
 public:
  // AMode: open flags (O_RDONLY for reading).
  TZip(const std::string& ZipName, const std::string& Password, int AKeyMode, int ABufSize, int AMode);
  ~TZip() override;
  TZip(const TZip&) = delete;
  TZip& operator=(const TZip&) = delete;

  // Password: Windows-1252 bytes; empty drops the decryptor.
  void InitEncryption(const std::string& Password, int AKeyMode);

  const TProgressEvent& OnProgress() const { return FOnProgress; }
  void SetOnProgress(TProgressEvent Handler);
  // The queue of the thread that owns the run (see TCopyThread); without one
  // the archive makes its own, served by the thread that extracts.
  void SetOwnerQueue(TOwnerQueue& Queue) { FQueue = &Queue; }
  TOwnerQueue& OwnerQueue();
  // Called now and then while the directory is read, so that its reader
  // can take a Stop (StopDirectoryRead).
  void SetDirectoryPoll(std::function<void()> Handler) { FDirectoryPoll = std::move(Handler); }
  TEncryption* Encryption() const { return FEncryption.get(); }
  // The password bytes for traditional zip encryption; empty without one.
  const std::string& Password() const { return FPassword; }
  const std::string& Name() const { return ZName; }

  // the archive file as a stream (read by the extraction worker)
  int64_t Read(void* Buffer, int64_t Count) override;
  int64_t Write(const void* Buffer, int64_t Count) override;
  int64_t Seek(int64_t Offset, int Whence) override;
  int64_t Size() override;
  // Reads at Offset, leaving the position alone; safe from several threads.
  int64_t ReadAt(void* Buffer, int64_t Count, int64_t Offset);

 protected:
  int64_t FPos = 0;
  int64_t FSize = -1;  // read once
  std::unique_ptr<TFileStream> FFile;
  int32_t FBufferSize;
  std::unique_ptr<TEncryption> FEncryption;
  std::string FPassword;
  TProgressEvent FOnProgress;
  std::function<void()> FDirectoryPoll;
  std::string ZName;
  TZipFileList FileList;
  TOwnerQueue* FQueue = nullptr;
  std::unique_ptr<TOwnerQueue> FOwnQueue;  // when no owner passed one
};

// Reads the central directory and extracts members.
class TZipRead : public TZip {
 public:
  // Raises EZipError (0x4102) when the archive cannot be opened.
  TZipRead(const std::string& ZipName, const std::string& Password = {}, int AKeyMode = 0,
           int ABufSize = static_cast<int>(kTransferBufSize));
  ~TZipRead() override;

  // Reads the directory once; raises EZipError on a damaged archive, and
  // errUserBreak when a Cancel ends the read (the directory stays unread).
  void ReadDirectory();
  const TZipFileList& Directory() const { return FileList; }
  int64_t DirectoryOffset() const { return bod; }

  // Extracts the member whose local header is at Offset into DestFilename,
  // then gives it TimeStamp and Attr, on the calling thread's watch (a large
  // member on a worker thread it waits for). Raises EZipError on any failure;
  // a failed member leaves no file behind and an existing file untouched.
  void ExtractToFile(int64_t Offset, uint32_t TimeStamp, int Attr, const std::string& DestFilename);
  // The same for a directory entry (uses its sizes, CRC and Unix mode too).
  void ExtractToFile(const TPkHeader& Entry, const std::string& DestFilename);
  // Makes the sink every extraction writes its data into instead of a file
  // (Verify's null sink); empty: the file beside the destination.
  using TSinkMaker = std::function<std::unique_ptr<TDecodeSink>()>;
  void SetSinkMaker(TSinkMaker Maker) { FSinkMaker = std::move(Maker); }
  // Restores a symbolic-link entry as a link at TargetRoot/EntryPath, when its
  // text is relative and stays inside TargetRoot; raises EZipError otherwise.
  // Create false only checks the entry (the link is not made).
  void ExtractLink(const TPkHeader& Entry, const std::string& TargetRoot, const std::string& EntryPath,
                   bool Create = true);
  // Ends a reading of the directory in progress; any thread. A stop before
  // the read began is not one for it.
  void StopDirectoryRead() { FStopRead.store(true); }

  // A worker of its own for Entry, not started: it reads the archive by
  // positioned reads, so that several run at once, and decrypts with Crypt
  // (null without a password). Raises EZipError when the entry cannot be
  // extracted; a folder entry is made here and answers null.
  std::unique_ptr<TZipReadThread> MemberWorker(const TPkHeader& Entry, const std::string& DestFilename,
                                               TDestPlace Place, TEncryption* Crypt);
  // The result of a finished MemberWorker, raised as ExtractToFile raises it.
  void CheckMember(const TZipReadThread& Worker, const std::string& DestFilename);

 private:
  // Throws EZipError when Result is a failure.
  static void Check(const TZipResult& Result);
  TZipResult Extract(const TPkHeader* Entry, int64_t Offset, uint32_t TimeStamp, int Attr,
                     const std::string& DestFilename);
  TZipResult Prepare(const TPkHeader* Entry, int64_t Offset, uint32_t TimeStamp, int Attr,
                     const std::string& DestFilename, TDestPlace Place, TEncryption* Crypt,
                     std::unique_ptr<TZipReadThread>& Worker);
  TZipResult Outcome(const TZipReadThread& Worker, const std::string& DestFilename);

  std::atomic<bool> FStopRead{false};  // a stop while the directory is read
  int64_t bod = 0;
  bool FDirRead = false;
  TSinkMaker FSinkMaker;
  std::unique_ptr<TZipLinks> FLinks;  // made at the first link entry
};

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
  TErrorCode ExtractData(TZipFileInfo& Info, TStream* Dest);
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
