#include "cli/CliArgs.h"

#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdlib>

#include "util/TextFormat.h"

namespace tsr::cli {

namespace {

enum class TOpt {
  Target, Overwrite, Tolerance, IgnoreDst, KeepProtected, NoUnpack, PasswordFile,
  Yes, DryRun, Verify, Json, Quiet, Help, Version, Date, Mask, Drive,
};

struct TLongOpt {
  const char* Name;
  bool HasValue;
  TOpt Id;
};

constexpr TLongOpt kLongOpts[] = {
    {"target", true, TOpt::Target},          {"overwrite", true, TOpt::Overwrite},
    {"tolerance", true, TOpt::Tolerance},    {"ignore-dst", false, TOpt::IgnoreDst},
    {"keep-protected", false, TOpt::KeepProtected}, {"no-unpack", false, TOpt::NoUnpack},
    {"password-file", true, TOpt::PasswordFile}, {"yes", false, TOpt::Yes},
    {"dry-run", false, TOpt::DryRun},        {"verify", false, TOpt::Verify},
    {"json", false, TOpt::Json},             {"quiet", false, TOpt::Quiet},
    {"help", false, TOpt::Help},             {"date", true, TOpt::Date},
    {"mask", true, TOpt::Mask},              {"drive", true, TOpt::Drive},
    {"version", false, TOpt::Version},
};

struct TShortOpt {
  char Letter;
  bool HasValue;
  TOpt Id;
};

constexpr TShortOpt kShortOpts[] = {
    {'t', true, TOpt::Target}, {'y', false, TOpt::Yes},   {'n', false, TOpt::DryRun},
    {'q', false, TOpt::Quiet}, {'h', false, TOpt::Help},
};

std::string Lower(std::string s) {
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

bool IsPrefixOf(const std::string& Part, const std::string& Word) {
  return Part.size() <= Word.size() && Word.compare(0, Part.size(), Part) == 0;
}

// An exact name wins; otherwise a unique prefix.
const TLongOpt* FindLong(const std::string& Name, std::string& Error) {
  const TLongOpt* found = nullptr;
  int matches = 0;
  for (const TLongOpt& o : kLongOpts) {
    if (Name == o.Name) return &o;
    if (IsPrefixOf(Name, o.Name)) {
      found = &o;
      ++matches;
    }
  }
  if (matches == 1) return found;
  Error = matches == 0 ? "unknown option '--" + Name + "'" : "option '--" + Name + "' is ambiguous";
  return nullptr;
}

bool ParseOverwrite(const std::string& Text, TOverwriteMode& Mode) {
  std::string t = Lower(Text);
  if (t.empty()) return false;
  if (IsPrefixOf(t, "never")) Mode = TOverwriteMode::Never;
  else if (IsPrefixOf(t, "older")) Mode = TOverwriteMode::OnlyOlder;
  else if (IsPrefixOf(t, "always")) Mode = TOverwriteMode::Always;
  else return false;
  return true;
}

bool ParseSeconds(const std::string& Text, int32_t& Value) {
  if (Text.empty() || !std::isdigit(static_cast<unsigned char>(Text[0]))) return false;
  errno = 0;
  char* end = nullptr;
  long long v = std::strtoll(Text.c_str(), &end, 10);
  if (errno != 0 || *end != '\0' || v < 0 || v > INT32_MAX) return false;
  Value = static_cast<int32_t>(v);
  return true;
}

bool ParseMode(const std::string& Word, TRestoreMode& Mode) {
  std::string w = Lower(Word);
  if (w.empty()) return false;
  if (IsPrefixOf(w, "files")) Mode = TRestoreMode::Files;
  else if (IsPrefixOf(w, "directory") || w == "dir") Mode = TRestoreMode::Directory;
  else if (IsPrefixOf(w, "schedule")) Mode = TRestoreMode::Schedule;
  else return false;
  return true;
}

bool Apply(TOpt Id, const std::string& Value, TCliArgs& Out, std::string& Error) {
  switch (Id) {
    case TOpt::Target:
      if (Value.empty()) {
        Error = "the target folder is empty";
        return false;
      }
      Out.Target = Value;
      Out.HasTarget = true;
      break;
    case TOpt::Overwrite:
      if (!ParseOverwrite(Value, Out.Overwrite)) {
        Error = "--overwrite takes never, older or always, not '" + Value + "'";
        return false;
      }
      break;
    case TOpt::Tolerance:
      if (!ParseSeconds(Value, Out.Tolerance)) {
        Error = "--tolerance takes a whole number of seconds, not '" + Value + "'";
        return false;
      }
      break;
    case TOpt::IgnoreDst: Out.IgnoreDst = true; break;
    case TOpt::KeepProtected: Out.KeepProtected = true; break;
    case TOpt::NoUnpack: Out.NoUnpack = true; break;
    case TOpt::PasswordFile:
      Out.PasswordFile = Value;
      Out.HasPasswordFile = true;
      break;
    case TOpt::Yes: Out.Yes = true; break;
    case TOpt::DryRun: Out.DryRun = true; break;
    case TOpt::Verify: Out.Verify = true; break;
    case TOpt::Json: Out.Json = true; break;
    case TOpt::Quiet: Out.Quiet = true; break;
    case TOpt::Help: Out.Help = true; break;
    case TOpt::Version: Out.Version = true; break;
    case TOpt::Date:
      if (!ParseDate(Value, Out.Date)) {
        Error = "--date takes a day as YYYY-MM-DD, not '" + Value + "'";
        return false;
      }
      Out.HasDate = true;
      break;
    case TOpt::Mask:
      Out.Mask = Value.empty() ? std::string("*.*") : Value;
      break;
    case TOpt::Drive: Out.Drive = Value; break;
  }
  return true;
}

// versions, ls and mount: true when the command is one of them (Error says
// what is wrong with it, empty when nothing is).
bool ParseBrowse(const std::vector<std::string>& Positional, TCliArgs& Out, std::string& Error) {
  const std::string& w = Positional[0];
  size_t least = 1, most = 1;
  if (w == "versions") Out.Browse = TBrowseCommand::Versions, least = most = 2;
  else if (w == "ls") Out.Browse = TBrowseCommand::Ls, least = 1, most = 2;
  else if (w == "mount") Out.Browse = TBrowseCommand::Mount, least = most = 2;
  else return false;
  Error.clear();
  Out.Operands.assign(Positional.begin() + 1, Positional.end());
  if (Out.Operands.size() < least || Out.Operands.size() > most) {
    Error = w == "versions" ? "versions: give a BACKUP folder and a PATH"
            : w == "ls"     ? "ls: give a BACKUP folder and at most one PATH"
                            : "mount: give a BACKUP folder and a MOUNTPOINT";
    return true;
  }
  for (const std::string& op : Out.Operands)
    if (op.empty()) Error = "an empty path was given";
  if (Out.Browse == TBrowseCommand::Ls && !Out.HasDate) Error = "ls: --date YYYY-MM-DD is required";
  if (Out.Browse == TBrowseCommand::Mount && Out.HasDate) Error = "mount: --date does not apply (one folder per day)";
  if (Out.HasTarget || Out.DryRun || Out.Verify || Out.Yes)
    Error = w + ": -t, --dry-run, --verify and --yes belong to the restoring commands";
  return true;
}

}  // namespace

bool IsStartupOption(const std::string& Arg) {
  if (Arg.size() < 2 || (Arg[0] != '/' && Arg[0] != '-')) return false;
  std::string rest = Arg.substr(1);
  if (rest.find(':') == std::string::npos) return false;
  std::string value = rest;
  if (ReadKeyPrefix(value, "lang")) return true;
  value = rest;
  return ReadKeyPrefix(value, "ini");
}

bool ParseDate(const std::string& Text, TRestoreDate& Date) {
  if (Text.size() != 10 || Text[4] != '-' || Text[7] != '-') return false;
  for (size_t i : {0, 1, 2, 3, 5, 6, 8, 9})
    if (!std::isdigit(static_cast<unsigned char>(Text[i]))) return false;
  int y = std::stoi(Text.substr(0, 4));
  int m = std::stoi(Text.substr(5, 2));
  int d = std::stoi(Text.substr(8, 2));
  static const int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  if (y < 1970 || m < 1 || m > 12 || d < 1) return false;
  bool leap = (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
  int days = kDays[m - 1] + (m == 2 && leap ? 1 : 0);
  if (d > days) return false;
  // the cut-off is the next midnight as 32-bit Unix seconds
  if (y > 2105) return false;
  Date.Year = y;
  Date.Month = static_cast<unsigned>(m);
  Date.Day = static_cast<unsigned>(d);
  return true;
}

bool ParseArgs(const std::vector<std::string>& Args, TCliArgs& Out, std::string& Error) {
  Out = TCliArgs();
  bool endOfOptions = false;
  std::vector<std::string> positional;
  for (size_t i = 0; i < Args.size(); ++i) {
    const std::string& arg = Args[i];
    if (endOfOptions || arg.empty() || arg == "-" || (arg[0] != '-' && arg[0] != '/')) {
      positional.push_back(arg);
      continue;
    }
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
          Error = std::string("option '--") + opt->Name + "' needs a value";
          return false;
        }
        value = Args[++i];
      } else if (!opt->HasValue && inlineValue) {
        Error = std::string("option '--") + opt->Name + "' takes no value";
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
        Error = std::string("unknown option '-") + arg[k] + "'";
        return false;
      }
      std::string value;
      if (opt->HasValue) {
        if (k + 1 < arg.size()) {
          value = arg.substr(k + 1);
        } else if (i + 1 < Args.size()) {
          value = Args[++i];
        } else {
          Error = std::string("option '-") + opt->Letter + "' needs a value";
          return false;
        }
        if (!Apply(opt->Id, value, Out, Error)) return false;
        break;
      }
      if (!Apply(opt->Id, value, Out, Error)) return false;
    }
  }
  if (Out.Help || Out.Version) return true;
  if (positional.empty()) {
    Error = "no command given (files, dir or schedule)";
    return false;
  }
  if (ParseBrowse(positional, Out, Error)) return Error.empty();
  if (!ParseMode(positional[0], Out.Mode)) {
    Error = "unknown command '" + positional[0] + "' (files, dir or schedule)";
    return false;
  }
  Out.HasMode = true;
  Out.Operands.assign(positional.begin() + 1, positional.end());
  switch (Out.Mode) {
    case TRestoreMode::Files:
      if (Out.Operands.empty()) {
        Error = "files: no SOURCE given";
        return false;
      }
      break;
    case TRestoreMode::Directory:
      if (Out.Operands.size() != 1) {
        Error = "dir: give exactly one FOLDER";
        return false;
      }
      break;
    case TRestoreMode::Schedule:
      if (Out.Operands.size() != 1) {
        Error = "schedule: give exactly one BACKUP folder";
        return false;
      }
      if (!Out.HasDate) {
        Error = "schedule: --date YYYY-MM-DD is required";
        return false;
      }
      break;
  }
  if (Out.Mode != TRestoreMode::Schedule && (Out.HasDate || Out.Mask != "*.*" || !Out.Drive.empty())) {
    Error = "--date, --mask and --drive belong to the schedule command";
    return false;
  }
  for (const std::string& op : Out.Operands) {
    if (op.empty()) {
      Error = "an empty path was given";
      return false;
    }
  }
  if (Out.DryRun && Out.Verify) {
    Error = "--dry-run and --verify exclude each other";
    return false;
  }
  if (!Out.HasTarget && !Out.Verify) {
    Error = "no target folder given (-t DIR)";
    return false;
  }
  return true;
}

