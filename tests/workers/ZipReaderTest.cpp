// The directory reader and member extraction on small hand-made archives:
// name decoding, Zip64 fields, comments, unsafe names and damaged input.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <set>

#include "crypto/AesLib.h"
#include "util/ErrorCodes.h"
#include "platform/FileLayer.h"
#include "workers/ZipTestSupport.h"
#include "format/zip/ZipFileList.h"
#include "format/zip/ZipEntry.h"
#include "format/zip/ZipNames.h"
#include "writers/ZipWriter.h"

namespace tsr {
namespace {

using namespace tsr::ziptest;

// The time of Sample's members; the progress test converts it to seconds and compares it with the
// extracted file.
constexpr uint32_t kDos = 0x5A8C6000;

// The braces pick the constructor from two iterators, because iterators do not convert to bytes.
std::vector<uint8_t> Bytes(const std::string& s) { return {s.begin(), s.end()}; }

// Opens the archive and reads its directory; answers the failure's code, or 0.
TErrorCode ReadDirCode(const std::string& path) {
  // Opened() need not be asked first: ReadDirectory passes on a failed open, which
  // OpenFailuresAndFolders relies on when it expects errOpen from here.
  TZipRead zip(path);
  return zip.ReadDirectory().Code;
}

TErrorCode ExtractCode(TZipRead& zip, const TPkHeader& h, const std::string& dest) {
  return zip.ExtractToFile(h, dest).Code;
}

// ------------------------------------------------------------------ names

struct NameCase {
  const char* Why;
  std::string Raw;
  uint16_t Flag;
  // The high byte is the host system and the low byte the version: 0x0314 is Unix with 2.0, 0x0014
  // DOS with 2.0.
  uint16_t MadeBy;
  std::string Expected;
  // The part taken off the front, with its separators turned into "/". Rows with a relative name
  // leave it out and so expect an empty root.
  std::string Root = "";
};

TEST(ZipNames, DecodingTable) {
  // The escaped rows keep names apart: byte 0x84 turns into %84, and a real percent sign into %25
  // so that it cannot be taken for an escape. A 0x5C is a separator unless it can be the second
  // half of a two-byte character: in 95 5C 5C 78 the first 5C belongs to 95 and the second one
  // separates, which gives %95%5C/x. After C3 A9, a complete UTF-8 character, the backslash
  // separates at once.
  const NameCase cases[] = {
      {"flag bit 11: UTF-8", "\xC3\xA4.txt", 0x0800, 0x0014, "\xC3\xA4.txt"},
      {"DOS host: code page 437", "\x84.txt", 0, 0x0014, "\xC3\xA4.txt"},
      {"0x8A is e grave, as in code page 437", "\x8A", 0, 0x0014, "\xC3\xA8"},
      {"0xA6 is the feminine ordinal", "\xA6", 0, 0x0014, "\xC2\xAA"},
      {"a box-drawing byte keeps its character", "\xB0", 0, 0x0014, "\xE2\x96\x91"},
      {"ASCII control bytes stay themselves", "\x15", 0, 0x0014, "\x15"},
      {"both separators become /", "dir\\sub/file.txt", 0, 0x0014, "dir/sub/file.txt"},
      {"Unix host, valid UTF-8 without the flag", "\xC3\xA4", 0, 0x0314, "\xC3\xA4"},
      {"Unix host, not UTF-8: bytes kept escaped", "\x84%.txt", 0, 0x0314, "%84%25.txt"},
      {"NTFS host, valid UTF-8 bytes: still code page 437", "\xC3\xA4", 0, 0x0A14, "\xE2\x94\x9C\xC3\xB1"},
      {"Info-ZIP's NTFS host number", "\xC3\xA4", 0, 0x0B14, "\xE2\x94\x9C\xC3\xB1"},
      {"flag bit 11 with broken UTF-8: bytes kept escaped", "50%\xC3\xA4\xFF", 0x0800, 0x0014, "50%25\xC3\xA4%FF"},
      {"Shift-JIS with a 0x5C trail byte is not split", "\x95\x5C/\x83\x5C.txt", 0, 0x0014, "%95%5C/%83%5C.txt"},
      {"the same bytes and a real separator", "\x95\x5C\\x", 0, 0x0014, "%95%5C/x"},
      {"DOS host, a UTF-8 folder before a backslash", "\xC3\xA9\\x", 0, 0x0014, "\xC3\xA9/x"},
      {"absolute: the root is taken off", "/test.txt", 0, 0x0314, "test.txt", "/"},
      {"drive and backslash", "C:\\x", 0, 0x0014, "x", "C:/"},
      {"drive without a separator", "c:x", 0, 0x0014, "x", "c:"},
      {"a share", "\\\\server\\share\\dir\\x", 0, 0x0014, "dir/x", "//server/share/"},
      {"a root and a climb: the climb stays", "/../x", 0, 0x0014, "../x", "/"},
      {"only a root: no name left", "//", 0, 0x0014, "", "//"},
  };
  for (const NameCase& c : cases) {
    SCOPED_TRACE(c.Why);
    // A value no row expects, so DecodeZipName has to write the root even when there is none.
    std::string root = "unset";
    EXPECT_EQ(c.Expected, DecodeZipName(c.Raw, c.Flag, c.MadeBy, nullptr, 0, &root));
    EXPECT_EQ(c.Root, root);
  }
}

// Two different byte strings never decode to the same name, whatever the
// host and the flag say (only "\" and "/" are one separator).
TEST(ZipNames, DistinctBytesNeverDecodeAlike) {
  // High bytes 0, 10, 3 and 19 are the hosts; 19 does not occur in the table above.
  for (uint16_t madeBy : {0x0014, 0x0A14, 0x0314, 0x1314}) {
    for (uint16_t flag : {0, 0x0800}) {
      SCOPED_TRACE(testing::Message() << "made by " << madeBy << ", flags " << flag);
      std::set<std::string> seen;
      size_t names = 0;
      for (int a = 0x20; a < 0x100; ++a) {
        // -1 stands for no second byte. The others include the percent sign, a backslash, UTF-8
        // continuation bytes, a lead byte and 0xFF, which UTF-8 never uses. With 222 first bytes
        // this gives 2220 names for each pair of host and flag.
        for (int b : {-1, 0x20, 0x25, 0x41, 0x5C, 0x80, 0xA4, 0xBB, 0xC3, 0xFF}) {
          if (a == '/' || a == '\\') continue;
          std::string raw(1, static_cast<char>(a));
          if (b >= 0) raw += static_cast<char>(b);
          raw += ".txt";
          ++names;
          seen.insert(DecodeZipName(raw, flag, madeBy, nullptr, 0));
        }
      }
      // A set smaller than the count means that two names came out equal, and one member would
      // then replace the other on disk.
      EXPECT_EQ(names, seen.size());
    }
  }
}

// Code page 437 as Python's codec has it, byte for byte.
TEST(ZipNames, CodePage437AsPythonDecodesIt) {
  if (!test::HaveProgram("python3")) GTEST_SKIP() << "python3 is not installed";
  TempDir t;
  // Writes through sys.stdout.buffer, since print would encode the text by the locale and add a
  // line end.
  ASSERT_EQ(0, test::Run("python3 -c \"import sys; sys.stdout.buffer.write(bytes(range(0x80, 0x100)).decode('cp437')"
                         ".encode('utf-8'))\" > '" +
                         t / "cp437.txt" + "'"));
  std::string raw;
  // All 128 upper bytes go into one name; none of them is a separator, so the name is not split.
  for (int b = 0x80; b < 0x100; ++b) raw += static_cast<char>(b);
  EXPECT_EQ(test::ReadFileText(t / "cp437.txt"), DecodeZipName(raw, 0, 0x0014, nullptr, 0));
}

TEST(ZipNames, UnicodePathFieldCountsOnlyWithMatchingCrc) {
  // Read as code page 437 the first byte is a small a umlaut, while the field holds the capital,
  // so the result tells which of the two was used.
  const std::string raw = "\x84pfel.txt";
  const std::string utf8 = "\xC3\x84pfel.txt";
  for (bool matching : {true, false}) {
    std::vector<uint8_t> extra;
    PutLe16(extra, 0x7075);
    // The length counts what follows it: one version byte, four of CRC and the name, here 5 + 10 =
    // 15.
    PutLe16(extra, static_cast<uint32_t>(5 + utf8.size()));
    extra.push_back(1);
    // The field is tied to the raw name by that name's CRC. Flipping one bit makes it look like a
    // leftover from before a rename, and the raw name must win.
    PutLe32(extra, Crc(Bytes(raw)) ^ (matching ? 0u : 1u));
    extra.insert(extra.end(), utf8.begin(), utf8.end());
    EXPECT_EQ(matching ? utf8 : std::string("\xC3\xA4pfel.txt"),
              DecodeZipName(raw, 0, 0x0014, extra.data(), extra.size()));
  }
}

TEST(ZipNames, SafeNames) {
  // Only a part that is exactly ".." climbs, so "a..b" and "..." are ordinary names.
  for (const char* ok : {"a.txt", "dir/sub/file", "dir/", "a..b", "...", "./x", "x/./y", "dir\\file"})
    EXPECT_TRUE(IsSafeZipName(ok)) << ok;
  // A ".." part is refused wherever it stands, even in "a/..", which would not leave the target.
  for (const char* bad :
       {"", "/etc/passwd", "\\x", "../x", "a/../../x", "a/..", "..", "C:x", "c:/x", "Z:\\x", "a\\..\\x"})
    EXPECT_FALSE(IsSafeZipName(bad)) << bad;
  // The length is given because a string built from the pointer alone would end at the zero byte
  // and be just "a".
  EXPECT_FALSE(IsSafeZipName(std::string("a\0b", 3)));
}

// ------------------------------------------------------- directory layouts

TEST(ZipDirectory, EndRecordOnlyGivesAnEmptyDirectory) {
  TempDir t;
  auto zip = BuildRaw({});
  // 22 bytes is an end record without a comment, so nothing else is in the file.
  ASSERT_EQ(22u, zip.size());
  test::WriteFileBytes(t / "e.zip", zip);
  TZipRead r(t / "e.zip");
  ASSERT_TRUE(ZipOk(r.ReadDirectory()));
  EXPECT_EQ(0, r.Directory().Count());
}

TEST(ZipDirectory, Zip64FieldsCommentsAndFolders) {
  TempDir t;
  RawEntry full{"full.bin", test::RandomBytes(1000, 1)};
  full.Zip64Central = true;
  RawEntry usizeOnly{"usize.bin", test::RandomBytes(77, 2)};
  // The Zip64 block then holds the uncompressed size alone. The reader must take from it only what
  // the 32-bit fields leave open, and the compressed size and offset from their usual places.
  usizeOnly.Zip64USizeOnly = true;
  usizeOnly.Comment = "an entry comment";
  // Three kinds of folder follow: by a trailing separator, by the DOS attribute 0x10, and by the
  // Unix mode in the upper half of ExtAttr, where 040000 marks a directory. The empty file after
  // them has none of these marks.
  RawEntry folder{"folder\\", {}};
  RawEntry dirAttr{"attr-dir", {}};
  dirAttr.ExtAttr = 0x10;
  RawEntry unixDir{"unix-dir", {}};
  unixDir.MadeBy = 0x0314;
  unixDir.ExtAttr = 040755u << 16;
  RawEntry emptyFile{"empty", {}};
  RawOptions opt;
  opt.Zip64End = true;
  // The longest comment a 16-bit length can state. It puts the end record 22 + 65535 = 65557 bytes
  // before the end of the file, the farthest a search has to go back.
  opt.Comment = std::string(65535, 'c');
  auto bytes = BuildRaw({full, usizeOnly, folder, dirAttr, unixDir, emptyFile}, opt);
  test::WriteFileBytes(t / "z.zip", bytes);

  TZipRead zip(t / "z.zip");
  ASSERT_TRUE(ZipOk(zip.ReadDirectory()));
  const TZipFileList& d = zip.Directory();
  ASSERT_EQ(6, d.Count());
  EXPECT_EQ(1000, d.Objects(0)->CSize);
  EXPECT_EQ(1000, d.Objects(0)->USize);
  EXPECT_EQ(0, d.Objects(0)->Offset);
  // The flag follows the values, not the presence of a Zip64 block, which this entry does have.
  EXPECT_FALSE(d.Objects(0)->Zip64) << "no value reaches 2^32";
  EXPECT_EQ(77, d.Objects(1)->USize);
  EXPECT_EQ(77, d.Objects(1)->CSize);
  // The first member's local header and its 1000 bytes of data lie before this one.
  EXPECT_GT(d.Objects(1)->Offset, 1000);
  EXPECT_EQ("folder/", d.Strings(2));
  for (int i : {2, 3, 4}) EXPECT_TRUE(d.Objects(i)->IsDir) << d.Strings(i);
  EXPECT_FALSE(d.Objects(5)->IsDir);
  ExtractAll(zip, t / "out");
  EXPECT_EQ(test::RandomBytes(1000, 1), test::ReadFileBytes(t / "out/full.bin"));
  EXPECT_EQ(test::RandomBytes(77, 2), test::ReadFileBytes(t / "out/usize.bin"));
  EXPECT_TRUE(FileExistsLong(t / "out/empty"));
  EXPECT_EQ(0, GetFileSize64(t / "out/empty"));
  EXPECT_TRUE(DirectoryExistsLong(t / "out/folder"));
}

TEST(ZipDirectory, Zip64ValueAtFourGiBSetsTheFlag) {
  TempDir t;
  RawEntry e{"big", {}};
  e.Zip64USizeOnly = true;
  auto bytes = BuildRaw({e});
  // the 0x0001 block's uncompressed size: 2^32
  size_t cd = FindSig(bytes, 0x02014B50);
  // A central header has 46 fixed bytes and the name has 3, so the block starts at cd + 49. Two
  // bytes of id and two of length come first, then the 64-bit size, low half at +4 and high half
  // at +8.
  size_t block = cd + 46 + e.Name.size();
  Poke32(bytes, block + 4, 0);
  Poke32(bytes, block + 8, 1);
  test::WriteFileBytes(t / "z.zip", bytes);
  TZipRead zip(t / "z.zip");
  ASSERT_TRUE(ZipOk(zip.ReadDirectory()));
  EXPECT_EQ(int64_t(1) << 32, zip.Directory().Objects(0)->USize);
  EXPECT_TRUE(zip.Directory().Objects(0)->Zip64);
}

TEST(ZipDirectory, ImplodeIsListedAsUnsupported) {
  TempDir t;
  auto bytes = BuildRaw({RawEntry{"a", Bytes("data")}});
  // Offset 10 of a central header is the method, and 6 is implode. The directory still reads
  // without failure; the refusal is kept in the entry and comes back from ExtractToFile.
  Poke16(bytes, FindSig(bytes, 0x02014B50) + 10, 6);
  test::WriteFileBytes(t / "z.zip", bytes);
  TZipRead zip(t / "z.zip");
  ASSERT_TRUE(ZipOk(zip.ReadDirectory()));
  EXPECT_EQ(errFormat, zip.Directory().Objects(0)->ErrCode);
  EXPECT_EQ(TErrorCode::Of(opZip, ecError, errFormat), ExtractCode(zip, *zip.Directory().Objects(0), t / "a"));
  EXPECT_FALSE(FileExistsLong(t / "a"));
}

// ------------------------------------------------------------ safe form

TEST(ZipSafeForm, EntriesLeavingTheTargetAreRefusedByName) {
  TempDir t;
  // The target lies one level below the temporary folder, so a member that climbs out by one level
  // lands where the listing at the end sees it.
  const std::string target = t / "target";
  ForceDirectoriesLong(target);
  std::vector<RawEntry> entries;
  // Taking off the root is not enough: "/../abs.txt" and "C:/../drive.txt" still begin with ".."
  // afterwards. "a/../../up.txt" goes down once and up twice, which ends one level above the
  // target.
  const std::vector<std::string> names = {"../evil.txt", "/../abs.txt", "C:/../drive.txt", "a/../../up.txt",
                                          "..\\win.txt"};
  for (const auto& n : names) entries.push_back(RawEntry{n, Bytes("payload")});
  entries.push_back(RawEntry{"fine.txt", Bytes("fine")});
  test::WriteFileBytes(t / "z.zip", BuildRaw(entries));
  TZipRead zip(t / "z.zip");
  ASSERT_TRUE(ZipOk(zip.ReadDirectory()));
  for (int i = 0; i < static_cast<int>(names.size()); ++i) {
    const TPkHeader& h = *zip.Directory().Objects(i);
    const std::string& name = zip.Directory().Strings(i);
    for (int how = 0; how < 2; ++how) {
      // both ways in: the engine's (offset, time, attributes) and the entry
      const TZipResult r = how == 0 ? zip.ExtractToFile(h.Offset, h.TimeStamp, h.Attr, target + "/" + name)
                                    : zip.ExtractToFile(h, target + "/" + name);
      ASSERT_FALSE(r.Ok()) << name;
      EXPECT_EQ(TErrorCode::Of(opZip, ecError, errExtract), r.Code);
      EXPECT_NE(std::string::npos, r.Text.find(name)) << r.Text;
    }
  }
  // Index 5 is the entry added after the five bad names; their refusal must not stop a good member
  // of the same archive.
  ASSERT_TRUE(ZipOk(zip.ExtractToFile(*zip.Directory().Objects(5), target + "/fine.txt")));
  // Comparing the whole listing also catches a file written under an unexpected name.
  EXPECT_EQ((std::vector<std::string>{"target", "z.zip"}), test::ListDir(t.Path()));
  EXPECT_EQ((std::vector<std::string>{"fine.txt"}), test::ListDir(target));
  EXPECT_FALSE(FileExistsLong(t / "abs.txt"));
}

TEST(ZipSafeForm, LocalHeaderNameIsCheckedToo) {
  TempDir t;
  // The local header is first in the file and its name starts at byte 30. Both names have 8 bytes,
  // so the swap moves nothing else.
  auto bytes = BuildRaw({RawEntry{"aa/x.txt", Bytes("payload")}});
  // the central entry says aa/x.txt, the local header ../x.txt
  std::memcpy(bytes.data() + 30, "../x.txt", 8);
  test::WriteFileBytes(t / "z.zip", bytes);
  TZipRead zip(t / "z.zip");
  ASSERT_TRUE(ZipOk(zip.ReadDirectory()));
  {
    // The destination itself is harmless, so the refusal can come only from the name in the local
    // header.
    const TZipResult r = zip.ExtractToFile(*zip.Directory().Objects(0), t / "x.txt");
    ASSERT_FALSE(r.Ok());
    EXPECT_EQ(TErrorCode::Of(opZip, ecError, errExtract), r.Code);
    EXPECT_NE(std::string::npos, r.Text.find("../x.txt"));
  }
  EXPECT_EQ((std::vector<std::string>{"z.zip"}), test::ListDir(t.Path()));
}

// ------------------------------------------------------------- bad input

// A small archive with a deflated, a stored and an AES member.
std::vector<uint8_t> Sample() {
  // The tests below rely on this order and these sizes: entry 0 unpacks to 2000 bytes, entry 1 is
  // 300 stored bytes, entry 2 is encrypted. Some patches also count the name lengths 12, 10 and
  // 10.
  std::vector<tools::TZipEntrySpec> specs(3);
  specs[0].Name = "deflated.txt";
  for (int i = 0; i < 2000; ++i) specs[0].Data.push_back(static_cast<uint8_t>('a' + i % 7));
  specs[1].Name = "stored.bin";
  specs[1].Data = test::RandomBytes(300, 3);
  specs[1].Deflate = false;
  specs[2].Name = "secret.txt";
  specs[2].Data = Bytes("the secret text");
  specs[2].Password = "pw";
  for (auto& s : specs) s.DosTime = kDos;
  return tools::BuildZip(specs);
}

TEST(ZipBadInput, EveryTruncationIsAClearError) {
  TempDir t;
  auto full = Sample();
  // From the empty file up to one byte short. The end record comes last, so losing a single byte
  // already makes it incomplete.
  for (size_t len = 0; len < full.size(); ++len) {
    std::vector<uint8_t> cut(full.begin(), full.begin() + static_cast<long>(len));
    test::WriteFileBytes(t / "z.zip", cut);
    EXPECT_EQ(TErrorCode::Of(opZip, ecError, errZipSignature), ReadDirCode(t / "z.zip")) << "length " << len;
  }
}

struct Patch {
  const char* Why;
  // A plain function pointer, so the lambdas in the table must not capture anything.
  void (*Apply)(std::vector<uint8_t>&);
};

TEST(ZipBadInput, LyingDirectoryFieldsAreClearErrors) {
  // The sample ends with a 22-byte end record: size - 12 is its total entry count and size - 6 the
  // directory offset. A count of 0xFFFE is still taken literally, while 0xFFFF refers to a Zip64
  // record, which is not there. In a central header, offsets 28 and 30 are the name and extra
  // lengths; FindSig counts matches from 0, so 2 is the last entry.
  const Patch patches[] = {
      {"directory offset past the end",
       [](std::vector<uint8_t>& z) { Poke32(z, z.size() - 6, static_cast<uint32_t>(z.size() + 100)); }},
      {"entry count past the end", [](std::vector<uint8_t>& z) { Poke16(z, z.size() - 12, 0xFFFE); }},
      {"Zip64 count without locator", [](std::vector<uint8_t>& z) { Poke16(z, z.size() - 12, 0xFFFF); }},
      {"name length beyond the record",
       [](std::vector<uint8_t>& z) { Poke16(z, FindSig(z, 0x02014B50, 2) + 28, 0xFFFF); }},
      {"extra length beyond the record",
       [](std::vector<uint8_t>& z) { Poke16(z, FindSig(z, 0x02014B50, 2) + 30, 0xFFF0); }},
      {"entry without signature", [](std::vector<uint8_t>& z) { Poke32(z, FindSig(z, 0x02014B50, 1), 0x12345678); }},
  };
  TempDir t;
  for (const Patch& p : patches) {
    SCOPED_TRACE(p.Why);
    // A fresh sample for each row, so that one patch does not hide behind the one before.
    auto z = Sample();
    p.Apply(z);
    test::WriteFileBytes(t / "z.zip", z);
    EXPECT_EQ(TErrorCode::Of(opZip, ecError, errZipSignature), ReadDirCode(t / "z.zip"));
  }
}

TEST(ZipBadInput, LyingMemberFieldsFailWithoutOutput) {
  struct Case {
    const char* Why;
    // Index into Sample, used to find both headers of the member and again to extract it.
    int Entry;
    void (*Apply)(std::vector<uint8_t>&, size_t local, size_t central);
    TErrorCode Code;
  };
  // Offsets into the local and central header: CRC at 14 and 16, packed size at 18 and 20,
  // unpacked size at 22 and 24; the central one has the member's position at 42. The byte damaged
  // in the encrypted member is 30 of header, 10 of name, 11 of AES block, 16 of salt, 2 of
  // password check and 3 more, so it lies inside the encrypted data.
  const Case cases[] = {
      {"local header offset out of range", 0,
       [](std::vector<uint8_t>& z, size_t, size_t c) { Poke32(z, c + 42, 0x7FFFFFF0); },
       TErrorCode::Of(opZip, ecError, errRead)},
      {"offset not at a local header", 1, [](std::vector<uint8_t>& z, size_t, size_t c) { Poke32(z, c + 42, 1); },
       TErrorCode::Of(opZip, ecError, errRead)},
      {"claimed size of 4 GiB", 1,
       [](std::vector<uint8_t>& z, size_t l, size_t c) {
         // The largest 32-bit size that is still taken literally, since 0xFFFFFFFF would refer to
         // a Zip64 block.
         for (size_t at : {l + 18, l + 22, c + 20, c + 24}) Poke32(z, at, 0xFFFFFFFE);
       },
       TErrorCode::Of(opZip, ecError, errRead)},
      {"uncompressed size smaller than the data", 0,
       [](std::vector<uint8_t>& z, size_t l, size_t c) {
         // Both headers tell the same lie, so the failure has to come from the data: 2000 bytes
         // where 10 were promised.
         for (size_t at : {l + 22, c + 24}) Poke32(z, at, 10);
       },
       TErrorCode::Of(opZip, ecError, errCorrupt)},
      {"uncompressed size larger than the data", 0,
       [](std::vector<uint8_t>& z, size_t l, size_t c) {
         for (size_t at : {l + 22, c + 24}) Poke32(z, at, 0xFFFFFFFE);
       },
       TErrorCode::Of(opZip, ecError, errRead)},
      {"CRC mismatch of a deflated member", 0,
       [](std::vector<uint8_t>& z, size_t l, size_t c) {
         for (size_t at : {l + 14, c + 16}) z[at] ^= 1;
       },
       TErrorCode::Of(opZip, ecError, errRead)},
      {"CRC mismatch of a stored member", 1,
       [](std::vector<uint8_t>& z, size_t l, size_t c) {
         for (size_t at : {l + 14, c + 16}) z[at] ^= 1;
       },
       TErrorCode::Of(opZip, ecError, errRead)},
      {"stored sizes that disagree", 1,
       [](std::vector<uint8_t>& z, size_t l, size_t c) {
         // One less than the 300 stored bytes; without packing or encryption both sizes have to be
         // equal.
         for (size_t at : {l + 22, c + 24}) Poke32(z, at, 299);
       },
       TErrorCode::Of(opZip, ecError, errRead)},
      {"corrupt deflate data", 0,
       [](std::vector<uint8_t>& z, size_t l, size_t) {
         // The packed data begins after 30 bytes of header and the 12 of "deflated.txt". In a
         // first byte of 0xFF the two bits after the final-block bit are 11, a block type deflate
         // does not define.
         for (size_t i = 0; i < 16; ++i) z[l + 30 + 12 + i] = 0xFF;
       },
       TErrorCode::Of(opZip, ecError, errRead)},
      {"damaged encrypted data", 2,
       [](std::vector<uint8_t>& z, size_t l, size_t) { z[l + 30 + 10 + 11 + 16 + 2 + 3] ^= 0x40; },
       TErrorCode::Of(opZip, ecError, errDecrypt)},
  };
  TempDir t;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Why);
    auto z = Sample();
    size_t local = FindSig(z, 0x04034B50, c.Entry), central = FindSig(z, 0x02014B50, c.Entry);
    c.Apply(z, local, central);
    test::WriteFileBytes(t / "z.zip", z);
    TZipRead zip(t / "z.zip", "pw");
    ASSERT_TRUE(ZipOk(zip.ReadDirectory()));
    const std::string dest = t / "out.bin";
    // The old file has to survive a failure that is found only after data was unpacked, as with a
    // wrong CRC.
    test::WriteFileText(dest, "existing file");
    EXPECT_EQ(c.Code, ExtractCode(zip, *zip.Directory().Objects(c.Entry), dest));
    EXPECT_EQ("existing file", test::ReadFileText(dest)) << "a failed member leaves the old file alone";
    EXPECT_EQ((std::vector<std::string>{"out.bin", "z.zip"}), test::ListDir(t.Path())) << "no temporary left";
  }
}

