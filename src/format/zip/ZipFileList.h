// Zip archives: the directory of an open archive.
#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "format/zip/ZipEntry.h"

namespace tsr {

// The directory: decoded names ("/" separated) in central directory order,
// each with its header. Lookups ignore letter case and treat "\" as "/".
class TZipFileList {
 public:
  struct TItem {
    std::string Name;
    std::unique_ptr<TPkHeader> Header;
  };
  int Count() const { return static_cast<int>(FItems.size()); }
  const std::string& Strings(int i) const { return FItems[static_cast<size_t>(i)].Name; }
  TPkHeader* Objects(int i) const { return FItems[static_cast<size_t>(i)].Header.get(); }
  // Index of the first entry of that name, or -1.
  int IndexOf(const std::string& Name) const;
  // Index of the entry whose local header is at Offset, or -1.
  int IndexOfOffset(int64_t Offset) const;
  void Add(std::string Name, std::unique_ptr<TPkHeader> Header);
  void Clear();
  std::vector<TItem>::const_iterator begin() const { return FItems.begin(); }
  std::vector<TItem>::const_iterator end() const { return FItems.end(); }

 private:
  std::vector<TItem> FItems;
  mutable std::unordered_map<std::string, int> FByName;  // built on the first lookup
  mutable std::unordered_map<int64_t, int> FByOffset;
};

}  // namespace tsr
