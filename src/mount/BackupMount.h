// tsrestore mount: a scheduled backup as a read-only file system (FUSE 3).
#pragma once
#include <cstdint>
#include <functional>
#include <string>

namespace tsr::mount {

struct TMountOptions {
  std::string Backup;      // the backup folder with the run folders
  std::string MountPoint;  // an empty folder
  std::string RunMask = "*.*";
  std::string DriveId;
  std::string Password;  // UTF-8, as given
  bool HasPassword = false;
  int64_t CacheBytes = 64ll << 20;  // unpacked data kept for re-reading
  bool Foreground = true;
  // One line about a file that could not be read (names are shown as the caller escapes them).
  std::function<void(const std::string& Line)> Log;
  // Asks on the user's terminal for the password of the encrypted stored
  // file File (UTF-8; Retry: the last one was wrong); false without an
  // answer. Unset without a terminal.
  std::function<bool(const std::string& File, bool Retry, std::string& Password)> AskPassword;
};

// Mounts and serves until unmounted (fusermount3 -u) or stopped by SIGINT,
// SIGTERM or SIGHUP; then unmounts. The password is tried first on the
// first encrypted file found: a wrong one is refused at once (or asked for
// again on the terminal). Answers the exit status; Error says why when the
// mount could not be made.
int RunMount(const TMountOptions& Options, std::string& Error);

}  // namespace tsr::mount
