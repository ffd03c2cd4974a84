#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <vector>

#include "util/Endian.h"
#include "util/FileLayer.h"
#include "util/Translate.h"
#include "workers/RawInflate.h"
#include "workers/Zip.h"
#include "workers/ZipExtract.h"

namespace tsr {

// A link text longer than this is no link a file system makes.
constexpr int64_t kMaxLinkText = 4096;

TZipResult ExtractZipLink(TStream& Archive, int64_t Limit, const TPkHeader& Entry, const std::string& TargetRoot,
                          const std::string& EntryPath, bool Create) {
  auto refuse = [](const std::string& why) { return ZipFail(errExtract, why); };
  if (!IsSafeZipName(EntryPath)) return ZipFailWith(errExtract, UnsafeNameText(EntryPath));
  if (Entry.ErrCode != errNone) return ZipFail(Entry.ErrCode, Entry.ErrReason);
  if (Entry.Encrypted()) return refuse(FormatText(TrUnits("symbolic link %s is encrypted"), {EntryPath}));
  if (Entry.CompMethode != kMethodStored && Entry.CompMethode != kMethodDeflate)
    return refuse(FormatText(TrUnits("symbolic link %s is packed with an unsupported method"), {EntryPath}));
  if (Entry.USize <= 0 || Entry.USize > kMaxLinkText || Entry.CSize > kMaxLinkText * 2 || Entry.CSize < 0)
    return refuse(FormatText(TrUnits("symbolic link %s has no usable link text"), {EntryPath}));

  // the link text: the member data, read here on the calling thread (it is tiny)
  uint8_t h[kLocalSize];
  if (Entry.Offset < 0 || Entry.Offset > Limit - kLocalSize || Archive.Seek(Entry.Offset, SEEK_SET) != Entry.Offset ||
      !Archive.ReadExact(h, kLocalSize) || GetLe32(h) != kSigLocal)
    return ZipFail(errRead);
  const int64_t dataStart = Entry.Offset + kLocalSize + GetLe16(h + 26) + GetLe16(h + 28);
  std::vector<uint8_t> packed(static_cast<size_t>(Entry.CSize));
  if (dataStart + Entry.CSize > Limit || Archive.Seek(dataStart, SEEK_SET) != dataStart ||
      !Archive.ReadExact(packed.data(), Entry.CSize))
    return ZipFail(errRead);
  std::string text;
  if (Entry.CompMethode == kMethodStored) {
    text.assign(packed.begin(), packed.end());
  } else {
    text.resize(static_cast<size_t>(Entry.USize));
    TRawInflate st;
    st.SetInput(packed.data(), static_cast<uint32_t>(packed.size()));
    st.SetOutput(reinterpret_cast<uint8_t*>(text.data()), static_cast<uint32_t>(text.size()));
    if (!st.Run() || !st.Finished() || st.AvailOut() != 0)
      return ZipFail(errRead, TrUnits("the compressed data is damaged"));
  }
  if (text.size() != static_cast<size_t>(Entry.USize) || Crc32(text.data(), text.size()) != Entry.CRC)
    return ZipFail(errRead, TrUnits("CRC error"));

  // Only a relative text that stays inside the target is made a link: ".."
  // may only lead the text, never climb above the target, and no ".." may
  // follow a name (the name could itself be a link somewhere else).
  std::string shown = text;
  for (char& c : shown)
    if (static_cast<unsigned char>(c) < 0x20) c = '?';
  const std::string why =
      FormatText(TrUnits("symbolic link %s -> %s leads outside the target folder and was refused"), {EntryPath, shown});
  if (text.find('\0') != std::string::npos || text[0] == '/') return refuse(why);
  std::vector<std::string> folders;  // the entry's folders below the target
  for (size_t a = 0;;) {
    size_t b = EntryPath.find('/', a);
    if (b == std::string::npos) break;
    std::string part = EntryPath.substr(a, b - a);
    if (!part.empty() && part != ".") folders.push_back(part);
    a = b + 1;
  }
  size_t climbs = 0;
  bool named = false;
  for (size_t a = 0; a <= text.size();) {
    size_t b = text.find('/', a);
    if (b == std::string::npos) b = text.size();
    const std::string part = text.substr(a, b - a);
    if (part == "..") {
      if (named || ++climbs > folders.size()) return refuse(why);
    } else if (!part.empty() && part != ".") {
      named = true;
    }
    a = b + 1;
  }
  if (!Create) return {};

  std::string leaf = EntryPath.substr(EntryPath.rfind('/') == std::string::npos ? 0 : EntryPath.rfind('/') + 1);
  if (leaf.empty() || leaf == ".") return refuse(why);
#ifdef _WIN32
  // Windows makes symbolic links only with a privilege most users lack; a
  // link entry is refused rather than written as something else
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
