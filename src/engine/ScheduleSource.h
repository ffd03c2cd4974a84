// Schedule mode's source: the newest copy of each file up to the chosen day,
// found by the run search (RunSearch.h) and handed to the engine's executor
// in the search's order.
#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

#include "engine/ModeSource.h"
#include "engine/RunSearch.h"

namespace tsr {

class TScheduleSource : private TSourceParts {
 public:
  explicit TScheduleSource(const TSourceParts& Parts) : TSourceParts(Parts) {}
  // One run of Schedule mode over Options.SelectedFolder.
  void Run();

 private:
  // Hooks the search to Pause, Stop, the target folder and the failure list.
  void PrepareSearch(uint64_t CutOff);
  // The candidates found; false when the run ended before the first file.
  bool Find();
  // The run's size for a host that shows it.
  void ReportSize();

  TRunSearch FSearch;  // the search and its candidates
  // With a filter: the candidates it takes, by index; their number.
  std::vector<bool> FTaken;
  size_t FCount = 0;
};

}  // namespace tsr
