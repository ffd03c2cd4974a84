// A host for the restore engine that answers from scripts and records
// everything the engine showed, in order.
#pragma once
#include <gtest/gtest.h>

#include <deque>
#include <functional>
#include <string>
#include <vector>

#include "engine/RestoreMain.h"
#include "writers/ZipWriter.h"

namespace tsr::test {

struct TShownSummary {
  std::string Title, Text;
  std::vector<std::string> Details;
};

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
  std::vector<int> Progress;
  std::vector<bool> Marquee, Status, Restoring, PauseStates;
  std::vector<TPlanItem> Plan;
  struct Done {
    std::string Source, Target;
    uint32_t Code;
  };
  std::vector<Done> Finished;
  int EventRounds = 0;

  // Hooks for the test: run inside the engine's calls.
  std::function<void()> OnEvents;
  std::function<void(int)> OnProgress;
  std::function<void(const std::string&)> OnFile;
  std::function<void(bool)> OnMarquee;
  std::function<void(const Done&)> OnDone;

  bool Confirm(const std::string& Text) override {
    Questions.push_back(Text);
    if (Answers.empty()) return true;
    bool a = Answers.front();
    Answers.pop_front();
    return a;
  }
  TPasswordAnswer AskPassword(const TPasswordRequest& Request, std::string& Password) override {
    PasswordRequests.push_back(Request);
    if (PasswordPolicy) {
      PwdAnswer a = PasswordPolicy(Request);
      Password = a.Password;
      return a.Answer;
    }
    if (Passwords.empty()) {
      ADD_FAILURE() << "unexpected password question for " << Request.Source;
      return TPasswordAnswer::Cancel;
    }
    PwdAnswer a = Passwords.front();
    Passwords.pop_front();
    Password = a.Password;
    return a.Answer;
  }
  void InfoAt(const std::string& Text) override { Infos.push_back(Text); }
  void ErrorAt(const std::string& Text) override { ErrorsAt.push_back(Text); }
  void ErrorBox(const std::string& Text) override { ErrorBoxes.push_back(Text); }
  void ShowSummary(const std::string& Title, const std::string& Text,
                   const std::vector<std::string>& Details) override {
    Summaries.push_back({Title, Text, Details});
  }
  void ShowFile(const std::string& Text) override {
    Files.push_back(Text);
    if (OnFile) OnFile(Text);
  }
  void SetProgress(int Position) override {
    Progress.push_back(Position);
    if (OnProgress) OnProgress(Position);
  }
  void SetMarquee(bool On) override {
    Marquee.push_back(On);
    if (OnMarquee) OnMarquee(On);
  }
  void ShowStatus(bool Visible) override { Status.push_back(Visible); }
  void SetRestoring(bool Active) override { Restoring.push_back(Active); }
  void PauseChanged(bool Paused) override { PauseStates.push_back(Paused); }
  void ProcessEvents() override {
    ++EventRounds;
    if (OnEvents) OnEvents();
  }
  void PlanItem(const TPlanItem& Item) override { Plan.push_back(Item); }
  void FileDone(const std::string& Source, const std::string& Target, uint32_t Code) override {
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

// Sets the last-write (and access) time of a file, in Unix seconds.
void SetMTime(const std::string& Path, int64_t Seconds);
// Writes a text file and gives it a time.
void MakeFile(const std::string& Path, const std::string& Text, int64_t Seconds = 1600000000);
// Creates a folder with its parents.
void MakeDir(const std::string& Path);
// Every regular file below Dir, as paths relative to it, sorted.
std::vector<std::string> TreeFiles(const std::string& Dir);
// Every folder below Dir, relative, sorted.
std::vector<std::string> TreeDirs(const std::string& Dir);
bool Exists(const std::string& Path);

// A zip member of the writer with its other settings left at their defaults.
inline tools::TZipEntrySpec ZipEntry(const std::string& Name, std::vector<uint8_t> Data) {
  tools::TZipEntrySpec e;
  e.Name = Name;
  e.Data = std::move(Data);
  return e;
}

}  // namespace tsr::test
