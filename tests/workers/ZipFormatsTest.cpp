// Archives that other tools write and the backup side never does: further
// compression methods, traditional encryption, wrapped entry counts, links,
// exact times, self-extracting archives, and the faults such archives showed.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include "crypto/AesLib.h"
#include "util/ErrorCodes.h"
#include "util/FileLayer.h"
#include "workers/ZipTestSupport.h"
#include "writers/ZipRecords.h"

namespace tsr {
namespace {

using namespace tsr::ziptest;
using test::TempDir;
using Bytes = std::vector<uint8_t>;

Bytes B(const std::string& s) { return {s.begin(), s.end()}; }

struct Outcome {
  TErrorCode Code;
  std::string Message;
};

Outcome ExtractOne(TZipRead& Zip, const TPkHeader& H, const std::string& Dest) {
  try {
    Zip.ExtractToFile(H, Dest);
  } catch (const EZipError& e) {
    return {e.ZipError(), e.what()};
  }
  return {};
}

bool Has(const std::string& Text, const std::string& Part) { return Text.find(Part) != std::string::npos; }

std::string SevenZip() {
  if (test::HaveProgram("7zz")) return "7zz";
  if (test::HaveProgram("7z")) return "7z";
  return {};
}

// Text that packs well, and bytes that do not.
Bytes Sample() {
  std::string text;
  for (int i = 0; i < 30000; ++i) text += "row " + std::to_string(i * 7) + " of the sample\n";
  Bytes b = B(text);
  Bytes r = test::RandomBytes(70000, 11);
  b.insert(b.end(), r.begin(), r.end());
  return b;
}

// ------------------------------------------------------ methods and ZipCrypto

struct MakerCase {
  const char* Why;
  const char* Tool;      // program that must be installed
  std::string Command;   // run in the work folder, makes z.zip from f.bin
  uint16_t Method;       // the method the central directory must show
  const char* Password;  // empty: not encrypted
};

TEST(ZipFormats, MembersOfOtherMethodsAndTraditionalEncryptionFromRealTools) {
  const std::string sz = SevenZip();
  const std::string py = "python3 -c \"import zipfile as z; f=z.ZipFile('z.zip','w',z.";
  const MakerCase cases[] = {
      {"7z BZip2", "7zz", sz + " a -tzip -bso0 -mm=BZip2 z.zip f.bin", 12, ""},
      {"7z LZMA", "7zz", sz + " a -tzip -bso0 -mm=LZMA z.zip f.bin", 14, ""},
      {"7z XZ", "7zz", sz + " a -tzip -bso0 -mm=XZ z.zip f.bin", 95, ""},
      {"python BZip2", "python3", py + "ZIP_BZIP2); f.write('f.bin'); f.close()\"", 12, ""},
      {"python LZMA", "python3", py + "ZIP_LZMA); f.write('f.bin'); f.close()\"", 14, ""},
      {"zip -e (ZipCrypto, deflate)", "zip", "zip -q -P 'pw 1' z.zip f.bin", 8, "pw 1"},
      {"zip -e stored (ZipCrypto)", "zip", "zip -q -0 -P 'pw 1' z.zip f.bin", 0, "pw 1"},
      {"7z ZipCrypto", "7zz", sz + " a -tzip -bso0 -p'pw 1' -mem=ZipCrypto z.zip f.bin", 8, "pw 1"},
      {"7z ZipCrypto BZip2", "7zz", sz + " a -tzip -bso0 -p'pw 1' -mem=ZipCrypto -mm=BZip2 z.zip f.bin", 12, "pw 1"},
      {"7z AES-256 LZMA", "7zz", sz + " a -tzip -bso0 -p'pw 1' -mem=AES256 -mm=LZMA z.zip f.bin", 99, "pw 1"},
      {"7z AES-128 XZ", "7zz", sz + " a -tzip -bso0 -p'pw 1' -mem=AES128 -mm=XZ z.zip f.bin", 99, "pw 1"},
  };
  const Bytes data = Sample();
  for (const MakerCase& c : cases) {
    SCOPED_TRACE(c.Why);
    if (!test::HaveProgram(c.Tool == std::string("7zz") ? sz : c.Tool) ||
        (c.Tool == std::string("7zz") && sz.empty())) {
      ADD_FAILURE() << c.Tool << " is not installed (scripts/deps.sh installs it)";
      continue;
    }
    TempDir t;
    test::WriteFileBytes(t / "f.bin", data);
    ASSERT_EQ(0, test::Run("cd '" + t.Path() + "' && " + c.Command));
    TZipRead zip(t / "z.zip", c.Password);
    zip.ReadDirectory();
    ASSERT_EQ(1, zip.Directory().Count());
    const TPkHeader& h = *zip.Directory().Objects(0);
    EXPECT_EQ(c.Method, h.CompMethode);
    EXPECT_EQ(errNone, h.ErrCode) << h.ErrReason;
    Outcome o = ExtractOne(zip, h, t / "out.bin");
    ASSERT_EQ(TErrorCode{}, o.Code) << o.Message;
    EXPECT_EQ(data, test::ReadFileBytes(t / "out.bin"));
    if (*c.Password) {
      // a wrong password is a decryption failure (the question comes again) and leaves nothing
      zip.InitEncryption("wrong", 0);
      Outcome w = ExtractOne(zip, h, t / "wrong.bin");
      EXPECT_EQ(TErrorCode::Of(opZip, ecError, errDecrypt), w.Code) << w.Message;
      EXPECT_FALSE(FileExistsLong(t / "wrong.bin"));
      zip.InitEncryption("", 0);
      EXPECT_EQ(TErrorCode::Of(opZip, ecError, errDecrypt), ExtractOne(zip, h, t / "none.bin").Code);
    }
  }
}

TEST(ZipFormats, TraditionalEncryptionWithANonAsciiPasswordFromAUnixTool) {
  if (!test::HaveProgram("zip")) GTEST_SKIP() << "zip is not installed";
  TempDir t;
  test::WriteFileText(t / "f.txt", "umlaut password");
  // Info-ZIP on Unix takes the UTF-8 bytes; the run holds the Windows-1252 ones
  ASSERT_EQ(0, test::Run("cd '" + t.Path() + "' && zip -q -P 'p\xC3\xA4ss' z.zip f.txt"));
  TZipRead zip(t / "z.zip", Utf8ToCp1252("p\xC3\xA4ss"));
  zip.ReadDirectory();
  Outcome o = ExtractOne(zip, *zip.Directory().Objects(0), t / "out.txt");
  ASSERT_EQ(TErrorCode{}, o.Code) << o.Message;
  EXPECT_EQ("umlaut password", test::ReadFileText(t / "out.txt"));
}

TEST(ZipFormats, ZstandardMemberFromTheZstdProgram) {
  if (!test::HaveProgram("zstd")) GTEST_SKIP() << "zstd is not installed";
  TempDir t;
  const Bytes data = Sample();
  test::WriteFileBytes(t / "f.bin", data);
  ASSERT_EQ(0, test::Run("zstd -q -3 -c '" + t / "f.bin" + "' > '" + t / "f.zst" + "'"));
  // two frames one after the other are one member too
  ASSERT_EQ(0, test::Run("cd '" + t.Path() +
                         "' && head -c 1000 f.bin | zstd -q -c > a.zst && tail -c +1001 f.bin | "
                         "zstd -q -c > b.zst && cat a.zst b.zst > two.zst"));
  for (const char* file : {"f.zst", "two.zst"}) {
    SCOPED_TRACE(file);
    RawEntry e("f.bin", data);
    e.Method = 93;
    e.Packed = test::ReadFileBytes(t / file);
    test::WriteFileBytes(t / "z.zip", BuildRaw({e}));
    TZipRead zip(t / "z.zip");
    zip.ReadDirectory();
    Outcome o = ExtractOne(zip, *zip.Directory().Objects(0), t / "out.bin");
    ASSERT_EQ(TErrorCode{}, o.Code) << o.Message;
    EXPECT_EQ(data, test::ReadFileBytes(t / "out.bin"));
    // the same member cut short is damaged, not a shorter file
    e.Packed.resize(e.Packed.size() - 7);
    test::WriteFileBytes(t / "cut.zip", BuildRaw({e}));
    TZipRead cut(t / "cut.zip");
    cut.ReadDirectory();
    Outcome c = ExtractOne(cut, *cut.Directory().Objects(0), t / "cut.bin");
    EXPECT_EQ(TErrorCode::Of(opZip, ecError, errRead), c.Code) << c.Message;
    EXPECT_FALSE(FileExistsLong(t / "cut.bin"));
  }
}

TEST(ZipFormats, UnsupportedMethodsAndStrongEncryptionAreNamed) {
  struct Case {
    const char* Why;
    uint16_t Method, Flags;
    std::vector<std::string> Parts;
  };
  const Case cases[] = {
      {"Implode", 6, 0, {"Compression method Imploded (6) is not supported"}},
      {"PPMd", 98, 0, {"PPMd (98)"}},
      {"an unknown number", 77, 0, {"Compression method 77 is not supported"}},
      {"PKWARE strong encryption", 8, 0x41, {"PKWARE strong encryption is not supported"}},
  };
  TempDir t;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Why);
    RawEntry e("a.bin", B("payload"));
    e.Method = c.Method;
    e.Flags = c.Flags;
    e.Packed = B("payload");
    test::WriteFileBytes(t / "z.zip", BuildRaw({e}));
    TZipRead zip(t / "z.zip", "pw");
    zip.ReadDirectory();
    const TPkHeader& h = *zip.Directory().Objects(0);
    EXPECT_EQ(errFormat, h.ErrCode);
    Outcome o = ExtractOne(zip, h, t / "a.bin");
    EXPECT_EQ(TErrorCode::Of(opZip, ecError, errFormat), o.Code);
    EXPECT_TRUE(Has(o.Message, "Unsupported file format")) << o.Message;
    for (const std::string& p : c.Parts) EXPECT_TRUE(Has(o.Message, p)) << o.Message;
    EXPECT_FALSE(FileExistsLong(t / "a.bin"));
  }
}

