// The bounded pipe under the write-behind stream and the decrypt-ahead
// reader: order, the bound, close, failure and stop, each with a producer and
// a consumer on threads of their own.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "concurrency/BlockPipe.h"

namespace tsr {
namespace {

using TBlock = TBlockPipe::TBlock;

// How each side ends its part of a run.
enum class TEnd { Close, Fail, Stop };

struct TSequenceCase {
  const char* Name;
  size_t Capacity;
  int Blocks;                  // the producer offers blocks 1..Blocks
  TEnd ProducerEnd;            // after the last block it could push
  int ConsumerFailsAfter;      // -1: never; else the consumer fails with errDiskFull after that many blocks
  bool ConsumerAfterProducer;  // the consumer starts only when the producer has ended
  std::string Received;        // the blocks the consumer got, in order
  TErrorCode Code;
  bool ProducerCutShort;  // an Acquire of the producer answered false
};

const TSequenceCase kSequenceCases[] = {
    {"blocks arrive in the order pushed, through a small pipe", 2, 40, TEnd::Close, -1, false,
     "1 2 3 4 5 6 7 8 9 10 11 12 13 14 15 16 17 18 19 20 21 22 23 24 25 26 27 28 29 30 31 32 33 34 35 36 37 38 39 40 ",
     TErrorCode{}, false},
    {"close lets the consumer take everything queued before it", 4, 4, TEnd::Close, -1, true, "1 2 3 4 ", TErrorCode{},
     false},
    {"a producer's failure ends the consumer before the queued blocks", 4, 3, TEnd::Fail, -1, true, "",
     TErrorCode::Of(errCorrupt), false},
    {"a consumer's failure ends the producer", 2, 50, TEnd::Close, 1, false, "1 ", TErrorCode::Of(errDiskFull), true},
    {"the first failure's code is kept", 4, 1, TEnd::Fail, 1, false, "1 ", TErrorCode::Of(errDiskFull), false},
    {"a stop ends the consumer before the queued blocks, without a code", 4, 3, TEnd::Stop, -1, true, "", TErrorCode{},
     false},
};

class BlockPipeSequence : public testing::TestWithParam<TSequenceCase> {};

TEST_P(BlockPipeSequence, EndsAsTheTableSays) {
  const TSequenceCase& c = GetParam();
  TBlockPipe pipe(c.Capacity);
  std::atomic<bool> cutShort{false};
  std::atomic<bool> consumerFailed{false};
  std::thread producer([&] {
    for (int i = 1; i <= c.Blocks; ++i) {
      TBlock b;
      if (!pipe.Acquire(b)) {
        cutShort = true;
        return;
      }
      b.assign(1, static_cast<uint8_t>(i));
      pipe.Push(std::move(b));
    }
    if (c.ProducerEnd == TEnd::Close) pipe.Close();
    if (c.ProducerEnd == TEnd::Stop) pipe.Stop();
    if (c.ProducerEnd == TEnd::Fail) {
      // in the last case the consumer fails first, and its code stays
      if (c.ConsumerFailsAfter >= 0)
        while (!consumerFailed) std::this_thread::yield();
      pipe.Fail(TErrorCode::Of(errCorrupt));
    }
  });
  if (c.ConsumerAfterProducer) producer.join();
  std::string received;
  TBlock b;
  int taken = 0;
  while (pipe.Pop(b)) {
    received += std::to_string(b.at(0)) + " ";
    pipe.Release(std::move(b));
    if (++taken == c.ConsumerFailsAfter) {
      pipe.Fail(TErrorCode::Of(errDiskFull));
      consumerFailed = true;
    }
  }
  if (producer.joinable()) producer.join();
  EXPECT_EQ(c.Received, received);
  EXPECT_EQ(c.Code, pipe.Code());
  EXPECT_EQ(c.ProducerCutShort, cutShort.load());
}

INSTANTIATE_TEST_SUITE_P(Table, BlockPipeSequence, testing::ValuesIn(kSequenceCases),
                         [](const testing::TestParamInfo<TSequenceCase>& i) {
                           return "Case" + std::to_string(i.index);
                         });

// Waits until Done holds; a generous bound so that a stuck thread fails the
// test instead of hanging it (the check itself is not a matter of time).
template <class F>
bool Eventually(F Done) {
  for (int i = 0; i < 20000 && !Done(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  return Done();
}

TEST(BlockPipe, TheBoundHoldsTheProducerUntilTheConsumerGivesABlockBack) {
  TBlockPipe pipe(2);
  std::atomic<int> acquired{0};
  std::thread producer([&] {
    TBlock b;
    while (acquired < 3 && pipe.Acquire(b)) {
      ++acquired;
      pipe.Push(std::move(b));
    }
  });
  ASSERT_TRUE(Eventually([&] { return acquired == 2; }));
  // both blocks are queued: the producer must wait, however long it is given
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_EQ(2, acquired.load());
  TBlock b;
  ASSERT_TRUE(pipe.Pop(b));
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_EQ(2, acquired.load()) << "a popped block still in use is no free block";
  pipe.Release(std::move(b));
  EXPECT_TRUE(Eventually([&] { return acquired == 3; }));
  producer.join();
}

TEST(BlockPipe, StopWakesAProducerWaitingForABlockAndAConsumerWaitingForOne) {
  TBlockPipe full(1), empty(1);
  std::atomic<int> producerResult{-1}, consumerResult{-1};
  std::thread producer([&] {
    TBlock b;
    full.Acquire(b);
    full.Push(std::move(b));
    producerResult = full.Acquire(b) ? 1 : 0;  // blocks: the only block is queued
  });
  std::thread consumer([&] {
    TBlock b;
    consumerResult = empty.Pop(b) ? 1 : 0;  // blocks: nothing is pushed and the pipe is open
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_EQ(-1, producerResult.load());
  EXPECT_EQ(-1, consumerResult.load());
  full.Stop();
  empty.Stop();
  producer.join();
  consumer.join();
  EXPECT_EQ(0, producerResult.load());
  EXPECT_EQ(0, consumerResult.load());
  EXPECT_EQ(TErrorCode{}, full.Code()) << "a stop is no failure";
  TBlock b;
  EXPECT_FALSE(full.Pop(b)) << "a stopped pipe hands out nothing, not even what was queued";
}

}  // namespace
}  // namespace tsr
