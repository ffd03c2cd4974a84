// Zip archives as other tools leave them, each restored as the peers restore
// it, and --verify saying of each what the restore did. The fixtures are made
// by Python's zipfile, patched byte by byte where a writer does what Python
// does not, and by zip itself.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "cli/CliTestSupport.h"

namespace tsr::test {
namespace {

namespace fs = std::filesystem;

constexpr time_t kUxTime = 1614834367;  // 2021-03-04 05:06:07 UTC

// Byte helpers for the scripts: little-endian fields at a signature.
const std::string kPyHead = R"(import struct, sys, zipfile, io
path = sys.stdin.read()
def le32(b, at, v): b[at:at + 4] = struct.pack('<I', v)
def le16(b, at, v): b[at:at + 2] = struct.pack('<H', v)
def stored(entries, comment=b''):
    out = io.BytesIO()
    with zipfile.ZipFile(out, 'w', zipfile.ZIP_STORED) as z:
        for name, data in entries:
            z.writestr(zipfile.ZipInfo(name, (2021, 3, 4, 5, 6, 8)), data)
        z.comment = comment
    return bytearray(out.getvalue())
)";

struct TPeerRow {
  const char* Name;
  std::string Script;  // writes the archive at `path`; empty: Make does it
  std::function<bool(const std::string& Dir, const std::string& Path)> Make;
  int Exit;                       // of the restore and of --verify alike
  std::string Restored;           // the restore's summary line
  std::string Checked;            // the --verify summary line
  std::vector<std::string> Tree;  // what the restore leaves in the target
  std::string ErrPart;            // in the restore's standard error
  std::string TimedFile = {};     // a restored file that must carry Time
  time_t Time = 0;
};

class CliPeerArchiveTest : public ::testing::TestWithParam<TPeerRow> {
 protected:
  TempDir dir;
};

TEST_P(CliPeerArchiveTest, RestoreAndVerifyAgree) {
  const TPeerRow& row = GetParam();
  const std::string zip = dir / "a.zip", target = dir / "target";
  if (!row.Script.empty()) {
    if (!HaveProgram("python3")) GTEST_SKIP() << "python3 is not installed";
    int status = -1;
    const std::string out = Python(kPyHead + row.Script, zip, status);
    ASSERT_EQ(status, 0) << out;
  } else {
    if (!HaveProgram("zip")) GTEST_SKIP() << "zip is not installed";
    ASSERT_TRUE(row.Make(dir.Path(), zip));
  }
  const TCliResult r = RunTsrestore({{"dir", "-y", "-t", target, zip}, {}, {}});
  EXPECT_EQ(r.Exit, row.Exit) << r.Err;
  EXPECT_EQ(r.Out, row.Restored + "\n") << r.Err;
  EXPECT_NE(r.Err.find(row.ErrPart), std::string::npos) << r.Err;
  EXPECT_EQ(TreeOf(target), row.Tree);
  const TCliResult v = RunTsrestore({{"dir", "--verify", zip}, {}, {}});
  EXPECT_EQ(v.Exit, row.Exit) << v.Err;
  EXPECT_EQ(v.Out, row.Checked + "\n") << v.Err;
  if (!row.TimedFile.empty()) {
    EXPECT_EQ(MTimeOf(target + "/" + row.TimedFile), row.Time);
  }
}

const TPeerRow kRows[] = {
    {"DecoyEndRecord",
     R"(hidden = stored([('hidden.txt', b'hidden')])
real = stored([('real.txt', b'real')])
# the real archive's offsets count from the start of the file
at = real.find(b'PK\x01\x02'); le32(real, at + 42, struct.unpack_from('<I', real, at + 42)[0] + len(hidden))
end = len(real) - 22; le32(real, end + 16, struct.unpack_from('<I', real, end + 16)[0] + len(hidden))
le16(real, end + 20, 40)                   # a comment longer than what follows
le16(hidden, len(hidden) - 2, len(real))   # the hidden record's comment covers the real archive
open(path, 'wb').write(hidden + real)
)",
     {},
     0,
     "1 file copied",
     "1 file checked, 0 bad",
     {"real.txt"},
     ""},
    {"DosDateZero",
     R"(z = stored([('a.txt', b'alpha'), ('b.txt', b'beta')])
for sig, at in ((b'PK\x03\x04', 10), (b'PK\x01\x02', 12)):
    p = z.find(sig)
    while p >= 0:
        le32(z, p + at, 0)
        p = z.find(sig, p + 4)
open(path, 'wb').write(z)
)",
     {},
     0,
     "2 files copied",
     "2 files checked, 0 bad",
     {"a.txt", "b.txt"},
     ""},
    {"OldUnixTimeBlock",
     R"(out = io.BytesIO()
with zipfile.ZipFile(out, 'w') as z:
    i = zipfile.ZipInfo('ux.txt', (2025, 4, 12, 12, 0, 0))
    i.extra = struct.pack('<HHII', 0x5855, 8, 1614834000, 1614834367)
    z.writestr(i, b'from macOS')
open(path, 'wb').write(out.getvalue())
)",
     {},
     0,
     "1 file copied",
     "1 file checked, 0 bad",
     {"ux.txt"},
     "",
     "ux.txt",
     kUxTime},
    {"CentralCrcDiffersFromLocal",
     R"(z = stored([('a.txt', b'alpha'), ('b.txt', b'beta')])
z[z.find(b'PK\x01\x02') + 16] ^= 1
open(path, 'wb').write(z)
)",
     {},
     1,
     "1 file copied - 1 error",
     "2 files checked, 1 bad",
     {"b.txt"},
     "CRC error"},
    {"Zip64BehindAStub",
     {},
     [](const std::string& Dir, const std::string& Path) {
       PutText(Dir + "/in/a.txt", "alpha\n");
       PutFile(Dir + "/in/b.bin", std::vector<uint8_t>(5000, 7));
       PutText(Dir + "/stub.sh", "#!/bin/sh\necho a self-extracting archive\nexit 0\n");
       return Run("cd '" + Dir + "/in' && zip -q -fz ../z64.zip a.txt b.bin && cat ../stub.sh ../z64.zip > '" + Path +
                  "'") == 0;
     },
     0,
     "2 files copied",
     "2 files checked, 0 bad",
     {"a.txt", "b.bin"},
     ""},
};

INSTANTIATE_TEST_SUITE_P(Rows, CliPeerArchiveTest, ::testing::ValuesIn(kRows),
                         [](const ::testing::TestParamInfo<TPeerRow>& i) { return std::string(i.param.Name); });

}  // namespace
}  // namespace tsr::test
