// Questions over all the runs of a scheduled backup: which stored versions
// match a pattern, and what changed between the trees of two days.
#pragma once
#include <string>
#include <vector>

#include "browse/BackupListing.h"

namespace tsr {

// Which versions of each matching path are kept.
enum class TFindKeep { All, Newest, Oldest };

struct TFindOptions {
  TListingOptions Listing;            // backup, run and drive masks, unpacking; CutOff leaves later files out
  std::vector<std::string> Patterns;  // TPathPattern syntax, over restored paths; any one matching counts
  bool IgnoreCase = false;
  TFindKeep Keep = TFindKeep::All;
};

// Every stored version whose restored path matches, newest first, also the
// entries of zip archives ("docs/data.zip/a.txt"; an archive whose directory
// cannot be read adds none). Paths that differ only in letter case are one
// path for Keep.
TListing FindVersions(const TFindOptions& Options);

// One restored path whose version differs between two days.
struct TDayChange {
  enum TKind { Added, Changed, Gone } Kind = Added;
  TStoredVersion From;  // the version of the first day (Gone, Changed)
  TStoredVersion To;    // of the second day (Added, Changed)
};

struct TDayDiff {
  size_t Runs = 0;
  std::vector<TDayChange> Changes;  // by restored path
  std::vector<std::pair<std::string, int>> FolderFailures;
};

// What Schedule mode restores for FromCutOff against ToCutOff: a path only in
// the second is added, only in the first gone, in both with another time or
// size changed. Names, times and the sizes headers give; nothing is unpacked.
TDayDiff DiffDays(const TListingOptions& Options, uint64_t FromCutOff, uint64_t ToCutOff);

}  // namespace tsr
