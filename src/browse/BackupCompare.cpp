/*
 * Answers two questions over the runs of a backup: which stored versions match some patterns, and
 * how the trees of two cut-offs differ. The pattern search walks the runs once, sets zip archives
 * aside, reads their entries when the walk is over, and then sorts and thins the result. The
 * comparison lists both days through ListDay and merges them, which works because ListDay sorts by
 * restored name. Both hand on the folders that could not be read.
 */
#include "browse/BackupCompare.h"

#include <algorithm>
#include <unordered_map>

#include "browse/ListingParts.h"
#include "engine/EngineSupport.h"
#include "engine/RestoreMain.h"
#include "engine/RunSearch.h"
#include "platform/FileLayer.h"
#include "util/PathPattern.h"
#include "util/TextFormat.h"

namespace tsr {

TListing FindVersions(const TFindOptions& Options) {
  TListing out;
  std::vector<TPathPattern> patterns;
  patterns.reserve(Options.Patterns.size());
  for (const std::string& p : Options.Patterns) patterns.emplace_back(p, Options.IgnoreCase);
  TRunSearch search;
  search.CutOff = Options.Listing.CutOff;
  search.FolderFailed = [&out](const std::string& Dir, int Errno) { out.FolderFailures.emplace_back(Dir, Errno); };
  const bool unpack = Options.Listing.Unpack;
  const auto matches = [&patterns](const std::string& Name) {
    for (const TPathPattern& p : patterns)
      if (p.Matches(Name)) return true;
    // Without patterns nothing matches, so the result is empty.
    return false;
  };
  std::vector<TStoredVersion> archives;  // their entries are looked at after the search
  search.OnFile = [&](const TRunFile& F) {
    // the name alone decides; the header is read only for a match
    const std::string name = RestoredName(F.Key, unpack);
    const bool match = matches(name);
    // an archive, as the listings take one, holds paths of its own
    const bool archive = IsStoredArchive(F.FullPath, F.Key, TArchiveLook::ByName, unpack);
    if (!match && !archive) return;
    TStoredVersion v = DescribeStoredFile(F.FullPath, F.Key, unpack);
    v.Run = F.Drive.empty() ? F.Run : F.Run + "/" + F.Drive;
    v.Time = F.Time;
    // An archive can match by its own name too, so it is copied here before the next line moves v
    // away.
    if (archive) archives.push_back(v);
    if (match) out.Items.push_back(std::move(v));
  };
  std::string source = Options.Listing.Backup;
  if (!source.empty()) source = AddPathDelimiter(source);
  out.Runs = search.Search(source, Options.Listing.RunMask, Options.Listing.DriveId);
  std::vector<TStoredVersion> entries;
  for (const TStoredVersion& a : archives) {
    entries.clear();
    AddZipEntries(a, std::string(), a.Key + "/", entries);
    // Drops entries with an error, among them the single item AddZipEntries adds for an archive it
    // cannot read.
    for (TStoredVersion& e : entries)
      if (e.Error.Ok() && matches(e.Name)) out.Items.push_back(std::move(e));
  }
  // Has to come before the thinning below, which takes the order in Items for the order in time.
  SortNewestFirst(out.Items);
  if (Options.Keep == TFindKeep::All) return out;
  // one version per path: the first met newest first, or the last
  std::unordered_map<std::string, size_t> kept;  // folded path -> index in Items
  std::vector<bool> keep(out.Items.size(), false);
  for (size_t i = 0; i < out.Items.size(); ++i) {
    // With A.txt at time 30 and a.txt at 20 and 10, indexes 0, 1 and 2 share one folded name:
    // Newest keeps 0, Oldest moves the mark on to 2.
    auto [it, fresh] = kept.emplace(FoldCase(out.Items[i].Name), i);
    if (Options.Keep == TFindKeep::Oldest && !fresh) {
      keep[it->second] = false;
      it->second = i;
    }
    keep[it->second] = true;
  }
  std::vector<TStoredVersion> items;
  items.reserve(kept.size());
  // Walks Items instead of the map, whose order is arbitrary, so the result stays newest first.
  for (size_t i = 0; i < out.Items.size(); ++i)
    if (keep[i]) items.push_back(std::move(out.Items[i]));
  out.Items = std::move(items);
  return out;
}

TDayDiff DiffDays(const TListingOptions& Options, uint64_t FromCutOff, uint64_t ToCutOff) {
  TDayDiff out;
  TListingOptions o = Options;
  o.CutOff = FromCutOff;
  TListing from = ListDay(o, std::string());
  o.CutOff = ToCutOff;
  TListing to = ListDay(o, std::string());
  // Both listings look at the same run folders, so a sum would count them twice.
  out.Runs = std::max(from.Runs, to.Runs);
  out.FolderFailures = std::move(from.FolderFailures);
  for (auto& f : to.FolderFailures) out.FolderFailures.push_back(std::move(f));
  // both sorted by restored path: one merge
  size_t i = 0, j = 0;
  while (i < from.Items.size() || j < to.Items.size()) {
    TDayChange c;
    // The end of one list is tested before its element is read. With a, b on the first day and b,
    // c on the second, a is Gone, the two b are compared and c is Added.
    if (j == to.Items.size() || (i < from.Items.size() && from.Items[i].Name < to.Items[j].Name)) {
      c.Kind = TDayChange::Gone;
      c.From = std::move(from.Items[i++]);
    } else if (i == from.Items.size() || to.Items[j].Name < from.Items[i].Name) {
      c.Kind = TDayChange::Added;
      c.To = std::move(to.Items[j++]);
    } else {
      TStoredVersion& a = from.Items[i++];
      TStoredVersion& b = to.Items[j++];
      // The same time and size in another run is no change; both indexes have moved on already.
      if (a.Time == b.Time && a.Size == b.Size) continue;
      c.Kind = TDayChange::Changed;
      c.From = std::move(a);
      c.To = std::move(b);
    }
    out.Changes.push_back(std::move(c));
  }
  return out;
}

}  // namespace tsr
