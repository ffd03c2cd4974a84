// Targets as Windows has them: a drive's root, folder entries named like
// devices, and the hidden and system attributes of what is restored. (Sources
// that differ only in letter case cannot be made here under Wine:
// sample-e2e.sh makes them on the Linux side.)
#include <gtest/gtest.h>
#include <windows.h>
#include <zlib.h>

#include "../../engine/ScriptedHost.h"
#include "engine/RestoreMain.h"
#include "support/TestSupport.h"
#include "support/WinTestSupport.h"
#include "platform/FileLayer.h"
#include "platform/SystemInfo.h"
#include "platform/win/WinText.h"
#include "writers/ZipRecords.h"
#include "writers/ZipWriter.h"

namespace tsr {
namespace {

// A Directory-mode run of Folder into Target, every question answered Yes.
struct TDirRun {
  test::ScriptedHost Host;
  TRestoreEngine Engine{Host};
  TRunEnd End;
  TDirRun(const std::string& Folder, const std::string& Target) {
    Engine.Options.Mode = TRestoreMode::Directory;
    Engine.Options.Target = Target;
    Engine.Options.SelectedFolder = Folder;
    End = Engine.Run();
  }
  std::vector<std::string> Messages() const {
    std::vector<std::string> out;
    for (const TFailure& f : Engine.Stats().Failures) out.push_back(f.Message);
    return out;
  }
};

// "D:\", "D:/" and "\\?\D:\" are a drive's root: its folders are made below
// it and every file lands there. The drive is that of the temporary folder;
// what is restored stays in one folder of a name of its own.
TEST(TargetsWin, DriveRootIsATarget) {
  wintest::TTempDir work;
  ASSERT_EQ(':', work.Path()[1]) << work.Path();
  const std::string mine = "tsr-root-" + std::to_string(GetCurrentProcessId());
  ASSERT_TRUE(ForceDirectoriesLong(work / ("src\\" + mine + "\\sub\\deep")));
  ASSERT_TRUE(wintest::WriteFile(work / ("src\\" + mine + "\\top.txt"), "top"));
  ASSERT_TRUE(wintest::WriteFile(work / ("src\\" + mine + "\\sub\\deep\\d.txt"), "deep"));
  const std::string d = work.Path().substr(0, 1), placed = d + ":\\" + mine;
  for (const std::string& target : {d + ":\\", d + ":/", "\\\\?\\" + d + ":\\"}) {
    SCOPED_TRACE(target);
    TDirRun run(work / "src", target);
    EXPECT_EQ(TRunEnd::Completed, run.End);
    EXPECT_EQ(run.Messages(), std::vector<std::string>{});
    EXPECT_EQ(run.Engine.Stats().Restored, 2u);
    EXPECT_EQ("top", wintest::ReadFile(placed + "\\top.txt"));
    EXPECT_EQ("deep", wintest::ReadFile(placed + "\\sub\\deep\\d.txt"));
    DeleteDirectory(placed);
    ASSERT_FALSE(DirectoryExistsLong(placed));
  }
}

using Bytes = std::string;
struct TEntry {
  std::string Name;
  uint32_t Attr;  // DOS attributes
};

// A zip of stored members made on Windows, each holding its own name as data.
Bytes StoredZip(const std::vector<TEntry>& Entries) {
  Bytes z, central;
  for (const TEntry& e : Entries) {
    const bool dir = e.Name.back() == '/';
    const std::string data = dir ? std::string() : e.Name;
    tools::TZipRecordFields f;
    f.Flags = 0x0800;
    f.DosTime = 0x5A8C6000;
    f.Crc = static_cast<uint32_t>(crc32(0, reinterpret_cast<const Bytef*>(data.data()), data.size()));
    f.CSize = f.USize = static_cast<uint32_t>(data.size());
    f.ExtAttr = e.Attr;
    f.Offset = static_cast<uint32_t>(z.size());
    tools::PutLocalHeader(z, f, e.Name);
    z += data;
    tools::PutCentralHeader(central, f, e.Name);
  }
  const uint32_t cdAt = static_cast<uint32_t>(z.size());
  z += central;
  tools::PutEndRecord(z, static_cast<uint16_t>(Entries.size()), static_cast<uint32_t>(central.size()), cdAt);
  return z;
}

// Folder entries Windows would take for a device are refused by name, as
// files of such names are, and counted; the sound folder is made.
TEST(TargetsWin, FolderEntriesNamedLikeDevicesAreRefused) {
  wintest::TTempDir work;
  const std::string archive = work / "dev.zip";
  ASSERT_TRUE(wintest::WriteFile(
      archive, StoredZip({{"Aux/", 0x10}, {"CON/", 0x10}, {"nul.d/", 0x10}, {"ok/", 0x10}, {"ok/f.txt", 0x20}})));
  test::TempDir out;
  TDirRun run(archive, out / "t");
  EXPECT_EQ(TRunEnd::Completed, run.End);
  const std::vector<std::string> got = run.Messages();
  ASSERT_EQ(got.size(), 3u);
  const char* names[] = {"Aux/", "CON/", "nul.d/"};
  for (size_t i = 0; i < got.size(); ++i) {
    EXPECT_NE(got[i].find(names[i]), std::string::npos) << got[i];
    EXPECT_NE(got[i].find("refused"), std::string::npos) << got[i];
  }
  EXPECT_EQ(run.Engine.Stats().Failed, 3u);
  EXPECT_EQ(run.Engine.Stats().Restored, 1u);
  EXPECT_EQ(test::TreeFiles(out / "t"), std::vector<std::string>{"ok/f.txt"});
  EXPECT_EQ(test::TreeDirs(out / "t"), std::vector<std::string>{"ok"});
}

constexpr DWORD kShown = FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM;

DWORD ShownAttributes(const std::string& Path) {
  const DWORD a = GetFileAttributesW(win::LongW(Path).c_str());
  return a == INVALID_FILE_ATTRIBUTES ? a : (a & kShown);
}

// Hidden, system and read-only come back from the source, of a plain file
// and of a zip entry; the temporary file's own attributes never do.
TEST(TargetsWin, HiddenAndSystemAttributesComeBack) {
  const DWORD cases[] = {0, FILE_ATTRIBUTE_HIDDEN, FILE_ATTRIBUTE_SYSTEM, FILE_ATTRIBUTE_READONLY,
                         FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM};
  wintest::TTempDir work;
  ASSERT_TRUE(ForceDirectoriesLong(work / "src"));
  std::vector<TEntry> entries;
  for (size_t i = 0; i < std::size(cases); ++i) {
    const std::string name = "f" + std::to_string(i) + ".txt";
    ASSERT_TRUE(wintest::WriteFile(work / ("src\\" + name), name));
    ASSERT_TRUE(
        SetFileAttributesW(win::LongW(work / ("src\\" + name)).c_str(), cases[i] ? cases[i] : FILE_ATTRIBUTE_NORMAL));
    entries.push_back({"z" + name, cases[i] | FILE_ATTRIBUTE_ARCHIVE});
  }
  ASSERT_TRUE(wintest::WriteFile(work / "a.zip", StoredZip(entries)));
  test::TempDir out;
  for (const std::string& from : {work / "src", work / "a.zip"}) {
    TDirRun run(from, out / "t");
    EXPECT_EQ(TRunEnd::Completed, run.End);
    EXPECT_EQ(run.Messages(), std::vector<std::string>{});
  }
  for (size_t i = 0; i < std::size(cases); ++i) {
    const std::string name = "f" + std::to_string(i) + ".txt";
    SCOPED_TRACE(name);
    EXPECT_EQ(cases[i], ShownAttributes(out / ("t\\" + name)));
    EXPECT_EQ(cases[i], ShownAttributes(out / ("t\\z" + name)));
  }
  // read-only files do not go with the folders at the end
  for (const std::string& n : wintest::ListDir(out / "t"))
    SetFileAttributesW(win::LongW(out / ("t\\" + n)).c_str(), FILE_ATTRIBUTE_NORMAL);
  for (const std::string& n : wintest::ListDir(work / "src"))
    SetFileAttributesW(win::LongW(work / ("src\\" + n)).c_str(), FILE_ATTRIBUTE_NORMAL);
}

}  // namespace
}  // namespace tsr
