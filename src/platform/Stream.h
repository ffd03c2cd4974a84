// Byte streams of the transfer workers. Failures are values: Read and Write
// answer -1 on an error, otherwise the count moved (fewer at the end of data
// or, for Write, when the device is full).
#pragma once
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <type_traits>
#include <vector>

namespace tsr {

// An allocator whose resize leaves new bytes as they come: a buffer that is
// written before it is read needs no zero fill.
template <class T>
struct TNoInitAllocator : std::allocator<T> {
  template <class U>
  struct rebind {
    using other = TNoInitAllocator<U>;
  };
  TNoInitAllocator() = default;
  template <class U>
  TNoInitAllocator(const TNoInitAllocator<U>&) noexcept {}
  template <class U>
  void construct(U* P) noexcept(std::is_nothrow_default_constructible_v<U>) {
    ::new (static_cast<void*>(P)) U;
  }
  template <class U, class... TArgs>
  void construct(U* P, TArgs&&... Args) {
    std::construct_at(P, std::forward<TArgs>(Args)...);
  }
};

// A block of bytes that streams may hand each other whole.
using TByteBlock = std::vector<uint8_t, TNoInitAllocator<uint8_t>>;

class TStream {
 public:
  virtual ~TStream() = default;
  virtual int64_t Read(void* Buffer, int64_t Count) = 0;
  virtual int64_t Write(const void* Buffer, int64_t Count) = 0;
  // whence: SEEK_SET, SEEK_CUR or SEEK_END; answers the new position or -1
  virtual int64_t Seek(int64_t Offset, int Whence) = 0;
  virtual int64_t Size() = 0;
  // Write of Buffer's first Count bytes. A stream that keeps bytes for later
  // may take Buffer's memory and leave one of its own, at least as large, in
  // its place, instead of copying.
  virtual int64_t WriteBuffer(TByteBlock& Buffer, int64_t Count) { return Write(Buffer.data(), Count); }
  // Lends the next bytes from the stream's own memory instead of copying
  // them: up to Count, consumed, valid until the next call on the stream.
  // Answers the count (0 at the end, -1 on an error), or kNoLend from a
  // stream that lends nothing (read it instead).
  static constexpr int64_t kNoLend = -2;
  virtual int64_t Lend(const uint8_t*& /*Data*/, int64_t /*Count*/) { return kNoLend; }
  int64_t Position() { return Seek(0, SEEK_CUR); }
  // Reads exactly Count bytes; false on a short read or an error.
  bool ReadExact(void* Buffer, int64_t Count) { return Count == 0 || Read(Buffer, Count) == Count; }

 protected:
  // Read for a stream that lends: copies what Lend gives until Count bytes,
  // the end or an error (-1 when nothing came before it).
  int64_t ReadByLending(void* Buffer, int64_t Count) {
    auto* p = static_cast<uint8_t*>(Buffer);
    int64_t done = 0;
    while (done < Count) {
      const uint8_t* data = nullptr;
      const int64_t n = Lend(data, Count - done);
      if (n < 0) return done > 0 ? done : -1;
      if (n == 0) break;
      std::memcpy(p + done, data, static_cast<size_t>(n));
      done += n;
    }
    return done;
  }
};

class TFileStream : public TStream {
 public:
  explicit TFileStream(int fd) : FFd(fd) {}
  // A file opened for reading whose size was seen at the open: a source
  // does not change under a restore, so Size needs no further look.
  TFileStream(int fd, int64_t OpenSize) : FFd(fd), FOpenSize(OpenSize) {}
  ~TFileStream() override;
  TFileStream(const TFileStream&) = delete;
  TFileStream& operator=(const TFileStream&) = delete;

  // nullptr when the file cannot be opened
  static std::unique_ptr<TFileStream> OpenRead(const std::string& Path);
#ifndef _WIN32
  // A regular file open for reading, of Size bytes: read from start to end.
  static std::unique_ptr<TFileStream> ForReading(int Fd, int64_t Size);
#endif
  // Creates a new file exclusively (fails when the name exists)
  static std::unique_ptr<TFileStream> CreateExclusive(const std::string& Path, unsigned Mode = 0600);

