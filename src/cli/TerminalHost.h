// The restore engine's host on a terminal: questions and passwords on the
// user's terminal, a status line on standard error, Ctrl-C as Stop.
#pragma once
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "cli/CliArgs.h"
#include "cli/ProgressLine.h"
#include "cli/RunEvents.h"
#include "engine/RestoreMain.h"
#include "engine/RunText.h"

namespace tsr::cli {

// Ctrl-C, SIGTERM, SIGHUP and SIGQUIT: the handler only notes the signal
// and wakes the watch below, which passes it on.
void InstallInterruptHandler();
bool InterruptRequested();
// The first of those signals that arrived; 0 when none did.
int InterruptSignal();

// Calls Fn once, on a thread of its own, when the first of those signals
// arrives (at once when one came before), so that nobody polls for it.
class TInterruptWatch {
 public:
  explicit TInterruptWatch(std::function<void()> Fn);
  ~TInterruptWatch();
  TInterruptWatch(const TInterruptWatch&) = delete;
  TInterruptWatch& operator=(const TInterruptWatch&) = delete;

 private:
  std::atomic<bool> FQuit{false};
  std::thread FThread;
};
// The two sides of the watch, one per platform: the wait returns once a
// signal came or Quit was set and the waiters woken.
void WaitForInterrupt(const std::atomic<bool>& Quit);
void WakeInterruptWaiters();

#ifdef _WIN32
// The arguments from the wide command line, in UTF-8.
std::vector<std::string> Utf8Arguments();
// A variable of the environment in UTF-8; empty when not set.
std::string Utf8Environment(const char* Name);
// Text in the system's ANSI code page (what Notepad saves by default), in UTF-8.
std::string AnsiToUtf8(const std::string& Text);
#endif

// Standard output for bytes (tsrestore cat): whether it is a terminal, its
// binary mode on Windows (no line ends changed), and a write past stdio that
// answers the count taken or -1 with errno set.
bool StdoutIsTerminal();
void SetStdoutBinary();
int64_t WriteStdout(const uint8_t* Data, int64_t Count);

// Text for standard output or standard error: through stdio, and on a
// Windows console as UTF-16, which shows every name whatever its code page.
void PutText(std::FILE* Stream, const std::string& Text);

// The user's terminal: the controlling terminal, else standard input when it
// is one. Without it every question counts as No.
class TTerminal {
 public:
  TTerminal() = default;
  ~TTerminal();
  TTerminal(const TTerminal&) = delete;
  TTerminal& operator=(const TTerminal&) = delete;

  bool Open();
  bool Available() const { return FIn >= 0; }

  enum class TRead { Line, Eof, Interrupted };
  // Shows Prompt and reads one line without its end; Echo false hides what
  // is typed (passwords), from before the prompt appears.
  TRead ReadLine(const std::string& Prompt, std::string& Line, bool Echo);
  void Write(const std::string& Text);

 private:
  int FIn = -1;
  int FOut = -1;
  bool FOwn = false;
};

// Notes a change of the terminal's size (SIGWINCH); the status line reads
// the new width at its next drawing.
void InstallResizeHandler();

// The progress line on standard error, drawn in place, at most ten times a
// second. Disabled it draws nothing (standard error is no terminal, -q, --json).
class TStatusLine {
 public:
  explicit TStatusLine(bool Enabled, TProgressLine::TClock Now = {}) : FEnabled(Enabled), FLine(std::move(Now)) {}
  void StartRun(uint64_t Files, int64_t Bytes);
  void SetFile(const std::string& Text);
  void FileBytes(int64_t Done, int64_t Total);
  void SlotBytes(int Slot, int64_t Done, int64_t Total);
  void SetMarquee(bool On);
  // Draws when a drawing is due; called while the engine waits.
  void Refresh();
  // Removes the line, so that other output starts at the left margin.
  void Clear();
  // A question holds the clock of the speed; afterwards the line comes back
  // without waiting its turn.
  void Hold(bool On) {
    FLine.Hold(On);
    if (!On) FLine.AllowNow();
  }

 private:
  bool FEnabled;
  bool FShown = false;
  std::string FFile;
  TProgressLine FLine;
};

class TTerminalHost : public TRestoreHost {
 public:
  TTerminalHost(const TCliArgs& Args, TTerminal& Term, const std::string* SuppliedPassword);
  void SetEngine(TRestoreEngine* Engine) { FEngine = Engine; }

  void Ask(TStartQuery& Query) override;
  void Ask(TPasswordQuery& Query) override;
  void RunDone(const TRunReport& Report) override { FReport = Report; }
  void FileStarted(const std::string& Shown) override {
    FStatus.SetFile(Shown);
    if (FArgs.JsonLines) {
      FRunStatus.Current = Shown;
      StatusDue();
    }
    NoteInterrupt();
  }
  void ProgressChanged([[maybe_unused]] int Position) override {}  // the line shows bytes instead
  void FileBytes(int64_t Done, int64_t Total) override {
    FStatus.FileBytes(Done, Total);
    if (FArgs.JsonLines) StatusDue();
  }
  void SlotBytes(int Slot, int64_t Done, int64_t Total) override {
    FStatus.SlotBytes(Slot, Done, Total);
    if (FArgs.JsonLines) StatusDue();
  }
  bool WantsRunSize() const override { return FStatusOn || FArgs.JsonLines; }
  void RunSize(uint64_t Files, int64_t Bytes) override;
  void FileRecorded(const TFileRecord& Record) override;
  void Failed(const TFailure& Failure) override;
  void Searching(bool On) override;
  void ShowStatus(bool Visible) override;
  void SetRestoring([[maybe_unused]] bool Active) override {}
  void PlanItem(const TPlanItem& Item) override;
  void Warning(const std::string& Text) override;

  // What the run showed, for the report at its end: its last word (Note
  // None when it ended at a question), the plan of a dry run (kept only
  // for --json), and why a question ended it.
  const TRunReport& Report() const { return FReport; }
  std::vector<TPlanItem> Plan;
  std::string DeclineReason;     // why a question ended the run
  bool PasswordMissing = false;  // an encrypted file found no password
  bool PasswordAsked = false;    // a password question was put on the terminal
  std::atomic<bool> StopSent{false};
  // Any thread: a signal came; the run is asked to stop, once.
  void StopOnInterrupt();
  // The engine's thread, in its calls here: a signal that came meanwhile (it
  // may have cut the status line's write short) reaches the run before its
  // next look, not whenever the watch's thread runs.
  void NoteInterrupt() {
    if (InterruptRequested()) StopOnInterrupt();
  }

  TStatusLine& Status() { return FStatus; }

 private:
  bool Confirm(const std::string& Text);
  // --json-lines: one object on standard output, at once.
  void Event(const std::string& Json);
  // A status object when the last is a tenth of a second old (the first at once).
  void StatusDue();
  TPasswordAnswer AskPassword(const TPasswordRequest& Request, std::string& Password);

  const TCliArgs& FArgs;
  TTerminal& FTerm;
  const std::string* FSupplied;
  TRestoreEngine* FEngine = nullptr;
  bool FStatusOn;
  TStatusLine FStatus;
  TRunReport FReport;
  TRunStatus FRunStatus;
  bool FStatusSent = false;
  std::chrono::steady_clock::time_point FLastStatus;
};

// "create", "overwrite" or "keep".
std::string DecisionWord(const TPlanItem& Item);

}  // namespace tsr::cli
