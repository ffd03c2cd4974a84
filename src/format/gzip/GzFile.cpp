#include "format/gzip/GzFile.h"

#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

#include "crypto/AesLib.h"
#include "util/Endian.h"
#include "concurrency/ReadAhead.h"
#include "util/TextFormat.h"
#include "util/Translate.h"
#include "concurrency/WriteBehind.h"
#include "codec/SealedDecode.h"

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
                             bool ASuspend, int ABufSize)
    : TCopyThread(HeldTag{}, ASourceName, ADestName, ABufSize) {
  FCrypting = AEncryption;
  FErrFlag = opGunzip;
  if (FCrypting) InstallCryptHook();  // the stop flag reaches the decryptor even without a handler
  if (!ASuspend) Resume();
}

void TGUnZipThread::Execute() { Finish(UnpackGz()); }

TErrorCode TGUnZipThread::UnpackGz() {
  TFileTimes times;
  int attr = 0;
  bool found = false;
  sSource = OpenSourceFile(SourceName, times, attr, FSourceMode, found);
  if (!found) return TErrorCode::Of(ecError, errNotFound);
  if (DestName.empty() && Commits()) return TErrorCode::Of(ecError, errCreate);
  attr &= 0xFFFF;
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
  // a large output is written on a thread of its own while the next part inflates
  const int64_t expected = Sized ? USize : sSource->Size() - Start;
  if (expected <= kWriteBehindMin) return UnpackMembers(Start, USize, Sized, *Dest());
  TWriteBehind behind(*Dest());
  return behind.Finish(UnpackMembers(Start, USize, Sized, behind));
}

TErrorCode TGUnZipThread::InflateMember(int64_t MemberStart, int64_t Room, TStream& Sink) {
  if (Room <= kReadAheadMin) return FPipe.Inflate(*sSource, &Sink, Room);
  // a large member is read on a thread of its own while the last part inflates
  TReadAhead ahead(*sSource, Room);
  TErrorCode code = FPipe.Inflate(ahead, &Sink, Room);
  // the file goes on where the deflate data ended, once the thread no longer reads it
  ahead.Stop();
  if (code.Ok() && sSource->Seek(MemberStart + ahead.Position(), SEEK_SET) < 0) code = TErrorCode::Of(ecError, errRead);
  return code;
}

