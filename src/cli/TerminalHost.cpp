#include "cli/TerminalHost.h"

#include <cerrno>
#include <cstdio>
#ifndef _WIN32
#include <fcntl.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>
#endif

#include "cli/DisplayText.h"
#include "util/TextFormat.h"
#include "util/Translate.h"

namespace tsr::cli {

namespace {

volatile std::sig_atomic_t g_resized = 0;  // the terminal's size changed
int g_columns = 0;                         // its width as last read; 0: read again

#ifndef _WIN32
volatile std::sig_atomic_t g_interrupted = 0;  // the first stopping signal, 0 before
int g_signalPipe[2] = {-1, -1};                // the handler wakes the watch through it

void OnResize(int) { g_resized = 1; }

// Ctrl-C, and what a logout, a service manager or a closed terminal sends.
constexpr int kStopSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};

void OnInterrupt(int Signal) {
  if (!g_interrupted) g_interrupted = Signal;
  if (g_signalPipe[1] >= 0) {
    const int saved = errno;
    [[maybe_unused]] const ssize_t n = ::write(g_signalPipe[1], "s", 1);
    errno = saved;
  }
  // the same signal again ends the program at once; the temporary file of
  // the transfer in progress may then stay behind, the old target never suffers
  std::signal(Signal, SIG_DFL);
}

void WriteAll(int Fd, const std::string& Text) {
  const char* p = Text.data();
  size_t left = Text.size();
  while (left > 0) {
    ssize_t n = ::write(Fd, p, left);
    if (n < 0) {
      if (errno == EINTR && !g_interrupted) continue;
      return;  // a closed or interrupted stream only loses this text
    }
    p += n;
    left -= static_cast<size_t>(n);
  }
}

bool StderrIsTerminal() { return ::isatty(STDERR_FILENO); }
#endif

// The prompts of the engine use Windows line ends.
std::string PlainLines(std::string Text) {
  std::string out;
  out.reserve(Text.size());
  for (size_t i = 0; i < Text.size(); ++i) {
    if (Text[i] == '\r' && i + 1 < Text.size() && Text[i + 1] == '\n') continue;
    out += Text[i];
  }
  return out;
}

std::string Trim(const std::string& S) {
  size_t a = S.find_first_not_of(" \t");
  if (a == std::string::npos) return {};
  size_t b = S.find_last_not_of(" \t");
  return S.substr(a, b - a + 1);
}

#ifndef _WIN32
int TerminalColumns() {
  winsize ws{};
  if (::ioctl(STDERR_FILENO, TIOCGWINSZ, &ws) == 0 && ws.ws_col >= 20) return ws.ws_col;
  return 80;
}
#endif

// The status line held while a question waits, on every way out of it.
struct THold {
  explicit THold(TStatusLine& Line) : FLine(Line) { FLine.Hold(true); }
  ~THold() { FLine.Hold(false); }
  THold(const THold&) = delete;
  THold& operator=(const THold&) = delete;
  TStatusLine& FLine;
};

}  // namespace

#ifndef _WIN32
bool StdoutIsTerminal() { return ::isatty(STDOUT_FILENO); }

void SetStdoutBinary() {}  // bytes pass unchanged anyway

int64_t WriteStdout(const uint8_t* Data, int64_t Count) {
  int64_t done = 0;
  while (done < Count) {
    const ssize_t n = ::write(STDOUT_FILENO, Data + done, static_cast<size_t>(Count - done));
    if (n < 0) {
      if (errno == EINTR) continue;
      return -1;
    }
    done += n;
  }
  return done;
}
#endif

#ifdef _WIN32
#ifndef STDERR_FILENO
#define STDERR_FILENO 2
#endif
// the console side of Windows, in ConsoleWin.cpp
void WriteAll(int Fd, const std::string& Text);
int TerminalColumns();
bool StderrIsTerminal();
void InstallResizeHandler() {}  // no such signal: Refresh reads the console's width each time
#else
void PutText(std::FILE* Stream, const std::string& Text) { std::fputs(Text.c_str(), Stream); }

