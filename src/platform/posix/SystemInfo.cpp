/*
 * Lists and deletes directories, and answers questions about the user, the host and the processors
 * this process may use. DeleteDirectory removes a link by itself and leaves a real folder to
 * DeleteTree, which recurses over ReadEntries and counts failures instead of stopping at the
 * first. UsableProcessors starts from the affinity mask and lowers the count to the cgroup limit,
 * which CgroupProcessorLimit gathers from the cpu.max texts that ProcessorsOfCpuMax reads.
 */
#include "platform/SystemInfo.h"

#include <dirent.h>
#include <pwd.h>
#include <sched.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <vector>

#include "platform/FileLayer.h"
#include "platform/SystemInfoParts.h"

namespace tsr {

std::vector<TDirEntry> ReadEntries(const std::string& dir) {
  std::vector<TDirEntry> out;
  DIR* d = ::opendir(dir.c_str());
  if (!d) return out;
  while (dirent* e = ::readdir(d)) {
    if (!IsRealEntry(e->d_name)) continue;
    std::string path = AddPathDelimiter(dir) + e->d_name;
    struct stat st;
    // lstat does not follow links, so a link to a folder is listed as a file and DeleteTree
    // unlinks it without descending.
    bool isDir = ::lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
    out.push_back({e->d_name, isDir, false});
  }
  ::closedir(d);
  return out;
}

namespace {

void DeleteTree(const std::string& dir, int& failures) {
  if (!DirectoryExistsLong(dir, true)) return;
  auto entries = ReadEntries(dir);
  bool allFilesGone = true;
  for (const auto& e : entries)
    if (e.isDir) DeleteTree(AddPathDelimiter(dir) + e.name, failures);
  for (const auto& e : entries) {
    if (e.isDir) continue;
    std::string path = AddPathDelimiter(dir) + e.name;
    // The result is ignored because unlink decides whether the file counts as a failure.
    FileSetAttrLong(path, faArchive, false);
    if (::unlink(path.c_str()) != 0) {
      ++failures;
      allFilesGone = false;
    }
  }
  // With a file left, rmdir could only fail and count the same trouble twice.
  if (allFilesGone && ::rmdir(dir.c_str()) != 0) ++failures;
}

}  // namespace

bool DeleteDirectory(const std::string& Dir) {
  // A link to a folder goes alone; what it points to is not ours to delete.
  const std::string bare = Dir.size() > 1 && Dir.back() == PathDelim ? Dir.substr(0, Dir.size() - 1) : Dir;
  // A trailing slash would make lstat follow the link, hence the bare name.
  struct stat st;
  if (::lstat(bare.c_str(), &st) == 0 && S_ISLNK(st.st_mode)) return ::unlink(bare.c_str()) == 0;
  int failures = 0;
  DeleteTree(Dir, failures);
  return failures == 0;
}

std::string GetUserLoginName() {
  if (passwd* pw = ::getpwuid(::geteuid())) return pw->pw_name;
  const char* user = std::getenv("USER");
  return user ? user : "";
}

std::string GetComputerNetName() {
  char name[HOST_NAME_MAX + 1] = {};
  // The last byte is kept out of the call, so the zeroed buffer stays terminated.
  if (::gethostname(name, sizeof name - 1) != 0) return {};
  return name;
}

std::string GetUserProfileDir() {
  const char* home = std::getenv("HOME");
  if (home && *home) return home;
  if (passwd* pw = ::getpwuid(::geteuid())) return pw->pw_dir;
  return "/";
}

std::string ExecutablePath() {
  std::vector<char> buf(PATH_MAX + 1);
  ssize_t n = ::readlink("/proc/self/exe", buf.data(), buf.size() - 1);
  // readlink writes no terminator, so the length comes from its result.
  return n > 0 ? std::string(buf.data(), static_cast<size_t>(n)) : std::string();
}

// Rounds up to whole processors: "150000 100000" gives 1 plus 1 for the remainder, so 2. A result
// of 0 means no limit.
int ProcessorsOfCpuMax(const std::string& Text) {
  // "$MAX $PERIOD": the cgroup's threads may run MAX microseconds in each PERIOD
  const char* p = Text.c_str();
  char* end = nullptr;
  errno = 0;
  const long long quota = std::strtoll(p, &end, 10);
  if (end == p || errno != 0 || quota <= 0 || *end != ' ') return 0;  // "max", or nothing readable
  p = end + 1;
  const long long period = std::strtoll(p, &end, 10);
  if (end == p || errno != 0 || period <= 0 || (*end != '\0' && *end != '\n')) return 0;
  const long long n = quota / period + (quota % period != 0 ? 1 : 0);
  return static_cast<int>(std::min<long long>(n, INT_MAX));
}

int CgroupProcessorLimit(const std::string& Root, const std::string& ProcSelfCgroup) {
  // the cgroup v2 line is "0::PATH"; the v1 lines name their controller
  std::string path;
  bool found = false;
  for (size_t at = 0; at < ProcSelfCgroup.size();) {
    size_t end = ProcSelfCgroup.find('\n', at);
    if (end == std::string::npos) end = ProcSelfCgroup.size();
    const std::string line = ProcSelfCgroup.substr(at, end - at);
    if (line.rfind("0::/", 0) == 0) {
      // Dropping three characters keeps the slash: "0::/a/b" becomes "/a/b".
      path = line.substr(3);
      found = true;
    }
    at = end + 1;
  }
  if (!found) return 0;
  // a limit above the process's own cgroup binds it as well
  int limit = 0;
  // For "/a/b" this reads cpu.max in /a/b, then /a, then the root, and keeps the smallest limit.
  for (;;) {
    std::string text;
    bool exists = false;
    if (ReadRegularFile(Root + (path == "/" ? std::string() : path) + "/cpu.max", 4096, text, exists)) {
      const int n = ProcessorsOfCpuMax(text);
      if (n > 0 && (limit == 0 || n < limit)) limit = n;
    }
    if (path == "/" || path.empty()) break;
    const size_t slash = path.find_last_of('/');
    path = slash == 0 ? std::string("/") : path.substr(0, slash);
  }
  return limit;
}

int UsableProcessors() {
  int n = 0;
  // a mask of any size: machines with more than CPU_SETSIZE processors exist
  for (int size = CPU_SETSIZE; size <= (1 << 16) && n == 0; size *= 2) {
    // The kernel answers EINVAL when the mask is too small for it, so the size doubles and the
    // call is repeated; other errors end the search.
    cpu_set_t* set = CPU_ALLOC(size);
    if (!set) break;
    const size_t bytes = CPU_ALLOC_SIZE(size);
    if (::sched_getaffinity(0, bytes, set) == 0) {
      n = CPU_COUNT_S(bytes, set);
      CPU_FREE(set);
      break;
    }
    CPU_FREE(set);
    if (errno != EINVAL) break;
  }
  // sysconf may return -1, which max turns into 1.
  if (n <= 0) n = static_cast<int>(std::max(1L, ::sysconf(_SC_NPROCESSORS_ONLN)));
  std::string cgroup;
  bool exists = false;
  if (ReadRegularFile("/proc/self/cgroup", 1 << 16, cgroup, exists)) {
    // the cgroup v2 tree: alone, or beside the v1 controllers
    for (const char* root : {"/sys/fs/cgroup", "/sys/fs/cgroup/unified"}) {
      // Only a cgroup v2 root holds this file, and the first one found is the only one used.
      if (!FileExistsLong(std::string(root) + "/cgroup.controllers")) continue;
      const int limit = CgroupProcessorLimit(root, cgroup);
      if (limit > 0) n = std::min(n, limit);
      break;
    }
  }
  return std::max(n, 1);
}

bool IsOwnExecutable(const std::string& FileName) {
  // realpath allocates the result, so it is freed here; an unresolvable name gives null and the
  // answer false.
  char* a = ::realpath(FileName.c_str(), nullptr);
  std::string real = a ? a : "";
  std::free(a);
  return !real.empty() && real == ExecutablePath();
}

}  // namespace tsr
