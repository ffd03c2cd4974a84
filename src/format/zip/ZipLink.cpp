#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <memory>
#include <string>
#include <vector>

#include "util/Endian.h"
#include "platform/FileLayer.h"
#include "util/Translate.h"
#include "codec/RawInflate.h"
#include "format/zip/ZipFileList.h"
#include "format/zip/ZipEntry.h"
#include "codec/ZipDecoders.h"
#include "format/zip/ZipExtract.h"
#include "format/zip/ZipNames.h"

namespace tsr {

// A link text longer than this is no link a file system makes.
constexpr int64_t kMaxLinkText = 4096;
// Links followed while one text is resolved, as Linux allows (macOS and BSD stop sooner).
constexpr int kMaxLinkHops = 40;

namespace {

// The parts of a path that name something: no empty ones, no ".".
std::vector<std::string> PathParts(const std::string& Path) {
  std::vector<std::string> parts;
  for (size_t a = 0; a <= Path.size();) {
    size_t b = Path.find('/', a);
    if (b == std::string::npos) b = Path.size();
    if (b > a && Path.compare(a, b - a, ".") != 0) parts.push_back(Path.substr(a, b - a));
    a = b + 1;
  }
  return parts;
}

// The member data of a link entry, unpacked and checked against its CRC.
TZipResult ReadLinkText(TStream& Archive, int64_t Limit, const TPkHeader& Entry, std::string& Text) {
  uint8_t h[kLocalSize];
  if (Entry.Offset < 0 || Entry.Offset > Limit - kLocalSize || Archive.Seek(Entry.Offset, SEEK_SET) != Entry.Offset ||
      !Archive.ReadExact(h, kLocalSize) || GetLe32(h) != kSigLocal)
    return ZipFail(errRead);
  const int64_t dataStart = Entry.Offset + kLocalSize + GetLe16(h + 26) + GetLe16(h + 28);
  std::vector<uint8_t> packed(static_cast<size_t>(Entry.CSize));
  if (dataStart + Entry.CSize > Limit || Archive.Seek(dataStart, SEEK_SET) != dataStart ||
      !Archive.ReadExact(packed.data(), Entry.CSize))
    return ZipFail(errRead);
  const TZipResult damaged = ZipFail(errRead, TrUnits("the compressed data is damaged"));
  Text.assign(static_cast<size_t>(Entry.USize) + 1, '\0');  // one byte more shows a text that is too long
  size_t got = 0;
  if (Entry.CompMethode == kMethodStored) {
    Text.assign(packed.begin(), packed.end());
    got = Text.size();
  } else if (Entry.CompMethode == kMethodDeflate) {
    TRawInflate st;
    st.SetInput(packed.data(), static_cast<uint32_t>(packed.size()));
    st.SetOutput(reinterpret_cast<uint8_t*>(Text.data()), static_cast<uint32_t>(Text.size()));
    if (!st.Run() || !st.Finished()) return damaged;
    got = Text.size() - st.AvailOut();
  } else {
    std::unique_ptr<TLibDecoder> dec = MakeLibDecoder(Entry.CompMethode, Entry.USize, (Entry.GpFlag & 2) != 0);
    if (!dec || !dec->Init()) return damaged;
    const uint8_t* in = packed.data();
    size_t inLen = packed.size();
    uint8_t* out = reinterpret_cast<uint8_t*>(Text.data());
    size_t outLen = Text.size();
    int st = 0;
    while (st == 0 && outLen > 0) {
      const size_t before = inLen + outLen;
      st = dec->Step(in, inLen, out, outLen);
      if (st == 0 && inLen + outLen == before) break;  // nothing more comes
    }
    if (st < 0 || (st == 0 && !dec->Complete())) return damaged;
    got = Text.size() - outLen;
  }
  Text.resize(got);
  if (Text.size() != static_cast<size_t>(Entry.USize) || Crc32(Text.data(), Text.size()) != Entry.CRC)
    return ZipFail(errRead, TrUnits("CRC error"));
  return {};
}

// Why a link entry cannot be made, before its text is read; empty when it can.
std::string LinkEntryFault(const TPkHeader& Entry, const std::string& EntryPath) {
  if (Entry.Encrypted()) return FormatText(TrUnits("symbolic link %s is encrypted"), {EntryPath});
  if (Entry.CompMethode != kMethodStored && Entry.CompMethode != kMethodDeflate && !IsLibraryMethod(Entry.CompMethode))
    return FormatText(TrUnits("symbolic link %s is packed with an unsupported method"), {EntryPath});
  if (Entry.USize <= 0 || Entry.USize > kMaxLinkText || Entry.CSize > kMaxLinkText * 2 || Entry.CSize < 0)
    return FormatText(TrUnits("symbolic link %s has no usable link text"), {EntryPath});
  return {};
}

}  // namespace

// ------------------------------------------------------------ TZipLinks

TZipLinks::TZipLinks(const TZipFileList& List) {
  for (const TZipFileList::TItem& item : List) {
    const std::vector<std::string> parts = PathParts(item.Name);
    if (parts.empty() || !IsSafeZipName(item.Name)) continue;  // never restored
    std::string path, key;
    for (size_t k = 0; k < parts.size(); ++k) {
      path += (k ? "/" : "") + parts[k];
      key = FoldName(path);
      TNode& n = FNodes[key];
      if (k + 1 < parts.size() || !item.Header->IsLink()) {
        n.Other = true;  // a file, a folder, or a folder on the way to one
      } else if (++n.Links == 1) {
        n.Link = item.Header;
        n.Name = path;
      }
    }
  }
}

TZipLinks::TKind TZipLinks::Lookup(const std::string& Path, const TPkHeader*& Link) const {
  Link = nullptr;
  auto it = FNodes.find(FoldName(Path));
  if (it == FNodes.end()) return TKind::Absent;
  const TNode& n = it->second;
  if (n.Links == 0) return TKind::Plain;
  // a link that another entry of that name (or one differing in case only)
  // may have taken the place of: which one is made depends on the order
  if (n.Links > 1 || n.Other || n.Name != Path) return TKind::Unsure;
  Link = n.Link;
  return TKind::Link;
}

const std::string* TZipLinks::LinkText(TStream& Archive, int64_t Limit, const TPkHeader& Link) {
  auto it = FTexts.find(&Link);
  if (it == FTexts.end()) {
    std::string text;
    const bool ok = LinkEntryFault(Link, std::string()).empty() && Link.ErrCode == errNone &&
                    ReadLinkText(Archive, Limit, Link, text).Ok() && text.find('\0') == std::string::npos;
    it = FTexts.emplace(&Link, ok ? std::optional<std::string>(std::move(text)) : std::nullopt).first;
  }
  return it->second ? &*it->second : nullptr;
}

// Follows Text from the folder Base as the file system will once the archive
// is restored, through the links the archive makes. Only a name that may be
// some other link than the one followed (two entries of that name) makes a
// later ".." uncertain, and so refused.
bool TZipLinks::StaysInside(TStream& Archive, int64_t Limit, std::vector<std::string> Base, const std::string& Target) {
  std::vector<std::string> at;  // where the walk stands, below the target
  std::vector<bool> known;      // whether the archive has anything at or below that place
  std::string path;
  auto enter = [&](const std::string& Part) {
    const bool parentKnown = known.empty() || known.back();
    at.push_back(Part);
    path += (path.empty() ? "" : "/") + Part;
    known.push_back(parentKnown);
  };
  auto leave = [&] {
    at.pop_back();
    known.pop_back();
    const size_t cut = path.rfind('/');
    path.erase(cut == std::string::npos ? 0 : cut);
  };
  for (const std::string& part : Base) enter(part);
  std::vector<std::string> todo = PathParts(Target);  // taken from the back
  std::reverse(todo.begin(), todo.end());
  bool unsure = false;
  int hops = 0;
  while (!todo.empty()) {
    std::string part = std::move(todo.back());
    todo.pop_back();
    if (part == "..") {
      if (at.empty() || unsure) return false;
      leave();
      continue;
    }
    enter(part);
    if (!known.back()) continue;
    const TPkHeader* link = nullptr;
    switch (Lookup(path, link)) {
      case TKind::Absent:
        known.back() = false;
        break;
      case TKind::Plain:
        break;
      case TKind::Unsure:
        unsure = true;
        break;
      case TKind::Link: {
        // the system would stop here too: a chain this long ends in an error, not outside
        if (++hops > kMaxLinkHops) return true;
        const std::string* text = LinkText(Archive, Limit, *link);
        if (!text) {
          unsure = true;  // a link not made: whatever takes its place decides
          break;
        }
        if (text->empty() || (*text)[0] == '/') return false;
        leave();
        std::vector<std::string> more = PathParts(*text);
        todo.insert(todo.end(), more.rbegin(), more.rend());
        break;
      }
    }
  }
  return true;
}

TZipResult ExtractZipLink(TStream& Archive, int64_t Limit, const TPkHeader& Entry, TZipLinks& Links,
                          const std::string& TargetRoot, const std::string& EntryPath, bool Create) {
  auto refuse = [](const std::string& why) { return ZipFail(errExtract, why); };
  if (!IsSafeZipName(EntryPath)) return ZipFailWith(errExtract, UnsafeNameText(EntryPath));
  if (Entry.ErrCode != errNone) return ZipFail(Entry.ErrCode, Entry.ErrReason);
  if (const std::string fault = LinkEntryFault(Entry, EntryPath); !fault.empty()) return refuse(fault);
  // the link text: the member data, read here on the calling thread (it is tiny)
  std::string text;
  if (TZipResult r = ReadLinkText(Archive, Limit, Entry, text); !r.Ok()) return r;

  std::string shown = text;
  for (char& c : shown)
    if (static_cast<unsigned char>(c) < 0x20) c = '?';
  const std::string why =
      FormatText(TrUnits("symbolic link %s -> %s leads outside the target folder and was refused"), {EntryPath, shown});
  const size_t slash = EntryPath.rfind('/');
  const std::string leaf = EntryPath.substr(slash == std::string::npos ? 0 : slash + 1);
  if (leaf.empty() || leaf == ".") return refuse(why);
  // the entry's folders below the target
  const std::vector<std::string> folders =
      PathParts(slash == std::string::npos ? std::string() : EntryPath.substr(0, slash));
  std::string up;
  for (const std::string& part : folders) {
    // the restore would meet that link on its way; a check alone says so too
    up += (up.empty() ? "" : "/") + part;
    const TPkHeader* above = nullptr;
    if (Links.Lookup(up, above) == TZipLinks::TKind::Link)
      return refuse(FormatText(TrUnits("symbolic link %s lies below another link"), {EntryPath}));
  }
  // only a relative text that stays inside the target once every link of the archive is made
  if (text.find('\0') != std::string::npos || text[0] == '/' || !Links.StaysInside(Archive, Limit, folders, text))
    return refuse(why);
  if (!Create) return {};

#ifdef _WIN32
  // Windows makes symbolic links only with a privilege most users lack; a
  // link entry is refused rather than written as something else
  (void)TargetRoot;
  (void)leaf;
  return refuse(FormatText(TrUnits("symbolic link %s was refused: links are not made on Windows"), {EntryPath}));
#else
  // walk to the link's folder without following links, so that the ".." of
  // the text climbs real folders of the target
  int dir = ::open(LongPath(TargetRoot).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir < 0) return ZipFail(errCreate, SystemErrorText(errno));
  for (const std::string& part : folders) {
    ::mkdirat(dir, part.c_str(), 0777);
    int next = ::openat(dir, part.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    ::close(dir);
    if (next < 0) return refuse(FormatText(TrUnits("symbolic link %s lies below another link"), {EntryPath}));
    dir = next;
  }
  // made under a free name, then renamed over the old file: an existing file
  // is replaced only once the link exists
  std::string temp;
  for (int attempt = 0; attempt < 100; ++attempt) {
    temp = ".tsr-link-" + std::to_string(::getpid()) + "-" + std::to_string(attempt);
    if (::symlinkat(text.c_str(), dir, temp.c_str()) == 0) break;
    temp.clear();
    if (errno != EEXIST) break;
  }
  TDetail code = errNone;
  int err = temp.empty() ? errno : 0;  // the system's reason, for the failure line
  if (temp.empty())
    code = errCreate;
  else if (::renameat(dir, temp.c_str(), dir, leaf.c_str()) != 0) {
    err = errno;
    ::unlinkat(dir, temp.c_str(), 0);
    code = errCreate;
  }
  if (code == errNone && (Entry.HasUtcTime || Entry.TimeStamp != 0)) {
    int64_t sec = Entry.HasUtcTime ? Entry.MTime.sec : 0;
    if (Entry.HasUtcTime || DosDateTimeToUnixSeconds(Entry.TimeStamp, sec)) {
      struct timespec ts[2];
      ts[0].tv_sec = 0;
      ts[0].tv_nsec = UTIME_OMIT;
      ts[1].tv_sec = static_cast<time_t>(sec);
      ts[1].tv_nsec = Entry.HasUtcTime ? static_cast<long>(Entry.MTime.nsec) : 0;
      ::utimensat(dir, leaf.c_str(), ts, AT_SYMLINK_NOFOLLOW);  // a link without its time is still the link
    }
  }
  ::close(dir);
  if (code != errNone) return ZipFail(code, err != 0 ? SystemErrorText(err) : std::string());
  return {};
#endif
}

}  // namespace tsr
