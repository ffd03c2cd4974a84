// Entry of the desktop program: --help and --version without any window,
// else the program (ui/DesktopMain).
#include <QtGlobal>
#include <cstdio>
#include <cstring>
#include <string>

#include "engine/LibraryVersions.h"
#include "ui/DesktopMain.h"

using namespace tsr;

namespace {

// Answered before any window or display is needed, so it also works on a
// server or over ssh.
bool PrintVersionAsked(int argc, char** argv) {
  for (int i = 1; i < argc && std::strcmp(argv[i], "--") != 0; ++i) {
    if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0) {
      std::printf(
          "Usage: tsrestore-gui [/lang:xx] [/ini:PATH] [Qt options] [PATH]\n"
          "       tsrestore-gui --version\n\n"
          "Opens the restore window; PATH selects a backup folder, a zip archive or a file.\n\n"
          "  /lang:xx     language of the window\n"
          "  /ini:PATH    folder of Tessary.cfg\n"
          "  -h, --help   this text\n"
          "  --version    program and library versions\n\n"
          "The command line program is tsrestore (tsrestore --help).\n");
      return true;
    }
    if (std::strcmp(argv[i], "--version") != 0) continue;
    std::printf("tsrestore-gui %s\n", TSR_VERSION);
    for (const std::string& line : LinkedLibraryVersions()) std::printf("%s\n", line.c_str());
    std::printf("Qt %s\n", qVersion());
    return true;
  }
  return false;
}

}  // namespace

int main(int argc, char** argv) {
  if (PrintVersionAsked(argc, argv)) return 0;
  return RunDesktopProgram(argc, argv);
}
