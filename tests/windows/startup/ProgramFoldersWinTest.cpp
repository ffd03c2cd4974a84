// Program folders on Windows: the known folders, and the settings folder
// %APPDATA%\Tessary5.
#include <gtest/gtest.h>

#include <windows.h>

#include "startup/LangUtils.h"
#include "startup/PlaceHolders.h"
#include "platform/FileLayer.h"
#include "platform/win/WinText.h"

namespace tsr {
namespace {

TEST(ProgramFoldersWin, AppDataIsTheRoamingFolderAndHoldsTessary5) {
  // Read wide, so a user name outside the ANSI code page survives, and checked for null and empty
  // before it is narrowed.
  const wchar_t* env = _wgetenv(L"APPDATA");
  ASSERT_TRUE(env && *env);
  const std::string appData = GetSpecialFolder(TSpecialFolder::AppData);
  EXPECT_TRUE(SamePath(win::Narrow(env), appData)) << appData;
  std::string app, user, progFiles;
  GetProgramPaths(app, user, progFiles, true);
  EXPECT_TRUE(SamePath(AddPathDelimiter(appData) + "Tessary5\\", app)) << app;
  EXPECT_TRUE(DirectoryExistsLong(app));
  EXPECT_EQ('\\', user.back());
  EXPECT_TRUE(DirectoryExistsLong(GetSpecialFolder(TSpecialFolder::Personal)));
  EXPECT_EQ(std::string::npos, app.find('/'));  // one delimiter throughout
}

TEST(ProgramFoldersWin, PlaceholdersExpandToTheKnownFolders) {
  const std::string appData = GetSpecialFolder(TSpecialFolder::AppData);
  // %AppPath% stands for the roaming folder itself here, not for the Tessary5 folder below it that
  // GetProgramPaths gives.
  EXPECT_TRUE(SamePath(appData + "\\x.ini", ExpandPlaceholders("%AppPath%\\x.ini")));
}

}  // namespace
}  // namespace tsr
