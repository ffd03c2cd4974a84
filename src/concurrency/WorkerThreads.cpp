#include "concurrency/WorkerThreads.h"

#include <atomic>

#include "platform/SystemInfo.h"
#include "concurrency/ThreadCaches.h"

#include <deque>
#include <thread>

namespace tsr {

void TJobCompletion::Signal() {
  {
    std::lock_guard<std::mutex> g(FLock);
    FFinished.store(true, std::memory_order_release);
  }
  FCv.notify_all();
}

void TJobCompletion::Wait() {
  std::unique_lock<std::mutex> g(FLock);
  FCv.wait(g, [this] { return Finished(); });
}

bool TJobCompletion::Finished() { return FFinished.load(std::memory_order_acquire); }

namespace {

class TThreadPark {
 public:
  void Run(std::function<void()> job) {
    std::lock_guard<std::mutex> g(FLock);
    FJobs.push_back(std::move(job));
    if (FJobs.size() > FIdle)
      std::thread([this] { Loop(); }).detach();
    else
      FCv.notify_one();
  }

 private:
  void Loop() {
    std::unique_lock<std::mutex> g(FLock);
    for (;;) {
      ++FIdle;
      // no busy wait for the next job: with as many workers as cores, a
      // spinning idle thread takes the core the engine's thread needs
      FCv.wait(g, [this] { return !FJobs.empty(); });
      --FIdle;
      auto job = std::move(FJobs.front());
      FJobs.pop_front();
      g.unlock();
      job();
      job = nullptr;
      g.lock();
    }
  }

  std::mutex FLock;
  std::condition_variable FCv;
  std::deque<std::function<void()>> FJobs;
  size_t FIdle = 0;
};

// Never destroyed: parked threads may outlive static destruction.
TThreadPark& Park() {
  static auto* park = new TThreadPark;
  return *park;
}

}  // namespace

std::shared_ptr<TJobCompletion> RunOnWorkerThread(std::function<void()> Job) {
  auto done = std::make_shared<TJobCompletion>();
  Park().Run([done, job = std::move(Job)] {
    job();
    done->Signal();
  });
  return done;
}

}  // namespace tsr
