// Schedule mode's source: the newest copy of each file up to the chosen day,
// found by the run search (RunSearch.h) and handed to the engine's executor
// in the search's order.
#pragma once
#include <cstddef>
#include <vector>

#include "engine/RunSearch.h"

namespace tsr {

class TRestoreEngine;

class TScheduleSource {
 public:
  explicit TScheduleSource(TRestoreEngine& Engine) : FEngine(Engine) {}
  // One run of Schedule mode over the engine's Options.SelectedFolder.
  void Run();

 private:
  // The candidates found; false when the run ended before the first file.
  bool Find();
  // The run's size for a host that shows it.
  void ReportSize();

  TRestoreEngine& FEngine;
  TRunSearch FSearch;  // the search and its candidates
  // With a filter: the candidates it takes, by index; their number.
  std::vector<bool> FTaken;
  size_t FCount = 0;
};

}  // namespace tsr