void InstallInterruptHandler() {
  if (g_signalPipe[0] < 0 && ::pipe2(g_signalPipe, O_CLOEXEC) == 0)
    ::fcntl(g_signalPipe[1], F_SETFL, O_NONBLOCK);  // a handler never blocks on a full pipe
  struct sigaction sa {};
  sa.sa_handler = OnInterrupt;
  sigemptyset(&sa.sa_mask);
  sa.sa_flags = 0;  // no SA_RESTART: a read from the terminal must return
  for (int sig : kStopSignals) ::sigaction(sig, &sa, nullptr);
}

void InstallResizeHandler() {
  struct sigaction sa {};
  sa.sa_handler = OnResize;
  sigemptyset(&sa.sa_mask);
  sa.sa_flags = SA_RESTART;
  ::sigaction(SIGWINCH, &sa, nullptr);
}

bool InterruptRequested() { return g_interrupted != 0; }

void WaitForInterrupt(const std::atomic<bool>& Quit) {
  if (g_signalPipe[0] < 0) return;  // no handler: no signal will be noted
  // the signals go to the other threads, where they end a read of the terminal
  sigset_t stops;
  sigemptyset(&stops);
  for (int sig : kStopSignals) sigaddset(&stops, sig);
  ::pthread_sigmask(SIG_BLOCK, &stops, nullptr);
  char c;
  while (!g_interrupted && !Quit.load()) {
    if (::read(g_signalPipe[0], &c, 1) < 0 && errno != EINTR) return;
  }
}

void WakeInterruptWaiters() {
  if (g_signalPipe[1] >= 0) [[maybe_unused]]
    const ssize_t n = ::write(g_signalPipe[1], "w", 1);
}

int InterruptSignal() { return g_interrupted; }

// ---------------------------------------------------------------- terminal

TTerminal::~TTerminal() {
  if (FOwn && FIn >= 0) ::close(FIn);
}

bool TTerminal::Open() {
  int fd = ::open("/dev/tty", O_RDWR | O_CLOEXEC | O_NOCTTY);
  if (fd >= 0) {
    FIn = FOut = fd;
    FOwn = true;
    return true;
  }
  if (::isatty(STDIN_FILENO)) {
    FIn = STDIN_FILENO;
    FOut = STDERR_FILENO;
    return true;
  }
  return false;
}

void TTerminal::Write(const std::string& Text) {
  if (FOut >= 0) WriteAll(FOut, Text);
}

TTerminal::TRead TTerminal::ReadLine(const std::string& Prompt, std::string& Line, bool Echo) {
  Line.clear();
  termios saved{};
  bool restore = false;
  if (!Echo && ::tcgetattr(FIn, &saved) == 0) {
    termios quiet = saved;
    quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
    quiet.c_lflag |= ECHONL;
    restore = ::tcsetattr(FIn, TCSANOW, &quiet) == 0;
  }
  Write(Prompt);
  TRead result = TRead::Line;
  for (;;) {
    if (g_interrupted) {
      result = TRead::Interrupted;
      break;
    }
    char c;
    ssize_t n = ::read(FIn, &c, 1);
    if (n < 0) {
      if (errno == EINTR) {
        if (g_interrupted) {
          result = TRead::Interrupted;
          break;
        }
        continue;
      }
      result = TRead::Eof;
      break;
    }
    if (n == 0) {
      result = Line.empty() ? TRead::Eof : TRead::Line;
      break;
    }
    if (c == '\n') break;
    if (c != '\r') Line += c;
  }
  if (restore) ::tcsetattr(FIn, TCSANOW, &saved);
  if (result == TRead::Interrupted) Write("\n");
  return result;
}
#endif

// ---------------------------------------------------------------- status line

