/*
 * Runs a program given as one command string and takes the password from the first line it prints.
 * The string is split into words, the program's output is read up to a bound, and the line is
 * judged in order: how the program ended, then whether there was a line, its length and whether it
 * is empty. Error texts name the program by its first word and leave its output out.
 */
#include "cli/PasswordCommand.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "cli/TerminalHost.h"
#include "platform/Process.h"
#include "util/CommandWords.h"
#include "util/TextFormat.h"
#include "util/Translate.h"
#include "util/Utf8.h"

namespace tsr::cli {

namespace {

// The password's bound, as for the password file; more output than this is never needed.
constexpr size_t kPasswordMax = 4096;
constexpr size_t kOutputMax = 64 * 1024;

void Wipe(std::string& S) {
  // Overwritten before clear(), which by itself only resets the length and leaves the characters
  // in the buffer.
  std::fill(S.begin(), S.end(), '\0');
  S.clear();
}

}  // namespace

bool PasswordFromCommand(const std::string& Command, std::string& Password, std::string& Error) {
  std::vector<std::string> words;
  if (!SplitCommandWords(Command, words, Error)) {
    Error = FormatText(Tr("--password-command: %s"), {Error});
    return false;
  }
  if (words.empty()) {
    Error = Tr("--password-command: no command given");
    return false;
  }
  TProgramResult r = RunProgram(words, kOutputMax);
  if (!r.Started) {
    Error = FormatText(Tr("the password command '%s' could not be run: %s"), {words[0], std::strerror(r.Errno)});
    return false;
  }
  const size_t end = r.Output.find('\n');
  std::string line = r.Output.substr(0, end);
  // A last line without a line end counts when the output was not cut: "abc" alone is a line. Cut
  // output with no line end is reported below as too long, not as missing.
  const bool hadLine = end != std::string::npos || (!r.Cut && !r.Output.empty());
  Wipe(r.Output);
  if (r.Signal != 0 || r.ExitStatus != 0) {
    Wipe(line);
    Error = r.Signal != 0 ? FormatText(Tr("the password command '%s' was ended by signal %s"),
                                       {words[0], std::to_string(r.Signal)})
                          : FormatText(Tr("the password command '%s' failed with exit status %s"),
                                       {words[0], std::to_string(r.ExitStatus)});
    return false;
  }
  // A program that ends its lines with CR LF would otherwise leave the CR in the password.
  if (!line.empty() && line.back() == '\r') line.pop_back();
#ifdef _WIN32
  Password = TextFileToUtf8(line, AnsiToUtf8);
#else
  Password = line;
#endif
  Wipe(line);
  if (!hadLine && !r.Cut) {
    Error = FormatText(Tr("the password command '%s' printed nothing"), {words[0]});
    return false;
  }
  if (!hadLine || Password.size() > kPasswordMax) {
    Wipe(Password);
    Error = FormatText(Tr("the first line the password command '%s' printed is longer than %s bytes"),
                       {words[0], std::to_string(kPasswordMax)});
    return false;
  }
  // Reached when the output starts with a line end: there was a line, but nothing on it.
  if (Password.empty()) {
    Error = FormatText(Tr("the first line the password command '%s' printed is empty"), {words[0]});
    return false;
  }
  return true;
}

std::string PasswordCommandFromEnvironment() {
#ifdef _WIN32
  return Utf8Environment("TSRESTORE_PASSWORD_COMMAND");
#else
  const char* env = std::getenv("TSRESTORE_PASSWORD_COMMAND");
  return env ? std::string(env) : std::string();
#endif
}

}  // namespace tsr::cli
