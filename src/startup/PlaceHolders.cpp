/*
 * Replaces the placeholders in an option's text with folders and names of this user and system.
 * ExpandPlaceholders sends one string through a fixed chain of ReplaceAllNoCase calls. The folder
 * lookups go through GetSpecialFolder, which asks the shell on Windows and the XDG settings
 * elsewhere. A value is looked up only when its placeholder occurs in the text, and nothing is
 * kept between calls.
 */
#include "startup/PlaceHolders.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <sstream>
#include <functional>

#include "startup/LangUtils.h"
#include "platform/FileLayer.h"
#include "platform/SystemInfo.h"
#ifdef _WIN32
#include <shlobj.h>

#include "platform/win/WinText.h"
#endif

namespace tsr {
namespace {

std::string Lower(std::string s) {
  for (auto& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

// Stops at one character, so the root folder stays "/" instead of becoming empty.
std::string StripDelim(std::string s) {
  while (s.size() > 1 && s.back() == PathDelim) s.pop_back();
  return s;
}

#ifndef _WIN32
std::string ConfigHome() {
  const char* xdg = std::getenv("XDG_CONFIG_HOME");
  // A relative or empty value is ignored, as the XDG rules demand, and ".config" in the home
  // folder is used.
  if (xdg && *xdg == '/') return StripDelim(xdg);
  std::string home = GetUserProfileDir();
  return home.empty() ? std::string() : AddPathDelimiter(home) + ".config";
}

// A folder named in ~/.config/user-dirs.dirs (XDG_DOCUMENTS_DIR and the like).
std::string XdgUserDir(const std::string& key, const std::string& fallback) {
  const std::string home = GetUserProfileDir();
  // a regular file only, as every settings file: a FIFO there would block
  std::string text;
  bool found = false;
  ReadRegularFile(ConfigHome() + "/user-dirs.dirs", kSettingsMaxBytes, text, found);
  std::istringstream f(text);
  std::string line;
  while (std::getline(f, line)) {
    // The key must start the line and be followed directly by "=", so lines commented out with "#"
    // do not match.
    if (line.rfind(key + "=", 0) != 0) continue;
    std::string v = line.substr(key.size() + 1);
    if (v.size() >= 2 && v.front() == '"' && v.back() == '"') v = v.substr(1, v.size() - 2);
    // The five characters of "$HOME" are cut off: with home "/home/u", "$HOME/Desk" leaves "/Desk"
    // and gives "/home/u/Desk".
    if (v.rfind("$HOME", 0) == 0) v = home + v.substr(5);
    // The first absolute value wins, whether or not the folder exists; a relative one is passed
    // over and the search goes on.
    if (!v.empty() && v[0] == '/') return StripDelim(v);
  }
  std::string dir = AddPathDelimiter(home) + fallback;
  // Unlike a configured folder, the fallback must exist; otherwise the home folder itself is the
  // answer.
  return DirectoryExistsLong(dir) ? dir : StripDelim(home);
}
#endif

// The key must be given in lower case, as it is sought in a lowered copy. Lower works byte by byte
// and keeps the length, so positions in the copy fit the text. With key "%user%" and value "x",
// "A%User%B" has its hit at 1, goes on at 7 and becomes "AxB". Inserted values are not searched
// again here.
void ReplaceAllNoCase(std::string& text, const std::string& key, const std::function<std::string()>& value) {
  std::string lower = Lower(text);
  if (lower.find(key) == std::string::npos) return;
  const std::string v = value();
  std::string out;
  size_t pos = 0;
  for (size_t hit; (hit = lower.find(key, pos)) != std::string::npos; pos = hit + key.size()) {
    out.append(text, pos, hit - pos);
    out += v;
  }
  out.append(text, pos, std::string::npos);
  text = out;
}

}  // namespace

#ifdef _WIN32
std::string GetSpecialFolder(TSpecialFolder Folder) {
  // the known folders; %APPDATA% is the roaming application data
  const KNOWNFOLDERID* id = nullptr;
  switch (Folder) {
    case TSpecialFolder::Personal:
      id = &FOLDERID_Documents;
      break;
    case TSpecialFolder::AppData:
      id = &FOLDERID_RoamingAppData;
      break;
    case TSpecialFolder::Desktop:
      id = &FOLDERID_Desktop;
      break;
    case TSpecialFolder::Favorites:
      id = &FOLDERID_Favorites;
      break;
    case TSpecialFolder::ProgramFiles:
      id = &FOLDERID_ProgramFiles;
      break;
  }
  PWSTR path = nullptr;
  std::string out;
  if (id && SHGetKnownFolderPath(*id, KF_FLAG_DEFAULT, nullptr, &path) == S_OK) out = win::Narrow(path);
  // The buffer has to be freed even when the call failed; null is allowed.
  CoTaskMemFree(path);
  if (out.empty() && Folder == TSpecialFolder::AppData) {
    const wchar_t* env = _wgetenv(L"APPDATA");
    if (env && *env) out = win::Narrow(env);
  }
  return StripDelim(out);
}
#else
std::string GetSpecialFolder(TSpecialFolder Folder) {
  switch (Folder) {
    case TSpecialFolder::Personal:
      return XdgUserDir("XDG_DOCUMENTS_DIR", "Documents");
    case TSpecialFolder::AppData:
      return ConfigHome();
    case TSpecialFolder::Desktop:
      return XdgUserDir("XDG_DESKTOP_DIR", "Desktop");
    case TSpecialFolder::Favorites:
      return XdgUserDir("XDG_BOOKMARKS_DIR", "Bookmarks");
    case TSpecialFolder::ProgramFiles:
      return "/usr";
  }
  return {};
}
#endif

std::string ExpandPlaceholders(const std::string& Text) {
  std::string t = Text;
  // Each step searches the result of the one before. A documents folder whose name contains
  // "%user%" is therefore expanded further down, while a login name containing "%apppath%" stays
  // as it is.
  ReplaceAllNoCase(t, "%perspath%", [] { return GetSpecialFolder(TSpecialFolder::Personal); });
  ReplaceAllNoCase(t, "%apppath%", [] { return GetSpecialFolder(TSpecialFolder::AppData); });
  ReplaceAllNoCase(t, "%profile%", [] { return StripDelim(GetUserProfileDir()); });
  ReplaceAllNoCase(t, "%desktop%", [] { return GetSpecialFolder(TSpecialFolder::Desktop); });
  ReplaceAllNoCase(t, "%favorites%", [] { return GetSpecialFolder(TSpecialFolder::Favorites); });
  ReplaceAllNoCase(t, "%progfiles%", [] { return GetSpecialFolder(TSpecialFolder::ProgramFiles); });
  // ProgramFolder ends with "/"; without the strip, "%progpath%/x" would get two.
  ReplaceAllNoCase(t, "%progpath%", [] { return StripDelim(ProgramFolder()); });
  ReplaceAllNoCase(t, "%username%", [] { return GetUserLoginName(); });
  ReplaceAllNoCase(t, "%computername%", [] { return GetComputerNetName(); });
  ReplaceAllNoCase(t, "%user%", [] { return GetUserLoginName(); });
  ReplaceAllNoCase(t, "%computer%", [] { return GetComputerNetName(); });
  return t;
}

}  // namespace tsr