void TStatusLine::StartRun(uint64_t Files, int64_t Bytes) {
  if (!FEnabled) return;
  FLine.StartRun(Files, Bytes);
  Refresh();
}

void TStatusLine::SetFile(const std::string& Text) {
  if (!FEnabled) return;
  FLine.StartFile(DisplayText(Text));
  Refresh();
}

void TStatusLine::FileBytes(int64_t Done, int64_t Total) {
  if (!FEnabled) return;
  FLine.FileBytes(Done, Total);
  Refresh();
}

void TStatusLine::SlotBytes(int Slot, int64_t Done, int64_t Total) {
  if (!FEnabled) return;
  FLine.SlotBytes(Slot, Done, Total);
  Refresh();
}

void TStatusLine::SetMarquee(bool On) {
  if (!FEnabled) return;
  FLine.SetMarquee(On, Tr("Searching for files"));
  Refresh();
}

void TStatusLine::Refresh() {
  if (!FEnabled) return;
  if (g_resized) {
    g_resized = 0;
    g_columns = 0;
    FLine.AllowNow();  // the old line may have wrapped: draw it again at once
  }
  if (!FLine.Due()) return;
#ifdef _WIN32
  g_columns = 0;
#endif
  if (g_columns == 0) g_columns = TerminalColumns();
  WriteAll(STDERR_FILENO, "\r\033[K" + FLine.Take(g_columns));
  FShown = true;
}

void TStatusLine::Clear() {
  if (!FShown) return;
  WriteAll(STDERR_FILENO, "\r\033[K");
  FShown = false;
}

// ---------------------------------------------------------------- host

std::string DecisionWord(const TPlanItem& Item) {
  if (!Item.Restore) return "keep";
  if (Item.Protected) return "protected";  // write-protected and kept so: it would fail
  return Item.TargetExists ? "overwrite" : "create";
}

TTerminalHost::TTerminalHost(const TCliArgs& Args, TTerminal& Term, const std::string* SuppliedPassword)
    : FArgs(Args),
      FTerm(Term),
      FSupplied(SuppliedPassword),
      FStatusOn(StderrIsTerminal() && !Args.Quiet && !Args.Json && !Args.JsonLines),
      FStatus(FStatusOn) {}

void TTerminalHost::Ask(TStartQuery& Query) {
  Query.Yes = Confirm(Query.Text);
  if (!FArgs.JsonLines) return;
  const char* kind = Query.Kind == TStartQuery::TKind::CreateTarget     ? "create-target"
                     : Query.Kind == TStartQuery::TKind::TargetNotEmpty ? "target-not-empty"
                                                                        : "files-found";
  Event(QuestionEvent(kind, Query.Text, Query.Yes ? "yes" : "no"));
}

bool TTerminalHost::Confirm(const std::string& Text) {
  if (FArgs.Yes) return true;
  if (InterruptRequested()) {
    DeclineReason = Text + " - " + Tr("interrupted");
    return false;
  }
  if (!FTerm.Available()) {
    DeclineReason = Text + " - " + Tr("no terminal to answer; counted as No (use --yes)");
    return false;
  }
  FStatus.Clear();
  THold hold(FStatus);
  for (;;) {
    std::string answer;
    TTerminal::TRead r = FTerm.ReadLine(Text + " " + Tr("[Y/n]") + " ", answer, true);
    if (r != TTerminal::TRead::Line) {
      if (r == TTerminal::TRead::Eof) FTerm.Write("\n");
      DeclineReason = Text + " - " + (r == TTerminal::TRead::Eof ? Tr("no answer") : Tr("interrupted"));
      return false;
    }
    std::string a = Trim(answer);
    for (char& c : a) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    // the English answers count in every language; the translated ones besides
    if (a.empty() || a == "y" || a == "yes" || a == Tr("y") || a == Tr("yes")) return true;
    if (a == "n" || a == "no" || a == Tr("n") || a == Tr("no")) {
      DeclineReason = Text + " - " + Tr("answered No");
      return false;
    }
  }
}

