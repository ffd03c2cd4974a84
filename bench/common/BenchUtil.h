// Small helpers shared by the benchmark programs.
#pragma once
#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

namespace tsr::bench {

inline double Seconds(const std::function<void()>& fn) {
  auto t0 = std::chrono::steady_clock::now();
  fn();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

// Median of `runs` timings; `before` runs untimed ahead of each one.
inline double Median(int runs, const std::function<void()>& fn, const std::function<void()>& before = {}) {
  std::vector<double> t;
  for (int i = 0; i < runs; ++i) {
    if (before) before();
    t.push_back(Seconds(fn));
  }
  std::sort(t.begin(), t.end());
  return t[t.size() / 2];
}

inline int Shell(const std::string& cmd) { return std::system(cmd.c_str()); }

inline bool Have(const std::string& prog) { return Shell("command -v " + prog + " >/dev/null 2>&1") == 0; }

// Peak resident set of this process so far, in KiB.
inline long PeakRssKiB() {
  rusage ru{};
  getrusage(RUSAGE_SELF, &ru);
  return ru.ru_maxrss;
}

// Runs Args as a child with its standard output in the file Report;
// answers its exit status, -1 when it could not run.
inline int RunChildTo(const std::vector<std::string>& Args, const std::string& Report) {
  std::vector<char*> argv;
  for (const auto& a : Args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_addopen(&fa, 1, Report.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  pid_t pid;
  int rc = posix_spawn(&pid, argv[0], &fa, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&fa);
  if (rc != 0) return -1;
  int st = 0;
  waitpid(pid, &st, 0);
  return WIFEXITED(st) ? WEXITSTATUS(st) : -1;
}

// Peak resident set of this process image, in KiB (VmHWM): what a child
// reports of itself, as its ru_maxrss starts from its parent's.
inline long HighWaterKiB() {
  std::ifstream f("/proc/self/status");
  std::string key;
  while (f >> key) {
    if (key == "VmHWM:") {
      long kib = 0;
      f >> kib;
      return kib;
    }
    f.ignore(1 << 16, '\n');
  }
  return -1;
}

struct ChildRun {
  long peakKiB = 0;
  double inner = 0;  // a time the child measured itself, where it prints one
  int status = -1;
};

// Runs Args as a child with its output in Report; its status and the peak
// (and time) it printed.
inline ChildRun RunChild(const std::vector<std::string>& Args, const std::string& Report) {
  ChildRun r;
  r.status = RunChildTo(Args, Report);
  if (r.status < 0) return r;
  std::ifstream f(Report);
  f >> r.peakKiB >> r.inner;
  return r;
}

struct ChildTimes {
  double seconds = 0;  // the median
  bool ok = true;      // every run ended well
  long peakKiB = 0;    // the highest peak a run reported
  double inner = 0;    // the time the last run measured itself
};

// Three runs of our child Args (reporting to Report), Before untimed ahead of each.
inline ChildTimes MedianOfChild(const std::vector<std::string>& Args, const std::string& Report,
                                const std::function<void()>& Before = {}) {
  ChildTimes t;
  t.seconds = Median(
      3,
      [&] {
        const ChildRun r = RunChild(Args, Report);
        t.ok = t.ok && r.status == 0;
        t.peakKiB = std::max(t.peakKiB, r.peakKiB);
        t.inner = r.inner;
      },
      Before);
  return t;
}

// The path of this program, to run itself as the child.
inline std::string Self() {
  char buf[4096];
  ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
  return n > 0 ? std::string(buf, static_cast<size_t>(n)) : std::string();
}

inline std::string MakeScratchDir() {
  const char* base = std::getenv("TMPDIR");
  std::string t = std::string(base && *base ? base : "/tmp") + "/tsrbench-XXXXXX";
  std::vector<char> buf(t.begin(), t.end());
  buf.push_back('\0');
  return mkdtemp(buf.data()) ? std::string(buf.data()) : std::string();
}

}  // namespace tsr::bench
