// mksample: writes a small backup that uses every way of storing a file, so
// that tsrestore can be tried without a real backup.
//
//   OUT/mirror/     a mirrored backup: plain files, .gz, .gze, .enc, an empty
//                   folder and a zip archive with AES members and folders
//   OUT/schedule/   a scheduled backup: three run folders whose files carry
//                   the times of their runs
//
// The contents, names and file times are the same on every call; encrypted
// data gets a fresh salt each time, as the backup side does.
#include <sys/stat.h>
#include <sys/types.h>
#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

#include "writers/EncWriter.h"
#include "writers/GzWriter.h"
#include "writers/ZipWriter.h"

namespace {

using Bytes = std::vector<uint8_t>;
using namespace tsr::tools;

const char* const kDefaultPassword = "sample-pass-2024";

// 2024-02-01 12:00:00 UTC: the time of the mirrored backup's files.
constexpr time_t kMirrorTime = 1706788800;
constexpr time_t kDay = 86400;

Bytes Text(const std::string& S) { return Bytes(S.begin(), S.end()); }

Bytes Lines(const std::string& Head, int Count) {
  std::string s;
  for (int i = 1; i <= Count; ++i) s += Head + " line " + std::to_string(i) + " of " + std::to_string(Count) + "\n";
  return Text(s);
}

// Bytes that do not compress, the same every time.
Bytes Noise(size_t Size, uint32_t Seed) {
  Bytes b(Size);
  // Xorshift state. The seed must not be 0: shifts and XORs keep 0 at 0, and the result would be
  // nothing but zero bytes.
  uint32_t x = Seed;
  for (auto& c : b) {
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    c = static_cast<uint8_t>(x);
  }
  return b;
}

// A path that already exists counts as success, which lets MakeDirs pass over the leading folders
// that are there.
bool MakeDir(const std::string& Path) {
  if (::mkdir(Path.c_str(), 0755) == 0 || errno == EEXIST) return true;
  std::fprintf(stderr, "mksample: cannot create %s: %s\n", Path.c_str(), std::strerror(errno));
  return false;
}

// Creates each prefix that ends before a slash, then the whole path: "/tmp/x" makes "/tmp" and
// "/tmp/x". Starting at 1 keeps a leading slash from giving an empty prefix.
bool MakeDirs(const std::string& Path) {
  for (size_t p = 1; p <= Path.size(); ++p) {
    if (p == Path.size() || Path[p] == '/') {
      if (!MakeDir(Path.substr(0, p))) return false;
    }
  }
  return true;
}

// Sets access and modification time alike, to the whole second.
bool SetTime(const std::string& Path, time_t T) {
  timespec ts[2] = {{T, 0}, {T, 0}};
  return ::utimensat(AT_FDCWD, Path.c_str(), ts, 0) == 0;
}

bool WriteBytes(const std::string& Path, const Bytes& Data) {
  FILE* f = std::fopen(Path.c_str(), "wb");
  if (!f) return false;
  bool ok = std::fwrite(Data.data(), 1, Data.size(), f) == Data.size();
  // fclose comes first so that the file is closed even after a short write; it can also report an
  // error that shows only when the buffer is flushed.
  return std::fclose(f) == 0 && ok;
}

// A DOS date-time of a local time; zip archives keep their times this way.
uint32_t DosTime(time_t T) {
  tm lt{};
  ::localtime_r(&T, &lt);
  // Years count from 1980 and seconds in steps of two, so T must not lie before 1980. With UTC as
  // the local zone, kMirrorTime gives 44, 2, 1 and 12 for year, month, day and hour, packed as
  // 0x58416000; another zone gives another value.
  return (static_cast<uint32_t>(lt.tm_year + 1900 - 1980) << 25) | (static_cast<uint32_t>(lt.tm_mon + 1) << 21) |
         (static_cast<uint32_t>(lt.tm_mday) << 16) | (static_cast<uint32_t>(lt.tm_hour) << 11) |
         (static_cast<uint32_t>(lt.tm_min) << 5) | static_cast<uint32_t>(lt.tm_sec / 2);
}

// Writes the sample's files below one root folder. Each storing method prepares the parent folder,
// writes the content and sets the file time last, because writing would change it again. A failure
// does not stop the later calls; it is kept in FOk, so the caller can write everything and ask Ok
// once at the end.
class TSample {
 public:
  TSample(std::string Root, std::string Password) : FRoot(std::move(Root)), FPwd(std::move(Password)) {}

