// The folders a mount shows: one per day that has runs (YYYY-MM-DD, the run
// folder's last-write day in UTC) holding the tree Schedule mode restores for
// that day, and latest/. Packed and encrypted files go under their restored
// names; zip archives become folders of their entries. Built on first look;
// used from the one thread that serves the mount.
#pragma once
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "browse/BackupListing.h"

namespace tsr::mount {

struct TMountNode {
  enum class TType { Dir, File, Archive };
  TType Type = TType::Dir;
  uint64_t Id = 0;
  uint32_t Time = 0;
  std::map<std::string, std::unique_ptr<TMountNode>> Children;  // folders and archives
  bool Loaded = true;                                           // an archive's entries have been read
  std::string Source;                                           // the stored file (the archive of an entry)
  TStorageKind Kind = TStorageKind::Plain;
  std::string EntryName;  // zip entry
  int EntryIndex = -1;
  bool Encrypted = false;
  int64_t Size = -1;       // -1 until asked
  bool SizeExact = false;  // the unpacked size is known for certain
  bool IsDirLike() const { return Type != TType::File; }
};

class TMountTree {
 public:
  TMountTree(std::string Backup, std::string RunMask, std::string DriveId, std::string Password);
  // Finds the run folders and their days; false with Error when there are none.
  bool Scan(std::string& Error);
  const std::vector<std::string>& Days() const { return FDays; }
  // The node of a path of the mount ("/", "/2024-03-06/docs/a.txt"); null when there is none.
  TMountNode* Lookup(const std::string& Path);
  // Fills Size of a file node (from the header, or an estimate for .enc).
  void FillSize(TMountNode& Node);
  // The unpacked size became known by reading to the end.
  void SetExactSize(TMountNode& Node, int64_t Size);
  TMountNode& Root() { return FRoot; }

 private:
  TMountNode* Day(const std::string& Name);
  void Build(TMountNode& DayRoot, uint64_t CutOff);
  void LoadArchive(TMountNode& Node);
  TMountNode* NewNode(TMountNode& Parent, const std::string& Name, TMountNode::TType Type);

  std::string FBackup, FRunMask, FDriveId, FPassword;
  std::vector<std::string> FDays;
  std::map<std::string, uint64_t> FDayCutOff;
  TMountNode FRoot;
  uint64_t FNextId = 2;
  uint32_t FLatest = 0;
};

}  // namespace tsr::mount
