// The command line of tsrestore: subcommand, options, operands, and the
// start-up options (/lang:xx, /ini:PATH) that the language choice reads.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "engine/RestoreMain.h"
#include "util/PathPattern.h"

namespace tsr::cli {

// Commands that show a backup instead of restoring it, and cat, which
// restores one file to standard output.
enum class TBrowseCommand { None, Versions, Ls, Mount, Cat, Find, Diff, Days };

struct TCliArgs {
  TBrowseCommand Browse = TBrowseCommand::None;
  bool Help = false;
  std::string HelpCommand;  // "help dir", "dir --help": the command whose help is asked for
  bool Version = false;
  bool HasMode = false;
  TRestoreMode Mode = TRestoreMode::Files;
  std::vector<std::string> Operands;  // SOURCE..., FOLDER or BACKUP

  std::string Target;
  bool HasTarget = false;
  TOverwriteMode Overwrite = TOverwriteMode::Never;
  int32_t Tolerance = 2;
  bool IgnoreDst = false;
  bool KeepProtected = false;
  bool NoUnpack = false;
  std::string PasswordFile;
  bool HasPasswordFile = false;
  std::string PasswordCommand;  // run to print the password
  bool HasPasswordCommand = false;
  bool Yes = false;
  bool DryRun = false;
  bool Verify = false;
  bool Json = false;
  bool Quiet = false;
  bool Force = false;  // cat: write to a terminal too
  int Jobs = 0;        // files at once; 0: one per core it may use

  // Choosing what to restore: --include and --exclude in the order given
  // (made into Filter once every option is read, --ignore-case applying to
  // all of them), the list of --files-from, --strip-components.
  struct TPathRule {
    bool Include;
    std::string Pattern;
  };
  std::vector<TPathRule> PathRules;
  bool IgnoreCase = false;
  TPathFilter Filter;
  std::string FilesFrom;  // "-": standard input
  bool HasFilesFrom = false;
  bool NullSeparated = false;  // --null: the list's names end in NUL, not a line end
  int StripComponents = 0;
  // What a run says while it runs: -v a line per file, -vv with the reason;
  // --json-lines an object per event.
  int Verbose = 0;
  bool JsonLines = false;

  bool HasDate = false;
  TRestoreDate Date;
  std::string Mask = "*.*";
  std::string Drive;

  bool Recursive = false;  // ls SOURCE: the whole tree
  bool Newest = false;     // find: the newest version of each path only
  bool Oldest = false;     // find: the oldest
  bool HasFrom = false, HasTo = false;
  TRestoreDate From, To;  // diff

  // Arguments of the /lang:xx and /ini:PATH kind, in order.
  std::vector<std::string> StartupOptions;
};

// True for "/lang:de", "-l:de", "/:de", "/ini:PATH": a "/" or "-", a word
// that is a prefix of "lang" or "ini" (letter case ignored), a colon.
bool IsStartupOption(const std::string& Arg);

// Parses everything after the program name. False with Error set on a
// usage error.
bool ParseArgs(const std::vector<std::string>& Args, TCliArgs& Out, std::string& Error);

// Adds the sources of --files-from to Operands: one a line (its CR left
// out) or, with --null, one per NUL; empty ones are skipped. False with
// Error when the list cannot be read.
bool ReadFilesFrom(TCliArgs& Args, std::string& Error);

// Strict YYYY-MM-DD with a real calendar day.
bool ParseDate(const std::string& Text, TRestoreDate& Date);

// True when --json (or a unique prefix of it) is among the options, also
// when the rest of the command line cannot be parsed.
bool AsksForJson(const std::vector<std::string>& Args);
// The same for --json-lines.
bool AsksForJsonLines(const std::vector<std::string>& Args);

// The /lang:xx and /ini:PATH options among the arguments, found before the
// rest is parsed so that usage errors already speak the chosen language.
std::vector<std::string> StartupOptionsIn(const std::vector<std::string>& Args);

std::string UsageText();

// Every command's name, in the order the usage text lists them.
const std::vector<const char*>& CommandNames();
// "files, dir, ...": every command, for the messages that name them.
std::string CommandListText();
// The usage, description and options of one command (its name as
// CommandNames gives it, or a prefix files, dir and schedule take); false when there is no such command.
bool CommandHelpText(const std::string& Command, std::string& Text);

// The program's name and version, then one line per linked library.
std::string VersionText();

}  // namespace tsr::cli