// Every single-byte change of the directory and headers must end in a
// result or a failure, never a crash or a hang.
TEST(ZipBadInput, ByteFlipsNeverCrash) {
  TempDir t;
  const auto base = Sample();
  for (size_t at = 0; at < base.size(); ++at) {
    // member data is covered elsewhere; the headers and directory are the lying fields
    bool header = at < 60 || at >= FindSig(base, 0x02014B50) ||
                  (at >= FindSig(base, 0x04034B50, 1) && at < FindSig(base, 0x04034B50, 1) + 60) ||
                  (at >= FindSig(base, 0x04034B50, 2) && at < FindSig(base, 0x04034B50, 2) + 60);
    if (!header) continue;
    // Two values for each header byte: all bits set, and the top bit turned, which changes lengths
    // and offsets by a large amount.
    for (uint8_t v : {uint8_t(0xFF), static_cast<uint8_t>(base[at] ^ 0x80)}) {
      auto z = base;
      z[at] = v;
      test::WriteFileBytes(t / "z.zip", z);
      TZipRead zip(t / "z.zip", "pw");
      const TZipResult read = zip.ReadDirectory();
      if (!read.Ok()) {
        // Which detail is reported depends on the byte hit, so only the operation is checked.
        EXPECT_EQ(opZip, read.Code.Operation());
        continue;
      }
      for (const auto& item : zip.Directory()) {
        // A changed byte may also do no harm, such as one in a time, so success is accepted here.
        const TZipResult r = zip.ExtractToFile(*item.Header, t / "out.bin");
        if (!r.Ok()) {
          EXPECT_EQ(opZip, r.Code.Operation()) << r.Text;
        }
      }
    }
  }
  SUCCEED() << "no crash, no hang, only failures with the zip operation";
}

