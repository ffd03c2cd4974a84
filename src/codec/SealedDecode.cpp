#include "codec/SealedDecode.h"

#include <array>
#include <cstdio>
#include <cstring>
#include <thread>

#include "crypto/AesLib.h"
#include "concurrency/BlockPipe.h"

namespace tsr {

namespace {

constexpr int kMaxKeyModes = 3;

bool HardFailure(TErrorCode Code) {
  return Code == TErrorCode::Of(errUserBreak) || Code == TErrorCode::Of(ecError, errWrite) ||
         Code == TErrorCode::Of(ecError, errDiskFull);
}

// The plaintext of a large stream as a stream read once, front to back. A
// thread of its own runs the decryptor into a pipe, so that the decryption
// of one piece overlaps the decoding of the one before. An empty block in
// the pipe marks the start of a second key mode's plaintext: reads answer
// -1 from there until the consumer takes the mark.
class TPlainAhead : public TForwardSource {
 public:
  explicit TPlainAhead(const TSealedJob& Job) : TForwardSource(0), FJob(Job), FThread([this] { Produce(); }) {}
  ~TPlainAhead() override { Abort(); }

  // Stops at a mark: -1 when nothing came before it, as at a failed end.
  int64_t Read(void* Buffer, int64_t Count) override { return ReadByLending(Buffer, Count); }
  // Read without the copy: the decoder takes the piece where it lies.
  int64_t Lend(const uint8_t*& Data, int64_t Count) override {
    while (!FMark && FOff == FCur.size())
      if (!NextPiece()) break;
    if (FMark || FOff == FCur.size()) return FMark || (FEnded && !FOk.load()) ? -1 : 0;
    const int64_t n = std::min<int64_t>(Count, static_cast<int64_t>(FCur.size() - FOff));
    Data = FCur.data() + FOff;
    FOff += static_cast<size_t>(n);
    FPos += n;
    return n;
  }

  // Waits for the first piece (or mark); false when the stream ended
  // without one, as a wrong key does.
  bool Start() { return NextPiece(); }
  // After the end: the decryptor authenticated the stream.
  bool Succeeded() const { return FEnded && FOk.load(); }
  // Takes a pending mark: the plaintext starts again.
  bool TakeMark() {
    if (!FMark) return false;
    FMark = false;
    return true;
  }
  bool MarkPending() const { return FMark; }
  // Lets the rest of this plaintext through the decryptor, so the code
  // covers it all; stops at a mark.
  void Drain() {
    FOff = FCur.size();
    while (!FMark && NextPiece()) FOff = FCur.size();
  }
  // Ends the decryptor at once (a stop or a failed write: no verdict needed).
  void Abort() {
    FPipe.Stop();
    if (FThread.joinable()) FThread.join();
  }
  // Waits for the decryptor; its answer.
  bool Finish() {
    if (FThread.joinable()) FThread.join();
    return FOk.load();
  }

 private:
  // Consumer: the next piece; false at the end of the data.
  bool NextPiece() {
    if (FHolding) FPipe.Release(std::move(FCur));
    FCur.clear();
    FOff = 0;
    FHolding = FPipe.Pop(FCur);
    if (!FHolding) {
      FEnded = true;
      return false;
    }
    if (FCur.empty()) {
      // a second key mode: its plaintext starts here
      FMark = true;
      if (FGeneration < kMaxKeyModes - 1) ++FGeneration;
      FLengthKnown = false;
      FTaken = 0;
      FPos = 0;
    }
    if (!FLengthKnown) {
      FLength = FPlainLength[static_cast<size_t>(FGeneration)].load();
      FLengthKnown = true;
    }
    if (!FCur.empty()) {
      FTaken += static_cast<int64_t>(FCur.size());
      if (FJob.OnPiece) FJob.OnPiece(FTaken);
    }
    return true;
  }

  // Producer, on its own thread: the decryptor writes into the pipe.
  class TPipeWriter : public TStream {
   public:
    explicit TPipeWriter(TPlainAhead& Owner) : FOwner(Owner) {}
    int64_t Read(void*, int64_t) override { return -1; }
    int64_t Write(const void* Buffer, int64_t Count) override {
      if (Count <= 0) return 0;
      if (!FOwner.FStarted) FOwner.StartGeneration();
      TBlockPipe::TBlock block;
      if (!FOwner.FPipe.Acquire(block)) return -1;
      block.assign(static_cast<const uint8_t*>(Buffer), static_cast<const uint8_t*>(Buffer) + Count);
      FOwner.FPipe.Push(std::move(block));
      return Count;
    }
    int64_t Seek(int64_t, int) override { return -1; }
    int64_t Size() override { return -1; }

   private:
    TPlainAhead& FOwner;
  };

