// tsrestore mount: the days of a scheduled backup as a read-only file system.
// Every test unmounts, also when it fails, and a watchdog kills a server that
// hangs, so that no read can block the suite.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
#include <thread>

#include <zlib.h>

#include "cli/CliTestSupport.h"
#include "writers/EncWriter.h"
#include "writers/GzWriter.h"
#include "writers/ZipWriter.h"

namespace tsr::test {
namespace {

namespace fs = std::filesystem;

constexpr time_t kDay = 86400;
constexpr time_t kRun1 = 1709283600;        // 2024-03-01 09:00 UTC
constexpr time_t kRun2 = kRun1 + 4 * kDay;  // 2024-03-05
const std::string kPassword = "mount-pass";

bool IsMounted(const std::string& Dir) {
  std::ifstream in("/proc/self/mounts");
  std::string dev, point, rest;
  // a stale mount (its server killed) cannot be looked into: the name as it is
  std::error_code ec;
  std::string want = fs::weakly_canonical(Dir, ec).string();
  if (ec) want = Dir;
  while (in >> dev >> point && std::getline(in, rest))
    if (point == want) return true;
  return false;
}

// Data that compresses, but not to nothing.
std::vector<uint8_t> BigData(size_t Size) {
  std::vector<uint8_t> d(Size);
  uint32_t x = 12345;
  for (size_t i = 0; i < Size; ++i) {
    x = x * 1103515245u + 12345u;
    d[i] = static_cast<uint8_t>((i / 64) % 251 ^ ((x >> 24) & 0x0F));
  }
  return d;
}

// A running mount: unmounted and reaped when it goes, whatever happened.
class TMount {
 public:
  TMount(const std::string& Dir, const std::vector<std::string>& Args, std::vector<std::string> Env,
         const std::string& Terminal = {})
      : FPoint(Args.back()), FOut(Dir + "/mount.out"), FErr(Dir + "/mount.err") {
    FPid = SpawnTsrestore({Args, std::move(Env), Terminal}, FOut, FErr);
    // a hung server must not hang the suite: after the limit it is killed,
    // which fails every waiting request
    FWatchdog = std::thread([this] {
      std::unique_lock<std::mutex> g(FLock);
      if (!FCv.wait_for(g, std::chrono::seconds(120), [this] { return FDone; })) {
        ::kill(FPid, SIGKILL);
        std::system(("fusermount3 -uz '" + FPoint + "' 2>/dev/null").c_str());
      }
    });
  }
  ~TMount() {
    Unmount();
    Wait(std::chrono::seconds(20));
    if (!FReaped) {
      ::kill(FPid, SIGKILL);
      Wait(std::chrono::seconds(5));
    }
    if (IsMounted(FPoint)) std::system(("fusermount3 -uz '" + FPoint + "' 2>/dev/null").c_str());
    {
      std::lock_guard<std::mutex> g(FLock);
      FDone = true;
    }
    FCv.notify_all();
    FWatchdog.join();
  }
  // Waits until the mount is there; false when the program ended first.
  bool WaitReady() {
    for (int i = 0; i < 200; ++i) {
      if (IsMounted(FPoint)) return true;
      if (Wait(std::chrono::milliseconds(0))) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return false;
  }
  void Unmount() {
    if (IsMounted(FPoint)) Run("fusermount3 -u '" + FPoint + "'");
  }
  void Signal(int Sig) { ::kill(FPid, Sig); }
  // Reaps the program within Limit; true when it has ended.
  bool Wait(std::chrono::milliseconds Limit) {
    const auto end = std::chrono::steady_clock::now() + Limit;
    while (!FReaped) {
      int status = 0;
      pid_t r = ::waitpid(FPid, &status, WNOHANG);
      if (r == FPid) {
        FReaped = true;
        FExit = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        break;
      }
      if (std::chrono::steady_clock::now() >= end) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return FReaped;
  }
  int Exit() const { return FExit; }
  std::string Err() const { return ReadFileText(FErr); }

 private:
  std::string FPoint, FOut, FErr;
  pid_t FPid = -1;
  bool FReaped = false;
  int FExit = -1;
  std::thread FWatchdog;
  std::mutex FLock;
  std::condition_variable FCv;
  bool FDone = false;
};

class CliMountTest : public ::testing::Test {
 protected:
  static constexpr int kMany = 20;  // more packed files open at once than decoders run
  TempDir dir;
  std::string backup = dir / "backup";
  std::string point = dir / "mnt";
  std::vector<uint8_t> big = BigData(12 << 20);
  std::vector<uint8_t> entry = BigData(300000);

  void SetUp() override {
#ifndef TSR_HAVE_FUSE
    std::printf("tsrestore was built without FUSE 3: the mount test is skipped\n");
    GTEST_SKIP() << "tsrestore was built without FUSE 3";
#else
    if (::access("/dev/fuse", R_OK | W_OK) != 0) {
      std::printf("/dev/fuse is missing or closed: the mount test is skipped\n");
      GTEST_SKIP() << "/dev/fuse is missing or closed";
    }
    if (!HaveProgram("fusermount3")) {
      std::printf("fusermount3 is missing: the mount test is skipped\n");
      GTEST_SKIP() << "fusermount3 is missing";
    }
#endif
    PutText(backup + "/R1/docs/a.txt", "a of run 1\n", kRun1);
    PutFile(backup + "/R1/docs/big.bin.gz", tools::GzipBytes(big), kRun1);
    PutText(backup + "/R2/docs/a.txt", "a of run 2\n", kRun2);
    // packing switched on between the runs: one file, two versions
    PutText(backup + "/R1/docs/n.txt", "n of run 1\n", kRun1);
    PutFile(backup + "/R2/docs/n.txt.gz", tools::GzipBytes(Bytes("n of run 2\n")), kRun2);
    PutFile(backup + "/R2/docs/c.txt.enc", tools::EncryptStream(kPassword, 0, Bytes("secret c\n")), kRun2);
    tools::TGzOptions gze;
    gze.Password = kPassword;
    PutFile(backup + "/R2/docs/sub/d.txt.gze", tools::GzipBytes(Bytes("packed and secret d\n"), gze), kRun2);
    PutFile(backup + "/R2/docs/wrong.txt.enc", tools::EncryptStream("another", 0, Bytes("w\n")), kRun2);
    tools::TZipEntrySpec plain, aes;
    plain.Name = "in/zip.bin";
    plain.Data = entry;
    aes.Name = "in/aes.txt";
    aes.Data = Bytes("aes entry\n");
    aes.Password = kPassword;
    PutFile(backup + "/R2/docs/arch.zip", tools::BuildZip({plain, aes}), kRun2);
    for (int i = 0; i < kMany; ++i)
      PutFile(backup + "/R2/docs/many/f" + std::to_string(i) + ".txt.gz",
              tools::GzipBytes(RandomBytes(300000, static_cast<uint32_t>(100 + i))), kRun2);
    SetMTime(backup + "/R2/docs/many", kRun2);
    for (const char* d : {"/R1/docs", "/R1"}) SetMTime(backup + d, kRun1);
    for (const char* d : {"/R2/docs/sub", "/R2/docs", "/R2"}) SetMTime(backup + d, kRun2);
    fs::create_directories(point);
  }
};

std::vector<uint8_t> ReadAt(int Fd, off_t At, size_t Count) {
  std::vector<uint8_t> buf(Count);
  size_t got = 0;
  while (got < Count) {
    ssize_t n = ::pread(Fd, buf.data() + got, Count - got, At + static_cast<off_t>(got));
    if (n <= 0) break;
    got += static_cast<size_t>(n);
  }
  buf.resize(got);
  return buf;
}

std::vector<uint8_t> Slice(const std::vector<uint8_t>& D, size_t At, size_t Count) {
  return {D.begin() + static_cast<long>(At), D.begin() + static_cast<long>(std::min(D.size(), At + Count))};
}

TEST_F(CliMountTest, DayFolderHoldsWhatScheduleRestores) {
  TMount m(dir.Path(), {"mount", backup, point}, {"TSRESTORE_PASSWORD=" + kPassword, "TSRESTORE_CACHE_MB=1"});
  ASSERT_TRUE(m.WaitReady()) << m.Err();
  EXPECT_EQ(ListDir(point), (std::vector<std::string>{"2024-03-01", "2024-03-05", "latest", "runs", "versions"}));

  // every file of the day against a restore of the same day
  const std::string out = dir / "restored";
  TCliResult r = RunTsrestore(
      {{"schedule", "--date", "2024-03-05", "-y", "-t", out, backup}, {"TSRESTORE_PASSWORD=" + kPassword}, {}});
  EXPECT_EQ(r.Exit, 1) << r.Err;  // wrong.txt cannot be decrypted there either
  std::vector<std::string> restored, shown;
  for (const std::string& p : TreeOf(out))
    if (fs::is_regular_file(out + "/" + p)) restored.push_back(p);
  const std::string day = point + "/2024-03-05";
  for (const std::string& p : TreeOf(day))
    if (fs::is_regular_file(day + "/" + p) && p.rfind("docs/arch.zip/", 0) != 0) shown.push_back(p);
  // an archive is a folder in the mount, a file in a restore
  auto zip = std::find(restored.begin(), restored.end(), "docs/arch.zip");
  ASSERT_NE(zip, restored.end());
  restored.erase(zip);
  restored.push_back("docs/wrong.txt");  // shown, though it reads as an I/O error
  std::sort(restored.begin(), restored.end());
  EXPECT_EQ(shown, restored);
  for (const std::string& p : shown) {
    if (p == "docs/wrong.txt") continue;
    SCOPED_TRACE(p);
    EXPECT_EQ(ReadFileBytes(day + "/" + p), ReadFileBytes(out + "/" + p));
    EXPECT_EQ(MTimeOf(day + "/" + p), MTimeOf(out + "/" + p));
    EXPECT_EQ(fs::file_size(day + "/" + p), fs::file_size(out + "/" + p));
  }
  // the archive is a folder of its entries, one of them AES-encrypted
  EXPECT_TRUE(fs::is_directory(day + "/docs/arch.zip"));
  EXPECT_EQ(ReadFileBytes(day + "/docs/arch.zip/in/zip.bin"), entry);
  EXPECT_EQ(ReadFileText(day + "/docs/arch.zip/in/aes.txt"), "aes entry\n");
  // the first day holds the first run's version
  EXPECT_EQ(ReadFileText(point + "/2024-03-01/docs/a.txt"), "a of run 1\n");
  EXPECT_FALSE(fs::exists(point + "/2024-03-01/docs/c.txt"));
  EXPECT_EQ(ReadFileText(point + "/latest/docs/a.txt"), "a of run 2\n");
  // the version written last, whether packed or not, as Schedule mode restores it
  EXPECT_EQ(ReadFileText(point + "/2024-03-01/docs/n.txt"), "n of run 1\n");
  EXPECT_EQ(ReadFileText(day + "/docs/n.txt"), "n of run 2\n");
  EXPECT_EQ(ReadFileText(out + "/docs/n.txt"), "n of run 2\n");
  EXPECT_EQ(ReadFileText(point + "/latest/docs/n.txt"), "n of run 2\n");

  // a file that cannot be decrypted: an I/O error, and the reason on standard error
  int fd = ::open((day + "/docs/wrong.txt").c_str(), O_RDONLY);
  ASSERT_GE(fd, 0);
  char c;
  errno = 0;
  EXPECT_EQ(::read(fd, &c, 1), -1);
  EXPECT_EQ(errno, EIO);
  ::close(fd);

  // read-only
  EXPECT_LT(::open((day + "/docs/a.txt").c_str(), O_WRONLY), 0);
  EXPECT_NE(::mkdir((day + "/new").c_str(), 0755), 0);

  m.Unmount();
  ASSERT_TRUE(m.Wait(std::chrono::seconds(20)));
  EXPECT_EQ(m.Exit(), 0) << m.Err();
  EXPECT_NE(m.Err().find("wrong.txt"), std::string::npos) << m.Err();
  EXPECT_FALSE(IsMounted(point));
}

// The mount shows an archive's entries under the names the restore writes.
TEST_F(CliMountTest, ArchiveNamesAreThoseTheRestoreWrites) {
  if (!HaveProgram("python3")) GTEST_SKIP() << "python3 is not installed";
  const std::string docs = backup + "/R2/docs";
  ASSERT_EQ(0, ::tsr::test::Run("cd '" + docs + "' && python3 '" TSR_TEST_DATA "/zip-names-links/make.py'"));
  for (const char* zip : {"names.zip", "absolute.zip", "links-a.zip", "links-b.zip"}) SetMTime(docs + "/" + zip, kRun2);
  SetMTime(docs, kRun2);
  TMount m(dir.Path(), {"mount", backup, point}, {"TSRESTORE_CACHE_MB=1"});
  ASSERT_TRUE(m.WaitReady()) << m.Err();
  for (const std::string zip : {"names.zip", "absolute.zip"}) {
    SCOPED_TRACE(zip);
    const std::string out = dir / ("restored-" + zip), shown = point + "/2024-03-05/docs/" + zip;
    RunTsrestore({{"dir", "-y", "-t", out, docs + "/" + zip}, {}, {}});
    const std::vector<std::string> restored = TreeOf(out);
    EXPECT_EQ(zip == "names.zip" ? 5u : 4u, restored.size());
    EXPECT_EQ(restored, TreeOf(shown));
    for (const std::string& p : restored) EXPECT_EQ(ReadFileBytes(out + "/" + p), ReadFileBytes(shown + "/" + p)) << p;
  }
  m.Unmount();
  ASSERT_TRUE(m.Wait(std::chrono::seconds(20)));
  EXPECT_EQ(m.Exit(), 0) << m.Err();
}

TEST_F(CliMountTest, LargeGzipReadsWithSeeksBothWays) {
  TMount m(dir.Path(), {"mount", backup, point}, {"TSRESTORE_CACHE_MB=1"});
  ASSERT_TRUE(m.WaitReady()) << m.Err();
  const std::string file = point + "/latest/docs/big.bin";
  EXPECT_EQ(fs::file_size(file), big.size());
  int fd = ::open(file.c_str(), O_RDONLY);
  ASSERT_GE(fd, 0);
  // forward past the pipe and the cache, back to the start (a fresh unpack), then the tail
  const size_t at[] = {9 << 20, 100, (3 << 20) + 17, big.size() - 1000, 5 << 20};
  for (size_t a : at) {
    SCOPED_TRACE(a);
    EXPECT_EQ(ReadAt(fd, static_cast<off_t>(a), 70000), Slice(big, a, 70000));
  }
  EXPECT_TRUE(ReadAt(fd, static_cast<off_t>(big.size()), 10).empty());  // the end
  ::close(fd);
  EXPECT_EQ(ReadFileBytes(file), big);  // sequential, whole
  // many packed files open and read by turns: stopped decoders start again
  std::vector<int> fds;
  for (int i = 0; i < kMany; ++i) {
    fds.push_back(::open((point + "/latest/docs/many/f" + std::to_string(i) + ".txt").c_str(), O_RDONLY));
    ASSERT_GE(fds.back(), 0);
  }
  for (int i = 0; i < kMany; ++i)
    EXPECT_EQ(ReadAt(fds[i], 0, 100000), Slice(RandomBytes(300000, 100 + i), 0, 100000)) << i;
  for (int i = kMany - 1; i >= 0; --i) {
    EXPECT_EQ(ReadAt(fds[i], 100000, 200000), Slice(RandomBytes(300000, 100 + i), 100000, 200000)) << i;
    ::close(fds[i]);
  }
  // without a password an encrypted file is an I/O error that says why
  EXPECT_LT(::open((point + "/latest/docs/c.txt").c_str(), O_RDONLY), 0);
  m.Unmount();
  ASSERT_TRUE(m.Wait(std::chrono::seconds(20)));
  EXPECT_NE(m.Err().find("c.txt is encrypted"), std::string::npos) << m.Err();
}

// Reads a file as rsync and tar do: exactly st_size bytes, never asking past.
// Answers the bytes got; Errno is that of the read that failed, else 0.
std::vector<uint8_t> ReadToSize(const std::string& Path, int& Errno) {
  Errno = 0;
  std::vector<uint8_t> out;
  const int fd = ::open(Path.c_str(), O_RDONLY);
  if (fd < 0) {
    Errno = errno;
    return out;
  }
  struct stat st {};
  if (::fstat(fd, &st) != 0) Errno = errno;
  std::vector<uint8_t> buf(128 * 1024);
  while (Errno == 0 && static_cast<off_t>(out.size()) < st.st_size) {
    const size_t want = std::min<size_t>(buf.size(), static_cast<size_t>(st.st_size) - out.size());
    const ssize_t n = ::read(fd, buf.data(), want);
    if (n < 0) Errno = errno;
    if (n <= 0) break;
    out.insert(out.end(), buf.begin(), buf.begin() + n);
  }
  ::close(fd);
  return out;
}

// The offset of the central directory's first record in a zip of one entry.
size_t CentralRecord(const std::vector<uint8_t>& Zip) {
  for (size_t i = Zip.size() - 4; i > 0; --i)
    if (Zip[i] == 'P' && Zip[i + 1] == 'K' && Zip[i + 2] == 1 && Zip[i + 3] == 2) return i;
  return 0;
}

// Data whose check fails only at its end: a reader that stops at the size
// gets an I/O error rather than the data, and so does every later open,
// until the stored file is written again.
TEST_F(CliMountTest, ExactSizeReadersGetCheckedDataOrAnError) {
  const std::vector<uint8_t> data = BigData(1536 * 1024 + 123);
  tools::TZipEntrySpec deflated, stored, aes;
  deflated.Name = stored.Name = aes.Name = "e.bin";
  deflated.Data = stored.Data = aes.Data = data;
  stored.Deflate = false;
  aes.Password = kPassword;
  struct TCase {
    std::string Stored, Shown;
    std::vector<uint8_t> Good;
    std::function<void(std::vector<uint8_t>&)> Damage;
  } cases[] = {
      {"crc.bin.gz", "crc.bin", tools::GzipBytes(data), [](auto& d) { d[d.size() - 8] ^= 1; }},
      {"mac.bin.enc", "mac.bin", tools::EncryptStream(kPassword, 0, data), [](auto& d) { d.back() ^= 1; }},
      {"deflated.zip", "deflated.zip/e.bin", tools::BuildZip({deflated}),
       [](auto& d) {
         d[14] ^= 1;  // the CRC in the local header and in the directory
         d[CentralRecord(d) + 16] ^= 1;
       }},
      {"stored.zip", "stored.zip/e.bin", tools::BuildZip({stored}), [](auto& d) { d[d.size() / 2] ^= 1; }},
      {"aes.zip", "aes.zip/e.bin", tools::BuildZip({aes}), [](auto& d) { d[CentralRecord(d) - 1] ^= 1; }},
  };
  for (TCase& c : cases) {
    std::vector<uint8_t> bad = c.Good;
    c.Damage(bad);
    PutFile(backup + "/R2/bad/" + c.Stored, bad, kRun2);
  }
  SetMTime(backup + "/R2/bad", kRun2);
  SetMTime(backup + "/R2", kRun2);
  TMount m(dir.Path(), {"mount", backup, point}, {"TSRESTORE_PASSWORD=" + kPassword, "TSRESTORE_CACHE_MB=1"});
  ASSERT_TRUE(m.WaitReady()) << m.Err();
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Stored);
    const std::string file = point + "/latest/bad/" + c.Shown;
    EXPECT_EQ(fs::file_size(file), data.size());
    int err = 0;
    const std::vector<uint8_t> got = ReadToSize(file, err);
    EXPECT_EQ(err, EIO);
    EXPECT_LT(got.size(), data.size());
    // every later open fails too, as does tar, which stops at the size as well
    EXPECT_LT(::open(file.c_str(), O_RDONLY), 0);
    EXPECT_EQ(errno, EIO);
    EXPECT_NE(::tsr::test::Run("tar -cf '" + dir / "out.tar" + "' -C '" + point + "/latest/bad' '" + c.Shown +
                               "' 2>/dev/null"),
              0);
    // written again (a new time): read afresh, and whole
    PutFile(backup + "/R2/bad/" + c.Stored, c.Good, kRun2 + 60);
    EXPECT_EQ(ReadToSize(file, err), data);
    EXPECT_EQ(err, 0);
    EXPECT_EQ(ReadFileBytes(file), data);
  }
  m.Unmount();
  ASSERT_TRUE(m.Wait(std::chrono::seconds(20)));
  for (const TCase& c : cases) EXPECT_NE(m.Err().find(c.Shown), std::string::npos) << m.Err();
}

// Two gzip members without the size subfield: the trailer holds only the
// last member's size, so the size comes from a pass over the data.
std::vector<uint8_t> TwoMembers(const std::vector<uint8_t>& A, const std::vector<uint8_t>& B) {
  tools::TGzOptions bare;
  bare.SizeField = false;
  std::vector<uint8_t> out = tools::GzipBytes(A, bare);
  const std::vector<uint8_t> second = tools::GzipBytes(B, bare);
  out.insert(out.end(), second.begin(), second.end());
  return out;
}

// The sizes a reader is told are those of the data it gets, or the file says why not.
TEST_F(CliMountTest, SizesAreTrueOrTheFileSaysSo) {
  const std::vector<uint8_t> a = BigData(700000), b = RandomBytes(5000, 7);
  std::vector<uint8_t> ab = a;
  ab.insert(ab.end(), b.begin(), b.end());
  const std::vector<uint8_t> plain = Bytes("a short password, a long key\n");
  struct TCase {
    std::string Stored, Shown;
    std::vector<uint8_t> Bytes, Shows;
  } cases[] = {
      {"members.bin.gz", "members.bin", TwoMembers(a, b), ab},
      // AES-256 chosen by hand, not by the password's length
      {"mode3.txt.enc", "mode3.txt", tools::EncryptStream(kPassword, 3, plain), plain},
      {"mode2.txt.enc", "mode2.txt", tools::EncryptStream(kPassword, 2, plain), plain},
  };
  for (const TCase& c : cases) PutFile(backup + "/R2/sizes/" + c.Stored, c.Bytes, kRun2);
  PutText(backup + "/R2/sizes/nohead.txt.gz", "no gzip header here", kRun2);
  SetMTime(backup + "/R2/sizes", kRun2);
  SetMTime(backup + "/R2", kRun2);
  TMount m(dir.Path(), {"mount", backup, point}, {"TSRESTORE_PASSWORD=" + kPassword, "TSRESTORE_CACHE_MB=1"});
  ASSERT_TRUE(m.WaitReady()) << m.Err();
  const std::string sizes = point + "/latest/sizes/";
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Stored);
    EXPECT_EQ(fs::file_size(sizes + c.Shown), c.Shows.size());
    int err = 0;
    EXPECT_EQ(ReadToSize(sizes + c.Shown, err), c.Shows);
    EXPECT_EQ(err, 0);
  }
  // a header that cannot be read is no empty file
  struct stat st {};
  EXPECT_NE(::stat((sizes + "nohead.txt").c_str(), &st), 0);
  EXPECT_EQ(errno, EIO);
  EXPECT_LT(::open((sizes + "nohead.txt").c_str(), O_RDONLY), 0);
  EXPECT_EQ(errno, EIO);
  m.Unmount();
  ASSERT_TRUE(m.Wait(std::chrono::seconds(20)));
  EXPECT_NE(m.Err().find("nohead.txt: its gzip header cannot be read"), std::string::npos) << m.Err();
}

