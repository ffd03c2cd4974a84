// Internal to the window's files: the state of finding, opening, the recent
// folders and the days with runs (MainFormBrowse.cpp).
#pragma once
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>
#include <atomic>
#include <memory>
#include <vector>

#include "browse/BackupListing.h"

namespace tsr {

struct TBrowseState {
  ~TBrowseState() { StopDays(); }
  // wall time of the run in progress, questions included: how long the user waited
  QElapsedTimer RunClock;
  // a run that restores one file to open it
  bool Opening = false;
  bool OpenGood = false;
  QTemporaryDir* OpenDir = nullptr;
  std::vector<std::unique_ptr<QTemporaryDir>> OpenDirs;  // removed when the window goes
  // the days with runs, and the search for them
  std::vector<TRunDay> Days;
  QThread* DaysThread = nullptr;
  std::shared_ptr<std::atomic<bool>> DaysStop;
  QTimer DaysDelay;  // typing in the mask searches once it pauses
  void StopDays() {
    if (DaysStop) DaysStop->store(true);
    if (DaysThread) {
      DaysThread->disconnect();
      DaysThread->wait();
      delete DaysThread;
      DaysThread = nullptr;
    }
    DaysStop.reset();
  }
};

}  // namespace tsr