  // Producer: the plaintext length of the key mode whose header was read last.
  void StartGeneration() {
    FStarted = true;
    const int64_t length = FJob.Length - FJob.Enc.GetHeaderSize() - FJob.Enc.GetTrailerSize();
    FPlainLength[static_cast<size_t>(FProducerGeneration)].store(length);
  }

  void Produce() {
    TPipeWriter writer(*this);
    std::function<bool()> restart;
    if (FJob.Restart) {
      restart = [this] {
        if (FProducerGeneration >= kMaxKeyModes - 1) return false;
        ++FProducerGeneration;
        StartGeneration();  // its header has been read
        TBlockPipe::TBlock mark;
        if (!FPipe.Acquire(mark)) return false;
        mark.clear();
        FPipe.Push(std::move(mark));
        return true;
      };
    }
    FOk = FJob.Enc.DecryptStream(FJob.Source, &writer, FJob.Length, FJob.Mode, restart);
    FPipe.Close();
  }

  const TSealedJob& FJob;
  // the consumer's
  TBlockPipe::TBlock FCur;
  size_t FOff = 0;
  bool FHolding = false;  // FCur came from the pipe
  bool FMark = false;
  bool FEnded = false;
  int FGeneration = 0;  // the key mode attempt whose plaintext is read
  bool FLengthKnown = false;
  int64_t FTaken = 0;  // plaintext of this attempt taken from the pipe
  // the producer's
  bool FStarted = false;
  int FProducerGeneration = 0;
  // written by the producer before the pieces they describe are pushed
  std::array<std::atomic<int64_t>, kMaxKeyModes> FPlainLength{};
  std::atomic<bool> FOk{false};
  // the queued pieces and one at the consumer
  TBlockPipe FPipe{5};
  std::thread FThread;  // last: starts after the fields above exist
};

TErrorCode Verdict(const TSealedJob& Job, bool Authentic, TErrorCode Decoded, TErrorCode Restarted) {
  if (Job.Enc.Broken() || Decoded == TErrorCode::Of(errUserBreak)) return TErrorCode::Of(errUserBreak);
  if (!Restarted.Ok()) return Restarted;
  if (HardFailure(Decoded)) return Decoded;
  // damaged data explains any fault of the decoder: the code decides
  if (!Authentic) return TErrorCode::Of(ecError, errDecrypt);
  return Decoded;
}

TErrorCode DecodeInMemory(const TSealedJob& Job) {
  TMemoryStream store;
  // nothing was decoded yet: a second key mode only starts the memory afresh
  auto restart = [&store] {
    store.Data().clear();
    store.Seek(0, SEEK_SET);
    return true;
  };
  const bool ok = Job.Enc.DecryptStream(Job.Source, &store, Job.Length, Job.Mode, restart);
  if (!ok) return Verdict(Job, false, {}, {});
  if (Job.Break && Job.Break->load(std::memory_order_relaxed)) return TErrorCode::Of(errUserBreak);
  const int64_t plainLength = store.Size();
  store.Seek(0, SEEK_SET);
  if (Job.BeforeDecode) Job.BeforeDecode(plainLength);
  return Job.Decode(store, plainLength);
}

TErrorCode DecodeAhead(const TSealedJob& Job) {
  // the decryptor's counts come through OnPiece, on the job's thread; its
  // handler is back when this returns, also by an exception
  struct TQuiet {
    explicit TQuiet(TEncryption& AEnc) : Enc(AEnc), Saved(AEnc.OnProgress()) { Enc.SetOnProgress(nullptr); }
    ~TQuiet() { Enc.SetOnProgress(std::move(Saved)); }
    TEncryption& Enc;
    TProgressEvent Saved;
  } quiet(Job.Enc);
  TErrorCode decoded, restarted;
  bool authentic = false;
  {
    TPlainAhead plain(Job);
    // a wrong key ends the stream before any plaintext: nothing to decode
    if (plain.Start() || plain.Succeeded()) {
      bool first = true;
      for (;;) {
        if (plain.TakeMark()) {
          restarted = Job.Restart();
          if (!restarted.Ok()) {
            plain.Abort();
            break;
          }
        }
        if (first && Job.BeforeDecode) Job.BeforeDecode(plain.Size());
        first = false;
        decoded = Job.Decode(plain, plain.Size());
        if (HardFailure(decoded)) {
          plain.Abort();
          break;
        }
        plain.Drain();
        if (!plain.MarkPending()) break;
        decoded = {};
      }
    }
    authentic = plain.Finish();
  }
  return Verdict(Job, authentic, decoded, restarted);
}

}  // namespace

TErrorCode DecodeSealed(const TSealedJob& Job) {
  return Job.Length <= kSealedInMemory ? DecodeInMemory(Job) : DecodeAhead(Job);
}

}  // namespace tsr
