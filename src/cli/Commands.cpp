// The tsrestore command: parses the arguments, runs the engine over a
// terminal host and answers with an exit code.
#include <sys/stat.h>
#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#else
#include <unistd.h>
#endif

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "cli/BrowseCommands.h"
#include "cli/CatCommand.h"
#include "cli/CliArgs.h"
#include "cli/Commands.h"
#include "cli/DisplayText.h"
#include "cli/JsonWriter.h"
#include "cli/PasswordCommand.h"
#include "cli/RunEvents.h"
#include "cli/TerminalHost.h"
#include "engine/RestoreMain.h"
#include "engine/RunText.h"
#include "engine/StoredFile.h"
#include "startup/LangUtils.h"
#include "util/ErrorCodes.h"
#include "platform/FileLayer.h"
#include "util/TextFormat.h"
#include "util/Translate.h"
#include "util/Utf8.h"
#ifdef _WIN32
#include "platform/win/WinText.h"
#endif
#include "format/zip/ZipProbe.h"
#ifdef TSR_HAVE_FUSE
#include "mount/BackupMount.h"
#endif

using namespace tsr;
using namespace tsr::cli;

namespace {

constexpr int kExitOk = 0;
constexpr int kExitFailed = 1;
constexpr int kExitUsage = 2;
// Killed by a signal, the shell's convention: 128 + its number (Ctrl-C 130).
constexpr int kExitSignalBase = 128;

void Complain(const std::string& Text) { PutText(stderr, "tsrestore: " + DisplayText(Text) + "\n"); }

// With --json, standard output holds one object even when no run started;
// with --json-lines, one event object.
bool g_json = false;
bool g_jsonLines = false;

int EarlyExit(const std::string& Text, int Code) {
  Complain(Text);
  if (Code == kExitUsage) PutText(stderr, Tr("Try 'tsrestore --help' for more information.") + "\n");
  if (g_json || g_jsonLines) {
    TJsonWriter w;
    w.BeginObject();
    if (g_jsonLines) w.Str("message_type", "error");
    w.Int("version", kJsonVersion);
    w.Str("error", Text);
    w.Int("exit", Code);
    w.EndObject();
    PutText(stdout, w.Text() + "\n");
    std::fflush(stdout);
  }
  return Code;
}

int UsageError(const std::string& Text) { return EarlyExit(Text, kExitUsage); }

// The target must be a folder or not exist yet; a file, or a link to a
// file or to nothing, would only give a failure for every file.
#ifdef _WIN32
bool CheckTarget(const std::string& Target, std::string& Error) {
  const int attr = FileGetAttrLong(Target, true);
  if (attr != -1) {
    if (attr & faDirectory) return true;
    Error = Target + ((FileGetAttrLong(Target, false) & faReparsePoint) ? " is not a folder (a link to nothing)"
                                                                        : " is not a folder");
    return false;
  }
  // a folder on the way that is a file: name the first such one
  for (size_t at = Target.find_first_of("\\/", 3); at != std::string::npos; at = Target.find_first_of("\\/", at + 1)) {
    const std::string prefix = Target.substr(0, at);
    const int a = FileGetAttrLong(prefix, true);
    if (a != -1 && !(a & faDirectory)) {
      Error = prefix + " is not a folder";
      return false;
    }
  }
  return true;  // missing: the run asks to create it
}
#else
bool CheckTarget(const std::string& Target, std::string& Error) {
  struct stat st {};
  if (::stat(Target.c_str(), &st) == 0) {
    if (S_ISDIR(st.st_mode)) return true;
    Error = FormatText(Tr("%s is not a folder"), {Target});
    return false;
  }
  if (errno == ENOENT && ::lstat(Target.c_str(), &st) == 0) {
    Error = FormatText(Tr("%s is not a folder (a symbolic link to nothing)"), {Target});
    return false;
  }
  if (errno != ENOTDIR) return true;  // missing: the run asks to create it
  // a folder on the way is something else: name the first such one
  std::string part = Target;
  for (size_t at = Target.find('/', 1); at != std::string::npos; at = Target.find('/', at + 1)) {
    std::string prefix = Target.substr(0, at);
    if (::stat(prefix.c_str(), &st) == 0 && !S_ISDIR(st.st_mode)) {
      part = prefix;
      break;
    }
  }
  Error = FormatText(Tr("%s is not a folder"), {part});
  return false;
}
#endif

// The password is the first line of the file, its line ending not part of it.
constexpr size_t kPasswordMax = 4096;

// The first line's bytes, its end left out: up to "\n", or after a UTF-16
// mark up to that character in UTF-16. A line longer than the bound is
// refused rather than cut, which would only give a wrong password; the bound
// keeps /dev/zero or a huge file out of memory.
template <class TGet>
bool ReadPasswordBytes(TGet Get, std::string& Raw, bool& TooLong) {
  Raw.clear();
  TooLong = false;
  bool utf16 = false, bigEndian = false;
  // a UTF-16 line may take two bytes per byte of UTF-8, and its mark two more
  const size_t bound = 2 * (kPasswordMax + 1) + 2;
  for (int c; (c = Get()) >= 0;) {
    if (Raw.size() == bound) {
      TooLong = true;
      return false;
    }
    Raw += static_cast<char>(c);
    if (Raw.size() == 2) {
      utf16 = Raw == "\xFF\xFE" || Raw == "\xFE\xFF";
      bigEndian = Raw == "\xFE\xFF";
    }
    if (!utf16 && c == '\n') {
      Raw.pop_back();
      break;
    }
    if (utf16 && Raw.size() >= 4 && Raw.size() % 2 == 0 &&
        Raw.compare(Raw.size() - 2, 2, bigEndian ? std::string("\0\n", 2) : std::string("\n\0", 2)) == 0) {
      Raw.resize(Raw.size() - 2);
      break;
    }
  }
  return true;
}

#ifdef _WIN32
constexpr auto LegacyToUtf8 = AnsiToUtf8;
#else
constexpr std::string (*LegacyToUtf8)(const std::string&) = nullptr;  // the bytes as they are
#endif

// FILE "-" is standard input. Notepad and PowerShell save the line with a
// byte order mark, in UTF-16 or in the system's code page: each is read.
bool ReadPasswordFile(const std::string& Path, std::string& Password, std::string& Error) {
  const bool fromStdin = Path == "-";
  std::FILE* file = fromStdin ? stdin : nullptr;
#ifdef _WIN32
  // by its wide name: the narrow open takes the name in the ANSI code page
  if (!fromStdin) file = _wfopen(win::Widen(Path).c_str(), L"rb");
  if (fromStdin) _setmode(_fileno(stdin), _O_BINARY);  // UTF-16 passes whole
#else
  // any file: a pipe or a device too
  if (!fromStdin) file = std::fopen(Path.c_str(), "rb");
#endif
  std::string raw;
  bool tooLong = false, read = file != nullptr;
  if (read) read = ReadPasswordBytes([file] { return std::fgetc(file); }, raw, tooLong) && !std::ferror(file);
  if (file && !fromStdin) std::fclose(file);
  if (!read && !tooLong) {
    Error = FormatText(Tr("cannot read the password file '%s'"), {Path});
    return false;
  }
  Password = tooLong ? std::string() : TextFileToUtf8(raw, LegacyToUtf8);
  if (!raw.empty()) std::fill(raw.begin(), raw.end(), '\0');
  if (!Password.empty() && Password.back() == '\r') Password.pop_back();
  if (tooLong || Password.size() > kPasswordMax) {
    Error = FormatText(Tr("the first line of the password file '%s' is longer than %s bytes"),
                       {Path, std::to_string(kPasswordMax)});
    return false;
  }
  if (Password.empty()) {
    Error = FormatText(Tr("the first line of the password file '%s' is empty"), {Path});
    return false;
  }
  return true;
}

// A source named on the command line that is not there is a mistake of the
// caller, reported before anything is restored.
bool CheckOperands(const TCliArgs& Args, std::string& Error) {
  for (const std::string& op : Args.Operands) {
    std::string path = op, inner;
    bool inZip = SplitZipPath(path, inner);
    bool ok;
    if (inZip)
      ok = FileExistsLong(path);
    else if (Args.Mode == TRestoreMode::Files)
      ok = FileExistsLong(op) && !DirectoryExistsLong(op);
    else  // FOLDER may be an archive of any name
      ok = DirectoryExistsLong(op) || IsStoredArchive(op, op, TArchiveLook::Named);
    if (!ok) {
      const std::string what = inZip                              ? Tr("%s: no such zip archive")
                               : Args.Mode == TRestoreMode::Files ? Tr("%s: no such file")
                                                                  : Tr("%s: no such folder");
      Error = FormatText(what, {inZip ? path : op});
      // a name that is there, but is something else, says what it is
      if (!inZip) {
        std::string file;  // a file on the way into it (Files mode), or the file itself
        for (size_t at = op.find_first_of(PathDelims, 1); Args.Mode == TRestoreMode::Files && at != std::string::npos;
             at = op.find_first_of(PathDelims, at + 1))
          if (FileExistsLong(op.substr(0, at))) {
            file = op.substr(0, at);
            break;
          }
        if (Args.Mode != TRestoreMode::Files && FileExistsLong(op)) file = op;
        if (!file.empty() && IsSplitZipPart(file))
          Error = SplitArchiveText(file);
        else if (!file.empty() && Args.Mode == TRestoreMode::Files)
          Error = NotArchiveText(file);
        else if (!file.empty())
          Error = Args.Mode == TRestoreMode::Directory ? NotFolderOrArchiveText(file)
                                                       : FormatText(Tr("%s is not a folder"), {file});
      }
      return false;
    }
  }
  return true;
}

const char* ModeName(TRestoreMode Mode) {
  switch (Mode) {
    case TRestoreMode::Files:
      return "files";
    case TRestoreMode::Directory:
      return "dir";
    case TRestoreMode::Schedule:
      return "schedule";
  }
  return "";
}

const char* EndName(TRunEnd End) {
  switch (End) {
    case TRunEnd::None:
      return "none";
    case TRunEnd::Completed:
      return "completed";
    case TRunEnd::Declined:
      return "declined";
    case TRunEnd::NothingToDo:
      return "nothing-to-do";
    case TRunEnd::Cancelled:
      return "cancelled";
    case TRunEnd::Stopped:
      return "stopped";
  }
  return "";
}

std::string JsonResult(const TCliArgs& Args, const TTerminalHost& Host, const TRunStats& Stats, int ExitCode) {
  TJsonWriter w;
  w.BeginObject();
  if (Args.JsonLines) w.Str("message_type", "summary");  // the last event
  w.Int("version", kJsonVersion);
  w.Str("mode", ModeName(Args.Mode));
  w.Str("outcome", EndName(Stats.End));
  w.Bool("dry_run", Args.DryRun);
  w.Bool("verify", Args.Verify);
  if (Host.Report().Note == TRunNote::Summary) w.Str("summary", ReportText(Host.Report()));
  w.Int("restored", Stats.Restored);
  w.Int("failed", static_cast<int64_t>(Stats.Failures.size()));
  w.Int("left_alone", Stats.LeftAlone);
  w.Int("restored_bytes", Stats.RestoredBytes);
  if (Stats.HasTotalBytes) w.Int("total_bytes", Stats.TotalBytes);
  w.BeginArray("failures");
  for (const TFailure& f : Stats.Failures) {
    w.BeginObject();
    w.Str("source", f.Source);
    w.Int("code", f.Code.Value());
    w.Str("message", f.Message);
    w.EndObject();
  }
  w.EndArray();
  if (Args.DryRun) {
    w.BeginArray("plan");
    for (const TPlanItem& p : Host.Plan) {
      w.BeginObject();
      w.Str("source", p.Source);
      w.Str("target", p.Target);
      w.Str("kind", StoredKindName(p.Kind));
      w.Bool("encrypted", p.Encrypted);
      w.Str("decision", DecisionWord(p));
      w.EndObject();
    }
    w.EndArray();
  }
  if (Host.Report().Note == TRunNote::NoFilesFound) w.Str("error", ReportText(Host.Report()));
  if (!Host.DeclineReason.empty()) w.Str("declined", Host.DeclineReason);
  w.Int("exit", ExitCode);
  w.EndObject();
  return w.Text();
}

// both unused in a build without FUSE
int MountCommand([[maybe_unused]] const TCliArgs& Args, [[maybe_unused]] const std::string* Password) {
#ifdef TSR_HAVE_FUSE
  mount::TMountOptions o;
  o.Backup = Args.Operands[0];
  o.MountPoint = Args.Operands[1];
  o.RunMask = Args.Mask;
  o.DriveId = Args.Drive;
  if (Password) o.Password = *Password;
  o.HasPassword = Password != nullptr;
  // unpacked data kept for reading again, in MiB
  if (const char* env = std::getenv("TSRESTORE_CACHE_MB"); env && *env) {
    char* end = nullptr;
    const long long mb = std::strtoll(env, &end, 10);
    if (*end != '\0' || mb < 0 || mb > (1 << 20))
      return EarlyExit(Tr("TSRESTORE_CACHE_MB takes a number of MiB"), kExitUsage);
    o.CacheBytes = mb << 20;
  }
  o.Log = [](const std::string& Line) { Complain(Line); };
  // a missing or wrong password is asked for, hidden, as the restore commands do
  TTerminal term;
  if (term.Open())
    o.AskPassword = [&term](const std::string& File, bool Retry, std::string& Typed) {
      std::string text = PasswordPromptText(DisplayText(File), Retry);
      std::erase(text, '\r');  // the engine's prompts have Windows line ends
      term.Write(text + "\n");
      return term.ReadLine(Tr("Password (Enter alone to mount without it): "), Typed, false) == TTerminal::TRead::Line;
    };
  std::string error;
  int code = mount::RunMount(o, error);
  if (code != 0 && !error.empty()) return EarlyExit(error, code);
  return code;
#else
  return EarlyExit(Tr("this tsrestore was built without FUSE; mount is not available"), kExitUsage);
#endif
}

// Standard output that could not be written loses what the caller asked
// for: said on standard error with exit status 1, as coreutils do. A reader
// that went away (a closed pipe, "| head") ends the program quietly, as
// SIGPIPE's default would.
[[noreturn]] void EndAsBrokenPipe() {
#ifdef _WIN32
  std::_Exit(kExitFailed);
#else
  std::signal(SIGPIPE, SIG_DFL);
  std::raise(SIGPIPE);
  std::_Exit(kExitSignalBase + SIGPIPE);
#endif
}

// The reason standard output failed, 0 when it did not.
int StdoutError() {
  errno = 0;
  if (std::fflush(stdout) == 0 && !std::ferror(stdout)) return 0;
  if (errno != 0) return errno;
    // stdio forgets the reason once it dropped its buffer: ask the system
    // again; the output is lost already, a stray line end harms nothing
#ifdef _WIN32
  if (::_write(1, "\n", 1) < 0) return errno;
#else
  if (::write(STDOUT_FILENO, "\n", 1) < 0) return errno;
#endif
  return EIO;
}

int CheckedExit(int Code) {
  const int err = StdoutError();
  if (err == 0) return Code;
  if (err == EPIPE) EndAsBrokenPipe();
  Complain(FormatText(Tr("cannot write to standard output: %s"), {std::strerror(err)}));
  return kExitFailed;
}

// Windows reads its arguments as UTF-16 from the system instead
int RunCommand([[maybe_unused]] int argc, [[maybe_unused]] char** argv) {
#ifdef _WIN32
  std::vector<std::string> argList = Utf8Arguments();
#else
  std::signal(SIGPIPE, SIG_IGN);
  std::vector<std::string> argList(argv + 1, argv + argc);
#endif
  // the language comes from /lang:xx, the configuration file or the system,
  // and is set before the rest is read, so that usage errors speak it too
  SetCommandLine(StartupOptionsIn(argList));
  InitTranslation("Tessary5/", "Tessary.cfg", {});
  if (const std::string warning = LanguageWarning(); !warning.empty()) Complain(warning);

  TCliArgs args;
  std::string error;
  bool parsed = ParseArgs(argList, args, error);
  g_json = AsksForJson(argList);
  g_jsonLines = !g_json && AsksForJsonLines(argList);
  if (!parsed) return UsageError(error);
  if (args.Help) {
    std::string text = UsageText();
    if (!args.HelpCommand.empty() && !CommandHelpText(args.HelpCommand, text))
      return UsageError(FormatText(Tr("unknown command '%s' (%s)"), {args.HelpCommand, CommandListText()}));
    PutText(stdout, text);
    return kExitOk;
  }
  if (args.Version) {
    PutText(stdout, VersionText());
    return kExitOk;
  }

  if (args.Browse == TBrowseCommand::Versions || args.Browse == TBrowseCommand::Ls ||
      args.Browse == TBrowseCommand::Find || args.Browse == TBrowseCommand::Diff ||
      args.Browse == TBrowseCommand::Days) {
    error.clear();
    const int code = RunBrowse(args, error);
    return error.empty() ? code : EarlyExit(error, code);
  }

  std::string password;
  bool hasPassword = false;
  if (args.HasPasswordFile) {
    if (!ReadPasswordFile(args.PasswordFile, password, error)) return UsageError(error);
    hasPassword = true;
  } else if (args.HasPasswordCommand) {
    if (!PasswordFromCommand(args.PasswordCommand, password, error)) return EarlyExit(error, kExitUsage);
    hasPassword = true;
#ifdef _WIN32
  } else if (std::string env = Utf8Environment("TSRESTORE_PASSWORD"); !env.empty()) {
    password = env;
    hasPassword = true;
  }
#else
  } else if (const char* env = std::getenv("TSRESTORE_PASSWORD"); env && *env) {
    password = env;
    hasPassword = true;
  }
#endif
  else if (const std::string command = PasswordCommandFromEnvironment(); !command.empty()) {
    if (!PasswordFromCommand(command, password, error)) return EarlyExit(error, kExitUsage);
    hasPassword = true;
  }
  if (args.Browse == TBrowseCommand::Mount) return MountCommand(args, hasPassword ? &password : nullptr);
  if (args.Browse == TBrowseCommand::Cat) {
    bool brokenPipe = false;
    const int code = RunCat(args, hasPassword ? &password : nullptr, error, brokenPipe);
    if (brokenPipe) EndAsBrokenPipe();
    return error.empty() ? code : EarlyExit(error, code);
  }
  if (args.Mode == TRestoreMode::Files) {
    for (const std::string& op : args.Operands) {
      std::string path = op, inner;
      if (SplitZipPath(path, inner) && inner.empty())
        return UsageError(FormatText(Tr("%s is a zip archive: 'tsrestore dir' restores its entries"), {op}));
    }
  }
  if (!ReadFilesFrom(args, error)) return EarlyExit(error, kExitUsage);
  if (args.Operands.empty()) return UsageError(Tr("files: no SOURCE given"));
  if (!CheckOperands(args, error)) return EarlyExit(error, kExitFailed);
  if (!args.Verify && !CheckTarget(args.Target, error)) return EarlyExit(error, kExitUsage);