// A member of more than 4 GiB of zeros without the size subfield, made
// without writing 4 GiB: one compressed MiB of zeros, repeated.
bool WriteHugeZeroGz(const std::string& Path, int64_t Size) {
  const int64_t chunk = 1 << 20;
  std::vector<uint8_t> zeros(chunk);
  z_stream z{};
  if (deflateInit2(&z, 9, Z_DEFLATED, -15, 9, Z_DEFAULT_STRATEGY) != Z_OK) return false;
  const auto pack = [&](int64_t Count, int Flush) {
    std::vector<uint8_t> out(chunk);
    z.next_in = zeros.data();
    z.avail_in = static_cast<uInt>(Count);
    z.next_out = out.data();
    z.avail_out = static_cast<uInt>(out.size());
    deflate(&z, Flush);
    out.resize(out.size() - z.avail_out);
    return out;
  };
  // a full flush: each copy stands alone, and ends on a byte
  const std::vector<uint8_t> packed = pack(chunk, Z_FULL_FLUSH);
  const int64_t rest = Size % chunk;
  const std::vector<uint8_t> tail = pack(rest, Z_FINISH);
  deflateEnd(&z);
  const uLong crcChunk = crc32(0, zeros.data(), static_cast<uInt>(chunk));
  uLong crc = 0;
  std::ofstream out(Path, std::ios::binary);
  const uint8_t header[10] = {0x1F, 0x8B, 8, 0, 0, 0, 0, 0, 0, 3};
  out.write(reinterpret_cast<const char*>(header), sizeof header);
  for (int64_t i = 0; i < Size / chunk; ++i) {
    out.write(reinterpret_cast<const char*>(packed.data()), static_cast<std::streamsize>(packed.size()));
    crc = crc32_combine(crc, crcChunk, chunk);
  }
  out.write(reinterpret_cast<const char*>(tail.data()), static_cast<std::streamsize>(tail.size()));
  crc = crc32_combine(crc, crc32(0, zeros.data(), static_cast<uInt>(rest)), rest);
  uint8_t trailer[8];
  for (int i = 0; i < 4; ++i) {
    trailer[i] = static_cast<uint8_t>(crc >> (8 * i));
    trailer[4 + i] = static_cast<uint8_t>(static_cast<uint64_t>(Size) >> (8 * i));
  }
  out.write(reinterpret_cast<const char*>(trailer), sizeof trailer);
  return static_cast<bool>(out);
}

