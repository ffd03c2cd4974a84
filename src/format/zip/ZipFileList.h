// Zip archives: the directory of an open archive.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

#include "format/zip/ZipEntry.h"

namespace tsr {

// The directory: decoded names ("/" separated) in central directory order,
// each with its header. Lookups ignore letter case and treat "\" as "/".
// The headers lie in blocks of many, not in a heap block each: an archive
// of millions of entries must fit a small machine.
class TZipFileList {
 public:
  struct TItem {
    const std::string& Name;  // the header's Name
    TPkHeader* Header;
  };
  class TIterator {
   public:
    TIterator(const TZipFileList* List, int Index) : FList(List), FIndex(Index) {}
    TItem operator*() const { return {FList->Strings(FIndex), FList->Objects(FIndex)}; }
    TIterator& operator++() {
      ++FIndex;
      return *this;
    }
    bool operator==(const TIterator& Other) const { return FIndex == Other.FIndex; }
    bool operator!=(const TIterator& Other) const { return FIndex != Other.FIndex; }

   private:
    const TZipFileList* FList;
    int FIndex;
  };
  int Count() const { return static_cast<int>(FCount); }
  const std::string& Strings(int i) const { return Objects(i)->Name; }
  // the list owns the headers; their holder may mark them
  TPkHeader* Objects(int i) const {
    const size_t k = static_cast<size_t>(i);
    return &FBlocks[k / kPerBlock][k % kPerBlock];
  }
  // Index of the first entry of that name, or -1.
  int IndexOf(const std::string& Name) const;
  // Index of the entry whose local header is at Offset, or -1.
  int IndexOfOffset(int64_t Offset) const;
  // Adds the entry listed under Header.Name.
  void Add(TPkHeader&& Header);
  void Clear();
  TIterator begin() const { return {this, 0}; }
  TIterator end() const { return {this, Count()}; }

 private:
  // the first block grows as needed (most archives are small), the others are full size at once
  static constexpr size_t kPerBlock = 1024;
  mutable std::vector<std::vector<TPkHeader>> FBlocks;
  size_t FCount = 0;
  mutable std::unordered_map<std::string, int> FByName;  // built on the first lookup
  mutable std::unordered_map<int64_t, int> FByOffset;
};

}  // namespace tsr
