#define FUSE_USE_VERSION 31
#include "mount/BackupMount.h"

#include <dirent.h>
#include <fcntl.h>
#include <fuse.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <list>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

#include "crypto/AesLib.h"
#include "mount/DecodeStream.h"
#include "mount/MountTree.h"
#include "util/Translate.h"

namespace tsr::mount {

namespace {

// One open file: a descriptor for a plain file, else a decoder that is
// started again from the beginning when a read goes backwards past the cache.
struct THandle {
  std::shared_ptr<TMountNode> Node;
  TFileFacts Facts;  // as at the open; Generation names its blocks in the cache
  int Fd = -1;
  std::mutex Lock;  // one read at a time; the fields below
  std::unique_ptr<TDecodeStream> Decoder;
  std::vector<uint8_t> Block;  // the block being filled from the decoder
  bool Failed = false;
};

// Decoders running at once; beyond this the least recently read one is
// stopped (it starts again from the beginning when read again), so that many
// open packed files cannot take memory without bound.
constexpr size_t kMaxDecoders = 64;

struct TMountState {
  TMountOptions Options;
  std::string Password;  // Windows-1252 bytes
  std::unique_ptr<TMountTree> Tree;
  std::unique_ptr<TBlockCache> Cache;
  std::mutex Lock;  // the two below
  std::map<THandle*, std::shared_ptr<THandle>> Open;
  std::list<std::shared_ptr<THandle>> Live;  // handles with a decoder, most recently read first
};

TMountState& State() { return *static_cast<TMountState*>(fuse_get_context()->private_data); }

void Log(const std::string& Line) {
  TMountState& s = State();
  if (s.Options.Log) s.Options.Log(Line);
}

void* OpInit(struct fuse_conn_info*, struct fuse_config* Cfg) {
  Cfg->use_ino = 1;
  Cfg->kernel_cache = 0;
  // the kernel asks every time: a look that failed (a run folder away) is
  // made again at once, and a stored file that changed shows so
  Cfg->entry_timeout = 0;
  Cfg->attr_timeout = 0;
  Cfg->negative_timeout = 0;
  return fuse_get_context()->private_data;
}

// The facts of a file node, or -errno with the reason logged.
int FileFacts(TMountState& S, const char* Path, const TMountNode& Node, TFileFacts& Facts) {
  std::string reason;
  const int r = S.Tree->Facts(Node, Facts, reason);
  // a file whose run folder is away is simply not there; a header that cannot be read is said
  if (r == -EIO) Log(FormatText(Tr("cannot read %s: %s"), {Path, reason}));
  return r;
}

int OpGetattr(const char* Path, struct stat* St, struct fuse_file_info*) {
  TMountState& s = State();
  std::shared_ptr<TMountNode> n = s.Tree->Lookup(Path);
  if (!n) return -ENOENT;
  std::memset(St, 0, sizeof *St);
  St->st_ino = n->Id;
  St->st_uid = ::getuid();
  St->st_gid = ::getgid();
  St->st_mtim.tv_sec = St->st_atim.tv_sec = St->st_ctim.tv_sec = n->Time;
  if (n->IsDirLike()) {
    St->st_mode = S_IFDIR | 0555;
    St->st_nlink = 2;
    return 0;
  }
  TFileFacts f;
  if (const int r = FileFacts(s, Path, *n, f); r != 0) return r;
  St->st_mode = S_IFREG | 0444;
  St->st_nlink = 1;
  St->st_size = f.Size;
  St->st_blocks = (f.Size + 511) / 512;
  return 0;
}

int OpReaddir(const char* Path, void* Buf, fuse_fill_dir_t Filler, off_t, struct fuse_file_info*,
              enum fuse_readdir_flags) {
  TMountState& s = State();
  std::shared_ptr<TMountNode> n = s.Tree->Lookup(Path);
  if (!n) return -ENOENT;
  if (!n->IsDirLike()) return -ENOTDIR;
  Filler(Buf, ".", nullptr, 0, static_cast<fuse_fill_dir_flags>(0));
  Filler(Buf, "..", nullptr, 0, static_cast<fuse_fill_dir_flags>(0));
  for (const TMountTree::TListed& child : s.Tree->List(*n)) {
    struct stat st {};
    st.st_ino = child.Id;
    st.st_mode = child.Dir ? S_IFDIR : S_IFREG;
    if (Filler(Buf, child.Name.c_str(), &st, 0, static_cast<fuse_fill_dir_flags>(0))) break;
  }
  return 0;
}

int OpOpen(const char* Path, struct fuse_file_info* Fi) {
  if ((Fi->flags & O_ACCMODE) != O_RDONLY) return -EROFS;
  TMountState& s = State();
  std::shared_ptr<TMountNode> n = s.Tree->Lookup(Path);
  if (!n) return -ENOENT;
  if (n->IsDirLike()) return -EISDIR;
  auto h = std::make_shared<THandle>();
  h->Node = n;
  if (const int r = FileFacts(s, Path, *n, h->Facts); r != 0) return r;
  if (h->Facts.Failed) {
    // its check failed before: so it stays until the stored file changes
    Log(FormatText(Tr("cannot read %s: %s"), {Path, h->Facts.Reason}));
    return -EIO;
  }
  if (n->Kind == TStorageKind::Plain) {
    h->Fd = ::open(n->Source.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (h->Fd < 0) {
      const int err = errno;
      Log(std::string(Path) + ": " + std::strerror(err));
      return -err;
    }
  } else {
    if (h->Facts.Encrypted && s.Password.empty()) {
      Log(FormatText(Tr("%s is encrypted: give the password with --password-file or TSRESTORE_PASSWORD"), {Path}));
      return -EIO;
    }
    // a size not known for sure must not stop a reader: the kernel would
    // cut the data there; an exact one lets the page cache serve mmap
    Fi->direct_io = h->Facts.SizeExact ? 0 : 1;
  }
  Fi->keep_cache = 0;
  Fi->fh = reinterpret_cast<uint64_t>(h.get());
  std::lock_guard<std::mutex> g(s.Lock);
  s.Open[h.get()] = h;
  return 0;
}

int OpRelease(const char*, struct fuse_file_info* Fi) {
  TMountState& s = State();
  std::shared_ptr<THandle> h;
  {
    std::lock_guard<std::mutex> g(s.Lock);
    auto it = s.Open.find(reinterpret_cast<THandle*>(Fi->fh));
    if (it == s.Open.end()) return 0;
    h = std::move(it->second);
    s.Open.erase(it);
    s.Live.remove(h);
  }
  if (h->Fd >= 0) ::close(h->Fd);
  return 0;
}

// The handle (its lock held) is read: first in line to keep its decoder.
// The decoders of the least recently read ones beyond the bound stop; one
// that is being read just now keeps its decoder and comes first again.
void MarkRead(TMountState& S, THandle* H) {
  std::vector<std::shared_ptr<THandle>> stop;
  {
    std::lock_guard<std::mutex> g(S.Lock);
    auto it = S.Open.find(H);
    if (it == S.Open.end()) return;
    S.Live.remove(it->second);
    S.Live.push_front(it->second);
    while (S.Live.size() > kMaxDecoders) {
      stop.push_back(std::move(S.Live.back()));
      S.Live.pop_back();
    }
  }
  for (const std::shared_ptr<THandle>& old : stop) {
    std::unique_lock<std::mutex> busy(old->Lock, std::try_to_lock);
    if (!busy.owns_lock()) continue;
    old->Decoder.reset();
    old->Block.clear();
  }
}

// Takes Count bytes from the decoder into Data (null: skipped), filling the
// cache block by block on the way. Answers the bytes taken, -1 on a failure.
int64_t Pull(TMountState& S, THandle& H, uint8_t* Data, int64_t Count, const char* Path) {
  int64_t done = 0;
  uint8_t scratch[64 * 1024];
  const uint64_t file = H.Facts.Generation;
  while (done < Count) {
    uint8_t* dst = Data ? Data + done : scratch;
    int64_t want = Count - done;
    if (!Data) want = std::min<int64_t>(want, sizeof scratch);
    // stop at block ends, so each block goes to the cache whole
    want = std::min<int64_t>(want, TBlockCache::kBlock - static_cast<int64_t>(H.Block.size()));
    const int64_t n = H.Decoder->Read(dst, want);
    if (n < 0) {
      if (!H.Failed) {
        Log(FormatText(Tr("cannot read %s: %s"), {Path, H.Decoder->ErrorText()}));
        // later opens fail too, while the stored file stays as it is
        S.Tree->SetFailed(*H.Node, file, H.Decoder->ErrorText());
      }
      H.Failed = true;
      return -1;
    }
    if (n == 0) {
      // the end: the last block and the exact size
      const int64_t end = H.Decoder->Position();
      if (!H.Block.empty())
        S.Cache->Put(file, static_cast<uint64_t>((end - 1) / TBlockCache::kBlock), std::move(H.Block));
      H.Block.clear();
      S.Tree->SetExactSize(*H.Node, file, end);
      H.Facts.Size = end;
      H.Facts.SizeExact = true;
      break;
    }
    H.Block.insert(H.Block.end(), dst, dst + n);
    if (static_cast<int64_t>(H.Block.size()) == TBlockCache::kBlock) {
      const uint64_t index = static_cast<uint64_t>((H.Decoder->Position() - 1) / TBlockCache::kBlock);
      S.Cache->Put(file, index, std::move(H.Block));
      H.Block.clear();
    }
    done += n;
  }
  return done;
}

// Copies what the cache holds of [At, At + Size) into Buf: the bytes
// copied; Past is set when the cached data ends before.
int64_t FromCache(TBlockCache& Cache, uint64_t File, char* Buf, int64_t Size, int64_t At, bool& Past) {
  int64_t done = 0;
  Past = false;
  while (done < Size) {
    const int64_t at = At + done;
    const int64_t n = Cache.Copy(File, static_cast<uint64_t>(at / TBlockCache::kBlock), at % TBlockCache::kBlock,
                                 reinterpret_cast<uint8_t*>(Buf) + done, Size - done);
    if (n < 0) break;
    if (n == 0) {
      Past = true;  // the last block, and the end
      break;
    }
    done += n;
  }
  return done;
}

int OpRead(const char* Path, char* Buf, size_t Size, off_t Offset, struct fuse_file_info* Fi) {
  auto* h = reinterpret_cast<THandle*>(Fi->fh);
  if (!h) return -EBADF;
  if (h->Fd >= 0) {
    const ssize_t n = ::pread(h->Fd, Buf, Size, Offset);
    return n < 0 ? -errno : static_cast<int>(n);
  }
  TMountState& s = State();
  std::lock_guard<std::mutex> g(h->Lock);
  int64_t done = 0;
  const int64_t size = static_cast<int64_t>(Size);
  while (done < size) {
    const int64_t at = Offset + done;
    bool past = false;
    const int64_t cached = FromCache(*s.Cache, h->Facts.Generation, Buf + done, size - done, at, past);
    done += cached;
    if (past) break;
    if (cached > 0) continue;
    if (h->Facts.SizeExact && at >= h->Facts.Size) break;
    // a seek backwards: the packed file is opened again from its start
    if (!h->Decoder || h->Decoder->Position() > at || h->Failed) {
      h->Decoder.reset();
      h->Decoder = std::make_unique<TDecodeStream>(
          TDecodeSource{h->Node->Source, h->Node->Kind, h->Node->EntryName, h->Node->EntryIndex}, s.Password);
      h->Block.clear();
      h->Failed = false;
    }
    MarkRead(s, h);
    if (h->Decoder->Position() < at) {
      // forward: skip to the block the read begins in, through the cache
      const int64_t skip = at - h->Decoder->Position();
      const int64_t got = Pull(s, *h, nullptr, skip, Path);
      if (got < 0) return -EIO;
      if (got < skip) break;  // the end came first
    }
    const int64_t got = Pull(s, *h, reinterpret_cast<uint8_t*>(Buf) + done, size - done, Path);
    if (got < 0) return done > 0 ? static_cast<int>(done) : -EIO;
    done += got;
    if (got == 0) break;
  }
  // A read that reaches the size a reader was told waits for the file's
  // check, though it need not ask past it: rsync and tar stop there.
  if (h->Facts.SizeExact && Offset + done >= h->Facts.Size && h->Decoder && !h->Decoder->AtEnd() &&
      h->Decoder->Position() == Offset + done) {
    const int64_t more = Pull(s, *h, nullptr, std::numeric_limits<int64_t>::max(), Path);
    if (more < 0) return -EIO;
    if (more > 0) {
      Log(FormatText(Tr("cannot read %s: it holds more than its header says; open it again"), {Path}));
      return -EIO;
    }
  }
  return static_cast<int>(done);
}

// The mount point must be an empty folder that we may enter.
bool CheckMountPoint(const std::string& Path, std::string& Error) {
  struct stat st {};
  if (::stat(Path.c_str(), &st) != 0) {
    const int err = errno;
    Error = Path + ": " + std::strerror(err);
    // a mount whose server went away without unmounting
    if (err == ENOTCONN) Error += FormatText(Tr("; an old mount is still there: run fusermount3 -u %s"), {Path});
    return false;
  }
  if (!S_ISDIR(st.st_mode)) {
    Error = FormatText(Tr("%s is not a folder; the mount point must be an empty folder"), {Path});
    return false;
  }
  DIR* d = ::opendir(Path.c_str());
  if (!d) {
    Error = Path + ": " + std::strerror(errno);
    return false;
  }
  bool empty = true;
  while (struct dirent* e = ::readdir(d)) {
    if (std::strcmp(e->d_name, ".") != 0 && std::strcmp(e->d_name, "..") != 0) {
      empty = false;
      break;
    }
  }
  ::closedir(d);
  if (!empty) {
    Error = FormatText(Tr("%s is not empty; the mount point must be an empty folder"), {Path});
    return false;
  }
  return true;
}

// A mount point inside the backup folder would have the search walk into
// the mount itself: refused, by device and inode, so that no other name of
// the backup folder (a link, a bind mount) lets it through.
bool CheckOutsideBackup(const std::string& Backup, const std::string& MountPoint, std::string& Error) {
  struct stat backup {};
  if (::stat(Backup.c_str(), &backup) != 0) {
    Error = Backup + ": " + std::strerror(errno);
    return false;
  }
  char* real = ::realpath(MountPoint.c_str(), nullptr);
  if (!real) {
    Error = MountPoint + ": " + std::strerror(errno);
    return false;
  }
  std::string at = real;
  std::free(real);
  for (;;) {
    struct stat st {};
    if (::stat(at.c_str(), &st) == 0 && st.st_dev == backup.st_dev && st.st_ino == backup.st_ino) {
      Error =
          FormatText(Tr("%s is inside the backup folder %s; choose a mount point outside it"), {MountPoint, Backup});
      return false;
    }
    if (at == "/") return true;
    const size_t slash = at.find_last_of('/');
    at = slash == 0 ? std::string("/") : at.substr(0, slash);
  }
}

// The password, tried on the first encrypted file, so that a wrong one is
// told now and not by every read later; asked for on the terminal when it
// is missing or wrong. Without any, encrypted files say so when opened.
bool CheckPassword(const TMountOptions& Options, TMountTree& Tree, std::string& Password, std::string& Error) {
  const std::string probe = Tree.FirstEncrypted();
  if (probe.empty()) return true;
  constexpr int kTries = 3;
  bool has = Options.HasPassword;
  std::string typed = Options.Password;
  for (int i = 0;; ++i) {
    if (!has) {
      if (!Options.AskPassword || i >= kTries || !Options.AskPassword(probe, i > 0, typed) || typed.empty()) {
        if (i == 0) return true;
        Error = FormatText(Tr("the password does not open %s"), {probe});
        return false;
      }
    }
    Password = Utf8ToCp1252(typed);
    if (TMountTree::PasswordOpens(probe, Password)) return true;
    Password.clear();
    if (!Options.AskPassword) {
      Error = FormatText(Tr("the password does not open %s"), {probe});
      return false;
    }
    has = false;
  }
}

}  // namespace

int RunMount(const TMountOptions& Options, std::string& Error) {
  if (!CheckMountPoint(Options.MountPoint, Error)) return 2;
  TMountState state;
  state.Options = Options;
  state.Password = Options.HasPassword ? Utf8ToCp1252(Options.Password) : std::string();
  state.Tree = std::make_unique<TMountTree>(Options.Backup, Options.RunMask, Options.DriveId, state.Password);
  state.Cache = std::make_unique<TBlockCache>(Options.CacheBytes);
  if (!state.Tree->Scan(Error)) return 1;
  if (!CheckOutsideBackup(Options.Backup, Options.MountPoint, Error)) return 2;
  if (!CheckPassword(Options, *state.Tree, state.Password, Error)) return 1;
  state.Tree->SetPassword(state.Password);
  if (char* real = ::realpath(Options.MountPoint.c_str(), nullptr)) {
    state.Tree->Avoid(real);
    std::free(real);
  }

  struct fuse_operations ops {};
  ops.init = OpInit;
  ops.getattr = OpGetattr;
  ops.readdir = OpReaddir;
  ops.open = OpOpen;
  ops.read = OpRead;
  ops.release = OpRelease;

  std::vector<std::string> argStore = {"tsrestore", "-o", "ro,default_permissions,fsname=tsrestore,subtype=tsrestore"};
  std::vector<char*> argv;
  for (std::string& a : argStore) argv.push_back(a.data());
  struct fuse_args args = FUSE_ARGS_INIT(static_cast<int>(argv.size()), argv.data());
  struct fuse* fuse = fuse_new(&args, &ops, sizeof ops, &state);
  if (!fuse) {
    fuse_opt_free_args(&args);
    Error = Tr("cannot start the FUSE file system");
    return 1;
  }
  if (fuse_mount(fuse, Options.MountPoint.c_str()) != 0) {
    fuse_destroy(fuse);
    fuse_opt_free_args(&args);
    Error = FormatText(Tr("cannot mount at %s (is /dev/fuse there, and fusermount3?)"), {Options.MountPoint});
    return 1;
  }
  if (Options.Log)
    Options.Log(FormatText(Tr("%s is mounted at %s; fusermount3 -u %s or Ctrl-C unmounts it"),
                           {Options.Backup, Options.MountPoint, Options.MountPoint}));
  struct fuse_session* se = fuse_get_session(fuse);
  // Ctrl-C, SIGTERM and SIGHUP end the loop; the unmount follows below
  fuse_set_signal_handlers(se);
  // several threads: a long unpack holds up no ls or stat elsewhere
  const int loop = fuse_loop_mt(fuse, 0);
  fuse_remove_signal_handlers(se);
  fuse_unmount(fuse);
  fuse_destroy(fuse);
  fuse_opt_free_args(&args);
  if (loop < 0) return 1;
  // Ctrl-C is the way to unmount; SIGTERM and SIGHUP end it as they end a restore
  if (loop == SIGTERM || loop == SIGHUP) return 128 + loop;
  return 0;
}

}  // namespace tsr::mount
