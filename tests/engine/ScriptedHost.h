// A host for the restore engine that answers from scripts and records
// everything the engine showed, in order.
#pragma once
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "engine/RestoreMain.h"
#include "engine/RunText.h"
#include "support/TestSupport.h"
#include "writers/ZipWriter.h"

namespace tsr::test {

struct TShownSummary {
  std::string Title, Text;
  std::vector<std::string> Details;
};

// Ends a run that hangs, so that a wait that misses Stop fails the test
// instead of hanging the suite: after Limit it calls OnOverdue (on its own
// thread; a Stop request, say), and when the run has not ended Grace later
// either, the program is aborted with Message. Without OnOverdue it aborts
// at Limit.
class TWatchdog {
 public:
  explicit TWatchdog(std::chrono::seconds Limit, std::chrono::seconds Grace = {}, std::function<void()> OnOverdue = {},
                     const char* Message = "a run did not end, not even on Stop") {
    FThread = std::thread([this, Limit, Grace, OnOverdue = std::move(OnOverdue), Message] {
      std::unique_lock<std::mutex> g(FLock);
      if (FCv.wait_for(g, Limit, [this] { return FDisarmed; })) return;
      FOverdue = true;
      if (OnOverdue) OnOverdue();
      if (FCv.wait_for(g, Grace, [this] { return FDisarmed; })) return;
      std::fprintf(stderr, "%s\n", Message);
      std::abort();
    });
  }
  ~TWatchdog() {
    {
      std::lock_guard<std::mutex> g(FLock);
      FDisarmed = true;
    }
    FCv.notify_all();
    FThread.join();
  }
  TWatchdog(const TWatchdog&) = delete;
  TWatchdog& operator=(const TWatchdog&) = delete;
  // The run took longer than Limit.
  bool Overdue() const { return FOverdue; }

 private:
  std::mutex FLock;
  std::condition_variable FCv;
  bool FDisarmed = false;
  std::atomic<bool> FOverdue{false};
  std::thread FThread;
};

// Runs Fn on the engine's thread each time the run takes its requests (in
// every wait, between two files, now and then in a long listing), for as
// long as Fn answers true: a request that asks again.
inline void AtEveryLook(TRestoreEngine& Engine, std::function<bool()> Fn) {
  Engine.RequestChange([&Engine, Fn = std::move(Fn)](TRestoreOptions&) {
    if (Fn()) AtEveryLook(Engine, Fn);
  });
}

class ScriptedHost : public TRestoreHost {
 public:
  // Yes/No answers in order; an unscripted question is answered Yes.
  std::deque<bool> Answers;
  struct PwdAnswer {
    TPasswordAnswer Answer;
    std::string Password;
  };
  // Password answers in order; an unscripted prompt fails the test and cancels.
  std::deque<PwdAnswer> Passwords;
  // When set, answers every password question instead of the list.
  std::function<PwdAnswer(const TPasswordRequest&)> PasswordPolicy;

  std::vector<std::string> Questions, Infos, ErrorsAt, ErrorBoxes, Files;
  std::vector<TPasswordRequest> PasswordRequests;
  std::vector<TShownSummary> Summaries;
  std::vector<TRunReport> Reports;
  std::vector<int> Progress;
  std::vector<bool> Marquee, Status, Restoring, PauseStates;
  std::vector<TPlanItem> Plan;
  std::vector<std::string> Warnings;  // Warning lines, in order
  struct Done {
    std::string Source, Target;
    TErrorCode Code;
  };
  std::vector<Done> Finished;

  // Hooks for the test: run inside the engine's calls.
  std::function<void(int)> OnProgress;
  std::function<void(const std::string&)> OnFile;
  std::function<void(bool)> OnMarquee;
  std::function<void(const Done&)> OnDone;
  std::function<void(const TRunReport&)> OnReport;