// ------------------------------------------------------------- extraction

TEST(ZipExtract, ProgressOfStoredAndDeflatedMembers) {
  TempDir t;
  test::WriteFileBytes(t / "z.zip", Sample());
  TZipRead zip(t / "z.zip");
  std::vector<std::pair<TFileAction, int64_t>> seen;
  // The callback writes to seen by reference, so seen must live as long as members are extracted.
  zip.SetOnProgress([&](TFileAction a, int64_t c) { seen.emplace_back(a, c); });
  ASSERT_TRUE(ZipOk(zip.ReadDirectory()));
  const TPkHeader& deflated = *zip.Directory().Objects(0);
  ASSERT_TRUE(ZipOk(zip.ExtractToFile(deflated, t / "d.txt")));
  ASSERT_EQ(2u, seen.size());
  // The first call gives the packed size with a minus sign, the second the bytes produced. For the
  // stored member both amounts are 300, and the second call comes as acCopy.
  EXPECT_EQ(std::make_pair(acUnCompress, -deflated.CSize), seen[0]);
  EXPECT_EQ(std::make_pair(acUnCompress, int64_t(2000)), seen[1]);
  seen.clear();
  const TPkHeader& stored = *zip.Directory().Objects(1);
  ASSERT_TRUE(ZipOk(zip.ExtractToFile(stored, t / "s.bin")));
  ASSERT_EQ(2u, seen.size());
  EXPECT_EQ(std::make_pair(acUnCompress, int64_t(-300)), seen[0]);
  EXPECT_EQ(std::make_pair(acCopy, int64_t(300)), seen[1]);
  EXPECT_EQ(test::RandomBytes(300, 3), test::ReadFileBytes(t / "s.bin"));
  int64_t secs = 0;
  ASSERT_TRUE(DosDateTimeToUnixSeconds(kDos, secs));
  EXPECT_EQ(secs, GetFileLastWriteTime(t / "s.bin").sec);
}