TEST(ZipFormats, Deflate64FromSevenZipRestores) {
  const std::string sz = SevenZip();
  if (sz.empty()) GTEST_SKIP() << "7z is not installed";
  TempDir t;
  test::WriteFileBytes(t / "f.bin", Sample());
  ASSERT_EQ(0, test::Run("cd '" + t.Path() + "' && " + sz + " a -tzip -bso0 -mm=Deflate64 z.zip f.bin"));
  TZipRead zip(t / "z.zip");
  zip.ReadDirectory();
  Outcome o = ExtractOne(zip, *zip.Directory().Objects(0), t / "out.bin");
  ASSERT_EQ(TErrorCode{}, o.Code) << o.Message;
  EXPECT_EQ(Sample(), test::ReadFileBytes(t / "out.bin"));
}

TEST(ZipFormats, DamageIsNamedByItsCause) {
  struct Case {
    const char* Why;
    void (*Apply)(Bytes&);
    TErrorCode Code;
    const char* Part;
  };
  const Case cases[] = {
      {"CRC of a stored member",
       [](Bytes& z) {
         z[FindSig(z, 0x04034B50) + 14] ^= 1;
         z[FindSig(z, 0x02014B50) + 16] ^= 1;
       },
       TErrorCode::Of(opZip, ecError, errRead), "CRC error"},
      {"stored sizes that disagree",
       [](Bytes& z) {
         Poke32(z, FindSig(z, 0x04034B50) + 22, 5);
         Poke32(z, FindSig(z, 0x02014B50) + 24, 5);
       },
       TErrorCode::Of(opZip, ecError, errRead), "size differs from the size in the header"},
  };
  TempDir t;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Why);
    Bytes z = BuildRaw({RawEntry("a.txt", B("some stored text"))});
    c.Apply(z);
    test::WriteFileBytes(t / "z.zip", z);
    TZipRead zip(t / "z.zip");
    zip.ReadDirectory();
    Outcome o = ExtractOne(zip, *zip.Directory().Objects(0), t / "a.txt");
    EXPECT_EQ(c.Code, o.Code);
    EXPECT_TRUE(Has(o.Message, "Could not read from file")) << o.Message;
    EXPECT_TRUE(Has(o.Message, c.Part)) << o.Message;
    EXPECT_FALSE(FileExistsLong(t / "a.txt"));
  }
}

