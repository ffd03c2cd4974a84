// Choosing what to restore (--include, --exclude, --ignore-case,
// --strip-components, --files-from) over every mode, one file at a time and
// four at once alike; and what a run says per file (-v, -vv, --json-lines).
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "cli/CliTestSupport.h"
#include "writers/GzWriter.h"

namespace tsr::test {
namespace {

namespace fs = std::filesystem;

const std::string kSchema = std::string(TSR_TEST_DATA) + "/../../docs/tsrestore-json.schema.json";

// The files below Root, relative, sorted; folders left out.
std::vector<std::string> FilesOf(const std::string& Root) {
  std::vector<std::string> out;
  for (const std::string& p : TreeOf(Root))
    if (p.back() != '/') out.push_back(p);
  return out;
}

std::string Joined(const std::vector<std::string>& Parts) {
  std::string s;
  for (const std::string& p : Parts) s += p + " ";
  return s;
}

// restored, left_alone and exit of a --json result.
std::string Counts(const std::string& Json) {
  int status = -1;
  const std::string out = Python(R"(import json, sys
o = json.loads(sys.stdin.read())
print(o["restored"], o["left_alone"], o["failed"], o["exit"]))",
                                 Json, status);
  EXPECT_EQ(status, 0) << Json;
  return out;
}

// A folder's access time before a run: a listing of the folder moves it on
// (relatime moves one older than a day).
constexpr time_t kUnread = 1000000000;

void MarkUnread(const std::string& Folder) {
  const timespec times[2] = {{kUnread, 0}, {kUnread + 100, 0}};
  EXPECT_EQ(::utimensat(AT_FDCWD, Folder.c_str(), times, 0), 0) << Folder;
}

bool WasRead(const std::string& Folder) {
  struct stat st {};
  EXPECT_EQ(::stat(Folder.c_str(), &st), 0) << Folder;
  return st.st_atime != kUnread;
}

// One tree, stored three ways: as a folder (dir), as a run of a scheduled
// backup (schedule) and as a list of its files (files, whose restored paths
// are the names alone).
class CliChoosingTest : public CliBackupTest {
 protected:
  std::string tree = backup + "/tree";
  std::string runs = backup + "/runs";
  const std::vector<std::string> kStored = {"top.txt",       "docs/a.txt",     "docs/b.doc",
                                            "docs/g.txt.gz", "docs/sub/c.txt", "cache/x.txt"};

  void SetUp() override {
    tools::TGzOptions gz;
    for (const std::string& root : {tree, runs + "/BD01"}) {
      for (const std::string& name : kStored) {
        if (name.size() > 3 && name.compare(name.size() - 3, 3, ".gz") == 0)
          PutFile(root + "/" + name, tools::GzipBytes(Bytes(name + "\n"), gz), kTime);
        else
          PutText(root + "/" + name, name + "\n", kTime);
      }
    }
  }

  // Files mode's sources: every file of the tree but the one in docs/sub.
  std::vector<std::string> FileSources() const {
    std::vector<std::string> s;
    for (const std::string& name : kStored)
      if (name != "docs/sub/c.txt") s.push_back(tree + "/" + name);
    return s;
  }

  // Runs Mode with Extra and --jobs Jobs into a fresh target; answers the
  // files it left there and sets Result to the JSON counts.
  std::vector<std::string> Restore(const std::string& Mode, const std::vector<std::string>& Extra, int Jobs,
                                   std::string& Result) {
    const std::string t = dir / ("t-" + Mode + "-" + std::to_string(Jobs) + "-" + std::to_string(++FRuns));
    std::vector<std::string> args = {Mode, "-y", "--json", "--jobs", std::to_string(Jobs), "-t", t};
    args.insert(args.end(), Extra.begin(), Extra.end());
    if (Mode == "dir") args.push_back(tree);
    if (Mode == "schedule") args.insert(args.end(), {"--date", "2023-06-01", runs});
    if (Mode == "files")
      for (const std::string& s : FileSources()) args.push_back(s);
    TCliResult r = Tsr(args);
    EXPECT_EQ(SplitLines(r.Out).size(), 1u) << r.Out << r.Err;
    Result = Counts(r.Out);
    return FilesOf(t);
  }

