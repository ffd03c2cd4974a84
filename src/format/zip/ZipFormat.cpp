/*
 * Interprets the raw values of a zip entry (extra field, method, flags, external attributes) and
 * words the failures that follow from them. WalkExtra gathers the extra field into a TExtraInfo;
 * CheckMethod then weighs that against the flags and the method, and either accepts the entry or
 * gives a reason. The TPkHeader methods derive times, modes and attributes from header fields that
 * must already be filled in. The code works on bytes already in memory, so reading and bounds of
 * the buffer are the caller's part.
 */
#include "format/zip/ZipFormat.h"

#include "util/Endian.h"
#include "util/Translate.h"
#include "codec/RawInflate.h"
#include "format/zip/ZipEntry.h"
#include "format/zip/ZipProbe.h"

namespace tsr {

std::string CodeText(TErrorCode Code, const std::string& Reason) {
  std::string text = GetErrorText(Code);
  if (!Reason.empty()) text += ": " + Reason;
  return text;
}

TZipResult ZipFail(TDetail Detail, const std::string& Reason) {
  return ZipFailWith(Detail, CodeText(TErrorCode::Of(ecError, Detail), Reason));
}

TZipResult ZipFailWith(TDetail Detail, std::string Text) { return {TErrorCode::Of(ecError, Detail), std::move(Text)}; }

// Why is translated here, so pass the untranslated text.
TZipResult ZipDamaged(const std::string& ArchiveName, TDetail Detail, const char* Why) {
  return ZipFailWith(Detail, FormatText(SErrReading(), {ArchiveName}) + " (" + TrUnits(Why) + ")");
}

std::string SplitArchiveText(const std::string& Name) {
  return FormatText(TrUnits("%s is part of a multi-volume archive; join the parts first (zip -s 0)"), {Name});
}

uint32_t Crc32(const void* p, size_t n) { return Crc32Update(0, p, n); }

namespace {

// NTFS time (100 ns steps since 1601) as a UTC file time.
bool NtfsToFileTime(uint64_t t, TFileTime& out) {
  constexpr uint64_t kEpochDiff = 116444736000000000ULL;  // 1601 to 1970
  if (t < kEpochDiff) return false;                       // before 1970: the DOS time says as much
  t -= kEpochDiff;
  // A step is 100 ns: 15,000,000 steps past 1970 give sec 1 and nsec 500,000,000.
  out.sec = static_cast<int64_t>(t / 10000000ULL);
  out.nsec = static_cast<int64_t>(t % 10000000ULL) * 100;
  return true;
}

// AES (99) is not among these: it wraps another method, so an AES block naming 99 as its inner
// method is refused.
bool IsKnownMethod(uint16_t Method) {
  return Method == kMethodStored || Method == kMethodDeflate || IsLibraryMethod(Method);
}

}  // namespace

// USize, CSize and *Offset must come in with their 32-bit header values, since all ones is what
// marks them for replacement. Offset is null for a local header, which has no such field.
TExtraInfo WalkExtra(const uint8_t* p, size_t m, int64_t& USize, int64_t& CSize, int64_t* Offset) {
  TExtraInfo info;
  // the NTFS block, with its finer steps, wins over the extended timestamp,
  // and that over the old Unix block, whatever their order
  enum { kRankNone, kRankOldUnix, kRankUnixTime, kRankNtfs };
  int rank = kRankNone;
  // Unix seconds of 32 bits without a sign reach 2106
  auto takeUnix = [&](uint32_t t, int r) {
    // Zero counts as no time stored. Of two blocks of equal rank the first wins.
    if (t == 0 || r <= rank) return;
    info.HasMTime = true;
    info.MTime = TFileTime{static_cast<int64_t>(t), 0};
    rank = r;
  };
  size_t pos = 0;
  // pos never passes m, so the unsigned difference cannot wrap. One to three leftover bytes are
  // ignored.
  while (m - pos >= 4) {
    uint16_t id = GetLe16(p + pos), d = GetLe16(p + pos + 2);
    pos += 4;
    if (d > m - pos) {
      // the rest of the field is skipped; what was read so far counts
      info.Damaged = true;
      return info;
    }
    const uint8_t* b = p + pos;
    if (id == kExtraZip64) {
      size_t k = 0;
      // The block holds only the values whose 32-bit field is all ones, in this fixed order, so k
      // advances only when one is taken. With USize 100 and CSize 0xFFFFFFFF, the first eight
      // bytes are CSize. A value of 2^63 or more turns negative, which ExtractData refuses.
      if (USize == k32Max && k + 8 <= d) USize = static_cast<int64_t>(GetLe64(b + k)), k += 8;
      if (CSize == k32Max && k + 8 <= d) CSize = static_cast<int64_t>(GetLe64(b + k)), k += 8;
      if (Offset && *Offset == k32Max && k + 8 <= d) *Offset = static_cast<int64_t>(GetLe64(b + k)), k += 8;
    } else if (id == kExtraAes && d >= 7) {
      // Seven bytes cover the fields read here; CheckMethod judges their values.
      info.HasAes = true;
      info.AesVersion = GetLe16(b);
      info.AesVendor = GetLe16(b + 2);
      info.AesMode = b[4];
      info.AesMethod = GetLe16(b + 5);
    } else if (id == kExtraStrong) {
      info.Strong = true;
    } else if (id == kExtraNtfs && d >= 4) {
      // reserved, then tagged attributes; tag 1 holds modification, access and creation time
      size_t k = 4;
      while (k + 4 <= d) {
        const uint16_t tag = GetLe16(b + k), len = GetLe16(b + k + 2);
        k += 4;
        // Leaves this block only: the outer walk goes on with the next one, and Damaged stays
        // false.
        if (len > d - k) break;
        TFileTime t;
        if (tag == 1 && len >= 24 && NtfsToFileTime(GetLe64(b + k), t)) {
          info.HasMTime = true;
          info.MTime = t;
          rank = kRankNtfs;
        }
        k += len;
      }
    } else if (id == kExtraUnixTime && d >= 5 && (b[0] & 1)) {
      // Bit 0 of the leading flags byte says that a modification time follows it.
      takeUnix(GetLe32(b + 1), kRankUnixTime);
    } else if (id == kExtraOldUnix && d >= 8) {
      takeUnix(GetLe32(b + 4), kRankOldUnix);  // access time, then modification time
    }
    // Steps by the declared length, not by what was read, so unknown and partly read blocks are
    // skipped whole.
    pos += d;
  }
  return info;
}

bool IsLibraryMethod(uint16_t Method) {
  if (Method == kMethodDeflate64) return true;  // our own decoder, on every platform
#ifdef TSR_NO_EXTRA_METHODS
  return false;  // no decoder built in: the member is refused as of an unknown method
#endif
  return Method == kMethodBzip2 || Method == kMethodLzma || Method == kMethodXz || Method == kMethodZstd;
}

std::string MethodText(uint16_t Method) {
  std::string name = ZipMethodName(Method);
  if (name.empty()) return FormatText(TrUnits("Compression method %u is not supported"), {std::to_string(Method)});
  return FormatText(TrUnits("Compression method %s (%u) is not supported"), {name, std::to_string(Method)});
}

TDetail CheckMethod(uint16_t Flag, uint16_t Method, const TExtraInfo& Extra, std::string* Reason) {
  auto fail = [&](std::string text) {
    // Reason is written on failure only; on success it keeps its old text.
    if (Reason) *Reason = std::move(text);
    return errFormat;
  };
  // Must come first, or a strongly encrypted member with a known method would pass as traditional
  // encryption.
  if ((Flag & kFlagStrong) || ((Flag & kFlagEncrypted) && Extra.Strong))
    return fail(TrUnits("PKWARE strong encryption is not supported"));
  if (Method == kMethodAes) {
    // an AES member: its own block tells the key strength and the real method
    if (!(Flag & kFlagEncrypted) || !Extra.HasAes) return fail(TrUnits("AES member without its AES block"));
    if (Extra.AesVendor != kAesVendor || Extra.AesVersion < 1 || Extra.AesVersion > 2)
      return fail(TrUnits("AES member of an unknown version"));
    if (Extra.AesMode < 1 || Extra.AesMode > 3) return fail(TrUnits("AES member of an unknown key length"));
    if (!IsKnownMethod(Extra.AesMethod)) return fail(MethodText(Extra.AesMethod));
    return errNone;
  }
  // any other encrypted member uses the traditional zip encryption
  if (!IsKnownMethod(Method)) return fail(MethodText(Method));
  return errNone;
}

std::string ZipMethodName(uint16_t Method) {
  switch (Method) {
    case 0:
      return "Stored";
    case 1:
      return "Shrunk";
    case 2:
    case 3:
    case 4:
    case 5:
      return "Reduced";
    case 6:
      return "Imploded";
    case 8:
      return "Deflate";
    case 9:
      return "Deflate64";
    case 10:
      return "PKWARE DCL Implode";
    case 12:
      return "BZip2";
    case 14:
      return "LZMA";
    case 16:
      return "IBM z/OS CMPSC";
    case 18:
      return "IBM TERSE";
    case 19:
      return "IBM LZ77";
    // Named for the message only: IsLibraryMethod accepts 93 but not 20.
    case 20:
      return "Zstandard (old number)";
    case 93:
      return "Zstandard";
    case 94:
      return "MP3";
    case 95:
      return "XZ";
    case 96:
      return "JPEG";
    case 97:
      return "WavPack";
    case 98:
      return "PPMd";
    case 99:
      return "AES";
    default:
      return {};
  }
}

// --------------------------------------------------------------- TPkHeader

int TPkHeader::UnixMode() const {
  if ((MadeBy >> 8) != kHostUnix) return -1;
  uint32_t mode = ExtAttr >> 16;
  uint32_t type = mode & kUnixTypeMask;
  // Folders, links and other special types give -1, as do empty permissions; a type of 0 passes as
  // a regular file. ExtAttr 0x81A40000 has mode 0100644 and yields 0644.
  if ((mode & 0777) == 0 || (type != 0 && type != kUnixRegular)) return -1;
  return static_cast<int>(mode & 0777);  // never the set-id and sticky bits
}

bool TPkHeader::IsLink() const { return (MadeBy >> 8) == kHostUnix && ((ExtAttr >> 16) & kUnixTypeMask) == kUnixLink; }

uint32_t TPkHeader::UnixTime() const {
  if (HasUtcTime) return static_cast<uint32_t>(MTime.sec);
  return DosDateTimeToUnixTime(TimeStamp);
}

int TPkHeader::FileAttr() const {
  int attr = Attr & (faReadOnly | faHidden | faSystem | faArchive);
  int mode = UnixMode();
  // The owner's write bit overrules the DOS read-only bit both ways: 0444 sets it, 0644 clears it.
  // Without a Unix mode the DOS bit stands.
  if (mode >= 0) attr = (attr & ~faReadOnly) | ((mode & 0200) ? 0 : faReadOnly);
  return attr;
}

}  // namespace tsr
