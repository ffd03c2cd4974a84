/*
 * Works out what kind of source a path names and collects what a restore would write from it, as
 * one list sorted by name. ListSource tries the cases in a fixed order: a path into a zip, a
 * folder, a file that is itself an archive, another single file. Folders go through ListTree,
 * which calls itself for sub-folders, and archives through ListArchive; both append to the same
 * TListing. A folder that cannot be read is noted there and the walk goes on, while an unusable
 * source makes the call return false with a text.
 */
#include "browse/SourceListing.h"

#include <algorithm>
#include <cerrno>
#include <unordered_set>

#include "browse/ListingParts.h"
#include "engine/EngineSupport.h"
#include "engine/RestoreMain.h"
#include "engine/RunText.h"
#include "format/zip/ZipProbe.h"
#include "platform/FileLayer.h"
#include "util/TextFormat.h"
#include "util/Translate.h"

namespace tsr {

using namespace engine;

namespace {

TStoredVersion FolderItem(const std::string& Name, const std::string& Key, const std::string& Source, uint32_t Time) {
  TStoredVersion v;
  v.Name = Name;
  v.Key = Key;
  v.Source = Source;
  v.Time = Time;
  v.Folder = true;
  return v;
}

// A folder's files, as Directory mode walks it: links below it are not followed.
void ListTree(const std::string& Root, const std::string& Rel, bool Recursive, bool Unpack, TListing& Out) {
  const std::string dir = Rel.empty() ? Root : JoinPath(Root, Rel);
  std::vector<TDirEntry> entries;
  if (!ListFolder(dir, entries, false, std::string(), true)) {
    // errno is still the one ListFolder left, so no other call may come in between. The failure
    // ends this branch alone; the caller goes on with its next entry.
    Out.FolderFailures.emplace_back(dir, errno);
    return;
  }
  for (const TDirEntry& d : entries) {
    const std::string key = Rel.empty() ? d.Name : Rel + "/" + d.Name;
    const std::string full = JoinPath(dir, d.Name);
    if (d.IsDir) {
      // Neither entered nor listed: a junction may lead to a folder above it, and the recursion
      // would not end.
      if (IsJunction(full, false)) continue;
      if (Recursive)
        ListTree(Root, key, true, Unpack, Out);
      else
        Out.Items.push_back(FolderItem(key, key, full, d.Time));
      continue;
    }
    TStoredVersion v = DescribeStoredFile(full, key, Unpack);
    v.Time = d.Time;
    Out.Items.push_back(std::move(v));
  }
}

// An archive's entries below Inner; one level shows the folders on the way to deeper entries.
void ListArchive(const std::string& Archive, const std::string& Inner, bool Recursive, TListing& Out) {
  TStoredVersion a;
  a.Key = LastName(Archive);
  a.Source = Archive;
  std::vector<TStoredVersion> entries;
  AddZipEntries(a, StripTrailingDelims(Inner), std::string(), entries);
  // Must not end in a slash, because from below adds one for it.
  const std::string prefix = StripTrailingDelims(Inner);
  std::unordered_set<std::string> folders;
  for (TStoredVersion& v : entries) {
    if (!Recursive && v.Error.Ok() && v.Name.size() > prefix.size()) {
      // the part after the path asked for: "a/b.txt" below "" has the folder "a"
      const size_t from = prefix.empty() ? 0 : prefix.size() + 1;
      // With the prefix "docs", the name "docs/a/b.txt" is searched from 5, the slash is at 6 and
      // the folder becomes "docs/a".
      const size_t slash = v.Name.find('/', from);
      if (slash != std::string::npos) {
        const std::string folder = v.Name.substr(0, slash);
        if (folders.insert(folder).second) Out.Items.push_back(FolderItem(folder, folder, Archive, v.Time));
        continue;
      }
    }
    Out.Items.push_back(std::move(v));
  }
}

}  // namespace

bool ListSource(const TSourceListOptions& Options, TListing& Out, std::string& Error) {
  Out = TListing();
  std::string path = StripTrailingDelims(Options.Source), inner;
  if (SplitZipPath(path, inner)) {
    if (!FileExistsLong(path)) {
      Error = FormatText(Tr("%s: no such zip archive"), {path});
      return false;
    }
    ListArchive(path, inner, Options.Recursive, Out);
  } else if (DirectoryExistsLong(path)) {
    ListTree(path, std::string(), Options.Recursive, Options.Unpack, Out);
  } else if (IsStoredArchive(path, path, TArchiveLook::Named, Options.Unpack)) {
    ListArchive(path, std::string(), Options.Recursive, Out);
  } else if (FileExistsLong(path)) {
    if (IsSplitZipPart(path)) {
      Error = SplitArchiveText(path);
      return false;
    }
    // what Files mode restores of it: the file under its restored name
    TStoredVersion v = DescribeStoredFile(path, LastName(path), Options.Unpack);
    // DescribeStoredFile leaves the time out; ListTree has it from the directory entry, here the
    // file must be asked.
    v.Time = FileTimeToUnixTime(GetFileLastWriteTime(path));
    Out.Items.push_back(std::move(v));
  } else {
    Error = FormatText(Tr("%s: no such file or folder"), {Options.Source});
    return false;
  }
  // Compares bytes, so "B" comes before "a"; items of one name keep the order they were found in.
  std::stable_sort(Out.Items.begin(), Out.Items.end(),
                   [](const TStoredVersion& a, const TStoredVersion& b) { return a.Name < b.Name; });
  return true;
}

}  // namespace tsr