void TTerminalHost::Ask(TPasswordQuery& Query) {
  Query.Password.clear();
  Query.Answer = AskPassword(Query.Request, Query.Password);
  if (!FArgs.JsonLines) return;
  // the password itself never goes out
  const char* answer = "fail";
  switch (Query.Answer) {
    case TPasswordAnswer::Ok:
      answer = Query.Password.empty() ? "keep-encrypted" : "password";
      break;
    case TPasswordAnswer::Skip:
      answer = "skip";
      break;
    case TPasswordAnswer::Cancel:
      answer = "cancel";
      break;
    case TPasswordAnswer::Fail:
      break;
  }
  Event(QuestionEvent("password", Query.Request.Source, answer));
}

TPasswordAnswer TTerminalHost::AskPassword(const TPasswordRequest& Request, std::string& Password) {
  if (InterruptRequested()) {
    StopOnInterrupt();  // the question is never put: the run stops
    return TPasswordAnswer::Cancel;
  }
  // the given password is tried once per file; when it was wrong, only the
  // terminal can offer another
  if (FSupplied && !Request.Retry) {
    Password = *FSupplied;
    return TPasswordAnswer::Ok;
  }
  if (!FTerm.Available()) {
    if (!FSupplied) PasswordMissing = true;
    return TPasswordAnswer::Fail;
  }
  FStatus.Clear();
  THold hold(FStatus);
  PasswordAsked = true;
  // the engine's prompt with the whole name, escaped: a name cannot draw on
  // the terminal or pass for a line of the prompt
  FTerm.Write(PlainLines(PasswordPromptText(DisplayText(Request.Source), Request.Retry)) + "\n");
  // an empty password keeps the stored bytes: that only works for an ".enc" file
  const std::string choices =
      Request.CanKeepEncrypted
          ? Tr("[k] restore it still encrypted, [s] skip this file, [c] cancel the run, [p] type a password: ")
          : Tr("[s] skip this file, [c] cancel the run, [p] type a password: ");
  for (;;) {
    std::string line;
    TTerminal::TRead r = FTerm.ReadLine(Tr("Password (Enter alone for other choices): "), line, false);
    if (r == TTerminal::TRead::Interrupted) return TPasswordAnswer::Cancel;
    if (r == TTerminal::TRead::Eof) {
      FTerm.Write("\n");
      return TPasswordAnswer::Cancel;
    }
    if (!line.empty()) {
      Password = line;
      return TPasswordAnswer::Ok;
    }
    std::string choice;
    r = FTerm.ReadLine(choices, choice, true);
    if (r == TTerminal::TRead::Interrupted) return TPasswordAnswer::Cancel;
    if (r == TTerminal::TRead::Eof) {
      FTerm.Write("\n");
      return TPasswordAnswer::Cancel;
    }
    std::string c = Trim(choice);
    if ((c == "k" || c == "K") && Request.CanKeepEncrypted) return TPasswordAnswer::Ok;  // empty: kept encrypted
    if (c == "s" || c == "S") return TPasswordAnswer::Skip;
    if (c == "c" || c == "C") return TPasswordAnswer::Cancel;
  }
}

void TTerminalHost::Searching(bool On) {
  if (On) FStatus.SetFile(SearchingText());
  FStatus.SetMarquee(On);
}

void TTerminalHost::ShowStatus(bool Visible) {
  if (!Visible) FStatus.Clear();
}

void TTerminalHost::StopOnInterrupt() {
  if (FEngine && !StopSent.exchange(true)) FEngine->RequestStop();
}

TInterruptWatch::TInterruptWatch(std::function<void()> Fn)
    : FThread([this, Fn = std::move(Fn)] {
        WaitForInterrupt(FQuit);
        if (InterruptRequested()) Fn();
      }) {}