  bool Ok() const { return FOk; }

  void Plain(const std::string& Rel, const Bytes& Data, time_t T) {
    std::string path = Prepare(Rel);
    Check(WriteBytes(path, Data), path);
    Stamp(path, T);
  }
  void Gz(const std::string& Rel, const Bytes& Data, time_t T, bool Encrypted) {
    std::string path = Prepare(Rel);
    TGzOptions opt;
    std::string name = Rel.substr(Rel.find_last_of('/') + 1);
    // The name kept in the gzip header loses the last extension only: "mirror/docs/notes.txt.gz"
    // stores "notes.txt".
    opt.Name = name.substr(0, name.find_last_of('.'));
    opt.MTime = static_cast<uint32_t>(T);
    if (Encrypted) opt.Password = FPwd;
    Check(GzipToFile(Data, path, opt), path);
    Stamp(path, T);
  }
  void Enc(const std::string& Rel, const Bytes& Data, time_t T) {
    std::string path = Prepare(Rel);
    // Key mode 0 leaves the key length to the writer, which picks it from the password's length.
    Check(WriteBytes(path, EncryptStream(FPwd, 0, Data)), path);
    Stamp(path, T);
  }
  void Zip(const std::string& Rel, std::vector<TZipEntrySpec> Entries, time_t T) {
    std::string path = Prepare(Rel);
    Check(WriteZip(path, Entries), path);
    Stamp(path, T);
  }
  void Folder(const std::string& Rel, time_t T) {
    std::string path = FRoot + "/" + Rel;
    // An existing folder passes too, so a second call for the same folder just sets its time
    // again.
    Check(MakeDirs(path), path);
    Stamp(path, T);
  }
  const std::string& Password() const { return FPwd; }

 private:
  std::string Prepare(const std::string& Rel) {
    std::string path = FRoot + "/" + Rel;
    // The slash put in after FRoot ensures that a parent part is found even for a bare file name.
    Check(MakeDirs(path.substr(0, path.find_last_of('/'))), path);
    return path;
  }
  void Stamp(const std::string& Path, time_t T) { Check(SetTime(Path, T), Path); }
  void Check(bool Good, const std::string& Path) {
    if (Good) return;
    // Only the first failure is printed here; MakeDir prints its own message besides.
    if (FOk) std::fprintf(stderr, "mksample: cannot write %s\n", Path.c_str());
    FOk = false;
  }