TEST_F(CliMountTest, GzipOverFourGiBWithoutItsSizeIsNotCut) {
  const int64_t size = 4296015872;  // ISIZE says 1,048,576
  const std::string stored = backup + "/R2/huge.bin.gz";
  ASSERT_TRUE(WriteHugeZeroGz(stored, size));
  SetMTime(stored, kRun2);
  SetMTime(backup + "/R2", kRun2);
  TMount m(dir.Path(), {"mount", backup, point}, {"TSRESTORE_CACHE_MB=1"});
  ASSERT_TRUE(m.WaitReady()) << m.Err();
  const std::string file = point + "/latest/huge.bin";
  EXPECT_EQ(static_cast<int64_t>(fs::file_size(file)), size);
  const int fd = ::open(file.c_str(), O_RDONLY);
  ASSERT_GE(fd, 0);
  // the last MiB, and nothing after it
  const std::vector<uint8_t> tail = ReadAt(fd, size - (1 << 20), 2 << 20);
  EXPECT_EQ(tail, std::vector<uint8_t>(1 << 20));
  ::close(fd);
}

// Nothing from a look that failed stays: a run folder or the whole backup
// away and back is seen as it is now.
TEST_F(CliMountTest, RunFolderAwayAndBackIsLookedAtAgain) {
  TMount m(dir.Path(), {"mount", backup, point}, {"TSRESTORE_PASSWORD=" + kPassword});
  ASSERT_TRUE(m.WaitReady()) << m.Err();
  EXPECT_EQ(fs::file_size(point + "/latest/docs/a.txt"), 11u);
  const std::string away = dir / "away";
  // a file looked at while it is away
  ASSERT_EQ(::rename((backup + "/R2/docs/a.txt").c_str(), away.c_str()), 0);
  struct stat st {};
  EXPECT_NE(::stat((point + "/latest/docs/a.txt").c_str(), &st), 0);
  ASSERT_EQ(::rename(away.c_str(), (backup + "/R2/docs/a.txt").c_str()), 0);
  EXPECT_EQ(ReadFileText(point + "/latest/docs/a.txt"), "a of run 2\n");
  // its run away: the older version shows, and a day folder first opened then lacks the run
  ASSERT_EQ(::rename((backup + "/R2").c_str(), away.c_str()), 0);
  EXPECT_EQ(ReadFileText(point + "/latest/docs/a.txt"), "a of run 1\n");
  const std::vector<std::string> without = ListDir(point + "/2024-03-05/docs");
  EXPECT_EQ(std::count(without.begin(), without.end(), "c.txt"), 0);
  ASSERT_EQ(::rename(away.c_str(), (backup + "/R2").c_str()), 0);
  EXPECT_EQ(ReadFileText(point + "/latest/docs/a.txt"), "a of run 2\n");
  const std::vector<std::string> with = ListDir(point + "/2024-03-05/docs");
  EXPECT_EQ(std::count(with.begin(), with.end(), "c.txt"), 1);
  EXPECT_EQ(ReadFileText(point + "/2024-03-05/docs/c.txt"), "secret c\n");
  // the whole backup away while a day is first opened
  ASSERT_EQ(::rename(backup.c_str(), away.c_str()), 0);
  EXPECT_TRUE(ListDir(point + "/2024-03-01").empty());
  ASSERT_EQ(::rename(away.c_str(), backup.c_str()), 0);
  EXPECT_EQ(ReadFileText(point + "/2024-03-01/docs/a.txt"), "a of run 1\n");
  m.Unmount();
  ASSERT_TRUE(m.Wait(std::chrono::seconds(20)));
  EXPECT_EQ(m.Exit(), 0) << m.Err();
}

