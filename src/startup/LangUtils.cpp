#include "startup/LangUtils.h"

#include "util/IniFile.h"
#ifdef _WIN32
#include "platform/win/WinText.h"
#else
#include <libintl.h>
#endif
#include <locale.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <cstring>

#include "startup/PlaceHolders.h"
#include "platform/FileLayer.h"
#include "platform/SystemInfo.h"
#include "util/TextFormat.h"
#include "util/Translate.h"

namespace tsr {
namespace {

struct LangId {
  uint16_t id;
  const char* code;
};
// Row order matters: LanguageCodeOfId searches just the first 27 rows, bg to lt, so a new catalog
// language goes before ja and that bound grows with it.
constexpr LangId kLanguages[] = {{0x02, "bg"},
                                 {0x05, "cs"},
                                 {0x06, "da"},
                                 {0x07, "de"},
                                 {0x08, "el"},
                                 {0x09, "en"},
                                 {0x0A, "es"},
                                 {0x0B, "fi"},
                                 {0x0C, "fr"},
                                 {0x0E, "hu"},
                                 {0x10, "it"},
                                 {0x13, "nl"},
                                 {0x14, "no"},
                                 {0x15, "pl"},
                                 {0x16, "pt"},
                                 {0x18, "ro"},
                                 {0x19, "ru"},
                                 {0x1A, "hr"},
                                 {0x1B, "sk"},
                                 {0x1C, "sq"},
                                 {0x1D, "sv"},
                                 {0x1F, "tr"},
                                 {0x22, "uk"},
                                 {0x24, "sl"},
                                 {0x25, "et"},
                                 {0x26, "lv"},
                                 {0x27, "lt"},
                                 // identifiers outside the table still name their language
                                 {0x11, "ja"},
                                 {0x04, "zh"},
                                 {0x12, "ko"},
                                 {0x01, "ar"},
                                 {0x0D, "he"}};

std::string FirstTwo(const std::string& s) { return s.substr(0, 2); }

std::string FolderOf(const std::string& path) {
  auto slash = path.find_last_of(PathDelim);
  return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

std::string ReadIniValue(const std::string& file, const char* section, const char* key) {
  CSimpleIniA ini;
  if (!LoadSettingsFile(ini, file)) return {};
  const char* v = ini.GetValue(section, key, "");
  return v ? v : "";
}

// A language code is two ASCII letters, in lower case; a longer value
// counts by its first two. Anything else names no language.
bool LanguageCodeOf(const std::string& Value, std::string& Code) {
  Code = FirstTwo(Value);
  if (Code.size() != 2) return false;
  for (char& c : Code) {
    if (!std::isalpha(static_cast<unsigned char>(c)) || static_cast<unsigned char>(c) >= 0x80) return false;
    c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  }
  return true;
}

// A value that names no language is left out; the warning says where it was.
void TakeLanguage(const std::string& Value, const std::string& Where, std::string& Code) {
  if (Value.empty()) return;
  std::string c;
  if (LanguageCodeOf(Value, c))
    Code = c;
  else
    ProgramGlobals().IgnoredLanguage = Where;
}

// Extra domains gathered over the calls of InitTranslation, without duplicates; a later call binds
// the earlier ones again too.
std::vector<std::string> g_resDomains;

}  // namespace

TProgramGlobals& ProgramGlobals() {
  static TProgramGlobals g;
  return g;
}

void SetCommandLine(const std::vector<std::string>& Args) { ProgramGlobals().Args = Args; }

void SetCommandLine(int argc, char** argv) {
  std::vector<std::string> args;
  for (int i = 1; i < argc; ++i) args.emplace_back(argv[i]);
  SetCommandLine(args);
}

std::string ProgramFolder() {
  std::string exe = ExecutablePath();
  return exe.empty() ? std::string("./") : FolderOf(exe);
}

namespace {

bool IsCLocale(const char* Name) { return !Name || std::strcmp(Name, "C") == 0 || std::strcmp(Name, "POSIX") == 0; }

uint16_t IdOfName(const std::string& Name) {
  const std::string code = FirstTwo(Name);
  for (const auto& l : kLanguages)
    if (code == l.code) return l.id;
  return 0;  // "C", "POSIX", "C.UTF-8" among others: no language
}

}  // namespace

uint16_t GetUserUILanguage() {
  // the C library's order: the locale of LC_ALL, else LC_MESSAGES, else
  // LANG; LANGUAGE goes first only under a locale other than C
  const char* locale = nullptr;
  for (const char* var : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
    const char* v = std::getenv(var);
    if (v && *v) {
      locale = v;
      break;
    }
  }
  const char* language = std::getenv("LANGUAGE");
  const bool hasLanguage = language && *language;
#ifdef _WIN32
  // no locale named: the display language, not C
  if (!locale) return hasLanguage ? IdOfName(language) : GetUserDefaultUILanguage();
#endif
  if (IsCLocale(locale)) return 0;
  return IdOfName(hasLanguage ? language : locale);
}

// The mask keeps the low ten bits, the primary language, and drops the region: 0x0407 & 0x3FF is
// 0x07, "de". An identifier such as 0x11 is in the table but past the bound, so it gives an empty
// code.
std::string LanguageCodeOfId(uint16_t Id) {
  // only the identifiers of the first table name a catalog language
  for (size_t i = 0; i < 27; ++i)
    if (kLanguages[i].id == (Id & 0x3FF)) return kLanguages[i].code;
  return {};
}

std::string SystemLanguageCode() { return LanguageCodeOfId(GetUserUILanguage()); }

std::string ReadLanguageOption() {
  auto& g = ProgramGlobals();
  g.IgnoredLanguage.clear();
  std::string code, iniPath;
  for (const auto& arg : g.Args) {
    if (arg.empty() || (arg[0] != '/' && arg[0] != '-')) continue;
    std::string rest = arg.substr(1);
    if (rest.find(':') == std::string::npos) continue;
    std::string value = rest;
    if (ReadKeyPrefix(value, "lang")) {
      TakeLanguage(value, arg, code);
    } else if (value = rest; ReadKeyPrefix(value, "ini")) {
      iniPath = ExpandPlaceholders(value);
    }
  }
  std::string folder;
  if (IsAbsolutePath(iniPath)) {
    folder = FolderOf(iniPath);
  } else {
    std::string app = GetSpecialFolder(TSpecialFolder::AppData);
    folder = app.empty() ? ProgramFolder() : AddPathDelimiter(app) + g.ProgSubDir;
  }
  if (g.CfgFile.empty()) {
    std::string exe = ExecutablePath();
    g.CfgFile = ChangeExt(exe.substr(exe.find_last_of(PathDelim) + 1), "cfg");
  }
  g.CfgFile = MakeFileName(folder, g.CfgFile, "");
  if (code.empty()) {
    const std::string id = ReadIniValue(g.CfgFile, "Language", "LangID");
    TakeLanguage(id, g.CfgFile + ": LangID=" + id, code);
  }
  return code;
}

std::string LanguageWarning() {
  const std::string& where = ProgramGlobals().IgnoredLanguage;
  if (where.empty()) return {};
  return FormatText(Tr("%s: not a language code of two letters, such as de; ignored"), {where});
}

std::string SelectLanguage() {
  std::string code = ReadLanguageOption();
#ifdef _WIN32
  // the catalogs are read by the program itself: it picks the system's language
  if (code.empty()) code = SystemLanguageCode();
#endif
  return code;
}

std::string LocaleDir() {
  const char* env = std::getenv("TSR_LOCALEDIR");
  if (env && *env) return env;
  const std::string prog = ProgramFolder();
  for (const std::string& dir : {prog + "locale", prog + "../share/locale"}) {
    if (DirectoryExistsLong(dir + "/de/LC_MESSAGES")) return dir;
  }
#ifdef TSR_BUILD_LOCALEDIR
  if (DirectoryExistsLong(TSR_BUILD_LOCALEDIR "/de/LC_MESSAGES")) return TSR_BUILD_LOCALEDIR;
#endif
  return TSR_INSTALL_LOCALEDIR;
}

void SetMessagesLocale() {
#ifdef _WIN32
  ::setlocale(LC_NUMERIC, "C");  // the catalogs are read without the C library: only numbers keep the C form
#else
  const std::string& code = ProgramGlobals().Language;
  if (!code.empty()) {
    // gettext ignores LANGUAGE under the "C" and "POSIX" locales; any UTF-8
    // locale that exists lets it through
    const char* msgs = ::setlocale(LC_MESSAGES, nullptr);
    if (!msgs || std::strcmp(msgs, "C") == 0 || std::strcmp(msgs, "POSIX") == 0) {
      std::string region = code;
      for (char& c : region) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
      // The region is just the code in capitals: "de" gives "de_DE.UTF-8". Where that names no
      // installed locale, setlocale returns null, changes nothing and the loop tries the next
      // name.
      const std::string native = code + "_" + region + ".UTF-8";
      for (const char* name : {native.c_str(), "C.UTF-8", "C.utf8", "en_US.UTF-8", "en_GB.UTF-8"})
        if (::setlocale(LC_MESSAGES, name)) break;
    }
  }
  // numbers keep the C form inside the program
  ::setlocale(LC_NUMERIC, "C");
#endif
}

void InitTranslation(const std::string& ProgSubDir, const std::string& CfgName,
                     const std::vector<std::string>& ResDomains) {
  auto& g = ProgramGlobals();
  g.ProgSubDir = AddPathDelimiter(ProgSubDir);
  if (!CfgName.empty()) g.CfgFile = CfgName;
  for (const auto& d : ResDomains)
    if (std::find(g_resDomains.begin(), g_resDomains.end(), d) == g_resDomains.end()) g_resDomains.push_back(d);

  std::string code = SelectLanguage();
  ::setlocale(LC_ALL, "");
#ifndef _WIN32
  // Without a choice of the program's own, gettext's order decides
  // (LC_ALL=C speaks English whatever LANGUAGE says). Only a locale named
  // but not installed, which leaves the C library at C, gets its language
  // here, so that LANG=de_DE.UTF-8 still speaks German there.
  if (code.empty() && IsCLocale(::setlocale(LC_MESSAGES, nullptr))) code = SystemLanguageCode();
  if (!code.empty()) ::setenv("LANGUAGE", code.c_str(), 1);
#endif
  g.Language = code;
  // the separator is read once for display, before numbers go back to the C form
  InitDecimalSeparator();
  SetMessagesLocale();
  const std::string dir = LocaleDir();
  std::vector<std::string> domains = {kDomainDefault, kDomainDialogs, kDomainUnits};
  domains.insert(domains.end(), g_resDomains.begin(), g_resDomains.end());
#ifdef _WIN32
  UseCatalogs(dir, code, domains);
#else
  for (const auto& d : domains) {
    ::bindtextdomain(d.c_str(), dir.c_str());
    ::bind_textdomain_codeset(d.c_str(), "UTF-8");
  }
  ::textdomain(kDomainDefault);
#endif
}

// Also fills ProgPath and ProgName in the globals. With Create, a folder that can't be made is
// replaced by the program's folder; without it, AppPath may name a folder that doesn't exist.
void GetProgramPaths(std::string& AppPath, std::string& UserPath, std::string& ProgFilesPath, bool Create) {
  auto& g = ProgramGlobals();
  g.ProgPath = ProgramFolder();
  std::string exe = ExecutablePath();
  g.ProgName = RemoveExt(exe.substr(exe.find_last_of(PathDelim) + 1));
  std::string app = GetSpecialFolder(TSpecialFolder::AppData);
  if (app.empty()) {
    AppPath = g.ProgPath;
  } else {
    AppPath = AddPathDelimiter(app) + (g.ProgSubDir.empty() ? std::string("Tessary5") + PathDelim : g.ProgSubDir);
    if (Create && !ForceDirectoriesLong(AppPath)) AppPath = g.ProgPath;
  }
  UserPath = AddPathDelimiter(GetSpecialFolder(TSpecialFolder::Personal));
  ProgFilesPath = AddPathDelimiter(GetSpecialFolder(TSpecialFolder::ProgramFiles));
}

void GetProgramPaths(std::string& AppPath, std::string& UserPath) {
  std::string progFiles;
  GetProgramPaths(AppPath, UserPath, progFiles, true);
}

}  // namespace tsr
