/*
 * Starts the window tests' application, switches their language, and builds and deletes folder
 * trees too deep for one path. The tree functions walk by descriptor, one folder name per call,
 * and report failure only through an empty path.
 */
#include "UiTestSupport.h"

#include <QApplication>
#include <QTimer>
#ifndef _WIN32
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif
#include <string>
#include <vector>

#include "startup/LangUtils.h"

namespace tsr::uitest {

void StartApp() {
  if (qobject_cast<QApplication*>(QCoreApplication::instance())) return;
  qputenv("QT_QPA_PLATFORM", "offscreen");
  // QApplication keeps references to argc and argv, so they must outlive this call.
  static int argc = 1;
  static char arg0[] = "tsr_ui_tests";
  static char* argv[] = {arg0, nullptr};
  new QApplication(argc, argv);  // lives as long as the process
}

void UseLanguage(const char* Code) {
  SetCommandLine(std::vector<std::string>{std::string("/lang:") + Code});
  InitTranslation("Tessary5/", "Tessary.cfg", {});
}

// The zero timer fires in the next event loop to run, so call this before the window's exec().
void WhileShown(std::function<void()> Fn) { QTimer::singleShot(0, qApp, std::move(Fn)); }

#ifndef _WIN32
std::string MakeDeepTree(const std::string& Root, int Depth,
                         const std::vector<std::pair<std::string, std::string>>& Files) {
  std::string path = Root;
  int fd = ::open(Root.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
  for (int i = 0; i < Depth && fd >= 0; ++i) {
    // Each level adds 201 characters with its slash: Depth 30 adds 6030, beyond Linux's PATH_MAX
    // of 4096.
    const std::string name(200, static_cast<char>('a' + i % 26));
    ::mkdirat(fd, name.c_str(), 0755);
    // A failed mkdirat shows up here, while a folder that already exists is reused.
    const int next = ::openat(fd, name.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    ::close(fd);
    fd = next;
    path += '/' + name;
  }
  if (fd < 0) return {};
  for (const auto& [name, text] : Files) {
    const int f = ::openat(fd, name.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    const bool ok = f >= 0 && ::write(f, text.data(), text.size()) == static_cast<ssize_t>(text.size());
    if (f >= 0) ::close(f);
    // One failed or short write empties the answer, though the remaining files are still written.
    if (!ok) path.clear();
  }
  ::close(fd);
  return path;
}

namespace {
// Empties the folder Name in Dir, depth first, and removes it.
void RemoveBelow(int Dir, const char* Name) {
  // O_NOFOLLOW keeps a symbolic link's target from being emptied.
  const int fd = ::openat(Dir, Name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd >= 0) {
    std::vector<std::string> names;
    // closedir closes the duplicate, leaving fd open for unlinkat.
    if (DIR* d = ::fdopendir(::dup(fd))) {
      while (dirent* e = ::readdir(d))
        if (std::string(e->d_name) != "." && std::string(e->d_name) != "..") names.emplace_back(e->d_name);
      ::closedir(d);
    }
    for (const std::string& n : names)
      if (::unlinkat(fd, n.c_str(), 0) != 0) RemoveBelow(fd, n.c_str());
    ::close(fd);
  }
  ::unlinkat(Dir, Name, AT_REMOVEDIR);
}
}  // namespace

void RemoveTree(const std::string& Root) { RemoveBelow(AT_FDCWD, Root.c_str()); }
#endif

}  // namespace tsr::uitest