bool AsksForJson(const std::vector<std::string>& Args) {
  for (size_t i = 0; i < Args.size(); ++i) {
    const std::string& arg = Args[i];
    if (arg == "--") return false;
    if (arg.size() < 2 || arg[0] != '-' || IsStartupOption(arg)) continue;
    std::string error;
    if (arg[1] == '-') {
      std::string name = arg.substr(2);
      bool inlineValue = name.find('=') != std::string::npos;
      if (inlineValue) name.erase(name.find('='));
      const TLongOpt* opt = FindLong(name, error);
      if (!opt) continue;
      if (opt->Id == TOpt::Json) return true;
      if (opt->HasValue && !inlineValue) ++i;  // its value is no option
      continue;
    }
    for (size_t k = 1; k < arg.size(); ++k) {
      const TShortOpt* opt = nullptr;
      for (const TShortOpt& o : kShortOpts)
        if (o.Letter == arg[k]) opt = &o;
      if (!opt) break;
      if (opt->HasValue) {
        if (k + 1 == arg.size()) ++i;
        break;
      }
    }
  }
  return false;
}

std::string UsageText() {
  return R"(Usage:
  tsrestore files    [options] SOURCE...
  tsrestore dir      [options] FOLDER
  tsrestore schedule [options] --date YYYY-MM-DD [--mask PATTERN] [--drive PATTERN] BACKUP
  tsrestore versions [--json] [--date D] [--mask P] [--drive P] BACKUP PATH
  tsrestore ls       [--json] --date YYYY-MM-DD [--mask P] [--drive P] BACKUP [PATH]
  tsrestore mount    [--password-file FILE] [--mask P] [--drive P] BACKUP MOUNTPOINT

Restores files from a backup: plain copies, .gz and .gze members, .enc files
and entries of zip archives (also encrypted, and under other names).

  files      each SOURCE is restored into the target; a SOURCE may run through
             a zip archive (backup/data.zip/docs/a.txt)
  dir        the folder with all its sub-folders; FOLDER may be a zip archive
             or a folder inside one
  schedule   the latest version of every file of a scheduled backup written
             before the end of the given day (UTC); --mask selects the run
             folders (default *.*), --drive the drive folders inside each run
  versions   every stored version of PATH (a file or a folder below a run
             folder, also a path through a zip archive), newest first
  ls         the files schedule --date would restore, without writing them
  mount      the scheduled backup as a read-only file system: one folder per
             day with runs and latest/; fusermount3 -u or Ctrl-C unmounts

Options:
  -t, --target DIR         folder to restore into
      --overwrite MODE     never (default), older or always
      --tolerance SECONDS  a target counts as older only when the source is
                           newer by more than this (default 2)
      --ignore-dst         with older: also ignore a difference of one hour
      --keep-protected     do not release write-protected targets
      --no-unpack          keep .gz and .gze files packed
      --password-file FILE the password is the first line of FILE
  -y, --yes                answer Yes to every question
  -n, --dry-run            list source, target and decision; write nothing
      --verify             read, unpack, decrypt and check every file; write
                           nothing (no target needed)
      --json               print one JSON object with the result on stdout
  -q, --quiet              no status line
  -h, --help               this text
      --version            program and library versions
  /lang:xx  /ini:PATH      language of the messages; folder of Tessary.cfg

The password is taken from --password-file, else from TSRESTORE_PASSWORD,
else asked on the terminal.
With --json, a run that never starts prints {"error": TEXT, "exit": N}.
Exit status: 0 all well, 1 a file failed, 2 usage error, a target that is not
a folder or a question answered No; 128 + the signal when stopped by a signal:
130 Ctrl-C (SIGINT), 143 SIGTERM, 129 SIGHUP, 131 SIGQUIT.
)";
}

}  // namespace tsr::cli
