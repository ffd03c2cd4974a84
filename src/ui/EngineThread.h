// Runs the restore engine on a thread of its own, so the window's thread
// never waits inside a run and no handler is re-entered from a nested loop.
//
//   window thread                     engine thread
//   Start(options) ─────────────────► TRestoreEngine::Run()
//   Pause/Stop ─────────────────────►  the engine's RequestPause/RequestStop
//   Apply(options) ─────────────────►  the engine's RequestChange
//   Gui host ◄── queued ───────────── FileStarted, ProgressChanged, ...
//   Gui host ◄── query, engine waits ─ Ask (start, password), a failure shown
//                                       at once, RunDone (the summary)
//   Finished() ◄── queued ─────────── the run is over, the thread joined
//
// Ownership: the engine and its options belong to the engine thread while a
// run is in progress and to the window's thread otherwise; during a run the
// window changes them only through the engine's requests.
#pragma once
#include <QObject>
#include <atomic>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "engine/RestoreMain.h"

namespace tsr {

// Carries calls to the thread it lives on. The calls wait in a queue under a
// std::mutex and Qt's event carries only the wake-up, so the hand-over is one
// that thread checkers see; one event runs one call, in the order posted.
class TGuiMailbox : public QObject {
 public:
  // Any thread.
  void Post(std::function<void()> Fn);

 protected:
  bool event(QEvent* Event) override;

 private:
  std::mutex FLock;
  std::deque<std::function<void()>> FCalls;  // under FLock
};

class TEngineThread : private TRestoreHost {
 public:
  // Gui: the object whose thread answers questions and shows progress.
  TEngineThread(QObject& Gui, TRestoreHost& GuiHost);
  // A run still going is stopped; its questions are answered No or Cancel.
  ~TEngineThread() override;
  TEngineThread(const TEngineThread&) = delete;
  TEngineThread& operator=(const TEngineThread&) = delete;

  // Window thread, while idle only.
  TRestoreEngine& Engine() { return *FEngine; }

  // Window thread: starts a run with the engine's Options as they stand.
  // Caption is the title of the summary and the password question.
  // Finished runs on the window's thread once the run is over.
  void Start(const std::string& Caption, std::function<void()> Finished);
  // Window thread: from Start until just before Finished runs.
  bool Running() const { return FThread.joinable(); }

  // Window thread: requests for the run in progress. Stop holds until the run
  // can take it (it may still be asking its start questions).
  void TogglePause();
  void Stop();
  void Apply(std::function<void(TRestoreOptions&)> Change);

  // Window thread: waits for the run to end (the destructor's way out).
  void Abandon();

 private:
  // TRestoreHost, called by the engine on its thread.
  void Ask(TStartQuery& Query) override;
  void Ask(TPasswordQuery& Query) override;
  void RunDone(const TRunReport& Report) override;
  void Failed(const TFailure& Failure) override;
  void Warning(const std::string& Text) override;
  void FileStarted(const std::string& Shown) override;
  void ProgressChanged(int Position) override;
  void Searching(bool On) override;
  void ShowStatus(bool Visible) override;
  void SetRestoring(bool Active) override;
  void PauseChanged(bool Paused) override;
  // Bytes come in order with the files they belong to, each one queued.
  void FileBytes(int64_t Done, int64_t Total) override;
  void SlotBytes(int Slot, int64_t Done, int64_t Total) override;
  // the window's answer is a constant, so it may be asked from this thread
  bool WantsRunSize() const override { return FGuiHost.WantsRunSize(); }
  void RunSize(uint64_t Files, int64_t Bytes) override;
  std::string Caption() override;

  // Runs Fn on the window's thread and waits for its answer; IfAbandoned when
  // the window goes away first.
  template <class R>
  R Ask(std::function<R()> Fn, R IfAbandoned);
  void Notify(std::function<void()> Fn);
  void Join();

  TGuiMailbox FMailbox;  // lives on the window's thread; dropped calls die with it
  TRestoreHost& FGuiHost;
  std::unique_ptr<TRestoreEngine> FEngine;
  std::thread FThread;
  std::string FCaption;       // set before the thread starts, read by it
  bool FStopShown = false;    // window thread: Stop was asked for in this run
  bool FPauseWanted = false;  // window thread: the state the Pause button last asked for

  std::mutex FLock;  // guards the fields below
  std::condition_variable FAnswered;
  bool FAbandoned = false;

  // Progress comes often: one queued update at a time carries the latest value.
  std::atomic<int> FProgress{0};
  std::atomic<bool> FProgressQueued{false};
};

}  // namespace tsr
