// Thin layer over the file system: paths, attributes and file times. The
// POSIX side is FileLayer.cpp, the Win32 side FileLayerWin.cpp; paths are
// UTF-8 on both. None of these helpers throws; failures are answered as
// false, 0, -1 or an errno value.
#pragma once
#include <cstdint>
#include <memory>
#include <string>

namespace tsr {

class TFileStream;

#ifdef _WIN32
inline constexpr char PathDelim = '\\';
// Every character the system reads as a separator: Windows takes "/" too.
inline constexpr const char* PathDelims = "\\/";
#else
inline constexpr char PathDelim = '/';
inline constexpr const char* PathDelims = "/";
#endif

// attribute bits
inline constexpr int faReadOnly = 0x01;
inline constexpr int faHidden = 0x02;
inline constexpr int faSystem = 0x04;
inline constexpr int faDirectory = 0x10;
inline constexpr int faArchive = 0x20;
inline constexpr int faReparsePoint = 0x400;

// A file time with nanosecond resolution since 1970-01-01 UTC; all zero = no time.
struct TFileTime {
  int64_t sec = 0;
  int64_t nsec = 0;
  bool IsZero() const { return sec == 0 && nsec == 0; }
  friend bool operator==(const TFileTime&, const TFileTime&) = default;
};

struct TFileTimes {
  bool Valid = false;
  TFileTime CreationTime;  // birth time where the file system records it; never set
  TFileTime LastAccessTime;
  TFileTime LastWriteTime;
};

struct TSearchRec {
  std::string Name;
  int Attr = 0;
  int64_t Size = 0;
  TFileTimes Times;
};

std::string LongPath(const std::string& Path);
bool ForceDirectoriesLong(const std::string& Dir);
bool DirectoryExistsLong(const std::string& Dir, bool FollowLink = true);
bool FileExistsLong(const std::string& FileName, bool FollowLink = true);
int FileGetAttrLong(const std::string& FileName, bool FollowLink = true);
int FileSetAttrLong(const std::string& FileName, int Attr, bool FollowLink = true);
// Deletes a file (a link itself, not its target); false when it could not.
bool DeleteFileLong(const std::string& FileName);
std::string AddPathDelimiter(const std::string& Dir);
bool IsRealEntry(const std::string& Name);
std::string GetLinkTarget(const std::string& FileName);
bool IsJunction(const std::string& Dir, bool CheckLoop);
bool IsDirEmpty(const std::string& Dir);
std::string GetTempDir();

TFileTime GetFileLastWriteTime(const std::string& FileName);
int64_t GetFileSize64(const std::string& FileName);
// GetFileSize64 and GetFileLastWriteTime from one look at the file.
int64_t GetFileSizeAndWriteTime(const std::string& FileName, TFileTime& WriteTime);
TFileTimes GetFileTimes(const std::string& FileName, bool FollowLink);
// FileExistsLong, GetFileTimes and FileGetAttrLong of a name (a link not
// followed) from one look where the system allows; false for a folder or
// nothing there.
bool GetFileTimesAndAttr(const std::string& FileName, TFileTimes& Times, int& Attr);
// Opens a file to restore from: GetFileTimesAndAttr of its name and its
// permission bits (Mode, -1 when unknown) come with the open, from one look
// where the system allows. nullptr with Found false when nothing but a
// folder is at the name, with Found true when it cannot be opened as a plain
// file.
std::unique_ptr<TFileStream> OpenSourceFile(const std::string& FileName, TFileTimes& Times, int& Attr, int& Mode,
                                            bool& Found);
// A regular file opened to restore from, with the look OpenSourceFile gives.
struct TOpenedSource {
  std::unique_ptr<TFileStream> Stream;
  TFileTimes Times;
  int Attr = 0;
  int Mode = -1;
};
// OpenSourceFile where one open answers it all: a regular file, no link.
// Anything else (a link, a folder, a pipe, a failure) gives no Stream and
// is left to OpenSourceFile.
TOpenedSource OpenRegularSource(const std::string& FileName);
// The whole text of a settings file: a regular file (links followed) of at
// most MaxBytes. False with Found false when nothing is at the name, with
// Found true when it is something else (a FIFO or a device, whose reading
// could block for ever), larger, or cannot be read.
bool ReadRegularFile(const std::string& FileName, size_t MaxBytes, std::string& Text, bool& Found);
// The bound of a settings file (Tessary.cfg, the window's ini).
inline constexpr size_t kSettingsMaxBytes = size_t{1} << 20;
int SetFileTimes(const std::string& FileName, const TFileTimes& Times, bool CheckTime, bool FollowLink, bool AllTimes);
int SetFileTimeFromDos(const std::string& FileName, uint32_t DosTime, bool FollowLink);
#ifndef _WIN32
// The same relative to a folder descriptor (AT_FDCWD for the current folder).
int SetFileTimesAt(int DirFd, const char* Name, const TFileTimes& Times, bool CheckTime, bool FollowLink,
                   bool AllTimes);
int SetFileTimeFromDosAt(int DirFd, const char* Name, uint32_t DosTime, bool FollowLink);
// The same on an open file.
int SetFileTimesFd(int Fd, const TFileTimes& Times, bool CheckTime, bool AllTimes);
int SetFileTimeFromDosFd(int Fd, uint32_t DosTime);
#endif
// Permission bits of a file (links followed), or -1.
int FileModeLong(const std::string& FileName);

TFileTime NowFileTime();
// A time more than a day after Now (a clock gone wrong when it was stored) becomes Now.
void ClampToNow(TFileTime& Time, const TFileTime& Now);
uint32_t FileTimeToUnixTime(const TFileTime& FileTime);
uint32_t DosDateTimeToUnixTime(uint32_t DosTime);
// DOS date-time (local time) to seconds since 1970 UTC; false when not a valid date-time.
bool DosDateTimeToUnixSeconds(uint32_t DosTime, int64_t& Seconds);
// Seconds since 1970 UTC to a DOS date-time in local time (2-second resolution).
uint32_t UnixSecondsToDosDateTime(int64_t Seconds);

// Default mode of a new regular file under the process umask (read once).
unsigned DefaultFileMode();
// The process umask (read once).
unsigned ProcessUmask();

// The system's own words for an errno value that a call of this layer
// answered ("File name too long"), for a failure line; on Windows the
// message of the system error it stands for.
std::string SystemErrorText(int Errno);

// Compares two paths as the file system does: letter case ignored on
// Windows, byte for byte elsewhere.
bool SamePath(const std::string& A, const std::string& B);
// A begins with the folder B (equal, or followed by a delimiter).
bool PathIsBelowOrSame(const std::string& A, const std::string& B);

}  // namespace tsr
