#include "format/zip/ZipDirectory.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <unordered_set>
#include <vector>

#include "util/Endian.h"
#include "platform/FileLayer.h"
#include "util/TextFormat.h"
#include "util/Translate.h"
#include "format/zip/ZipFileList.h"
#include "format/zip/ZipEntry.h"
#include "format/zip/ZipProbe.h"
#include "format/zip/ZipNames.h"

namespace tsr {

namespace {

// Sequential reads within [start, end) of a stream, through a buffer.
class TDirReader {
 public:
  TDirReader(TStream& s, int64_t start, int64_t end) : FStream(s), FPos(start), FEnd(end), FBuf(0x10000) {}
  int64_t Remaining() const { return FEnd - FPos + static_cast<int64_t>(FLen - FOff); }
  int64_t Position() const { return FPos - static_cast<int64_t>(FLen - FOff); }
  bool Read(void* Dest, size_t n) {
    auto* d = static_cast<uint8_t*>(Dest);
    while (n > 0) {
      if (FOff == FLen && !Fill()) return false;
      size_t k = std::min(n, FLen - FOff);
      if (d) std::memcpy(d, FBuf.data() + FOff, k), d += k;
      FOff += k;
      n -= k;
    }
    return true;
  }
  bool Skip(size_t n) { return Read(nullptr, n); }