 private:
  int FRuns = 0;
};

struct TChoiceRow {
  std::vector<std::string> Options;
  std::vector<std::string> Tree;   // dir and schedule: what the target holds
  std::vector<std::string> Names;  // files: what the target holds
  std::string TreeCounts;          // restored, left alone, failed, exit of dir and schedule
  std::string NameCounts;          // the same of files
};

TEST_F(CliChoosingTest, IncludeExcludeAndStripOverEveryModeAtOneAndFourJobs) {
  const std::vector<std::string> all = {"cache/x.txt", "docs/a.txt",     "docs/b.doc",
                                        "docs/g.txt",  "docs/sub/c.txt", "top.txt"};
  const std::vector<std::string> names = {"a.txt", "b.doc", "g.txt", "top.txt", "x.txt"};
  const std::vector<TChoiceRow> rows = {
      {{}, all, names, "6 0 0 0\n", "5 0 0 0\n"},
      // an include alone keeps only what it matches, at any depth, packed names by their restored name
      {{"--include", "*.txt"},
       {"cache/x.txt", "docs/a.txt", "docs/g.txt", "docs/sub/c.txt", "top.txt"},
       {"a.txt", "g.txt", "top.txt", "x.txt"},
       "5 0 0 0\n",
       "4 0 0 0\n"},
      {{"--include", "*.TXT", "--ignore-case"},
       {"cache/x.txt", "docs/a.txt", "docs/g.txt", "docs/sub/c.txt", "top.txt"},
       {"a.txt", "g.txt", "top.txt", "x.txt"},
       "5 0 0 0\n",
       "4 0 0 0\n"},
      {{"--include", "*.TXT"}, {}, {}, "0 0 0 0\n", "0 0 0 0\n"},
      // a folder's name takes everything below it; a flat name is no folder
      {{"--exclude", "cache"},
       {"docs/a.txt", "docs/b.doc", "docs/g.txt", "docs/sub/c.txt", "top.txt"},
       names,
       "5 0 0 0\n",
       "5 0 0 0\n"},
      // the last rule that matches decides
      {{"--exclude", "*", "--include", "docs/**"},
       {"docs/a.txt", "docs/b.doc", "docs/g.txt", "docs/sub/c.txt"},
       {},
       "4 0 0 0\n",
       "0 0 0 0\n"},
      {{"--include", "docs/**", "--exclude", "*"}, {}, {}, "0 0 0 0\n", "0 0 0 0\n"},
      {{"--exclude", "docs/sub/", "--exclude", "*.doc"},
       {"cache/x.txt", "docs/a.txt", "docs/g.txt", "top.txt"},
       {"a.txt", "g.txt", "top.txt", "x.txt"},
       "4 0 0 0\n",
       "4 0 0 0\n"},
      // an include after an exclude of the folder reaches below it
      {{"--exclude", "docs/*", "--include", "docs/sub/**"},
       {"cache/x.txt", "docs/sub/c.txt", "top.txt"},
       names,
       "3 0 0 0\n",
       "5 0 0 0\n"},
      // a file named after an excluded folder: the folder is walked for it
      {{"--exclude", "docs", "--include", "docs/a.txt"},
       {"cache/x.txt", "docs/a.txt", "top.txt"},
       names,
       "3 0 0 0\n",
       "5 0 0 0\n"},
      {{"--exclude", "**/c.txt"},
       {"cache/x.txt", "docs/a.txt", "docs/b.doc", "docs/g.txt", "top.txt"},
       names,
       "5 0 0 0\n",
       "5 0 0 0\n"},
      // leading names left out; a file with no more names than that is left alone
      {{"--strip-components", "1"}, {"a.txt", "b.doc", "g.txt", "sub/c.txt", "x.txt"}, {}, "5 1 0 0\n", "0 5 0 0\n"},
      {{"--strip-components", "2"}, {"c.txt"}, {}, "1 5 0 0\n", "0 5 0 0\n"},
      {{"--strip-components", "9"}, {}, {}, "0 6 0 0\n", "0 5 0 0\n"},
      {{"--strip-components", "0"}, all, names, "6 0 0 0\n", "5 0 0 0\n"},
      // the filter sees the path before names are left out
      {{"--strip-components", "1", "--include", "docs/**"},
       {"a.txt", "b.doc", "g.txt", "sub/c.txt"},
       {},
       "4 0 0 0\n",
       "0 0 0 0\n"},
  };
  for (const TChoiceRow& row : rows) {
    for (const std::string mode : {"dir", "schedule", "files"}) {
      SCOPED_TRACE(mode + " " + Joined(row.Options));
      std::string one, four;
      const std::vector<std::string> byOne = Restore(mode, row.Options, 1, one);
      const std::vector<std::string> byFour = Restore(mode, row.Options, 4, four);
      EXPECT_EQ(byOne, mode == "files" ? row.Names : row.Tree);
      EXPECT_EQ(byFour, byOne);
      std::string counts = mode == "files" ? row.NameCounts : row.TreeCounts;
      // a schedule that takes no file at all found none, which is exit 1
      if (mode == "schedule" && counts == "0 0 0 0\n") counts = "0 0 0 1\n";
      EXPECT_EQ(one, counts);
      EXPECT_EQ(four, one);
    }
  }
}

TEST_F(CliChoosingTest, AnExcludedFolderIsNotWalked) {
  // each folder walked is made in the target, also when none of its files is
  // wanted: a folder that is not there was never walked
  struct TRow {
    std::vector<std::string> Options;
    bool Walked;  // cache/ was walked
  };
  const std::vector<TRow> rows = {
      {{"--exclude", "cache"}, false},
      {{"--exclude", "cache/"}, false},
      {{"--exclude", "cach?"}, false},
      // an include after it could want a file below: walked, nothing of it taken
      {{"--exclude", "cache", "--include", "docs/**"}, true},
      {{"--include", "docs/**"}, true},
  };
  for (const TRow& row : rows) {
    for (const int jobs : {1, 4}) {
      SCOPED_TRACE(Joined(row.Options) + std::to_string(jobs));
      const std::string t = dir / ("w" + std::to_string(jobs) + Joined(row.Options));
      std::vector<std::string> args = {"dir", "-y", "--jobs", std::to_string(jobs), "-t", t, tree};
      args.insert(args.end(), row.Options.begin(), row.Options.end());
      TCliResult r = Tsr(args);
      EXPECT_EQ(r.Exit, 0) << r.Err;
      const std::vector<std::string> got = TreeOf(t);
      EXPECT_EQ(std::find(got.begin(), got.end(), "cache/") != got.end(), row.Walked) << Joined(got);
      EXPECT_TRUE(std::find(got.begin(), got.end(), "cache/x.txt") == got.end()) << Joined(got);
    }
  }

  // Schedule mode makes no folder it does not restore into: a folder it
  // searched has had its access time moved on
  const std::string probe = dir / "probe";
  fs::create_directories(probe);
  MarkUnread(probe);
  for (const auto& e : fs::directory_iterator(probe)) (void)e;
  if (!WasRead(probe)) GTEST_SKIP() << "this file system moves no access time of a folder listed";
  const std::string sched = backup + "/sched", drives = backup + "/drives", cased = backup + "/cased";
  const std::vector<std::pair<std::string, time_t>> stored = {
      {sched + "/BD01/top.txt", kTime - 900},
      {sched + "/BD01/cache/x.txt", kTime - 900},
      {sched + "/BD01/docs/a.txt", kTime - 900},
      {sched + "/BD01/docs/keep.txt", kTime - 900},
      {sched + "/BD01/docs/old/o.txt", kTime - 900},
      {sched + "/BD01/src/cache/y.txt", kTime - 900},
      {sched + "/BD02/cache/x.txt", kTime - 600},
      {sched + "/BD02/docs/a.txt", kTime - 600},
      {sched + "/BD02/docs/old/p.txt", kTime - 600},
      {sched + "/BD02/src/cache/z.txt", kTime - 600},
      {sched + "/BD03/src/c.txt", kTime - 300},
      {sched + "/BD03/docs/old/o.txt", kTime - 300},
      {drives + "/BD01/C/top.txt", kTime - 900},
      {drives + "/BD01/C/cache/x.txt", kTime - 900},
      {drives + "/BD02/C/cache/x.txt", kTime - 600},
      {drives + "/BD02/C/docs/a.txt", kTime - 600},
      {drives + "/BD02/D/cache/w.txt", kTime - 600},
      // a name in two letter cases over two runs is one file: its newest
      // version's name decides whether it is wanted
      {cased + "/BD01/top.txt", kTime - 900},
      {cased + "/BD01/Cache/x.txt", kTime - 900},
      {cased + "/BD02/cache/x.txt", kTime - 600},
  };
  for (const auto& [path, time] : stored) PutText(path, path + "\n", time);
  struct TRunRow {
    std::string Root;
    std::vector<std::string> Options;
    std::vector<std::string> Unread;  // folders below Root the search left out
    std::vector<std::string> Tree;    // the files restored
  };
  const std::vector<TRunRow> runRows = {
      // a name at any depth, in every run
      {sched,
       {"--exclude", "cache"},
       {"BD01/cache", "BD01/src/cache", "BD02/cache", "BD02/src/cache"},
       {"docs/a.txt", "docs/keep.txt", "docs/old/o.txt", "docs/old/p.txt", "src/c.txt", "top.txt"}},
      {sched,
       {"--exclude", "docs/old/"},
       {"BD01/docs/old", "BD02/docs/old", "BD03/docs/old"},
       {"cache/x.txt", "docs/a.txt", "docs/keep.txt", "src/c.txt", "src/cache/y.txt", "src/cache/z.txt", "top.txt"}},
      // an include after the exclude could want a file below: searched
      {sched,
       {"--exclude", "docs", "--include", "docs/keep.txt"},
       {},
       {"cache/x.txt", "docs/keep.txt", "src/c.txt", "src/cache/y.txt", "src/cache/z.txt", "top.txt"}},
      // below the drive folder, as the restored paths are
      {drives,
       {"--drive", "C", "--exclude", "cache"},
       {"BD01/C/cache", "BD02/C/cache", "BD02/D", "BD02/D/cache"},
       {"docs/a.txt", "top.txt"}},
      {drives,
       {"--drive", "C", "--exclude", "C"},
       {"BD02/D", "BD02/D/cache"},
       {"cache/x.txt", "docs/a.txt", "top.txt"}},
      // the newer cache/x.txt is not wanted, so neither is the older Cache/x.txt
      {cased, {"--exclude", "cache"}, {}, {"top.txt"}},
      {cased, {"--exclude", "Cache"}, {}, {"cache/x.txt", "top.txt"}},
  };
  for (const TRunRow& row : runRows) {
    std::vector<std::string> folders;
    for (const auto& e : fs::recursive_directory_iterator(row.Root)) {
      const std::string rel = fs::relative(e.path(), row.Root).generic_string();
      if (e.is_directory() && rel.find('/') != std::string::npos) folders.push_back(rel);  // below a run folder
    }
    for (const int jobs : {1, 4}) {
      SCOPED_TRACE(row.Root + " " + Joined(row.Options) + std::to_string(jobs));
      for (const std::string& f : folders) MarkUnread(row.Root + "/" + f);
      const std::string t =
          dir / ("s" + std::to_string(jobs) + fs::path(row.Root).filename().string() + Joined(row.Options));
      std::vector<std::string> args = {"schedule", "-y", "--json", "--jobs",    std::to_string(jobs),
                                       "-t",       t,    "--date", "2023-06-01"};
      args.insert(args.end(), row.Options.begin(), row.Options.end());
      args.push_back(row.Root);
      TCliResult r = Tsr(args);
      EXPECT_EQ(r.Exit, 0) << r.Err;
      EXPECT_EQ(Counts(r.Out), std::to_string(row.Tree.size()) + " 0 0 0\n");
      EXPECT_EQ(FilesOf(t), row.Tree);
      for (const std::string& f : folders) {
        const bool left = std::find(row.Unread.begin(), row.Unread.end(), f) != row.Unread.end();
        EXPECT_EQ(WasRead(row.Root + "/" + f), !left) << f;
      }
    }
  }
}

TEST_F(CliChoosingTest, IncludeExcludeAndStripInsideAZipArchive) {
  if (!HaveProgram("python3")) GTEST_SKIP() << "python3 is not installed";
  const std::string zip = backup + "/arch/data.zip";
  fs::create_directories(backup + "/arch");
  int status = -1;
  const std::string made = Python(R"(import sys, zipfile
with zipfile.ZipFile(sys.stdin.read(), 'w', zipfile.ZIP_DEFLATED) as z:
    for name in ['docs/', 'docs/z.txt', 'docs/z.doc', 'docs/deep/w.txt', 'cache/', 'cache/y.txt', 'empty/', 'top.txt']:
        z.writestr(name, '' if name.endswith('/') else name + '\n')
)",
                                  zip, status);
  ASSERT_EQ(status, 0) << made;
  struct TRow {
    std::vector<std::string> Options;
    std::vector<std::string> Tree;  // folders end in "/"
    std::string Counts;
  };
  const std::vector<TRow> rows = {
      {{"--exclude", "cache"},
       {"docs/", "docs/deep/", "docs/deep/w.txt", "docs/z.doc", "docs/z.txt", "empty/", "top.txt"},
       "4 0 0 0\n"},
      {{"--include", "*.txt", "--exclude", "docs/deep/"},
       {"cache/", "cache/y.txt", "docs/", "docs/z.txt", "empty/", "top.txt"},
       "3 0 0 0\n"},
      {{"--strip-components", "1"}, {"deep/", "deep/w.txt", "y.txt", "z.doc", "z.txt"}, "4 1 0 0\n"},
  };
  for (const TRow& row : rows) {
    for (const int jobs : {1, 4}) {
      SCOPED_TRACE(Joined(row.Options) + std::to_string(jobs));
      const std::string t = dir / ("z" + std::to_string(jobs) + Joined(row.Options));
      std::vector<std::string> args = {"dir", "-y", "--json", "--jobs", std::to_string(jobs), "-t", t, zip};
      args.insert(args.end(), row.Options.begin(), row.Options.end());
      TCliResult r = Tsr(args);
      EXPECT_EQ(Counts(r.Out), row.Counts) << r.Err;
      EXPECT_EQ(TreeOf(t), row.Tree);
    }
  }
  // files mode: an entry named through the archive is restored under its path in it
  const std::string t = dir / "zf";
  TCliResult r = Tsr({"files", "-y", "--json", "-t", t, "--exclude", "*.doc", "--strip-components", "1",
                      zip + "/docs/z.txt", zip + "/docs/z.doc", zip + "/top.txt"});
  EXPECT_EQ(Counts(r.Out), "1 1 0 0\n") << r.Err;
  EXPECT_EQ(FilesOf(t), std::vector<std::string>{"z.txt"});
}

