// What Directory or Files mode would restore from one source, without
// restoring it: a mirror folder or a folder inside one, a zip archive (also
// a path into one), or a single stored file (.gz, .gze, .enc, plain).
#pragma once
#include <string>

#include "browse/BackupListing.h"

namespace tsr {

struct TSourceListOptions {
  std::string Source;
  bool Recursive = false;  // the whole tree below; else one level, its folders as items
  bool Unpack = true;      // .gz and .gze restore unpacked
};

// Items by restored path, relative to the target as the restore writes it:
// a folder's files below it, an archive's entries by their names, a single
// file under its restored name. False with Error when Source is none of these.
bool ListSource(const TSourceListOptions& Options, TListing& Out, std::string& Error);

}  // namespace tsr