// Members of several MiB take the one-pass decryption, the read-ahead and the
// write-behind path.
TEST(ZipExtract, LargeMembersPlainEncryptedAndDamaged) {
  TempDir t;
  std::vector<tools::TZipEntrySpec> specs(4);
  // Of the 7 MiB, 2 MiB of one letter shrink to almost nothing and 5 MiB of random bytes do not.
  auto data = test::RandomBytes(7 << 20, 11);  // packed, still above the read-ahead's threshold
  std::fill(data.begin(), data.begin() + (2 << 20), 'z');
  for (int i = 0; i < 4; ++i) {
    specs[i].Name = "m" + std::to_string(i);
    specs[i].Data = data;
  }
  // With the next line this gives each combination once: 0 deflated, 1 deflated and encrypted, 2
  // stored and encrypted, 3 stored.
  specs[1].Password = specs[2].Password = "pw";
  specs[2].Deflate = specs[3].Deflate = false;
  auto z = tools::BuildZip(specs);
  test::WriteFileBytes(t / "z.zip", z);
  {
    TZipRead zip(t / "z.zip", "pw");
    ASSERT_TRUE(ZipOk(zip.ReadDirectory()));
    for (int i = 0; i < 4; ++i) {
      ASSERT_TRUE(ZipOk(zip.ExtractToFile(*zip.Directory().Objects(i), t / "out.bin")));
      EXPECT_EQ(data, test::ReadFileBytes(t / "out.bin")) << i;
    }
    zip.InitEncryption("wrong", 0);
    EXPECT_EQ(TErrorCode::Of(opZip, ecError, errDecrypt),
              ExtractCode(zip, *zip.Directory().Objects(1), t / "wrong.bin"));
    EXPECT_FALSE(FileExistsLong(t / "wrong.bin"));
  }
  // one flipped byte near the end of each member: found by the code of an
  // encrypted one, by the CRC of a plain one. Where a member ends comes from
  // the directory: a search for a signature could stop inside the random
  // data before it.
  std::vector<size_t> ends;
  {
    TZipRead zip(t / "z.zip", "pw");
    ASSERT_TRUE(ZipOk(zip.ReadDirectory()));
    // Members lie one after the other, so each one ends where the next one's local header begins,
    // and the last one where the directory begins.
    for (int i = 1; i < 4; ++i) ends.push_back(static_cast<size_t>(zip.Directory().Objects(i)->Offset));
    ends.push_back(static_cast<size_t>(zip.DirectoryOffset()));
  }
  for (int i : {0, 1, 2, 3}) {
    auto bad = z;
    // 100 bytes back is before the 10-byte code that closes an encrypted member, so the data is
    // damaged and not the code.
    bad[ends[static_cast<size_t>(i)] - 100] ^= 0x01;
    test::WriteFileBytes(t / "bad.zip", bad);
    TZipRead zip(t / "bad.zip", "pw");
    ASSERT_TRUE(ZipOk(zip.ReadDirectory()));
    const TDetail want = specs[static_cast<size_t>(i)].Password.empty() ? errRead : errDecrypt;
    EXPECT_EQ(TErrorCode::Of(opZip, ecError, want), ExtractCode(zip, *zip.Directory().Objects(i), t / "bad.bin")) << i;
    EXPECT_FALSE(FileExistsLong(t / "bad.bin"));
  }
}

