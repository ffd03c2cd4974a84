// What lands in the target and where: links planted in the target, trees
// deeper than PATH_MAX, a target inside the source, permissions, write
// protection, names that collide, and sources that restore nothing.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <filesystem>

#include "ScriptedHost.h"
#include "engine/RestoreMain.h"
#include "support/TestSupport.h"
#include "util/ErrorCodes.h"
#include "writers/EncWriter.h"
#include "writers/GzWriter.h"
#include "writers/ZipWriter.h"

namespace tsr::test {
namespace {

const char kPwd[] = "safety-pass";

std::vector<uint8_t> Bytes(const std::string& s) { return {s.begin(), s.end()}; }

struct SafetyRun : EngineRun {
  explicit SafetyRun(TRestoreMode Mode) : EngineRun(Mode) {
    engine.Options.Overwrite = TOverwriteMode::Always;
    engine.Options.Date = {2099, 1, 1};
    host.PasswordPolicy = [](const TPasswordRequest&) { return ScriptedHost::PwdAnswer{TPasswordAnswer::Ok, kPwd}; };
  }
  std::vector<std::string> Messages() const {
    std::vector<std::string> m;
    for (const TFailure& f : engine.Stats().Failures) m.push_back(f.Message);
    return m;
  }
};

enum class Kind { Plain, Gz, Enc, Zip };
const char* KindName(Kind K) {
  switch (K) {
    case Kind::Plain:
      return "plain";
    case Kind::Gz:
      return "gz";
    case Kind::Enc:
      return "enc";
    case Kind::Zip:
      return "zip";
  }
  return "";
}

// Stores Name with Data below Folder as kind K; answers the path the run
// takes as its source (the folder, or the archive for Kind::Zip).
std::string StoreTree(Kind K, const std::string& Folder, const std::string& Name, const std::string& Data) {
  const std::string path = Folder + "/" + Name;
  std::filesystem::create_directories(std::filesystem::path(path).parent_path());
  switch (K) {
    case Kind::Plain:
      WriteFileText(path, Data);
      break;
    case Kind::Gz:
      EXPECT_TRUE(tools::GzipToFile(Bytes(Data), path + ".gz"));
      break;
    case Kind::Enc:
      WriteFileBytes(path + ".enc", tools::EncryptStream(kPwd, 3, Bytes(Data)));
      break;
    case Kind::Zip:
      EXPECT_TRUE(tools::WriteZip(Folder + ".zip", {ZipEntry(Name, Bytes(Data))}));
      return Folder + ".zip";
  }
  return Folder;
}

// ---------------------------------------------------------------- links in the target

// A link where a folder belongs is never followed, in any mode and for any
// kind: every file below it fails with a line that says so.
TEST(TargetLinks, LinkAtAFolderPositionIsNotFollowed) {
  for (Kind k : {Kind::Plain, Kind::Gz, Kind::Enc, Kind::Zip}) {
    for (TRestoreMode mode : {TRestoreMode::Directory, TRestoreMode::Schedule}) {
      if (mode == TRestoreMode::Schedule && k == Kind::Zip) continue;
      SCOPED_TRACE(std::string(KindName(k)) + (mode == TRestoreMode::Schedule ? " schedule" : " directory"));
      SafetyRun r(mode);
      const std::string tree = mode == TRestoreMode::Schedule ? r.dir / "backup/run1" : r.dir / "src";
      std::string source = StoreTree(k, tree, "sub/x.txt", "payload");
      r.engine.Options.SelectedFolder = mode == TRestoreMode::Schedule ? r.dir / "backup" : source;
      MakeDir(r.dir / "elsewhere");
      MakeDir(r.Out());
      ASSERT_EQ(::symlink((r.dir / "elsewhere").c_str(), r.Out("sub").c_str()), 0);
      r.engine.Run();
      EXPECT_TRUE(ListDir(r.dir / "elsewhere").empty());
      ASSERT_EQ(r.engine.Stats().Failed, 1u);
      EXPECT_EQ(r.Messages(), std::vector<std::string>{r.Out("sub") + " is a symbolic link and was not followed"});
      EXPECT_EQ(r.engine.Stats().Restored, 0u);
    }
  }
}

// A link where a file goes is replaced by the file; the file it points to
// keeps its bytes and its mode, also when write protection is released. A
// link to nothing (the overwrite decision sees the name free) is replaced
// too, and nothing is made where it points.
TEST(TargetLinks, LinkAtAFilePositionIsReplacedNeverWrittenThrough) {
  for (bool dangling : {false, true})
    for (Kind k : {Kind::Plain, Kind::Gz, Kind::Enc, Kind::Zip}) {
      SCOPED_TRACE(testing::Message() << KindName(k) << (dangling ? " to nothing" : ""));
      SafetyRun r(TRestoreMode::Directory);
      r.engine.Options.SelectedFolder = StoreTree(k, r.dir / "src", "a.txt", "new bytes");
      const std::string victim = r.dir / "elsewhere/victim";
      if (dangling) {
        MakeDir(r.dir / "elsewhere");
      } else {
        MakeFile(victim, "victim");
        ASSERT_EQ(::chmod(victim.c_str(), 0444), 0);
      }
      MakeDir(r.Out());
      ASSERT_EQ(::symlink(victim.c_str(), r.Out("a.txt").c_str()), 0);
      r.engine.Run();
      EXPECT_EQ(r.engine.Stats().Restored, 1u);
      struct stat st;
      ASSERT_EQ(::lstat(r.Out("a.txt").c_str(), &st), 0);
      EXPECT_TRUE(S_ISREG(st.st_mode));
      EXPECT_EQ(ReadFileText(r.Out("a.txt")), "new bytes");
      EXPECT_EQ(TreeFiles(r.Out()), std::vector<std::string>{"a.txt"});
      if (dangling) {
        EXPECT_FALSE(Exists(victim));
        continue;
      }
      EXPECT_EQ(ReadFileText(victim), "victim");
      ASSERT_EQ(::stat(victim.c_str(), &st), 0);
      EXPECT_EQ(st.st_mode & 0777, 0444u);
    }
}

// The folder a long file is written into is swapped for a link while the
// file is in progress: the file still lands inside the target.
TEST(TargetLinks, FolderSwappedForALinkDuringAFileStaysInside) {
  SafetyRun r(TRestoreMode::Directory);
  MakeDir(r.dir / "src/sub");
  WriteFileBytes(r.dir / "src/sub/big.bin", RandomBytes(6u << 20, 3));
  r.engine.Options.SelectedFolder = r.dir / "src";
  MakeDir(r.dir / "elsewhere");
  bool swapped = false;
  r.host.OnProgress = [&](int) {
    if (swapped || !Exists(r.Out("sub"))) return;
    swapped = true;
    ASSERT_EQ(::rename(r.Out("sub").c_str(), r.Out("moved").c_str()), 0);
    ASSERT_EQ(::symlink((r.dir / "elsewhere").c_str(), r.Out("sub").c_str()), 0);
  };
  r.engine.Run();
  ASSERT_TRUE(swapped) << r.host.Progress.size() << " " << (r.Messages().empty() ? "" : r.Messages()[0]);
  EXPECT_TRUE(ListDir(r.dir / "elsewhere").empty());
  EXPECT_EQ(ReadFileBytes(r.Out("moved/big.bin")), RandomBytes(6u << 20, 3));
}

// The target the user names may itself be a link: that one is followed.
TEST(TargetLinks, TheNamedTargetMayBeALink) {
  SafetyRun r(TRestoreMode::Directory);
  MakeFile(r.dir / "src/d/a.txt", "a");
  r.engine.Options.SelectedFolder = r.dir / "src";
  MakeDir(r.dir / "real");
  ASSERT_EQ(::symlink((r.dir / "real").c_str(), r.Out().c_str()), 0);
  r.engine.Run();
  EXPECT_EQ(r.engine.Stats().Failed, 0u);
  EXPECT_EQ(ReadFileText(r.dir / "real/d/a.txt"), "a");
}

// ---------------------------------------------------------------- the source walk

// Makes Depth nested folders of long names below Root without ever handing
// the kernel a path longer than one component; answers the relative path.
std::string MakeDeepFolders(const std::string& Root, int Depth) {
  std::string rel;
  int fd = ::open(Root.c_str(), O_PATH | O_DIRECTORY);
  EXPECT_GE(fd, 0);
  for (int i = 0; i < Depth; ++i) {
    std::string name = std::string(200, static_cast<char>('a' + i % 26));
    EXPECT_EQ(::mkdirat(fd, name.c_str(), 0755), 0);
    int next = ::openat(fd, name.c_str(), O_PATH | O_DIRECTORY);
    ::close(fd);
    fd = next;
    rel += (rel.empty() ? "" : "/") + name;
  }
  ::close(fd);
  return rel;
}

// Opens Root/Rel one component at a time (O_PATH); -1 when it is not there.
int OpenDeep(const std::string& Root, const std::string& Rel) {
  int fd = ::open(Root.c_str(), O_PATH | O_DIRECTORY);
  for (const auto& part : std::filesystem::path(Rel)) {
    if (fd < 0) return -1;
    int next = ::openat(fd, part.c_str(), O_PATH | O_DIRECTORY);
    ::close(fd);
    fd = next;
  }
  return fd;
}

std::string InFd(int Fd, const std::string& Name) { return "/proc/self/fd/" + std::to_string(Fd) + "/" + Name; }

// Source and target paths longer than PATH_MAX restore like any other.
TEST(SourceWalk, TreeDeeperThanPathMaxIsRestored) {
  SafetyRun r(TRestoreMode::Directory);
  MakeDir(r.dir / "src");
  const std::string rel = MakeDeepFolders(r.dir / "src", 25);
  ASSERT_GT((r.dir / "src/" + rel).size(), static_cast<size_t>(PATH_MAX));
  const int deep = OpenDeep(r.dir / "src", rel);
  ASSERT_GE(deep, 0);
  WriteFileText(InFd(deep, "deep.txt"), "deep");
  ASSERT_TRUE(tools::GzipToFile(Bytes("packed"), InFd(deep, "deep2.txt.gz")));
  ::close(deep);
  r.engine.Options.SelectedFolder = r.dir / "src";
  r.engine.Run();
  EXPECT_EQ(r.engine.Stats().Failed, 0u) << (r.Messages().empty() ? "" : r.Messages()[0]);
  EXPECT_EQ(r.engine.Stats().Restored, 2u);
  const int out = OpenDeep(r.Out(), rel);
  ASSERT_GE(out, 0);
  EXPECT_EQ(ReadFileText(InFd(out, "deep.txt")), "deep");
  EXPECT_EQ(ReadFileText(InFd(out, "deep2.txt")), "packed");
  ::close(out);
}

// A folder that cannot be read is a failure line; the run never reports
// success for a tree it did not read whole (also when verifying).
TEST(SourceWalk, FolderThatCannotBeListedIsAFailure) {
  for (bool verify : {false, true}) {
    SCOPED_TRACE(verify ? "verify" : "restore");
    SafetyRun r(TRestoreMode::Directory);
    r.engine.Options.Verify = verify;
    MakeFile(r.dir / "src/a.txt", "a");
    MakeFile(r.dir / "src/Sub/b.txt", "b");
    MakeFile(r.dir / "src/Sub/c.txt", "c");
    r.engine.Options.SelectedFolder = r.dir / "src";
    // the sub-folder vanishes after the walk saw it, before it is entered
    r.host.OnFile = [&](const std::string& f) {
      if (f == r.dir / "src/a.txt") std::filesystem::rename(r.dir / "src/Sub", r.dir / "gone");
    };
    r.engine.Run();
    EXPECT_EQ(r.engine.Stats().Restored, 1u);
    ASSERT_EQ(r.engine.Stats().Failed, 1u);
    EXPECT_EQ(r.engine.Stats().Failures[0].Source, r.dir / "src/Sub");
    EXPECT_EQ(r.host.Summaries.size(), 1u);
  }
}

TEST(SourceWalk, UnreadableFolderIsAFailure) {
  if (IsRoot()) GTEST_SKIP() << "root reads any folder";
  SafetyRun r(TRestoreMode::Schedule);
  MakeFile(r.dir / "backup/run1/a.txt", "a", 1700000000);
  MakeFile(r.dir / "backup/run1/Locked/b.txt", "b", 1700000000);
  ASSERT_EQ(::chmod((r.dir / "backup/run1/Locked").c_str(), 0), 0);
  r.engine.Options.SelectedFolder = r.dir / "backup";
  r.engine.Run();
  ::chmod((r.dir / "backup/run1/Locked").c_str(), 0755);
  EXPECT_EQ(r.engine.Stats().Restored, 1u);
  EXPECT_EQ(r.engine.Stats().Failed, 1u);
}

// A target inside the source is not copied into itself.
TEST(SourceWalk, TargetInsideTheSourceIsLeftOut) {
  for (TRestoreMode mode : {TRestoreMode::Directory, TRestoreMode::Schedule}) {
    SafetyRun r(mode);
    const std::string root = mode == TRestoreMode::Directory ? r.dir / "tree" : r.dir / "tree";
    const std::string files = mode == TRestoreMode::Directory ? root : root + "/run1";
    MakeFile(files + "/a.txt", "a", 1700000000);
    MakeFile(files + "/d/b.txt", "b", 1700000000);
    r.engine.Options.SelectedFolder = root;
    r.engine.Options.Target = files + "/out";
    r.engine.Run();
    EXPECT_EQ(TreeFiles(files + "/out"), (std::vector<std::string>{"a.txt", "d/b.txt"}));
    EXPECT_EQ(r.engine.Stats().Restored, 2u);
  }
}

// The FOLDER may be a link to a folder (backups/latest).
TEST(SourceWalk, SelectedFolderMayBeALink) {
  SafetyRun r(TRestoreMode::Directory);
  MakeFile(r.dir / "backups/run1/a.txt", "a");
  ASSERT_EQ(::symlink("run1", (r.dir / "backups/latest").c_str()), 0);
  r.engine.Options.SelectedFolder = r.dir / "backups/latest";
  r.engine.Run();
  EXPECT_EQ(TreeFiles(r.Out()), std::vector<std::string>{"a.txt"});
}

// A real folder named *.zip is a folder, in every mode.
TEST(SourceWalk, FolderNamedLikeAnArchiveIsAFolder) {
  for (TRestoreMode mode : {TRestoreMode::Files, TRestoreMode::Directory}) {
    SafetyRun r(mode);
    MakeFile(r.dir / "project.zip/a.txt", "a");
    if (mode == TRestoreMode::Files)
      r.engine.Options.Items = {{r.dir / "project.zip/a.txt"}};
    else
      r.engine.Options.SelectedFolder = r.dir / "project.zip";
    r.engine.Run();
    EXPECT_EQ(r.engine.Stats().Failed, 0u);
    EXPECT_EQ(TreeFiles(r.Out()), std::vector<std::string>{"a.txt"});
  }
}

// Names that differ only in letter case within one run folder are two files.
TEST(SourceWalk, LetterCaseTwinsOfOneRunFolderAreBothRestored) {
  SafetyRun r(TRestoreMode::Schedule);
  MakeFile(r.dir / "backup/run1/Report.txt", "upper", 1700000000);
  MakeFile(r.dir / "backup/run1/report.txt", "lower", 1700000000);
  MakeFile(r.dir / "backup/run2/REPORT.TXT", "newest", 1700000100);  // across runs: one key
  r.engine.Options.SelectedFolder = r.dir / "backup";
  r.engine.Run();
  EXPECT_EQ(r.engine.Stats().Restored, 2u);
  EXPECT_EQ(r.engine.Stats().Failed, 0u);
  std::vector<std::string> texts;
  for (const std::string& f : TreeFiles(r.Out())) texts.push_back(ReadFileText(r.Out(f)));
  std::sort(texts.begin(), texts.end());
  // the newer version replaced one of the twins; the other twin stays
  EXPECT_EQ(texts.size(), 2u);
  EXPECT_EQ(std::count(texts.begin(), texts.end(), "newest"), 1);
}

// ---------------------------------------------------------------- what lands

TEST(Landing, SourcePermissionBitsComeAlongWithoutSetId) {
  for (Kind k : {Kind::Plain, Kind::Gz, Kind::Enc}) {
    for (unsigned mode : {0600u, 04755u, 0640u}) {
      SCOPED_TRACE(std::string(KindName(k)) + " " + std::to_string(mode));
      SafetyRun r(TRestoreMode::Directory);
      StoreTree(k, r.dir / "src", "a.txt", "x");
      for (const auto& e : std::filesystem::directory_iterator(r.dir / "src"))
        ASSERT_EQ(::chmod(e.path().c_str(), mode), 0);
      r.engine.Options.SelectedFolder = r.dir / "src";
      r.engine.Run();
      struct stat st;
      ASSERT_EQ(::stat(r.Out("a.txt").c_str(), &st), 0);
      EXPECT_EQ(st.st_mode & 07777, mode & 0777);
    }
  }
}

TEST(Landing, ZipUnixModeIsMaskedByTheUmask) {
  if (!HaveProgram("python3")) GTEST_SKIP();
  SafetyRun r(TRestoreMode::Directory);
  const std::string zip = r.dir / "m.zip";
  ASSERT_EQ(test::Run("python3 -c \"import zipfile\nz=zipfile.ZipFile('" + zip +
                      "','w')\ni=zipfile.ZipInfo('run.sh')\ni.create_system=3\ni.external_attr=0o106777<<16\n"
                      "z.writestr(i,'echo')\nz.close()\""),
            0);
  r.engine.Options.SelectedFolder = zip;
  const mode_t old = ::umask(022);
  ::umask(old);
  r.engine.Run();
  struct stat st;
  ASSERT_EQ(::stat(r.Out("run.sh").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0777u & ~old);
}

TEST(Landing, ReplacedFileKeepsItsOwnerWhenRunAsRoot) {
  if (!IsRoot()) GTEST_SKIP() << "only root can give a file away";
  SafetyRun r(TRestoreMode::Directory);
  MakeFile(r.dir / "src/a.txt", "new");
  r.engine.Options.SelectedFolder = r.dir / "src";
  MakeFile(r.Out("a.txt"), "old");
  ASSERT_EQ(::chown(r.Out("a.txt").c_str(), 1234, 4321), 0);
  r.engine.Run();
  struct stat st;
  ASSERT_EQ(::stat(r.Out("a.txt").c_str(), &st), 0);
  EXPECT_EQ(ReadFileText(r.Out("a.txt")), "new");
  EXPECT_EQ(st.st_uid, 1234u);
  EXPECT_EQ(st.st_gid, 4321u);
}

// --keep-protected holds for every kind, and the dry run shows it.
TEST(Landing, KeptWriteProtectionHoldsForEveryKind) {
  for (Kind k : {Kind::Plain, Kind::Gz, Kind::Enc, Kind::Zip}) {
    for (bool dry : {true, false}) {
      SCOPED_TRACE(std::string(KindName(k)) + (dry ? " dry run" : ""));
      SafetyRun r(TRestoreMode::Directory);
      r.engine.Options.SelectedFolder = StoreTree(k, r.dir / "src", "a.txt", "new");
      r.engine.Options.ReleaseProtected = false;
      r.engine.Options.DryRun = dry;
      MakeFile(r.Out("a.txt"), "protected");
      ASSERT_EQ(::chmod(r.Out("a.txt").c_str(), 0444), 0);
      r.engine.Run();
      EXPECT_EQ(ReadFileText(r.Out("a.txt")), "protected");
      struct stat st;
      ASSERT_EQ(::stat(r.Out("a.txt").c_str(), &st), 0);
      EXPECT_EQ(st.st_mode & 0777, 0444u);
      if (dry) {
        ASSERT_EQ(r.host.Plan.size(), 1u);
        EXPECT_TRUE(r.host.Plan[0].Protected);
      } else {
        EXPECT_EQ(r.engine.Stats().Failed, 1u);
        EXPECT_EQ(r.engine.Stats().Failures[0].Code.Detail(), errCreate);
      }
    }
  }
}

// A file that is kept asks for no password and cannot fail for lack of one.
TEST(Landing, KeptFilesAskNoPassword) {
  for (Kind k : {Kind::Enc, Kind::Zip}) {
    SCOPED_TRACE(KindName(k));
    SafetyRun r(TRestoreMode::Directory);
    if (k == Kind::Enc) {
      MakeDir(r.dir / "src");
      WriteFileBytes(r.dir / "src/a.txt.enc", tools::EncryptStream(kPwd, 3, Bytes("secret")));
      r.engine.Options.SelectedFolder = r.dir / "src";
    } else {
      tools::TZipEntrySpec e = ZipEntry("a.txt", Bytes("secret"));
      e.Password = kPwd;
      ASSERT_TRUE(tools::WriteZip(r.dir / "s.zip", {e}));
      r.engine.Options.SelectedFolder = r.dir / "s.zip";
    }
    r.engine.Options.Overwrite = TOverwriteMode::Never;
    MakeFile(r.Out("a.txt"), "already here");
    r.host.PasswordPolicy = [](const TPasswordRequest&) { return ScriptedHost::PwdAnswer{TPasswordAnswer::Fail, ""}; };
    r.engine.Run();
    EXPECT_TRUE(r.host.PasswordRequests.empty());
    EXPECT_EQ(r.engine.Stats().Failed, 0u) << (r.Messages().empty() ? "" : r.Messages()[0]);
    EXPECT_EQ(r.engine.Stats().LeftAlone, 1u);
  }
}

// Two sources of one target in one run: the second is a failure, never a
// quiet "left alone". (Schedule mode takes one of them as the version of
// the day: ScheduleMode.NewestOfTheFilesThatRestoreToOneNameWins.)
TEST(Landing, SecondSourceOfOneTargetIsAFailure) {
  for (TRestoreMode mode : {TRestoreMode::Files, TRestoreMode::Directory}) {
    for (bool dry : {false, true}) {
      SCOPED_TRACE(std::to_string(static_cast<int>(mode)) + (dry ? " dry" : ""));
      SafetyRun r(mode);
      r.engine.Options.DryRun = dry;
      const std::string tree = mode == TRestoreMode::Schedule ? r.dir / "backup/run1" : r.dir / "src";
      MakeFile(tree + "/a.txt", "plain", 1700000000);
      ASSERT_TRUE(tools::GzipToFile(Bytes("packed"), tree + "/a.txt.gz"));
      SetMTime(tree + "/a.txt.gz", 1700000000);
      if (mode == TRestoreMode::Files)
        r.engine.Options.Items = {{tree + "/a.txt"}, {tree + "/a.txt.gz"}};
      else
        r.engine.Options.SelectedFolder = mode == TRestoreMode::Schedule ? r.dir / "backup" : tree;
      r.engine.Run();
      EXPECT_EQ(r.engine.Stats().Restored, 1u);
      EXPECT_EQ(r.engine.Stats().LeftAlone, 0u);
      ASSERT_EQ(r.engine.Stats().Failed, 1u);
      EXPECT_EQ(r.engine.Stats().Failures[0].Message,
                tree + "/a.txt.gz has the same name as " + tree + "/a.txt restored before");
    }
  }
}

// A target that ignores letter case (FAT, exFAT, NTFS, SMB, Windows) holds
// A.txt and a.txt as one file: the second source gets the line of a target
// restored before and counts as failed, never overwriting its twin's data
// or being kept in silence. A target that keeps case restores all of them.
TEST(Landing, NamesThatDifferOnlyInCaseAreOneTargetWhereTheFolderIgnoresCase) {
  struct CaseBlind {
    explicit CaseBlind(bool On) { TreatFoldersAsCaseBlind(On); }
    ~CaseBlind() { TreatFoldersAsCaseBlind(false); }
  };
  struct Case {
    bool Zip;
    TOverwriteMode Overwrite;
    bool DryRun;
    int Jobs;
  } cases[] = {
      {false, TOverwriteMode::Always, false, 1}, {false, TOverwriteMode::Never, false, 1},
      {false, TOverwriteMode::Always, false, 8}, {false, TOverwriteMode::Never, true, 1},
      {true, TOverwriteMode::Always, false, 1},  {true, TOverwriteMode::Never, false, 8},
      {true, TOverwriteMode::Always, true, 1},
  };
  for (const Case& c : cases) {
    for (bool blind : {true, false}) {
      SCOPED_TRACE(std::string(c.Zip ? "zip" : "tree") +
                   (c.Overwrite == TOverwriteMode::Always ? " always" : " never") + (c.DryRun ? " dry" : "") +
                   " jobs " + std::to_string(c.Jobs) + (blind ? " case-blind" : ""));
      CaseBlind guard(blind);
      SafetyRun r(TRestoreMode::Directory);
      r.engine.Options.Overwrite = c.Overwrite;
      r.engine.Options.DryRun = c.DryRun;
      r.engine.Options.Jobs = c.Jobs;
      std::vector<std::string> names, restored, failures;
      std::string source;
      if (c.Zip) {
        names = {"Readme.txt", "README.TXT", "readme.txt"};
        source = r.dir / "s.zip";
        std::vector<tools::TZipEntrySpec> entries;
        for (const std::string& n : names) entries.push_back(ZipEntry(n, Bytes("data of " + n)));
        ASSERT_TRUE(tools::WriteZip(source, entries));
        restored = {"Readme.txt"};
        failures = {source + ":README.TXT has the same name as " + source + ":Readme.txt restored before",
                    source + ":readme.txt has the same name as " + source + ":Readme.txt restored before"};
      } else {
        // folders first in name order: D2, d, d2
        names = {"D2/x.bin", "d/A.txt", "d/a.txt", "d2/x.bin"};
        source = r.dir / "src";
        for (const std::string& n : names) MakeFile(source + "/" + n, "data of " + n);
        restored = {"D2/x.bin", "d/A.txt"};
        failures = {source + "/d/a.txt has the same name as " + source + "/d/A.txt restored before",
                    source + "/d2/x.bin has the same name as " + source + "/D2/x.bin restored before"};
      }
      r.engine.Options.SelectedFolder = source;
      if (!blind) {
        restored = names;
        failures.clear();
      }
      r.engine.Run();
      EXPECT_EQ(r.Messages(), failures);
      EXPECT_EQ(r.engine.Stats().Failed, failures.size());
      EXPECT_EQ(r.engine.Stats().Restored, restored.size());
      EXPECT_EQ(r.engine.Stats().LeftAlone, 0u);
      if (c.DryRun) {
        EXPECT_FALSE(Exists(r.Out()));
        continue;
      }
      std::sort(restored.begin(), restored.end());
      EXPECT_EQ(TreeFiles(r.Out()), restored);
      for (const std::string& n : restored) EXPECT_EQ(ReadFileText(r.Out(n)), "data of " + n);
    }
  }
}

// ---------------------------------------------------------------- archives

TEST(Archives, MissingEntryNamedInFilesModeIsAFailure) {
  SafetyRun r(TRestoreMode::Files);
  ASSERT_TRUE(tools::WriteZip(r.dir / "data.zip", {ZipEntry("docs/a.txt", Bytes("a"))}));
  r.engine.Options.Items = {{r.dir / "data.zip/docs/typo.txt"}, {r.dir / "data.zip/docs/a.txt"}};
  r.engine.Run();
  EXPECT_EQ(r.engine.Stats().Restored, 1u);
  ASSERT_EQ(r.engine.Stats().Failed, 1u);
  EXPECT_EQ(r.engine.Stats().Failures[0].Message, "docs/typo.txt is not in the archive");
}

TEST(Archives, UnsafeNameSaysWhy) {
  SafetyRun r(TRestoreMode::Directory);
  ASSERT_TRUE(
      tools::WriteZip(r.dir / "evil.zip", {ZipEntry("../evil.txt", Bytes("e")), ZipEntry("ok.txt", Bytes("o"))}));
  r.engine.Options.SelectedFolder = r.dir / "evil.zip";
  r.engine.Run();
  EXPECT_EQ(r.Messages(),
            std::vector<std::string>{"Entry ../evil.txt would be written outside the target folder and was refused"});
  EXPECT_FALSE(Exists(r.dir / "evil.txt"));
  EXPECT_EQ(ReadFileText(r.Out("ok.txt")), "o");
}

// Verifying writes nothing anywhere, not even a temporary file.
TEST(Archives, VerifyNeedsNoTemporaryFolder) {
  SafetyRun r(TRestoreMode::Directory);
  tools::TZipEntrySpec enc = ZipEntry("b.txt", RandomBytes(300000, 2));
  enc.Password = kPwd;
  ASSERT_TRUE(tools::WriteZip(r.dir / "v.zip", {ZipEntry("a.txt", RandomBytes(300000, 1)), enc}));
  r.engine.Options.SelectedFolder = r.dir / "v.zip";
  r.engine.Options.Verify = true;
  const char* old = std::getenv("TMPDIR");
  std::string saved = old ? old : "";
  ::setenv("TMPDIR", (r.dir / "no-such-folder").c_str(), 1);
  r.engine.Run();
  if (old)
    ::setenv("TMPDIR", saved.c_str(), 1);
  else
    ::unsetenv("TMPDIR");
  EXPECT_EQ(r.engine.Stats().Failed, 0u) << (r.Messages().empty() ? "" : r.Messages()[0]);
  EXPECT_EQ(r.engine.Stats().Restored, 2u);
  EXPECT_FALSE(Exists(r.Out()));
}

}  // namespace
}  // namespace tsr::test
