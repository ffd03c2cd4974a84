// Running another program and reading what it prints: the password command.
#pragma once
#include <cstddef>
#include <string>
#include <vector>

namespace tsr {

struct TProgramResult {
  bool Started = false;  // false: the program could not be run; Errno says why
  int Errno = 0;
  int ExitStatus = -1;  // its exit status; -1 when a signal ended it
  int Signal = 0;       // that signal (never on Windows)
  std::string Output;   // standard output, up to the limit
  bool Cut = false;     // it printed more than the limit; the rest was not read
};

// Runs Argv[0] (searched on PATH) with the arguments Argv[1..], no shell in
// between; standard input and standard error are this program's, standard
// output is read up to Limit bytes and the program waited for.
TProgramResult RunProgram(const std::vector<std::string>& Argv, size_t Limit);
// Each side's RunProgram, for an Argv that is not empty.
TProgramResult RunProgramHere(const std::vector<std::string>& Argv, size_t Limit);

// One argument as the Windows C runtime splits a command line back into
// arguments: quoted when it holds a space, a tab or a quote, or is empty,
// with backslashes doubled before a quote. Shared so that it is tested everywhere.
std::string QuoteWindowsArgument(const std::string& Arg);

}  // namespace tsr
