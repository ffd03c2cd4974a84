// Threads for the transfer workers. A run starts one worker per file; reusing
// parked threads saves the creation of a thread for every small file.
#pragma once
#include <atomic>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>

namespace tsr {

// Tells when a job handed to RunOnWorkerThread has returned.
class TJobCompletion {
 public:
  void Signal();
  void Wait();
  bool Finished();

 private:
  std::mutex FLock;
  std::condition_variable FCv;
  std::atomic<bool> FFinished{false};
};

// Runs Job on a parked worker thread, or on a new one when none is free.
std::shared_ptr<TJobCompletion> RunOnWorkerThread(std::function<void()> Job);

}  // namespace tsr
