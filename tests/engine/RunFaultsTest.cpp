// Faults during a run: a full disk, a failing write, Stop at each stage of a
// worker, a source that vanishes, a target folder that cannot be made, and
// special files in a source tree. Whatever happens, a target that stood there
// before is untouched, no temporary file (".tsr-") stays, and the run either
// goes on with the next file or, after Stop, ends with its summary.
//
// Most faults come through the workers' default destination factory, which
// wraps the real temporary file; the full disk is also tried on /dev/full and
// on a real 1 MiB tmpfs where this process may mount one.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/mount.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <iostream>
#include <mutex>
#include <set>
#include <utility>

#include "ScriptedHost.h"
#include "engine/RestoreMain.h"
#include "support/TestSupport.h"
#include "util/ErrorCodes.h"
#include "concurrency/OwnerQueue.h"
#include "platform/Stream.h"
#include "job/CopyThread.h"
#include "writers/EncWriter.h"
#include "writers/GzWriter.h"
#include "writers/ZipWriter.h"

namespace tsr::test {
namespace {

constexpr size_t kChunk = kTransferBufSize;
constexpr size_t kBigSize = 6 * kChunk;  // 3 MiB: past the in-memory limits, below the write-behind one
const std::string kPwd = "pw";
const std::string kOldText = "the old contents\n";
const std::string kNextText = "the next file\n";

std::vector<uint8_t> Bytes(const std::string& s) { return {s.begin(), s.end()}; }

// ---------------------------------------------------------------- stored kinds

enum class Kind { Plain, Gzip, Enc, Gze, ZipStored, ZipDeflate, ZipAes };

struct TKindRow {
  Kind K;
  const char* Name;
  TOperation Op;  // operation part of the worker's codes
};

const TKindRow kKinds[] = {
    {Kind::Plain, "plain", opCopy},   {Kind::Gzip, "gz", opGunzip},           {Kind::Enc, "enc", opDecrypt},
    {Kind::Gze, "gze", opGunzip},     {Kind::ZipStored, "zip stored", opZip}, {Kind::ZipDeflate, "zip deflated", opZip},
    {Kind::ZipAes, "zip aes", opZip},
};

bool IsZip(Kind K) { return K == Kind::ZipStored || K == Kind::ZipDeflate || K == Kind::ZipAes; }

// Writes Name with Data in the stored form of K into Folder; answers the path
// the engine is given (through the archive for zip kinds).
std::string Store(Kind K, const std::string& Folder, const std::string& Name, const std::vector<uint8_t>& Data) {
  MakeDir(Folder);
  const std::string base = Folder + "/" + Name;
  switch (K) {
    case Kind::Plain:
      WriteFileBytes(base, Data);
      return base;
    case Kind::Gzip:
      EXPECT_TRUE(tools::GzipToFile(Data, base + ".gz"));
      return base + ".gz";
    case Kind::Gze: {
      tools::TGzOptions o;
      o.Password = kPwd;
      EXPECT_TRUE(tools::GzipToFile(Data, base + ".gze", o));
      return base + ".gze";
    }
    case Kind::Enc:
      WriteFileBytes(base + ".enc", tools::EncryptStream(kPwd, 0, Data));
      return base + ".enc";
    default: {
      tools::TZipEntrySpec e = ZipEntry(Name, Data);
      e.Deflate = K != Kind::ZipStored;
      if (K == Kind::ZipAes) e.Password = kPwd;
      EXPECT_TRUE(tools::WriteZip(base + ".zip", {e}));
      return base + ".zip/" + Name;
    }
  }
}

// The source a failure line names: a zip entry is "archive:entry".
std::string FailureSource(const std::string& Item) {
  std::string s = Item;
  size_t p = s.find(".zip/");
  if (p != std::string::npos) s[p + 4] = ':';
  return s;
}

std::vector<std::string> FailureLines(const std::string& Source, TErrorCode Code) {
  return {"Error restoring file: " + Source, "   " + GetErrorText(Code)};
}

// Every temporary file of a worker below Dir.
std::vector<std::string> TempFiles(const std::string& Dir) {
  std::vector<std::string> out;
  for (const std::string& f : TreeFiles(Dir))
    if (f.find(".tsr-") != std::string::npos) out.push_back(f);
  return out;
}

// A target that stood there before the run: same bytes, inode, mode and time after it.
class TOldTarget {
 public:
  explicit TOldTarget(std::string Path) : FPath(std::move(Path)) {
    MakeFile(FPath, kOldText, 1500000000);
    EXPECT_EQ(::chmod(FPath.c_str(), 0640), 0);
    EXPECT_EQ(::stat(FPath.c_str(), &FBefore), 0);
  }
  void ExpectUnchanged() const {
    struct stat now {};
    ASSERT_EQ(::stat(FPath.c_str(), &now), 0) << FPath;
    EXPECT_EQ(ReadFileText(FPath), kOldText);
    EXPECT_EQ(now.st_ino, FBefore.st_ino) << "the target was replaced";
    EXPECT_EQ(now.st_mode & 07777, 0640u);
    EXPECT_EQ(now.st_mtim.tv_sec, 1500000000);
  }

