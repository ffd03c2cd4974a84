// What a scheduled backup holds, without restoring it: every stored version
// of a file, and the tree Schedule mode would restore for a day. Both read
// the Schedule search (TRunSearch) and the headers of the stored files.
#pragma once
#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "engine/StoredFile.h"
#include "util/ErrorCodes.h"

namespace tsr {

struct TStoredVersion {
  std::string Run;           // the run folder; "RUN/DRIVE" when drive folders are searched
  std::string Key;           // stored path below the run (or drive) folder
  std::string Name;          // restored path: the key without .gz, .gze or .enc; archive key + "/" + entry
  std::string Source;        // the stored file (the archive of an entry)
  std::string Entry;         // the zip entry's name, empty for a file
  uint32_t Time = 0;         // last-write time, UTC Unix seconds (an entry: its own time)
  int64_t Size = -1;         // unpacked size where a header says it, else the stored size; -1 unknown
  bool SizeUnpacked = true;  // false: Size is the stored size (an .enc stream has no length field)
  TStorageKind Kind = TStorageKind::Plain;
  bool Encrypted = false;
  bool Archive = false;   // a stored file that is a zip archive (its entries are listed through its path)
  bool Folder = false;    // a folder (a listing of one level shows them; Kind is Plain, Size -1)
  TErrorCode Error;       // a header or archive that could not be read: its code
  std::string ErrorText;  // and its message
};

struct TListingOptions {
  std::string Backup;                   // the backup folder holding the run folders
  std::string RunMask = "*.*";          // run folders
  std::string DriveId;                  // drive folders inside each run (empty: none)
  bool Unpack = true;                   // .gz and .gze count as packed (as restored with unpacking)
  uint64_t CutOff = uint64_t{1} << 32;  // files written at or after it are left out
};

struct TListing {
  size_t Runs = 0;  // run folders found; none means "No files found!"
  std::vector<TStoredVersion> Items;
  std::vector<std::pair<std::string, int>> FolderFailures;  // folder, errno
};

// The name a stored file is restored under.
std::string RestoredName(const std::string& Key, bool Unpack);

// Every stored version of Path (relative to a run folder): a file under its
// stored or restored name, a folder (every file below it), or a path through
// a zip archive (the entries of each version of the archive). Newest first.
TListing ListVersions(const TListingOptions& Options, const std::string& Path);

// The files Schedule mode restores for the cut-off, below Path when it is not
// empty, by restored path.
TListing ListDay(const TListingOptions& Options, const std::string& Path);

// One day of a scheduled backup on which a run holds files: the day of the
// newest file in the run, counted as the restore date counts (UTC days since
// 1970-01-01), so that this day's restore includes that run.
struct TRunDay {
  int64_t Day = 0;
  size_t Runs = 0;  // run folders whose newest file is of this day
};

// The days with runs, newest first, from the Schedule search. Stop, when
// given, is asked while the search goes; true ends it with what was found.
std::vector<TRunDay> ListRunDays(const TListingOptions& Options, const std::function<bool()>& Stop = {});

// Path as given by a user: "/" separated, without leading, trailing or doubled delimiters.
std::string NormalizeBackupPath(const std::string& Path);

}  // namespace tsr
