// The pieces threads meet in: the owner's wait and wake, the parked worker
// threads, the write-behind pipe and the read-ahead.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <thread>
#include <vector>

#include "support/TestSupport.h"
#include "util/ErrorCodes.h"
#include "concurrency/OwnerQueue.h"
#include "platform/Stream.h"
#include "concurrency/WorkerThreads.h"
#include "concurrency/ReadAhead.h"
#include "concurrency/WriteBehind.h"

namespace tsr {
namespace {

// Many threads wake the owner; its wait ends once their work is done, and
// every round of it runs on the owner.
TEST(OwnerQueue, WakesFromOtherThreadsEndTheWaitAndEachRoundRunsOnTheOwner) {
  TOwnerQueue queue;
  queue.SetOwner();
  const std::thread::id owner = std::this_thread::get_id();
  constexpr int kWorkers = 4, kWakes = 200;
  std::atomic<int> finished{0}, woken{0};
  bool offOwner = false;  // touched only in the rounds
  std::vector<std::thread> workers;
  for (int w = 0; w < kWorkers; ++w) {
    workers.emplace_back([&] {
      for (int i = 0; i < kWakes; ++i) {
        woken.fetch_add(1);
        queue.Wake();
      }
      finished.fetch_add(1);
      queue.Wake();
    });
  }
  queue.WaitFor([&] { return finished.load() == kWorkers; },
                [&] { offOwner = offOwner || std::this_thread::get_id() != owner; }, std::chrono::hours(1));
  for (auto& t : workers) t.join();
  EXPECT_EQ(woken.load(), kWorkers * kWakes);
  EXPECT_FALSE(offOwner);
}

TEST(OwnerQueue, TheOwnerIsTheThreadThatSetItOrWaitedFirst) {
  TOwnerQueue queue;
  queue.SetOwner();
  EXPECT_TRUE(queue.IsOwnerThread());
  bool other = true;
  std::thread([&] { other = queue.IsOwnerThread(); }).join();
  EXPECT_FALSE(other);
  TOwnerQueue unset;
  EXPECT_FALSE(unset.IsOwnerThread());
  std::thread([&] {
    unset.WaitRound(nullptr, std::chrono::milliseconds(0));
    other = unset.IsOwnerThread();
  }).join();
  EXPECT_TRUE(other);
  EXPECT_FALSE(unset.IsOwnerThread());
}

TEST(OwnerQueue, WaitForCallsEachRoundWhileItWaits) {
  TOwnerQueue queue;
  queue.SetOwner();
  std::atomic<bool> go{false}, done{false};
  std::atomic<int> events{0};
  std::thread worker([&] {
    while (!go.load()) std::this_thread::yield();
    done.store(true);
    queue.Wake();
  });
  // the worker ends only once the owner's rounds run: the wait must call them
  queue.WaitFor([&] { return done.load(); },
                [&] {
                  events.fetch_add(1);
                  go.store(true);
                },
                std::chrono::hours(1));
  worker.join();
  EXPECT_GE(events.load(), 1);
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

// Copied writes and handed-over buffers (WriteBuffer) mixed: the bytes
// arrive in order, and a handed-over buffer comes back at least as large.
TEST(WriteBehind, KeepsTheOrderOfManyWritesOfEverySize) {
  TLimitedStream dest(INT64_MAX, false);
  std::vector<uint8_t> expected;
  {
    TWriteBehind pipe(dest);
    uint32_t x = 1;
    TByteBlock own(9000);
    for (int i = 0; i < 500; ++i) {
      std::vector<uint8_t> chunk(static_cast<size_t>(i * 37 % 9000));
      for (auto& b : chunk) b = static_cast<uint8_t>(x = x * 1103515245u + 12345u);
      const auto n = static_cast<int64_t>(chunk.size());
      if (i % 2) {
        std::copy(chunk.begin(), chunk.end(), own.begin());
        const size_t before = own.size();
        ASSERT_EQ(pipe.WriteBuffer(own, n), n);
        ASSERT_GE(own.size(), before);
        std::fill(own.begin(), own.end(), uint8_t{0xEE});  // the caller may write into it at once
      } else {
        ASSERT_EQ(pipe.Write(chunk.data(), n), n);
      }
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

// ---------------------------------------------------------------- read-ahead

// The span comes out in order however it is taken; a step back inside the
// block being read reads on from there, one further back leaves only the
// position; a file shorter than its span is a read error.
TEST(ReadAhead, ServesTheSpanInOrderAndStepsBack) {
  test::TempDir dir;
  const auto bytes = test::RandomBytes(3 * TReadAhead::kBlock + 12345, 21);
  test::WriteFileBytes(dir / "f", bytes);
  auto file = TFileStream::OpenRead(dir / "f");
  ASSERT_TRUE(file);
  const int64_t start = 1000, length = static_cast<int64_t>(bytes.size()) - 2000;
  auto span = [&](int64_t From, int64_t Count) {
    return std::vector<uint8_t>(bytes.begin() + start + From, bytes.begin() + start + From + Count);
  };
  // lent in pieces of every size, and read across blocks
  for (int64_t piece : {int64_t{1}, int64_t{4093}, int64_t{100000}, length + 5}) {
    SCOPED_TRACE(piece);
    std::vector<uint8_t> lent;
    {
      ASSERT_EQ(file->Seek(start, SEEK_SET), start);
      TReadAhead ahead(*file, length);
      for (;;) {
        const uint8_t* data = nullptr;
        const int64_t n = ahead.Lend(data, piece);
        ASSERT_GE(n, 0);
        if (n == 0) break;
        ASSERT_LE(n, piece);
        lent.insert(lent.end(), data, data + n);
        if (piece == 1 && lent.size() > 50000) break;  // enough for the smallest piece
      }
    }
    EXPECT_EQ(lent, span(0, static_cast<int64_t>(lent.size())));
    if (piece != 1) {
      EXPECT_EQ(static_cast<int64_t>(lent.size()), length);
    }
    ASSERT_EQ(file->Seek(start, SEEK_SET), start);
    TReadAhead ahead(*file, length);
    std::vector<uint8_t> read(static_cast<size_t>(std::min(piece, length)));
    EXPECT_EQ(ahead.Read(read.data(), static_cast<int64_t>(read.size())), static_cast<int64_t>(read.size()));
    EXPECT_EQ(read, span(0, static_cast<int64_t>(read.size())));
  }
  // a step back inside the block, then one past its start
  ASSERT_EQ(file->Seek(start, SEEK_SET), start);
  TReadAhead ahead(*file, length);
  std::vector<uint8_t> buf(TReadAhead::kBlock + 500);
  ASSERT_EQ(ahead.Read(buf.data(), static_cast<int64_t>(buf.size())), static_cast<int64_t>(buf.size()));
  EXPECT_EQ(ahead.Seek(-300, SEEK_CUR), static_cast<int64_t>(buf.size()) - 300);
  std::vector<uint8_t> again(600);
  ASSERT_EQ(ahead.Read(again.data(), 600), 600);
  EXPECT_EQ(again, span(static_cast<int64_t>(buf.size()) - 300, 600));
  const int64_t at = ahead.Position();
  EXPECT_EQ(ahead.Seek(-2000, SEEK_CUR), at - 2000);
  EXPECT_EQ(ahead.Position(), at - 2000);
  EXPECT_EQ(ahead.Read(again.data(), 1), -1);
  // the file ends before the span
  ASSERT_EQ(file->Seek(start, SEEK_SET), start);
  TReadAhead shorter(*file, static_cast<int64_t>(bytes.size()));
  std::vector<uint8_t> all(bytes.size());
  EXPECT_LE(shorter.Read(all.data(), static_cast<int64_t>(all.size())), 3 * TReadAhead::kBlock);
  EXPECT_EQ(shorter.Read(all.data(), 1), -1);
  // left after one block: the reading thread ends with it
  ASSERT_EQ(file->Seek(0, SEEK_SET), 0);
  TReadAhead left(*file, static_cast<int64_t>(bytes.size()));
  const uint8_t* data = nullptr;
  EXPECT_GT(left.Lend(data, 10), 0);
}

}  // namespace
}  // namespace tsr
