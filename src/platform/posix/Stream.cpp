#include "platform/Stream.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <random>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "platform/FileLayer.h"
#include "platform/PathAt.h"

namespace tsr {

namespace {
constexpr off_t kSmallRead = 128 * 1024;

// Reads until Count bytes, the end of the file or an error; Once(P, N, Done)
// is one read call.
template <class TOnce>
int64_t ReadFully(void* Buffer, int64_t Count, TOnce Once) {
  auto* p = static_cast<uint8_t*>(Buffer);
  int64_t done = 0;
  while (done < Count) {
    const ssize_t r = Once(p + done, static_cast<size_t>(Count - done), done);
    if (r < 0) {
      if (errno == EINTR) continue;
      return done > 0 ? done : -1;
    }
    if (r == 0) break;
    done += r;
  }
  return done;
}
}  // namespace

TFileStream::~TFileStream() { Close(); }

bool TFileStream::Close() {
  if (FFd < 0) return true;
  int rc = ::close(FFd);
  FFd = -1;
  return rc == 0;
}

std::unique_ptr<TFileStream> TFileStream::OpenRead(const std::string& Path) {
  TAtPath at(Path);
  if (!at) return nullptr;
  int fd = ::openat(at.Dir(), at.Name(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return nullptr;
  // refuse anything but a regular file: a pipe or device would block the run
  struct stat st;
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    return nullptr;
  }
  ::fcntl(fd, F_SETFL, 0);  // clears O_NONBLOCK; the other flags it sets were not asked for
  return ForReading(fd, static_cast<int64_t>(st.st_size));
}

std::unique_ptr<TFileStream> TFileStream::ForReading(int Fd, int64_t Size) {
  // a file within the kernel's first readahead gains nothing from the hint
  if (Size > kSmallRead) ::posix_fadvise(Fd, 0, 0, POSIX_FADV_SEQUENTIAL);
  return std::make_unique<TFileStream>(Fd, Size);
}

std::unique_ptr<TFileStream> TFileStream::CreateExclusive(const std::string& Path, unsigned Mode) {
  int fd = ::open(Path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, Mode);
  if (fd < 0) return nullptr;
  return std::make_unique<TFileStream>(fd);
}

int64_t TFileStream::Read(void* Buffer, int64_t Count) {
  return ReadFully(Buffer, Count, [this](uint8_t* P, size_t N, int64_t) { return ::read(FFd, P, N); });
}

int64_t TFileStream::ReadAt(void* Buffer, int64_t Count, int64_t Offset) {
  return ReadFully(Buffer, Count, [this, Offset](uint8_t* P, size_t N, int64_t Done) {
    return ::pread(FFd, P, N, static_cast<off_t>(Offset + Done));
  });
}

int64_t TFileStream::Write(const void* Buffer, int64_t Count) {
  auto* p = static_cast<const uint8_t*>(Buffer);
  int64_t done = 0;
  while (done < Count) {
    ssize_t w = ::write(FFd, p + done, static_cast<size_t>(Count - done));
    if (w < 0) {
      if (errno == EINTR) continue;
      // a full device is a short write; anything else is a failure
      if (errno == ENOSPC || errno == EDQUOT) return done;
      return -1;
    }
    if (w == 0) break;
    done += w;
  }
  return done;
}

int64_t TFileStream::CopyFrom(TFileStream& Source, int64_t Count) {
  int64_t done = 0;
  while (done < Count) {
    ssize_t n = ::copy_file_range(Source.FFd, nullptr, FFd, nullptr, static_cast<size_t>(Count - done), 0);
    if (n < 0) {
      if (errno == EINTR) continue;
      if (done > 0 && errno != EXDEV && errno != EINVAL && errno != ENOSYS && errno != EOPNOTSUPP) return done;
      return done > 0 ? done : -1;
    }
    if (n == 0) break;  // end of the source
    done += n;
  }
  return done;
}

int64_t TFileStream::Seek(int64_t Offset, int Whence) {
  off_t r = ::lseek(FFd, static_cast<off_t>(Offset), Whence);
  return r < 0 ? -1 : static_cast<int64_t>(r);
}

int64_t TFileStream::Size() {
  if (FOpenSize >= 0) return FOpenSize;
  struct stat st;
  return ::fstat(FFd, &st) == 0 ? static_cast<int64_t>(st.st_size) : -1;
}

std::unique_ptr<TFileStream> CreateTempBeside(const std::string& FinalPath, std::string& TempName) {
  auto slash = FinalPath.find_last_of(PathDelim);
  std::string dir = slash == std::string::npos ? std::string() : FinalPath.substr(0, slash + 1);
  std::string base = slash == std::string::npos ? FinalPath : FinalPath.substr(slash + 1);
  if (base.size() > 200) base.resize(200);  // room for the suffix within NAME_MAX
  std::string templ = dir + "." + base + ".tsr-XXXXXX";
  std::vector<char> buf(templ.begin(), templ.end());
  buf.push_back('\0');
  int fd = ::mkostemp(buf.data(), O_CLOEXEC);  // O_EXCL and mode 0600 by definition
  if (fd < 0) return nullptr;
  TempName.assign(buf.data());
  return std::make_unique<TFileStream>(fd);
}

bool ReplaceFileText(const std::string& FileName, const std::string& Text) {
  std::string temp;
  auto f = CreateTempBeside(FileName, temp);
  if (!f) return false;
  bool ok = f->Write(Text.data(), static_cast<int64_t>(Text.size())) == static_cast<int64_t>(Text.size());
  ok = ::fchmod(f->Handle(), 0666 & ~ProcessUmask()) == 0 && ok;  // a settings file, not a secret
  ok = ::fsync(f->Handle()) == 0 && ok;
  f.reset();
  if (ok && ::rename(temp.c_str(), FileName.c_str()) == 0) return true;
  ::unlink(temp.c_str());
  return false;
}

namespace {
std::atomic<bool> gUnnamedTemp{true};
std::atomic<bool> gLinkByDescriptor{true};

std::string TempNameFor(const std::string& BaseName) {
  static const char kChars[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
  static std::atomic<uint64_t> counter{0};
  thread_local std::mt19937_64 rng(std::random_device{}() ^ (counter.fetch_add(1) * 0x9E3779B97F4A7C15ull));
  std::string base = BaseName;
  if (base.size() > 200) base.resize(200);  // room for the suffix within NAME_MAX
  std::string name = "." + base + ".tsr-";
  for (int i = 0; i < 6; ++i) name += kChars[rng() % (sizeof kChars - 1)];
  return name;
}
}  // namespace

void SetUnnamedTempAllowed(bool Allowed) { gUnnamedTemp.store(Allowed); }
void SetLinkByDescriptorAllowed(bool Allowed) { gLinkByDescriptor.store(Allowed); }

std::unique_ptr<TFileStream> CreateTempIn(int DirFd, const std::string& BaseName, std::string& TempName,
                                          unsigned UnnamedMode) {
  TempName.clear();
  if (gUnnamedTemp.load()) {
    // without O_EXCL, so that the file can be given a name to commit it
    int fd = ::openat(DirFd, ".", O_TMPFILE | O_RDWR | O_CLOEXEC, UnnamedMode & 0777);
    if (fd >= 0) return std::make_unique<TFileStream>(fd);
    if (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL && errno != ENOENT) return nullptr;
  }
  for (int tries = 0; tries < 100; ++tries) {
    std::string name = TempNameFor(BaseName);
    int fd = ::openat(DirFd, name.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd >= 0) {
      TempName = name;
      return std::make_unique<TFileStream>(fd);
    }
    if (errno != EEXIST) return nullptr;
  }
  return nullptr;
}

int LinkUnnamedIn(TFileStream& File, int DirFd, const std::string& Name) {
  // the descriptor itself where the kernel lets its opener link it (Linux
  // 6.10 on, or CAP_DAC_READ_SEARCH): no walk through /proc for every file
  if (gLinkByDescriptor.load(std::memory_order_relaxed)) {
    if (::linkat(File.Handle(), "", DirFd, Name.c_str(), AT_EMPTY_PATH) == 0) return 0;
    if (errno != ENOENT && errno != EPERM) return errno;
    gLinkByDescriptor.store(false, std::memory_order_relaxed);  // not here: /proc from now on
  }
  const std::string self = "/proc/self/fd/" + std::to_string(File.Handle());
  if (::linkat(AT_FDCWD, self.c_str(), DirFd, Name.c_str(), AT_SYMLINK_FOLLOW) == 0) return 0;
  // without /proc the descriptor itself can be linked (needs CAP_DAC_READ_SEARCH)
  if (errno == ENOENT && ::linkat(File.Handle(), "", DirFd, Name.c_str(), AT_EMPTY_PATH) == 0) return 0;
  return errno;
}

bool LinkTempIn(TFileStream& File, int DirFd, const std::string& BaseName, std::string& TempName) {
  for (int tries = 0; tries < 100; ++tries) {
    std::string name = TempNameFor(BaseName);
    const int err = LinkUnnamedIn(File, DirFd, name);
    if (err == 0) {
      TempName = name;
      return true;
    }
    if (err != EEXIST) return false;
  }
  return false;
}

}  // namespace tsr
