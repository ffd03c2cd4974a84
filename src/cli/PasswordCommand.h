// --password-command and TSRESTORE_PASSWORD_COMMAND: the password is the
// first line a program prints.
#pragma once
#include <string>

namespace tsr::cli {

// Runs Command (split into words, no shell) and takes the first line of its
// standard output, its line end not part of it. False with Error (which
// never holds the output) when it cannot run, fails, or prints no line.
bool PasswordFromCommand(const std::string& Command, std::string& Password, std::string& Error);

// TSRESTORE_PASSWORD_COMMAND, empty when unset.
std::string PasswordCommandFromEnvironment();

}  // namespace tsr::cli