  TTerminal terminal;
  terminal.Open();
  InstallInterruptHandler();
  InstallResizeHandler();

  TTerminalHost host(args, terminal, hasPassword ? &password : nullptr);
  TRestoreEngine engine(host);
  host.SetEngine(&engine);
  // a signal reaches the run as a Stop request; gone before the engine goes
  TInterruptWatch interruptWatch([&host] { host.StopOnInterrupt(); });

  TRestoreOptions& o = engine.Options;
  o.Mode = args.Mode;
  o.Target = args.Target;
  o.Overwrite = args.Overwrite;
  o.ReleaseProtected = !args.KeepProtected;
  o.Unpack = !args.NoUnpack;
  o.DeltaTime = args.Tolerance;
  o.DstIgnore = args.IgnoreDst;
  o.DryRun = args.DryRun;
  o.Verify = args.Verify;
  o.Jobs = args.Jobs > 0 ? args.Jobs : DefaultJobs();
  o.Filter = args.Filter;
  o.StripComponents = args.StripComponents;
  if (args.Mode == TRestoreMode::Files) {
    for (const std::string& s : args.Operands) o.Items.push_back({s, true});
  } else {
    o.SelectedFolder = args.Operands.front();
  }
  if (args.Mode == TRestoreMode::Schedule) {
    o.Date = args.Date;
    o.RunMask = args.Mask;
    o.DriveId = args.Drive;
  }

