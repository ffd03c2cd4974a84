// tsrestore cat: the bytes of one stored file or zip entry on standard
// output, for every storage kind and zip method, equal to what a restore of
// the same source writes; the end check, passwords and a terminal as output.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "cli/CliTestSupport.h"
#include "crypto/AesLib.h"
#include "platform/FileLayer.h"
#include "writers/EncWriter.h"
#include "writers/GzWriter.h"
#include "writers/ZipRecords.h"
#include "writers/ZipWriter.h"

namespace tsr::test {
namespace {

namespace fs = std::filesystem;

// The password contains a space, so the shell commands below put it in single quotes; a quote
// inside it would break them.
const std::string kPassword = "Passwort 7";  // 7-Zip takes no other letters here
// The writers get the password in code page 1252 and tsrestore gets it as UTF-8 through the
// environment. For the plain letters used here the bytes are the same.
std::string BackupPwd() { return Utf8ToCp1252(kPassword); }
// Has to stand below kPassword: objects of one source file are initialised in the order of their
// definitions, and this one copies the other.
const std::string kEnvPassword = "TSRESTORE_PASSWORD=" + kPassword;

// Larger than one buffer, so that the data goes out in several blocks.
std::vector<uint8_t> Payload() {
  // 300000 random bytes keep the packed form large too, and the 400000 equal letters give each
  // method something to pack, 700000 bytes in all.
  std::vector<uint8_t> d = RandomBytes(300000, 11);
  const std::string text(400000, 'q');  // and something every method packs well
  d.insert(d.end(), text.begin(), text.end());
  return d;
}

// The CRC-32 that zip and gzip use, worked out bit by bit; empty data gives 0.
uint32_t Crc32(const std::vector<uint8_t>& Data) {
  uint32_t c = 0xFFFFFFFFu;
  for (uint8_t b : Data) {
    c ^= b;
    // The lowest bit becomes a mask: 0u - 1 is all ones and mixes the polynomial in, 0u - 0 is
    // zero and leaves only the shift.
    for (int k = 0; k < 8; ++k) c = (c >> 1) ^ (0xEDB88320u & (0u - (c & 1u)));
  }
  return ~c;
}

// One entry of the given method with the packed bytes as they are.
std::vector<uint8_t> RawZip(const std::string& Name, uint16_t Method, const std::vector<uint8_t>& Plain,
                            const std::vector<uint8_t>& Packed) {
  // Builds the archive in file order: local header, packed bytes, central directory, end record.
  std::vector<uint8_t> z, central;
  tools::TZipRecordFields f;
  f.Needed = 63;
  f.Method = Method;
  f.DosTime = 0x56640000;
  // CRC and full size describe the plain data and CSize the packed bytes, because a reader checks
  // what it has unpacked. The same fields go into both headers, so the two agree.
  f.Crc = Crc32(Plain);
  // The sizes are cut to 32 bits, so this is for small test archives only.
  f.CSize = static_cast<uint32_t>(Packed.size());
  f.USize = static_cast<uint32_t>(Plain.size());
  tools::PutLocalHeader(z, f, Name);
  z.insert(z.end(), Packed.begin(), Packed.end());
  tools::PutCentralHeader(central, f, Name);
  // Has to be taken before the directory is appended: the end record needs the offset at which the
  // directory starts.
  const size_t dirAt = z.size();
  z.insert(z.end(), central.begin(), central.end());
  tools::PutEndRecord(z, 1, static_cast<uint32_t>(central.size()), static_cast<uint32_t>(dirAt));
  return z;
}

// One storage kind with the way to make it. Name also serves as the test's name and, in the verify
// test, as a folder, so it is limited to letters, digits and underscores. Encrypted switches on
// the runs without a password and with a wrong one.
struct TCatRow {
  const char* Name;
  // Writes the source below Dir and answers its path as SOURCE names it;
  // empty when a peer tool is missing.
  std::function<std::string(const std::string& Dir, const std::vector<uint8_t>& Data)> Make;
  bool Encrypted = false;
};

// The change of folder makes the packers store the bare name data.bin. When it fails, && keeps the
// command from running somewhere else.
std::string InDir(const std::string& Dir, const std::string& Cmd) { return "cd '" + Dir + "' && " + Cmd; }

// Packs from a src folder of its own into the archive above it. The answer names the member as a
// path through the archive, ".../a.zip/data.bin". A failing 7-Zip is answered like a missing one,
// with an empty path, so the row is skipped.
std::string SevenZipMember(const std::string& Dir, const std::vector<uint8_t>& Data, const std::string& Options) {
  const std::string sz = SevenZip();
  if (sz.empty()) return {};
  PutFile(Dir + "/src/data.bin", Data);
  if (Run(InDir(Dir + "/src", sz + " a -bd -bso0 -tzip " + Options + " ../a.zip data.bin >/dev/null")) != 0) return {};
  return Dir + "/a.zip/data.bin";
}

// Method is the name of a zipfile constant and is pasted into the script: "ZIP_LZMA" becomes
// zipfile.ZIP_LZMA. A Python that cannot pack with it ends with an error, and the row is skipped.
std::string PythonMember(const std::string& Dir, const std::vector<uint8_t>& Data, const std::string& Method) {
  if (!HaveProgram("python3")) return {};
  PutFile(Dir + "/data.bin", Data);
  int status = -1;
  // The folder goes in through standard input, so its path needs no quoting inside the script.
  Python(
      "import sys, zipfile\nd = sys.stdin.read()\n"
      "with zipfile.ZipFile(d + '/a.zip', 'w', zipfile." +
          Method + ") as z: z.write(d + '/data.bin', 'data.bin')\n",
      Dir, status);
  return status == 0 ? Dir + "/a.zip/data.bin" : std::string();
}

// Shared by the cat tests and the verify test. Whatever the kind, the content is called data.bin,
// since the cat test looks for the restored file under that name.
const TCatRow kRows[] = {
    {"plain",
     [](const std::string& Dir, const std::vector<uint8_t>& Data) {
       PutFile(Dir + "/data.bin", Data);
       return Dir + "/data.bin";
     }},
    {"gz",
     [](const std::string& Dir, const std::vector<uint8_t>& Data) {
       tools::TGzOptions o;
       o.Name = "data.bin";
       PutFile(Dir + "/data.bin.gz", tools::GzipBytes(Data, o));
       return Dir + "/data.bin.gz";
     }},
    {"gze",
     [](const std::string& Dir, const std::vector<uint8_t>& Data) {
       tools::TGzOptions o;
       o.Name = "data.bin";
       o.Password = BackupPwd();
       PutFile(Dir + "/data.bin.gze", tools::GzipBytes(Data, o));
       return Dir + "/data.bin.gze";
     },
     true},
    {"enc",
     [](const std::string& Dir, const std::vector<uint8_t>& Data) {
       PutFile(Dir + "/data.bin.enc", tools::EncryptStream(BackupPwd(), 0, Data));
       return Dir + "/data.bin.enc";
     },
     true},
    {"zip_stored",
     [](const std::string& Dir, const std::vector<uint8_t>& Data) {
       if (!HaveProgram("zip")) return std::string();
       PutFile(Dir + "/data.bin", Data);
       return Run(InDir(Dir, "zip -q -0 a.zip data.bin")) == 0 ? Dir + "/a.zip/data.bin" : std::string();
     }},
    {"zip_deflate",
     [](const std::string& Dir, const std::vector<uint8_t>& Data) {
       if (!HaveProgram("zip")) return std::string();
       PutFile(Dir + "/data.bin", Data);
       // zip stores an entry that deflating would not shrink, so it is the run of equal letters in
       // Payload that gets this one deflated.
       return Run(InDir(Dir, "zip -q -9 a.zip data.bin")) == 0 ? Dir + "/a.zip/data.bin" : std::string();
     }},
    {"zip_deflate64", [](const std::string& Dir,
                         const std::vector<uint8_t>& Data) { return SevenZipMember(Dir, Data, "-mm=Deflate64"); }},
    {"zip_bzip2",
     [](const std::string& Dir, const std::vector<uint8_t>& Data) { return PythonMember(Dir, Data, "ZIP_BZIP2"); }},
    {"zip_lzma",
     [](const std::string& Dir, const std::vector<uint8_t>& Data) { return PythonMember(Dir, Data, "ZIP_LZMA"); }},
    {"zip_zstd",
     [](const std::string& Dir, const std::vector<uint8_t>& Data) {
       if (!HaveProgram("zstd")) return std::string();
       PutFile(Dir + "/data.bin", Data);
       if (Run(InDir(Dir, "zstd -q -3 -c data.bin > data.zst")) != 0) return std::string();
       // The frame comes from the zstd program, and RawZip wraps it as a member of method 93
       // without touching it.
       PutFile(Dir + "/a.zip", RawZip("data.bin", 93, Data, ReadFileBytes(Dir + "/data.zst")));
       return Dir + "/a.zip/data.bin";
     }},
    {"zip_aes",
     [](const std::string& Dir, const std::vector<uint8_t>& Data) {
       tools::TZipEntrySpec e;
       e.Name = "data.bin";
       e.Data = Data;
       e.Password = BackupPwd();
       // In the other rows PutFile comes first and makes the folder; here nothing is written
       // before the archive.
       fs::create_directories(Dir);
       return tools::WriteZip(Dir + "/a.zip", {e}) ? Dir + "/a.zip/data.bin" : std::string();
     },
     true},
    {"zip_aes_7zip",
     [](const std::string& Dir, const std::vector<uint8_t>& Data) {
       // The single quotes are for the shell, as the password contains a space.
       return SevenZipMember(Dir, Data, "-mem=AES256 -mm=Deflate '-p" + kPassword + "'");
     },
     true},
    {"zip_zipcrypto",
     [](const std::string& Dir, const std::vector<uint8_t>& Data) {
       if (!HaveProgram("zip")) return std::string();
       PutFile(Dir + "/data.bin", Data);
       return Run(InDir(Dir, "zip -q -P '" + kPassword + "' a.zip data.bin")) == 0 ? Dir + "/a.zip/data.bin"
                                                                                   : std::string();
     },
     true},
};

// Each row runs as a test of its own with a fresh scratch folder, so archives of the same name do
// not meet.
class CliCatTest : public ::testing::TestWithParam<TCatRow> {
 protected:
  TempDir dir;
};

TEST_P(CliCatTest, WritesTheBytesARestoreWrites) {
  const TCatRow& row = GetParam();
  const std::vector<uint8_t> data = Payload();
  const std::string source = row.Make(dir / "backup", data);
  if (source.empty()) GTEST_SKIP() << "a peer tool for " << row.Name << " is missing";
  // Set for the unencrypted kinds as well, where a password must change nothing.
  const std::vector<std::string> env = {kEnvPassword};

  TCliResult cat = RunTsrestore({{"cat", source}, env, {}});
  ASSERT_EQ(cat.Exit, 0) << cat.Err;
  EXPECT_EQ(cat.Err, "");
  // Compared inside EXPECT_TRUE so that a failure reports the size instead of printing 700000
  // bytes.
  EXPECT_TRUE(cat.Out == std::string(data.begin(), data.end())) << "cat gave " << cat.Out.size() << " bytes";

  // The same source goes through a normal restore, so cat is measured against both the original
  // data and the restored file.
  TCliResult restore = RunTsrestore({{"files", "-q", "--yes", "-t", dir / "target", source}, env, {}});
  ASSERT_EQ(restore.Exit, 0) << restore.Err;
  const std::vector<uint8_t> restored = ReadFileBytes(dir / "target/data.bin");
  EXPECT_TRUE(cat.Out == std::string(restored.begin(), restored.end()));

  if (row.Encrypted) {
    // no password at all: nothing on standard output, the reason on standard error
    TCliResult none = RunTsrestore({{"cat", source}, {}, {}});
    EXPECT_EQ(none.Exit, 1);
    // A missing password has to be noticed before the first byte goes out, unlike damage, which
    // may show only after data was written.
    EXPECT_EQ(none.Out, "");
    EXPECT_NE(none.Err.find("TSRESTORE_PASSWORD"), std::string::npos) << none.Err;
    // a wrong one: the same
    TCliResult wrong = RunTsrestore({{"cat", source}, {"TSRESTORE_PASSWORD=not it"}, {}});
    EXPECT_EQ(wrong.Exit, 1);
    EXPECT_EQ(wrong.Out, "");
    EXPECT_NE(wrong.Err.find(source), std::string::npos) << wrong.Err;
    // The first letter is left out so that "Decrypt" and "decrypt" both match.
    EXPECT_NE(wrong.Err.find("ecrypt"), std::string::npos) << wrong.Err;
  }
}

INSTANTIATE_TEST_SUITE_P(EveryKind, CliCatTest, ::testing::ValuesIn(kRows),
                         [](const auto& Info) { return std::string(Info.param.Name); });

// The data goes out as it is decoded; when the check at the end fails the
// command says so and exits 1, whatever it wrote before.
TEST(CliCat, DamagedDataFailsWithItsReason) {
  TempDir dir;
  const std::vector<uint8_t> data = Payload();
  // Source is the path given to cat, Bytes is the whole damaged file to put on disk, and Reason is
  // a piece of the expected message.
  struct TCase {
    const char* Name;
    std::string Source;
    std::vector<uint8_t> Bytes;
    const char* Reason;
  };
  std::vector<TCase> cases;
  {
    // a stored member whose bytes no longer match its CRC
    tools::TZipEntrySpec e;
    e.Name = "data.bin";
    e.Data = data;
    e.Deflate = false;
    std::vector<uint8_t> z = tools::BuildZip({e});
    // The fixed part of a local header takes 30 bytes and the name 8, so offset 1038 lies inside
    // the stored data. Stored bytes have no structure of their own that could break, so it is left
    // to the CRC to notice.
    z[30 + e.Name.size() + 1000] ^= 0x40;
    cases.push_back({"zip CRC", dir / "crc.zip/data.bin", z, "CRC"});
  }
  {
    // a gzip member whose trailer names another CRC
    std::vector<uint8_t> g = tools::GzipBytes(data);
    // A gzip member ends with 4 bytes of CRC and 4 bytes of length, so this flips a bit in the
    // first CRC byte while the packed data stays intact.
    g[g.size() - 8] ^= 0x01;
    cases.push_back({"gzip trailer", dir / "bad.bin.gz", g, "Corrupt"});
  }
  {
    // an encrypted stream with a flipped byte: the authentication code fails
    std::vector<uint8_t> c = tools::EncryptStream(BackupPwd(), 0, data);
    c[c.size() / 2] ^= 0x01;
    cases.push_back({"enc code", dir / "bad.bin.enc", c, "ecrypt"});
  }
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    std::string file = c.Source;
    // For a zip member the file on disk is the part up to and including ".zip": "crc.zip/data.bin"
    // becomes "crc.zip". The +4 keeps the ending and drops the slash; the other sources are files
    // already.
    if (const size_t at = file.find(".zip/"); at != std::string::npos) file.resize(at + 4);
    PutFile(file, c.Bytes);
    TCliResult r = RunTsrestore({{"cat", c.Source}, {kEnvPassword}, {}});
    EXPECT_EQ(r.Exit, 1);
    EXPECT_NE(r.Err.find(c.Reason), std::string::npos) << r.Err;
    EXPECT_NE(r.Err.find(c.Source), std::string::npos) << r.Err;
  }
}

TEST(CliCat, RefusesATerminalUnlessForced) {
  TempDir dir;
  PutText(dir / "a.txt", "abc");
  // A pseudo-terminal pair stands in for the user's terminal: tsrestore writes to the slave and
  // the test reads from the master. grantpt and unlockpt have to come before the slave is opened,
  // and O_NOCTTY keeps it from becoming the controlling terminal of the test process.
  const int master = ::posix_openpt(O_RDWR | O_NOCTTY);
  ASSERT_GE(master, 0);
  ASSERT_EQ(::grantpt(master), 0);
  ASSERT_EQ(::unlockpt(master), 0);
  const int slave = ::open(::ptsname(master), O_RDWR | O_NOCTTY);
  ASSERT_GE(slave, 0);

  TCliStreams streams;
  streams.StdoutFd = slave;
  TCliResult refused = RunTsrestore({{"cat", dir / "a.txt"}, {}, {}}, streams);
  EXPECT_EQ(refused.Exit, 2);
  EXPECT_NE(refused.Err.find("terminal"), std::string::npos) << refused.Err;
  EXPECT_NE(refused.Err.find("--force"), std::string::npos) << refused.Err;

  TCliResult forced = RunTsrestore({{"cat", "--force", dir / "a.txt"}, {}, {}}, streams);
  EXPECT_EQ(forced.Exit, 0) << forced.Err;
  ::close(slave);
  std::string shown;
  char buf[64];
  pollfd p{master, POLLIN, 0};
  // tsrestore has ended by now, so its output is already waiting and a timeout of 0 is enough.
  // With the slave closed, the loop ends when no input is left or when read reports the hang-up.
  while (::poll(&p, 1, 0) > 0 && (p.revents & POLLIN)) {
    const ssize_t n = ::read(master, buf, sizeof buf);
    if (n <= 0) break;
    shown.append(buf, static_cast<size_t>(n));
  }
  ::close(master);
  // Also shows that the refused run sent nothing to the terminal. The text has no newline, which a
  // terminal would have turned into two characters.
  EXPECT_EQ(shown, "abc");
}

// A command line that makes no sense gives 2, and so does a whole archive, as cat needs one member
// of it. A file or member that does not exist gives 1.
TEST(CliCat, UsageMistakes) {
  TempDir dir;
  PutText(dir / "a.txt", "abc");
  tools::TZipEntrySpec e;
  e.Name = "x.txt";
  e.Data = Bytes("x");
  ASSERT_TRUE(tools::WriteZip(dir / "a.zip", {e}));
  struct TCase {
    std::vector<std::string> Args;
    int Exit;
    const char* Part;
  };
  const TCase cases[] = {
      {{"cat"}, 2, "exactly one SOURCE"},
      {{"cat", dir / "a.txt", dir / "a.txt"}, 2, "exactly one SOURCE"},
      {{"cat", dir / "a.zip"}, 2, "zip archive"},
      {{"cat", dir / "a.zip/y.txt"}, 1, "y.txt"},
      {{"cat", dir / "missing.txt"}, 1, "no such file"},
      {{"files", "--force", "-t", dir / "t", dir / "a.txt"}, 2, "--force"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Args.back());
    TCliResult r = RunTsrestore({c.Args, {}, {}});
    EXPECT_EQ(r.Exit, c.Exit) << r.Err;
    EXPECT_EQ(r.Out, "");
    EXPECT_NE(r.Err.find(c.Part), std::string::npos) << r.Err;
  }
}

// Verify reads, unpacks and checks every kind through a sink that keeps
// nothing: the target and the backup stay as they were, one job or several.
TEST(CliVerify, WritesNothingAnywhere) {
  TempDir dir;
  const std::vector<uint8_t> data = Payload();
  std::vector<std::string> sources;
  for (const TCatRow& row : kRows) {
    // A folder for each row, because several of them write an a.zip or data.bin.
    const std::string source = row.Make(dir / ("backup/" + std::string(row.Name)), data);
    if (!source.empty()) sources.push_back(source);
  }
  // plain, gz, gze and enc are made without an outside program, so four sources exist even where
  // no packer is installed.
  ASSERT_GE(sources.size(), 4u);
  const std::string target = dir / "target";
  // The old file has the name that the sources would restore to, and a time far in the past, so
  // overwriting or touching it would show in its content or its time.
  PutText(target + "/data.bin", "stale", 1600000000);
  // Taken after the sources are made and before the first run, and compared again after each run.
  const std::vector<std::string> backupBefore = TreeOf(dir / "backup");
  for (const char* jobs : {"1", "4"}) {
    SCOPED_TRACE(jobs);
    std::vector<std::string> args = {"files", "--verify", "-q", "--jobs", jobs, "-t", target};
    args.insert(args.end(), sources.begin(), sources.end());
    TCliResult r = RunTsrestore({args, {kEnvPassword}, {}});
    EXPECT_EQ(r.Exit, 0) << r.Err;
    // The summary has to contain the number of sources, so a run that skipped them without a word
    // would fail here.
    EXPECT_NE(r.Out.find(std::to_string(sources.size())), std::string::npos) << r.Out;
    EXPECT_EQ(TreeOf(target), std::vector<std::string>{"data.bin"});
    EXPECT_EQ(ReadFileBytes(target + "/data.bin"), Bytes("stale"));
    EXPECT_EQ(MTimeOf(target + "/data.bin"), 1600000000);
    EXPECT_EQ(TreeOf(dir / "backup"), backupBefore);
  }
}

}  // namespace
}  // namespace tsr::test
