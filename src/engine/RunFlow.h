// What the parts of a run need of the run itself: the wait for the files
// still running, the requests other threads left, Pause, Stop and Cancel.
// The engine implements it; a part knows nothing else of the engine.
#pragma once
#include <string>

namespace tsr {

class TRunFlow {
 public:
  // Waits for every running file and records it: what comes next (a
  // question, a failure, the end) keeps the order of the sources.
  virtual void DrainPending() = 0;
  // A file of this target, or of a name on its way to it ("a" for "a/b"),
  // that still runs is waited for: one by one it would have been written first.
  virtual void SettleTarget(const std::string& TargetPath) = 0;
  // Applies the requests other threads left.
  virtual void TakeRequests() = 0;
  virtual void WaitWhilePaused() = 0;
  // Before each file: a request waiting for the run is taken, and a Pause
  // holds here. False when no further file is to start (Stop, Cancel).
  virtual bool BetweenFiles() = 0;
  virtual bool Restoring() const = 0;
  // Stop ended the run.
  virtual bool Stopped() const = 0;
  // The user cancelled the run at a question.
  virtual bool Cancelled() const = 0;
  virtual void Cancel() = 0;

  // Neither stopped nor cancelled: further files may start.
  bool Going() const { return Restoring() && !Cancelled(); }

 protected:
  ~TRunFlow() = default;
};

}  // namespace tsr
