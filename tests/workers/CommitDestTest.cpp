// The committing destination: a new file linked straight to its name, a
// taken name replaced by a rename, and whatever comes to the name between
// Create and Commit neither followed nor lost.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <functional>

#include "support/TestSupport.h"
#include "platform/FileLayer.h"
#include "platform/Stream.h"
#include "job/CommitDest.h"

namespace tsr {
namespace {

using test::TempDir;

constexpr TFileTime kWhen{1400000000, 250000000};

// Unnamed (O_TMPFILE) or named temporary files for the life of the object;
// an unnamed one linked by its descriptor or through /proc.
class TempKind {
 public:
  explicit TempKind(bool Unnamed, bool ByDescriptor = true) {
    SetUnnamedTempAllowed(Unnamed);
    SetLinkByDescriptorAllowed(ByDescriptor);
  }
  ~TempKind() {
    SetUnnamedTempAllowed(true);
    SetLinkByDescriptorAllowed(true);
  }
};

struct TStatOf {
  bool Exists = false;
  mode_t Mode = 0;
  TFileTime MTime;
};

TStatOf LStat(const std::string& Path) {
  struct stat st;
  TStatOf s;
  if (::lstat(Path.c_str(), &st) != 0) return s;
  s.Exists = true;
  s.Mode = st.st_mode;
  s.MTime = {st.st_mtim.tv_sec, st.st_mtim.tv_nsec};
  return s;
}

std::vector<std::string> Names(const std::string& Dir) {
  auto names = test::ListDir(Dir);
  std::sort(names.begin(), names.end());
  return names;
}

// Writes Data to Dir/Name through a TCommitDest; Between runs after Create.
TErrorCode CommitThrough(const std::string& Dir, const std::string& Name, bool SeenFree, const std::string& Data,
                         unsigned Mode, int Attr, const std::function<void()>& Between = {}, int CreateMode = -1) {
  TCommitDest dest(Dir + "/" + Name);
  if (CreateMode >= 0) dest.SetCreateMode(static_cast<unsigned>(CreateMode));
  TDestPlace place;
  place.Dir = OpenFolderPath(Dir);
  place.Name = Name;
  place.SeenFree = SeenFree;
  dest.SetPlace(place);
  TErrorCode code = dest.Create();
  if (!code.Ok()) return code;
  EXPECT_EQ(dest.Stream()->Write(Data.data(), static_cast<int64_t>(Data.size())), static_cast<int64_t>(Data.size()));
  if (Between) Between();
  return dest.Commit(
      Mode,
      [](const TTimesTarget& File) {
        TFileTimes t;
        t.Valid = true;
        t.LastWriteTime = kWhen;
        return SetFileTimesOn(File, t, false, false);
      },
      Attr);
}

// A free name: content, mode and time are there, and nothing else is left.
// A mode given before Create (CreateMode) that the umask, the write
// protection or the caller changes still ends as Commit's mode.
TEST(CommitDest, NewFileTakesItsNameWithModeAndTime) {
  struct Case {
    bool Unnamed, SeenFree;
    unsigned Mode;
    int Attr;
    mode_t Want;
    int CreateMode = -1;
  } cases[] = {
      {true, true, 0640, 0, 0640},
      {true, false, 0755, 0, 0755},
      {true, true, 0644, faReadOnly, 0444},
      {false, true, 0640, 0, 0640},
      {false, false, 0600, 0, 0600},
      {false, true, 0664, faReadOnly, 0444},
      {true, true, 04755, 0, 0755},  // never set-id bits
      {true, true, 0640, 0, 0640, 0640},
      {true, true, 0666, 0, 0666, 0666},  // the umask takes bits from the made file
      {true, true, 0644, faReadOnly, 0444, 0644},
      {true, true, 0600, 0, 0600, 0755},
      {true, true, 0755, 0, 0755, 04755},
      {false, true, 0640, 0, 0640, 0640},
  };
  for (const Case& c : cases)
    for (bool byDescriptor : {true, false}) {
      SCOPED_TRACE(testing::Message() << c.Unnamed << c.SeenFree << byDescriptor << " " << std::oct << c.Mode << " "
                                      << c.Attr << " " << c.CreateMode);
      TempKind kind(c.Unnamed, byDescriptor);
      TempDir dir;
      EXPECT_EQ(CommitThrough(dir.Path(), "new.txt", c.SeenFree, "fresh data", c.Mode, c.Attr, {}, c.CreateMode),
                TErrorCode{});
      EXPECT_EQ(test::ReadFileText(dir / "new.txt"), "fresh data");
      const TStatOf st = LStat(dir / "new.txt");
      EXPECT_TRUE(S_ISREG(st.Mode));
      EXPECT_EQ(st.Mode & 07777, c.Want);
      EXPECT_EQ(st.MTime, kWhen);
      EXPECT_EQ(Names(dir.Path()), std::vector<std::string>{"new.txt"});
    }
}

// Something comes to the name after Create looked (or, seen free, did not
// look): a file or a link is replaced whole, what a link points to stays, a
// folder or a write-protected file stays and the job fails.
TEST(CommitDest, NameTakenBetweenCreateAndCommit) {
  enum What { File, Link, DeadLink, Folder, Protected };
  struct Case {
    const char* Name;
    What Put;
    bool Replaced;
  } cases[] = {
      {"file", File, true},
      {"link to a file", Link, true},
      {"link to nothing", DeadLink, true},
      {"folder", Folder, false},
      {"write-protected file", Protected, false},
  };
  for (const Case& c : cases)
    for (int temp : {0, 1, 2})  // named, unnamed linked by descriptor, unnamed linked through /proc
      for (bool seenFree : {true, false}) {
        SCOPED_TRACE(testing::Message() << c.Name << " temp kind " << temp << (seenFree ? " seen free" : ""));
        TempKind kind(temp > 0, temp == 1);
        TempDir dir, outside;
        test::WriteFileText(outside / "victim", "not ours");
        const std::string target = dir / "t.txt";
        auto put = [&] {
          switch (c.Put) {
            case File:
              test::WriteFileText(target, "came meanwhile");
              break;
            case Link:
              ASSERT_TRUE(test::MakeSymlink(outside / "victim", target));
              break;
            case DeadLink:
              ASSERT_TRUE(test::MakeSymlink(outside / "nothing", target));
              break;
            case Folder:
              ASSERT_EQ(::mkdir(target.c_str(), 0755), 0);
              test::WriteFileText(target + "/inside", "kept");
              break;
            case Protected:
              test::WriteFileText(target, "came meanwhile");
              ASSERT_EQ(::chmod(target.c_str(), 0444), 0);
              break;
          }
        };
        const TErrorCode code = CommitThrough(dir.Path(), "t.txt", seenFree, "restored", 0644, 0, put);
        EXPECT_EQ(code, c.Replaced ? TErrorCode{} : TErrorCode::Of(ecError, errCreate));
        const TStatOf st = LStat(target);
        ASSERT_TRUE(st.Exists);
        if (c.Replaced) {
          EXPECT_TRUE(S_ISREG(st.Mode));
          EXPECT_EQ(test::ReadFileText(target), "restored");
          EXPECT_EQ(st.MTime, kWhen);
        } else if (c.Put == Folder) {
          EXPECT_TRUE(S_ISDIR(st.Mode));
          EXPECT_EQ(test::ReadFileText(target + "/inside"), "kept");
        } else {
          EXPECT_EQ(test::ReadFileText(target), "came meanwhile");
          EXPECT_EQ(st.Mode & 0777, 0444u);
        }
        EXPECT_EQ(test::ReadFileText(outside / "victim"), "not ours");
        EXPECT_EQ(Names(dir.Path()), std::vector<std::string>{"t.txt"});
        EXPECT_EQ(Names(outside.Path()), std::vector<std::string>{"victim"});
      }
}

// Without the engine's word that the name is free, Create looks, and a
// folder or a write-protected file there refuses before any data is written.
TEST(CommitDest, CreateRefusesWhatStandsAtTheName) {
  for (bool folder : {true, false}) {
    TempDir dir;
    const std::string target = dir / "t.txt";
    if (folder) {
      ASSERT_EQ(::mkdir(target.c_str(), 0755), 0);
    } else {
      test::WriteFileText(target, "old");
      ASSERT_EQ(::chmod(target.c_str(), 0444), 0);
    }
    TCommitDest dest(target);
    TDestPlace place;
    place.Dir = OpenFolderPath(dir.Path());
    place.Name = "t.txt";
    dest.SetPlace(place);
    EXPECT_EQ(dest.Create(), TErrorCode::Of(ecError, errCreate)) << folder;
    EXPECT_EQ(dest.Stream(), nullptr);
    EXPECT_EQ(Names(dir.Path()), std::vector<std::string>{"t.txt"});
  }
}

}  // namespace
}  // namespace tsr
