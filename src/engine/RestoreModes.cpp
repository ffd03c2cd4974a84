// What the three modes' sources (FilesSource, DirectorySource,
// ScheduleSource) share beyond the run they see (ModeSource.h).
#include <optional>
#include <string>

#include "engine/ModeSource.h"
#include "engine/StoredFile.h"

namespace tsr {

using namespace engine;

std::optional<int64_t> engine::RunBytesOf(const std::string& Source, const std::string& Name, bool Unpack) {
  TClassifyAsk ask;
  ask.Unpack = Unpack;
  const TStoredFile f = ClassifyStoredFile(Source, Name, ask);
  if (!f.HeaderRead) return std::nullopt;
  return f.Kind == TStorageKind::Encrypted ? f.Size - kEncAllowance : f.Size;
}

}  // namespace tsr
