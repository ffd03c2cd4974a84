// tsrestore cat SOURCE: the restored bytes of one stored file or zip entry
// on standard output, as they are decoded.
#pragma once
#include <string>

#include "cli/CliArgs.h"

namespace tsr::cli {

// Answers the exit status: 0 when the data checked out, 1 when it did not
// (said on standard error), 2 for a terminal as output without --force.
// Password: the one given (file or environment), null without one; a
// terminal is asked otherwise, and again after a wrong one. BrokenPipe is
// set when the reader went away.
int RunCat(const TCliArgs& Args, const std::string* Password, std::string& Error, bool& BrokenPipe);

}  // namespace tsr::cli