// --------------------------------------------------------- the directory

TEST(ZipFormats, EntryCountsThatWrapOrFillSixteenBits) {
  TempDir t;
  // 70,000 entries with the 16-bit count left to wrap (70,000 - 65,536 = 4,464)
  std::vector<RawEntry> many;
  many.reserve(70000);
  for (int i = 0; i < 70000; ++i)
    many.emplace_back("d" + std::to_string(i / 1000) + "/f" + std::to_string(i), B(std::to_string(i)));
  test::WriteFileBytes(t / "wrap.zip", BuildRaw(many));
  TZipRead wrap(t / "wrap.zip");
  wrap.ReadDirectory();
  ASSERT_EQ(70000, wrap.Directory().Count());
  Outcome o = ExtractOne(wrap, *wrap.Directory().Objects(69999), t / "last");
  ASSERT_EQ(TErrorCode{}, o.Code) << o.Message;
  EXPECT_EQ("69999", test::ReadFileText(t / "last"));

  // exactly 65,535 entries as Python writes them: a full count, no Zip64 records
  if (!test::HaveProgram("python3")) GTEST_SKIP() << "python3 is not installed";
  ASSERT_EQ(0, test::Run("cd '" + t.Path() +
                         "' && python3 -c \"import zipfile as z\nf=z.ZipFile('full.zip','w')\n"
                         "for i in range(65535): f.writestr('n%d' % i, str(i))\nf.close()\""));
  Bytes full = test::ReadFileBytes(t / "full.zip");
  ASSERT_EQ(std::string::npos, FindSig(full, 0x07064B50)) << "the fixture must not carry a Zip64 locator";
  TZipRead zip(t / "full.zip");
  zip.ReadDirectory();
  ASSERT_EQ(65535, zip.Directory().Count());
  EXPECT_EQ("n65534", zip.Directory().Strings(65534));
}