// Packed files of an exact size map into memory; many readers at once,
// more than decoders were once kept, each get their own file whole.
TEST_F(CliMountTest, MmapAndManyReadersAtOnce) {
  constexpr int kReaders = 40;
  for (int i = 0; i < kReaders; ++i)
    PutFile(backup + "/R2/readers/r" + std::to_string(i) + ".bin.gz",
            tools::GzipBytes(RandomBytes(1 << 20, static_cast<uint32_t>(500 + i))), kRun2);
  SetMTime(backup + "/R2/readers", kRun2);
  SetMTime(backup + "/R2", kRun2);
  TMount m(dir.Path(), {"mount", backup, point}, {"TSRESTORE_PASSWORD=" + kPassword, "TSRESTORE_CACHE_MB=1"});
  ASSERT_TRUE(m.WaitReady()) << m.Err();
  struct TCase {
    std::string Shown;
    const std::vector<uint8_t>& Data;
  } mapped[] = {{"docs/big.bin", big}, {"docs/arch.zip/in/zip.bin", entry}};
  for (const TCase& c : mapped) {
    SCOPED_TRACE(c.Shown);
    const int fd = ::open((point + "/latest/" + c.Shown).c_str(), O_RDONLY);
    ASSERT_GE(fd, 0);
    void* p = ::mmap(nullptr, c.Data.size(), PROT_READ, MAP_PRIVATE, fd, 0);
    ASSERT_NE(p, MAP_FAILED) << std::strerror(errno);
    EXPECT_EQ(std::memcmp(p, c.Data.data(), c.Data.size()), 0);
    ::munmap(p, c.Data.size());
    ::close(fd);
  }
  std::vector<std::thread> readers;
  std::vector<int> same(kReaders, 0);
  for (int i = 0; i < kReaders; ++i)
    readers.emplace_back([&, i] {
      same[i] = ReadFileBytes(point + "/latest/readers/r" + std::to_string(i) + ".bin") ==
                RandomBytes(1 << 20, static_cast<uint32_t>(500 + i));
    });
  for (std::thread& t : readers) t.join();
  EXPECT_EQ(std::count(same.begin(), same.end(), 1), kReaders);
  m.Unmount();
  ASSERT_TRUE(m.Wait(std::chrono::seconds(20)));
  EXPECT_EQ(m.Exit(), 0) << m.Err();
}

