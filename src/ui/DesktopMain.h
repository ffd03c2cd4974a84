// The desktop program from its command line to the end of its event loop,
// shared by tsrestore-gui and the screenshot tool (tools/screenshots).
#pragma once
#include <functional>
#include <string>
#include <vector>

namespace tsr {

class TMainForm;

// Language and folders first, then the application and its windows, then
// the event loop until the main window closes; answers the loop's result.
// Shown, when given, runs once the main window is on screen.
// The folder, archive or file named on the command line ("tsrestore-gui
// PATH", as a file manager starts it), made absolute against Cwd; empty
// when there is none. Options (/lang:xx, /ini:PATH, --name) are no path; a
// file:// URL names its file.
std::string StartPathArgument(const std::vector<std::string>& Args, const std::string& Cwd);

int RunDesktopProgram(int argc, char** argv, const std::function<void(TMainForm&)>& Shown = {});

}  // namespace tsr