  std::string FRoot, FPwd;
  bool FOk = true;
};

void WriteMirror(TSample& S) {
  const time_t t = kMirrorTime;
  S.Plain("mirror/readme.txt", Text("A mirrored backup: every file is stored the way the backup program left it.\n"),
          t);
  S.Gz("mirror/docs/notes.txt.gz", Lines("notes", 400), t, false);
  S.Gz("mirror/docs/report.txt.gze", Lines("confidential report", 300), t, true);
  S.Enc("mirror/docs/letter.txt.enc", Text("Dear reader,\nthis letter was stored encrypted.\n"), t);
  S.Plain("mirror/photos/pixels.bin", Noise(6000, 2024), t);
  // Created here because no file is stored in it, which would otherwise bring the folder into
  // being; its time is set again at the end.
  S.Folder("mirror/docs/empty", t);

  const uint32_t dos = DosTime(t);
  std::vector<TZipEntrySpec> zip;
  // Collects one archive member. The password is set only for AES members, so Strength has no
  // bearing on the others as far as this function goes; all members share one DOS time.
  auto entry = [&](const std::string& Name, Bytes Data, bool Deflate, bool Aes, int Strength) {
    TZipEntrySpec e;
    e.Name = Name;
    e.Data = std::move(Data);
    e.Deflate = Deflate;
    if (Aes) e.Password = S.Password();
    e.AesStrength = Strength;
    e.DosTime = dos;
    zip.push_back(std::move(e));
  };
  // The members cover plain storage, deflate with AES at strength 3, storage with AES at strength
  // 1, and folders, which are names ending in a slash with no data.
  entry("index.txt", Text("Archive of the projects folder.\n"), false, false, 3);
  entry("projects/", {}, false, false, 3);
  entry("projects/plan.txt", Lines("plan", 120), true, true, 3);
  entry("projects/budget.csv", Text("item;amount\npaper;12\nink;30\n"), false, true, 1);
  entry("projects/archive/", {}, false, false, 3);
  S.Zip("mirror/archive.zip", zip, t);
  // folders last: writing into them changes their times
  for (const char* dir : {"mirror/docs/empty", "mirror/docs", "mirror/photos", "mirror"}) S.Folder(dir, t);
}

void WriteSchedule(TSample& S) {
  // runs on 1, 5 and 9 March 2024 at 09:00 UTC
  const time_t run1 = 1709283600, run2 = run1 + 4 * kDay, run3 = run1 + 8 * kDay;
  // The runs differ on purpose of coverage: a.txt is in all three, b.txt only in the first and
  // third, c.txt only in the second.
  S.Plain("schedule/BD20240301/docs/a.txt", Text("a.txt as saved on 1 March\n"), run1);
  S.Gz("schedule/BD20240301/docs/b.txt.gz", Lines("b.txt of 1 March", 50), run1, false);
  S.Plain("schedule/BD20240305/docs/a.txt", Text("a.txt as saved on 5 March\n"), run2);
  S.Enc("schedule/BD20240305/docs/c.txt.enc", Text("c.txt, encrypted, saved on 5 March\n"), run2);
  S.Plain("schedule/BD20240309/docs/a.txt", Text("a.txt as saved on 9 March\n"), run3);
  S.Gz("schedule/BD20240309/docs/b.txt.gz", Lines("b.txt of 9 March", 50), run3, false);
  // Folder times come after all files, since creating a file changes its folder's time. The common
  // "schedule" folder takes the time of the last run.
  for (const char* dir : {"schedule/BD20240301/docs", "schedule/BD20240301"}) S.Folder(dir, run1);
  for (const char* dir : {"schedule/BD20240305/docs", "schedule/BD20240305"}) S.Folder(dir, run2);
  for (const char* dir : {"schedule/BD20240309/docs", "schedule/BD20240309", "schedule"}) S.Folder(dir, run3);
}

bool IsEmptyOrMissing(const std::string& Path) {
  DIR* d = ::opendir(Path.c_str());
  // Only a missing path counts as usable. A plain file or an unreadable folder also fails to open,
  // but gives false.
  if (!d) return errno == ENOENT;
  bool empty = true;
  while (dirent* e = ::readdir(d)) {
    if (std::strcmp(e->d_name, ".") != 0 && std::strcmp(e->d_name, "..") != 0) {
      empty = false;
      break;
    }
  }
  ::closedir(d);
  return empty;
}

}  // namespace

int main(int argc, char** argv) {
  // An empty out stands for "show the usage": it stays empty without an argument, and --help
  // clears it and ends the loop.
  std::string out, password = kDefaultPassword;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    if (a == "--password" && i + 1 < argc)
      password = argv[++i];
    else if (a == "-h" || a == "--help")
      out.clear(), i = argc;
    else if (out.empty())
      out = a;
    else
      out = "";
  }
  // An empty password is refused because the gzip writer takes it to mean no encryption, which
  // would leave the .gze file unencrypted.
  if (out.empty() || password.empty()) {
    std::fprintf(stderr, "usage: mksample OUTDIR [--password PASSWORD]   (default password: %s)\n", kDefaultPassword);
    return 2;
  }
  while (out.size() > 1 && out.back() == '/') out.pop_back();
  // Checked before anything is created, so a folder with content is left untouched and the sample
  // never mixes with other files.
  if (!IsEmptyOrMissing(out)) {
    std::fprintf(stderr, "mksample: %s exists and is not empty\n", out.c_str());
    return 1;
  }
  TSample sample(out, password);
  if (!MakeDirs(out)) return 1;
  WriteMirror(sample);
  WriteSchedule(sample);
  // Both parts have been attempted by now; one failed step in either is enough for exit code 1.
  if (!sample.Ok()) return 1;
  std::printf("Sample backup written to %s (password: %s)\n", out.c_str(), password.c_str());
  return 0;
}