TErrorCode TGUnZipThread::UnpackMembers(int64_t Start, int64_t USize, bool Sized, TStream& Sink) {
  DoProgress(acUnCompress, -USize);
  const int64_t size = sSource->Size();
  FPipe.SetStepCrc(true);                   // each member answers to its own trailer
  int64_t memberSize = Sized ? USize : -1;  // the member's size subfield
  int64_t memberStart = Start;
  for (;;) {
    if (!WaitWhilePaused() || UserBreak()) return TErrorCode::Of(errUserBreak);  // a file of many empty members
    // The size subfield bounds its member. The last four bytes of the file
    // are only the last member's size modulo 4 GiB, so a member without the
    // subfield is bounded by what deflate can give at most, and answers to
    // its own trailer.
    FPipe.SetMaxOutput(memberSize >= 0 ? memberSize : (size - memberStart) * kMaxDeflateRatio);
    // every member ends with a trailer: deflate data never reaches into the last eight bytes
    const int64_t room = size - kGzTrailerSize - memberStart;
    if (room <= 0) return TErrorCode::Of(ecError, errCorrupt);
    if (TErrorCode code = InflateMember(memberStart, room, Sink); !code.Ok()) return code;
    const TBytePipeline::TStep& member = FPipe.Step();
    if (!member.Ended) return TErrorCode::Of(ecError, errCorrupt);  // the deflate data runs into the last trailer
    uint8_t trailer[kGzTrailerSize];
    if (!sSource->ReadExact(trailer, sizeof trailer)) return TErrorCode::Of(ecError, errCorrupt);
    if (GetLe32(trailer) != member.Crc || GetLe32(trailer + 4) != static_cast<uint32_t>(member.Out))
      return TErrorCode::Of(ecError, errCorrupt);
    if (memberSize >= 0 && member.Out != memberSize) return TErrorCode::Of(ecError, errCorrupt);
    const int64_t pos = sSource->Position();
    if (pos < 0) return TErrorCode::Of(ecError, errRead);
    CTotal = pos - Start;
    if (pos == size) break;
    // Another member, or zero bytes to the end: the padding of a tape or a
    // disk, which gzip -d ignores too. Anything else is no gzip data.
    uint8_t magic[3] = {};
    const int64_t got = sSource->Read(magic, 3);
    if (got < 0 || sSource->Seek(pos, SEEK_SET) != pos) return TErrorCode::Of(ecError, errRead);
    if (got < 3 || magic[0] != 0x1F || magic[1] != 0x8B || magic[2] != 8) {
      bool zeros = false;
      if (TErrorCode code = OnlyZerosFrom(pos, zeros); !code.Ok()) return code;
      if (zeros) break;
      FReason = FormatText(TrUnits("%s bytes after the end of the gzip data"), {std::to_string(size - pos)});
      return TErrorCode::Of(ecError, errCorrupt);
    }
    std::string raw;
    uint8_t flags = 0, os = 0;
    uint32_t time = 0;
    bool sized = false;
    int64_t csize = 0;
    if (!ReadMemberHeader(*sSource, raw, flags, os, time, sized, csize, memberSize).Ok() || (flags & kGzFlagEncrypted))
      return TErrorCode::Of(ecError, errCorrupt);
    if (!sized || memberSize == 0) memberSize = -1;
    memberStart = sSource->Position();
    if (memberStart < 0) return TErrorCode::Of(ecError, errRead);
  }
  return {};
}

TErrorCode TGUnZipThread::OnlyZerosFrom(int64_t Pos, bool& Zeros) {
  Zeros = false;
  if (sSource->Seek(Pos, SEEK_SET) != Pos) return TErrorCode::Of(ecError, errRead);
  std::vector<uint8_t> block(0x10000);
  for (;;) {
    const int64_t r = sSource->Read(block.data(), static_cast<int64_t>(block.size()));
    if (r < 0) return TErrorCode::Of(ecError, errRead);
    if (r == 0) break;
    if (std::any_of(block.begin(), block.begin() + r, [](uint8_t b) { return b != 0; })) return {};
    if (!WaitWhilePaused() || UserBreak()) return TErrorCode::Of(errUserBreak);  // megabytes of padding
  }
  Zeros = true;
  return {};
}

TErrorCode TGUnZipThread::UnpackEncrypted(int64_t Start, int64_t USize) {
  const int64_t fileSize = sSource->Size();
  DoProgress(acDecrypt, -fileSize);
  // The plaintext is inflated straight into the destination's temporary
  // file, which is committed only after the code has been checked. The
  // decryptor's counts are the only progress: no phase of its own for the
  // inflater.
  FPipe.SetReportOutput(false);
  FPipe.SetMaxOutput(USize);
  TSealedJob job(*FCrypting, *sSource, std::max<int64_t>(sSource->Size() - Start - kGzTrailerSize, 0), 0);
  job.Break = BreakFlag();
  job.Decode = [this](TStream& Plain, int64_t PlainLen) { return FPipe.Inflate(Plain, Dest(), PlainLen); };
  // another key mode whose verifier matches starts the output afresh
  job.Restart = [this] {
    FPipe.Reset();
    return RestartDest();
  };
  job.OnPiece = [this](int64_t Count) { DoProgress(acDecrypt, Count); };
  if (TErrorCode code = DecodeSealed(job); !code.Ok()) return code;
  // authentic data: the inflater must have found its end at the declared size
  if (!FPipe.Step().Ended || FPipe.Written() != USize) return TErrorCode::Of(ecError, errCorrupt);
  CTotal = job.Length;
  return {};
}

}  // namespace tsr
