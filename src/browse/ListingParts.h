// What the listings of a backup share: a stored file's version, the entries
// of an archive, the newest-first order.
#pragma once
#include <string>
#include <vector>

#include "browse/BackupListing.h"

namespace tsr {

// A stored file's version without its run and time (Key: the stored name below what was listed).
TStoredVersion DescribeStoredFile(const std::string& FullPath, const std::string& Key, bool Unpack);

// The entries of one version of an archive at Inner (an entry, a folder of
// entries, or empty for all), each restored as NamePrefix + its name; a
// directory that cannot be read gives one item with its error.
void AddZipEntries(const TStoredVersion& Archive, const std::string& Inner, const std::string& NamePrefix,
                   std::vector<TStoredVersion>& Out);

// Newest first; of one time the later run, then by restored path.
void SortNewestFirst(std::vector<TStoredVersion>& Items);

}  // namespace tsr
