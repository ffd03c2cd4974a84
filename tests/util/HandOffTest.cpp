// The pieces threads meet in: the owner's hand-off queue, the parked worker
// threads and the write-behind pipe.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "util/ErrorCodes.h"
#include "util/OwnerQueue.h"
#include "util/Stream.h"
#include "util/WorkerThreads.h"
#include "util/WriteBehind.h"

namespace tsr {
namespace {

TEST(OwnerQueue, HandOffsRunOnTheOwnerEachOnceAndTheWorkerWaitsForIt) {
  TOwnerQueue queue;
  queue.SetOwner();
  const std::thread::id owner = std::this_thread::get_id();
  constexpr int kWorkers = 4, kCalls = 200;
  std::atomic<int> finished{0};
  int ran = 0;  // touched only on the owner thread
  bool offOwner = false;
  std::vector<std::thread> workers;
  for (int w = 0; w < kWorkers; ++w) {
    workers.emplace_back([&] {
      for (int i = 0; i < kCalls; ++i) {
        int seen = -1;
        queue.Synchronize([&] {
          offOwner = offOwner || std::this_thread::get_id() != owner;
          seen = ++ran;
        });
        // the call has run by the time Synchronize returns
        if (seen <= 0) offOwner = true;
      }
      finished.fetch_add(1);
      queue.Wake();
    });
  }
  queue.WaitFor([&] { return finished.load() == kWorkers; }, nullptr);
  for (auto& t : workers) t.join();
  EXPECT_EQ(ran, kWorkers * kCalls);
  EXPECT_FALSE(offOwner);
}

TEST(OwnerQueue, OnTheOwnerItselfACallRunsDirectly) {
  TOwnerQueue queue;
  queue.SetOwner();
  EXPECT_TRUE(queue.IsOwnerThread());
  bool ran = false;
  queue.Synchronize([&] { ran = true; });
  EXPECT_TRUE(ran);
  EXPECT_FALSE(queue.Drain());  // nothing was queued for later
  bool other = true;
  std::thread([&] { other = queue.IsOwnerThread(); }).join();
  EXPECT_FALSE(other);
}

TEST(OwnerQueue, WaitForHandlesEventsWhileItWaitsAndEndsWithNothingPending) {
  TOwnerQueue queue;
  queue.SetOwner();
  std::atomic<bool> go{false}, done{false};
  std::atomic<int> events{0};
  bool handedOff = false;
  std::thread worker([&] {
    while (!go.load()) std::this_thread::yield();
    queue.Synchronize([&] { handedOff = true; });
    done.store(true);
    queue.Wake();
  });
  // the worker starts only once the owner handles events: the wait must call them
  queue.WaitFor([&] { return done.load(); },
                [&] {
                  events.fetch_add(1);
                  go.store(true);
                });
  worker.join();
  EXPECT_GE(events.load(), 1);
  EXPECT_TRUE(handedOff);
  EXPECT_FALSE(queue.Drain());
}

thread_local int tJobsOnThisThread = 0;

TEST(WorkerThreads, EveryJobRunsOnceAndSequentialJobsReuseParkedThreads) {
  constexpr int kJobs = 300;
  std::atomic<int> runs{0}, most{0};
  std::atomic<bool> onCaller{false};
  const std::thread::id caller = std::this_thread::get_id();
  for (int i = 0; i < kJobs; ++i) {
    auto done = RunOnWorkerThread([&] {
      runs.fetch_add(1);
      if (std::this_thread::get_id() == caller) onCaller.store(true);
      const int here = ++tJobsOnThisThread;
      int seen = most.load();
      while (here > seen && !most.compare_exchange_weak(seen, here)) {
      }
    });
    done->Wait();
    EXPECT_TRUE(done->Finished());
  }
  EXPECT_EQ(runs.load(), kJobs);
  EXPECT_FALSE(onCaller.load());
  // one job at a time: a parked thread takes the next; a thread per job would give 1
  EXPECT_GT(most.load(), kJobs / 10);
}

TEST(WorkerThreads, JobsThatWaitForEachOtherGetThreadsOfTheirOwn) {
  // the second job waits for the first: with one shared thread this would hang
  std::atomic<bool> firstStarted{false}, release{false};
  auto first = RunOnWorkerThread([&] {
    firstStarted.store(true);
    while (!release.load()) std::this_thread::yield();
  });
  while (!firstStarted.load()) std::this_thread::yield();
  auto second = RunOnWorkerThread([&] { release.store(true); });
  second->Wait();
  first->Wait();
  EXPECT_TRUE(first->Finished() && second->Finished());
}

// A destination that takes a limited number of bytes, then fails or is full.
class TLimitedStream : public TStream {
 public:
  TLimitedStream(int64_t Room, bool Fail) : FRoom(Room), FFail(Fail) {}
  int64_t Read(void*, int64_t) override { return -1; }
  int64_t Write(const void* Buffer, int64_t Count) override {
    if (FRoom <= 0) return FFail ? -1 : 0;
    const int64_t n = std::min(Count, FRoom);
    const auto* p = static_cast<const uint8_t*>(Buffer);
    Data.insert(Data.end(), p, p + n);
    FRoom -= n;
    return n;
  }
  int64_t Seek(int64_t, int) override { return -1; }
  int64_t Size() override { return static_cast<int64_t>(Data.size()); }
  std::vector<uint8_t> Data;

 private:
  int64_t FRoom;
  bool FFail;
};

TEST(WriteBehind, KeepsTheOrderOfManyWritesOfEverySize) {
  TLimitedStream dest(INT64_MAX, false);
  std::vector<uint8_t> expected;
  {
    TWriteBehind pipe(dest);
    uint32_t x = 1;
    for (int i = 0; i < 500; ++i) {
      std::vector<uint8_t> chunk(static_cast<size_t>(i * 37 % 9000));
      for (auto& b : chunk) b = static_cast<uint8_t>(x = x * 1103515245u + 12345u);
      ASSERT_EQ(pipe.Write(chunk.data(), static_cast<int64_t>(chunk.size())), static_cast<int64_t>(chunk.size()));
      expected.insert(expected.end(), chunk.begin(), chunk.end());
    }
    EXPECT_EQ(pipe.Size(), static_cast<int64_t>(expected.size()));
    EXPECT_EQ(pipe.Finish(), TErrorCode{});
  }
  EXPECT_EQ(dest.Data, expected);
}

TEST(WriteBehind, AFailureOfTheDestinationShowsInALaterWriteAndInFinish) {
  const struct {
    const char* Name;
    bool Fail;
    TErrorCode Code;
    int64_t LaterWrite;  // what a write answers once the failure is known
  } cases[] = {{"write error", true, TErrorCode::Of(ecError, errWrite), -1},
               {"disk full", false, TErrorCode::Of(ecError, errDiskFull), 0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    TLimitedStream dest(4096, c.Fail);  // the first chunk fits, the next finds no room
    TWriteBehind pipe(dest);
    std::vector<uint8_t> chunk(4096, 7);
    int64_t answer = 4096;
    // the failure reaches the writer within a few writes (three slots)
    for (int i = 0; i < 50 && answer == 4096; ++i) answer = pipe.Write(chunk.data(), 4096);
    EXPECT_EQ(answer, c.LaterWrite);
    EXPECT_EQ(pipe.Finish(), c.Code);
    EXPECT_EQ(dest.Data.size(), 4096u);
  }
}

}  // namespace
}  // namespace tsr
