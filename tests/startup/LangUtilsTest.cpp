/*
 * Runs the startup code that picks the interface language, locates the configuration file, expands
 * placeholders and works out the program's folders, all inside a scratch environment. The fixture
 * redirects the per-user folders by environment variable, and most language tests go through one
 * helper that sets the command line, calls ReadLanguageOption and then checks what it returned and
 * what it left in ProgramGlobals. The environment and ProgramGlobals are shared by the whole
 * process: TearDown puts the environment back, while ProgramGlobals is only reset by the next
 * SetUp.
 */
#include <gtest/gtest.h>

#include <cstdlib>

#include "startup/LangUtils.h"
#include "startup/PlaceHolders.h"
#include "support/TestSupport.h"
#include "platform/FileLayer.h"
#include "platform/SystemInfo.h"

namespace tsr {
namespace {

// Points the per-user folders at a scratch folder and clears language settings.
class StartupTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Saving has to come before the first setenv or unsetenv, or TearDown would put the scratch
    // values back as if they were the originals.
    Save("XDG_CONFIG_HOME");
    Save("HOME");
    for (const char* v : {"LANGUAGE", "LC_ALL", "LC_MESSAGES", "LANG"}) Save(v);
    ::setenv("XDG_CONFIG_HOME", (FDir / "config").c_str(), 1);
    ::setenv("HOME", FDir.Path().c_str(), 1);
    for (const char* v : {"LANGUAGE", "LC_ALL", "LC_MESSAGES", "LANG"}) ::unsetenv(v);
    ProgramGlobals() = {};
    ProgramGlobals().ProgSubDir = "Tessary5/";
    ProgramGlobals().CfgFile = "Tessary.cfg";
  }
  void TearDown() override {
    for (auto& [name, value] : FSaved) {
      if (value.first)
        ::setenv(name.c_str(), value.second.c_str(), 1);
      else
        ::unsetenv(name.c_str());
    }
  }
  // The flag keeps an unset variable apart from one set to an empty string, so TearDown can unset
  // the first and restore the second. The text is copied because a later setenv may invalidate the
  // pointer from getenv.
  void Save(const char* name) {
    const char* v = std::getenv(name);
    FSaved[name] = {v != nullptr, v ? v : ""};
  }
  // ReadLanguageOption replaces CfgFile with the full path it settled on, so the bare name is put
  // back before each call; otherwise a second call in the same test would start from the first
  // one's result.
  std::string Language(const std::vector<std::string>& args) {
    ProgramGlobals().CfgFile = "Tessary.cfg";
    SetCommandLine(args);
    return ReadLanguageOption();
  }
  void WriteCfg(const std::string& folder, const std::string& langId) {
    ForceDirectoriesLong(folder);
    test::WriteFileText(folder + "/Tessary.cfg", "[Language]\nLangID=" + langId + "\n");
  }

  test::TempDir FDir;
  std::map<std::string, std::pair<bool, std::string>> FSaved;
};

// The option's name may be shortened, even to nothing, but not lengthened: "/l:de" and "/:de"
// count, "/language:de" does not. A value is cut to its first two letters rather than looked up,
// so "german" gives "ge". Of two options the last one wins.
TEST_F(StartupTest, LanguageOptionTable) {
  struct Case {
    std::vector<std::string> args;
    const char* code;
  } cases[] = {
      {{"/lang:de"}, "de"},
      {{"-LANG:de"}, "de"},
      {{"/l:de"}, "de"},
      {{"/:de"}, "de"},
      {{"/language:de"}, ""},
      {{"/lang:german"}, "ge"},
      {{"/lang:fr", "/lang:it"}, "it"},
      {{"lang:de"}, ""},
      {{"/lang"}, ""},
  };
  for (const auto& c : cases) EXPECT_EQ(Language(c.args), c.code) << c.args[0];
}

