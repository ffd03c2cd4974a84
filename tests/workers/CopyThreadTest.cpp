/*
 * Runs TCopyThread jobs on temporary files or memory streams and compares their notifications,
 * error codes and what is left on disk with exact expectations. A job runs either on the calling
 * thread, as in RunRecorded, or on its own thread, with its progress handed to the owner in
 * WaitFor or TakeProgress. Queue, handler, opened source and gap are set before the job starts.
 * Progress is a signed count: a negative one gives a step's size, and the positive ones after it
 * give the bytes done so far. InflateProbe puts the inflate step in place of the copy, and the
 * last test drives TProgressRecord alone, one thread putting while another takes.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <thread>
#include <tuple>

#include "support/TestSupport.h"
#include "concurrency/OwnerQueue.h"
#include "job/CopyThread.h"
#include "job/ProgressRecord.h"
#include "workers/WorkerTestSupport.h"

namespace tsr {
namespace {

using test::TempDir;
using workertest::TempLeftovers;
using workertest::TRoomStream;

// One notification as the handler saw it. onOwner is worked out inside the handler, so comparing
// whole events also checks the thread that each count was delivered on.
struct Event {
  TFileAction action;
  int64_t count;
  bool onOwner;
  friend bool operator==(const Event& a, const Event& b) {
    return std::tie(a.action, a.count, a.onOwner) == std::tie(b.action, b.count, b.onOwner);
  }
};

// Lets a failed comparison of event lists print the action, count and thread flag instead of raw
// bytes.
std::ostream& operator<<(std::ostream& os, const Event& e) {
  return os << "{" << int(e.action) << "," << e.count << "," << e.onOwner << "}";
}

// Runs a held worker's job to its end on this thread, which owns its queue,
// recording its notifications: each count reaches the handler as the job
// makes it, and a Stop from the handler is seen at the next chunk.
std::vector<Event> RunRecorded(TCopyThread& w, const std::function<void(const Event&)>& also = {}) {
  std::vector<Event> events;
  // The event is stored before the extra callback runs, so a callback that cancels the job still
  // leaves the count that triggered it as the last entry of the list.
  w.SetOnProgress([&](TFileAction a, int64_t c) {
    events.push_back({a, c, w.OwnerQueue().IsOwnerThread()});
    if (also) also(events.back());
  });
  // Ownership has to be taken before the job runs, since the handler asks the queue whether it is
  // on the owner's thread and the tests expect true.
  w.OwnerQueue().SetOwner();
  w.RunHere();
  w.WaitFor();
  return events;
}

// What the owner of a threaded job sees: each step's size before its
// bytes, the bytes rising, the first bytes and the end always there.
void ExpectTrueCounts(const std::vector<int64_t>& Counts, int64_t Size, int64_t First) {
  // Needs a source of at least two chunks, because size, first count and end must be three
  // separate entries. For 16 chunks of 4096 the list starts -65536, 4096 and ends with 65536; what
  // lies between may have gaps but must rise. The loop starts at 2 because entry 0 is the negative
  // size. A failed ASSERT leaves this helper, not the test that called it.
  ASSERT_GE(Counts.size(), 3u);
  EXPECT_EQ(Counts.front(), -Size);
  EXPECT_EQ(Counts[1], First);
  EXPECT_EQ(Counts.back(), Size);
  for (size_t i = 2; i < Counts.size(); ++i) EXPECT_GT(Counts[i], Counts[i - 1]) << i;
}

// The temporary file is unnamed where the file system allows, else named
// beside the destination; either way a stopped job leaves nothing and a
// finished one leaves only the destination.
TEST(CopyThread, TemporaryFileUnnamedOrNamedLeavesNothingBehind) {
  for (bool unnamed : {true, false}) {
    SCOPED_TRACE(unnamed ? "O_TMPFILE" : "named");
    // This switch outlives the worker and the loop pass, so it is set before each pair of jobs and
    // put back to true at the end for the tests that follow.
    SetUnnamedTempAllowed(unnamed);
    TempDir dir;
    // Three full chunks, so a stop after the first one still has two thirds of the work ahead of
    // it and cannot be mistaken for a finished copy.
    const auto data = test::RandomBytes(0x80000 * 3);
    test::WriteFileBytes(dir / "src", data);
    {
      TCopyThread stopped(dir / "src", dir / "dst", true, 0x80000);
      std::vector<std::string> during;
      RunRecorded(stopped, [&](const Event& e) {
        // The size notification is -0x180000, so this matches just the first chunk. The folder is
        // listed here, while the job still holds its temporary file, because after the stop there
        // is nothing left to see.
        if (e.count == 0x80000) {
          during = TempLeftovers(dir.Path());
          stopped.CancelThread();
        }
      });
      EXPECT_EQ(stopped.ErrorCode().Detail(), errUserBreak);
      EXPECT_EQ(during.size(), unnamed ? 0u : 1u);  // an unnamed file shows no name
    }
    EXPECT_EQ(test::ListDir(dir.Path()), std::vector<std::string>{"src"});
    TCopyThread w(dir / "src", dir / "dst", true, 0x80000);
    RunRecorded(w);
    EXPECT_EQ(w.ErrorCode(), TErrorCode{});
    EXPECT_EQ(test::ReadFileBytes(dir / "dst"), data);
    auto names = test::ListDir(dir.Path());
    // The order in which a folder lists its entries is not fixed, so two names need sorting before
    // they are compared.
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"dst", "src"}));
  }
  SetUnnamedTempAllowed(true);
}

// Two full buffers and a rest of 1000 bytes make 1049576, so with the default buffer the expected
// counts are -1049576, 524288, 1048576 and 1049576. The last chunk being short shows that counts
// follow the bytes really copied and not whole buffers. The quarter second in the write time shows
// that the copy keeps fractions, and mode 0444 on the source has to come out as the read-only
// attribute.
TEST(CopyThread, CopiesWithNotificationsTimesAndAttributes) {
  TempDir dir;
  const auto data = test::RandomBytes(0x80000 * 2 + 1000);
  test::WriteFileBytes(dir / "src", data);
  TFileTimes t;
  t.Valid = true;
  t.LastWriteTime = {1400000000, 250000000};
  t.LastAccessTime = {1400000000, 0};
  ASSERT_EQ(SetFileTimes(dir / "src", t, false, false, true), 0);
  ::chmod((dir / "src").c_str(), 0444);

  TCopyThread w(dir / "src", dir / "dst", true);
  auto events = RunRecorded(w);
  EXPECT_EQ(w.ErrorCode(), TErrorCode{});
  EXPECT_EQ(w.ErrorType(), opCopy);
  EXPECT_EQ(test::ReadFileBytes(dir / "dst"), data);
  const int64_t size = static_cast<int64_t>(data.size());
  std::vector<Event> expected = {
      {acCopy, -size, true}, {acCopy, 0x80000, true}, {acCopy, 0x100000, true}, {acCopy, size, true}};
  EXPECT_EQ(events, expected);
  EXPECT_EQ(GetFileTimes(dir / "dst", false).LastWriteTime, t.LastWriteTime);
  EXPECT_TRUE(FileGetAttrLong(dir / "dst") & faReadOnly);
  EXPECT_TRUE(TempLeftovers(dir.Path()).empty());
}

// The size is announced as its negative, which for an empty file is the same 0 as the end count. A
// single event is therefore expected, and the destination must still be created.
TEST(CopyThread, EmptyFileGivesOneZeroNotification) {
  TempDir dir;
  test::WriteFileText(dir / "src", "");
  TCopyThread w(dir / "src", dir / "dst", true);
  auto events = RunRecorded(w);
  EXPECT_EQ(w.ErrorCode(), TErrorCode{});
  ASSERT_TRUE(FileExistsLong(dir / "dst"));
  EXPECT_EQ(GetFileSize64(dir / "dst"), 0);
  EXPECT_EQ(events, (std::vector<Event>{{acCopy, 0, true}}));
}

// Three chunks of 4096 fill 12288 bytes exactly. A fourth pass that found no more data and
// reported 12288 again would make the list one entry too long.
TEST(CopyThread, ExactMultipleOfBufferMakesNoExtraRead) {
  TempDir dir;
  const auto data = test::RandomBytes(3 * 4096, 7);
  test::WriteFileBytes(dir / "src", data);
  TCopyThread w(dir / "src", dir / "dst", true, 4096);
  auto events = RunRecorded(w);
  EXPECT_EQ(w.ErrorCode(), TErrorCode{});
  EXPECT_EQ(events, (std::vector<Event>{
                        {acCopy, -12288, true}, {acCopy, 4096, true}, {acCopy, 8192, true}, {acCopy, 12288, true}}));
  EXPECT_EQ(test::ReadFileBytes(dir / "dst"), data);
}

TEST(CopyThread, FailuresOfOpeningGiveTheirCodes) {
  TempDir dir;
  test::WriteFileText(dir / "src", "abc");
#ifndef _WIN32  // no pipes there: the Windows suite leaves this test out
  ::mkfifo((dir / "fifo").c_str(), 0600);
  ::mkdir((dir / "adir").c_str(), 0755);
#endif
  // Each row breaks one opening: the first and fourth fail on the source, the others on the
  // destination. The code tells them apart, since a missing source, one that may not be read and a
  // destination that cannot be made all differ.
  struct Case {
    std::string src, dst;
    TErrorCode code;
  } cases[] = {
      {dir / "missing", dir / "d1", TErrorCode::Of(opCopy, ecError, errNotFound)},
      {dir / "src", "", TErrorCode::Of(opCopy, ecError, errCreate)},
      {dir / "src", dir / "no/such/folder/d2", TErrorCode::Of(opCopy, ecError, errCreate)},
      {dir / "fifo", dir / "d3",
       TErrorCode::Of(opCopy, ecError, errOpen)},  // only regular files are read; a pipe must not block
      {dir / "src", dir / "adir",
       TErrorCode::Of(opCopy, ecError, errCreate)},  // a folder stands where the file should go
  };
  for (const auto& c : cases) {
    // The job runs on this thread, so an open that waited for a writer on the pipe would hang the
    // test here.
    TCopyThread w(c.src, c.dst, true);
    RunRecorded(w);
    EXPECT_EQ(w.ErrorCode(), c.code) << c.src << " -> " << c.dst;
    EXPECT_TRUE(w.Done());
  }
  // A source that fails to open must not leave even an empty destination behind.
  EXPECT_FALSE(FileExistsLong(dir / "d1"));
  EXPECT_FALSE(FileExistsLong(dir / "d3"));
  EXPECT_TRUE(TempLeftovers(dir.Path()).empty());
}

#ifndef _WIN32
// A source opened by the owner is read with the look it was opened with,
// whatever its name holds by the time the worker runs; without a stream
// the worker opens the name itself.
TEST(CopyThread, ReadsTheSourceItWasHandedOpen) {
  // Want is null when no destination may appear. Content and mode together tell which file was
  // read: the first has mode 0640 and the one that replaces it 0600.
  struct Case {
    const char* Name;
    bool HandOpen, Replace;
    const char* Want;
    TErrorCode Code;
  } cases[] = {
      {"handed", true, true, "first", {}},
      {"handed, name gone", true, false, "first", {}},
      {"nothing handed", false, true, "second", {}},
      {"nothing handed, name gone", false, false, nullptr, TErrorCode::Of(opCopy, ecError, errNotFound)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    TempDir dir;
    test::WriteFileText(dir / "src", "first");
    ASSERT_EQ(::chmod((dir / "src").c_str(), 0640), 0);
    TFileTimes t;
    t.Valid = true;
    t.LastWriteTime = {1400000000, 0};
    t.LastAccessTime = {1400000000, 0};
    ASSERT_EQ(SetFileTimes(dir / "src", t, false, false, true), 0);
    // The source has to be opened before the name is unlinked. On POSIX systems the open
    // descriptor keeps the removed file readable, which is what the two handed cases rely on.
    auto opened = std::make_shared<TOpenedSource>(OpenRegularSource(dir / "src"));
    ASSERT_TRUE(opened->Stream);
    // Just the stream is dropped and the rest of the opened source is still handed over. This
    // checks that the worker goes by the stream when it chooses between the handed file and the
    // name.
    if (!c.HandOpen) opened->Stream.reset();
    ASSERT_EQ(::unlink((dir / "src").c_str()), 0);
    if (c.Replace) {
      test::WriteFileText(dir / "src", "second");
      ASSERT_EQ(::chmod((dir / "src").c_str(), 0600), 0);
    }
    TCopyThread w(dir / "src", dir / "dst", true);
    w.SetOpenedSource(opened);
    RunRecorded(w);
    EXPECT_EQ(w.ErrorCode(), c.Code);
    if (!c.Want) {
      EXPECT_FALSE(FileExistsLong(dir / "dst"));
      continue;
    }
    EXPECT_EQ(test::ReadFileText(dir / "dst"), c.Want);
    struct stat st {};
    ASSERT_EQ(::stat((dir / "dst").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, c.HandOpen ? 0640u : 0600u);
    // The replacement file was written just now and its time is not known in advance, so the time
    // is compared only for the handed source.
    if (c.HandOpen) {
      EXPECT_EQ(GetFileTimes(dir / "dst", false).LastWriteTime, t.LastWriteTime);
    }
  }
}
#endif

// The file exists but has no permission bits, so the expected code is errOpen, not the errNotFound
// of a missing name.
TEST(CopyThread, UnreadableSourceGivesOpenError) {
  if (test::IsRoot()) GTEST_SKIP() << "root reads any file";
  TempDir dir;
  test::WriteFileText(dir / "src", "abc");
  ::chmod((dir / "src").c_str(), 0);
  TCopyThread w(dir / "src", dir / "dst", true);
  RunRecorded(w);
  EXPECT_EQ(w.ErrorCode(), TErrorCode::Of(opCopy, ecError, errOpen));
}

// A rename over a file needs write permission on the folder, not on the file, so the system itself
// would let a write-protected destination be replaced. The refusal has to come from the worker
// looking at the attribute, and once that is cleared the same copy must succeed.
TEST(CopyThread, WriteProtectedDestinationFailsUnlessReleased) {
  TempDir dir;
  test::WriteFileText(dir / "src", "new content");
  test::WriteFileText(dir / "dst", "old");
  ASSERT_EQ(FileSetAttrLong(dir / "dst", faReadOnly), 0);
  {
    TCopyThread w(dir / "src", dir / "dst", true);
    RunRecorded(w);
    EXPECT_EQ(w.ErrorCode(), TErrorCode::Of(opCopy, ecError, errCreate));
    EXPECT_EQ(test::ReadFileText(dir / "dst"), "old");
  }
  ASSERT_EQ(FileSetAttrLong(dir / "dst", 0), 0);  // release
  {
    TCopyThread w(dir / "src", dir / "dst", true);
    RunRecorded(w);
    EXPECT_EQ(w.ErrorCode(), TErrorCode{});
    EXPECT_EQ(test::ReadFileText(dir / "dst"), "new content");
  }
  EXPECT_TRUE(TempLeftovers(dir.Path()).empty());
}

// The stop comes at 8192 of 32768 bytes, so the recorded counts end there. The old destination
// must keep both its content and its write time, which is why the time is read before the job
// starts.
TEST(CopyThread, StopInTheMiddleLeavesExistingDestinationUntouched) {
  TempDir dir;
  test::WriteFileBytes(dir / "src", test::RandomBytes(8 * 4096));
  test::WriteFileText(dir / "dst", "previous version");
  TFileTimes before = GetFileTimes(dir / "dst", false);
  TCopyThread w(dir / "src", dir / "dst", true, 4096);
  auto events = RunRecorded(w, [&](const Event& e) {
    if (e.count == 2 * 4096) w.CancelThread();
  });
  EXPECT_EQ(w.ErrorCode(), TErrorCode::Of(opCopy, errUserBreak));
  EXPECT_EQ(events.back().count, 2 * 4096);  // the chunk in progress ends the job
  EXPECT_EQ(test::ReadFileText(dir / "dst"), "previous version");
  EXPECT_EQ(GetFileTimes(dir / "dst", false).LastWriteTime, before.LastWriteTime);
  EXPECT_TRUE(TempLeftovers(dir.Path()).empty());
}

TEST(CopyThread, ShortWriteAndWriteFailureKeepTheOldFile) {
  for (bool fail : {false, true}) {
    TempDir dir;
    test::WriteFileBytes(dir / "src", test::RandomBytes(10000));
    test::WriteFileText(dir / "dst", "keep me");
    TCopyThread w(dir / "src", dir / "dst", true, 4096);
    // The temporary file is a real one beside the destination, wrapped in a stream given a limit
    // of 6000 bytes. With chunks of 4096 the first fits and the second, which would end at 8192,
    // crosses the limit, so the trouble comes after data has already been written. The flag picks
    // between the two results: errDiskFull when false and errWrite when true.
    w.SetDestFactory([&](const std::string& dest, std::string& temp) -> std::unique_ptr<TStream> {
      auto real = CreateTempBeside(dest, temp);
      return std::make_unique<TRoomStream>(std::move(real), 6000, fail);
    });
    RunRecorded(w);
    EXPECT_EQ(w.ErrorCode(),
              fail ? TErrorCode::Of(opCopy, ecError, errWrite) : TErrorCode::Of(opCopy, ecError, errDiskFull));
    EXPECT_EQ(test::ReadFileText(dir / "dst"), "keep me");
    EXPECT_TRUE(TempLeftovers(dir.Path()).empty());
  }
}

// Here Resume starts the thread but does not lift the pause set by Suspend; Continue does that.
// The queue is declared outside the loop so that it outlives both workers using it.
TEST(CopyThread, PausedWorkerMakesNoProgressAndStopStillEndsIt) {
  TempDir dir;
  test::WriteFileBytes(dir / "src", test::RandomBytes(16 * 4096));
  TOwnerQueue q;
  q.SetOwner();
  for (bool stopWhilePaused : {false, true}) {
    const std::string dst = dir / (stopWhilePaused ? "stopped" : "dst");
    TCopyThread w(dir / "src", dst, true, 4096);
    w.SetOwnerQueue(q);
    std::vector<int64_t> counts;
    w.SetOnProgress([&](TFileAction, int64_t c) { counts.push_back(c); });
    // paused before it starts: held at its first count
    w.Suspend();
    w.Resume();
    // Twenty rounds of about 10 ms give a worker that ignored the pause time to show itself.
    // Progress is taken in each round, so an empty list means that none was made, not that nobody
    // collected it.
    for (int i = 0; i < 20; ++i) q.WaitRound([&] { w.TakeProgress(true); }, std::chrono::milliseconds(10));
    EXPECT_TRUE(counts.empty());
    EXPECT_FALSE(w.Done());
    EXPECT_TRUE(w.Suspended());
    EXPECT_FALSE(FileExistsLong(dst));
    if (stopWhilePaused)
      w.CancelThread();
    else
      w.Continue();
    // The remaining counts reach the handler during this wait, on this thread, so the list can be
    // checked right after it without a lock.
    w.WaitFor();
    if (stopWhilePaused) {
      EXPECT_EQ(w.ErrorCode(), TErrorCode::Of(opCopy, errUserBreak));
      EXPECT_TRUE(counts.empty());  // a stopped job shows nothing more
      EXPECT_FALSE(FileExistsLong(dst));
    } else {
      EXPECT_EQ(w.ErrorCode(), TErrorCode{});
      ExpectTrueCounts(counts, 16 * 4096, 4096);
    }
  }
}

// Two runs on two threads: each worker's progress reaches the thread that
// waits for it, never the other run's thread, size first and end last.
TEST(CopyThread, EachRunTakesOnlyItsOwnWorkersProgress) {
  TempDir dir;
  test::WriteFileBytes(dir / "src", test::RandomBytes(256 * 1024));
  // Each run has its own queue, owned by the thread that executes the lambda. The handler compares
  // its thread with that one and counts a mismatch, so progress delivered to the other run or on
  // the worker's own thread would show up in Foreign.
  auto run = [&](const std::string& Dest, int& Foreign, std::vector<int64_t>& Counts) {
    TOwnerQueue queue;
    queue.SetOwner();
    const std::thread::id me = std::this_thread::get_id();
    TCopyThread w(dir / "src", Dest, true, 1024);
    w.SetOwnerQueue(queue);
    w.SetOnProgress([&](TFileAction, int64_t c) {
      Counts.push_back(c);
      if (std::this_thread::get_id() != me) ++Foreign;
    });
    w.Start();
    w.WaitFor();
    EXPECT_TRUE(w.ErrorCode().Ok());
  };
  int foreign1 = 0, foreign2 = 0;
  std::vector<int64_t> counts1, counts2;
  // The two runs overlap, one on this extra thread and one on the test's own. Their counters and
  // lists are separate, and those of the extra thread are read after the join.
  std::thread other([&] { run(dir / "b", foreign2, counts2); });
  run(dir / "a", foreign1, counts1);
  other.join();
  ExpectTrueCounts(counts1, 256 * 1024, 1024);
  ExpectTrueCounts(counts2, 256 * 1024, 1024);
  EXPECT_EQ(foreign1 + foreign2, 0);
}

// Nothing here waits for the job or takes its progress, so the handler must stay silent. The full
// 65536 bytes at the destination show that the destructor let the job finish instead of cancelling
// it.
TEST(CopyThread, DestroyingARunningWorkerWaitsForIt) {
  TempDir dir;
  test::WriteFileBytes(dir / "src", test::RandomBytes(64 * 1024));
  int notifications = 0;
  {
    TCopyThread w(dir / "src", dir / "dst", true, 1024);
    w.SetOnProgress([&](TFileAction, int64_t) { ++notifications; });
    w.Resume();
  }  // the destructor waits for the job; progress is shown only where the owner takes it
  EXPECT_EQ(notifications, 0);
  EXPECT_EQ(GetFileSize64(dir / "dst"), 64 * 1024);
}

// Exposes the inflate step on memory streams.
class InflateProbe : public TCopyThread {
 public:
  // The paths stay empty because Execute is replaced and no file is opened. The streams are
  // borrowed and must outlive the job; a null dst means that the data is inflated and counted but
  // not stored. The tests wait for the job before the probe is destroyed, since it reads these
  // members from its own thread.
  InflateProbe(TStream* src, TStream* dst, int64_t len, int bufSize, int64_t maxOut = -1)
      : TCopyThread(HeldTag{}, "", "", bufSize), FSrc(src), FDst(dst), FLen(len) {
    FPipe.SetMaxOutput(maxOut);
  }
  uint32_t Crc() const { return FPipe.Crc(); }
  int64_t Total() const { return FPipe.Written(); }

 protected:
  // The result of the inflate step becomes the job's error code, which is how the tests read it
  // through ErrorCode.
  void Execute() override { Finish(FPipe.Inflate(*FSrc, FDst, FLen)); }

 private:
  TStream* FSrc;
  TStream* FDst;
  int64_t FLen;
};

// The negative window bits make zlib write bare deflate data with no header or checksum around it.
// deflateBound gives enough room for a single call with Z_FINISH to complete, and total_out has to
// be read before deflateEnd releases the state.
std::vector<uint8_t> RawDeflate(const std::vector<uint8_t>& in) {
  z_stream z{};
  deflateInit2(&z, 6, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY);
  std::vector<uint8_t> out(deflateBound(&z, in.size()));
  z.next_in = const_cast<uint8_t*>(in.data());
  z.avail_in = static_cast<uInt>(in.size());
  z.next_out = out.data();
  z.avail_out = static_cast<uInt>(out.size());
  deflate(&z, Z_FINISH);
  out.resize(z.total_out);
  deflateEnd(&z);
  return out;
}

// The first half hardly compresses and the second half compresses very well, so the inflate step
// meets both kinds of data. For n = 1000 that is 500 random bytes and 12 copies of the 44-byte
// sentence, 1028 in all, cut back to 1000. For n = 0 the result is empty.
std::vector<uint8_t> MixedData(size_t n) {
  std::vector<uint8_t> v = test::RandomBytes(n / 2, 3);
  const std::string text = "the quick brown fox jumps over the lazy dog ";
  while (v.size() < n) v.insert(v.end(), text.begin(), text.end());
  v.resize(n);
  return v;
}

// The sizes run from empty data to one whose packed form is larger than a single 0x80000 buffer,
// as half of the 1500000 bytes is random.
TEST(InflateData, InflatesChecksAndRepositionsAfterTheDeflateData) {
  for (size_t size : {size_t(0), size_t(1000), size_t(300000), size_t(1500000)}) {
    const auto plain = MixedData(size);
    auto packed = RawDeflate(plain);
    const int64_t deflateLen = static_cast<int64_t>(packed.size());
    const std::string tail = "TRAILER!";
    packed.insert(packed.end(), tail.begin(), tail.end());
    {
      for (bool withDest : {true, false}) {
        TMemoryStream src(packed), dst;
        // The length given includes the eight tail bytes, so the inflate step has to find the end
        // of the deflate data by itself. Since it reads in blocks it may have taken the tail too,
        // and the position check below demands that it steps back to the first byte after the
        // data.
        InflateProbe w(&src, withDest ? &dst : nullptr, static_cast<int64_t>(packed.size()), 0x80000);
        w.Resume();
        w.WaitFor();
        ASSERT_EQ(w.ErrorCode(), TErrorCode{}) << size;
        EXPECT_EQ(w.Total(), static_cast<int64_t>(size));
        EXPECT_EQ(w.Crc(), crc32(0, plain.data(), static_cast<uInt>(plain.size())));
        EXPECT_EQ(src.Position(), deflateLen) << "size " << size;
        if (withDest)
          EXPECT_EQ(dst.Data(), plain);
        else
          EXPECT_TRUE(dst.Data().empty());
      }
    }
  }
}

// Three kinds of bad input give three results: a broken block is a read error, output over the
// limit is corruption, and input that stops early is no error at all.
TEST(InflateData, CorruptDataAndOversizedOutputFail) {
  auto plain = MixedData(200000);
  auto packed = RawDeflate(plain);
  {
    auto bad = packed;
    bad[0] = 0xFF;  // reserved block type 3
    TMemoryStream src(bad), dst;
    InflateProbe w(&src, &dst, static_cast<int64_t>(bad.size()), 4096);
    w.Resume();
    w.WaitFor();
    EXPECT_EQ(w.ErrorCode(), TErrorCode::Of(opCopy, ecError, errRead));
  }
  {
    TMemoryStream src(packed), dst;
    // The data inflates to 200000 bytes against a limit of 100000. The job must fail and must not
    // have passed a single byte beyond the limit to the destination.
    InflateProbe w(&src, &dst, static_cast<int64_t>(packed.size()), 4096, 100000);
    w.Resume();
    w.WaitFor();
    EXPECT_EQ(w.ErrorCode(), TErrorCode::Of(opCopy, ecError, errCorrupt));
    EXPECT_LE(dst.Data().size(), 100000u);
  }
  {
    // input cut short: a short delivery, no failure
    TMemoryStream src(packed), dst;
    // The stream holds all the data but the job is told of half. Success therefore does not prove
    // that everything arrived; the number of bytes written does. The position check shows that the
    // job does not read past the length it was given.
    InflateProbe w(&src, &dst, static_cast<int64_t>(packed.size() / 2), 4096);
    w.Resume();
    w.WaitFor();
    EXPECT_EQ(w.ErrorCode(), TErrorCode{});
    EXPECT_LT(dst.Data().size(), plain.size());
    EXPECT_LE(src.Position(), static_cast<int64_t>(packed.size() / 2));
  }
}

// With a gap, a step's size, its first bytes and its end still reach the
// owner, and the counts between them only a gap apart; a job run on the
// owner's thread shows every count without one.
TEST(CopyThread, ProgressGapKeepsSizeFirstBytesAndEnd) {
  TempDir dir;
  test::WriteFileBytes(dir / "src", test::RandomBytes(16 * 4096));
  // All 17 counts: the size -65536, then 4096 to 65536 in steps of 4096.
  std::vector<int64_t> every{-16 * 4096};
  for (int64_t n = 1; n <= 16; ++n) every.push_back(n * 4096);
  const std::vector<int64_t> sizeFirstEnd{-16 * 4096, 4096, 16 * 4096};
  struct Case {
    bool Here;
    std::chrono::milliseconds Gap;
    const std::vector<int64_t>* Expected;  // null: whichever counts the owner's rounds took
  };
  // A gap of an hour outlasts any of these runs, so nothing between the first count and the end
  // falls due and the list is exact even on a second thread. With no gap on a second thread the
  // list depends on timing, so just its shape is checked.
  for (const Case& c :
       {Case{true, std::chrono::milliseconds(0), &every}, Case{true, std::chrono::hours(1), &sizeFirstEnd},
        Case{false, std::chrono::milliseconds(0), nullptr}, Case{false, std::chrono::hours(1), &sizeFirstEnd}}) {
    SCOPED_TRACE(std::string(c.Here ? "here, gap " : "thread, gap ") + std::to_string(c.Gap.count()));
    TOwnerQueue q;
    q.SetOwner();
    // The name carries the gap in milliseconds, dst0 or dst3600000. The two threaded cases thus
    // copy over the files left by the two cases run here.
    TCopyThread w(dir / "src", dir / ("dst" + std::to_string(c.Gap.count())), true, 4096);
    w.SetOwnerQueue(q);
    w.SetProgressGap(c.Gap);
    std::vector<int64_t> counts;
    w.SetOnProgress([&](TFileAction, int64_t n) { counts.push_back(n); });
    if (c.Here)
      w.RunHere();
    else
      w.Start();
    w.WaitFor();
    EXPECT_EQ(w.ErrorCode(), TErrorCode{});
    if (c.Expected) {
      EXPECT_EQ(counts, *c.Expected);
    } else {
      ExpectTrueCounts(counts, 16 * 4096, 4096);
    }
  }
}

// The counters between a job's thread and its owner: whatever the owner
// takes while the job runs is true (each step's size before its counts,
// counts rising within a step), and the last take gives the job's end.
TEST(ProgressRecord, TakesWhileTheJobPutsShowTrueCountsInOrder) {
  // Many counts per step make it likely that takes fall in the middle of the puts. The action
  // changes from one step to the next, so a mix of two steps can be noticed.
  constexpr int64_t kSteps = 3, kCounts = 20000;
  for (bool all : {true, false}) {
    SCOPED_TRACE(all ? "every take" : "only what is urgent");
    TProgressRecord rec;
    std::atomic<bool> done{false};
    std::thread job([&] {
      for (int64_t s = 0; s < kSteps; ++s) {
        const TFileAction a = s % 2 ? acDecrypt : acUnCompress;
        rec.Put(a, -kCounts);
        for (int64_t n = 1; n <= kCounts; ++n) rec.Put(a, n);
      }
      // The release here pairs with the acquire in the loop below, so an owner that sees the flag
      // also sees every put made before it.
      done.store(true, std::memory_order_release);
    });
    std::vector<std::pair<TFileAction, int64_t>> seen;
    // The handler runs inside Take on the calling thread, so the list is touched by this thread
    // alone and needs no lock.
    auto take = [&](bool All) { rec.Take(All, [&](TFileAction a, int64_t c) { seen.emplace_back(a, c); }); };
    for (int round = 0; !done.load(std::memory_order_acquire); ++round) {
      ASSERT_LT(round, 50000000) << "the job never ended";
      take(all);
    }
    job.join();
    // Counts put after the last round, or held back by takes of what is urgent, are still waiting.
    // This take asks for everything, so the list must end with 20000 under the third step's
    // action, acUnCompress.
    take(true);
    ASSERT_FALSE(seen.empty());
    EXPECT_EQ(seen.back(), std::make_pair((kSteps - 1) % 2 ? acDecrypt : acUnCompress, kCounts));
    int64_t last = 0;
    bool sized = false;
    for (size_t i = 0; i < seen.size(); ++i) {
      const int64_t c = seen[i].second;
      // A negative entry opens a step and sets the floor back to 0, so the next count may start
      // low again. Counts may be skipped within a step, but none may repeat or fall.
      if (c < 0) {
        EXPECT_EQ(c, -kCounts) << i;
        sized = true;
        last = 0;
        continue;
      }
      EXPECT_TRUE(sized) << "a count before its step's size, at " << i;
      EXPECT_GT(c, last) << i;
      EXPECT_LE(c, kCounts) << i;
      // Two counts in a row with no size between them must belong to the same step, so a changed
      // action here means that a step's size was lost or came late.
      if (i > 0 && seen[i - 1].second >= 0) {
        EXPECT_EQ(seen[i].first, seen[i - 1].first) << i;
      }
      last = c;
    }
  }
}

}  // namespace
}  // namespace tsr