TEST(ZipFormats, DamagedExtraFieldIsSkippedAndTheEntryRead) {
  // a block that claims more bytes than the field holds, after a good NTFS-less one
  Bytes bad;
  PutLe16(bad, 0x7878);
  PutLe16(bad, 2);
  PutLe16(bad, 0);
  PutLe16(bad, 0xCAFE);
  PutLe16(bad, 400);
  PutLe16(bad, 1);
  RawEntry a("a.txt", B("alpha")), b("b.txt", B("beta"));
  a.CentralExtra = bad;
  a.LocalExtra = bad;
  TempDir t;
  test::WriteFileBytes(t / "z.zip", BuildRaw({a, b}));
  TZipRead zip(t / "z.zip");
  zip.ReadDirectory();
  ASSERT_EQ(2, zip.Directory().Count());
  ExtractAll(zip, t / "out");
  EXPECT_EQ((std::map<std::string, Bytes>{{"a.txt", B("alpha")}, {"b.txt", B("beta")}}), TreeFiles(t / "out"));
}

TEST(ZipFormats, EmptyEntryWithEntriesBelowItIsAFolder) {
  RawEntry folder("docs"), file("docs/a.txt", B("inside")), lone("empty");
  TempDir t;
  test::WriteFileBytes(t / "z.zip", BuildRaw({folder, file, lone}));
  TZipRead zip(t / "z.zip");
  zip.ReadDirectory();
  EXPECT_TRUE(zip.Directory().Objects(0)->IsDir);
  EXPECT_FALSE(zip.Directory().Objects(2)->IsDir) << "an empty file with nothing below stays a file";
  ExtractAll(zip, t / "out");
  EXPECT_EQ("inside", test::ReadFileText(t / "out/docs/a.txt"));
  EXPECT_TRUE(FileExistsLong(t / "out/empty"));
}

