// Zip archives from other tools as sources of a run: names that collide,
// entries that cannot be extracted, traditional encryption, links, and
// archives under other names. Every fixture is made by a real zip program.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>

#include "ScriptedHost.h"
#include "engine/RestoreMain.h"
#include "support/TestSupport.h"

namespace tsr::test {
namespace {

// Adds nothing to EngineRun but a default mode, so a test sets each option it depends on, and
// overwrite rule and password answers are otherwise those of EngineRun. The tests build an archive
// in r.dir, point Options at it and call engine.Run(). Only then do they compare three things that
// must agree: the counts and failure lines in Stats(), what the scripted host was asked or told,
// and the files below Out().
struct ZipRun : EngineRun {
  explicit ZipRun(TRestoreMode Mode = TRestoreMode::Directory) : EngineRun(Mode) {}
};

// Runs a Python script that writes archives with zipfile in Folder.
void Python(const std::string& Folder, const std::string& Script) {
  // A failed ASSERT leaves only this helper, not the test that called it; the test is marked
  // failed but runs on without its archive. A missing python3 is therefore a failure here, while
  // the tests that need the zip program skip themselves.
  ASSERT_TRUE(HaveProgram("python3"));
  WriteFileText(Folder + "/make.py", Script);
  // The cd matters: the scripts open their archives by bare name, so these land in Folder, where
  // the tests look for them.
  ASSERT_EQ(0, ::tsr::test::Run("cd '" + Folder + "' && python3 make.py"));
}

// The byte replacement works because b'A.txt' and b'\x84.txt' are both five bytes long: no offset
// or length field in the archive moves. It changes the name in the local header and in the central
// directory alike, and the checksum covers only the data. Byte 0x84 is "ä" in code page 437, so
// both entries end up as one target.
TEST(ZipSources, TwoEntriesWithTheSameTargetGiveAFailureLineInEveryMode) {
  // one name in the DOS code page, one in flagged UTF-8: both are "\u00e4.txt"
  const std::string script =
      "import zipfile\n"
      "z = zipfile.ZipFile('twins.zip', 'w')\n"
      "i = zipfile.ZipInfo('A.txt')\n"
      "i.create_system = 0\n"
      "z.writestr(i, 'first')\n"
      "z.writestr('\\u00e4.txt', 'second')\n"
      "z.close()\n"
      "# zipfile writes non-ASCII names as flagged UTF-8; the DOS byte goes in afterwards\n"
      "b = open('twins.zip', 'rb').read()\n"
      "open('twins.zip', 'wb').write(b.replace(b'A.txt', b'\\x84.txt'))\n";
  // The overwrite rule must not decide between twins. Under "never" the second entry could pass
  // for a file that was already there and be counted as left alone; under "always" it could
  // replace the first one's data. Every row therefore expects the same counts: 1 restored, 1
  // failed, 0 left alone.
  struct Case {
    const char* Why;
    TOverwriteMode Overwrite;
    bool DryRun;
  } cases[] = {{"always", TOverwriteMode::Always, false},
               {"never", TOverwriteMode::Never, false},
               {"only older", TOverwriteMode::OnlyOlder, false},
               {"dry run", TOverwriteMode::Always, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Why);
    ZipRun r;
    Python(r.dir.Path(), script);
    r.engine.Options.SelectedFolder = r.dir / "twins.zip";
    r.engine.Options.Overwrite = c.Overwrite;
    r.engine.Options.DryRun = c.DryRun;
    r.engine.Run();
    // A dry run has no file to read, but the counts and the failure line below hold for it as
    // well.
    if (!c.DryRun) {
      EXPECT_EQ("first", ReadFileText(r.Out() + "/\xC3\xA4.txt"));
    }
    const TRunStats& st = r.engine.Stats();
    EXPECT_EQ(1u, st.Restored);
    EXPECT_EQ(1u, st.Failed);
    EXPECT_EQ(0u, st.LeftAlone);
    ASSERT_EQ(1u, st.Failures.size());
    // A failure inside an archive names its source as archive path, colon, entry name, with the
    // name in UTF-8 whatever code page it was stored in.
    EXPECT_EQ(r.dir / "twins.zip:\xC3\xA4.txt", st.Failures[0].Source);
    EXPECT_NE(std::string::npos, st.Failures[0].Message.find("has the same name as")) << st.Failures[0].Message;
    EXPECT_NE(std::string::npos, st.Failures[0].Message.find("restored before")) << st.Failures[0].Message;
  }
}

TEST(ZipSources, TwinsFarApartAmongThousandsOfEntriesAreStillFound) {
  // Python's zipfile writes a name twice when asked; the second of each twin
  // comes after thousands of other names, and names that differ only in
  // case stay apart on a target that keeps case
  ZipRun r;
  Python(r.dir.Path(),
         "import warnings, zipfile\n"
         "warnings.simplefilter('ignore')\n"
         "z = zipfile.ZipFile('many.zip', 'w')\n"
         "z.writestr('d/dup.txt', 'first')\n"
         "z.writestr('d/Twin.txt', 'upper')\n"
         "for i in range(3000):\n"
         "    z.writestr(f'd/f{i}.txt', str(i))\n"
         "z.writestr('d/twin.txt', 'lower')\n"
         "z.writestr('d/dup.txt', 'second')\n"
         "z.writestr('d/f1234.txt', 'again')\n"
         "z.close()\n");
  r.engine.Options.SelectedFolder = r.dir / "many.zip";
  r.engine.Run();
  const TRunStats& st = r.engine.Stats();
  // The script writes 3005 entries: dup, Twin, 3000 numbered files, twin, and then dup and f1234
  // once more. The last two repeat a taken name and fail, which leaves 3003. Twin and twin both
  // count as restored, so this needs a temporary folder that keeps letter case.
  EXPECT_EQ(3003u, st.Restored);
  EXPECT_EQ(2u, st.Failed);
  std::vector<std::string> sources;
  for (const TFailure& f : st.Failures) {
    sources.push_back(f.Source);
    // Both entries of a pair carry the same name, so the source named as restored before reads
    // exactly like the failing source itself.
    EXPECT_NE(std::string::npos, f.Message.find("has the same name as " + f.Source + " restored before")) << f.Message;
  }
  // Sorted so that the check does not depend on the order in which the failures were recorded.
  std::sort(sources.begin(), sources.end());
  EXPECT_EQ((std::vector<std::string>{r.dir / "many.zip:d/dup.txt", r.dir / "many.zip:d/f1234.txt"}), sources);
  EXPECT_EQ("first", ReadFileText(r.Out("d/dup.txt")));
  EXPECT_EQ("1234", ReadFileText(r.Out("d/f1234.txt")));
  EXPECT_EQ("upper", ReadFileText(r.Out("d/Twin.txt")));
  EXPECT_EQ("lower", ReadFileText(r.Out("d/twin.txt")));
}

// The flag word sits 6 bytes into the local header and 8 bytes into the central directory record.
// The script sets 0x41 (64 + 1, bits 6 and 0) in both, so the two headers agree. With a single
// entry, the first match of each signature is the right one.
TEST(ZipSources, StrongEncryptionFailsWithoutAPasswordQuestion) {
  ZipRun r;
  // a stored member whose flags say PKWARE strong encryption (bits 0 and 6)
  Python(r.dir.Path(),
         "import zipfile\n"
         "z = zipfile.ZipFile('strong.zip', 'w')\n"
         "z.writestr('a.txt', 'text')\n"
         "z.close()\n"
         "b = bytearray(open('strong.zip', 'rb').read())\n"
         "for sig, at in ((b'PK\\x03\\x04', 6), (b'PK\\x01\\x02', 8)):\n"
         "    p = b.find(sig)\n"
         "    b[p + at] |= 0x41\n"
         "open('strong.zip', 'wb').write(b)\n");
  r.engine.Options.SelectedFolder = r.dir / "strong.zip";
  r.engine.Run();
  // No password could open this entry, so the user must not be asked for one, even though bit 0
  // marks it as encrypted.
  EXPECT_TRUE(r.host.PasswordRequests.empty());
  ASSERT_EQ(1u, r.engine.Stats().Failures.size());
  EXPECT_NE(std::string::npos, r.engine.Stats().Failures[0].Message.find("PKWARE strong encryption is not supported"))
      << r.engine.Stats().Failures[0].Message;
  EXPECT_FALSE(Exists(r.Out() + "/a.txt"));
}

TEST(ZipSources, TraditionalEncryptionAsksAgainAfterAWrongPassword) {
  if (!HaveProgram("zip")) GTEST_SKIP() << "zip is not installed";
  ZipRun r;
  MakeFile(r.dir / "src/a.txt", "alpha");
  MakeFile(r.dir / "src/d/b.txt", "beta");
  ASSERT_EQ(0, ::tsr::test::Run("cd '" + r.dir / "src" + "' && zip -q -r -P 'right one' ../zc.zip a.txt d"));
  r.engine.Options.SelectedFolder = r.dir / "zc.zip";
  // The answers are used up in order: the first question gets the wrong password, the repeated one
  // gets the right one.
  r.host.Passwords = {{TPasswordAnswer::Ok, "wrong"}, {TPasswordAnswer::Ok, "right one"}};
  r.engine.Run();
  // Two encrypted files but only two questions, one of them the retry: the password that worked is
  // used for the other file without asking again.
  ASSERT_EQ(2u, r.host.PasswordRequests.size());
  EXPECT_TRUE(r.host.PasswordRequests[1].Retry);
  EXPECT_EQ("alpha", ReadFileText(r.Out() + "/a.txt"));
  EXPECT_EQ("beta", ReadFileText(r.Out() + "/d/b.txt"));
  EXPECT_EQ(2u, r.engine.Stats().Restored);
}

// A link is judged by where it leads from its own folder. From sub, "../top.txt" climbs one level
// and ends at top.txt inside the target, while "../../../etc/passwd" climbs three and leaves it.
// An absolute link is refused too. The -y switch makes zip store the links themselves instead of
// the files they point to.
TEST(ZipSources, LinksInsideTheTargetAreMadeOthersRefusedWithTheReason) {
  if (!HaveProgram("zip")) GTEST_SKIP() << "zip is not installed";
  ZipRun r;
  MakeFile(r.dir / "src/top.txt", "top");
  MakeDir(r.dir / "src/sub");
  ASSERT_EQ(0, ::symlink("../top.txt", (r.dir / "src/sub/in").c_str()));
  ASSERT_EQ(0, ::symlink("../../../etc/passwd", (r.dir / "src/sub/out").c_str()));
  ASSERT_EQ(0, ::symlink("/etc/passwd", (r.dir / "src/abs").c_str()));
  ASSERT_EQ(0, ::tsr::test::Run("cd '" + r.dir / "src" + "' && zip -q -r -y ../links.zip top.txt sub abs"));
  r.engine.Options.SelectedFolder = r.dir / "links.zip";
  r.engine.Run();
  struct stat st {};
  ASSERT_EQ(0, ::lstat((r.Out() + "/sub/in").c_str(), &st));
  EXPECT_TRUE(S_ISLNK(st.st_mode));
  EXPECT_EQ("top", ReadFileText(r.Out() + "/sub/in"));
  // lstat looks at the name itself, so even a link that points to nothing would be noticed here.
  EXPECT_NE(0, ::lstat((r.Out() + "/sub/out").c_str(), &st));
  EXPECT_NE(0, ::lstat((r.Out() + "/abs").c_str(), &st));
  const TRunStats& s = r.engine.Stats();
  // top.txt and the link sub/in: a link that is made counts as a restored file.
  EXPECT_EQ(2u, s.Restored);
  ASSERT_EQ(2u, s.Failures.size());
  for (const auto& f : s.Failures)
    EXPECT_NE(std::string::npos, f.Message.find("leads outside the target folder")) << f.Message;
}

TEST(ZipSources, ArchivesUnderOtherNamesOpenByTheirSignature) {
  if (!HaveProgram("zip")) GTEST_SKIP() << "zip is not installed";
  struct Case {
    const char* Name;
    TRestoreMode Mode;
  } cases[] = {
      {"data.jar", TRestoreMode::Directory}, {"data.zipx", TRestoreMode::Files}, {"noext", TRestoreMode::Files}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    ZipRun r(c.Mode);
    MakeFile(r.dir / "src/docs/a.txt", "alpha");
    ASSERT_EQ(0, ::tsr::test::Run("cd '" + r.dir / "src" + "' && zip -q -r ../made.zip docs && mv ../made.zip '../" +
                                  c.Name + "'"));
    const std::string archive = r.dir / c.Name;
    // Directory mode takes the archive itself as the folder, whereas Files mode names one entry by
    // a path that runs on through the archive. Both must recognise the archive by its content, as
    // none of these names ends in .zip.
    if (c.Mode == TRestoreMode::Directory)
      r.engine.Options.SelectedFolder = archive;
    else
      r.engine.Options.Items = {{archive + "/docs/a.txt", true}};
    r.engine.Run();
    EXPECT_EQ("alpha", ReadFileText(r.Out() + "/docs/a.txt"));
    EXPECT_EQ(1u, r.engine.Stats().Restored);
  }
  // a file that merely has the name is no archive
  ZipRun plain(TRestoreMode::Files);
  MakeFile(plain.dir / "notes.jar", "not a zip");
  // The path has the form of an entry inside an archive, but notes.jar holds plain text, so the
  // split must be refused. Both arguments are variables because SplitZipPath takes them as places
  // to write its answer.
  std::string path = plain.dir / "notes.jar/x", inner;
  EXPECT_FALSE(SplitZipPath(path, inner));
  // an archive under another name selected as a file is copied as it is (a .docx stays a .docx)
  ZipRun whole(TRestoreMode::Files);
  MakeFile(whole.dir / "src/docs/a.txt", "alpha");
  ASSERT_EQ(0, ::tsr::test::Run("cd '" + whole.dir / "src" + "' && zip -q -r ../report.docx docs"));
  whole.engine.Options.Items = {{whole.dir / "report.docx", true}};
  whole.engine.Run();
  EXPECT_EQ(ReadFileBytes(whole.dir / "report.docx"), ReadFileBytes(whole.Out() + "/report.docx"));
}

// The archives of tests/data/zip-names-links/make.py, written into Folder.
void NameAndLinkArchives(const std::string& Folder) {
  // As in Python(), a failed ASSERT ends only this helper and the calling test goes on.
  ASSERT_TRUE(HaveProgram("python3"));
  ASSERT_EQ(0, ::tsr::test::Run("cd '" + Folder + "' && python3 '" TSR_TEST_DATA "/zip-names-links/make.py'"));
}

bool IsSymlink(const std::string& Path) {
  struct stat st {};
  // Uses lstat because stat would follow the link and report on the file behind it. A name that
  // does not exist answers false.
  return ::lstat(Path.c_str(), &st) == 0 && S_ISLNK(st.st_mode);
}

// The failing sources of a run, in order.
std::vector<std::string> FailedSources(const TRunStats& Stats) {
  std::vector<std::string> out;
  for (const TFailure& f : Stats.Failures) out.push_back(f.Source);
  return out;
}

TEST(ZipSources, AbsoluteNamesAreRestoredBelowTheTargetWithAWarning) {
  for (bool verify : {false, true}) {
    SCOPED_TRACE(verify ? "verify" : "restore");
    ZipRun r;
    NameAndLinkArchives(r.dir.Path());
    r.engine.Options.SelectedFolder = r.dir / "absolute.zip";
    r.engine.Options.Verify = verify;
    r.engine.Run();
    const TRunStats& st = r.engine.Stats();
    // Five entries: three absolute names, plain.txt and ../up.txt. Only the last is refused, since
    // taking off a root gives a usable name but climbing out does not. Verifying must reach the
    // same counts and warnings.
    EXPECT_EQ(4u, st.Restored);
    ASSERT_EQ(1u, st.Failures.size());
    EXPECT_EQ(r.dir / "absolute.zip:../up.txt", st.Failures[0].Source);
    EXPECT_NE(std::string::npos, st.Failures[0].Message.find("outside the target folder")) << st.Failures[0].Message;
    // one line for each entry whose root was taken off, naming it as stored
    const std::vector<std::string> stored = {"/test.txt", "C:/x.txt", "//server/share/s.txt"};
    const std::vector<std::string> restored = {"test.txt", "x.txt", "s.txt"};
    // Must be an ASSERT, because the loop below indexes Warnings by the position in stored.
    ASSERT_EQ(stored.size(), r.host.Warnings.size());
    for (size_t i = 0; i < stored.size(); ++i) {
      EXPECT_EQ(
          "Entry " + stored[i] + " has an absolute name and is restored as " + restored[i] + " below the target folder",
          r.host.Warnings[i]);
      const std::vector<std::string> content = {"root", "drive", "share"};
      if (!verify) {
        EXPECT_EQ(content[i], ReadFileText(r.Out() + "/" + restored[i]));
      }
    }
    if (!verify) {
      EXPECT_EQ((std::vector<std::string>{"plain.txt", "s.txt", "test.txt", "x.txt"}), ListDir(r.Out()));
    }
    EXPECT_FALSE(Exists(r.dir / "up.txt"));
  }
}

TEST(ZipSources, LinksThatClimbButStayInsideAndLinksOfEveryMethodAreMade) {
  struct Expect {
    const char* Archive;
    std::vector<std::pair<std::string, std::string>> Links;  // name, what reading through it gives
    std::vector<std::string> Refused;
  };
  const Expect cases[] = {
      {"links-a.zip",
       {{"d/in3", "df"}, {"d/link2", "f"}, {"stored", "f"}, {"deflated", "f"}, {"bzip2", "f"}, {"lzma", "f"}},
       {"esc", "up"}},
      {"links-b.zip", {{"xz", "f"}, {"zstd", "f"}}, {}},
  };
  for (const Expect& c : cases) {
    for (bool verify : {false, true}) {
      SCOPED_TRACE(std::string(c.Archive) + (verify ? " verify" : " restore"));
      ZipRun r;
      NameAndLinkArchives(r.dir.Path());
      r.engine.Options.SelectedFolder = r.dir / c.Archive;
      r.engine.Options.Verify = verify;
      r.engine.Run();
      std::vector<std::string> refused;
      for (const std::string& name : c.Refused) refused.push_back(r.dir / c.Archive + ":" + name);
      // Compared unsorted, so the refused names in the table have to stand in the order in which
      // the run reports them. The check comes before the verify exit because verifying must refuse
      // the same links.
      EXPECT_EQ(refused, FailedSources(r.engine.Stats()));
      for (const TFailure& f : r.engine.Stats().Failures)
        EXPECT_NE(std::string::npos, f.Message.find("leads outside the target folder")) << f.Message;
      if (verify) continue;
      for (const auto& [name, content] : c.Links) {
        SCOPED_TRACE(name);
        EXPECT_TRUE(IsSymlink(r.Out() + "/" + name));
        // Reading through the link shows that its stored target was unpacked correctly for each
        // compression method; a garbled target would lead nowhere.
        EXPECT_EQ(content, ReadFileText(r.Out() + "/" + name));
      }
      for (const std::string& name : c.Refused) EXPECT_FALSE(Exists(r.Out() + "/" + name));
    }
  }
}

TEST(ZipSources, NamesWithoutTheUtf8FlagNeverMerge) {
  ZipRun r;
  NameAndLinkArchives(r.dir.Path());
  // the DOS names as Python's zipfile reads them: code page 437
  ASSERT_EQ(0,
            ::tsr::test::Run("cd '" + r.dir.Path() +
                             "' && python3 '" TSR_TEST_DATA "/zip-names-links/make.py' list names.zip > python.txt"));
  std::vector<std::string> python;
  {
    const std::string text = ReadFileText(r.dir / "python.txt");
    // Takes the lines that end in a newline; a last line without one would be dropped.
    for (size_t a = 0, b; (b = text.find('\n', a)) != std::string::npos; a = b + 1)
      python.push_back(text.substr(a, b - a));
  }
  // Must stop the test on a mismatch, because python[0] to python[2] are read right after.
  ASSERT_EQ(5u, python.size());
  const std::vector<std::string> expected = {
      python[0],          python[1], python[2],
      "%95%5C%8E%86.txt",  // Shift-JIS: its 0x5C is no separator, and its bytes are kept
      "%F0%D2.txt",        // KOI8-R from a Unix host: neither UTF-8 nor a DOS name
  };
  // Pins one name to fixed bytes, so the comparison does not rest on Python's listing alone.
  EXPECT_EQ("\xE2\x95\x94\xE2\x95\x90\xE2\x95\x97.txt", python[0]);  // the box drawing of the DOS code page
  for (bool verify : {false, true}) {
    SCOPED_TRACE(verify ? "verify" : "restore");
    ZipRun v;
    v.engine.Options.SelectedFolder = r.dir / "names.zip";
    v.engine.Options.Verify = verify;
    v.engine.Run();
    EXPECT_EQ(5u, v.engine.Stats().Restored);
    EXPECT_TRUE(v.engine.Stats().Failures.empty());
    if (verify) continue;
    // Sorts a copy, because expected has to keep its order: the loop below pairs expected[i] with
    // stored[i].
    std::vector<std::string> sorted = expected;
    std::sort(sorted.begin(), sorted.end());
    EXPECT_EQ(sorted, ListDir(v.Out()));
    const std::vector<std::string> stored = {"aaa.txt", "bbb.txt", "cc.txt", "dddd.txt", "ee.txt"};
    // Each entry has its own content, so two names that had been merged or swapped would show up
    // here even if the listing looked right.
    for (size_t i = 0; i < expected.size(); ++i) EXPECT_EQ(stored[i], ReadFileText(v.Out() + "/" + expected[i]));
  }
}

}  // namespace
}  // namespace tsr::test