TEST_F(CliChoosingTest, FilesFromTakesLinesNulListsAndStandardInput) {
  PutText(tree + "/with space.txt", "s\n", kTime);
  PutText(tree + "/new\nline.txt", "n\n", kTime);
  struct TRow {
    const char* Name;
    std::string List;
    std::vector<std::string> Options;
    bool FromStdin;
    std::vector<std::string> Files;
  };
  const std::string a = tree + "/docs/a.txt", s = tree + "/with space.txt", top = tree + "/top.txt";
  const std::vector<TRow> rows = {
      {"lines", a + "\n" + s + "\n", {}, false, {"a.txt", "with space.txt"}},
      {"CRLF lines, an empty one, no end", a + "\r\n\r\n" + s, {}, false, {"a.txt", "with space.txt"}},
      {"NUL",
       a + std::string(1, '\0') + tree + "/new\nline.txt" + std::string(1, '\0'),
       {"--null"},
       false,
       {"a.txt", "new\nline.txt"}},
      // a CR belongs to the name in a NUL list: there is no such file
      {"stdin", a + "\n" + top + "\n", {}, true, {"a.txt", "top.txt"}},
  };
  for (const TRow& row : rows) {
    SCOPED_TRACE(row.Name);
    const std::string list = dir / "list", t = dir / (std::string("ff-") + row.Name);
    PutText(list, row.List);
    std::vector<std::string> args = {"files", "-y", "--json", "-t", t, "--files-from", row.FromStdin ? "-" : list};
    args.insert(args.end(), row.Options.begin(), row.Options.end());
    TCliStreams streams;
    if (row.FromStdin) streams.Stdin = list;
    TCliResult r = RunTsrestore({args, {}, {}}, streams);
    EXPECT_EQ(r.Exit, 0) << r.Err;
    EXPECT_EQ(FilesOf(t), row.Files);
  }
  // a CR in a NUL list is part of the name, so that name is missing
  PutText(dir / "crlist", a + "\r" + std::string(1, '\0'));
  TCliResult r = Tsr({"files", "-y", "-t", dir / "cr", "--files-from", dir / "crlist", "--null"});
  EXPECT_EQ(r.Exit, 1) << r.Err;
  EXPECT_NE(r.Err.find("no such file"), std::string::npos) << r.Err;
  // sources named on the command line come first, then the list's
  PutText(dir / "list2", a + "\n");
  r = Tsr({"files", "-y", "-v", "-t", dir / "both", "--files-from", dir / "list2", top});
  EXPECT_EQ(r.Out, "+ top.txt\n+ a.txt\n2 files copied\n") << r.Err;
}