// A folder's time is that of the newest file in it, not its parent's.
TEST_F(CliMountTest, FolderTimeIsItsNewestFile) {
  PutText(backup + "/R1/old/x.txt", "older than its run\n", kRun1 - 7200);
  PutText(backup + "/R1/old/deeper/y.txt", "older still\n", kRun1 - 9000);
  SetMTime(backup + "/R1/old/deeper", kRun1);
  SetMTime(backup + "/R1/old", kRun1);
  SetMTime(backup + "/R1", kRun1);
  TMount m(dir.Path(), {"mount", backup, point}, {});
  ASSERT_TRUE(m.WaitReady()) << m.Err();
  EXPECT_EQ(MTimeOf(point + "/2024-03-01/old"), kRun1 - 7200);
  EXPECT_EQ(MTimeOf(point + "/2024-03-01/old/deeper"), kRun1 - 9000);
  EXPECT_EQ(MTimeOf(point + "/2024-03-01/docs"), kRun1);
}

// The other side of a pseudo-terminal: what the program shows, and what is typed.
class TTypist {
 public:
  TTypist() {
    FMaster = ::posix_openpt(O_RDWR | O_NOCTTY);
    if (FMaster >= 0 && ::grantpt(FMaster) == 0 && ::unlockpt(FMaster) == 0) FSlave = ::ptsname(FMaster);
  }
  ~TTypist() {
    if (FMaster >= 0) ::close(FMaster);
  }
  const std::string& Slave() const { return FSlave; }
  const std::string& Screen() const { return FScreen; }
  // Reads until Text shows after what was waited for last; the poll limit
  // only keeps a broken program from hanging the suite.
  bool WaitFor(const std::string& Text) {
    for (;;) {
      const size_t at = FScreen.find(Text, FPos);
      if (at != std::string::npos) {
        FPos = at + Text.size();
        return true;
      }
      pollfd p{FMaster, POLLIN, 0};
      char buf[1024];
      if (::poll(&p, 1, 60000) <= 0) return false;
      const ssize_t n = ::read(FMaster, buf, sizeof buf);
      if (n <= 0) return false;
      FScreen.append(buf, static_cast<size_t>(n));
    }
  }
  bool Type(const std::string& Text) {
    return ::write(FMaster, Text.data(), Text.size()) == static_cast<ssize_t>(Text.size());
  }