TEST_F(StartupTest, LanguageCodeIsTwoAsciiLetters) {
  struct Case {
    std::vector<std::string> args;
    const char* code;
    const char* ignored;  // where the warning says a value was left out
  } cases[] = {
      {{"/lang:de"}, "de", ""},
      {{"/lang:DE"}, "de", ""},
      {{"/lang:deu"}, "de", ""},
      {{"/lang:.."}, "", "/lang:.."},
      {{"/lang:d"}, "", "/lang:d"},
      {{"/lang:d1"}, "", "/lang:d1"},
      {{"/lang:../x"}, "", "/lang:../x"},
      {{"/lang:\xc3\xa4"}, "", "/lang:\xc3\xa4"},
      {{"/lang:"}, "", ""},                          // nothing named, nothing to warn of
      {{"/lang:fr", "/lang:.."}, "fr", "/lang:.."},  // left out: the earlier one stays
  };
  for (const auto& c : cases) {
    // The last argument labels the case because, where there are two, it is the one left out.
    SCOPED_TRACE(c.args.back());
    EXPECT_EQ(Language(c.args), c.code);
    EXPECT_EQ(ProgramGlobals().IgnoredLanguage, c.ignored);
    EXPECT_EQ(LanguageWarning().empty(), std::string(c.ignored).empty());
  }
  // the configuration file's value, by the same rule
  const std::string appFolder = FDir / "config/Tessary5";
  WriteCfg(appFolder, "d1");
  EXPECT_EQ(Language({}), "");
  EXPECT_EQ(ProgramGlobals().IgnoredLanguage, appFolder + "/Tessary.cfg: LangID=d1");
  // The file still holds "d1" here, and the call before reported it. A valid command line value
  // must both win and leave no report behind, neither a new one nor the old one.
  EXPECT_EQ(Language({"/lang:it"}), "it");
  EXPECT_EQ(ProgramGlobals().IgnoredLanguage, "");
}

TEST_F(StartupTest, ConfigurationFileGivesTheLanguageUnlessTheCommandLineDoes) {
  const std::string appFolder = FDir / "config/Tessary5";
  WriteCfg(appFolder, "deu");
  EXPECT_EQ(Language({}), "de");
  EXPECT_EQ(ProgramGlobals().CfgFile, appFolder + "/Tessary.cfg");
  EXPECT_EQ(Language({"/lang:fr"}), "fr");
}

// Notepad saves with a byte order mark, PowerShell 5 in UTF-16: each is read.
TEST_F(StartupTest, ConfigurationFileInUtf16OrWithAMark) {
  using namespace std::string_literals;
  const std::string appFolder = FDir / "config/Tessary5";
  ForceDirectoriesLong(appFolder);
  // Widens ASCII only: each character gets a zero byte, after it in little endian and before it in
  // big endian, so '[' becomes 5B 00 or 00 5B. The s suffix matters, since a plain "\0" would
  // convert to an empty string and add nothing.
  auto utf16 = [](const std::string& Ascii, bool BigEndian) {
    std::string out = BigEndian ? "\xFE\xFF" : "\xFF\xFE";
    for (char c : Ascii) out += BigEndian ? "\0"s + c : std::string(1, c) + "\0"s;
    return out;
  };
  const std::pair<const char*, std::string> files[] = {
      {"mark", "\xEF\xBB\xBF[Language]\r\nLangID=it\r\n"},
      {"utf-16le", utf16("[Language]\r\nLangID=it\r\n", false)},
      {"utf-16be", utf16("[Language]\r\nLangID=it\r\n", true)},
  };
  for (const auto& [what, bytes] : files) {
    SCOPED_TRACE(what);
    test::WriteFileText(appFolder + "/Tessary.cfg", bytes);
    EXPECT_EQ(Language({}), "it");
  }
}

TEST_F(StartupTest, IniOptionMovesTheConfigurationFolder) {
  WriteCfg(FDir / "config/Other", "it");
  // Only the folder of the /ini path is taken. The file read there is still Tessary.cfg, not
  // x.ini.
  EXPECT_EQ(Language({"/ini:%APPPATH%/Other/x.ini"}), "it");
  EXPECT_EQ(ProgramGlobals().CfgFile, FDir / "config/Other/Tessary.cfg");
  // a relative path does not move it
  Language({"/ini:x.ini"});
  EXPECT_EQ(ProgramGlobals().CfgFile, FDir / "config/Tessary5/Tessary.cfg");
}

