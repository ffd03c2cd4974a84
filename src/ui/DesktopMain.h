// The desktop program from its command line to the end of its event loop,
// shared by tsrestore-gui and the screenshot tool (tools/screenshots).
#pragma once
#include <functional>

namespace tsr {

class TMainForm;

// Language and folders first, then the application and its windows, then
// the event loop until the main window closes; answers the loop's result.
// Shown, when given, runs once the main window is on screen.
int RunDesktopProgram(int argc, char** argv, const std::function<void(TMainForm&)>& Shown = {});

}  // namespace tsr
