// Shared set-up of the window tests: one offscreen application for the
// whole test program, and the language the texts are checked in.
#pragma once
#include <functional>

namespace tsr::uitest {

// Creates the offscreen application once; later calls do nothing.
void StartApp();
void UseLanguage(const char* Code);
inline void UseEnglish() { UseLanguage("en"); }
// Runs Fn once a modal window is up (inside its event loop).
void WhileShown(std::function<void()> Fn);

}  // namespace tsr::uitest