TEST(ZipFormats, OverlappingMembersAreRefusedAsPossibleBomb) {
  // 32 entries sharing one member (every central record points at the same local header)
  std::vector<RawEntry> one = {RawEntry("kernel", Bytes(4096, 'k'))};
  Bytes z = BuildRaw(one);
  const size_t cd = FindSig(z, 0x02014B50);
  const size_t end = FindSig(z, 0x06054B50);
  Bytes record(z.begin() + static_cast<long>(cd), z.begin() + static_cast<long>(end));
  Bytes shared(z.begin(), z.begin() + static_cast<long>(cd));
  for (int i = 0; i < 32; ++i) {
    Bytes r = record;
    r.back() = static_cast<uint8_t>('A' + i % 26);  // "kerneA", "kerneB", ... (same length)
    shared.insert(shared.end(), r.begin(), r.end());
  }
  tools::PutEndRecord(shared, 32, static_cast<uint32_t>(record.size() * 32), static_cast<uint32_t>(cd));

  // overlapping ranges: the first member's data runs over the second's local header
  Bytes run = BuildRaw({RawEntry("first", Bytes(100, 'a')), RawEntry("second", Bytes(100, 'b'))});
  const size_t l1 = FindSig(run, 0x04034B50), c1 = FindSig(run, 0x02014B50);
  for (size_t at : {l1 + 18, l1 + 22, c1 + 20, c1 + 24}) Poke32(run, at, 150);

  struct Case {
    const char* Why;
    Bytes Zip;
    int Refused;  // entries refused; the rest must extract
  } cases[] = {{"32 entries sharing one member", shared, 32}, {"data running into the next entry", run, 1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Why);
    TempDir t;
    test::WriteFileBytes(t / "z.zip", c.Zip);
    TZipRead zip(t / "z.zip");
    zip.ReadDirectory();
    int refused = 0;
    for (int i = 0; i < zip.Directory().Count(); ++i) {
      Outcome o = ExtractOne(zip, *zip.Directory().Objects(i), t / ("out" + std::to_string(i)));
      if (o.Code.Ok()) continue;
      ++refused;
      EXPECT_TRUE(Has(o.Message, "overlaps another entry: possible zip bomb")) << o.Message;
      EXPECT_TRUE(Has(o.Message, zip.Directory().Strings(i))) << o.Message;
      EXPECT_FALSE(FileExistsLong(t / ("out" + std::to_string(i))));
    }
    EXPECT_EQ(c.Refused, refused);
  }
}

TEST(ZipFormats, SelfExtractingArchivesWithOrWithoutAdjustedOffsets) {
  if (!test::HaveProgram("zip")) GTEST_SKIP() << "zip is not installed";
  TempDir t;
  test::WriteFileText(t / "a.txt", "alpha");
  test::WriteFileBytes(t / "b.bin", test::RandomBytes(5000, 4));
  ASSERT_EQ(0, test::Run("cd '" + t.Path() + "' && zip -q z.zip a.txt b.bin"));
  test::WriteFileBytes(t / "stub", test::RandomBytes(7777, 5));
  // plain concatenation keeps offsets counted from the zip data; zip -A moves them
  ASSERT_EQ(0, test::Run("cd '" + t.Path() +
                         "' && cat stub z.zip > raw.exe && cp raw.exe adjusted.exe && "
                         "zip -q -A adjusted.exe"));
  for (const char* name : {"raw.exe", "adjusted.exe"}) {
    SCOPED_TRACE(name);
    TZipRead zip(t / name);
    zip.ReadDirectory();
    ASSERT_EQ(2, zip.Directory().Count());
    ExtractAll(zip, t / ("out-" + std::string(name)));
    EXPECT_EQ("alpha", test::ReadFileText(t / ("out-" + std::string(name)) + "/a.txt"));
    EXPECT_EQ(test::RandomBytes(5000, 4), test::ReadFileBytes(t / ("out-" + std::string(name)) + "/b.bin"));
  }
  EXPECT_TRUE(IsZipArchiveFile(t / "z.zip"));
  ASSERT_EQ(0, ::rename((t / "z.zip").c_str(), (t / "z.jar").c_str()));
  EXPECT_TRUE(IsZipArchiveFile(t / "z.jar"));
  EXPECT_FALSE(IsZipArchiveFile(t / "stub"));
  EXPECT_FALSE(IsZipArchiveFile(t.Path()));
}