TEST_F(CliChoosingTest, UsageErrorsOfTheNewOptions) {
  const std::string t = target;
  PutText(dir / "empty", "");
  const std::vector<std::vector<std::string>> cases = {
      {"dir", "--files-from", dir / "empty", "-t", t, tree},
      {"files", "--null", "-t", t, tree + "/top.txt"},
      {"files", "--files-from", dir / "empty", "-t", t},
      {"files", "--files-from", "-", "--password-file", "-", "-t", t},
      {"files", "--strip-components", "x", "-t", t, tree + "/top.txt"},
      {"files", "--strip-components", "-1", "-t", t, tree + "/top.txt"},
      {"files", "--include", "", "-t", t, tree + "/top.txt"},
      {"files", "-v", "--json", "-t", t, tree + "/top.txt"},
      {"files", "--json", "--json-lines", "-t", t, tree + "/top.txt"},
      {"versions", "--exclude", "x", backup, "a"},
      {"cat", "--strip-components", "1", tree + "/top.txt"},
      {"files", "--i", "x", "-t", t, tree + "/top.txt"},  // ambiguous: --ignore-dst, --include, ...
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(Joined(c));
    TCliResult r = Tsr(c);
    EXPECT_EQ(r.Exit, 2) << r.Err;
    EXPECT_NE(r.Err.find("Try 'tsrestore --help'"), std::string::npos) << r.Err;
  }
  EXPECT_FALSE(Exists(t));
  // an abbreviation that begins only longer names of one option is that option
  TCliResult r = Tsr({"files", "--js", "-y", "-t", t, tree + "/top.txt"});
  EXPECT_EQ(r.Exit, 0) << r.Err;
  EXPECT_EQ(SplitLines(r.Out).size(), 1u) << r.Out;
  EXPECT_NE(r.Out.find("\"restored\":1"), std::string::npos) << r.Out;
  r = Tsr({"files", "--json-", "-y", "-t", dir / "t2", tree + "/top.txt"});
  EXPECT_EQ(r.Exit, 0) << r.Err;
  EXPECT_NE(r.Out.find("\"message_type\":\"summary\""), std::string::npos) << r.Out;
}