 private:
  std::string FPath;
  struct stat FBefore {};
};

// ---------------------------------------------------------------- the seam

// What the destination of the victim file does. Only a destination whose
// name is Victim is touched; every other one is the plain temporary file.
struct TFaultPlan {
  std::string Victim = "big.bin";
  int RefuseWith = 0;              // errno with which the victim's temporary file is refused
  int64_t Room = -1;               // bytes the "disk" still takes; -1: no limit
  int FailWrite = -1;              // this write (counted from 0) fails
  bool DevFull = false;            // the data goes to /dev/full
  std::function<void()> AtCreate;  // runs on the engine's thread once the temporary file exists
  int HookWrite = -1;              // AtWrite runs on the engine's thread before this write
  std::function<void()> AtWrite;
  TRestoreEngine* Engine = nullptr;  // where the hooks run

  // Runs Fn on the engine's thread, in its next wait, while the writer waits
  // for it; on that thread itself at once.
  void OnEngine(const std::function<void()>& Fn) {
    if (Engine->OwnerQueue().IsOwnerThread()) return Fn();
    std::mutex lock;
    std::condition_variable cv;
    bool ran = false;
    Engine->RequestChange([&](TRestoreOptions&) {
      Fn();
      std::lock_guard<std::mutex> g(lock);
      ran = true;
      cv.notify_all();
    });
    std::unique_lock<std::mutex> g(lock);
    // a watchdog: a run that never takes the request fails here rather than hanging
    if (!cv.wait_for(g, std::chrono::seconds(60), [&] { return ran; })) {
      ADD_FAILURE() << "the engine never took the hook's call";
      std::abort();
    }
  }

  std::atomic<int> Writes{0};  // writes done (or begun and failed)
  std::string TempName;        // the victim's temporary file
};

TFaultPlan* gPlan = nullptr;

class TFaultStream : public TStream {
 public:
  TFaultStream(std::unique_ptr<TStream> Inner, TFaultPlan& Plan) : FInner(std::move(Inner)), FPlan(Plan) {}
  int64_t Read(void* Buffer, int64_t Count) override { return FInner->Read(Buffer, Count); }
  int64_t Seek(int64_t Offset, int Whence) override { return FInner->Seek(Offset, Whence); }
  int64_t Size() override { return FInner->Size(); }
  int64_t Write(const void* Buffer, int64_t Count) override {
    const int n = FPlan.Writes;  // writes done before this one
    if (n == FPlan.HookWrite && FPlan.AtWrite) FPlan.OnEngine(FPlan.AtWrite);
    FPlan.Writes = n + 1;
    if (n == FPlan.FailWrite) return -1;
    int64_t take = Count;
    if (FPlan.Room >= 0) take = std::clamp<int64_t>(FPlan.Room - FWritten, 0, Count);
    int64_t w = take > 0 ? FInner->Write(Buffer, take) : 0;
    if (w > 0) FWritten += w;
    return w;
  }