TEST_F(StartupTest, SystemLanguage) {
  // the C library's order: LC_ALL, LC_MESSAGES, LANG; LANGUAGE before them
  // only under a locale other than C
  struct Case {
    std::vector<std::pair<const char*, const char*>> vars;
    const char* code;
  } cases[] = {
      {{{"LANG", "de_DE.UTF-8"}}, "de"},
      {{{"LANG", "ja_JP.UTF-8"}}, ""},
      {{{"LC_ALL", "fr_FR"}}, "fr"},
      {{{"LC_MESSAGES", "it_IT"}, {"LANG", "de_DE"}}, "it"},
      {{{"LC_ALL", "C"}, {"LANG", "de_DE.UTF-8"}}, ""},
      {{{"LANGUAGE", "sv"}, {"LANG", "de_DE.UTF-8"}}, "sv"},
      {{{"LANGUAGE", "sv:de"}, {"LC_ALL", "C.UTF-8"}}, "sv"},
      {{{"LANGUAGE", "de"}, {"LC_ALL", "C"}}, ""},
      {{{"LANGUAGE", "de"}, {"LC_ALL", "POSIX"}, {"LANG", "de_DE.UTF-8"}}, ""},
      {{{"LANGUAGE", "sv"}}, ""},  // no locale named: C
      {{{"LANG", "C"}}, ""},
      {{{"LANG", "zz_ZZ"}}, ""},
  };
  for (const auto& c : cases) {
    // Each case starts with all four variables unset, so nothing set by the case before can decide
    // this one.
    for (const char* v : {"LANGUAGE", "LC_ALL", "LC_MESSAGES", "LANG"}) ::unsetenv(v);
    std::string trace;
    for (const auto& [name, value] : c.vars) {
      ::setenv(name, value, 1);
      trace += std::string(name) + "=" + value + " ";
    }
    EXPECT_EQ(SystemLanguageCode(), c.code) << trace;
  }
  // 0x0407 is sublanguage 1 in the bits from 10 up and primary language 0x07 below them; the low
  // part alone selects "de".
  EXPECT_EQ(LanguageCodeOfId(0x0407), "de");  // sublanguage bits are ignored
  EXPECT_EQ(LanguageCodeOfId(0x11), "");
}

TEST_F(StartupTest, PlaceholdersIgnoreCase) {
  // The expected name comes from the same system call wrapper the program has, so the test holds
  // under any account.
  const std::string user = GetUserLoginName();
  EXPECT_EQ(ExpandPlaceholders("%USERNAME%-%user%"), user + "-" + user);
  EXPECT_EQ(ExpandPlaceholders("%AppPath%/x"), FDir / "config/x");
  EXPECT_EQ(ExpandPlaceholders("%profile%"), FDir.Path());
  EXPECT_EQ(ExpandPlaceholders("%computer%"), GetComputerNetName());
  EXPECT_EQ(ExpandPlaceholders("no placeholder %unknown%"), "no placeholder %unknown%");
  // documents: the XDG user folder when configured
  ForceDirectoriesLong(FDir / "Docs");
  // SetUp only names this folder in XDG_CONFIG_HOME; it has to exist before user-dirs.dirs can be
  // written. The $HOME in that file resolves to the scratch folder.
  ForceDirectoriesLong(FDir / "config");
  test::WriteFileText(FDir / "config/user-dirs.dirs", "XDG_DOCUMENTS_DIR=\"$HOME/Docs\"\n");
  EXPECT_EQ(ExpandPlaceholders("%perspath%"), FDir / "Docs");
}

TEST_F(StartupTest, ProgramPaths) {
  std::string app, user, progFiles;
  GetProgramPaths(app, user, progFiles, true);
  EXPECT_EQ(app, FDir / "config/Tessary5/");
  // Nothing in the fixture or this test makes the folder beforehand, so GetProgramPaths itself
  // must have created it.
  EXPECT_TRUE(DirectoryExistsLong(app));
  EXPECT_EQ(ProgramGlobals().ProgPath, ProgramFolder());
  // This is the name of the running test executable, so renaming that build target means changing
  // this line too.
  EXPECT_EQ(ProgramGlobals().ProgName, "tsr_startup_tests");
  EXPECT_EQ(user.back(), '/');
  // a configuration folder that cannot be created falls back to the program's folder
  test::WriteFileText(FDir / "blocker", "");
  ::setenv("XDG_CONFIG_HOME", (FDir / "blocker").c_str(), 1);
  // XDG_CONFIG_HOME now names a regular file, so no folder can be made beneath it, even by root,
  // which a folder without write permission would not ensure.
  GetProgramPaths(app, user, progFiles, true);
  EXPECT_EQ(app, ProgramFolder());
}

}  // namespace
}  // namespace tsr
