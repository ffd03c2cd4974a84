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
#include <stdexcept>
#include <string>

#include "util/ErrorCodes.h"
#include "util/FtGlobal.h"
#include "platform/PathAt.h"
#include "platform/Stream.h"
#include "format/zip/ZipEntry.h"
#include "format/zip/ZipFileList.h"

namespace tsr {

class TDecodeSink;
class TEncryption;
class TOwnerQueue;
class TZipLinks;
class TZipReadThread;
struct TZipResult;

// Raised by the archive interface; the message is finished text.
class EZipError : public std::runtime_error {
 public:
  EZipError(const std::string& ErrString, TErrorCode ErrNR);
  // The code given at creation with opZip added.
  TErrorCode ZipError() const { return FZipError; }

 private:
  TErrorCode FZipError;
};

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
  // Handles the front end's pending events while an extraction is waited
  // for, and now and then while the directory is read.
  void SetProcessEvents(std::function<void()> Handler) { FProcessEvents = std::move(Handler); }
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
  std::function<void()> FProcessEvents;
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

}  // namespace tsr
