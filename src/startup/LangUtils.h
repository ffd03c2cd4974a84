// Program folders, the choice of the user-interface language and the text
// domains, settled once at start-up before any window or worker exists.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace tsr {

// Set once at start-up, read-only afterwards.
struct TProgramGlobals {
  std::string ProgSubDir;         // product folder below the per-user configuration folder
  std::string CfgFile;            // "Tessary.cfg", then its full path
  std::string ProgPath;           // folder of the executable, with a trailing "/"
  std::string ProgName;           // executable's name without extension
  std::string Language;           // code in use; empty: the system's choice
  std::vector<std::string> Args;  // command-line arguments after the program name
  std::string IgnoredLanguage;    // where a value that names no language was met; empty: none
};
TProgramGlobals& ProgramGlobals();

// Keeps the command line for ReadLanguageOption and the path of the executable.
void SetCommandLine(int argc, char** argv);
void SetCommandLine(const std::vector<std::string>& Args);

void InitTranslation(const std::string& ProgSubDir, const std::string& CfgName,
                     const std::vector<std::string>& ResDomains);
// Lets gettext follow the chosen language also when the environment's
// locale is C or POSIX, and keeps numbers in the C form. InitTranslation
// calls it; call it again after anything that resets the locale (the Qt
// application's constructor does).
void SetMessagesLocale();
// The language named by /lang: or the configuration file (on Windows, else
// the system's); empty: gettext's choice from the environment.
std::string SelectLanguage();
// The warning about a language value that was ignored, in the chosen
// language; empty when there was none.
std::string LanguageWarning();
std::string ReadLanguageOption();
std::string SystemLanguageCode();
// Primary language identifier of the user's interface language, 0 when unknown
// or C: the environment in the C library's order (LC_ALL, LC_MESSAGES, LANG,
// with LANGUAGE before them under a locale other than C), on Windows then
// the display language.
uint16_t GetUserUILanguage();
// Language code of a primary language identifier; empty when not in the table.
std::string LanguageCodeOfId(uint16_t Id);

void GetProgramPaths(std::string& AppPath, std::string& UserPath, std::string& ProgFilesPath, bool Create);
void GetProgramPaths(std::string& AppPath, std::string& UserPath);
// Folder of the executable with a trailing "/".
std::string ProgramFolder();
// Folder that holds the message catalogs in use.
std::string LocaleDir();

}  // namespace tsr