TEST_F(CliChoosingTest, VerboseItemizesEachFileAsItIsRecorded) {
  PutText(tree + "/docs/broken.txt.gz", "no gzip member\n", kTime);
  // a target older than its source, one newer
  PutText(target + "/docs/a.txt", "old\n", kTime - 3600);
  PutText(target + "/docs/b.doc", "newer\n", kTime + 3600);
  struct TRow {
    std::vector<std::string> Options;
    std::string Out;  // standard output: the lines, then the summary
    std::string Err;  // the itemized failure on standard error
  };
  const std::vector<TRow> rows = {
      {{"-v"},
       "+ top.txt\n+ cache/x.txt\n~ docs/a.txt\n= docs/b.doc\n+ docs/g.txt\n+ docs/sub/c.txt\n"
       "5 files copied, 1 kept - 1 error\n",
       "! " + tree + "/docs/broken.txt.gz\n"},
      {{"-vv"},
       "+ top.txt (new)\n+ cache/x.txt (new)\n~ docs/a.txt (the target is older)\n"
       "= docs/b.doc (the target is not older)\n+ docs/g.txt (new)\n+ docs/sub/c.txt (new)\n"
       "5 files copied, 1 kept - 1 error\n",
       "! " + tree + "/docs/broken.txt.gz (Error reading gz-header: " + tree + "/docs/broken.txt.gz)\n"},
      {{"-v", "--dry-run"}, "", "! " + tree + "/docs/broken.txt.gz\n"},
      {{"-v", "--strip-components", "1", "--exclude", "sub"},
       "= " + tree + "/top.txt\n+ x.txt\n~ a.txt\n= b.doc\n+ g.txt\n",
       ""},
  };
  for (const TRow& row : rows) {
    for (const int jobs : {1, 4}) {
      SCOPED_TRACE(Joined(row.Options) + std::to_string(jobs));
      // each run from the same start
      fs::remove_all(target);
      PutText(target + "/docs/a.txt", "old\n", kTime - 3600);
      PutText(target + "/docs/b.doc", "newer\n", kTime + 3600);
      PutText(target + "/a.txt", "old\n", kTime - 3600);
      PutText(target + "/b.doc", "newer\n", kTime + 3600);
      std::vector<std::string> args = {"dir", "-y",   "--overwrite", "older", "--jobs", std::to_string(jobs),
                                       "-t",  target, tree};
      args.insert(args.end(), row.Options.begin(), row.Options.end());
      TCliResult r = Tsr(args);
      const bool dry = std::find(row.Options.begin(), row.Options.end(), "--dry-run") != row.Options.end();
      if (dry) {
        // a dry run shows no summary of copies; the line of a file it cannot read is its failure
        std::vector<std::string> lines = SplitLines(r.Out);
        ASSERT_FALSE(lines.empty()) << r.Out;
        lines.pop_back();  // the summary
        std::string got;
        for (const std::string& l : lines) got += l + "\n";
        EXPECT_EQ(got, "? top.txt\n? cache/x.txt\n? docs/a.txt\n= docs/b.doc\n? docs/g.txt\n? docs/sub/c.txt\n");
      } else if (row.Err.empty()) {
        EXPECT_EQ(SplitLines(r.Out).size(), 6u) << r.Out;
        EXPECT_EQ(r.Out.substr(0, row.Out.size()), row.Out) << r.Out;
      } else {
        EXPECT_EQ(r.Out, row.Out);
      }
      if (!row.Err.empty()) {
        EXPECT_EQ(r.Err.substr(0, row.Err.size()), row.Err) << r.Err;
      }
    }
  }
  // --verify: each good file checked
  TCliResult r = Tsr({"files", "--verify", "-v", tree + "/top.txt", tree + "/docs/g.txt.gz"});
  EXPECT_EQ(r.Out, "." + std::string(" ") + tree + "/top.txt\n. " + tree + "/docs/g.txt.gz\n2 files checked, 0 bad\n")
      << r.Err;
}

