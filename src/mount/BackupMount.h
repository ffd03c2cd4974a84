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
};

// Mounts and serves until unmounted (fusermount3 -u) or stopped by SIGINT,
// SIGTERM or SIGHUP; then unmounts. Answers the exit status; Error says why
// when the mount could not be made.
int RunMount(const TMountOptions& Options, std::string& Error);

}  // namespace tsr::mount
