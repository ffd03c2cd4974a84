/*
 * Runs the restore engine on a worker thread and passes its host calls to the window's own host,
 * in the window's thread. The calls travel through FMailbox: Notify posts one and goes on, Ask
 * posts one and blocks the worker until the answer comes or the run is abandoned. The worker's
 * last post joins the thread and then reports the end.
 */
#include "ui/EngineThread.h"

#include <QCoreApplication>
#include <QEvent>

#include "concurrency/ThreadCaches.h"

namespace tsr {

namespace {
const QEvent::Type kMailEvent = static_cast<QEvent::Type>(QEvent::registerEventType());
}

void TGuiMailbox::Post(std::function<void()> Fn) {
  {
    std::lock_guard<std::mutex> lock(FLock);
    FCalls.push_back(std::move(Fn));
  }
  // Posted after the call is queued, so the event finds it; one event per call keeps the calls in
  // order.
  QCoreApplication::postEvent(this, new QEvent(kMailEvent));
}

bool TGuiMailbox::event(QEvent* Event) {
  if (Event->type() != kMailEvent) return QObject::event(Event);
  std::function<void()> call;
  {
    std::lock_guard<std::mutex> lock(FLock);
    if (FCalls.empty()) return true;
    call = std::move(FCalls.front());
    FCalls.pop_front();
  }
  // Runs outside the lock, as the call may post again or open a box whose event loop delivers the
  // next mail.
  call();
  return true;
}

TEngineThread::TEngineThread(QObject& Gui, TRestoreHost& GuiHost)
    : FGuiHost(GuiHost), FEngine(std::make_unique<TRestoreEngine>(static_cast<TRestoreHost&>(*this))) {
  // Mail is delivered in the thread the mailbox belongs to, so this is what brings the calls to
  // the window's thread.
  FMailbox.moveToThread(Gui.thread());
}

TEngineThread::~TEngineThread() { Abandon(); }

void TEngineThread::Start(const std::string& Caption, std::function<void()> Finished) {
  if (Running()) return;
  FCaption = Caption;
  FStopShown = false;
  {
    std::lock_guard<std::mutex> lock(FLock);
    // Reset before the thread exists; a flag left from an earlier Abandon would make each Ask give
    // up at once.
    FAbandoned = false;
  }
  FPauseWanted = false;
  FEngine->ClearRequests();
  FThread = std::thread([this, Finished = std::move(Finished)] {
    FEngine->Run();
    ReleaseThreadCaches();
    // the window joins the thread, then hears of the end
    FMailbox.Post([this, Finished] {
      // The post is the worker's last act, so this wait is short. Once joined, FThread can take a
      // new thread, which Finished may start.
      Join();
      if (Finished) Finished();
    });
  });
}

void TEngineThread::Join() {
  // Both Abandon and the final mail may come here; the second finds nothing to join.
  if (FThread.joinable()) FThread.join();
}

void TEngineThread::Abandon() {
  if (!Running()) return;
  {
    std::lock_guard<std::mutex> lock(FLock);
    // Must be set before the join: the worker may be waiting in Ask for the window's thread, which
    // is about to block here, and both would wait forever. Setting it under the lock keeps the
    // waiter from missing the change.
    FAbandoned = true;
  }
  FAnswered.notify_all();
  FEngine->RequestStop();
  Join();
}

void TEngineThread::TogglePause() {
  FPauseWanted = !FPauseWanted;
  FEngine->RequestPause(FPauseWanted);
}

void TEngineThread::Stop() {
  FStopShown = true;
  FEngine->RequestStop();
}

void TEngineThread::Apply(std::function<void(TRestoreOptions&)> Change) {
  // Without a run the options are changed directly; during one the change is handed to the engine
  // instead.
  if (!Running()) {
    Change(FEngine->Options);
    return;
  }
  FEngine->RequestChange(std::move(Change));
}

// ---------------------------------------------------------------- engine thread

template <class R>
R TEngineThread::Ask(std::function<R()> Fn, R IfAbandoned) {
  struct TQuery {
    bool Done = false;
    R Answer;
  };
  // Shared, because the posted call may still run after an abandoned Ask has returned.
  auto query = std::make_shared<TQuery>();
  query->Answer = IfAbandoned;
  {
    std::lock_guard<std::mutex> lock(FLock);
    if (FAbandoned) return IfAbandoned;
  }
  FMailbox.Post([this, query, Fn = std::move(Fn)] {
    // Asked without the lock, since a box can stay open for long and Abandon needs the lock
    // meanwhile.
    R answer = Fn();
    std::lock_guard<std::mutex> lock(FLock);
    query->Answer = std::move(answer);
    query->Done = true;
    FAnswered.notify_all();
  });
  std::unique_lock<std::mutex> lock(FLock);
  // The condition also covers an answer that arrived before the wait began.
  FAnswered.wait(lock, [&] { return query->Done || FAbandoned; });
  // An answer already given counts even if the run was abandoned as well.
  return query->Done ? query->Answer : IfAbandoned;
}

void TEngineThread::Notify(std::function<void()> Fn) { FMailbox.Post(std::move(Fn)); }

void TEngineThread::Ask(TStartQuery& Query) {
  Query.Yes = Ask<bool>(
      [this, Query] {
        // The captured query is const inside the lambda, so the host fills in a copy.
        TStartQuery q = Query;
        FGuiHost.Ask(q);
        return q.Yes;
      },
      false);
}

void TEngineThread::Ask(TPasswordQuery& Query) {
  // What the engine gets when the run is abandoned: Cancel and no password.
  TPasswordQuery abandoned = Query;
  abandoned.Answer = TPasswordAnswer::Cancel;
  abandoned.Password.clear();
  Query = Ask<TPasswordQuery>(
      [this, Query] {
        TPasswordQuery q = Query;
        FGuiHost.Ask(q);
        return q;
      },
      abandoned);
}

// The summary and a failure shown at once wait for their OK, so the run goes
// on only after them.
void TEngineThread::RunDone(const TRunReport& Report) {
  Ask<bool>([this, Report] { return FGuiHost.RunDone(Report), true; }, false);
}

void TEngineThread::Failed(const TFailure& Failure) {
  // A counted failure is only passed on; any other holds the run until the host returns.
  if (Failure.Counted)
    Notify([this, Failure] { FGuiHost.Failed(Failure); });
  else
    Ask<bool>([this, Failure] { return FGuiHost.Failed(Failure), true; }, false);
}

void TEngineThread::Warning(const std::string& Text) {
  Notify([this, Text] { FGuiHost.Warning(Text); });
}

void TEngineThread::FileStarted(const std::string& Shown) {
  Notify([this, Shown] { FGuiHost.FileStarted(Shown); });
}

void TEngineThread::ProgressChanged(int Position) {
  FProgress.store(Position);
  // Joins quick updates into one mail: if 10, 11 and 12 arrive before the window gets to it, only
  // 10 posts and the window shows 12.
  if (FProgressQueued.exchange(true)) return;
  Notify([this] {
    // Cleared before the position is read, so a later one posts again; the other way round the
    // last position could be lost.
    FProgressQueued.store(false);
    FGuiHost.ProgressChanged(FProgress.load());
  });
}

void TEngineThread::Searching(bool On) {
  Notify([this, On] { FGuiHost.Searching(On); });
}
void TEngineThread::ShowStatus(bool Visible) {
  Notify([this, Visible] { FGuiHost.ShowStatus(Visible); });
}
void TEngineThread::SetRestoring(bool Active) {
  Notify([this, Active] {
    // a Stop the window already showed is not undone by the run's late start
    if (Active && FStopShown) return;
    FGuiHost.SetRestoring(Active);
  });
}
void TEngineThread::PauseChanged(bool Paused) {
  Notify([this, Paused] { FGuiHost.PauseChanged(Paused); });
}

void TEngineThread::FileBytes(int64_t Done, int64_t Total) {
  Notify([this, Done, Total] { FGuiHost.FileBytes(Done, Total); });
}
void TEngineThread::SlotBytes(int Slot, int64_t Done, int64_t Total) {
  Notify([this, Slot, Done, Total] { FGuiHost.SlotBytes(Slot, Done, Total); });
}
void TEngineThread::RunSize(uint64_t Files, int64_t Bytes) {
  Notify([this, Files, Bytes] { FGuiHost.RunSize(Files, Bytes); });
}

// Read without a lock: Start sets the caption before it creates the thread.
std::string TEngineThread::Caption() { return FCaption; }

}  // namespace tsr
