// Shared set-up of the window tests: one offscreen application for the
// whole test program, and the language the texts are checked in.
#pragma once
#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace tsr::uitest {

// Creates the offscreen application once; later calls do nothing.
void StartApp();
void UseLanguage(const char* Code);
inline void UseEnglish() { UseLanguage("en"); }
// The application, with its texts in English: the set-up of the dialog tests.
inline void StartAppInEnglish() {
  StartApp();
  UseEnglish();
}
// Runs Fn once a modal window is up (inside its event loop).
void WhileShown(std::function<void()> Fn);

#ifndef _WIN32
// Makes Depth nested folders of 200-character names below Root, each with
// mkdirat from the descriptor of the one above, so no path handed to the
// kernel is long, and writes Files (name, contents) into the deepest.
// Answers the deepest folder's full path.
std::string MakeDeepTree(const std::string& Root, int Depth,
                         const std::vector<std::pair<std::string, std::string>>& Files);
// Removes Root and everything below it, of any depth, from descriptors.
void RemoveTree(const std::string& Root);
#endif

}  // namespace tsr::uitest