TEST_F(CliChoosingTest, JsonLinesGiveAnEventPerFileAndEndWithTheSummary) {
  if (!HaveProgram("python3")) GTEST_SKIP() << "python3 is not installed";
  PutText(tree + "/docs/broken.txt.gz", "no gzip member\n", kTime);
  PutText(target + "/docs/b.doc", "newer\n", kTime + 3600);
  std::string lines;
  std::vector<TCliResult> results;
  for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
           {"dir", "--json-lines", "-y", "-t", target, tree},
           {"dir", "--json-lines", "--jobs", "4", "-y", "-t", dir / "t4", tree},
           {"dir", "--json-lines", "--dry-run", "-t", dir / "t5", tree},
           {"schedule", "--json-lines", "-y", "--date", "2023-06-01", "-t", dir / "t6", runs},
           {"files", "--json-lines", "--verify", tree + "/top.txt", tree + "/docs/a.txt"},
           {"files", "--json-lines", "--bogus"},
       }) {
    SCOPED_TRACE(Joined(args));
    results.push_back(Tsr(args));
    lines += results.back().Out;
  }
  // every line is an object of the schema
  int status = -1;
  const std::string report = Python(std::string("SCHEMA = '") + kSchema + R"('
import json, sys, jsonschema
schema = json.load(open(SCHEMA))
v = jsonschema.Draft7Validator(schema)
for line in sys.stdin:
    o = json.loads(line)
    errors = list(v.iter_errors(o))
    print(o["message_type"], o.get("action", ""), o.get("path", ""), "refused" if errors else "ok")
    for e in errors: print("  ", e.message)
)",
                                    lines, status);
  ASSERT_EQ(status, 0) << report;
  EXPECT_EQ(report.find("refused"), std::string::npos) << report;
  // the first run: its question, a status, a line per file in order, the failure, the summary last
  int s = -1;
  const std::string first = Python(R"(import json, sys
for line in sys.stdin:
    o = json.loads(line)
    t = o["message_type"]
    if t == "status": continue
    print(t, o.get("action", o.get("answer", "")), o.get("path", o.get("source", "")).split("/")[-1])
)",
                                   results[0].Out, s);
  EXPECT_EQ(first,
            "question yes \n"
            "file created top.txt\n"
            "file created x.txt\n"
            "file created a.txt\n"
            "file kept b.doc\n"
            "failure  broken.txt.gz\n"
            "file created g.txt\n"
            "file created c.txt\n"
            "summary  \n")
      << results[0].Out;
  EXPECT_NE(results[0].Out.find("{\"message_type\":\"status\""), std::string::npos) << results[0].Out;
  // at four at once the same events in the same order
  const std::string four = Python(R"(import json, sys
for line in sys.stdin:
    o = json.loads(line)
    if o["message_type"] in ("file", "failure"): print(o["message_type"], o.get("action", ""), o.get("path", ""))
)",
                                  results[1].Out, s);
  EXPECT_EQ(SplitLines(four).size(), 7u) << four;
  EXPECT_NE(results[2].Out.find("\"action\":\"planned\""), std::string::npos);
  EXPECT_NE(results[4].Out.find("\"action\":\"checked\""), std::string::npos);
  EXPECT_EQ(results[5].Exit, 2);

  // the run's size counts the files the filter takes
  TCliResult r = Tsr({"files", "--json-lines", "-y", "-t", dir / "t7", "--include", "*.txt", tree + "/top.txt",
                      tree + "/docs/b.doc", tree + "/docs/g.txt.gz"});
  EXPECT_EQ(r.Exit, 0) << r.Err;
  const std::string sized = Python(R"(import json, sys
for line in sys.stdin:
    o = json.loads(line)
    if o["message_type"] == "status": print(o["files_total"], o["bytes_total"])
    if o["message_type"] == "file": print(o["path"])
)",
                                   r.Out, s);
  EXPECT_EQ(SplitLines(sized).at(0),
            "2 " + std::to_string(std::string("top.txt\n").size() + std::string("docs/g.txt.gz\n").size()))
      << r.Out;
  EXPECT_NE(sized.find("\ntop.txt\n"), std::string::npos) << sized;
  EXPECT_EQ(sized.find("b.doc"), std::string::npos) << sized;
  EXPECT_EQ(results[5].Out.rfind("{\"message_type\":\"error\"", 0), 0u) << results[5].Out;
}