// ------------------------------------------------------- links and times

#ifndef _WIN32  // Windows refuses link entries: ZipLinksWin holds that side
TEST(ZipFormats, SymbolicLinksOnlyInsideTheTarget) {
  struct Case {
    const char* Entry;
    const char* Text;
    bool Made;
  };
  const Case cases[] = {
      {"sub/rel", "../top.txt", true},    {"sub/deeper/two", "../../top.txt", true}, {"same", "top.txt", true},
      {"dot", "./sub/../top.txt", false},  // ".." after a name: that name could be a link
      {"up", "../outside", false},        {"sub/far", "../../outside", false},       {"abs", "/etc/passwd", false},
  };
  std::vector<RawEntry> entries = {RawEntry("top.txt", B("top"))};
  for (const Case& c : cases) {
    RawEntry e(c.Entry, B(c.Text));
    e.MadeBy = 0x0314;  // Unix
    e.ExtAttr = (S_IFLNK | 0777u) << 16;
    entries.push_back(e);
  }
  TempDir t;
  test::WriteFileBytes(t / "z.zip", BuildRaw(entries));
  TZipRead zip(t / "z.zip");
  zip.ReadDirectory();
  const std::string root = t / "out";
  ForceDirectoriesLong(root + "/sub/deeper");
  zip.ExtractToFile(*zip.Directory().Objects(0), root + "/top.txt");
  for (size_t i = 0; i < std::size(cases); ++i) {
    const Case& c = cases[i];
    SCOPED_TRACE(c.Entry);
    const TPkHeader& h = *zip.Directory().Objects(static_cast<int>(i + 1));
    ASSERT_TRUE(h.IsLink());
    std::string message;
    try {
      zip.ExtractLink(h, root, c.Entry);
    } catch (const EZipError& e) {
      message = e.what();
    }
    const std::string path = root + "/" + c.Entry;
    struct stat st {};
    if (c.Made) {
      EXPECT_EQ("", message);
      ASSERT_EQ(0, ::lstat(path.c_str(), &st));
      EXPECT_TRUE(S_ISLNK(st.st_mode));
      EXPECT_EQ(c.Text, std::filesystem::read_symlink(path).string());
      EXPECT_EQ("top", test::ReadFileText(path));
    } else {
      EXPECT_TRUE(Has(message, "leads outside the target folder")) << message;
      EXPECT_TRUE(Has(message, c.Text)) << message;
      EXPECT_NE(0, ::lstat(path.c_str(), &st)) << "nothing may be left at " << path;
    }
  }
  // a link is never placed below another link
  ASSERT_EQ(0, ::symlink(".", (root + "/loop").c_str()));
  RawEntry below("loop/x", B("top.txt"));
  below.MadeBy = 0x0314;
  below.ExtAttr = (S_IFLNK | 0777u) << 16;
  test::WriteFileBytes(t / "b.zip", BuildRaw({below}));
  TZipRead zb(t / "b.zip");
  zb.ReadDirectory();
  EXPECT_THROW(zb.ExtractLink(*zb.Directory().Objects(0), root, "loop/x"), EZipError);
  EXPECT_FALSE(FileExistsLong(root + "/x", false));
}
#endif