 private:
  int FMaster = -1;
  std::string FSlave, FScreen;
  size_t FPos = 0;
};

// The password is tried on the first encrypted file before the mount is
// made: a wrong one is refused at once, and on a terminal asked for, hidden.
TEST_F(CliMountTest, PasswordIsCheckedWhenMounting) {
  TCliResult r = RunTsrestore({{"mount", backup, point}, {"TSRESTORE_PASSWORD=not it"}, {}});
  EXPECT_EQ(r.Exit, 1) << r.Err;
  EXPECT_NE(r.Err.find("the password does not open"), std::string::npos) << r.Err;
  EXPECT_NE(r.Err.find("c.txt.enc"), std::string::npos) << r.Err;
  EXPECT_FALSE(IsMounted(point));

  TTypist tty;
  ASSERT_FALSE(tty.Slave().empty());
  TMount m(dir.Path(), {"mount", backup, point}, {"TSRESTORE_PASSWORD=not it"}, tty.Slave());
  const std::string prompt = "Password (Enter alone to mount without it): ";
  ASSERT_TRUE(tty.WaitFor("is invalid")) << tty.Screen();
  ASSERT_TRUE(tty.WaitFor(prompt)) << tty.Screen();
  ASSERT_TRUE(tty.Type("wrong again\n"));
  ASSERT_TRUE(tty.WaitFor(prompt)) << tty.Screen();
  ASSERT_TRUE(tty.Type(kPassword + "\n"));
  ASSERT_TRUE(m.WaitReady()) << m.Err() << tty.Screen();
  EXPECT_EQ(ReadFileText(point + "/latest/docs/c.txt"), "secret c\n");
  EXPECT_EQ(ReadFileText(point + "/latest/docs/sub/d.txt"), "packed and secret d\n");
  // typed input is not echoed
  EXPECT_EQ(tty.Screen().find("wrong again"), std::string::npos) << tty.Screen();
  EXPECT_EQ(tty.Screen().find(kPassword), std::string::npos) << tty.Screen();
  m.Unmount();
  ASSERT_TRUE(m.Wait(std::chrono::seconds(20)));
  EXPECT_EQ(m.Exit(), 0) << m.Err();
}

