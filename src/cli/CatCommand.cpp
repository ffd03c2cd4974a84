/*
 * Writes the decoded bytes of one stored file or one zip entry to standard output. RunCat checks
 * the output and the source, reads the zip directory when the path runs into an archive, asks for
 * a password when the data is encrypted and hands over to CatEntry or CatStored. Both write
 * through TStdoutSink, whose byte count decides whether a wrong password may be tried again: only
 * while nothing has gone out. Their TCatResult comes back to RunCat, which makes the exit status
 * and the message from it.
 */
#include "cli/CatCommand.h"

#include <cerrno>
#include <memory>

#include "cli/DisplayText.h"
#include "cli/TerminalHost.h"
#include "crypto/AesLib.h"
#include "engine/EngineSupport.h"
#include "engine/RestoreMain.h"
#include "engine/RunText.h"
#include "util/ErrorCodes.h"
#include "platform/FileLayer.h"
#include "util/TextFormat.h"
#include "util/Translate.h"
#include "util/Utf8.h"
#include "codec/DecodeSink.h"
#include "codec/BytePipeline.h"
#include "format/enc/EncDecode.h"
#include "format/gzip/GzDecode.h"
#include "format/gzip/GzFile.h"
#include "format/zip/ZipArchive.h"
#include "format/zip/ZipReadThread.h"
#include "format/zip/ZipEntry.h"

namespace tsr::cli {

namespace {

constexpr int kExitFailed = 1;
constexpr int kExitUsage = 2;

// Standard output as a sink: every block goes out as it comes. What went
// out cannot come back, so a second key mode only starts over before that.
class TStdoutSink : public TDecodeSink, private TStream {
 public:
  TErrorCode Begin() override { return {}; }
  TStream* Stream() override { return this; }
  // Once bytes are out the answer is errDecrypt, which RunCat does not take for a reason to ask
  // again, since Written is then above zero.
  TErrorCode Restart() override { return FWritten == 0 ? TErrorCode() : TErrorCode::Of(ecError, errDecrypt); }
  void End(TErrorCode) override {}
  int64_t Written() const { return FWritten; }
  int Errno() const { return FErrno; }

 private:
  int64_t Read(void*, int64_t) override { return -1; }
  int64_t Write(const void* Buffer, int64_t Count) override {
    const int64_t w = WriteStdout(static_cast<const uint8_t*>(Buffer), Count);
    if (w < 0) {
      // Kept at once, as a later call may change errno. RunCat tells a reader that went away from
      // other write errors by this value.
      FErrno = errno;
      return -1;
    }
    FWritten += w;
    return w;
  }
  // Can tell the position but not move it. An offset of 0 from the current place or from the end
  // gives the count so far, as both are the same here; Seek(0, SEEK_SET) fails even before the
  // first byte.
  int64_t Seek(int64_t Offset, int Whence) override { return Offset == 0 && Whence != SEEK_SET ? FWritten : -1; }
  int64_t Size() override { return FWritten; }

