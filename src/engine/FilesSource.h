// Files mode's source: the selected items of the list, stored files and
// entries of archives, handed to the engine's executor in list order.
#pragma once
#include <cstddef>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "engine/ModeSource.h"
#include "util/ErrorCodes.h"

namespace tsr {

class TZipRead;

class TFilesSource : private TSourceParts {
 public:
  explicit TFilesSource(const TSourceParts& Parts) : TSourceParts(Parts) {}
  ~TFilesSource();
  // One run of Files mode over Options.Items.
  void Run();

 private:
  // A selected item, with the archive its path runs through.
  struct TNamedItem {
    std::string Path;     // as listed
    std::string Archive;  // empty: a stored file
    std::string Inner;    // the entry's path in the archive
  };
  // An archive that items run through. It stays open from its first item
  // to its last, so that its directory is read once per run however many
  // of its entries the list names.
  struct TNamedArchive {
    size_t LastItem = 0;  // the last item through it
    size_t UsedAt = 0;    // the item that used it last
    bool Tried = false;   // opened, or failed to open: Code and Message say why
    bool Open = false;
    TErrorCode Code;
    std::string Message;
    std::unique_ptr<TZipRead> Zip;  // while another archive is in use
    // the file entries by folded name, in directory order
    std::unordered_map<std::string, std::vector<int>> Entries;
  };

  // The selected items; false when the run ended before the first file.
  bool Collect();
  // The run's size for a host that shows it.
  void ReportSize();
  // Makes the archive of item K the run's open one (see its Open).
  TNamedArchive& UseArchive(const std::string& Archive, size_t K);
  // One item; false when no further one starts, Begun telling whether this one did.
  bool RestoreItem(size_t K, bool Counted, bool& Begun);

  std::vector<TNamedItem> FItems;
  std::unordered_map<std::string, TNamedArchive> FArchives;
  std::string FActive;               // the run's open archive
  std::vector<std::string> FParked;  // the archives kept open meanwhile
};

}  // namespace tsr
