// A command line split into words as a POSIX shell splits quoted words, with
// no expansion: blanks separate words; '...' keeps everything inside; "..."
// keeps everything but a backslash before $ ` " \ or a line end; a backslash
// outside quotes keeps the next character (and a backslash-newline is no character).
// No variables, globs, tildes, redirections or pipes: $HOME and * stay as written.
#pragma once
#include <string>
#include <vector>

namespace tsr {

// False with Error on an open quote or a backslash at the end.
bool SplitCommandWords(const std::string& Text, std::vector<std::string>& Words, std::string& Error);

}  // namespace tsr