 private:
  std::unique_ptr<TStream> FInner;
  TFaultPlan& FPlan;
  int64_t FWritten = 0;
};

std::unique_ptr<TStream> FaultFactory(const std::string& DestName, std::string& TempName) {
  if (gPlan && gPlan->RefuseWith != 0 && DestName.substr(DestName.rfind('/') + 1) == gPlan->Victim) {
    errno = gPlan->RefuseWith;
    return nullptr;
  }
  std::unique_ptr<TStream> file = CreateTempBeside(DestName, TempName);
  if (!file || !gPlan || DestName.substr(DestName.rfind('/') + 1) != gPlan->Victim) return file;
  gPlan->TempName = TempName;
  if (gPlan->AtCreate) gPlan->OnEngine(gPlan->AtCreate);
  if (gPlan->DevFull) {
    int fd = ::open("/dev/full", O_WRONLY | O_CLOEXEC);
    if (fd < 0) return nullptr;
    return std::make_unique<TFileStream>(fd);  // the named temporary file stays for the worker to remove
  }
  return std::make_unique<TFaultStream>(std::move(file), *gPlan);
}

// A run of Files mode with the fault seam in place.
struct FaultRun {
  TempDir dir;
  ScriptedHost host;
  TRestoreEngine engine{host};
  TFaultPlan plan;
  std::string src = dir / "src";

  explicit FaultRun(const std::string& Target = {}) {
    engine.Options.Mode = TRestoreMode::Files;
    engine.Options.Target = Target.empty() ? dir / "out" : Target;
    engine.Options.Overwrite = TOverwriteMode::Always;
    // a failed write must never read as a wrong password: a loop of questions ends here
    host.PasswordPolicy = [this](const TPasswordRequest&) {
      if (host.PasswordRequests.size() > 2) return ScriptedHost::PwdAnswer{TPasswordAnswer::Cancel, ""};
      return ScriptedHost::PwdAnswer{TPasswordAnswer::Ok, kPwd};
    };
    plan.Engine = &engine;
    gPlan = &plan;
    TCopyThread::SetDefaultDestFactory(FaultFactory);
  }
  ~FaultRun() {
    TCopyThread::SetDefaultDestFactory(nullptr);
    gPlan = nullptr;
  }
  std::string Out() const { return engine.Options.Target; }

  // The victim big.bin (over an old target) and then next.txt, both of kind K.
  std::string victim, next;
  std::unique_ptr<TOldTarget> old;
  void Prepare(Kind K) {
    victim = Store(K, src, "big.bin", RandomBytes(kBigSize, 7));
    next = Store(K, src, "next.txt", Bytes(kNextText));
    old = std::make_unique<TOldTarget>(Out() + "/big.bin");
    engine.Options.Items = {{victim}, {next}};
  }
  size_t ExpectedQuestions(Kind K) const { return K == Kind::Enc || K == Kind::Gze || K == Kind::ZipAes ? 1 : 0; }

  // The victim failed with Code (and the system's reason Why), and the run went on to next.txt.
  void ExpectFailedAndWentOn(Kind K, TErrorCode Code, const std::string& Why = {}) {
    EXPECT_EQ(engine.Stats().End, TRunEnd::Completed);
    std::vector<std::string> lines = FailureLines(FailureSource(victim), Code);
    if (!Why.empty()) lines[1] += ": " + Why;
    EXPECT_EQ(engine.ErrorList(), lines);
    ASSERT_EQ(engine.Stats().Failures.size(), 1u);
    EXPECT_EQ(engine.Stats().Failures[0].Code, Code);
    EXPECT_EQ(engine.Stats().Restored, 1u);
    EXPECT_EQ(ReadFileText(Out() + "/next.txt"), kNextText);
    EXPECT_EQ(host.SummaryText(), "1 file copied - 1 error");
    EXPECT_EQ(host.PasswordRequests.size(), ExpectedQuestions(K));
    old->ExpectUnchanged();
    EXPECT_EQ(TempFiles(dir.Path()), std::vector<std::string>{});
    EXPECT_EQ(TempFiles(Out()), std::vector<std::string>{});
  }
};

// Mounts a 1 MiB tmpfs for the life of the object, when this process may.
class TSmallDisk {
 public:
  explicit TSmallDisk(const std::string& Path) : FPath(Path) {
    MakeDir(Path);
    FMounted = ::mount("tmpfs", Path.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, "size=1m,mode=0755") == 0;
    if (!FMounted) FWhy = std::strerror(errno);
  }
  ~TSmallDisk() {
    if (FMounted) ::umount2(FPath.c_str(), MNT_DETACH);
  }
  bool Mounted() const { return FMounted; }
  const std::string& Why() const { return FWhy; }

