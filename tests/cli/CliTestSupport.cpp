/*
 * Starts the tsrestore binary as a child process with a controlled environment and streams, then
 * turns its end into an exit status or signal and captured text. RunTsrestore does both halves; a
 * test that must act while the program runs calls SpawnTsrestore and WaitTsrestore itself with the
 * same two paths, since the output passes between them through those files. The other helpers
 * prepare input files, list folders and run python3 on a given text.
 */
#include "cli/CliTestSupport.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

extern char** environ;

namespace tsr::test {

namespace fs = std::filesystem;

std::string TsrestorePath() { return std::string(TSR_BINARY_DIR) + "/src/cli/tsrestore"; }

void MakeSample(const std::string& Dir) {
  const std::string cmd = std::string(TSR_BINARY_DIR) + "/tools/mksample/mksample '" + Dir + "' >/dev/null";
  ASSERT_EQ(std::system(cmd.c_str()), 0) << cmd;
}

namespace {

// The caller's environment without what would change the program's texts
// or answers, plus the run's own values.
std::vector<std::string> CleanEnv(const std::vector<std::string>& Extra, const std::string& ConfigHome) {
  // Each name keeps its '=', so the prefix test below matches whole names: "LANG=" does not drop
  // LANGUAGE, which has its own entry.
  static const char* const kDropped[] = {"TSRESTORE_PASSWORD=", "TSRESTORE_PASSWORD_COMMAND=",
                                         "LANGUAGE=",           "LC_ALL=",
                                         "LC_MESSAGES=",        "LANG=",
                                         "XDG_CONFIG_HOME=",    "TSR_LOCALEDIR="};
  std::vector<std::string> env;
  for (char** e = environ; *e; ++e) {
    std::string v = *e;
    bool drop = false;
    for (const char* d : kDropped) drop = drop || v.rfind(d, 0) == 0;
    if (!drop) env.push_back(v);
  }
  env.push_back("LANG=C");
  env.push_back("XDG_CONFIG_HOME=" + ConfigHome);
  // a value of the run replaces one set above: the first of a name is the one read
  for (const std::string& x : Extra) {
    // For "LANG=de" this is "LANG=", which removes the LANG=C set above. An entry must contain
    // '=': without it npos + 1 wraps to 0, and the empty name matches every entry.
    const std::string name = x.substr(0, x.find('=') + 1);
    std::erase_if(env, [&](const std::string& e) { return e.rfind(name, 0) == 0; });
    env.push_back(x);
  }
  return env;
}

std::string ReadAll(const std::string& Path) {
  std::ifstream in(Path, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

}  // namespace

pid_t SpawnTsrestore(const TCliRun& Run, const std::string& OutPath, const std::string& ErrPath,
                     const TCliStreams& Streams) {
  // an empty configuration folder: no Tessary.cfg of the user picks a language
  static TempDir configHome;
  std::vector<std::string> args = {TsrestorePath()};
  args.insert(args.end(), Run.Args.begin(), Run.Args.end());
  std::vector<std::string> env = CleanEnv(Run.Env, configHome.Path());
  // The pointers refer to characters held by args and env, so neither vector may change until
  // posix_spawn has returned.
  std::vector<char*> argv, envp;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  for (auto& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);

  // The child carries out these actions in the order they are added: descriptor 0 must be open on
  // the terminal before descriptor 2 can become a copy of it.
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  if (Run.Terminal.empty()) {
    posix_spawn_file_actions_addopen(&fa, 0, Streams.Stdin.empty() ? "/dev/null" : Streams.Stdin.c_str(), O_RDONLY, 0);
  } else {
    // the first terminal a session leader opens becomes its controlling one
    posix_spawn_file_actions_addopen(&fa, 0, Run.Terminal.c_str(), O_RDWR, 0);
  }
  if (Streams.StdoutFd >= 0)
    posix_spawn_file_actions_adddup2(&fa, Streams.StdoutFd, 1);
  else
    posix_spawn_file_actions_addopen(&fa, 1, OutPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOCTTY, 0600);
  if (Run.Terminal.empty()) {
    // ErrPath may be a symbolic link to a terminal, as in InterruptCliTest; O_NOCTTY keeps the
    // session leader from taking that as its controlling terminal.
    posix_spawn_file_actions_addopen(&fa, 2, ErrPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOCTTY, 0600);
  } else {
    posix_spawn_file_actions_adddup2(&fa, 0, 2);
  }
  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSID);
  pid_t pid = -1;
  int rc = posix_spawn(&pid, argv[0], &fa, &attr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&fa);
  posix_spawnattr_destroy(&attr);
  return rc == 0 ? pid : -1;
}

TCliResult WaitTsrestore(pid_t Pid, const std::string& OutPath, const std::string& ErrPath) {
  TCliResult r;
  // A failed spawn gives -1, which waitpid would take to mean any child. The result then keeps
  // Exit -1 and Signal 0.
  if (Pid <= 0) return r;
  int status = 0;
  while (::waitpid(Pid, &status, 0) < 0 && errno == EINTR) {
  }
  if (WIFEXITED(status)) r.Exit = WEXITSTATUS(status);
  if (WIFSIGNALED(status)) r.Signal = WTERMSIG(status);
  // Read only after the program has ended. A file that was not created, such as OutPath when
  // StdoutFd is used, reads as empty text.
  r.Out = ReadAll(OutPath);
  r.Err = ReadAll(ErrPath);
  return r;
}

TCliResult RunTsrestore(const TCliRun& Run, const TCliStreams& Streams) {
  TempDir io;
  std::string out = io / "out", err = io / "err";
  return WaitTsrestore(SpawnTsrestore(Run, out, err, Streams), out, err);
}

time_t MTimeOf(const std::string& Path) {
  struct stat st {};
  if (::stat(Path.c_str(), &st) != 0) return 0;
  return st.st_mtime;
}

void PutFile(const std::string& Path, const std::vector<uint8_t>& Data, time_t MTime) {
  fs::create_directories(fs::path(Path).parent_path());
  WriteFileBytes(Path, Data);
  // Set last, because writing the data changes the time; 0 keeps the time of writing.
  if (MTime != 0) SetMTime(Path, MTime);
}

void PutText(const std::string& Path, const std::string& Text, time_t MTime) { PutFile(Path, Bytes(Text), MTime); }

std::vector<uint8_t> Bytes(const std::string& Text) { return std::vector<uint8_t>(Text.begin(), Text.end()); }

std::vector<std::string> TreeOf(const std::string& Root) {
  std::vector<std::string> out;
  std::error_code ec;
  // A missing Root gives an empty list, just as an empty folder does.
  for (auto it = fs::recursive_directory_iterator(Root, ec); !ec && it != fs::recursive_directory_iterator();
       it.increment(ec)) {
    std::string rel = fs::relative(it->path(), Root).string();
    if (it->is_directory()) rel += "/";
    out.push_back(rel);
  }
  std::sort(out.begin(), out.end());
  return out;
}

// "a\nb\n" and "a\nb" both give two lines; an empty text gives none.
std::vector<std::string> SplitLines(const std::string& Text) {
  std::vector<std::string> lines;
  std::stringstream ss(Text);
  std::string line;
  while (std::getline(ss, line)) lines.push_back(line);
  return lines;
}

std::string Python(const std::string& Script, const std::string& Input, int& Status) {
  TempDir io;
  WriteFileText(io / "in", Input);
  WriteFileText(io / "script.py", Script);
  // 2>&1 follows the redirection to out, so a python traceback is part of the returned text too.
  std::string cmd = "python3 " + io / "script.py" + " < " + io / "in" + " > " + io / "out" + " 2>&1";
  Status = Run(cmd);
  return ReadAll(io / "out");
}

}  // namespace tsr::test
