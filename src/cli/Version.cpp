/*
 * Builds the version text: the program's line, then one per library entry, each newline-ended.
 */
#include "cli/CliArgs.h"
#include "engine/LibraryVersions.h"

namespace tsr::cli {

std::string VersionText() {
  std::string text = "tsrestore " TSR_VERSION "\n";
  for (const std::string& line : LinkedLibraryVersions()) text += line + "\n";
  return text;
}

}  // namespace tsr::cli
