// The restore engine's host on a terminal: questions and passwords on the
// user's terminal, a status line on standard error, Ctrl-C as Stop.
#pragma once
#include <csignal>
#include <string>
#include <vector>

#include "cli/CliArgs.h"
#include "engine/RestoreMain.h"

namespace tsr::cli {

// Ctrl-C, SIGTERM, SIGHUP and SIGQUIT: the handler only notes the signal;
// the host acts on it while the engine waits for a worker.
void InstallInterruptHandler();
bool InterruptRequested();
// The first of those signals that arrived; 0 when none did.
int InterruptSignal();

#ifdef _WIN32
// The arguments from the wide command line, in UTF-8.
std::vector<std::string> Utf8Arguments();
// A variable of the environment in UTF-8; empty when not set.
std::string Utf8Environment(const char* Name);
#endif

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

// One line on standard error: percentage and the file in progress.
class TStatusLine {
 public:
  explicit TStatusLine(bool Enabled) : FEnabled(Enabled) {}
  void SetFile(const std::string& Text);
  void SetPercent(int Percent);
  void SetMarquee(bool On);
  // Removes the line, so that other output starts at the left margin.
  void Clear();

 private:
  void Draw();
  bool FEnabled;
  bool FShown = false;
  bool FMarquee = false;
  int FPercent = 0;
  std::string FFile;
  std::string FDrawn;
};

class TTerminalHost : public TRestoreHost {
 public:
  TTerminalHost(const TCliArgs& Args, TTerminal& Term, const std::string* SuppliedPassword);
  void SetEngine(TRestoreEngine* Engine) { FEngine = Engine; }

  bool Confirm(const std::string& Text) override;
  TPasswordAnswer AskPassword(const TPasswordRequest& Request, std::string& Password) override;
  void InfoAt(const std::string& Text) override;
  void ErrorAt(const std::string& Text) override;
  void ErrorBox(const std::string& Text) override;
  void ShowSummary(const std::string& Title, const std::string& Text,
                   const std::vector<std::string>& Details) override;
  void ShowFile(const std::string& Text) override;
  void SetProgress(int Position) override;
  void SetMarquee(bool On) override;
  void ShowStatus(bool Visible) override;
  void SetRestoring(bool Active) override {}
  void ProcessEvents() override;
  void PlanItem(const TPlanItem& Item) override;

  // What the run showed, for the report at its end.
  bool HasSummary = false;
  std::string Summary;
  std::vector<std::string> Details;       // the failure lines
  std::vector<std::string> Errors;        // "No files found!" and the like
  std::vector<std::string> ErrorBoxes;    // failures shown at once, in order
  std::vector<TPlanItem> Plan;
  std::string DeclineReason;              // why a question ended the run
  bool PasswordMissing = false;           // an encrypted file found no password
  bool StopSent = false;

  TStatusLine& Status() { return FStatus; }

 private:
  const TCliArgs& FArgs;
  TTerminal& FTerm;
  const std::string* FSupplied;
  TRestoreEngine* FEngine = nullptr;
  TStatusLine FStatus;
};

// "create", "overwrite" or "keep".
std::string DecisionWord(const TPlanItem& Item);

}  // namespace tsr::cli
