#include "format/gzip/GzDecode.h"

#include <algorithm>
#include <cstdio>
#include <vector>

#include "codec/SealedDecode.h"
#include "crypto/AesLib.h"
#include "concurrency/ReadAhead.h"
#include "concurrency/WriteBehind.h"
#include "format/gzip/GzFile.h"
#include "util/Endian.h"
#include "util/TextFormat.h"
#include "util/Translate.h"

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

TErrorCode ReadGzFirstHeader(TStream& Stream, std::string& Name, uint32_t& UnixTime, bool& Encrypted, int64_t& CSize,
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

namespace {

// One member's deflate data, within Room bytes from MemberStart, into Sink;
// the source is left where the data ended.
TErrorCode InflateMember(TStream& Source, int64_t MemberStart, int64_t Room, TBytePipeline& Pipe, TStream& Sink) {
  if (Room <= kReadAheadMin) return Pipe.Inflate(Source, &Sink, Room);
  // a large member is read on a thread of its own while the last part inflates
  TReadAhead ahead(Source, Room);
  TErrorCode code = Pipe.Inflate(ahead, &Sink, Room);
  // the file goes on where the deflate data ended, once the thread no longer reads it
  ahead.Stop();
  if (code.Ok() && Source.Seek(MemberStart + ahead.Position(), SEEK_SET) < 0) code = TErrorCode::Of(ecError, errRead);
  return code;
}

// Whether only zero bytes lie from Pos to the end of the source; leaves
// the source anywhere.
TErrorCode OnlyZerosFrom(TStream& Source, int64_t Pos, const TBytePipeline& Pipe, bool& Zeros) {
  Zeros = false;
  if (Source.Seek(Pos, SEEK_SET) != Pos) return TErrorCode::Of(ecError, errRead);
  std::vector<uint8_t> block(0x10000);
  for (;;) {
    const int64_t r = Source.Read(block.data(), static_cast<int64_t>(block.size()));
    if (r < 0) return TErrorCode::Of(ecError, errRead);
    if (r == 0) break;
    if (std::any_of(block.begin(), block.begin() + r, [](uint8_t b) { return b != 0; })) return {};
    if (!Pipe.Proceed()) return TErrorCode::Of(errUserBreak);  // megabytes of padding
  }
  Zeros = true;
  return {};
}

// Every member through the pipeline's inflater, a large output written
// behind on a thread of its own while the next part inflates.
TErrorCode DecodePlainBody(TStream& Source, int64_t Start, int64_t USize, bool Sized, TBytePipeline& Pipe,
                           TStream& Sink, TGzDecode& Gz) {
  const int64_t expected = Sized ? USize : Source.Size() - Start;
  if (expected <= kWriteBehindMin) return DecodeGzMembers(Source, Start, USize, Sized, Pipe, Sink, Gz);
  TWriteBehind behind(Sink);
  return behind.Finish(DecodeGzMembers(Source, Start, USize, Sized, Pipe, behind, Gz));
}

}  // namespace

TErrorCode DecodeGz(TStream& Source, TBytePipeline& Pipe, TDecodeSink& Sink, TGzDecode& Gz) {
  std::string name;
  uint32_t mtime = 0;
  bool encrypted = false;
  int64_t csize = 0, usize = 0;
  bool sized = false;
  TErrorCode code = ReadGzFirstHeader(Source, name, mtime, encrypted, csize, usize, sized);
  if (!code.Ok()) return code;
  // write protection of the destination is the caller's decision
  if (code = Sink.Begin(); !code.Ok()) return code;
  if (encrypted && !Gz.Enc) return TErrorCode::Of(ecError, errDecrypt);
  const int64_t start = Source.Position();
  const int64_t body = Source.Size() - start - kGzTrailerSize;
  if (start < 0) return TErrorCode::Of(ecError, errRead);
  if (encrypted) return DecodeGzeBody(Source, start, usize, Pipe, Sink, Gz);
  if (body < 0) return TErrorCode::Of(ecError, errCorrupt);  // not even a whole trailer after the header
  return DecodePlainBody(Source, start, usize, sized, Pipe, *Sink.Stream(), Gz);
}

TErrorCode DecodeGzMembers(TStream& Source, int64_t Start, int64_t USize, bool Sized, TBytePipeline& Pipe,
                           TStream& Sink, TGzDecode& Gz) {
  Pipe.Report(acUnCompress, -USize);
  const int64_t size = Source.Size();
  Pipe.SetStepCrc(true);                    // each member answers to its own trailer
  int64_t memberSize = Sized ? USize : -1;  // the member's size subfield
  int64_t memberStart = Start;
  for (;;) {
    if (!Pipe.Proceed()) return TErrorCode::Of(errUserBreak);  // a file of many empty members
    // The size subfield bounds its member. The last four bytes of the file
    // are only the last member's size modulo 4 GiB, so a member without the
    // subfield is bounded by what deflate can give at most, and answers to
    // its own trailer.
    Pipe.SetMaxOutput(memberSize >= 0 ? memberSize : (size - memberStart) * kMaxDeflateRatio);
    // every member ends with a trailer: deflate data never reaches into the last eight bytes
    const int64_t room = size - kGzTrailerSize - memberStart;
    if (room <= 0) return TErrorCode::Of(ecError, errCorrupt);
    if (TErrorCode code = InflateMember(Source, memberStart, room, Pipe, Sink); !code.Ok()) return code;
    const TBytePipeline::TStep& member = Pipe.Step();
    if (!member.Ended) return TErrorCode::Of(ecError, errCorrupt);  // the deflate data runs into the last trailer
    uint8_t trailer[kGzTrailerSize];
    if (!Source.ReadExact(trailer, sizeof trailer)) return TErrorCode::Of(ecError, errCorrupt);
    if (GetLe32(trailer) != member.Crc || GetLe32(trailer + 4) != static_cast<uint32_t>(member.Out))
      return TErrorCode::Of(ecError, errCorrupt);
    if (memberSize >= 0 && member.Out != memberSize) return TErrorCode::Of(ecError, errCorrupt);
    const int64_t pos = Source.Position();
    if (pos < 0) return TErrorCode::Of(ecError, errRead);
    Gz.Consumed = pos - Start;
    if (pos == size) break;
    // Another member, or zero bytes to the end: the padding of a tape or a
    // disk, which gzip -d ignores too. Anything else is no gzip data.
    uint8_t magic[3] = {};
    const int64_t got = Source.Read(magic, 3);
    if (got < 0 || Source.Seek(pos, SEEK_SET) != pos) return TErrorCode::Of(ecError, errRead);
    if (got < 3 || magic[0] != 0x1F || magic[1] != 0x8B || magic[2] != 8) {
      bool zeros = false;
      if (TErrorCode code = OnlyZerosFrom(Source, pos, Pipe, zeros); !code.Ok()) return code;
      if (zeros) break;
      Gz.Reason = FormatText(TrUnits("%s bytes after the end of the gzip data"), {std::to_string(size - pos)});
      return TErrorCode::Of(ecError, errCorrupt);
    }
    std::string raw;
    uint8_t flags = 0, os = 0;
    uint32_t time = 0;
    bool sized = false;
    int64_t csize = 0;
    if (!ReadMemberHeader(Source, raw, flags, os, time, sized, csize, memberSize).Ok() || (flags & kGzFlagEncrypted))
      return TErrorCode::Of(ecError, errCorrupt);
    if (!sized || memberSize == 0) memberSize = -1;
    memberStart = Source.Position();
    if (memberStart < 0) return TErrorCode::Of(ecError, errRead);
  }
  return {};
}

TErrorCode DecodeGzeBody(TStream& Source, int64_t Start, int64_t USize, TBytePipeline& Pipe, TDecodeSink& Sink,
                         TGzDecode& Gz) {
  if (!Gz.Enc) return TErrorCode::Of(ecError, errDecrypt);
  const int64_t fileSize = Source.Size();
  Pipe.Report(acDecrypt, -fileSize);
  // The plaintext is inflated straight into the destination's temporary
  // file, which is committed only after the code has been checked. The
  // decryptor's counts are the only progress: no phase of its own for the
  // inflater.
  Pipe.SetReportOutput(false);
  Pipe.SetMaxOutput(USize);
  TSealedJob job(*Gz.Enc, Source, std::max<int64_t>(Source.Size() - Start - kGzTrailerSize, 0), 0);
  job.Break = Gz.Break;
  job.Decode = [&](TStream& Plain, int64_t PlainLen) { return Pipe.Inflate(Plain, Sink.Stream(), PlainLen); };
  // another key mode whose verifier matches starts the output afresh
  job.Restart = [&] {
    Pipe.Reset();
    return Sink.Restart();
  };
  job.OnPiece = [&](int64_t Count) { Pipe.Report(acDecrypt, Count); };
  if (TErrorCode code = DecodeSealed(job); !code.Ok()) return code;
  // authentic data: the inflater must have found its end at the declared size
  if (!Pipe.Step().Ended || Pipe.Written() != USize) return TErrorCode::Of(ecError, errCorrupt);
  Gz.Consumed = job.Length;
  return {};
}

}  // namespace tsr
