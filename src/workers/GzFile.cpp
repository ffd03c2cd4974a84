#include "workers/GzFile.h"

#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "crypto/AesLib.h"
#include "workers/RawInflate.h"
#include "util/Endian.h"
#include "util/WriteBehind.h"

namespace tsr {

namespace {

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

// Deflate gives at most 258 bytes for two bits (a length and a distance
// code of one bit each): no body inflates to more than this many bytes per byte.
constexpr int64_t kMaxDeflateRatio = 1032;
constexpr int64_t kGzRefill = 0x20000;  // input refills of the plain reader

// The header of a member up to the first byte of its body: no fallbacks for
// absent sizes. Sized tells whether the size subfield was there.
TErrorCode ReadMemberHeader(TStream& Stream, std::string& RawName, uint8_t& Flags, uint8_t& Os, uint32_t& UnixTime,
                            bool& Sized, int64_t& CSize, int64_t& USize) {
  uint8_t fixed[10];
  int64_t got = Stream.Read(fixed, sizeof fixed);
  if (got < 0) return TErrorCode::Of(errRead);
  if (got < 10 || fixed[0] != 0x1F || fixed[1] != 0x8B) return TErrorCode::Of(errGzHeader);
  Flags = fixed[3];
  Os = fixed[9];
  UnixTime = GetLe32(fixed + 4);
  Sized = false;
  CSize = 0;
  USize = 0;

  const int64_t size = Stream.Size();
  if (size < 0) return TErrorCode::Of(errRead);

  if (Flags & kGzFlagExtra) {
    uint8_t b[2];
    if (!Stream.ReadExact(b, 2)) return TErrorCode::Of(errRead);
    int64_t xlen = GetLe16(b);
    if (xlen >= 20) {
      uint8_t sub[20];
      if (!Stream.ReadExact(sub, 2)) return TErrorCode::Of(errRead);
      xlen -= 2;
      if (sub[0] == 0x01 && sub[1] == 0x00) {
        if (!Stream.ReadExact(sub + 2, 18)) return TErrorCode::Of(errRead);
        CSize = static_cast<int64_t>(GetLe64(sub + 4));
        USize = static_cast<int64_t>(GetLe64(sub + 12));
        Sized = true;
        xlen -= 18;
      }
    }
    // a seek past the end succeeds on files: check where it landed
    int64_t pos = xlen > 0 ? Stream.Seek(xlen, SEEK_CUR) : Stream.Position();
    if (pos < 0 || pos > size) return TErrorCode::Of(errRead);
  }
  RawName.clear();
  if ((Flags & kGzFlagName) && !ReadZeroTerminated(Stream, &RawName)) return TErrorCode::Of(errRead);
  if ((Flags & kGzFlagComment) && !ReadZeroTerminated(Stream, nullptr)) return TErrorCode::Of(errRead);
  if (Flags & kGzFlagHeaderCrc) {
    uint8_t b[2];
    if (!Stream.ReadExact(b, 2)) return TErrorCode::Of(errRead);
  }
  // A size the rest of the file cannot hold is a lie, and a negative one
  // would switch the output limit off.
  if (Sized) {
    const int64_t pos = Stream.Position();
    if (pos < 0) return TErrorCode::Of(errRead);
    const int64_t room = size - pos;
    if (CSize < 0 || USize < 0 || CSize > room || USize / kMaxDeflateRatio > room) return TErrorCode::Of(errGzHeader);
  }
  return {};
}

}  // namespace

namespace {
// ReadGzHeader that also tells whether the sizes came from the size subfield.
TErrorCode ReadFirstHeader(TStream& Stream, std::string& Name, uint32_t& UnixTime, bool& Encrypted, int64_t& CSize,
                           int64_t& USize, bool& Sized) {
  Name.clear();
  UnixTime = 0;
  std::string raw;
  uint8_t flags = 0, os = 0;
  Sized = false;
  const TErrorCode code = ReadMemberHeader(Stream, raw, flags, os, UnixTime, Sized, CSize, USize);
  if (!code.Ok()) return code;
  Encrypted = (flags & kGzFlagEncrypted) != 0;
  Name = os == 0 ? Cp1252ToUtf8(raw) : raw;

  const int64_t size = Stream.Size();
  const int64_t pos = Stream.Position();
  if (pos < 0 || size < 0) return TErrorCode::Of(errRead);
  if (CSize == 0) CSize = size - pos - kGzTrailerSize;
  if (USize == 0) {
    Sized = false;  // a zero counts as absent
    uint8_t isize[4];
    if (size < 4 || Stream.Seek(size - 4, SEEK_SET) < 0 || !Stream.ReadExact(isize, 4)) return TErrorCode::Of(errRead);
    USize = GetLe32(isize);
    if (Stream.Seek(pos, SEEK_SET) != pos) return TErrorCode::Of(errRead);
  }
  return {};
}
}  // namespace

TErrorCode ReadGzHeader(TStream& Stream, std::string& Name, uint32_t& UnixTime, bool& Encrypted, int64_t& CSize,
                        int64_t& USize) {
  bool sized = false;
  return ReadFirstHeader(Stream, Name, UnixTime, Encrypted, CSize, USize, sized);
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
                             bool ASuspend, int ABufSize, TThreadPriority APriority)
    : TCopyThread(HeldTag{}, ASourceName, ADestName, ABufSize, APriority) {
  FCrypting = AEncryption;
  FErrFlag = opGunzip;
  if (FCrypting) InstallCryptHook();  // the stop flag reaches the decryptor even without a handler
  if (!ASuspend) Resume();
}

// One member's inflater and the counts that its trailer is checked against.
struct TGUnZipThread::TInflater {
  TRawInflate St;
  uint32_t MemberCrc = 0;
  int64_t MemberOut = 0;
  int64_t Total = 0;   // all members
  int64_t Limit = -1;  // bytes this member may give; -1: no limit
  bool Finished = false;