 private:
  std::string FPath, FWhy;
  bool FMounted = false;
};

}  // namespace

// ---------------------------------------------------------------- full disk, failed write

TEST(FaultInjection, DiskFillsInTheMiddleOfAFile) {
  for (const TKindRow& k : kKinds) {
    SCOPED_TRACE(k.Name);
    FaultRun r;
    r.Prepare(k.K);
    r.plan.Room = kChunk + kChunk / 2;
    r.engine.Run();
    EXPECT_GE(r.plan.Writes.load(), 2);  // the fault came after the first chunk had gone
    r.ExpectFailedAndWentOn(k.K, TErrorCode::Of(k.Op, ecError, errDiskFull));
  }
}

TEST(FaultInjection, DiskFullDeviceTakesNothing) {
  for (const TKindRow& k : kKinds) {
    SCOPED_TRACE(k.Name);
    FaultRun r;
    r.Prepare(k.K);
    r.plan.DevFull = true;
    r.engine.Run();
    EXPECT_FALSE(r.plan.TempName.empty());  // the victim reached its destination
    r.ExpectFailedAndWentOn(k.K, TErrorCode::Of(k.Op, ecError, errDiskFull));
  }
}

TEST(FaultInjection, SmallFileSystemFillsUp) {
  {
    TempDir probe;
    TSmallDisk disk(probe / "disk");
    if (!disk.Mounted()) GTEST_SKIP() << "no tmpfs can be mounted here (" << disk.Why() << "); the seam cases cover it";
  }
  for (const TKindRow& k : kKinds) {
    SCOPED_TRACE(k.Name);
    TempDir mountDir;
    TSmallDisk disk(mountDir / "disk");
    ASSERT_TRUE(disk.Mounted()) << disk.Why();
    {
      FaultRun r(mountDir / "disk/out");
      TCopyThread::SetDefaultDestFactory(nullptr);  // the real file system alone
      r.Prepare(k.K);
      r.engine.Run();
      r.ExpectFailedAndWentOn(k.K, TErrorCode::Of(k.Op, ecError, errDiskFull));
    }
  }
}

// A target folder whose file system holds shorter names than the backup's
// (some network shares): the failure line gives the system's reason.
TEST(FaultInjection, ATargetRefusedByTheSystemSaysWhy) {
  for (const TKindRow& k : kKinds) {
    SCOPED_TRACE(k.Name);
    FaultRun r;
    r.Prepare(k.K);
    r.plan.RefuseWith = ENAMETOOLONG;
    r.engine.Run();
    r.ExpectFailedAndWentOn(k.K, TErrorCode::Of(k.Op, ecError, errCreate), "File name too long");
  }
}

TEST(FaultInjection, AWriteFails) {
  for (const TKindRow& k : kKinds) {
    SCOPED_TRACE(k.Name);
    FaultRun r;
    r.Prepare(k.K);
    r.plan.FailWrite = 1;
    r.engine.Run();
    r.ExpectFailedAndWentOn(k.K, TErrorCode::Of(k.Op, ecError, errWrite));
  }
}

// ---------------------------------------------------------------- Stop

enum class StopAt {
  BeforeFirstChunk,  // the temporary file exists, nothing is read yet
  Middle,            // before the third write (during decryption for .enc and AES entries)
  Decryption,        // .gze: the body is being decrypted, its first piece written
};

TEST(FaultInjection, StopAtEveryStageOfEachWorker) {
  struct Row {
    Kind K;
    StopAt At;
  };
  std::vector<Row> rows;
  for (const TKindRow& k : kKinds) {
    rows.push_back({k.K, StopAt::BeforeFirstChunk});
    rows.push_back({k.K, StopAt::Middle});
  }
  rows.push_back({Kind::Gze, StopAt::Decryption});
  for (const Row& row : rows) {
    const TKindRow& k = *std::find_if(std::begin(kKinds), std::end(kKinds), [&](auto& x) { return x.K == row.K; });
    SCOPED_TRACE(std::string(k.Name) + " stage " + std::to_string(static_cast<int>(row.At)));
    FaultRun r;
    r.Prepare(row.K);
    bool tempThere = false;
    int writesAtStop = -1;
    auto stop = [&] {
      tempThere = Exists(r.plan.TempName);
      writesAtStop = r.plan.Writes;
      r.engine.Stop();
    };
    switch (row.At) {
      case StopAt::BeforeFirstChunk:
        r.plan.AtCreate = stop;
        break;
      case StopAt::Middle:
        r.plan.HookWrite = 2;
        r.plan.AtWrite = stop;
        break;
      case StopAt::Decryption:
        // the inflater has written the first piece; the decryptor, a few
        // pieces ahead of it at most, is still at work on the body
        r.plan.HookWrite = 1;
        r.plan.AtWrite = stop;
        break;
    }
    EXPECT_EQ(r.engine.Run(), TRunEnd::Stopped);
    EXPECT_TRUE(tempThere) << "Stop did not come while the victim was being written";
    if (row.At == StopAt::Decryption) {
      // one pass: the pieces decrypted so far are being inflated into the temporary file
      EXPECT_GE(writesAtStop, 1);
    } else {
      EXPECT_EQ(writesAtStop, row.At == StopAt::Middle ? 2 : 0);
    }
    const TErrorCode code =
        IsZip(row.K) ? TErrorCode::Of(opZip, ecError, errUserBreak) : TErrorCode::Of(k.Op, errUserBreak);
    EXPECT_EQ(r.engine.ErrorList(), FailureLines(FailureSource(r.victim), code));
    EXPECT_NE(r.engine.ErrorList().back().find("Terminated by user"), std::string::npos);
    ASSERT_EQ(r.host.Summaries.size(), 1u);
    EXPECT_EQ(r.host.Summaries[0].Text, "0 files copied, 1 not started - 1 error");
    EXPECT_FALSE(Exists(r.Out() + "/next.txt"));  // nothing starts after Stop
    r.old->ExpectUnchanged();
    EXPECT_EQ(TempFiles(r.dir.Path()), std::vector<std::string>{});
  }
}

// ---------------------------------------------------------------- vanished source

TEST(FaultInjection, SourceVanishesBetweenTheSearchAndTheRestore) {
  struct Row {
    TRestoreMode Mode;
    const char* Name;                // stored name of the vanishing file
    std::vector<std::string> Lines;  // its failure lines; "{}" stands for its path
  };
  const std::string notFound = "   " + GetErrorText(TErrorCode::Of(opCopy, ecError, errNotFound));
  const std::string encNotFound = "   " + GetErrorText(TErrorCode::Of(opDecrypt, ecError, errNotFound));
  const Row rows[] = {
      {TRestoreMode::Directory, "gone.txt", {"Error restoring file: {}", notFound}},
      {TRestoreMode::Directory, "gone.txt.enc", {"Error restoring file: {}", encNotFound}},
      {TRestoreMode::Directory, "gone.txt.gz", {"Error reading gz-header: {}"}},
      {TRestoreMode::Schedule, "gone.txt", {"Error restoring file: {}", notFound}},
      {TRestoreMode::Schedule, "gone.txt.enc", {"Error restoring file: {}", encNotFound}},
      // Files mode leaves a vanished item alone without a line
      {TRestoreMode::Files, "gone.txt", {}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(std::string(row.Name) + " mode " + std::to_string(static_cast<int>(row.Mode)));
    FaultRun r;
    TCopyThread::SetDefaultDestFactory(nullptr);
    const std::string folder = row.Mode == TRestoreMode::Schedule ? r.dir / "backup/run1" : r.src;
    const std::string gone = folder + "/" + row.Name;
    MakeFile(folder + "/a.txt", "a");
    MakeFile(folder + "/z.txt", "z");
    if (std::string(row.Name).ends_with(".enc"))
      WriteFileBytes(gone, tools::EncryptStream(kPwd, 0, Bytes("x")));
    else if (std::string(row.Name).ends_with(".gz"))
      ASSERT_TRUE(tools::GzipToFile(Bytes("x"), gone));
    else
      MakeFile(gone, "x");
    TOldTarget old(r.Out() + "/gone.txt");
    r.engine.Options.Mode = row.Mode;
    r.engine.Options.SelectedFolder = row.Mode == TRestoreMode::Schedule ? r.dir / "backup" : r.src;
    r.engine.Options.Date = {2099, 1, 1};
    r.engine.Options.Items = {{gone}, {folder + "/a.txt"}, {folder + "/z.txt"}};
    r.host.Answers = {true, true};  // "not empty" and "files found"
    bool removed = false;
    r.host.OnFile = [&](const std::string& shown) {
      if (shown == gone || shown == row.Name) removed = ::unlink(gone.c_str()) == 0;
    };
    EXPECT_EQ(r.engine.Run(), TRunEnd::Completed);
    EXPECT_TRUE(removed);
    std::vector<std::string> lines;
    for (std::string l : row.Lines) {
      if (size_t p = l.find("{}"); p != std::string::npos) l.replace(p, 2, gone);
      lines.push_back(l);
    }
    EXPECT_EQ(r.engine.ErrorList(), lines);
    EXPECT_EQ(r.engine.Stats().Failed, lines.empty() ? 0u : 1u);
    EXPECT_EQ(ReadFileText(r.Out() + "/a.txt"), "a");
    EXPECT_EQ(ReadFileText(r.Out() + "/z.txt"), "z");
    old.ExpectUnchanged();
    EXPECT_EQ(TempFiles(r.dir.Path()), std::vector<std::string>{});
  }
}

TEST(FaultInjection, ArchiveVanishesBeforeItsEntryIsRestored) {
  FaultRun r;
  const std::string archive = r.src + "/data.zip";
  MakeDir(r.src);
  ASSERT_TRUE(tools::WriteZip(archive, {ZipEntry("x.txt", Bytes("x"))}));
  MakeFile(r.src + "/next.txt", kNextText);
  TOldTarget old(r.Out() + "/x.txt");
  r.engine.Options.Items = {{archive + "/x.txt"}, {r.src + "/next.txt"}};
  r.host.OnFile = [&](const std::string& shown) {
    if (shown == archive + "/x.txt") ::unlink(archive.c_str());
  };
  EXPECT_EQ(r.engine.Run(), TRunEnd::Completed);
  ASSERT_EQ(r.engine.ErrorList().size(), 2u);
  EXPECT_EQ(r.engine.ErrorList()[0], "Error restoring file: " + archive);
  ASSERT_EQ(r.engine.Stats().Failures.size(), 1u);
  EXPECT_EQ(r.engine.Stats().Failures[0].Code, TErrorCode::Of(opZip, ecError, errOpen));
  EXPECT_EQ(ReadFileText(r.Out() + "/next.txt"), kNextText);
  old.ExpectUnchanged();
  EXPECT_EQ(TempFiles(r.dir.Path()), std::vector<std::string>{});
}

// ---------------------------------------------------------------- target folder

// A regular file stands where the target folder "Sub" should be made.
TEST(FaultInjection, TargetFolderCannotBeCreated) {
  struct Row {
    const char* Name;
    TRestoreMode Mode;
    bool Zip;
  };
  const Row rows[] = {
      {"directory", TRestoreMode::Directory, false},
      {"directory of an archive", TRestoreMode::Directory, true},
      {"schedule", TRestoreMode::Schedule, false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.Name);
    FaultRun r;
    TCopyThread::SetDefaultDestFactory(nullptr);
    const std::string tree = row.Mode == TRestoreMode::Schedule ? r.dir / "backup/run1" : r.dir / "Docs";
    std::vector<std::pair<std::string, TErrorCode>> failing;  // source, code
    if (row.Zip) {
      ASSERT_TRUE(
          tools::WriteZip(r.dir / "Docs.zip", {ZipEntry("a.txt", Bytes("a")), ZipEntry("Sub/b.txt", Bytes("b")),
                                               ZipEntry("Sub/c.txt", Bytes("c")), ZipEntry("Zed/d.txt", Bytes("d"))}));
      r.engine.Options.SelectedFolder = r.dir / "Docs.zip";
      for (const char* n : {"Sub/b.txt", "Sub/c.txt"})
        failing.push_back({r.dir / ("Docs.zip:" + std::string(n)), TErrorCode::Of(opZip, ecError, errCreate)});
    } else {
      MakeFile(tree + "/a.txt", "a");
      MakeFile(tree + "/Sub/b.txt", "b");
      ASSERT_TRUE(tools::GzipToFile(Bytes("c"), tree + "/Sub/c.txt.gz"));
      MakeFile(tree + "/Zed/d.txt", "d");
      r.engine.Options.SelectedFolder = row.Mode == TRestoreMode::Schedule ? r.dir / "backup" : tree;
      failing.push_back({tree + "/Sub/b.txt", TErrorCode::Of(opCopy, ecError, errCreate)});
      failing.push_back({tree + "/Sub/c.txt.gz", TErrorCode::Of(opGunzip, ecError, errCreate)});
    }
    r.engine.Options.Mode = row.Mode;
    r.engine.Options.Date = {2099, 1, 1};
    r.host.Answers = {true, true};
    TOldTarget blocker(r.Out() + "/Sub");
    EXPECT_EQ(r.engine.Run(), TRunEnd::Completed);
    // both files of the folder were tried: the run went on after the first
    std::set<std::vector<std::string>> got, want;
    const auto& list = r.engine.ErrorList();
    for (size_t i = 0; i + 1 < list.size(); i += 2) got.insert({list[i], list[i + 1]});
    // the line names the obstacle
    for (const auto& [source, code] : failing)
      want.insert({"Error restoring file: " + source, "   " + r.Out() + "/Sub is not a folder"});
    for (const auto& f : r.engine.Stats().Failures)
      EXPECT_TRUE(std::any_of(failing.begin(), failing.end(), [&](const auto& p) { return p.second == f.Code; }))
          << f.Source << " " << f.Code;
    EXPECT_EQ(list.size(), 2 * failing.size());
    EXPECT_EQ(got, want);
    EXPECT_EQ(r.engine.Stats().Restored, 2u);
    EXPECT_EQ(ReadFileText(r.Out() + "/a.txt"), "a");
    EXPECT_EQ(ReadFileText(r.Out() + "/Zed/d.txt"), "d");
    blocker.ExpectUnchanged();
    EXPECT_EQ(TempFiles(r.dir.Path()), std::vector<std::string>{});
  }
}

// ---------------------------------------------------------------- special files

// Only regular files are restored: a named pipe, a socket or a device in the
// tree is left out with a failure line and never blocks the run (a read from
// the pipe would wait for a writer forever; ctest's time limit guards that).
TEST(FaultInjection, SpecialFilesInASourceTreeAreLeftOutWithAFailureLine) {
  for (TRestoreMode mode : {TRestoreMode::Directory, TRestoreMode::Schedule}) {
    SCOPED_TRACE(mode == TRestoreMode::Directory ? "directory" : "schedule");
    FaultRun r;
    TCopyThread::SetDefaultDestFactory(nullptr);
    const std::string tree = mode == TRestoreMode::Schedule ? r.dir / "backup/run1" : r.dir / "Docs";
    MakeFile(tree + "/a.txt", "a");
    MakeFile(tree + "/Sub/b.txt", "b");
    std::vector<std::string> special;
    ASSERT_EQ(::mkfifo((tree + "/pipe").c_str(), 0600), 0);
    special.push_back(tree + "/pipe");
    const std::string sockPath = tree + "/Sub/sock";
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    ASSERT_LT(sockPath.size(), sizeof addr.sun_path);
    std::memcpy(addr.sun_path, sockPath.c_str(), sockPath.size() + 1);
    int sock = ::socket(AF_UNIX, SOCK_STREAM, 0);
    ASSERT_GE(sock, 0);
    ASSERT_EQ(::bind(sock, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    ::close(sock);  // the socket file stays
    special.push_back(sockPath);
    // a character device (as /dev/null) only where this process may make one
    if (IsRoot() && ::mknod((tree + "/dev").c_str(), S_IFCHR | 0600, ::makedev(1, 3)) == 0)
      special.push_back(tree + "/dev");
    else
      std::cerr << "no device file in this case: not root or mknod refused\n";

    r.engine.Options.Mode = mode;
    r.engine.Options.SelectedFolder = mode == TRestoreMode::Schedule ? r.dir / "backup" : tree;
    r.engine.Options.Date = {2099, 1, 1};
    r.host.Answers = {true, true};
    EXPECT_EQ(r.engine.Run(), TRunEnd::Completed);

    std::set<std::vector<std::string>> got, want;
    const auto& list = r.engine.ErrorList();
    for (size_t i = 0; i + 1 < list.size(); i += 2) got.insert({list[i], list[i + 1]});
    for (const std::string& s : special) want.insert(FailureLines(s, TErrorCode::Of(opCopy, ecError, errOpen)));
    EXPECT_EQ(list.size(), 2 * special.size());
    EXPECT_EQ(got, want);
    EXPECT_EQ(r.engine.Stats().Failed, special.size());
    EXPECT_EQ(TreeFiles(r.Out()), (std::vector<std::string>{"Sub/b.txt", "a.txt"}));
    EXPECT_EQ(TempFiles(r.dir.Path()), std::vector<std::string>{});
  }
}

}  // namespace tsr::test
