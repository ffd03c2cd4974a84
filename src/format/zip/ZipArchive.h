// Zip archives: the archive object and its reader of the directory and the
// members.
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
#include <string>

#include "util/ErrorCodes.h"
#include "util/FtGlobal.h"
#include "platform/PathAt.h"
#include "platform/Stream.h"
#include "format/zip/ZipEntry.h"
#include "format/zip/ZipFileList.h"
#include "format/zip/ZipResult.h"

namespace tsr {

class TDecodeSink;
class TEncryption;
class TOwnerQueue;
class TZipLinks;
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
  // Opens the archive; Opened() tells whether that worked.
  TZipRead(const std::string& ZipName, const std::string& Password = {}, int AKeyMode = 0,
           int ABufSize = static_cast<int>(kTransferBufSize));
  ~TZipRead() override;

  // The open's outcome: ok, or 0x4102 with "Error opening <archive>". Every
  // call below answers it too while the archive is not open.
  const TZipResult& Opened() const { return FOpened; }

  // Every call below answers a failure as a result whose code has opZip
  // added, with its finished message; nothing here throws.
  //
  // Reads the directory once; fails on a damaged archive, and with
  // errUserBreak when a stop ends the read (the directory stays unread).
  TZipResult ReadDirectory();
  const TZipFileList& Directory() const { return FileList; }
  int64_t DirectoryOffset() const { return bod; }

  // Extracts the member whose local header is at Offset into DestFilename,
  // then gives it TimeStamp and Attr, on the calling thread's watch (a large
  // member on a worker thread it waits for). A failed member leaves no file
  // behind and an existing file untouched.
  TZipResult ExtractToFile(int64_t Offset, uint32_t TimeStamp, int Attr, const std::string& DestFilename);
  // The same for a directory entry (uses its sizes, CRC and Unix mode too).
  TZipResult ExtractToFile(const TPkHeader& Entry, const std::string& DestFilename);
  // Makes the sink every extraction writes its data into instead of a file
  // (Verify's null sink); empty: the file beside the destination.
  using TSinkMaker = std::function<std::unique_ptr<TDecodeSink>()>;
  void SetSinkMaker(TSinkMaker Maker) { FSinkMaker = std::move(Maker); }
  // Restores a symbolic-link entry as a link at TargetRoot/EntryPath, when its
  // text is relative and stays inside TargetRoot; fails otherwise. Create
  // false only checks the entry (the link is not made).
  TZipResult ExtractLink(const TPkHeader& Entry, const std::string& TargetRoot, const std::string& EntryPath,
                         bool Create = true);
  // Ends a reading of the directory in progress; any thread. A stop before
  // the read began is not one for it.
  void StopDirectoryRead() { FStopRead.store(true); }

  // A worker of its own for Entry, not started: it reads the archive by
  // positioned reads, so that several run at once, and decrypts with Crypt
  // (null without a password). Fails when the entry cannot be extracted; a
  // folder entry is made here and leaves Worker null.
  TZipResult MemberWorker(const TPkHeader& Entry, const std::string& DestFilename, TDestPlace Place, TEncryption* Crypt,
                          std::unique_ptr<TZipReadThread>& Worker);
  // The result of a finished MemberWorker, as ExtractToFile answers it.
  TZipResult CheckMember(const TZipReadThread& Worker, const std::string& DestFilename);

 private:
  // Result as handed out: opZip added to a failure's code.
  static TZipResult Public(TZipResult Result);
  TZipResult Extract(const TPkHeader* Entry, int64_t Offset, uint32_t TimeStamp, int Attr,
                     const std::string& DestFilename);
  TZipResult Prepare(const TPkHeader* Entry, int64_t Offset, uint32_t TimeStamp, int Attr,
                     const std::string& DestFilename, TDestPlace Place, TEncryption* Crypt,
                     std::unique_ptr<TZipReadThread>& Worker);
  TZipResult Outcome(const TZipReadThread& Worker, const std::string& DestFilename);

  TZipResult FOpened;
  std::atomic<bool> FStopRead{false};  // a stop while the directory is read
  int64_t bod = 0;
  bool FDirRead = false;
  TSinkMaker FSinkMaker;
  std::unique_ptr<TZipLinks> FLinks;  // made at the first link entry
};

}  // namespace tsr