// runs/RUN/ holds each run's own files, also of two runs on one day; a run
// written while mounted appears there, as its day and in latest/.
TEST_F(CliMountTest, EveryRunAndRunsAddedLater) {
  PutText(backup + "/R3/docs/a.txt", "a of run 3\n", kRun2 + 3600);
  SetMTime(backup + "/R3/docs", kRun2 + 3600);
  SetMTime(backup + "/R3", kRun2 + 3600);
  TMount m(dir.Path(), {"mount", backup, point}, {"TSRESTORE_PASSWORD=" + kPassword});
  ASSERT_TRUE(m.WaitReady()) << m.Err();
  EXPECT_EQ(ListDir(point + "/runs"), (std::vector<std::string>{"R1", "R2", "R3"}));
  struct TCase {
    std::string Path, Text;
  } cases[] = {
      {"runs/R1/docs/a.txt", "a of run 1\n"}, {"runs/R2/docs/a.txt", "a of run 2\n"},
      {"runs/R3/docs/a.txt", "a of run 3\n"}, {"runs/R2/docs/c.txt", "secret c\n"},
      {"runs/R2/docs/n.txt", "n of run 2\n"}, {"2024-03-05/docs/a.txt", "a of run 3\n"},
      {"runs/R1/docs/n.txt", "n of run 1\n"},
  };
  for (const TCase& c : cases) EXPECT_EQ(ReadFileText(point + "/" + c.Path), c.Text) << c.Path;
  EXPECT_EQ(ListDir(point + "/runs/R3"), std::vector<std::string>{"docs"});
  EXPECT_EQ(MTimeOf(point + "/runs/R3/docs/a.txt"), kRun2 + 3600);
  // a new run while mounted
  const time_t later = kRun2 + 2 * kDay;
  PutText(backup + "/R4/docs/new.txt", "new in run 4\n", later);
  SetMTime(backup + "/R4/docs", later);
  SetMTime(backup + "/R4", later);
  const std::vector<std::string> days = ListDir(point);
  EXPECT_EQ(std::count(days.begin(), days.end(), "2024-03-07"), 1);
  EXPECT_EQ(ReadFileText(point + "/runs/R4/docs/new.txt"), "new in run 4\n");
  EXPECT_EQ(ReadFileText(point + "/latest/docs/new.txt"), "new in run 4\n");
  EXPECT_EQ(ReadFileText(point + "/2024-03-07/docs/a.txt"), "a of run 3\n");
  EXPECT_FALSE(fs::exists(point + "/2024-03-05/docs/new.txt"));
  // a run's folder agrees with a Directory-mode restore of the run, its zip archive a file there too
  const std::string out = dir / "restored";
  TCliResult r = RunTsrestore({{"dir", "-y", "-t", out, backup + "/R2"}, {"TSRESTORE_PASSWORD=" + kPassword}, {}});
  EXPECT_EQ(r.Exit, 1) << r.Err;  // wrong.txt cannot be decrypted there either
  std::vector<std::string> restored = TreeOf(out);
  restored.push_back("docs/wrong.txt");  // shown, though it reads as an I/O error
  std::sort(restored.begin(), restored.end());
  EXPECT_EQ(TreeOf(point + "/runs/R2"), restored);
  EXPECT_TRUE(fs::is_regular_file(point + "/runs/R2/docs/arch.zip"));
  for (const std::string& p : restored) {
    if (p == "docs/wrong.txt" || fs::is_directory(out + "/" + p)) continue;
    EXPECT_EQ(ReadFileBytes(point + "/runs/R2/" + p), ReadFileBytes(out + "/" + p)) << p;
  }
  m.Unmount();
  ASSERT_TRUE(m.Wait(std::chrono::seconds(20)));
  EXPECT_EQ(m.Exit(), 0) << m.Err();
}

// versions/ holds every stored version of each file side by side, named
// by its time, packed or not, newest last.
TEST_F(CliMountTest, VersionsSideBySide) {
  TMount m(dir.Path(), {"mount", backup, point}, {"TSRESTORE_PASSWORD=" + kPassword});
  ASSERT_TRUE(m.WaitReady()) << m.Err();
  const std::string docs = point + "/versions/docs";
  std::vector<std::string> names;
  for (const std::string& n : ListDir(docs))
    if (n.rfind("a.txt.", 0) == 0 || n.rfind("n.txt.", 0) == 0) names.push_back(n);
  EXPECT_EQ(names, (std::vector<std::string>{"a.txt.2024-03-01T0900Z.txt", "a.txt.2024-03-05T0900Z.txt",
                                             "n.txt.2024-03-01T0900Z.txt", "n.txt.2024-03-05T0900Z.txt"}));
  struct TCase {
    std::string Name, Text;
  } cases[] = {{"a.txt.2024-03-01T0900Z.txt", "a of run 1\n"},
               {"a.txt.2024-03-05T0900Z.txt", "a of run 2\n"},
               {"n.txt.2024-03-01T0900Z.txt", "n of run 1\n"},
               {"n.txt.2024-03-05T0900Z.txt", "n of run 2\n"},
               {"c.txt.2024-03-05T0900Z.txt", "secret c\n"}};
  for (const TCase& c : cases) {
    EXPECT_EQ(ReadFileText(docs + "/" + c.Name), c.Text) << c.Name;
    EXPECT_EQ(MTimeOf(docs + "/" + c.Name), c.Name.find("03-01") != std::string::npos ? kRun1 : kRun2) << c.Name;
  }
  m.Unmount();
  ASSERT_TRUE(m.Wait(std::chrono::seconds(20)));
  EXPECT_EQ(m.Exit(), 0) << m.Err();
}