TEST_F(CliChoosingTest, TheSchemaRefusesAnEventItDoesNotDescribe) {
  if (!HaveProgram("python3")) GTEST_SKIP() << "python3 is not installed";
  const std::string good = R"({"message_type":"file","version":2,"action":"created","path":"a","source":"b/a"})";
  const std::vector<std::string> bad = {
      R"({"message_type":"file","version":2,"action":"deleted","path":"a","source":"b/a"})",
      R"({"message_type":"file","version":2,"action":"created","path":"a","source":"b/a","decision":"create"})",
      R"({"message_type":"file","version":2,"action":"planned","path":"a","source":"b/a"})",
      R"({"message_type":"question","version":2,"kind":"create-target","text":"x","answer":"password"})",
      R"({"message_type":"question","version":2,"kind":"password","text":"x","answer":"yes"})",
      R"({"message_type":"status","version":2,"files_done":-1,"bytes_done":0})",
      R"({"message_type":"progress","version":2,"files_done":1,"bytes_done":0})",
      R"({"message_type":"failure","version":2,"source":"a","code":1})",
  };
  const std::string script = std::string("SCHEMA = '") + kSchema + R"('
import json, sys, jsonschema
v = jsonschema.Draft7Validator(json.load(open(SCHEMA)))
for line in sys.stdin:
    print("refused" if list(v.iter_errors(json.loads(line))) else "ok")
)";
  std::string lines = good + "\n";
  for (const std::string& b : bad) lines += b + "\n";
  int status = -1;
  const std::vector<std::string> got = SplitLines(Python(script, lines, status));
  ASSERT_EQ(status, 0);
  ASSERT_EQ(got.size(), bad.size() + 1);
  EXPECT_EQ(got[0], "ok");
  for (size_t i = 0; i < bad.size(); ++i) EXPECT_EQ(got[i + 1], "refused") << bad[i];
}

}  // namespace
}  // namespace tsr::test