TEST(ZipFormats, ExactTimesFromNtfsAndExtendedTimestampBlocks) {
  // the DOS field says 2025-04-12 12:00:00 local time; the blocks say otherwise, in UTC
  const int64_t utc = 1614834367;  // 2021-03-04 05:06:07 UTC
  Bytes ut;
  PutLe16(ut, 0x5455);
  PutLe16(ut, 5);
  ut.push_back(1);
  PutLe32(ut, static_cast<uint32_t>(utc));
  Bytes ntfs;
  const uint64_t ft = (static_cast<uint64_t>(utc) + 11644473600ull) * 10000000ull + 1234567;
  PutLe16(ntfs, 0x000A);
  PutLe16(ntfs, 32);
  PutLe32(ntfs, 0);
  PutLe16(ntfs, 1);
  PutLe16(ntfs, 24);
  PutLe64(ntfs, ft);
  PutLe64(ntfs, ft);
  PutLe64(ntfs, ft);
  struct Case {
    const char* Why;
    Bytes Extra;
    int64_t Sec, Nsec;
  };
  const Case cases[] = {{"extended timestamp", ut, utc, 0}, {"NTFS", ntfs, utc, 123456700}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Why);
    TempDir t;
    RawEntry e("a.txt", B("timed"));
    e.CentralExtra = c.Extra;
    test::WriteFileBytes(t / "z.zip", BuildRaw({e}));
    TZipRead zip(t / "z.zip");
    zip.ReadDirectory();
    const TPkHeader& h = *zip.Directory().Objects(0);
    EXPECT_EQ(static_cast<uint32_t>(utc), h.UnixTime());
    ASSERT_EQ(TErrorCode{}, ExtractOne(zip, h, t / "a.txt").Code);
    int64_t sec = 0, nsec = 0;
    ASSERT_TRUE(test::ModTime(t / "a.txt", sec, nsec));
    EXPECT_EQ(c.Sec, sec);
    EXPECT_EQ(c.Nsec, nsec);
  }
}

TEST(ZipFormats, ArchivesMadeInAnotherTimeZoneKeepTheUtcTime) {
  // the DOS field then holds Tokyo's local time, nine hours off the reader's
  struct Case {
    const char* Tool;
    std::string Command;
    int64_t Nsec;  // what the tool's block keeps of .123456789
  };
  const std::string sz = SevenZip();
  const Case cases[] = {{"zip", "zip -q z.zip a.txt", 0},                       // extended timestamp: whole seconds
                        {"7z", sz + " a -tzip -bso0 z.zip a.txt", 123456700}};  // NTFS: 100 ns steps
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Tool);
    if (std::string(c.Tool) == "zip" ? !test::HaveProgram("zip") : sz.empty()) {
      ADD_FAILURE() << c.Tool << " is not installed (scripts/deps.sh installs it)";
      continue;
    }
    TempDir t;
    test::WriteFileText(t / "a.txt", "zone");
    ASSERT_EQ(0, test::Run("touch -d '@1614834367.123456789' '" + t / "a.txt" + "'"));
    ASSERT_EQ(0, test::Run("cd '" + t.Path() + "' && TZ=Asia/Tokyo " + c.Command));
    TZipRead zip(t / "z.zip");
    zip.ReadDirectory();
    ASSERT_TRUE(zip.Directory().Objects(0)->HasUtcTime);
    ASSERT_EQ(TErrorCode{}, ExtractOne(zip, *zip.Directory().Objects(0), t / "out.txt").Code);
    int64_t sec = 0, nsec = 0;
    ASSERT_TRUE(test::ModTime(t / "out.txt", sec, nsec));
    EXPECT_EQ(1614834367, sec);
    EXPECT_EQ(c.Nsec, nsec);
  }
}

}  // namespace
}  // namespace tsr