  int64_t Read(void* Buffer, int64_t Count) override;
  int64_t Write(const void* Buffer, int64_t Count) override;
  int64_t Seek(int64_t Offset, int Whence) override;
  int64_t Size() override;
  // Reads at Offset without using or moving a shared position, so that
  // several threads can read one file at once. Answers as Read.
  int64_t ReadAt(void* Buffer, int64_t Count, int64_t Offset);
  int Handle() const { return FFd; }
  // Copies up to Count bytes from the current position of Source to ours
  // inside the kernel. Answers the bytes copied, or -1 with errno set; a
  // caller falls back to Read and Write on EXDEV, EINVAL, ENOSYS or EOPNOTSUPP.
  int64_t CopyFrom(TFileStream& Source, int64_t Count);
  // Closes the file; false when the close reports an error.
  bool Close();

 private:
  int FFd;
  int64_t FOpenSize = -1;
};

class TMemoryStream : public TStream {
 public:
  TMemoryStream() = default;
  explicit TMemoryStream(std::vector<uint8_t> data) : FData(std::move(data)) {}
  int64_t Read(void* Buffer, int64_t Count) override;
  int64_t Write(const void* Buffer, int64_t Count) override;
  int64_t Seek(int64_t Offset, int Whence) override;
  int64_t Size() override { return static_cast<int64_t>(FData.size()); }
  std::vector<uint8_t>& Data() { return FData; }

 private:
  std::vector<uint8_t> FData;
  int64_t FPos = 0;
};

// Creates a temporary file next to `FinalPath` (same folder, so a rename can
// replace the destination atomically): exclusive, unique name, mode 0600.
// Answers the stream and the chosen name, or nullptr.
std::unique_ptr<TFileStream> CreateTempBeside(const std::string& FinalPath, std::string& TempName);
// Text as the whole of FileName: written beside it and renamed over it, so
// that a reader never sees half of it; by its wide name on Windows.
bool ReplaceFileText(const std::string& FileName, const std::string& Text);
#ifndef _WIN32
// A temporary file in the folder DirFd for the file BaseName: unnamed
// (O_TMPFILE) where the file system allows, so that nothing is left behind
// by a crash; else named ".BaseName.tsr-XXXXXX", exclusive, never through a
// link. TempName is empty for an unnamed file. Mode 0600; an unnamed file,
// which no one else can open, is created with UnnamedMode (less the umask).
std::unique_ptr<TFileStream> CreateTempIn(int DirFd, const std::string& BaseName, std::string& TempName,
                                          unsigned UnnamedMode = 0600);
// Gives an unnamed temporary file the unused name ".BaseName.tsr-XXXXXX" in DirFd.
bool LinkTempIn(TFileStream& File, int DirFd, const std::string& BaseName, std::string& TempName);
// Gives an unnamed temporary file the name Name in DirFd. Whatever stands at
// the name stays (EEXIST), a link there too. Answers 0 or an errno value.
int LinkUnnamedIn(TFileStream& File, int DirFd, const std::string& Name);
// Test seam: false makes LinkUnnamedIn go through /proc, as on a kernel that
// lets no one but a privileged process link a descriptor.
void SetLinkByDescriptorAllowed(bool Allowed);
#endif
// Test seam: false makes CreateTempIn behave as on a file system without O_TMPFILE.
void SetUnnamedTempAllowed(bool Allowed);
#ifdef _WIN32
// Windows: always a named file ".BaseName.tsr-XXXXXX" (CREATE_NEW) in Dir,
// opened so that it can be renamed over the target while open.
std::unique_ptr<TFileStream> CreateTempIn(const std::string& Dir, const std::string& BaseName, std::string& TempName);
// Replaces Target by Temp (both in Dir): MoveFileEx with REPLACE_EXISTING and
// WRITE_THROUGH. Answers 0 or an errno value.
int CommitTempIn(const std::string& Dir, const std::string& Temp, const std::string& Target);
#endif

}  // namespace tsr
