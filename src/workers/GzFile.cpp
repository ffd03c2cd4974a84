#include "workers/GzFile.h"

#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>

#include "crypto/AesLib.h"

namespace tsr {

namespace {

uint16_t Le16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }

uint32_t Le32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) | (static_cast<uint32_t>(p[2]) << 16) |
         (static_cast<uint32_t>(p[3]) << 24);
}

int64_t Le64(const uint8_t* p) {
  uint64_t v = 0;
  for (int i = 7; i >= 0; --i) v = (v << 8) | p[i];
  return static_cast<int64_t>(v);
}

// A name longer than this is cut; the scan still runs to its zero byte.
constexpr size_t kMaxKeptName = 4096;

// Reads up to and excluding a zero byte (consumed); the end of the stream
// also ends the field. Reads in small blocks and gives back what follows
// the zero, so a long field costs few reads. False when a read or seek fails.
bool ReadZeroTerminated(TStream& s, std::string* Out) {
  uint8_t block[256];
  for (;;) {
    int64_t r = s.Read(block, sizeof block);
    if (r < 0) return false;
    if (r == 0) return true;
    auto* end = block + r;
    auto* zero = std::find(block, end, uint8_t{0});
    if (Out && Out->size() < kMaxKeptName) {
      size_t take = std::min<size_t>(static_cast<size_t>(zero - block), kMaxKeptName - Out->size());
      Out->append(reinterpret_cast<const char*>(block), take);
    }
    if (zero != end) {
      int64_t back = end - (zero + 1);
      return back == 0 || s.Seek(-back, SEEK_CUR) >= 0;
    }
  }
}

std::string LowerExtension(const std::string& FileName) {
  auto slash = FileName.find_last_of(PathDelim);
  std::string last = slash == std::string::npos ? FileName : FileName.substr(slash + 1);
  auto dot = last.find_last_of('.');
  if (dot == std::string::npos) return std::string();
  std::string ext = last.substr(dot);
  for (auto& c : ext) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return ext;
}

}  // namespace

int32_t ReadGzHeader(TStream& Stream, std::string& Name, uint32_t& UnixTime, bool& Encrypted, int64_t& CSize,
                     int64_t& USize) {
  Name.clear();
  UnixTime = 0;
  uint8_t fixed[10];
  int64_t got = Stream.Read(fixed, sizeof fixed);
  if (got < 0) return errRead;
  if (got < 10 || fixed[0] != 0x1F || fixed[1] != 0x8B) return errGzHeader;
  const uint8_t flags = fixed[3];
  const uint8_t os = fixed[9];
  UnixTime = Le32(fixed + 4);
  CSize = 0;
  USize = 0;

  const int64_t size = Stream.Size();
  if (size < 0) return errRead;

  if (flags & kGzFlagExtra) {
    uint8_t b[2];
    if (!Stream.ReadExact(b, 2)) return errRead;
    int64_t xlen = Le16(b);
    if (xlen >= 20) {
      uint8_t sub[20];
      if (!Stream.ReadExact(sub, 2)) return errRead;
      xlen -= 2;
      if (sub[0] == 0x01 && sub[1] == 0x00) {
        if (!Stream.ReadExact(sub + 2, 18)) return errRead;
        CSize = Le64(sub + 4);
        USize = Le64(sub + 12);
        xlen -= 18;
      }
    }
    // a seek past the end succeeds on files: check where it landed
    int64_t pos = xlen > 0 ? Stream.Seek(xlen, SEEK_CUR) : Stream.Position();
    if (pos < 0 || pos > size) return errRead;
  }
  std::string raw;
  if ((flags & kGzFlagName) && !ReadZeroTerminated(Stream, &raw)) return errRead;
  if ((flags & kGzFlagComment) && !ReadZeroTerminated(Stream, nullptr)) return errRead;
  if (flags & kGzFlagHeaderCrc) {
    uint8_t b[2];
    if (!Stream.ReadExact(b, 2)) return errRead;
  }
  Encrypted = (flags & kGzFlagEncrypted) != 0;
  Name = os == 0 ? Cp1252ToUtf8(raw) : raw;

  const int64_t pos = Stream.Position();
  if (pos < 0) return errRead;
  if (CSize == 0) CSize = size - pos - kGzTrailerSize;
  if (USize == 0) {
    uint8_t isize[4];
    if (size < 4 || Stream.Seek(size - 4, SEEK_SET) < 0 || !Stream.ReadExact(isize, 4)) return errRead;
    USize = Le32(isize);
    if (Stream.Seek(pos, SEEK_SET) != pos) return errRead;
  }
  return 0;
}