 private:
  bool Fill() {
    int64_t want = std::min<int64_t>(static_cast<int64_t>(FBuf.size()), FEnd - FPos);
    if (want <= 0 || FStream.Seek(FPos, SEEK_SET) != FPos) return false;
    int64_t got = FStream.Read(FBuf.data(), want);
    if (got <= 0) return false;
    FPos += got;
    FOff = 0;
    FLen = static_cast<size_t>(got);
    return true;
  }
  TStream& FStream;
  int64_t FPos, FEnd;
  std::vector<uint8_t> FBuf;
  size_t FOff = 0, FLen = 0;
};

void MarkFolders(TZipFileList& List) {
  // A 0-byte entry without a trailing slash is a folder when other entries
  // lie below it (some writers leave the slash out).
  std::unordered_set<std::string> parents;
  for (const auto& item : List) {
    const std::string& n = item.Name;
    for (size_t p = n.find('/'); p != std::string::npos && p + 1 < n.size(); p = n.find('/', p + 1))
      parents.insert(n.substr(0, p));
  }
  if (parents.empty()) return;
  for (const auto& item : List) {
    TPkHeader& h = *item.Header;
    if (!h.IsDir && h.USize == 0 && !h.IsLink() && parents.count(item.Name)) h.IsDir = true;
  }
}

void MarkOverlaps(TZipFileList& List, int64_t DirOffset) {
  // Each member must end before the next local header (or the directory):
  // entries that share data would unpack the same bytes many times over.
  // Sorted once, each run of records at one offset is walked once.
  std::vector<TPkHeader*> files;
  for (const auto& item : List)
    if (!item.Header->IsDir) files.push_back(item.Header);
  std::sort(files.begin(), files.end(), [](const TPkHeader* a, const TPkHeader* b) { return a->Offset < b->Offset; });
  for (size_t i = 0, j = 0; i < files.size(); i = j) {
    const int64_t offset = files[i]->Offset;
    while (j < files.size() && files[j]->Offset == offset) ++j;
    const int64_t limit = j < files.size() ? files[j]->Offset : DirOffset;
    const bool shared = j - i > 1;
    for (size_t k = i; k < j; ++k) {
      TPkHeader& h = *files[k];
      h.DataLimit = limit;
      if (shared || (h.Offset < limit && h.CSize > limit - h.Offset - kLocalSize)) h.Overlaps = true;
    }
  }
}

// Records read between two questions whether to go on.
constexpr uint64_t kRecordsPerPoll = 4096;

// Reads Count bytes at At, all or nothing.
bool ReadAt(TStream& Archive, int64_t At, void* Dest, int64_t Count) {
  return At >= 0 && Archive.Seek(At, SEEK_SET) == At && Archive.ReadExact(Dest, Count);
}

// Where one end record puts the central directory.
struct TDirPlace {
  uint64_t Count = 0, Size = 0, Offset = 0;
  int64_t End = 0;    // where the directory must end: the end record or the Zip64 end record
  int64_t Delta = 0;  // added to every offset of the directory
};

// Bytes of extra fields read while end records are tried: a tail full of
// signatures, each pointing at a long field, must not read it over and over.
constexpr int64_t kExtraReadBudget = 1 << 20;

// The local header offset of a central directory entry at At, through its
// Zip64 block when the 32-bit field is all ones; -1 when it cannot be read
// or Budget (bytes of extra field still to read) does not reach.
int64_t FirstLocalOffset(TStream& Archive, int64_t At, int64_t End, int64_t& Budget) {
  uint8_t h[kCentralSize];
  if (At + kCentralSize > End || !ReadAt(Archive, At, h, kCentralSize)) return -1;
  int64_t offset = GetLe32(h + 42);
  if (offset != k32Max) return offset;
  const uint16_t n = GetLe16(h + 28), m = GetLe16(h + 30);
  if (At + kCentralSize + n + m > End || m > Budget) return -1;
  Budget -= m;
  std::vector<uint8_t> extra(m);
  if (!ReadAt(Archive, At + kCentralSize + n, extra.data(), m)) return -1;
  int64_t usize = GetLe32(h + 24), csize = GetLe32(h + 20);
  WalkExtra(extra.data(), m, usize, csize, &offset);
  return offset == k32Max ? -1 : offset;
}

// Checks the end record Rec, found at EndPos, against the archive: the
// Zip64 records it calls for, a directory entry where it says the directory
// begins, offsets and counts within the archive. Split is set when it is the
// end record of a part of a split archive. Budget as FirstLocalOffset's.
TZipResult PlaceDirectory(TStream& Archive, const std::string& ArchiveName, const uint8_t* Rec, int64_t EndPos,
                          TDirPlace& Out, bool& Split, int64_t& Budget) {
  Split = false;
  // the last part of a split archive: its entries lie in the other parts
  const uint16_t disk = GetLe16(Rec + 4), dirDisk = GetLe16(Rec + 6);
  if ((disk != 0 && disk != 0xFFFF) || (dirDisk != 0 && dirDisk != 0xFFFF)) {
    // only a record that could end a part counts as one: a directory on
    // this part lies before the record and begins with an entry
    const uint64_t size = GetLe32(Rec + 12), offset = GetLe32(Rec + 16);
    uint8_t sig[4];
    Split = dirDisk <= disk && GetLe16(Rec + 8) <= GetLe16(Rec + 10) &&
            (dirDisk < disk || (offset + size <= static_cast<uint64_t>(EndPos) &&
                                ReadAt(Archive, static_cast<int64_t>(offset), sig, 4) && GetLe32(sig) == kSigCentral));
    return ZipFailWith(errFormat, SplitArchiveText(ArchiveName));
  }
  uint64_t count = GetLe16(Rec + 10);
  uint64_t dirSize = GetLe32(Rec + 12);
  uint64_t dirOffset = GetLe32(Rec + 16);
  int64_t dirEnd = EndPos;
  int64_t delta = 0;
  bool moved = false;  // the Zip64 end record was not where its locator says
  if (dirOffset == k32Max || dirSize == k32Max || count == 0xFFFF) {
    uint8_t loc[kZip64LocatorSize];
    const int64_t locPos = EndPos - kZip64LocatorSize;
    const bool haveLocator =
        locPos >= 0 && ReadAt(Archive, locPos, loc, kZip64LocatorSize) && GetLe32(loc) == kSigZip64Locator;
    // exactly 65,535 entries need no Zip64 records, and some writers leave them out
    if (!haveLocator && (dirOffset == k32Max || dirSize == k32Max))
      return ZipDamaged(ArchiveName, errZipSignature, "Zip64 locator missing");
    if (haveLocator) {
      uint64_t recPos = GetLe64(loc + 8);
      uint8_t z[kZip64EndSize];
      auto readRecord = [&](uint64_t at) {
        return at <= static_cast<uint64_t>(locPos) && static_cast<uint64_t>(locPos) - at >= kZip64EndSize &&
               ReadAt(Archive, static_cast<int64_t>(at), z, kZip64EndSize) && GetLe32(z) == kSigZip64End;
      };
      // a self-extracting archive counts its offsets from the start of the
      // zip data: the record then lies right before the locator, and every
      // offset moves by as much as the record did
      if (!readRecord(recPos)) {
        const uint64_t before = static_cast<uint64_t>(locPos - kZip64EndSize);
        if (locPos < kZip64EndSize || before < recPos || !readRecord(before))
          return ZipDamaged(ArchiveName, errZipSignature, "Zip64 end record missing");
        delta = static_cast<int64_t>(before - recPos);
        recPos = before;
        moved = true;
      }
      if (GetLe32(z + 16) != 0 || GetLe32(z + 20) != 0) {
        Split = true;
        return ZipFailWith(errFormat, SplitArchiveText(ArchiveName));
      }
      count = GetLe64(z + 32);
      dirSize = GetLe64(z + 40);
      dirOffset = GetLe64(z + 48);
      dirEnd = static_cast<int64_t>(recPos);
      if (moved) {
        if (dirOffset > static_cast<uint64_t>(dirEnd - delta))
          return ZipDamaged(ArchiveName, errZipSignature, "central directory offset past the end");
        dirOffset += static_cast<uint64_t>(delta);
      }
    }
  }
  auto centralAt = [&](uint64_t at) {
    uint8_t sig[4];
    return at + 4 <= static_cast<uint64_t>(dirEnd) && ReadAt(Archive, static_cast<int64_t>(at), sig, 4) &&
           GetLe32(sig) == kSigCentral;
  };
  // A self-extracting archive (or one with data put in front) records its
  // offsets from the start of the zip data: when the directory is not where
  // the end record says but right before the end record, every offset moves
  // by the difference, as unzip and bsdtar do it.
  if (!moved && dirSize > 0 && dirSize <= static_cast<uint64_t>(dirEnd)) {
    const uint64_t expected = static_cast<uint64_t>(dirEnd) - dirSize;
    // only data put in front moves the offsets, and the first entry's local
    // header must then be found where the moved offset says
    if (expected > dirOffset && !centralAt(dirOffset) && centralAt(expected)) {
      const int64_t d = static_cast<int64_t>(expected - dirOffset);
      const int64_t first = FirstLocalOffset(Archive, static_cast<int64_t>(expected), dirEnd, Budget);
      uint8_t l[4];
      if (first >= 0 && first + d + 4 <= static_cast<int64_t>(expected) && ReadAt(Archive, first + d, l, 4) &&
          GetLe32(l) == kSigLocal) {
        delta = d;
        dirOffset = expected;
      }
    }
  }
  // every lying field is measured against the archive before it is used
  if (dirOffset > static_cast<uint64_t>(dirEnd))
    return ZipDamaged(ArchiveName, errZipSignature, "central directory offset past the end");
  const uint64_t room = static_cast<uint64_t>(dirEnd) - dirOffset;
  if (count > room / kCentralSize) return ZipDamaged(ArchiveName, errZipSignature, "entry count past the end");
  // a directory that holds anything begins with an entry (the count may have wrapped to 0)
  if ((count > 0 || dirSize > 0) && !centralAt(dirOffset))
    return ZipDamaged(ArchiveName, errZipSignature, "central directory entry without signature");
  Out = {count, dirSize, dirOffset, dirEnd, delta};
  return {};
}

}  // namespace

TZipResult ReadCentralDirectory(TStream& Archive, const std::string& ArchiveName, TZipFileList& List,
                                int64_t& DirOffset, const std::function<bool()>& GoOn) {
  const int64_t size = Archive.Size();
  if (size < kEndSize) return ZipDamaged(ArchiveName, errZipSignature, "no end of central directory record");

  // the end record sits before an archive comment of up to 65,535 bytes
  const int64_t tailLen = std::min<int64_t>(size, kEndSize + kMaxComment);
  const int64_t tailStart = size - tailLen;
  std::vector<uint8_t> tail(static_cast<size_t>(tailLen));
  if (!ReadAt(Archive, tailStart, tail.data(), tailLen))
    return ZipDamaged(ArchiveName, errZipSignature, "the archive cannot be read");
  // The last end record whose directory checks out wins, as with the other
  // readers: a comment may hold the bytes of an older end record, and a
  // comment length may claim more than follows (or less, with bytes appended).
  // An empty directory proves little, so one that is not right before its
  // end record is taken only when no other record checks out.
  TDirPlace place, emptyPlace;
  bool found = false, haveEmpty = false, any = false;
  TZipResult firstFailure;
  int64_t budget = kExtraReadBudget;
  for (int64_t p = tailLen - kEndSize; p >= 0; --p) {
    const uint8_t* r = tail.data() + p;
    if (r[0] != 0x50 || GetLe32(r) != kSigEnd) continue;
    TDirPlace at;
    bool split = false;
    TZipResult res = PlaceDirectory(Archive, ArchiveName, r, tailStart + p, at, split, budget);
    if (split && !any) return res;  // the last record is a split part's: the others were left by its writer
    if (!res.Ok()) {
      if (!any) firstFailure = std::move(res);
      any = true;
      continue;
    }
    any = true;
    if (at.Count == 0 && at.Size == 0 && at.Offset != static_cast<uint64_t>(at.End)) {
      if (!haveEmpty) emptyPlace = at, haveEmpty = true;
      continue;
    }
    place = at;
    found = true;
    break;
  }
  if (!found && haveEmpty) place = emptyPlace, found = true;
  if (!found) {
    if (any) return firstFailure;
    // the first part of a split archive holds entries, but no directory
    uint8_t sig[4];
    if (ReadAt(Archive, 0, sig, 4) && GetLe32(sig) == kSigSplit)
      return ZipFailWith(errFormat, SplitArchiveText(ArchiveName));
    return ZipDamaged(ArchiveName, errZipSignature, "no end of central directory record");
  }
  const uint64_t count = place.Count, dirOffset = place.Offset;
  const int64_t dirEnd = place.End, delta = place.Delta;
  DirOffset = static_cast<int64_t>(dirOffset);
  // The directory is read to its end, not to the count: writers let the
  // 16-bit count wrap past 65,535 entries without Zip64 records. Its size
  // field is not trusted for that; the records themselves tell where it ends.
  TDirReader in(Archive, DirOffset, dirEnd);
  std::vector<uint8_t> var;
  std::string raw;  // the name bytes as stored
  uint64_t read = 0;
  while (in.Remaining() >= kCentralSize) {
    uint8_t h[kCentralSize];
    if (!in.Read(h, kCentralSize)) return ZipDamaged(ArchiveName, errZipSignature, "truncated central directory");
    if (GetLe32(h) != kSigCentral) {
      // a digital signature record or stray bytes after the last entry
      if (read >= count) break;
      return ZipDamaged(ArchiveName, errZipSignature, "central directory entry without signature");
    }
    if (++read % kRecordsPerPoll == 0 && GoOn && !GoOn()) return ZipFail(errUserBreak);
    const uint16_t n = GetLe16(h + 28), m = GetLe16(h + 30), k = GetLe16(h + 32);
    if (static_cast<int64_t>(n) + m + k > in.Remaining())
      return ZipDamaged(ArchiveName, errZipSignature, "name or extra field past the entry");
    var.resize(static_cast<size_t>(n) + m);
    if (!in.Read(var.data(), var.size()) || !in.Skip(k))
      return ZipDamaged(ArchiveName, errZipSignature, "truncated central directory");

    TPkHeader entry;
    TPkHeader* hdr = &entry;
    hdr->MadeBy = GetLe16(h + 4);
    const uint16_t needed = GetLe16(h + 6);
    hdr->GpFlag = GetLe16(h + 8);
    hdr->CompMethode = GetLe16(h + 10);
    hdr->TimeStamp = GetLe32(h + 12);
    hdr->CRC = GetLe32(h + 16);
    hdr->CSize = GetLe32(h + 20);
    hdr->USize = GetLe32(h + 24);
    hdr->ExtAttr = GetLe32(h + 38);
    hdr->Attr = static_cast<uint16_t>(hdr->ExtAttr & 0xFFFF);
    hdr->Offset = GetLe32(h + 42);
    raw.assign(reinterpret_cast<const char*>(var.data()), n);
    const uint8_t* extra = var.data() + n;
    // a damaged block ends the walk; the rest of the field is skipped
    TExtraInfo ex = WalkExtra(extra, m, hdr->USize, hdr->CSize, &hdr->Offset);
    hdr->Offset += delta;
    if (ex.HasAes) {
      hdr->EncVers = ex.AesVersion;
      hdr->EncMeth = ex.AesMethod;
      hdr->EncMode = ex.AesMode;
    }
    hdr->HasUtcTime = ex.HasMTime;
    hdr->MTime = ex.MTime;
    // the version needed tells nothing the method and flags do not; only a future one is refused
    if ((needed & 0xFF) > 63) {
      hdr->ErrCode = errFormat;
      hdr->ErrReason =
          FormatText(TrUnits("Version %u needed to extract is not supported"), {std::to_string(needed & 0xFF)});
    } else {
      std::string reason;
      hdr->ErrCode = CheckMethod(hdr->GpFlag, hdr->CompMethode, ex, &reason);
      hdr->ErrReason = std::move(reason);
    }
    hdr->IsAE2 = hdr->CompMethode == kMethodAes && hdr->EncVers == 2;
    hdr->Zip64 = hdr->Offset >= 0x100000000LL || hdr->CSize >= 0x100000000LL || hdr->USize >= 0x100000000LL;
    std::string root;
    std::string name = DecodeZipName(raw, hdr->GpFlag, hdr->MadeBy, extra, m, &root);
    hdr->Root = std::move(root);
    const bool unixDir = (hdr->MadeBy >> 8) == kHostUnix && ((hdr->ExtAttr >> 16) & kUnixTypeMask) == kUnixFolder;
    hdr->IsDir = (!raw.empty() && (raw.back() == '/' || raw.back() == '\\')) || (!name.empty() && name.back() == '/') ||
                 (hdr->Attr & faDirectory) || unixDir;
    hdr->Name = std::move(name);
    List.Add(std::move(entry));
  }
  if (read < count) return ZipDamaged(ArchiveName, errZipSignature, "truncated central directory");
  MarkFolders(List);
  MarkOverlaps(List, DirOffset);
  return {};
}

// ----------------------------------------------------------- TZipFileList

int TZipFileList::IndexOf(const std::string& Name) const {
  if (FByName.empty() && FCount > 0) {
    FByName.reserve(FCount);
    for (int i = 0; i < Count(); ++i) FByName.emplace(FoldName(Strings(i)), i);
  }
  auto it = FByName.find(FoldName(Name));
  return it == FByName.end() ? -1 : it->second;
}

int TZipFileList::IndexOfOffset(int64_t Offset) const {
  if (FByOffset.empty() && FCount > 0) {
    FByOffset.reserve(FCount);
    for (int i = 0; i < Count(); ++i) FByOffset.emplace(Objects(i)->Offset, i);
  }
  auto it = FByOffset.find(Offset);
  return it == FByOffset.end() ? -1 : it->second;
}

void TZipFileList::Add(TPkHeader&& Header) {
  if (FBlocks.empty() || FBlocks.back().size() == kPerBlock) {
    FBlocks.emplace_back();
    if (FBlocks.size() > 1) FBlocks.back().reserve(kPerBlock);
  }
  FBlocks.back().push_back(std::move(Header));
  ++FCount;
  FByName.clear();
  FByOffset.clear();
}

void TZipFileList::Clear() {
  FBlocks.clear();
  FCount = 0;
  FByName.clear();
  FByOffset.clear();
}

bool IsSplitZipPart(const std::string& FileName) {
  // ".z01" and on hold the entries before the last part, which is the ".zip"
  const std::string ext = ExtractExtNoDot(FileName);
  if (ext.size() == 3 && (ext[0] == 'z' || ext[0] == 'Z') && ext[1] >= '0' && ext[1] <= '9' && ext[2] >= '0' &&
      ext[2] <= '9' && ext != "z00" && ext != "Z00")
    return true;
  std::unique_ptr<TFileStream> f = TFileStream::OpenRead(FileName);
  uint8_t sig[4];
  return f && f->Read(sig, 4) == 4 && GetLe32(sig) == kSigSplit;
}

bool IsZipArchive(const std::string& FileName) {
  // only a regular file opens: a pipe or device never blocks the test
  std::unique_ptr<TFileStream> f = TFileStream::OpenRead(FileName);
  if (!f) return false;
  const int64_t size = f->Size();
  if (size < kEndSize) return false;
  // An end record whose directory checks out, as the reader finds it; most
  // archives have no comment, so their last bytes are read first.
  int64_t budget = kExtraReadBudget;
  auto endsAt = [&](const uint8_t* Rec, int64_t At) {
    if (Rec[0] != 0x50 || GetLe32(Rec) != kSigEnd) return false;
    TDirPlace place;
    bool split = false;
    return PlaceDirectory(*f, FileName, Rec, At, place, split, budget).Ok();
  };
  uint8_t last[kEndSize];
  if (ReadAt(*f, size - kEndSize, last, kEndSize) && endsAt(last, size - kEndSize)) return true;
  const int64_t tailLen = std::min<int64_t>(size, kEndSize + kMaxComment);
  const int64_t tailStart = size - tailLen;
  std::vector<uint8_t> tail(static_cast<size_t>(tailLen));
  if (!ReadAt(*f, tailStart, tail.data(), tailLen)) return false;
  for (int64_t p = tailLen - kEndSize - 1; p >= 0; --p)
    if (endsAt(tail.data() + p, tailStart + p)) return true;
  return false;
}

}  // namespace tsr