  void StartMember() {
    St.Reset();
    MemberCrc = 0;
    MemberOut = 0;
    Finished = false;
  }
};

void TGUnZipThread::Execute() { Finish(UnpackGz()); }

TErrorCode TGUnZipThread::Pump(TInflater& Z, bool Report) {
  while (!Z.Finished) {
    Z.St.SetOutput(FBuffer.data(), FBufSize);
    const uint32_t inBefore = Z.St.AvailIn();
    if (!Z.St.Run()) return TErrorCode::Of(ecError, errRead);  // corrupt deflate data
    const uint32_t c = FBufSize - Z.St.AvailOut();
    if (Z.St.Finished()) Z.Finished = true;
    if (c == 0) {
      if (Z.St.AvailIn() == 0) break;                                                          // wants more input
      if (Z.St.AvailIn() == inBefore && !Z.Finished) return TErrorCode::Of(ecError, errRead);  // stuck on its input
      continue;
    }
    // output past the declared size ends the job before it is written
    if (Z.Limit >= 0 && c > Z.Limit - Z.MemberOut) return TErrorCode::Of(ecError, errCorrupt);
    Z.MemberCrc = Crc32Update(Z.MemberCrc, FBuffer.data(), c);
    FCrc = Crc32Update(FCrc, FBuffer.data(), c);
    Z.MemberOut += c;
    Z.Total += c;
    if (Report) DoProgress(acUnCompress, true, Z.Total);
    const int64_t w = Dest()->Write(FBuffer.data(), c);
    if (w < 0) return TErrorCode::Of(ecError, errWrite);
    UTotal += w;
    if (w < c) return TErrorCode::Of(ecError, errDiskFull);
    if (!WaitWhilePaused() || UserBreak()) return TErrorCode::Of(errUserBreak);
  }
  return {};
}

TErrorCode TGUnZipThread::UnpackGz() {
  if (!FileExistsLong(SourceName, false)) return TErrorCode::Of(ecError, errNotFound);
  if (DestName.empty()) return TErrorCode::Of(ecError, errCreate);
  const TFileTimes times = GetFileTimes(SourceName, false);
  const int attr = FileGetAttrLong(SourceName, false) & 0xFFFF;
  sSource = TFileStream::OpenRead(LongPath(SourceName));
  if (!sSource) return TErrorCode::Of(ecError, errOpen);

  std::string name;
  uint32_t mtime = 0;
  bool encrypted = false;
  int64_t csize = 0, usize = 0;
  bool sized = false;
  TErrorCode code = ReadFirstHeader(*sSource, name, mtime, encrypted, csize, usize, sized);

  // write protection of the destination is the caller's decision
  if (code.Ok()) code = CreateDest();
  if (code.Ok() && encrypted && !FCrypting) code = TErrorCode::Of(ecError, errDecrypt);

  if (code.Ok()) {
    const int64_t start = sSource->Position();
    const int64_t body = sSource->Size() - start - kGzTrailerSize;
    if (start < 0) {
      code = TErrorCode::Of(ecError, errRead);
    } else if (encrypted) {
      code = UnpackEncrypted(start, usize);
    } else if (body < 0) {
      code = TErrorCode::Of(ecError, errCorrupt);  // not even a whole trailer after the header
    } else {
      code = UnpackPlain(start, usize, sized);
    }
  }

  if (code.Ok()) {
    code = FinishFile(times, attr);
    if (code.Category() != ecError) return code;  // 0 or a warning: the file was replaced
  }
  ReleaseStreams();
  DiscardDest();
  return code;
}

TErrorCode TGUnZipThread::UnpackPlain(int64_t Start, int64_t USize, bool Sized) {
  DoProgress(acUnCompress, true, -USize);
  const int64_t size = sSource->Size();
  auto z = std::make_unique<TInflater>();
  std::vector<uint8_t> in(static_cast<size_t>(std::min<int64_t>(kGzRefill, std::max<int64_t>(size - Start, 1))));
  int64_t memberSize = Sized ? USize : -1;  // the member's size subfield
  int64_t memberStart = Start;
  int64_t readPos = Start;  // where the next read starts
  for (;;) {
    if (!WaitWhilePaused() || UserBreak()) return TErrorCode::Of(errUserBreak);  // a file of many empty members
    z->StartMember();
    // The size subfield bounds its member. The last four bytes of the file
    // are only the last member's size modulo 4 GiB, so a member without the
    // subfield is bounded by what deflate can give at most, and answers to
    // its own trailer.
    z->Limit = memberSize >= 0 ? memberSize : (size - memberStart) * kMaxDeflateRatio;
    while (!z->Finished) {
      if (z->St.AvailIn() == 0) {
        // every member ends with a trailer: deflate data never reaches into the last eight bytes
        const int64_t want = std::min<int64_t>(static_cast<int64_t>(in.size()), size - kGzTrailerSize - readPos);
        const int64_t r = want > 0 ? sSource->Read(in.data(), want) : 0;
        if (r < 0) return TErrorCode::Of(ecError, errRead);
        if (r == 0) return TErrorCode::Of(ecError, errCorrupt);  // the deflate data runs into the last trailer
        readPos += r;
        z->St.SetInput(in.data(), static_cast<uint32_t>(r));
      }
      if (TErrorCode code = Pump(*z, true); !code.Ok()) return code;
    }
    // give back what was read past the end of the deflate data
    const int64_t unused = z->St.Unused();
    if (unused > 0 && sSource->Seek(-unused, SEEK_CUR) < 0) return TErrorCode::Of(ecError, errRead);
    uint8_t trailer[kGzTrailerSize];
    if (!sSource->ReadExact(trailer, sizeof trailer)) return TErrorCode::Of(ecError, errCorrupt);
    if (GetLe32(trailer) != z->MemberCrc || GetLe32(trailer + 4) != static_cast<uint32_t>(z->MemberOut))
      return TErrorCode::Of(ecError, errCorrupt);
    if (memberSize >= 0 && z->MemberOut != memberSize) return TErrorCode::Of(ecError, errCorrupt);
    const int64_t pos = sSource->Position();
    if (pos < 0) return TErrorCode::Of(ecError, errRead);
    CTotal = pos - Start;
    readPos = pos;
    if (pos == size) break;
    // Whatever follows must be another member, as gzip -d reads it.
    std::string raw;
    uint8_t flags = 0, os = 0;
    uint32_t time = 0;
    bool sized = false;
    int64_t csize = 0;
    if (!ReadMemberHeader(*sSource, raw, flags, os, time, sized, csize, memberSize).Ok() || (flags & kGzFlagEncrypted))
      return TErrorCode::Of(ecError, errCorrupt);
    if (!sized || memberSize == 0) memberSize = -1;
    memberStart = readPos = sSource->Position();
    if (memberStart < 0) return TErrorCode::Of(ecError, errRead);
    z->St.SetInput(nullptr, 0);
  }
  if (z->Total == 0) DoProgress(acUnCompress, true, 0);  // the phase still ends with its count
  return {};
}

namespace {
// Takes the plaintext of the decryptor and hands it to the inflater. After a
// data fault (corrupt deflate data, output past the declared size) it takes
// the rest without looking, so that the code still decides between damage
// and a wrong key; a failed write or a stop ends the stream at once.
class TInflateSink : public TStream {
 public:
  explicit TInflateSink(std::function<TErrorCode(const uint8_t*, uint32_t)> Feed) : FFeed(std::move(Feed)) {}
  int64_t Read(void*, int64_t) override { return -1; }
  int64_t Write(const void* Buffer, int64_t Count) override {
    if (Code.Ok()) Code = FFeed(static_cast<const uint8_t*>(Buffer), static_cast<uint32_t>(Count));
    if (Hard()) return -1;
    FWritten += Count;
    return Count;
  }
  int64_t Seek(int64_t Offset, int Whence) override { return Offset == 0 && Whence == SEEK_CUR ? FWritten : -1; }
  int64_t Size() override { return FWritten; }
  bool Hard() const {
    const TDetail d = Code.Detail();
    return !Code.Ok() && (d == errWrite || d == errDiskFull || Code == TErrorCode::Of(errUserBreak));
  }
  void Reset() {
    Code = {};
    FWritten = 0;
  }
  TErrorCode Code;

