// File streams on Win32. A stream keeps a C runtime descriptor, as on the
// POSIX side, made from a handle that CreateFileW opened with the long form
// of the path; reads and writes go to the handle itself.
#include "platform/Stream.h"

#include <io.h>
#include <fcntl.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <random>

#include "platform/FileLayer.h"
#include "platform/win/WinText.h"

namespace tsr {
namespace {

HANDLE H(int Fd) { return reinterpret_cast<HANDLE>(_get_osfhandle(Fd)); }

std::unique_ptr<TFileStream> Wrap(HANDLE h, bool ReadOnly) {
  if (h == INVALID_HANDLE_VALUE) {
    errno = win::ErrnoFrom(GetLastError());
    return nullptr;
  }
  int fd = _open_osfhandle(reinterpret_cast<intptr_t>(h), _O_BINARY | (ReadOnly ? _O_RDONLY : _O_RDWR));
  if (fd < 0) {
    CloseHandle(h);
    return nullptr;
  }
  return std::make_unique<TFileStream>(fd);
}

constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

HANDLE CreateNew(const std::string& Path) {
  // DELETE access lets the open file be renamed over its target
  return CreateFileW(win::LongW(Path).c_str(), GENERIC_READ | GENERIC_WRITE | DELETE, kShareAll, nullptr, CREATE_NEW,
                     FILE_ATTRIBUTE_NORMAL, nullptr);
}

std::string TempNameFor(const std::string& BaseName) {
  static const char kChars[] = "abcdefghijklmnopqrstuvwxyz0123456789";  // no case pairs on a case-blind system
  static std::atomic<uint64_t> counter{0};
  thread_local std::mt19937_64 rng(std::random_device{}() ^ (counter.fetch_add(1) * 0x9E3779B97F4A7C15ull));
  std::string base = BaseName;
  if (base.size() > 200) base.resize(200);  // room for the suffix within the name limit
  std::string name = "." + base + ".tsr-";
  for (int i = 0; i < 6; ++i) name += kChars[rng() % (sizeof kChars - 1)];
  return name;
}

}  // namespace

TFileStream::~TFileStream() { Close(); }

bool TFileStream::Close() {
  if (FFd < 0) return true;
  int rc = _close(FFd);
  FFd = -1;
  return rc == 0;
}

std::unique_ptr<TFileStream> TFileStream::OpenRead(const std::string& Path) {
  if (Path.empty()) return nullptr;
  HANDLE h = CreateFileW(win::LongW(Path).c_str(), GENERIC_READ, kShareAll, nullptr, OPEN_EXISTING,
                         FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
  // only a plain file: a device or pipe would block the run
  if (h != INVALID_HANDLE_VALUE && GetFileType(h) != FILE_TYPE_DISK) {
    CloseHandle(h);
    return nullptr;
  }
  BY_HANDLE_FILE_INFORMATION info;
  if (h != INVALID_HANDLE_VALUE &&
      (!GetFileInformationByHandle(h, &info) || (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY))) {
    CloseHandle(h);
    return nullptr;
  }
  return Wrap(h, true);
}

std::unique_ptr<TFileStream> TFileStream::CreateExclusive(const std::string& Path, unsigned) {
  return Wrap(CreateNew(Path), false);
}

int64_t TFileStream::Read(void* Buffer, int64_t Count) {
  auto* p = static_cast<uint8_t*>(Buffer);
  int64_t done = 0;
  while (done < Count) {
    DWORD want = static_cast<DWORD>(std::min<int64_t>(Count - done, 1 << 30)), got = 0;
    if (!ReadFile(H(FFd), p + done, want, &got, nullptr)) {
      errno = win::ErrnoFrom(GetLastError());
      return done > 0 ? done : -1;
    }
    if (got == 0) break;
    done += got;
  }
  return done;
}

int64_t TFileStream::ReadAt(void* Buffer, int64_t Count, int64_t Offset) {
  // the offset goes with each call; the handle's own pointer is not relied on
  auto* p = static_cast<uint8_t*>(Buffer);
  int64_t done = 0;
  while (done < Count) {
    DWORD want = static_cast<DWORD>(std::min<int64_t>(Count - done, 1 << 30)), got = 0;
    OVERLAPPED at{};
    const uint64_t off = static_cast<uint64_t>(Offset + done);
    at.Offset = static_cast<DWORD>(off);
    at.OffsetHigh = static_cast<DWORD>(off >> 32);
    if (!ReadFile(H(FFd), p + done, want, &got, &at)) {
      const DWORD e = GetLastError();
      if (e == ERROR_HANDLE_EOF) break;
      errno = win::ErrnoFrom(e);
      return done > 0 ? done : -1;
    }
    if (got == 0) break;
    done += got;
  }
  return done;
}

int64_t TFileStream::Write(const void* Buffer, int64_t Count) {
  auto* p = static_cast<const uint8_t*>(Buffer);
  int64_t done = 0;
  while (done < Count) {
    DWORD want = static_cast<DWORD>(std::min<int64_t>(Count - done, 1 << 30)), put = 0;
    if (!WriteFile(H(FFd), p + done, want, &put, nullptr)) {
      errno = win::ErrnoFrom(GetLastError());
      return done > 0 ? done : -1;
    }
    if (put == 0) break;
    done += put;
  }
  return done;
}

int64_t TFileStream::CopyFrom(TFileStream&, int64_t) {
  errno = ENOSYS;  // the caller copies through its buffer
  return -1;
}

int64_t TFileStream::Seek(int64_t Offset, int Whence) {
  LARGE_INTEGER d, pos;
  d.QuadPart = Offset;
  const DWORD how = Whence == SEEK_SET ? FILE_BEGIN : Whence == SEEK_CUR ? FILE_CURRENT : FILE_END;
  if (!SetFilePointerEx(H(FFd), d, &pos, how)) return -1;
  return pos.QuadPart;
}

int64_t TFileStream::Size() {
  LARGE_INTEGER s;
  return GetFileSizeEx(H(FFd), &s) ? s.QuadPart : -1;
}

std::unique_ptr<TFileStream> CreateTempBeside(const std::string& FinalPath, std::string& TempName) {
  auto slash = FinalPath.find_last_of("\\/");
  std::string dir = slash == std::string::npos ? std::string() : FinalPath.substr(0, slash);
  std::string base = slash == std::string::npos ? FinalPath : FinalPath.substr(slash + 1);
  return CreateTempIn(dir, base, TempName);
}

bool ReplaceFileText(const std::string& FileName, const std::string& Text) {
  std::string temp;
  auto f = CreateTempBeside(FileName, temp);
  if (!f) return false;
  bool ok = f->Write(Text.data(), static_cast<int64_t>(Text.size())) == static_cast<int64_t>(Text.size());
  f.reset();
  const std::wstring from = win::LongW(temp);
  if (ok &&
      MoveFileExW(from.c_str(), win::LongW(FileName).c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
    SetFileAttributesW(win::LongW(FileName).c_str(),
                       FILE_ATTRIBUTE_NORMAL);  // the dot-named file's hidden stays behind
    return true;
  }
  DeleteFileW(from.c_str());
  return false;
}

void SetUnnamedTempAllowed(bool) {}  // Windows has no unnamed files

std::unique_ptr<TFileStream> CreateTempIn(const std::string& Dir, const std::string& BaseName, std::string& TempName) {
  TempName.clear();
  for (int tries = 0; tries < 100; ++tries) {
    std::string name = TempNameFor(BaseName);
    std::string path = Dir.empty() ? name : AddPathDelimiter(Dir) + name;
    HANDLE h = CreateNew(path);
    if (h != INVALID_HANDLE_VALUE) {
      TempName = Dir.empty() ? name : path;
      return Wrap(h, false);
    }
    if (GetLastError() != ERROR_FILE_EXISTS && GetLastError() != ERROR_ALREADY_EXISTS) {
      errno = win::ErrnoFrom(GetLastError());
      return nullptr;
    }
  }
  return nullptr;
}

int CommitTempIn(const std::string& Dir, const std::string& Temp, const std::string& Target) {
  const std::string from = AddPathDelimiter(Dir) + Temp, to = AddPathDelimiter(Dir) + Target;
  // a read-only target refuses to be replaced (said here too, as not every
  // system that runs the program refuses it); the caller releases it first when allowed
  const DWORD a = GetFileAttributesW(win::LongW(to).c_str());
  if (a != INVALID_FILE_ATTRIBUTES && (a & FILE_ATTRIBUTE_READONLY)) return EACCES;
  if (MoveFileExW(win::LongW(from).c_str(), win::LongW(to).c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
    return 0;
  const DWORD error = GetLastError();
  if (error == ERROR_ACCESS_DENIED) {
    // a target another program holds open is refused as "access denied":
    // told apart, so that the message says the file is in use
    HANDLE h = CreateFileW(win::LongW(to).c_str(), DELETE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                           nullptr, OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (h == INVALID_HANDLE_VALUE && GetLastError() == ERROR_SHARING_VIOLATION) return EBUSY;
    if (h != INVALID_HANDLE_VALUE) CloseHandle(h);
  }
  return win::ErrnoFrom(error);
}

}  // namespace tsr
