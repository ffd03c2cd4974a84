// Running a program on POSIX: posix_spawnp with its standard output on a pipe.
#include "platform/Process.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>

extern char** environ;

namespace tsr {

// Argv[0] names the program, looked up along PATH when it has no slash. Errno is set when the pipe
// or the spawn fails, and Started stays unset then.
TProgramResult RunProgramHere(const std::vector<std::string>& Argv, size_t Limit) {
  TProgramResult r;
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) {
    r.Errno = errno;
    return r;
  }
  std::vector<char*> argv;
  argv.reserve(Argv.size() + 1);
  // These pointers borrow the strings in Argv, which must stay unchanged until the spawn returns.
  for (const std::string& a : Argv) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // The copy made by dup2 loses the close-on-exec flag, so the child keeps only its standard
  // output.
  posix_spawn_file_actions_adddup2(&actions, fds[1], STDOUT_FILENO);
  pid_t pid = -1;
  const int err = ::posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  ::close(fds[1]);
  if (err != 0) {
    ::close(fds[0]);
    r.Errno = err;
    return r;
  }
  r.Started = true;
  char buf[4096];
  for (;;) {
    const ssize_t n = ::read(fds[0], buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    // With a Limit of 5000, a first read of 4096 leaves room for 904; a second of 1000 is cut to
    // 904.
    const size_t room = Limit - r.Output.size();
    r.Output.append(buf, static_cast<size_t>(n) < room ? static_cast<size_t>(n) : room);
    if (static_cast<size_t>(n) > room) {
      // a program that prints without end ends on its closed pipe
      r.Cut = true;
      break;
    }
  }
  ::close(fds[0]);
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  if (WIFEXITED(status)) r.ExitStatus = WEXITSTATUS(status);
  if (WIFSIGNALED(status)) r.Signal = WTERMSIG(status);
  return r;
}

}  // namespace tsr
