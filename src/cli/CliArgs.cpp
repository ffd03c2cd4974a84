/*
 * Parses the command line into TCliArgs and builds the help text. ParseArgs lets ParseArgsAsGiven
 * sort the arguments into startup options, options and positional words; each option goes through
 * the tables to Apply, then ParseBrowse or ParseMode takes the command and the combinations are
 * checked. Separators and the path filter are done last, when the whole line is known.
 * ReadFilesFrom is a later step of its own that appends to the operands. AsksFor and
 * StartupOptionsIn walk the raw arguments themselves, so they give an answer even for a line that
 * the parser refuses.
 */
#include "cli/CliArgs.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#endif

#include "platform/FileLayer.h"
#include "util/TextFormat.h"
#include "util/Translate.h"
#ifdef _WIN32
#include "platform/win/WinText.h"
#endif

namespace tsr::cli {

namespace {

// The last day whose cut-off still holds every 32-bit file time: 0xFFFFFFFF
// is 2106-02-07 06:28:15 UTC, the latest time a stored file can have.
constexpr const char* kLastDay = "2106-02-07";

// ParseDate has to come first, since the comparison of texts holds only for the fixed
// ten-character form. 2106-02-08 is a real day and passes ParseDate, but as text it is greater
// than kLastDay and is refused.
bool ParseDayOption(const char* Name, const std::string& Value, TRestoreDate& Date, std::string& Error) {
  if (!ParseDate(Value, Date)) {
    Error = FormatText(Tr("--%s takes a day as YYYY-MM-DD, not '%s'"), {Name, Value});
    return false;
  }
  if (Value > kLastDay) {  // both YYYY-MM-DD: the text orders as the days
    Error = FormatText(Tr("--%s takes days up to %s, not '%s'"), {Name, kLastDay, Value});
    return false;
  }
  return true;
}

// Ties the option tables to the switch in Apply. That switch has no default and ends in success,
// so a value added here without a case there would be accepted and do nothing.
enum class TOpt {
  Target,
  Overwrite,
  Tolerance,
  IgnoreDst,
  KeepProtected,
  NoUnpack,
  PasswordFile,
  Yes,
  DryRun,
  Verify,
  Json,
  Quiet,
  Help,
  Version,
  Date,
  Mask,
  Drive,
  Jobs,
  Force,
  Include,
  Exclude,
  IgnoreCase,
  FilesFrom,
  Null,
  StripComponents,
  Verbose,
  JsonLines,
  PasswordCommand,
  Recursive,
  Newest,
  Oldest,
  From,
  To,
};

// HasValue decides whether the next argument belongs to the option. The parser, AsksFor and
// StartupOptionsIn go by it, so a wrong entry shifts the meaning of what follows in all three.
struct TLongOpt {
  const char* Name;
  bool HasValue;
  TOpt Id;
};

// The order does not matter to FindLong, but a new name can end a short form that is in use:
// "--ov" means overwrite only as long as no other name begins that way.
constexpr TLongOpt kLongOpts[] = {
    {"target", true, TOpt::Target},
    {"overwrite", true, TOpt::Overwrite},
    {"tolerance", true, TOpt::Tolerance},
    {"ignore-dst", false, TOpt::IgnoreDst},
    {"keep-protected", false, TOpt::KeepProtected},
    {"no-unpack", false, TOpt::NoUnpack},
    {"password-file", true, TOpt::PasswordFile},
    {"yes", false, TOpt::Yes},
    {"dry-run", false, TOpt::DryRun},
    {"verify", false, TOpt::Verify},
    {"json", false, TOpt::Json},
    {"quiet", false, TOpt::Quiet},
    {"help", false, TOpt::Help},
    {"date", true, TOpt::Date},
    {"mask", true, TOpt::Mask},
    {"drive", true, TOpt::Drive},
    {"version", false, TOpt::Version},
    {"jobs", true, TOpt::Jobs},
    {"force", false, TOpt::Force},
    {"include", true, TOpt::Include},
    {"exclude", true, TOpt::Exclude},
    {"ignore-case", false, TOpt::IgnoreCase},
    {"files-from", true, TOpt::FilesFrom},
    {"null", false, TOpt::Null},
    {"strip-components", true, TOpt::StripComponents},
    {"verbose", false, TOpt::Verbose},
    {"json-lines", false, TOpt::JsonLines},
    {"password-command", true, TOpt::PasswordCommand},
    {"recursive", false, TOpt::Recursive},
    {"newest", false, TOpt::Newest},
    {"oldest", false, TOpt::Oldest},
    {"from", true, TOpt::From},
    {"to", true, TOpt::To},
};

struct TShortOpt {
  char Letter;
  bool HasValue;
  TOpt Id;
};

// Letters are compared with their case, so "-R" is known and "-r" is not. The "-v" here is
// verbose; --version has no letter.
constexpr TShortOpt kShortOpts[] = {
    {'t', true, TOpt::Target}, {'y', false, TOpt::Yes},     {'n', false, TOpt::DryRun},    {'q', false, TOpt::Quiet},
    {'h', false, TOpt::Help},  {'v', false, TOpt::Verbose}, {'R', false, TOpt::Recursive},
};

std::string Lower(std::string s) {
  // The cast to unsigned char is needed because tolower is undefined for negative values, which
  // bytes above 127 are where char is signed.
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

// An empty Part fits any Word. ParseOverwrite and ParseMode therefore refuse empty text first, and
// in FindLong an empty name, as in "--=x", ends as ambiguous.
bool IsPrefixOf(const std::string& Part, const std::string& Word) {
  return Part.size() <= Word.size() && Word.compare(0, Part.size(), Part) == 0;
}

// An exact name wins; otherwise a unique prefix, or the shortest match when
// every other one begins with it ("--js" is --json, not --json-lines).
const TLongOpt* FindLong(const std::string& Name, std::string& Error) {
  const TLongOpt* found = nullptr;
  int matches = 0;
  for (const TLongOpt& o : kLongOpts) {
    if (Name == o.Name) return &o;
    if (IsPrefixOf(Name, o.Name)) {
      if (!found || std::string(o.Name).size() < std::string(found->Name).size()) found = &o;
      ++matches;
    }
  }
  if (matches > 1) {
    // "--js" fits json and json-lines; the second begins with the first, so matches goes back to 1
    // and json wins. "--pass" fits password-file and password-command; the shorter is no beginning
    // of the other, so matches becomes 2 and the name is ambiguous.
    const std::string shortest = found->Name;
    matches = 1;
    for (const TLongOpt& o : kLongOpts)
      if (IsPrefixOf(Name, o.Name) && !IsPrefixOf(shortest, o.Name)) matches = 2;
  }
  if (matches == 1) return found;
  Error = FormatText(matches == 0 ? Tr("unknown option '--%s'") : Tr("option '--%s' is ambiguous"), {Name});
  return nullptr;
}

// Takes any beginning of the three words in any letter case, so "o" and "OLD" both mean older. The
// words start with different letters, hence one letter is enough. Mode keeps its value when the
// text does not fit.
bool ParseOverwrite(const std::string& Text, TOverwriteMode& Mode) {
  std::string t = Lower(Text);
  if (t.empty()) return false;
  if (IsPrefixOf(t, "never"))
    Mode = TOverwriteMode::Never;
  else if (IsPrefixOf(t, "older"))
    Mode = TOverwriteMode::OnlyOlder;
  else if (IsPrefixOf(t, "always"))
    Mode = TOverwriteMode::Always;
  else
    return false;
  return true;
}

bool ParseSeconds(const std::string& Text, int32_t& Value) {
  // strtoll would skip leading blanks and accept a sign; asking for a digit first refuses " 5",
  // "+5" and "-5".
  if (Text.empty() || !std::isdigit(static_cast<unsigned char>(Text[0]))) return false;
  // strtoll sets errno on overflow but does not clear it on success, so an old value would look
  // like a failure.
  errno = 0;
  char* end = nullptr;
  long long v = std::strtoll(Text.c_str(), &end, 10);
  // errno catches numbers too large for long long, *end catches text after the digits as in "5s",
  // and the last test keeps the cast below in range: 2147483647 passes, 2147483648 does not.
  if (errno != 0 || *end != '\0' || v < 0 || v > INT32_MAX) return false;
  Value = static_cast<int32_t>(v);
  return true;
}

bool ParseJobs(const std::string& Text, int& Value) {
  int32_t v = 0;
  // The checks for digits and overflow are those of ParseSeconds; this adds the range, so 0 is
  // refused as well as anything above kMaxJobs.
  if (!ParseSeconds(Text, v) || v < 1 || v > kMaxJobs) return false;
  Value = v;
  return true;
}

// Beginnings are enough here too, unlike in ParseBrowse, which runs earlier and wants whole words.
// So "find" and "diff" do not reach this, while "f" means files and "d" means directory.
bool ParseMode(const std::string& Word, TRestoreMode& Mode) {
  std::string w = Lower(Word);
  if (w.empty()) return false;
  if (IsPrefixOf(w, "files"))
    Mode = TRestoreMode::Files;
  else if (IsPrefixOf(w, "directory") || w == "dir")
    Mode = TRestoreMode::Directory;
  else if (IsPrefixOf(w, "schedule"))
    Mode = TRestoreMode::Schedule;
  else
    return false;
  return true;
}

// The one place where a long or short option changes Out. Value is empty for an option that takes
// none. Given twice, an option with a value replaces the earlier one, except that path rules add
// up in order; --verbose counts. False comes with a text in Error.
bool Apply(TOpt Id, const std::string& Value, TCliArgs& Out, std::string& Error) {
  switch (Id) {
    case TOpt::Target:
      if (Value.empty()) {
        Error = Tr("the target folder is empty");
        return false;
      }
      Out.Target = Value;
      Out.HasTarget = true;
      break;
    case TOpt::Overwrite:
      if (!ParseOverwrite(Value, Out.Overwrite)) {
        Error = FormatText(Tr("--overwrite takes never, older or always, not '%s'"), {Value});
        return false;
      }
      break;
    case TOpt::Tolerance:
      if (!ParseSeconds(Value, Out.Tolerance)) {
        Error = FormatText(Tr("--tolerance takes a whole number of seconds, not '%s'"), {Value});
        return false;
      }
      break;
    case TOpt::Jobs:
      if (!ParseJobs(Value, Out.Jobs)) {
        Error =
            FormatText(Tr("--jobs takes a number of files from 1 to %s, not '%s'"), {std::to_string(kMaxJobs), Value});
        return false;
      }
      break;
    case TOpt::IgnoreDst:
      Out.IgnoreDst = true;
      break;
    case TOpt::KeepProtected:
      Out.KeepProtected = true;
      break;
    case TOpt::NoUnpack:
      Out.NoUnpack = true;
      break;
    case TOpt::PasswordFile:
      // The flag is kept beside the text, so that an option given with an empty value still counts
      // as given in the later checks.
      Out.PasswordFile = Value;
      Out.HasPasswordFile = true;
      break;
    case TOpt::Yes:
      Out.Yes = true;
      break;
    case TOpt::DryRun:
      Out.DryRun = true;
      break;
    case TOpt::Verify:
      Out.Verify = true;
      break;
    case TOpt::Json:
      Out.Json = true;
      break;
    case TOpt::Quiet:
      Out.Quiet = true;
      break;
    case TOpt::Force:
      Out.Force = true;
      break;
    case TOpt::Help:
      Out.Help = true;
      break;
    case TOpt::Version:
      Out.Version = true;
      break;
    case TOpt::Date:
      if (!ParseDayOption("date", Value, Out.Date, Error)) return false;
      Out.HasDate = true;
      break;
    case TOpt::Mask:
      // An empty mask becomes the default, and the later checks, which compare with "*.*", then
      // take it as not given.
      Out.Mask = Value.empty() ? std::string("*.*") : Value;
      break;
    case TOpt::Drive:
      Out.Drive = Value;
      break;
    case TOpt::PasswordCommand:
      if (Value.empty()) {
        Error = Tr("--password-command needs a command");
        return false;
      }
      Out.PasswordCommand = Value;
      Out.HasPasswordCommand = true;
      break;
    case TOpt::Recursive:
      Out.Recursive = true;
      break;
    case TOpt::Newest:
      Out.Newest = true;
      break;
    case TOpt::Oldest:
      Out.Oldest = true;
      break;
    case TOpt::Include:
    case TOpt::Exclude:
      if (Value.empty()) {
        Error = FormatText(Tr("--%s takes a pattern, not an empty one"), {Id == TOpt::Include ? "include" : "exclude"});
        return false;
      }
      // Kept in the order of the command line, since the last rule that matches decides. ParseArgs
      // makes the filter from them once it knows about --ignore-case, which may come after the
      // patterns.
      Out.PathRules.push_back({Id == TOpt::Include, Value});
      break;
    case TOpt::IgnoreCase:
      Out.IgnoreCase = true;
      break;
    case TOpt::From:
    case TOpt::To:
      // Id chooses the name for the message, the date to fill and the flag to set, so both options
      // follow the same rules for a day.
      if (!ParseDayOption(Id == TOpt::From ? "from" : "to", Value, Id == TOpt::From ? Out.From : Out.To, Error))
        return false;
      (Id == TOpt::From ? Out.HasFrom : Out.HasTo) = true;
      break;
    case TOpt::FilesFrom:
      if (Value.empty()) {
        Error = Tr("--files-from takes a FILE (-: standard input)");
        return false;
      }
      Out.FilesFrom = Value;
      Out.HasFilesFrom = true;
      break;
    case TOpt::Null:
      Out.NullSeparated = true;
      break;
    case TOpt::StripComponents: {
      int32_t n = 0;
      // ParseSeconds serves as the parser for any whole number from 0. A value of 0 equals the
      // option not being given, which is why RestoreOnlyOptions asks for more than 0.
      if (!ParseSeconds(Value, n) || n > 4096) {
        Error = FormatText(Tr("--strip-components takes a number of names from 0 to 4096, not '%s'"), {Value});
        return false;
      }
      Out.StripComponents = n;
      break;
    }
    case TOpt::Verbose:
      // Counts, so "-vv" gives 2.
      ++Out.Verbose;
      break;
    case TOpt::JsonLines:
      Out.JsonLines = true;
      break;
  }
  return true;
}

// The browsing commands that take --include, --exclude and --ignore-case.
bool TakesPathRules(TBrowseCommand Command) { return Command == TBrowseCommand::Ls || Command == TBrowseCommand::Find; }

// Options of the restoring commands that a browsing command does not take; empty when all is well.
std::string RestoreOnlyOptions(const TCliArgs& Out, const std::string& Command) {
  // ls and find use the patterns themselves; with any other browsing command they are refused
  // rather than ignored.
  if ((!Out.PathRules.empty() || Out.IgnoreCase) && !TakesPathRules(Out.Browse))
    return FormatText(Tr("%s: --include, --exclude and --ignore-case belong to files, dir and schedule"), {Command});
  if (Out.HasFilesFrom || Out.NullSeparated || Out.StripComponents > 0 || Out.Verbose > 0 || Out.JsonLines)
    return FormatText(Tr("%s: --files-from, --null, --strip-components, --verbose and --json-lines belong to the "
                         "restoring commands"),
                      {Command});
  return {};
}

// versions, ls and mount: true when the command is one of them (Error says
// what is wrong with it, empty when nothing is).
bool ParseBrowse(const std::vector<std::string>& Positional, TCliArgs& Out, std::string& Error) {
  // Positional must not be empty, which the caller has checked. The word has to match whole and in
  // lower case; anything else gives false and is left to ParseMode.
  const std::string& w = Positional[0];
  // Bounds for the number of operands after the command word; find has no upper one, as it takes
  // any number of patterns.
  size_t least = 1, most = 1;
  if (w == "versions")
    Out.Browse = TBrowseCommand::Versions, least = most = 2;
  else if (w == "ls")
    Out.Browse = TBrowseCommand::Ls, least = 1, most = 2;
  else if (w == "mount")
    Out.Browse = TBrowseCommand::Mount, least = most = 2;
  else if (w == "cat")
    Out.Browse = TBrowseCommand::Cat, least = most = 1;
  else if (w == "find")
    Out.Browse = TBrowseCommand::Find, least = 2, most = SIZE_MAX;
  else if (w == "diff")
    Out.Browse = TBrowseCommand::Diff, least = most = 1;
  else if (w == "days")
    Out.Browse = TBrowseCommand::Days, least = most = 1;
  else
    return false;
  // From here on the word is known to be a browsing command and the answer is true. The caller
  // reads an empty Error as success, so a text left from before has to go.
  Error.clear();
  Out.Operands.assign(Positional.begin() + 1, Positional.end());
  if (Out.Operands.size() < least || Out.Operands.size() > most) {
    Error = w == "versions" ? "versions: give a BACKUP folder and a PATH"
            : w == "ls"     ? "ls: give a BACKUP folder and at most one PATH"
            : w == "cat"    ? "cat: give exactly one SOURCE"
            : w == "find"   ? "find: give a BACKUP folder and at least one PATTERN"
            : w == "diff"   ? "diff: give exactly one BACKUP folder"
            : w == "days"   ? "days: give exactly one BACKUP folder"
                            : "mount: give a BACKUP folder and a MOUNTPOINT";
    // True in spite of the error: false would send the caller on to ParseMode, which would try the
    // same word as a restoring command.
    return true;
  }
  // These checks do not stop at the first hit, and a later one overwrites Error, so the order
  // ranks them. For ls with two paths, no --date and --force, the message is the one about
  // --force.
  for (const std::string& op : Out.Operands)
    if (op.empty()) Error = "an empty path was given";
  // without --date ls lists one source as dir or files would restore it
  if (Out.Browse == TBrowseCommand::Ls && !Out.HasDate && Out.Operands.size() > 1)
    Error = "ls: without --date give one SOURCE (with --date: BACKUP [PATH])";
  // The mask has no flag of its own, so a value other than the default stands for "given"; "--mask
  // *.*" passes as if it were not there.
  if (Out.Browse == TBrowseCommand::Ls && !Out.HasDate && (Out.Mask != "*.*" || !Out.Drive.empty()))
    Error = "ls: --mask and --drive need --date (they choose run folders)";
  if (Out.Recursive && Out.Browse != TBrowseCommand::Ls) Error = "-R belongs to the ls command";
  if ((Out.Newest || Out.Oldest) && Out.Browse != TBrowseCommand::Find)
    Error = "--newest and --oldest belong to the find command";
  if (Out.Newest && Out.Oldest) Error = "find: --newest and --oldest exclude each other";
  if ((Out.HasFrom || Out.HasTo) && Out.Browse != TBrowseCommand::Diff)
    Error = "--from and --to belong to the diff command";
  // Both days are needed, as there is no default for either side of the comparison.
  if (Out.Browse == TBrowseCommand::Diff && (!Out.HasFrom || !Out.HasTo))
    Error = "diff: --from YYYY-MM-DD and --to YYYY-MM-DD are required";
  if (Out.Browse == TBrowseCommand::Diff && Out.HasDate) Error = "diff: --date does not apply (--from and --to)";
  if (Out.HasPasswordCommand && Out.Browse != TBrowseCommand::Cat && Out.Browse != TBrowseCommand::Mount)
    Error = w + ": --password-command belongs to the commands that read encrypted files";
  if (Out.Browse == TBrowseCommand::Mount && Out.HasDate) Error = "mount: --date does not apply (one folder per day)";
  if (Out.Browse == TBrowseCommand::Days && Out.HasDate) Error = "days: --date does not apply (it lists the days)";
  if (Out.HasTarget || Out.DryRun || Out.Verify || Out.Yes)
    Error = w + ": -t, --dry-run, --verify and --yes belong to the restoring commands";
  if (Out.Browse == TBrowseCommand::Cat && (Out.HasDate || Out.Json))
    Error = "cat: --date and --json do not apply (standard output has the file's bytes)";
  if (Out.Force && Out.Browse != TBrowseCommand::Cat) Error = "--force belongs to the cat command";
  if (Out.HasPasswordFile && Out.HasPasswordCommand)
    Error = "--password-file and --password-command exclude each other";
  // Asked last and only while nothing else was found, so this general text does not replace one of
  // the specific ones above.
  if (Error.empty()) Error = RestoreOnlyOptions(Out, w);
  return true;
}

}  // namespace

std::string CommandListText() {
  std::string list;
  for (const char* c : CommandNames()) {
    if (!list.empty()) list += ", ";
    list += c;
  }
  return list;
}

bool IsStartupOption(const std::string& Arg) {
  if (Arg.size() < 2 || (Arg[0] != '/' && Arg[0] != '-')) return false;
  std::string rest = Arg.substr(1);
  // The colon is what sets "/lang:de" apart from a path. Without one, "/lang" is taken as an
  // absolute path and "-lang" as a group of short options.
  if (rest.find(':') == std::string::npos) return false;
  std::string value = rest;
  if (ReadKeyPrefix(value, "lang")) return true;
  // Starts again from the whole text, as the first try was given value to work on and may have
  // changed it.
  value = rest;
  return ReadKeyPrefix(value, "ini");
}

bool ParseDate(const std::string& Text, TRestoreDate& Date) {
  // Length, dashes and digits are settled before stoi runs, so it cannot throw, and no sign or
  // blank gets through. Date is written at the very end and keeps its value when the text is
  // refused.
  if (Text.size() != 10 || Text[4] != '-' || Text[7] != '-') return false;
  for (size_t i : {0, 1, 2, 3, 5, 6, 8, 9})
    if (!std::isdigit(static_cast<unsigned char>(Text[i]))) return false;
  int y = std::stoi(Text.substr(0, 4));
  int m = std::stoi(Text.substr(5, 2));
  int d = std::stoi(Text.substr(8, 2));
  static const int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  // The month has to be checked before it is used as an index into kDays.
  if (y < 1970 || m < 1 || m > 12 || d < 1) return false;
  bool leap = (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
  // 2000-02-29 passes because 2000 divides by 400; 2100-02-29 is refused because 2100 divides by
  // 100 but not by 400, which leaves 28 days.
  int days = kDays[m - 1] + (m == 2 && leap ? 1 : 0);
  if (d > days) return false;
  Date.Year = y;
  Date.Month = static_cast<unsigned>(m);
  Date.Day = static_cast<unsigned>(d);
  return true;
}

namespace {
bool ParseArgsAsGiven(const std::vector<std::string>& Args, TCliArgs& Out, std::string& Error) {
  Out = TCliArgs();
  bool endOfOptions = false;
  std::vector<std::string> positional;
  for (size_t i = 0; i < Args.size(); ++i) {
    const std::string& arg = Args[i];
    // A lone "-" is a word and not an option. Empty arguments are kept as well, so that the checks
    // further down can refuse them instead of the operands silently moving up.
    if (endOfOptions || arg.empty() || arg == "-" || (arg[0] != '-' && arg[0] != '/')) {
      positional.push_back(arg);
      continue;
    }
    // Has to come before the test for "/", which would take "/lang:de" for a path, and before the
    // short options, which would split "-lang:de" into letters.
    if (IsStartupOption(arg)) {
      Out.StartupOptions.push_back(arg);
      continue;
    }
    if (arg[0] == '/') {  // an ordinary absolute path
      positional.push_back(arg);
      continue;
    }
    if (arg == "--") {
      endOfOptions = true;
      continue;
    }
    if (arg.compare(0, 2, "--") == 0) {
      std::string name = arg.substr(2), value;
      bool inlineValue = false;
      // Splits at the first "=", so a value may hold more of them: "--mask=a=b" gives the name
      // "mask" and the value "a=b".
      auto eq = name.find('=');
      if (eq != std::string::npos) {
        value = name.substr(eq + 1);
        name.erase(eq);
        inlineValue = true;
      }
      const TLongOpt* opt = FindLong(name, Error);
      if (!opt) return false;
      if (opt->HasValue && !inlineValue) {
        if (i + 1 >= Args.size()) {
          // Messages from here on use the full name from the table, even where a shortened one was
          // typed.
          Error = FormatText(Tr("option '--%s' needs a value"), {opt->Name});
          return false;
        }
        // Taken whatever it looks like, also with a leading dash; this is how "--password-file -"
        // gets its "-". The increment keeps the loop from reading it again.
        value = Args[++i];
      } else if (!opt->HasValue && inlineValue) {
        // The "=" alone is enough for this: "--yes=" is refused too, though nothing follows it.
        Error = FormatText(Tr("option '--%s' takes no value"), {opt->Name});
        return false;
      }
      if (!Apply(opt->Id, value, Out, Error)) return false;
      continue;
    }
    // short options, possibly grouped: -yq, -tDIR, -t DIR
    for (size_t k = 1; k < arg.size(); ++k) {
      const TShortOpt* opt = nullptr;
      for (const TShortOpt& o : kShortOpts)
        if (o.Letter == arg[k]) opt = &o;
      if (!opt) {
        Error = FormatText(Tr("unknown option '-%s'"), {std::string(1, arg[k])});
        return false;
      }
      std::string value;
      if (opt->HasValue) {
        // The rest of the argument is the value if there is any: "-ytout" sets yes and the target
        // "out". In "-yt out" nothing is left after the t, so the next argument is used.
        if (k + 1 < arg.size()) {
          value = arg.substr(k + 1);
        } else if (i + 1 < Args.size()) {
          value = Args[++i];
        } else {
          Error = FormatText(Tr("option '-%s' needs a value"), {std::string(1, opt->Letter)});
          return false;
        }
        if (!Apply(opt->Id, value, Out, Error)) return false;
        // The value has used up the argument, so its characters must not be read as further
        // letters.
        break;
      }
      if (!Apply(opt->Id, value, Out, Error)) return false;
    }
  }
  // "help [COMMAND]" and "COMMAND --help" print that command's usage
  if (!positional.empty() && positional[0] == "help") {
    if (Out.Help && positional.size() == 1) positional.push_back("help");  // help --help
    Out.Help = true;
    if (positional.size() > 2) {
      Error = Tr("help: give at most one COMMAND");
      return false;
    }
    // Now the command asked about is at the front, where "COMMAND --help" has it as well, and one
    // line below serves both forms. A plain "help" leaves the list empty and HelpCommand unset.
    positional.erase(positional.begin());
  }
  if (Out.Help && !positional.empty()) Out.HelpCommand = positional[0];
  // Help and version need no complete command, so the checks below are skipped. The loop has
  // already run, though: an unknown option is an error even beside --help.
  if (Out.Help || Out.Version) return true;
  if (positional.empty()) {
    Error = FormatText(Tr("no command given (%s)"), {CommandListText()});
    return false;
  }
  // Comes before ParseMode, which accepts beginnings of words. True says that the word is a
  // browsing command; whether its arguments are right is told by Error.
  if (ParseBrowse(positional, Out, Error)) return Error.empty();
  if (Out.Force) {
    Error = Tr("--force belongs to the cat command");
    return false;
  }
  if (!ParseMode(positional[0], Out.Mode)) {
    Error = FormatText(Tr("unknown command '%s' (%s)"), {positional[0], CommandListText()});
    return false;
  }
  Out.HasMode = true;
  Out.Operands.assign(positional.begin() + 1, positional.end());
  // From here on the command is one that restores. Each check returns at once, so the first broken
  // rule is the one reported, unlike in ParseBrowse.
  if (Out.HasFilesFrom && Out.Mode != TRestoreMode::Files) {
    Error = Tr("--files-from belongs to the files command");
    return false;
  }
  if (Out.NullSeparated && !Out.HasFilesFrom) {
    Error = Tr("--null goes with --files-from");
    return false;
  }
  // Both would read the same stream. The list is read to the end of the input, so it and the
  // password could not both come from there.
  if (Out.HasFilesFrom && Out.FilesFrom == "-" && Out.HasPasswordFile && Out.PasswordFile == "-") {
    Error = Tr("--files-from and --password-file cannot both read standard input");
    return false;
  }
  if (Out.Json && Out.JsonLines) {
    Error = Tr("--json and --json-lines exclude each other");
    return false;
  }
  if (Out.Verbose > 0 && (Out.Json || Out.JsonLines)) {
    Error = Tr("--verbose goes to standard output, which --json and --json-lines hold");
    return false;
  }
  switch (Out.Mode) {
    case TRestoreMode::Files:
      // No operand is needed with --files-from, because ReadFilesFrom adds the names after the
      // parse.
      if (Out.Operands.empty() && !Out.HasFilesFrom) {
        Error = Tr("files: no SOURCE given");
        return false;
      }
      break;
    case TRestoreMode::Directory:
      if (Out.Operands.size() != 1) {
        Error = Tr("dir: give exactly one FOLDER");
        return false;
      }
      break;
    case TRestoreMode::Schedule:
      if (Out.Operands.size() != 1) {
        Error = Tr("schedule: give exactly one BACKUP folder");
        return false;
      }
      if (!Out.HasDate) {
        Error = Tr("schedule: --date YYYY-MM-DD is required");
        return false;
      }
      break;
  }
  // ParseBrowse has already tied these to their commands; no restoring command takes them, so here
  // any of them is an error.
  if (Out.Recursive || Out.Newest || Out.Oldest || Out.HasFrom || Out.HasTo) {
    Error = Tr("-R, --newest, --oldest, --from and --to belong to ls, find and diff");
    return false;
  }
  if (Out.HasPasswordFile && Out.HasPasswordCommand) {
    Error = Tr("--password-file and --password-command exclude each other");
    return false;
  }
  if (Out.Mode != TRestoreMode::Schedule && (Out.HasDate || Out.Mask != "*.*" || !Out.Drive.empty())) {
    Error = Tr("--date, --mask and --drive belong to the schedule command");
    return false;
  }
  // Covers the paths given on the command line. Names from a list come later, and ReadFilesFrom
  // skips the empty ones.
  for (const std::string& op : Out.Operands) {
    if (op.empty()) {
      Error = Tr("an empty path was given");
      return false;
    }
  }
  if (Out.DryRun && Out.Verify) {
    Error = Tr("--dry-run and --verify exclude each other");
    return false;
  }
  // --verify writes nothing and so needs no target. --dry-run does need one, as the target is part
  // of what it lists.
  if (!Out.HasTarget && !Out.Verify) {
    Error = Tr("no target folder given (-t DIR)");
    return false;
  }
  return true;
}

// Windows takes "/" as well as "\" in a path; past the parser only "\" is one.
void UseNativeSeparators(TCliArgs& Args) {
  if (PathDelim == '/') return;
  // Used for the operands, the target and the password file. The patterns in PathRules keep their
  // "/", and names from a list are converted in ReadFilesFrom as they are read.
  auto native = [](std::string& Path) { std::replace(Path.begin(), Path.end(), '/', PathDelim); };
  for (std::string& operand : Args.Operands) native(operand);
  native(Args.Target);
  native(Args.PasswordFile);
}
}  // namespace

// The order matters: the parser tells startup options and paths by their "/", so separators change
// after it, and the filter is built when IgnoreCase is final. That way --ignore-case holds for all
// patterns, wherever it stands. After false, Out may be half filled and is not to be used.
bool ParseArgs(const std::vector<std::string>& Args, TCliArgs& Out, std::string& Error) {
  if (!ParseArgsAsGiven(Args, Out, Error)) return false;
  UseNativeSeparators(Out);
  for (const TCliArgs::TPathRule& r : Out.PathRules) {
    if (r.Include)
      Out.Filter.Include(r.Pattern, Out.IgnoreCase);
    else
      Out.Filter.Exclude(r.Pattern, Out.IgnoreCase);
  }
  return true;
}

namespace {
std::FILE* OpenList(const std::string& Path) {
#ifdef _WIN32
  // by its wide name: the narrow open takes the name in the ANSI code page
  return _wfopen(win::Widen(Path).c_str(), L"rb");
#else
  return std::fopen(Path.c_str(), "rb");
#endif
}
}  // namespace

// To be called after a successful ParseArgs, which starts from a fresh TCliArgs and would drop the
// names. They are appended, so sources from the command line come first.
bool ReadFilesFrom(TCliArgs& Args, std::string& Error) {
  if (!Args.HasFilesFrom) return true;
  const bool fromStdin = Args.FilesFrom == "-";
  std::FILE* file = fromStdin ? stdin : OpenList(Args.FilesFrom);
  if (!file) {
    Error = FormatText(Tr("cannot read the list of sources '%s'"), {Args.FilesFrom});
    return false;
  }
#ifdef _WIN32
  if (fromStdin) _setmode(_fileno(stdin), _O_BINARY);  // a NUL list passes whole
#endif
  const char end = Args.NullSeparated ? '\0' : '\n';
  std::string name;
  // Ends one name and makes room for the next. A CR at the end is dropped for lists with CR LF
  // lines, but kept with --null, where it may belong to the name. Empty names add nothing.
  auto take = [&] {
    if (!Args.NullSeparated && !name.empty() && name.back() == '\r') name.pop_back();
    if (PathDelim != '/') std::replace(name.begin(), name.end(), '/', PathDelim);
    if (!name.empty()) Args.Operands.push_back(name);
    name.clear();
  };
  // c is an int so that EOF stays apart from the byte 0xFF. The cast back to char makes the
  // comparison with end work for either sign of char.
  for (int c; (c = std::fgetc(file)) != EOF;) {
    if (static_cast<char>(c) == end)
      take();
    else
      name += static_cast<char>(c);
  }
  // The last name may lack its end mark. If it had one, name is empty by now and this call adds
  // nothing.
  take();
  // fgetc answers EOF for a read error as well as for the end, and ferror has to be asked before
  // fclose ends the use of file. Standard input stays open, as it was not opened here.
  const bool failed = std::ferror(file) != 0;
  if (!fromStdin) std::fclose(file);
  if (failed) {
    // Names read before the failure are in Operands already, so false means that the list is
    // incomplete and the operands are not to be used.
    Error = FormatText(Tr("cannot read the list of sources '%s'"), {Args.FilesFrom});
    return false;
  }
  return true;
}

namespace {
// Looks for one option without needing the rest of the line to be valid, so the form of the output
// is known even for a usage error. It has to skip values just as ParseArgsAsGiven does: in "--mask
// --json" the second word is a mask.
bool AsksFor(const std::vector<std::string>& Args, TOpt Wanted) {
  for (size_t i = 0; i < Args.size(); ++i) {
    const std::string& arg = Args[i];
    // Whatever follows is an operand, even if it reads "--json".
    if (arg == "--") return false;
    if (arg.size() < 2 || arg[0] != '-' || IsStartupOption(arg)) continue;
    std::string error;
    if (arg[1] == '-') {
      std::string name = arg.substr(2);
      bool inlineValue = name.find('=') != std::string::npos;
      if (inlineValue) name.erase(name.find('='));
      // The parser's own lookup, so that "--js" counts as --json here too. The text in error is
      // not used.
      const TLongOpt* opt = FindLong(name, error);
      // An unknown or ambiguous name does not tell whether a value follows, so the scan simply
      // goes on with the next argument.
      if (!opt) continue;
      if (opt->Id == Wanted) return true;
      if (opt->HasValue && !inlineValue) ++i;  // its value is no option
      continue;
    }
    // Walks the letters only to learn whether the next argument is a value; the options asked for
    // by the two callers have no letter.
    for (size_t k = 1; k < arg.size(); ++k) {
      const TShortOpt* opt = nullptr;
      for (const TShortOpt& o : kShortOpts)
        if (o.Letter == arg[k]) opt = &o;
      if (!opt) break;
      if (opt->HasValue) {
        // In "-t out" the value is the next argument and is skipped; "-tout" carries it itself.
        if (k + 1 == arg.size()) ++i;
        break;
      }
    }
  }
  return false;
}
}  // namespace

bool AsksForJson(const std::vector<std::string>& Args) { return AsksFor(Args, TOpt::Json); }
bool AsksForJsonLines(const std::vector<std::string>& Args) { return AsksFor(Args, TOpt::JsonLines); }

namespace {

// A command or an option, and its description beside it; further lines of
// the description line up under its first (a translation breaks its own lines).
std::string Column(const std::string& Left, size_t Width, const std::string& Text) {
  std::string out = "  " + Left;
  // Pads up to Width, or puts one blank after a left side that is already as wide. "files" with a
  // Width of 13: the two leading blanks make it 7 long, and 6 more follow.
  out.append(out.size() < Width ? Width - out.size() : 1, ' ');
  for (char c : Text) {
    out += c;
    if (c == '\n') out.append(Width, ' ');
  }
  return out + "\n";
}

}  // namespace

std::string UsageText() {
  // The widths include the two leading blanks that Column adds. A longer name needs a larger
  // number here, or its text starts further right than the others.
  constexpr size_t kCommand = 13, kOption = 27;
  std::string t = Tr("Usage:") + "\n";
  // "tsrestore schedule" is 18 characters, 20 with the leading blanks, so 21 leaves just one blank
  // before its text.
  constexpr size_t kCall = 21;
  t += Column("tsrestore files", kCall, Tr("[options] SOURCE..."));
  t += Column("tsrestore dir", kCall, Tr("[options] FOLDER"));
  t +=
      Column("tsrestore schedule", kCall, Tr("[options] --date YYYY-MM-DD [--mask PATTERN]\n[--drive PATTERN] BACKUP"));
  t += Column("tsrestore versions", kCall, Tr("[--json] [--date D] [--mask P] [--drive P] BACKUP PATH"));
  t += Column("tsrestore ls", kCall, Tr("[--json] [-R] [--no-unpack] SOURCE"));
  t += Column("tsrestore ls", kCall, Tr("[--json] --date YYYY-MM-DD [--mask P] [--drive P]\nBACKUP [PATH]"));
  t += Column("tsrestore find", kCall,
              Tr("[--json] [--newest | --oldest] [--ignore-case]\n[--date D] BACKUP PATTERN..."));
  t += Column("tsrestore diff", kCall, Tr("[--json] --from YYYY-MM-DD --to YYYY-MM-DD BACKUP"));
  t += Column("tsrestore days", kCall, Tr("[--json] [--mask P] [--drive P] BACKUP"));
  t += Column("tsrestore cat", kCall, Tr("[--password-file FILE] [--force] SOURCE"));
#ifdef TSR_HAVE_FUSE  // a build without FUSE (every Windows one) offers no mount
  t += Column("tsrestore mount", kCall, Tr("[--password-file FILE] [--mask P] [--drive P]\nBACKUP MOUNTPOINT"));
#endif
  t += Column("tsrestore help", kCall, Tr("[COMMAND]"));
  t += "\n";
  t += Tr("Restores files from a backup: plain copies, .gz and .gze members, .enc files\n"
          "and entries of zip archives (also encrypted, and under other names).") +
       "\n\n";
  t += Column("files", kCommand,
              Tr("each SOURCE is restored into the target; a SOURCE may run through\n"
                 "a zip archive (backup/data.zip/docs/a.txt)"));
  t += Column("dir", kCommand,
              Tr("the folder with all its sub-folders; FOLDER may be a zip archive\n"
                 "or a folder inside one"));
  t += Column("schedule", kCommand,
              Tr("the latest version of every file of a scheduled backup written\n"
                 "before the end of the given day (UTC); --mask selects the run\n"
                 "folders (default *.*), --drive the drive folders inside each run"));
  t += Column("versions", kCommand,
              Tr("every stored version of PATH (a file or a folder below a run\n"
                 "folder, also a path through a zip archive), newest first"));
  t += Column("ls", kCommand,
              Tr("what dir (or files) would restore from SOURCE: a folder, a zip\n"
                 "archive or a stored file; -R the whole tree. With --date: the\n"
                 "files schedule would restore for the day. Nothing is written"));
  t += Column("find", kCommand,
              Tr("every stored version in any run whose restored path matches a\n"
                 "PATTERN (* and ? within a name, ** across folders), newest first"));
  t += Column("diff", kCommand,
              Tr("the files added, changed (time or size) and gone between what\n"
                 "schedule restores for the two days"));
  t += Column("days", kCommand,
              Tr("the days (UTC) on which runs hold files, newest first: the\n"
                 "days to give to --date, --from and --to"));
  t += Column("cat", kCommand,
              Tr("the restored bytes of one SOURCE (as files takes it) on standard\n"
                 "output, unpacked and decrypted; exit 1 when its check fails"));
#ifdef TSR_HAVE_FUSE
  t += Column("mount", kCommand,
              Tr("the scheduled backup as a read-only file system: one folder per\n"
                 "day with runs and latest/; fusermount3 -u or Ctrl-C unmounts"));
#endif
  t += Column("help", kCommand, Tr("this text, or with a COMMAND its usage and options"));
  // piece by piece: GCC 12 warns wrongly (-Wrestrict) on "\n" + a temporary
  t.append("\n").append(Tr("Options:")).append("\n");
  // Only the placeholder is translated. The option itself must read as in kLongOpts and
  // kShortOpts, as the parser knows no other names.
  t += Column("-t, --target " + Tr("DIR"), kOption, Tr("folder to restore into"));
  t += Column("    --overwrite " + Tr("MODE"), kOption, Tr("never (default), older or always"));
  t += Column("    --tolerance " + Tr("SECONDS"), kOption,
              Tr("a target counts as older only when the source is\nnewer by more than this (default 2)"));
  t += Column("    --ignore-dst", kOption, Tr("with older: also ignore a difference of one hour"));
  t += Column("    --keep-protected", kOption, Tr("do not release write-protected targets"));
  t += Column("    --no-unpack", kOption, Tr("keep .gz and .gze files packed"));
  t += Column("    --password-file " + Tr("FILE"), kOption,
              Tr("the password is the first line of FILE\n(-: standard input)"));
  t += Column("    --password-command " + Tr("CMD"), kOption,
              Tr("the password is the first line CMD prints (run\nwithout a shell)"));
  t += Column("    --jobs " + Tr("N"), kOption, Tr("restore up to N files at once\n(default: one per usable core)"));
  t += Column("    --include " + Tr("PATTERN"), kOption,
              Tr("restore only what matches (*, ?, ** for any depth),\nmatched against the path below the target"));
  t += Column("    --exclude " + Tr("PATTERN"), kOption,
              Tr("leave out what matches; of several --include and\n--exclude the last that matches decides"));
  t += Column("    --ignore-case", kOption, Tr("the patterns ignore letter case (also find's)"));
  t += Column("    --files-from " + Tr("FILE"), kOption, Tr("files: the sources, one a line (-: standard input)"));
  t += Column("    --null", kOption, Tr("with --files-from: names end in NUL (find -print0)"));
  t += Column("    --strip-components " + Tr("N"), kOption,
              Tr("leave out the first N names of each restored path;\na file with no more names is left alone"));
  t += Column("-y, --yes", kOption, Tr("answer Yes to every question"));
  t += Column("-n, --dry-run", kOption, Tr("list source, target and decision; write nothing"));
  t += Column("    --verify", kOption,
              Tr("read, unpack, decrypt and check every file; write\nnothing (no target needed)"));
  t += Column("    --json", kOption,
              Tr("print the result as JSON on stdout: one object\n(versions, ls, find, diff, days: one array)"));
  t += Column("    --json-lines", kOption, Tr("print one JSON object per event on stdout as the\nrun goes"));
  t += Column("-v, --verbose", kOption,
              Tr("a line per file: + created, ~ overwritten, = kept,\n! failed, ? would be restored; -vv: and why"));
  t += Column("-q, --quiet", kOption, Tr("no progress line"));
  t += Column("    --force", kOption, Tr("cat: write to a terminal too"));
  t += Column("    --date " + Tr("DAY"), kOption, Tr("the day, YYYY-MM-DD: files written before its end"));
  t += Column("    --mask " + Tr("PATTERN"), kOption, Tr("run folders to search (default *.*)"));
  t += Column("    --drive " + Tr("PATTERN"), kOption, Tr("drive folders inside each run"));
  t += Column("-R, --recursive", kOption, Tr("ls: the whole tree below SOURCE"));
  t += Column("    --newest", kOption, Tr("find: only the newest version of each path"));
  t += Column("    --oldest", kOption, Tr("find: only the oldest version of each path"));
  t += Column("    --from " + Tr("DAY"), kOption, Tr("diff: the first day, YYYY-MM-DD"));
  t += Column("    --to " + Tr("DAY"), kOption, Tr("diff: the second day, YYYY-MM-DD"));
  t += Column("-h, --help", kOption, Tr("this text"));
  t += Column("    --version", kOption, Tr("program and library versions"));
  t += Column("/lang:xx  /ini:PATH", kOption, Tr("language of the messages; folder of Tessary.cfg"));
  t += "\n";
  t += Tr("The password is taken from --password-file or --password-command, else from\n"
          "TSRESTORE_PASSWORD, else from TSRESTORE_PASSWORD_COMMAND, else asked on the\n"
          "terminal.") +
       "\n";
  t += Tr("With --json, a run that never starts prints\n{\"version\": 2, \"error\": TEXT, \"exit\": N}.") + "\n";
  t += Tr("Exit status: 0 all well, 1 a file failed or nothing was found, 2 usage error,\n"
          "a target that is not a folder or a question answered No; 128 + the signal\n"
          "when stopped by a signal: 130 Ctrl-C (SIGINT), 143 SIGTERM, 129 SIGHUP,\n"
          "131 SIGQUIT.") +
       "\n";
  return t;
}

// Collects the startup options in the order given and needs no parsed TCliArgs, so it can run
// before ParseArgs. The walk repeats how the parser and AsksFor step over values; a change to that
// has to be made in all three, or they disagree on which words are options.
std::vector<std::string> StartupOptionsIn(const std::vector<std::string>& Args) {
  std::vector<std::string> found;
  for (size_t i = 0; i < Args.size(); ++i) {
    const std::string& arg = Args[i];
    if (arg == "--") break;
    // Comes before the test for a dash, which would pass over the form with "/".
    if (IsStartupOption(arg)) {
      found.push_back(arg);
      continue;
    }
    if (arg.size() < 2 || arg[0] != '-') continue;
    // the value of an option is never one of them
    std::string error;
    if (arg[1] == '-') {
      std::string name = arg.substr(2);
      bool inlineValue = name.find('=') != std::string::npos;
      if (inlineValue) name.erase(name.find('='));
      const TLongOpt* opt = FindLong(name, error);
      // In "--mask /lang:de" the second word is the mask and is stepped over; in "--mask=x
      // /lang:de" the value is inline, so the second word is looked at and found.
      if (opt && opt->HasValue && !inlineValue) ++i;
      continue;
    }
    for (size_t k = 1; k < arg.size(); ++k) {
      const TShortOpt* opt = nullptr;
      for (const TShortOpt& o : kShortOpts)
        if (o.Letter == arg[k]) opt = &o;
      // After an unknown letter the rest of the group has no known meaning, so the scan moves on;
      // refusing the argument is left to the parser.
      if (!opt) break;
      if (opt->HasValue) {
        if (k + 1 == arg.size()) ++i;
        break;
      }
    }
  }
  return found;
}

}  // namespace tsr::cli