  int64_t FWritten = 0;
  int FErrno = 0;
};

struct TCatResult {
  TErrorCode Code;
  std::string Message;  // the failure as the restore words it
  int64_t Written = 0;
  int Errno = 0;  // of a failed write to standard output
};

// Runs an archive member's worker on its thread and waits for it; its sink is standard output.
TCatResult RunWorker(TCopyThread& Worker) {
  auto sink = std::make_unique<TStdoutSink>();
  // Taken before the move, because the worker owns the sink from SetSink on. The counts are read
  // after WaitFor, when the thread no longer changes them, and this relies on the worker still
  // holding the sink then.
  TStdoutSink& out = *sink;
  Worker.SetSink(std::move(sink));
  Worker.Start();
  Worker.WaitFor();
  TCatResult r;
  r.Code = Worker.ErrorCode();
  r.Written = out.Written();
  r.Errno = out.Errno();
  return r;
}

// A stored file's decoder runs here: nothing else goes on meanwhile, so no
// worker's thread is worth its start.
TCatResult CatStored(const std::string& Path, const std::string& Password) {
  std::unique_ptr<TEncryption> crypt;
  // Without a password crypt stays null: the gzip branch passes that on as gz.Enc, and the .enc
  // branch is not chosen, as it dereferences crypt.
  if (!Password.empty()) crypt = std::make_unique<TEncryption>(Password, 0, static_cast<int>(kTransferBufSize));
  const bool gzip = IsGzFile(Path) || IsGzeFile(Path);
  const bool enc = IsEncFile(Path) && crypt;
  // Goes into the error code on failure, so that the code names the step that failed.
  const TOperation op = gzip ? opGunzip : enc ? opDecrypt : opCopy;
  TCatResult r;
  std::unique_ptr<TFileStream> source = TFileStream::OpenRead(LongPath(Path));
  if (!source) {
    r.Code = TErrorCode::Of(ecError, errOpen).WithOperation(op);
    return r;
  }
  TStdoutSink out;
  TBytePipeline pipe(kTransferBufSize);
  TErrorCode code;
  if (gzip) {
    TGzDecode gz;
    gz.Enc = crypt.get();
    code = DecodeGz(*source, pipe, out, gz);
    if (!code.Ok()) r.Message = gz.Reason;
  } else if (code = out.Begin(); code.Ok()) {
    // The gzip branch hands over the sink without a Begin here; these two begin it first and leave
    // the data alone if that fails.
    if (enc) {
      code = DecodeEnc(*crypt, *source, out);
    } else {
      pipe.SetCrcWanted(false);  // nothing checks the CRC of a plain copy
      code = pipe.Copy(*source, out.Stream(), source->Size());
    }
  }
  out.End(code);
  r.Code = code.Ok() ? code : code.WithOperation(op);
  r.Written = out.Written();
  r.Errno = out.Errno();
  return r;
}

TCatResult CatEntry(TZipRead& Zip, const TPkHeader& Entry, const std::string& Password) {
  TCatResult r;
  // Set anew on each call, since one TZipRead serves all the tries of the loop in RunCat.
  Zip.InitEncryption(Password, 0);
  std::unique_ptr<TZipReadThread> worker;
  TZipResult z = Zip.MemberWorker(Entry, Entry.Name, {}, Zip.Encryption(), worker);
  // No failure but no worker either counts as an entry that is not there; RunWorker needs a worker
  // to run.
  if (z.Ok() && !worker) z = {TErrorCode::Of(opZip, ecError, errNotFound), NotInArchiveText(Entry.Name)};
  if (z.Ok()) {
    r = RunWorker(*worker);
    // Comes after the worker has ended. A failure found here replaces the code and the message,
    // while Written and Errno stay, so RunCat still sees a broken pipe.
    z = Zip.CheckMember(*worker, Entry.Name);
  }
  if (!z.Ok()) {
    r.Code = z.Code;
    r.Message = z.Text;
  }
  return r;
}

// The name is enough for .enc and .gze. A .gz may be encrypted too, which its file information
// tells; when that cannot be read the answer is false and the file is decoded without a password.
bool Encrypted(const std::string& Path) {
  if (IsEncFile(Path) || IsGzeFile(Path)) return true;
  TGzFileInfo info;
  return IsGzFile(Path) && GetGzFileInfo(Path, info) && info.Encrypted;
}

}  // namespace

int RunCat(const TCliArgs& Args, const std::string* Password, std::string& Error, bool& BrokenPipe) {
  BrokenPipe = false;
  if (StdoutIsTerminal() && !Args.Force) {
    Error = Tr("standard output is a terminal: cat writes the file's bytes there only with --force");
    return kExitUsage;
  }
  // Before the first byte: in text mode Windows would turn each LF into CR LF and so change the
  // data.
  SetStdoutBinary();
  const std::string& source = Args.Operands.front();
  std::string path = source, inner;
  const bool inZip = SplitZipPath(path, inner);
  if (inZip && inner.empty()) {
    Error = FormatText(Tr("%s is a zip archive: cat writes one of its entries (ARCHIVE/ENTRY)"), {source});
    return kExitUsage;
  }
  if (!FileExistsLong(path) || DirectoryExistsLong(path)) {
    Error = FormatText(inZip ? Tr("%s: no such zip archive") : Tr("%s: no such file"), {path});
    return kExitFailed;
  }

  // entry points into the directory that zip holds, so zip has to live as long as entry is used.
  std::unique_ptr<TZipRead> zip;
  const TPkHeader* entry = nullptr;
  if (inZip) {
    zip = std::make_unique<TZipRead>(path);
    const TZipResult r = zip->ReadDirectory();
    if (!r.Ok()) {
      Error = FormatText("%s: %s", {path, r.Text});
      return kExitFailed;
    }
    const int i = zip->Directory().IndexOf(inner);
    if (i < 0 || zip->Directory().Objects(i)->IsDir) {
      Error = NotInArchiveText(inner);
      return kExitFailed;
    }
    entry = zip->Directory().Objects(i);
  }
  const bool encrypted = entry ? entry->Encrypted() : Encrypted(path);

  TTerminal terminal;
  terminal.Open();
  TTerminalHost host(Args, terminal, Password);
  TPasswordRequest request;
  request.Source = source;
  std::string password;  // Windows-1252 bytes, as the backup keyed them
  // Plain data goes through once. Encrypted data comes round again after a wrong password, as long
  // as nothing was written and a terminal is there to ask.
  for (;;) {
    if (encrypted) {
      TPasswordQuery query;
      query.Request = request;
      host.Ask(query);
      // An empty password counts as none, as CatStored would make no decryption object from it.
      if (query.Answer != TPasswordAnswer::Ok || query.Password.empty()) {
        Error = host.PasswordMissing ? FormatText(Tr("%s is encrypted: give a password with --password-file FILE or "
                                                     "TSRESTORE_PASSWORD"),
                                                  {source})
                                     : FormatText(Tr("%s: no password"), {source});
        return kExitFailed;
      }
      password = Utf8ToCp1252(query.Password);
    }
    const TCatResult r = entry ? CatEntry(*zip, *entry, password) : CatStored(path, password);
    // Looked at before the code: a reader that closed the pipe early is no failure worth a
    // message, so Error is left alone.
    if (r.Errno == EPIPE) {
      BrokenPipe = true;
      return kExitFailed;
    }
    if (r.Code.Ok()) return 0;
    // a wrong password found before any byte went out: another try
    if (encrypted && r.Code.Detail() == errDecrypt && r.Written == 0) {
      request.Retry = true;
      if (terminal.Available()) continue;
    }
    // A write error comes first, because the decoder's code would then not name the real cause.
    std::string text = r.Errno != 0 ? FormatText(Tr("cannot write to standard output: %s"), {SystemErrorText(r.Errno)})
                       : entry      ? ZipFailureText(r.Code, r.Message)
                       : r.Message.empty() ? GetErrorText(r.Code)
                                           : GetErrorText(r.Code) + ": " + r.Message;
    // If the chosen branch had no words, the text of the code itself stands in, so the message
    // does not end at the colon.
    if (text.empty()) text = GetErrorText(r.Code);
    Error = FormatText("%s: %s", {source, text});
    return kExitFailed;
  }
}

}  // namespace tsr::cli