bool ReadGzInfo(TStream& Stream, TGzFileInfo& Info) {
  if (ReadGzHeader(Stream, Info.Filename, Info.UnixTime, Info.Encrypted, Info.CSize, Info.USize) != 0) return false;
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

TGUnZipThread::TGUnZipThread(const std::string& ASourceName, const std::string& ADestName,
                             TEncryption* AEncryption, bool ASuspend, int ABufSize, TThreadPriority APriority)
    : TCopyThread(HeldTag{}, ASourceName, ADestName, ABufSize, APriority) {
  FCrypting = AEncryption;
  FErrFlag = opGunzip;
  if (FCrypting) InstallCryptHook();  // the stop flag reaches the decryptor even without a handler
  if (!ASuspend) Resume();
}

void TGUnZipThread::Execute() { Finish(UnpackGz()); }

int32_t TGUnZipThread::UnpackGz() {
  if (!FileExistsLong(SourceName, false)) return ecError + errNotFound;
  if (DestName.empty()) return ecError + errCreate;
  const TFileTimes times = GetFileTimes(SourceName, false);
  const int attr = FileGetAttrLong(SourceName, false) & 0xFFFF;
  sSource = TFileStream::OpenRead(LongPath(SourceName));
  if (!sSource) return ecError + errOpen;

  std::string name;
  uint32_t mtime = 0;
  bool encrypted = false;
  int64_t csize = 0, usize = 0;
  int32_t code = ReadGzHeader(*sSource, name, mtime, encrypted, csize, usize);

  // write protection of the destination is the caller's decision
  if (code == 0) code = CreateDest();
  if (code == 0 && encrypted && !FCrypting) code = ecError + errDecrypt;

  if (code == 0) {
    const int64_t start = sSource->Position();
    const int64_t body = sSource->Size() - start - kGzTrailerSize;
    if (start < 0) {
      code = ecError + errRead;
    } else if (encrypted) {
      code = UnpackEncrypted(start, usize);
    } else if (body < 0) {
      code = ecError + errCorrupt;  // not even a whole trailer after the header
    } else {
      DoProgress(acUnCompress, true, -usize);
      // more output than the header announces fails the trailer anyway: stop early
      FMaxOutput = usize;
      code = InflateBody(sSource.get(), sDest.get(), true);
      FMaxOutput = -1;
      if (code == 0) {
        CTotal = sSource->Position() - start;
        code = CheckTrailer(usize);
      }
    }
  }

  if (code == 0) {
    code = FinishFile(times, attr);
    if ((code & 0xF00) != ecError) return code;  // 0 or a warning: the file was replaced
  }
  ReleaseStreams();
  DiscardDest();
  return code;
}

int32_t TGUnZipThread::UnpackEncrypted(int64_t Start, int64_t USize) {
  const int64_t fileSize = sSource->Size();
  DoProgress(acDecrypt, true, -fileSize);
  // The plaintext is only trusted once the whole stream has been
  // authenticated, so it is held back until then.
  std::unique_ptr<TStream> store;
  if (fileSize > kGzMemoryStoreLimit) store = CreateAnonymousTemp(GetTempDir());
  else store = std::make_unique<TMemoryStream>();
  if (!store) return ecError + errCreate;

  const int64_t length = std::max<int64_t>(fileSize - Start - kGzTrailerSize, 0);
  if (!FCrypting->DecryptStream(*sSource, store.get(), length, true)) {
    if (FCrypting->Broken()) return errUserBreak;
    if (FCrypting->ShortWrite()) return ecError + errDiskFull;
    return ecError + errDecrypt;
  }
  DoProgress(acUnCompress, false, -USize);
  const int64_t stored = store->Size();
  if (stored < 0 || store->Seek(0, SEEK_SET) != 0) return ecError + errRead;
  return InflateData(store.get(), sDest.get(), false, stored);
  // the store goes with this scope; an unnamed temporary file vanishes on close
}

int32_t TGUnZipThread::CheckTrailer(int64_t USize) {
  uint8_t trailer[8];
  if (!sSource->ReadExact(trailer, sizeof trailer)) return ecError + errCorrupt;
  const bool ok = Le32(trailer) == FCrc && Le32(trailer + 4) == static_cast<uint32_t>(USize) && UTotal == USize;
  return ok ? 0 : ecError + errCorrupt;
}

}  // namespace tsr