TEST(ZipExtract, OpenFailuresAndFolders) {
  TempDir t;
  {
    TZipRead zip(t / "missing.zip");
    // A missing file does not make the constructor throw; the failure waits in Opened().
    ASSERT_FALSE(zip.Opened().Ok());
    EXPECT_EQ(TErrorCode::Of(opZip, ecError, errOpen), zip.Opened().Code);
    EXPECT_EQ("Error opening " + t / "missing.zip", zip.Opened().Text);
  }
  EXPECT_EQ(TErrorCode::Of(opZip, ecError, errOpen), ReadDirCode(t.Path())) << "a folder is no archive";
  test::WriteFileBytes(t / "z.zip", BuildRaw({RawEntry{"d/", {}}}));
  TZipRead zip(t / "z.zip");
  ASSERT_TRUE(ZipOk(zip.ReadDirectory()));
  // The folder out does not exist yet, so extracting a folder entry has to create the parents too.
  ASSERT_TRUE(ZipOk(zip.ExtractToFile(*zip.Directory().Objects(0), t / "out/d")));
  EXPECT_TRUE(DirectoryExistsLong(t / "out/d"));
}

TEST(ZipExtract, DestinationThatCannotBeCreated) {
  TempDir t;
  test::WriteFileBytes(t / "z.zip", Sample());
  TZipRead zip(t / "z.zip");
  ASSERT_TRUE(ZipOk(zip.ReadDirectory()));
  // Unlike a folder entry, a file does not get its missing parent folders created, and the failure
  // is errCreate.
  EXPECT_EQ(TErrorCode::Of(opZip, ecError, errCreate),
            ExtractCode(zip, *zip.Directory().Objects(1), t / "no/such/folder/x"));
}

}  // namespace
}  // namespace tsr
