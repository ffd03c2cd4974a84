#include "platform/Process.h"

#include <cerrno>

namespace tsr {

TProgramResult RunProgram(const std::vector<std::string>& Argv, size_t Limit) {
  if (!Argv.empty()) return RunProgramHere(Argv, Limit);
  TProgramResult r;
  r.Errno = EINVAL;
  return r;
}

std::string QuoteWindowsArgument(const std::string& Arg) {
  if (!Arg.empty() && Arg.find_first_of(" \t\n\v\"") == std::string::npos) return Arg;
  std::string out = "\"";
  size_t slashes = 0;
  for (char c : Arg) {
    if (c == '\\') {
      ++slashes;
      continue;
    }
    // backslashes before a quote are doubled, and the quote escaped
    out.append(c == '"' ? 2 * slashes + 1 : slashes, '\\');
    slashes = 0;
    out += c;
  }
  // those before the closing quote are doubled too
  out.append(2 * slashes, '\\');
  return out + "\"";
}

}  // namespace tsr