 private:
  std::function<TErrorCode(const uint8_t*, uint32_t)> FFeed;
  int64_t FWritten = 0;
};

// Passes writes on to a target that may be replaced between two streams.
class TForwardStream : public TStream {
 public:
  explicit TForwardStream(TStream* ATarget) : Target(ATarget) {}
  int64_t Read(void*, int64_t) override { return -1; }
  int64_t Write(const void* Buffer, int64_t Count) override { return Target->Write(Buffer, Count); }
  int64_t Seek(int64_t Offset, int Whence) override { return Target->Seek(Offset, Whence); }
  int64_t Size() override { return Target->Size(); }
  TStream* Target;
};
}  // namespace

TErrorCode TGUnZipThread::UnpackEncrypted(int64_t Start, int64_t USize) {
  const int64_t fileSize = sSource->Size();
  DoProgress(acDecrypt, true, -fileSize);
  // One pass: the plaintext is inflated as it is decrypted, straight into
  // the destination's temporary file, which is committed only after the
  // code has been checked. The inflater runs on a thread of its own, so that
  // it works on one piece while the next is decrypted and authenticated.
  auto z = std::make_unique<TInflater>();
  z->StartMember();
  z->Limit = USize;
  TInflateSink sink([&](const uint8_t* In, uint32_t Len) -> TErrorCode {
    if (z->Finished) return {};  // what follows the deflate data is not output
    z->St.SetInput(In, Len);
    return Pump(*z, false);
  });
  std::optional<TWriteBehind> behind;
  behind.emplace(sink);
  TForwardStream plain(&*behind);
  TErrorCode restartCode;
  // another key mode whose verifier matches starts the output afresh
  auto restart = [&] {
    behind.reset();  // the inflater ends its pieces first
    DiscardDest();
    restartCode = CreateDest();
    if (!restartCode.Ok()) return false;
    z->StartMember();
    z->Total = 0;
    FCrc = 0;
    UTotal = 0;
    sink.Reset();
    behind.emplace(sink);
    plain.Target = &*behind;
    return true;
  };
  const int64_t length = std::max<int64_t>(fileSize - Start - kGzTrailerSize, 0);
  const bool ok = FCrypting->DecryptStream(*sSource, &plain, length, true, 0, restart);
  behind.reset();  // every piece handed over is inflated before the results are read
  if (FCrypting->Broken()) return TErrorCode::Of(errUserBreak);
  if (!restartCode.Ok()) return restartCode;
  if (sink.Hard()) return sink.Code;
  if (!ok) return FCrypting->ShortWrite() ? TErrorCode::Of(ecError, errDiskFull) : TErrorCode::Of(ecError, errDecrypt);
  // authentic data: what the inflater found now counts
  if (!sink.Code.Ok()) return sink.Code;
  if (!z->Finished || z->Total != USize) return TErrorCode::Of(ecError, errCorrupt);
  CTotal = length;
  return {};
}

}  // namespace tsr