TInterruptWatch::~TInterruptWatch() {
  FQuit.store(true);
  WakeInterruptWaiters();
  FThread.join();
}

void TTerminalHost::Warning(const std::string& Text) {
  // at once, on standard error, where the failure lines go
  FStatus.Clear();
  std::fprintf(stderr, "tsrestore: %s\n", DisplayText(FormatText(Tr("warning: %s"), {Text})).c_str());
}

void TTerminalHost::RunSize(uint64_t Files, int64_t Bytes) {
  FStatus.StartRun(Files, Bytes);
  FRunStatus.FilesTotal = Files;
  FRunStatus.BytesTotal = Bytes;
  FRunStatus.HasTotals = true;
}

void TTerminalHost::Event(const std::string& Json) {
  FStatus.Clear();
  PutText(stdout, Json + "\n");
  std::fflush(stdout);
  // nobody reads the events any more: the run is not worth finishing
  if (std::ferror(stdout) && FEngine) FEngine->RequestStop();
}

void TTerminalHost::StatusDue() {
  const auto now = std::chrono::steady_clock::now();
  if (FStatusSent && now - FLastStatus < std::chrono::milliseconds(100)) return;
  FStatusSent = true;
  FLastStatus = now;
  if (FEngine) {
    const TRunStats& s = FEngine->Stats();
    FRunStatus.FilesDone = uint64_t{s.Restored} + s.Failures.size() + s.LeftAlone;
    FRunStatus.BytesDone = s.RestoredBytes;
  }
  Event(StatusEvent(FRunStatus));
}

void TTerminalHost::FileRecorded(const TFileRecord& Record) {
  NoteInterrupt();
  const std::string path = BelowTarget(Record.Target.empty() ? Record.Source : Record.Target, FArgs.Target);
  if (FArgs.JsonLines) return Event(FileEvent(Record, path));
  if (FArgs.Verbose == 0) return;
  FStatus.Clear();
  PutText(stdout, ItemLine(OutcomeMark(Record.Action), path,
                           FArgs.Verbose > 1 ? OutcomeReason(Record.Action, FArgs) : std::string()) +
                      "\n");
}

void TTerminalHost::Failed(const TFailure& Failure) {
  if (FArgs.JsonLines) return Event(FailureEvent(Failure));
  if (FArgs.Verbose == 0) return;
  // beside the failure list at the end: the line comes as the file's result is recorded
  FStatus.Clear();
  std::fflush(stdout);
  PutText(stderr, ItemLine('!', Failure.Source, FArgs.Verbose > 1 ? Failure.Message : std::string()) + "\n");
}

void TTerminalHost::PlanItem(const TPlanItem& Item) {
  NoteInterrupt();
  // the JSON result lists the plan at its end; the text prints each line as it comes
  if (FArgs.Json || FArgs.JsonLines) Plan.push_back(Item);
  if (FArgs.Json) return;
  if (FArgs.JsonLines) return Event(PlanEvent(Item, BelowTarget(Item.Target, FArgs.Target)));
  FStatus.Clear();
  if (FArgs.Verbose > 0) {
    PutText(stdout, ItemLine(PlanMark(Item), BelowTarget(Item.Target, FArgs.Target),
                             FArgs.Verbose > 1 ? PlanReason(Item, FArgs) : std::string()) +
                        "\n");
    if (std::ferror(stdout) && FEngine) FEngine->RequestStop();
    return;
  }
  char word[16];
  std::snprintf(word, sizeof word, "%-9s", DecisionWord(Item).c_str());
  std::string line = std::string(word) + " " + DisplayText(Item.Source) + " -> " + DisplayText(Item.Target);
  if (Item.Encrypted) line += " (encrypted)";
  line += "\n";
  PutText(stdout, line);
  // a plan that cannot be written any more (a closed pipe, a full disk) is not worth finishing
  if (std::ferror(stdout) && FEngine) FEngine->RequestStop();
}

}  // namespace tsr::cli