  void Ask(TStartQuery& Query) override {
    Questions.push_back(Query.Text);
    Query.Yes = true;
    if (Answers.empty()) return;
    Query.Yes = Answers.front();
    Answers.pop_front();
  }
  void Ask(TPasswordQuery& Query) override {
    const TPasswordRequest& Request = Query.Request;
    PasswordRequests.push_back(Request);
    if (PasswordPolicy) {
      PwdAnswer a = PasswordPolicy(Request);
      Query.Password = a.Password;
      Query.Answer = a.Answer;
      return;
    }
    if (Passwords.empty()) {
      ADD_FAILURE() << "unexpected password question for " << Request.Source;
      Query.Answer = TPasswordAnswer::Cancel;
      return;
    }
    PwdAnswer a = Passwords.front();
    Passwords.pop_front();
    Query.Password = a.Password;
    Query.Answer = a.Answer;
  }
  // Records the end of a run as the window shows it: the summary dialog with
  // the failure lines, the information box, or the error box of a notice.
  void RunDone(const TRunReport& Report) override {
    Reports.push_back(Report);
    if (OnReport) OnReport(Report);
    const std::string text = ReportText(Report);
    switch (Report.Note) {
      case TRunNote::Summary:
        if (Report.Stats.Failed > 0)
          Summaries.push_back({Report.Title, text, FailureLines(Report.Stats.Failures)});
        else
          Infos.push_back(text);
        break;
      case TRunNote::NoFilesSelected:
        ErrorBoxes.push_back(text);
        break;
      case TRunNote::NoFilesFound:
        ErrorsAt.push_back(text);
        break;
      case TRunNote::None:
        break;
    }
  }
  void Failed(const TFailure& Failure) override {
    if (!Failure.Counted) ErrorBoxes.push_back(Failure.Message);
  }
  void FileStarted(const std::string& Text) override {
    Files.push_back(Text);
    if (OnFile) OnFile(Text);
  }
  void ProgressChanged(int Position) override {
    Progress.push_back(Position);
    if (OnProgress) OnProgress(Position);
  }
  void Searching(bool On) override {
    if (On) FileStarted(SearchingText());
    Marquee.push_back(On);
    if (OnMarquee) OnMarquee(On);
  }
  void ShowStatus(bool Visible) override { Status.push_back(Visible); }
  void SetRestoring(bool Active) override { Restoring.push_back(Active); }
  void PauseChanged(bool Paused) override { PauseStates.push_back(Paused); }
  void PlanItem(const TPlanItem& Item) override { Plan.push_back(Item); }
  void Warning(const std::string& Text) override { Warnings.push_back(Text); }
  void FileDone(const std::string& Source, const std::string& Target, TErrorCode Code) override {
    Finished.push_back({Source, Target, Code});
    if (OnDone) OnDone(Finished.back());
  }

  // The one text the run ended with: the summary's or the information box's.
  std::string SummaryText() const {
    if (!Summaries.empty()) return Summaries.back().Text;
    if (!Infos.empty()) return Infos.back();
    return {};
  }
};

// Writes a text file and gives it a time.
void MakeFile(const std::string& Path, const std::string& Text, int64_t Seconds = 1600000000);
// Creates a folder with its parents.
void MakeDir(const std::string& Path);
// Every regular file below Dir, as paths relative to it, sorted.
std::vector<std::string> TreeFiles(const std::string& Dir);
// Every folder below Dir, relative, sorted.
std::vector<std::string> TreeDirs(const std::string& Dir);

// Directory mode over Selected (a folder or an archive) into Target.
inline void SetDirectoryMode(TRestoreOptions& Options, const std::string& Selected, const std::string& Target) {
  Options.Mode = TRestoreMode::Directory;
  Options.SelectedFolder = Selected;
  Options.Target = Target;
}

// How a host without a terminal answers that knows one password: with it,
// and with a failure when it does not fit.
inline std::function<ScriptedHost::PwdAnswer(const TPasswordRequest&)> KnownPassword(const std::string& Password) {
  return [Password](const TPasswordRequest& r) {
    return r.Retry ? ScriptedHost::PwdAnswer{TPasswordAnswer::Fail, ""}
                   : ScriptedHost::PwdAnswer{TPasswordAnswer::Ok, Password};
  };
}

// A run of one mode into the folder out of a fresh temporary folder.
struct EngineRun {
  TempDir dir;
  ScriptedHost host;
  TRestoreEngine engine{host};
  explicit EngineRun(TRestoreMode Mode) {
    engine.Options.Mode = Mode;
    engine.Options.Target = dir / "out";
  }
  // The target, or a name below it.
  std::string Out(const std::string& Rel = {}) const { return Rel.empty() ? dir / "out" : dir / ("out/" + Rel); }
};

// A Files-mode run over the folders src (sources) and out (target).
struct FilesRun : EngineRun {
  FilesRun() : EngineRun(TRestoreMode::Files) {
    MakeDir(dir / "out");
    MakeDir(dir / "src");
  }
  std::string Src(const std::string& name) { return dir / ("src/" + name); }
  void Select(const std::vector<std::string>& names) {
    for (const auto& n : names) engine.Options.Items.push_back({Src(n), true});
  }
};

// A zip member of the writer with its other settings left at their defaults.
inline tools::TZipEntrySpec ZipEntry(const std::string& Name, std::vector<uint8_t> Data) {
  tools::TZipEntrySpec e;
  e.Name = Name;
  e.Data = std::move(Data);
  return e;
}

}  // namespace tsr::test
