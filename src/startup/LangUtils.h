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
std::string SelectLanguage();
std::string ReadLanguageOption();
std::string SystemLanguageCode();
// Primary language identifier of the user's interface language, 0 when unknown.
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