  TRunEnd end = engine.Run();
  const TRunStats& stats = engine.Stats();
  host.Status().Clear();
  // the plan of a dry run stops when nobody reads it: no line about that
  if (StdoutError() == EPIPE) EndAsBrokenPipe();

  // standard error: what went wrong
  // names from the backup are shown escaped; the JSON object keeps them whole
  auto say = [](const std::string& Line) { PutText(stderr, DisplayText(Line) + "\n"); };
  const TRunReport& report = host.Report();
  const bool hasSummary = report.Note == TRunNote::Summary;
  if (report.Note == TRunNote::NoFilesFound) say(ReportText(report));
  // the failure list goes with the summary, as the window shows it
  if (hasSummary && report.Stats.Failed > 0)
    for (const std::string& line : FailureLines(report.Stats.Failures)) say(line);
  for (const TFailure& f : stats.Failures) {
    // a failure Files mode showed at once: the same two lines as a counted one
    if (!f.Counted)
      for (const std::string& line : FailureLines(f)) say(line);
  }
  if (report.Note == TRunNote::NoFilesSelected) say(ReportText(report));
  if (end == TRunEnd::Declined) Complain(FormatText(Tr("run ended: %s"), {host.DeclineReason}));
  // a Ctrl-C that came before any question ends the run at the next one unasked: a stop
  if (end == TRunEnd::Cancelled && host.PasswordAsked) Complain(Tr("run cancelled at a password question"));
  if ((end == TRunEnd::Stopped || (end == TRunEnd::Cancelled && !host.PasswordAsked)) && !hasSummary)
    Complain(Tr("stopped"));
  if (host.PasswordMissing && !args.Quiet)
    Complain(Tr("encrypted files need a password: --password-file FILE or TSRESTORE_PASSWORD"));

  int code = kExitOk;
  if (InterruptRequested() &&
      (host.StopSent || end == TRunEnd::Declined || end == TRunEnd::Cancelled || end == TRunEnd::Stopped))
    code = kExitSignalBase + InterruptSignal();
  else if (end == TRunEnd::Declined || end == TRunEnd::Cancelled)
    code = kExitUsage;
  else if (end == TRunEnd::NothingToDo || !stats.Failures.empty())
    code = kExitFailed;

  // standard output: the summary, or the one JSON object
  if (args.Json || args.JsonLines) {
    PutText(stdout, JsonResult(args, host, stats, code) + "\n");
  } else if (hasSummary) {
    PutText(stdout, ReportText(report) + "\n");
  }
  std::fflush(stdout);
  return code;
}

}  // namespace

int TsrestoreMain(int argc, char** argv) { return CheckedExit(RunCommand(argc, argv)); }