// Day folders follow the stored files' times, not the run folders': a copy
// to a new disk keeps file times and resets folder times.
TEST_F(CliMountTest, DayFoldersFollowTheFilesTimes) {
  PutText(backup + "/R2/docs/old.txt", "written on the third\n", kRun1 + 2 * kDay);
  SetMTime(backup + "/R2/docs", kRun2);
  SetMTime(backup + "/R1", kRun2 + 10 * kDay);  // the copy's time, not the files'
  TMount m(dir.Path(), {"mount", backup, point}, {"TSRESTORE_PASSWORD=" + kPassword});
  ASSERT_TRUE(m.WaitReady()) << m.Err();
  std::vector<std::string> days;
  for (const std::string& n : ListDir(point))
    if (n[0] == '2') days.push_back(n);
  EXPECT_EQ(days, (std::vector<std::string>{"2024-03-01", "2024-03-03", "2024-03-05"}));
  // the day holds what Schedule mode restores for it
  const std::string out = dir / "restored", day = point + "/2024-03-03";
  TCliResult r = RunTsrestore(
      {{"schedule", "--date", "2024-03-03", "-y", "-t", out, backup}, {"TSRESTORE_PASSWORD=" + kPassword}, {}});
  EXPECT_EQ(r.Exit, 0) << r.Err;
  EXPECT_EQ(TreeOf(day), TreeOf(out));
  for (const std::string& p : TreeOf(out)) {
    if (fs::is_regular_file(out + "/" + p)) {
      EXPECT_EQ(ReadFileBytes(day + "/" + p), ReadFileBytes(out + "/" + p)) << p;
    }
  }
  EXPECT_EQ(MTimeOf(day), kRun1 + 2 * kDay);
  m.Unmount();
  ASSERT_TRUE(m.Wait(std::chrono::seconds(20)));
  EXPECT_EQ(m.Exit(), 0) << m.Err();
}

TEST_F(CliMountTest, InterruptUnmountsAndBadMountPointsAreRefused) {
  {
    TMount m(dir.Path(), {"mount", backup, point}, {});
    ASSERT_TRUE(m.WaitReady()) << m.Err();
    m.Signal(SIGINT);
    ASSERT_TRUE(m.Wait(std::chrono::seconds(20)));
    EXPECT_EQ(m.Exit(), 0) << m.Err();
    EXPECT_FALSE(IsMounted(point));
  }
  // SIGTERM and SIGHUP unmount too, with 128 + the signal
  for (int sig : {SIGTERM, SIGHUP}) {
    TMount m(dir.Path(), {"mount", backup, point}, {});
    ASSERT_TRUE(m.WaitReady()) << m.Err();
    m.Signal(sig);
    ASSERT_TRUE(m.Wait(std::chrono::seconds(20)));
    EXPECT_EQ(m.Exit(), 128 + sig) << m.Err();
    EXPECT_FALSE(IsMounted(point));
  }
  // a server killed without unmounting leaves a stale mount: the next mount says what to do
  {
    TMount m(dir.Path(), {"mount", backup, point}, {});
    ASSERT_TRUE(m.WaitReady()) << m.Err();
    m.Signal(SIGKILL);
    ASSERT_TRUE(m.Wait(std::chrono::seconds(20)));
    TCliResult r = RunTsrestore({{"mount", backup, point}, {}, {}});
    EXPECT_EQ(r.Exit, 2) << r.Err;
    EXPECT_NE(r.Err.find("run fusermount3 -u"), std::string::npos) << r.Err;
    EXPECT_EQ(::tsr::test::Run("fusermount3 -u '" + point + "'"), 0);
  }
  ASSERT_FALSE(IsMounted(point));
  PutText(point + "/there.txt", "x");
  PutText(dir / "file.txt", "x");
  fs::create_directories(dir / "norun");
  // inside the backup, also by another name of it
  fs::create_directories(backup + "/R1/inside");
  fs::create_directory_symlink(backup, dir / "link");
  struct TCase {
    std::vector<std::string> Args;
    int Exit;
    std::string Err;
  } cases[] = {
      {{"mount", backup, point}, 2, "is not empty"},
      {{"mount", backup, dir / "file.txt"}, 2, "is not a folder"},
      {{"mount", backup, dir / "nowhere"}, 2, "No such file or directory"},
      {{"mount", dir / "norun", dir / "norun"}, 1, "No files found!"},
      {{"mount", "--date", "2024-03-01", backup, dir / "norun"}, 2, "--date does not apply"},
      {{"mount", backup, backup + "/R1/inside"}, 2, "is inside the backup folder"},
      {{"mount", backup, dir / "link/R1/inside"}, 2, "is inside the backup folder"},
      {{"mount", dir / "link", backup + "/R1/inside"}, 2, "is inside the backup folder"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Args.back());
    TCliResult r = RunTsrestore({c.Args, {}, {}});
    EXPECT_EQ(r.Exit, c.Exit) << r.Err;
    EXPECT_NE(r.Err.find(c.Err), std::string::npos) << r.Err;
  }
  EXPECT_FALSE(IsMounted(point));
}

}  // namespace
}  // namespace tsr::test
