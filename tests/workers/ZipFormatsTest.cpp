// Archives that other tools write and the backup side never does: further
// compression methods, traditional encryption, wrapped entry counts, links,
// exact times, self-extracting archives, and the faults such archives showed.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include "crypto/AesLib.h"
#include "util/ErrorCodes.h"
#include "platform/FileLayer.h"
#include "workers/ZipTestSupport.h"
#include "format/zip/ZipEntry.h"
#include "format/zip/ZipProbe.h"
#include "writers/ZipRecords.h"

namespace tsr {
namespace {

using namespace tsr::ziptest;

// Bit 3 of the general purpose flags: the writer did not yet know the CRC and sizes when it wrote
// the local header, so the CRC there may be 0 and the central directory holds the real one.
constexpr uint16_t kDescriptorFlag = 0x0008;

// What one extraction gave back. A default TErrorCode{} means success, so tests compare Code with
// it and print Message when they differ.
struct Outcome {
  TErrorCode Code;
  std::string Message;
};

// Dest is the full path of the file to write, not a folder, so a test can restore one member under
// several names and check each path for leftovers.
Outcome ExtractOne(TZipRead& Zip, const TPkHeader& H, const std::string& Dest) {
  const TZipResult r = Zip.ExtractToFile(H, Dest);
  return {r.Code, r.Text};
}

bool Has(const std::string& Text, const std::string& Part) { return Text.find(Part) != std::string::npos; }

using test::SevenZip;

// Text that packs well, and bytes that do not.
Bytes Sample() {
  std::string text;
  // The growing number makes each row differ while the rest repeats. The 30,000 rows come to about
  // 734,000 bytes, which compress well and are far more than a 64 KB window.
  for (int i = 0; i < 30000; ++i) text += "row " + std::to_string(i * 7) + " of the sample\n";
  Bytes b = B(text);
  // The same size and seed must give the same bytes on each call: the Deflate64 test calls
  // Sample() once for the input and again for the expected result.
  Bytes r = test::RandomBytes(70000, 11);
  b.insert(b.end(), r.begin(), r.end());
  return b;
}

// ------------------------------------------------------ methods and ZipCrypto

struct MakerCase {
  const char* Why;
  // For "7zz" this is a mark rather than the program that runs: the command is then built from the
  // path SevenZip() returned, which may be empty.
  const char* Tool;      // program that must be installed
  std::string Command;   // run in the work folder, makes z.zip from f.bin
  // The AES rows expect 99 although the data are LZMA or XZ, because WinZip AES puts 99 in the
  // method field and keeps the real method in an extra field.
  uint16_t Method;       // the method the central directory must show
  const char* Password;  // empty: not encrypted
};

TEST(ZipFormats, MembersOfOtherMethodsAndTraditionalEncryptionFromRealTools) {
  const std::string sz = SevenZip();
  // The shell quote and the ZipFile call are left open on purpose. Each Python row completes them
  // with the method constant, the closing bracket and the closing quote.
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
    // Tool is compared as a std::string because comparing two char pointers would compare
    // addresses. An empty sz counts as not installed, whatever HaveProgram says about an empty
    // name.
    if (!test::HaveProgram(c.Tool == std::string("7zz") ? sz : c.Tool) ||
        (c.Tool == std::string("7zz") && sz.empty())) {
      // A tool that is not there fails the test instead of skipping it, yet the remaining rows
      // still run.
      ADD_FAILURE() << c.Tool << " is not installed (scripts/deps.sh installs it)";
      continue;
    }
    TempDir t;
    test::WriteFileBytes(t / "f.bin", data);
    // The command runs inside the work folder so that the archive stores the plain name f.bin and
    // not a path.
    ASSERT_EQ(0, test::Run("cd '" + t.Path() + "' && " + c.Command));
    TZipRead zip(t / "z.zip", c.Password);
    ASSERT_TRUE(ZipOk(zip.ReadDirectory()));
    ASSERT_EQ(1, zip.Directory().Count());
    const TPkHeader& h = *zip.Directory().Objects(0);
    EXPECT_EQ(c.Method, h.CompMethode);
    // ErrCode is set while the directory is read, so a method the reader cannot handle would show
    // here, before any data are unpacked.
    EXPECT_EQ(errNone, h.ErrCode) << h.ErrReason;
    Outcome o = ExtractOne(zip, h, t / "out.bin");
    ASSERT_EQ(TErrorCode{}, o.Code) << o.Message;
    EXPECT_EQ(data, test::ReadFileBytes(t / "out.bin"));
    // Tests the first character: an empty password marks a row without encryption, and for such a
    // row there is no wrong password to try.
    if (*c.Password) {
      // a wrong password is a decryption failure (the question comes again) and leaves nothing
      zip.InitEncryption("wrong", 0);
      Outcome w = ExtractOne(zip, h, t / "wrong.bin");
      EXPECT_EQ(TErrorCode::Of(opZip, ecError, errDecrypt), w.Code) << w.Message;
      EXPECT_FALSE(FileExistsLong(t / "wrong.bin"));
      // No password at all must give the same code as a wrong one. The same reader and header
      // serve all three attempts; InitEncryption replaces just the password between them.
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
  // The a-umlaut is the two bytes C3 A4 in UTF-8 but the single byte E4 in Windows-1252. The keys
  // were made from the UTF-8 form, so extraction succeeds only if the reader tries that form as
  // well as the one it was given.
  TZipRead zip(t / "z.zip", Utf8ToCp1252("p\xC3\xA4ss"));
  ASSERT_TRUE(ZipOk(zip.ReadDirectory()));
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
  // f.zst is one frame. two.zst holds the first 1,000 bytes in one frame and the rest, from byte
  // 1,001 on, in a second one, so a reader that stops at the end of a frame would return 1,000
  // bytes.
  for (const char* file : {"f.zst", "two.zst"}) {
    SCOPED_TRACE(file);
    // The entry is made from the plain data, and Packed then replaces the stored bytes with the
    // output of zstd. Method 93 tells the reader how to unpack them.
    RawEntry e("f.bin", data);
    e.Method = 93;
    e.Packed = test::ReadFileBytes(t / file);
    test::WriteFileBytes(t / "z.zip", BuildRaw({e}));
    TZipRead zip(t / "z.zip");
    ASSERT_TRUE(ZipOk(zip.ReadDirectory()));
    Outcome o = ExtractOne(zip, *zip.Directory().Objects(0), t / "out.bin");
    ASSERT_EQ(TErrorCode{}, o.Code) << o.Message;
    EXPECT_EQ(data, test::ReadFileBytes(t / "out.bin"));
    // the same member cut short is damaged, not a shorter file
    e.Packed.resize(e.Packed.size() - 7);
    test::WriteFileBytes(t / "cut.zip", BuildRaw({e}));
    TZipRead cut(t / "cut.zip");
    ASSERT_TRUE(ZipOk(cut.ReadDirectory()));
    Outcome c = ExtractOne(cut, *cut.Directory().Objects(0), t / "cut.bin");
    EXPECT_EQ(TErrorCode::Of(opZip, ecError, errRead), c.Code) << c.Message;
    EXPECT_FALSE(FileExistsLong(t / "cut.bin"));
  }
}

TEST(ZipFormats, UnsupportedMethodsAndStrongEncryptionAreNamed) {
  struct Case {
    const char* Why;
    // Flags is the general purpose flag word. It stays 0 in the rows where the method number alone
    // is the reason for the refusal.
    uint16_t Method, Flags;
    std::vector<std::string> Parts;
  };
  const Case cases[] = {
      {"Implode", 6, 0, {"Compression method Imploded (6) is not supported"}},
      {"PPMd", 98, 0, {"PPMd (98)"}},
      {"Implode", 6, 0, {"Compression method Imploded (6) is not supported"}},
      {"Shrink", 1, 0, {"Compression method Shrunk (1) is not supported"}},
      {"an unknown number", 77, 0, {"Compression method 77 is not supported"}},
      {"PKWARE strong encryption", 8, 0x41, {"PKWARE strong encryption is not supported"}},
  };
  TempDir t;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Why);
    RawEntry e("a.bin", B("payload"));
    e.Method = c.Method;
    // 0x41 is bit 0, encrypted, plus bit 6, strong encryption. That row uses method 8, which the
    // reader supports, so the refusal must come from the flags and not from the method.
    e.Flags = c.Flags;
    e.Packed = B("payload");
    test::WriteFileBytes(t / "z.zip", BuildRaw({e}));
    // A password is supplied so that the encrypted row cannot fail merely for want of one.
    TZipRead zip(t / "z.zip", "pw");
    // The directory as a whole must read well: an unsupported member is marked in its own header
    // and does not stop the archive from opening.
    ASSERT_TRUE(ZipOk(zip.ReadDirectory()));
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
  // Deflate64 reaches back up to 64 KB, twice as far as deflate. The sample is longer than that,
  // so the window has to wrap during unpacking.
  test::WriteFileBytes(t / "f.bin", Sample());
  ASSERT_EQ(0, test::Run("cd '" + t.Path() + "' && " + sz + " a -tzip -bso0 -mm=Deflate64 z.zip f.bin"));
  TZipRead zip(t / "z.zip");
  ASSERT_TRUE(ZipOk(zip.ReadDirectory()));
  Outcome o = ExtractOne(zip, *zip.Directory().Objects(0), t / "out.bin");
  ASSERT_EQ(TErrorCode{}, o.Code) << o.Message;
  EXPECT_EQ(Sample(), test::ReadFileBytes(t / "out.bin"));
}

TEST(ZipFormats, DamageIsNamedByItsCause) {
  struct Case {
    const char* Why;
    // A plain function pointer is enough because the lambdas below capture nothing.
    void (*Apply)(Bytes&);
    TErrorCode Code;
    const char* Part;
  };
  const Case cases[] = {
      {"CRC of a stored member",
       [](Bytes& z) {
         // The CRC lies at offset 14 of a local header and at offset 16 of a central record. The
         // same bit is flipped in both, so the two headers still agree and only the data
         // contradict them.
         z[FindSig(z, 0x04034B50) + 14] ^= 1;
         z[FindSig(z, 0x02014B50) + 16] ^= 1;
       },
       TErrorCode::Of(opZip, ecError, errRead), "CRC error"},
      {"stored sizes that disagree",
       [](Bytes& z) {
         // The uncompressed size lies at offset 22 of the local header and 24 of the central
         // record. Both now say 5 while the packed size stays at the 16 bytes of the text; for a
         // stored member the two must be equal.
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
    ASSERT_TRUE(ZipOk(zip.ReadDirectory()));
    Outcome o = ExtractOne(zip, *zip.Directory().Objects(0), t / "a.txt");
    EXPECT_EQ(c.Code, o.Code);
    EXPECT_TRUE(Has(o.Message, "Could not read from file")) << o.Message;
    EXPECT_TRUE(Has(o.Message, c.Part)) << o.Message;
    // A failed extraction must not leave a partial file under the final name.
    EXPECT_FALSE(FileExistsLong(t / "a.txt"));
  }
}

TEST(ZipFormats, CentralAndLocalCrcsThatDisagreeAreACrcError) {
  struct Case {
    const char* Why;
    uint16_t Flags;
    void (*Apply)(Bytes&);
    bool Restores;
  };
  // In these rows one header changes and the other keeps the right CRC, so the data always match
  // one of them. That is not enough: a mismatch is excused only when the local value is 0 and the
  // descriptor flag is set. Neither the flag with a nonzero value nor a zero without the flag will
  // do.
  const Case cases[] = {
      {"local CRC differs", 0, [](Bytes& z) { z[FindSig(z, 0x04034B50) + 14] ^= 1; }, false},
      {"central CRC differs", 0, [](Bytes& z) { z[FindSig(z, 0x02014B50) + 16] ^= 1; }, false},
      {"a data descriptor explains the local zero", kDescriptorFlag,
       [](Bytes& z) { Poke32(z, FindSig(z, 0x04034B50) + 14, 0); }, true},
      {"a data descriptor explains no other local value", kDescriptorFlag,
       [](Bytes& z) { z[FindSig(z, 0x04034B50) + 14] ^= 1; }, false},
      {"a local zero without a data descriptor", 0, [](Bytes& z) { Poke32(z, FindSig(z, 0x04034B50) + 14, 0); }, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Why);
    TempDir t;
    RawEntry e("a.txt", B("some stored text"));
    // The flag must be set before BuildRaw writes the headers; Apply then patches the finished
    // bytes.
    e.Flags = c.Flags;
    Bytes z = BuildRaw({e});
    c.Apply(z);
    test::WriteFileBytes(t / "z.zip", z);
    TZipRead zip(t / "z.zip");
    ASSERT_TRUE(ZipOk(zip.ReadDirectory()));
    Outcome o = ExtractOne(zip, *zip.Directory().Objects(0), t / "a.txt");
    if (c.Restores) {
      EXPECT_EQ(TErrorCode{}, o.Code) << o.Message;
      EXPECT_EQ("some stored text", test::ReadFileText(t / "a.txt"));
    } else {
      EXPECT_EQ(TErrorCode::Of(opZip, ecError, errRead), o.Code);
      EXPECT_TRUE(Has(o.Message, "CRC error")) << o.Message;
      EXPECT_FALSE(FileExistsLong(t / "a.txt"));
    }
  }
}

// --------------------------------------------------------- the directory

TEST(ZipFormats, EntryCountsThatWrapOrFillSixteenBits) {
  TempDir t;
  // 70,000 entries with the 16-bit count left to wrap (70,000 - 65,536 = 4,464)
  std::vector<RawEntry> many;
  many.reserve(70000);
  // The folder is i / 1000, which spreads the files over d0 to d69. Each file holds its own index
  // as text, so a wrong entry would show in its content.
  for (int i = 0; i < 70000; ++i)
    many.emplace_back("d" + std::to_string(i / 1000) + "/f" + std::to_string(i), B(std::to_string(i)));
  test::WriteFileBytes(t / "wrap.zip", BuildRaw(many));
  TZipRead wrap(t / "wrap.zip");
  ASSERT_TRUE(ZipOk(wrap.ReadDirectory()));
  // The end record can say only 4,464, so the reader must go on through the directory beyond the
  // count it was given.
  ASSERT_EQ(70000, wrap.Directory().Count());
  // Indexes start at 0, so 69999 is the last entry, far behind the wrapped count.
  Outcome o = ExtractOne(wrap, *wrap.Directory().Objects(69999), t / "last");
  ASSERT_EQ(TErrorCode{}, o.Code) << o.Message;
  EXPECT_EQ("69999", test::ReadFileText(t / "last"));

  // exactly 65,535 entries as Python writes them: a full count, no Zip64 records
  if (!test::HaveProgram("python3")) GTEST_SKIP() << "python3 is not installed";
  // 65,535 is 0xFFFF, the value that otherwise sends a reader to the Zip64 records. With no such
  // records in the file it must be taken as the real count.
  ASSERT_EQ(0, test::Run("cd '" + t.Path() +
                         "' && python3 -c \"import zipfile as z\nf=z.ZipFile('full.zip','w')\n"
                         "for i in range(65535): f.writestr('n%d' % i, str(i))\nf.close()\""));
  Bytes full = test::ReadFileBytes(t / "full.zip");
  // 0x07064B50 is the signature of the Zip64 end locator. If Python wrote one, the count would
  // come from there and the case would not be tested.
  ASSERT_EQ(std::string::npos, FindSig(full, 0x07064B50)) << "the fixture must not carry a Zip64 locator";
  TZipRead zip(t / "full.zip");
  ASSERT_TRUE(ZipOk(zip.ReadDirectory()));
  ASSERT_EQ(65535, zip.Directory().Count());
  EXPECT_EQ("n65534", zip.Directory().Strings(65534));
}

// The archive Z as it reads when By bytes come before it: its central
// entries and its end record count offsets from the start of the file.
Bytes MovedBy(Bytes Z, uint32_t By) {
  // The third argument picks the i-th occurrence of the signature, so the loop ends after the last
  // central record. This holds for small fixtures whose data do not contain the signature bytes.
  for (int i = 0; FindSig(Z, 0x02014B50, i) != std::string::npos; ++i) {
    // Offset 42 of a central record is the position of its local header.
    const size_t at = FindSig(Z, 0x02014B50, i) + 42;
    Poke32(Z, at, Peek32(Z, at) + By);
  }
  // Offset 16 of the end record is the start of the central directory. Z is a copy, so the
  // caller's archive keeps its old offsets.
  const size_t end = FindSig(Z, 0x06054B50) + 16;
  Poke32(Z, end, Peek32(Z, end) + By);
  return Z;
}

// EndRecord is the position of the record's signature. Only the length field at offset 20 changes
// and no comment bytes are added, which lets a case claim more than follows.
void SetCommentLength(Bytes& Z, size_t EndRecord, uint16_t Length) { Poke16(Z, EndRecord + 20, Length); }

TEST(ZipFormats, TheLastEndRecordWhoseDirectoryChecksOutWins) {
  struct Case {
    const char* Why;
    Bytes (*Make)();
  };
  const Case cases[] = {
      {"an older end record whose comment covers the real archive, which claims a longer comment than follows",
       [] {
         Bytes hidden = BuildRaw({RawEntry("hidden.txt", B("hidden"))});
         // The real archive will sit behind the hidden one, so its offsets grow by the size of the
         // hidden one and are right for the joined file.
         Bytes real = MovedBy(BuildRaw({RawEntry("real.txt", B("real"))}), static_cast<uint32_t>(hidden.size()));
         // An end record without a comment is 22 bytes long, hence size - 22. With this length the
         // older record appears to end exactly at the end of the file, while the real one claims
         // 40 bytes where none follow. A reader that chose by comment length would open the wrong
         // archive.
         SetCommentLength(hidden, hidden.size() - 22, static_cast<uint16_t>(real.size()));
         SetCommentLength(real, real.size() - 22, 40);
         hidden.insert(hidden.end(), real.begin(), real.end());
         return hidden;
       }},
      {"bytes appended after the end record",
       [] {
         Bytes z = BuildRaw({RawEntry("real.txt", B("real"))});
         // The end record no longer closes the file, so the search must accept bytes behind it
         // that no comment length accounts for.
         Bytes junk = test::RandomBytes(300, 9);
         z.insert(z.end(), junk.begin(), junk.end());
         return z;
       }},
      {"a comment holding an end record that leads nowhere",
       [] {
         RawOptions o;
         // Four signature bytes and 18 letters make a complete 22-byte record. Its fields all read
         // as 0x41 bytes, which puts the directory at 0x41414141, far beyond the end of this small
         // file.
         o.Comment = "PK\x05\x06" + std::string(18, 'A');
         return BuildRaw({RawEntry("real.txt", B("real"))}, o);
       }},
      {"a comment full of end record signatures",
       [] {
         RawOptions o;
         // 16,000 signatures of 4 bytes make 64,000 bytes, just under the 65,535 a comment may
         // hold. The search has to turn down a great many candidates before it reaches the real
         // record.
         for (int i = 0; i < 16000; ++i) o.Comment += "PK\x05\x06";
         return BuildRaw({RawEntry("real.txt", B("real"))}, o);
       }},
      {"a comment holding an empty archive's end record",
       [] {
         RawOptions o;
         // Zeros give no entries, a directory of size 0 and no comment, so this record is
         // consistent in itself and ends exactly at the end of the file. Accepting it would show
         // the archive as empty.
         o.Comment = "PK\x05\x06" + std::string(18, '\0');
         return BuildRaw({RawEntry("real.txt", B("real"))}, o);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Why);
    TempDir t;
    test::WriteFileBytes(t / "z.zip", c.Make());
    TZipRead zip(t / "z.zip");
    ASSERT_TRUE(ZipOk(zip.ReadDirectory()));
    ExtractAll(zip, t / "out");
    // The whole tree is compared, so a file from the hidden archive would fail the test as surely
    // as the absence of real.txt.
    EXPECT_EQ((std::map<std::string, Bytes>{{"real.txt", B("real")}}), TreeFiles(t / "out"));
  }
}

TEST(ZipFormats, APartOfAMultiVolumeArchiveIsRefusedEvenWithAnArchiveInside) {
  // the last part's end record names disk 1; an archive stored in it has an end record of its own
  const Bytes inner = BuildRaw({RawEntry("inner.txt", B("inner"))});
  struct Case {
    const char* Why;
    // Disk goes to offset 4 of the end record, the number of this part, and DirDisk to offset 6,
    // the part where the directory begins. Both are 0 in an archive that is in one piece.
    uint16_t Disk, DirDisk;
  };
  const Case cases[] = {{"directory on this part", 1, 1}, {"directory begun on the part before", 2, 1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Why);
    // The inner archive is stored unpacked, so its own end record stands readable in the file. A
    // reader that went on searching after rejecting the outer record would list inner.txt.
    Bytes z = BuildRaw({RawEntry("inner.zip", inner)});
    Poke16(z, z.size() - 22 + 4, c.Disk);
    Poke16(z, z.size() - 22 + 6, c.DirDisk);
    TempDir t;
    test::WriteFileBytes(t / "last.zip", z);
    TZipRead zip(t / "last.zip");
    const std::string message = zip.ReadDirectory().Text;
    EXPECT_EQ(t / "last.zip" + " is part of a multi-volume archive; join the parts first (zip -s 0)", message);
    EXPECT_EQ(0, zip.Directory().Count());
  }
}

TEST(ZipFormats, DamagedExtraFieldIsSkippedAndTheEntryRead) {
  // a block that claims more bytes than the field holds, after a good NTFS-less one
  Bytes bad;
  // The first block is well formed: an id, a length of 2 and two bytes of data. The next one,
  // 0xCAFE, claims 400 bytes where 2 are left, so a parser that trusted the length would read
  // beyond the field.
  PutLe16(bad, 0x7878);
  PutLe16(bad, 2);
  PutLe16(bad, 0);
  PutLe16(bad, 0xCAFE);
  PutLe16(bad, 400);
  PutLe16(bad, 1);
  RawEntry a("a.txt", B("alpha")), b("b.txt", B("beta"));
  // The damaged field goes into both headers, since either may be parsed on the way to the data.
  a.CentralExtra = bad;
  a.LocalExtra = bad;
  TempDir t;
  test::WriteFileBytes(t / "z.zip", BuildRaw({a, b}));
  TZipRead zip(t / "z.zip");
  ASSERT_TRUE(ZipOk(zip.ReadDirectory()));
  ASSERT_EQ(2, zip.Directory().Count());
  ExtractAll(zip, t / "out");
  EXPECT_EQ((std::map<std::string, Bytes>{{"a.txt", B("alpha")}, {"b.txt", B("beta")}}), TreeFiles(t / "out"));
}

TEST(ZipFormats, EmptyEntryWithEntriesBelowItIsAFolder) {
  // The name "docs" has no closing slash, so only the entry below it tells that it is a folder.
  // Restored as an empty file it would block docs/a.txt.
  RawEntry folder("docs"), file("docs/a.txt", B("inside")), lone("empty");
  TempDir t;
  test::WriteFileBytes(t / "z.zip", BuildRaw({folder, file, lone}));
  TZipRead zip(t / "z.zip");
  ASSERT_TRUE(ZipOk(zip.ReadDirectory()));
  // Nothing has been extracted yet, so the decision must already have been made while the
  // directory was read.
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
  // With one entry, the bytes from the first central signature to the end record are exactly one
  // central record, which can be copied as a whole.
  Bytes record(z.begin() + static_cast<long>(cd), z.begin() + static_cast<long>(end));
  Bytes shared(z.begin(), z.begin() + static_cast<long>(cd));
  for (int i = 0; i < 32; ++i) {
    Bytes r = record;
    // The last byte of the record is the last letter of the name, so only the name changes and the
    // offset to the shared local header stays. From i = 26 on the letters start again at A, so six
    // names occur twice.
    r.back() = static_cast<uint8_t>('A' + i % 26);  // "kerneA", "kerneB", ... (same length)
    shared.insert(shared.end(), r.begin(), r.end());
  }
  // The directory follows the single local member, at cd, and its size is that of 32 records.
  tools::PutEndRecord(shared, 32, static_cast<uint32_t>(record.size() * 32), static_cast<uint32_t>(cd));

  // overlapping ranges: the first member's data runs over the second's local header
  Bytes run = BuildRaw({RawEntry("first", Bytes(100, 'a')), RawEntry("second", Bytes(100, 'b'))});
  const size_t l1 = FindSig(run, 0x04034B50), c1 = FindSig(run, 0x02014B50);
  // These are the packed and plain sizes in the local header (18, 22) and in the central record
  // (20, 24). All four go from 100 to 150, so the headers agree and the stored sizes match; the
  // fault is that the first member now reaches 50 bytes into the second.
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
    ASSERT_TRUE(ZipOk(zip.ReadDirectory()));
    int refused = 0;
    for (int i = 0; i < zip.Directory().Count(); ++i) {
      Outcome o = ExtractOne(zip, *zip.Directory().Objects(i), t / ("out" + std::to_string(i)));
      if (o.Code.Ok()) continue;
      ++refused;
      EXPECT_TRUE(Has(o.Message, "overlaps another entry: possible zip bomb")) << o.Message;
      // The message must name the entry that was refused, so that the user knows which one of many
      // it was.
      EXPECT_TRUE(Has(o.Message, zip.Directory().Strings(i))) << o.Message;
      EXPECT_FALSE(FileExistsLong(t / ("out" + std::to_string(i))));
    }
    // In the shared case all 32 are refused, the first included: none of them counts as the
    // rightful owner of the data. In the other case one entry must still restore.
    EXPECT_EQ(c.Refused, refused);
  }
}

TEST(ZipFormats, SelfExtractingArchivesWithOrWithoutAdjustedOffsets) {
  if (!test::HaveProgram("zip")) GTEST_SKIP() << "zip is not installed";
  TempDir t;
  test::WriteFileText(t / "a.txt", "alpha");
  test::WriteFileBytes(t / "b.bin", test::RandomBytes(5000, 4));
  // zip -fz writes the Zip64 end records and locator, and offsets in Zip64 blocks
  ASSERT_EQ(0, test::Run("cd '" + t.Path() + "' && zip -q z.zip a.txt b.bin && zip -q -fz z64.zip a.txt b.bin"));
  test::WriteFileBytes(t / "stub", test::RandomBytes(7777, 5));
  // plain concatenation keeps offsets counted from the zip data; zip -A
  // moves them (it cannot do so in Zip64 records)
  ASSERT_EQ(0, test::Run("cd '" + t.Path() +
                         "' && cat stub z.zip > raw.exe && cp raw.exe adjusted.exe && "
                         "zip -q -A adjusted.exe && cat stub z64.zip > raw64.exe"));
  // Makes sure that -fz really produced a Zip64 locator; without it raw64.exe would repeat the
  // raw.exe case.
  ASSERT_NE(std::string::npos, FindSig(test::ReadFileBytes(t / "raw64.exe"), 0x07064B50));
  // In raw.exe and raw64.exe each offset is 7,777 bytes too small because of the stub; in
  // adjusted.exe the offsets already count from the start of the file. The reader has to find out
  // which holds, since adding the stub length to adjusted offsets would miss the members.
  for (const char* name : {"raw.exe", "adjusted.exe", "raw64.exe"}) {
    SCOPED_TRACE(name);
    TZipRead zip(t / name);
    ASSERT_TRUE(ZipOk(zip.ReadDirectory()));
    ASSERT_EQ(2, zip.Directory().Count());
    ExtractAll(zip, t / ("out-" + std::string(name)));
    EXPECT_EQ("alpha", test::ReadFileText(t / ("out-" + std::string(name)) + "/a.txt"));
    EXPECT_EQ(test::RandomBytes(5000, 4), test::ReadFileBytes(t / ("out-" + std::string(name)) + "/b.bin"));
  }
  // every offset in Zip64 blocks and Zip64 end records, behind a stub
  RawEntry a("a.txt", B("alpha")), b("b.bin", test::RandomBytes(5000, 4));
  a.Zip64Central = b.Zip64Central = true;
  RawOptions z64;
  z64.Zip64End = true;
  Bytes sfx = test::RandomBytes(7777, 5);
  const Bytes inner = BuildRaw({a, b}, z64);
  // The inner archive was built as if it began at 0, so behind the stub the offsets in its Zip64
  // blocks, locator and end records are all short by 7,777.
  sfx.insert(sfx.end(), inner.begin(), inner.end());
  test::WriteFileBytes(t / "blocks64.exe", sfx);
  TZipRead zip(t / "blocks64.exe");
  ASSERT_TRUE(ZipOk(zip.ReadDirectory()));
  ASSERT_EQ(2, zip.Directory().Count());
  ExtractAll(zip, t / "out-blocks64");
  EXPECT_EQ((std::map<std::string, Bytes>{{"a.txt", B("alpha")}, {"b.bin", test::RandomBytes(5000, 4)}}),
            TreeFiles(t / "out-blocks64"));

  EXPECT_TRUE(IsZipArchive(t / "z.zip"));
  // The answer must come from the content: the same archive is still recognised under another
  // extension, while random bytes and a folder are not.
  ASSERT_EQ(0, ::rename((t / "z.zip").c_str(), (t / "z.jar").c_str()));
  EXPECT_TRUE(IsZipArchive(t / "z.jar"));
  EXPECT_FALSE(IsZipArchive(t / "stub"));
  EXPECT_FALSE(IsZipArchive(t.Path()));
}

// ------------------------------------------------------- links and times

#ifndef _WIN32  // Windows refuses link entries: ZipLinksWin holds that side
TEST(ZipFormats, SymbolicLinksOnlyInsideTheTarget) {
  struct Case {
    const char* Entry;
    const char* Text;
    // True when the link must be created with exactly this text, false when it must be refused
    // with nothing left on disk.
    bool Made;
    const char* Content;  // read through the made link; null: the system follows it nowhere
  };
  // resolved from the link's folder as the system will, through the links of the archive
  const Case cases[] = {
      {"sub/rel", "../top.txt", true, "top"},
      {"sub/deeper/two", "../../top.txt", true, "top"},
      {"same", "top.txt", true, "top"},
      {"dot", "./sub/../top.txt", true, "top"},
      {"d/in3", "a/b/../../a/b/f.txt", true, "df"},  // from d/: d/a/b/f.txt
      {"d/in4", "../a/b/../../a/b/f.txt", true, "f"},
      {"d/link2", "../x/./a/b/c/../../../g", true, "g"},
      {"chain", "sub/rel", true, "top"},
      {"dotlink", ".", true, nullptr},
      {"selfloop", "selfloop", true, nullptr},
      {"up", "../outside", false, nullptr},
      {"sub/far", "../../outside", false, nullptr},
      {"climb", "sub/../../outside", false, nullptr},
      {"abs", "/etc/passwd", false, nullptr},
      {"esc", "dotlink/../outside", false, nullptr},  // dotlink is the target itself: its ".." is outside
      {"amb", "twin/../top.txt", false, nullptr},     // twin, a link to the target, or the file Twin: unsure
  };
  // The contents differ so that a read through a link shows which file it reached: "f" and "df"
  // tell a/b/f.txt from d/a/b/f.txt. x/a/b/c/h is there to make the folder c exist: d/link2 goes
  // down into it and three steps up again to x/g, and the system resolves that only through real
  // folders.
  const std::vector<std::pair<std::string, std::string>> files = {{"top.txt", "top"},    {"a/b/f.txt", "f"},
                                                                  {"x/g", "g"},          {"x/a/b/c/h", "h"},
                                                                  {"d/a/b/f.txt", "df"}, {"Twin", "file"}};
  std::vector<RawEntry> entries;
  for (const auto& f : files) entries.push_back(RawEntry(f.first, B(f.second)));
  auto link = [](const std::string& Name, const std::string& Text) {
    RawEntry e(Name, B(Text));
    // The high byte 3 means Unix, which makes the upper half of the external attributes a Unix
    // mode. The target of the link is the data of the entry.
    e.MadeBy = 0x0314;  // Unix
    e.ExtAttr = (S_IFLNK | 0777u) << 16;
    return e;
  };
  // The order matters: the files come first, then one link per case, so case i is directory entry
  // files.size() + i below.
  for (const Case& c : cases) entries.push_back(link(c.Entry, c.Text));
  // The loops below never create twin on disk, so the answer for "amb" has to come from the
  // entries of the archive.
  entries.push_back(link("twin", "."));
  TempDir t;
  test::WriteFileBytes(t / "z.zip", BuildRaw(entries));
  TZipRead zip(t / "z.zip");
  ASSERT_TRUE(ZipOk(zip.ReadDirectory()));
  const std::string root = t / "out";
  // No file entry lies below sub, so its folders are made here before the links go in.
  ForceDirectoriesLong(root + "/sub/deeper");
  for (size_t i = 0; i < files.size(); ++i) {
    const std::string dest = root + "/" + files[i].first;
    ForceDirectoriesLong(dest.substr(0, dest.rfind('/')));
    ASSERT_TRUE(ZipOk(zip.ExtractToFile(*zip.Directory().Objects(static_cast<int>(i)), dest)));
  }
  for (size_t i = 0; i < std::size(cases); ++i) {
    const Case& c = cases[i];
    SCOPED_TRACE(c.Entry);
    const TPkHeader& h = *zip.Directory().Objects(static_cast<int>(files.size() + i));
    ASSERT_TRUE(h.IsLink());
    // This must run before the link is made. Had the check created anything, the real call after
    // it would meet an existing path.
    const std::string checked = zip.ExtractLink(h, root, c.Entry, false).Text;  // the check alone, as --verify runs it
    const std::string message = zip.ExtractLink(h, root, c.Entry).Text;
    EXPECT_EQ(checked, message);
    const std::string path = root + "/" + c.Entry;
    struct stat st {};
    if (c.Made) {
      EXPECT_EQ("", message);
      // lstat looks at the link itself. stat would follow it and fail on selfloop, which never
      // resolves.
      ASSERT_EQ(0, ::lstat(path.c_str(), &st));
      EXPECT_TRUE(S_ISLNK(st.st_mode));
      // The text must be stored as it was, with its dots and detours, and not in a shortened form.
      EXPECT_EQ(c.Text, std::filesystem::read_symlink(path).string());
      if (c.Content) {
        // chain points to sub/rel, which points to ../top.txt, so this read works because sub/rel
        // stands earlier in the table and has been made by now.
        EXPECT_EQ(c.Content, test::ReadFileText(path));
      }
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
  ASSERT_TRUE(ZipOk(zb.ReadDirectory()));
  EXPECT_FALSE(zb.ExtractLink(*zb.Directory().Objects(0), root, "loop/x").Ok());
  EXPECT_FALSE(FileExistsLong(root + "/x", false));
}
#endif

#ifndef _WIN32
// A chain of links is followed as far as the system follows one (40 links):
// one that ends outside within that reach is refused; a longer one the
// system never resolves, so it leads nowhere and is made.
TEST(ZipFormats, LinkChainsAreFollowedAsFarAsTheSystemFollowsThem) {
  constexpr int kLinks = 60;
  std::vector<RawEntry> entries;
  for (int i = 1; i <= kLinks; ++i) {
    // Each link names the next one, l1 to l2 and so on, and l60 alone points outside.
    RawEntry e("l" + std::to_string(i), B(i < kLinks ? "l" + std::to_string(i + 1) : std::string("../outside")));
    e.MadeBy = 0x0314;
    e.ExtAttr = (S_IFLNK | 0777u) << 16;
    entries.push_back(e);
  }
  TempDir t;
  test::WriteFileBytes(t / "z.zip", BuildRaw(entries));
  TZipRead zip(t / "z.zip");
  ASSERT_TRUE(ZipOk(zip.ReadDirectory()));
  for (int i = 1; i <= kLinks; ++i) {
    SCOPED_TRACE(i);
    // The check runs without creating anything, so the chain is followed through the archive
    // entries and not through links on disk.
    const TZipResult r = zip.ExtractLink(*zip.Directory().Objects(i - 1), t / "out", "l" + std::to_string(i), false);
    const bool refused = !r.Ok() && Has(r.Text, "leads outside the target folder");
    // l_i reaches the text of l60 after 60 - i links
    EXPECT_EQ(kLinks - i <= 40, refused);
  }
}
#endif

TEST(ZipFormats, ExactTimesFromNtfsAndExtendedTimestampBlocks) {
  // the DOS field says 2025-04-12 12:00:00 local time; the blocks say otherwise, in UTC
  const int64_t utc = 1614834367;  // 2021-03-04 05:06:07 UTC
  Bytes ut;
  // Block 0x5455 with 5 bytes of data: a flag byte, where 1 says that only the modification time
  // is present, and the time in 32-bit seconds.
  PutLe16(ut, 0x5455);
  PutLe16(ut, 5);
  ut.push_back(1);
  PutLe32(ut, static_cast<uint32_t>(utc));
  Bytes ntfs;
  // NTFS times count steps of 100 ns from 1601, which lies 11,644,473,600 seconds before 1970. The
  // extra 1,234,567 steps are 0.1234567 s, hence the 123456700 ns expected below.
  const uint64_t ft = (static_cast<uint64_t>(utc) + 11644473600ull) * 10000000ull + 1234567;
  PutLe16(ntfs, 0x000A);
  // 32 bytes: 4 reserved, 2 for the attribute tag, 2 for its size and 24 for the three times of 8
  // bytes each.
  PutLe16(ntfs, 32);
  PutLe32(ntfs, 0);
  PutLe16(ntfs, 1);
  PutLe16(ntfs, 24);
  PutLe64(ntfs, ft);
  PutLe64(ntfs, ft);
  PutLe64(ntfs, ft);
  // the extended timestamp at 2040-01-01 00:00:00 UTC, past 2^31 seconds
  const int64_t late = 2208988800;
  Bytes utLate;
  PutLe16(utLate, 0x5455);
  PutLe16(utLate, 5);
  utLate.push_back(1);
  PutLe32(utLate, static_cast<uint32_t>(late));
  // the old Info-ZIP Unix block as macOS writes it: access time, then modification time
  Bytes ux;
  PutLe16(ux, 0x5855);
  PutLe16(ux, 8);
  // The access time is set 500 seconds later, so a reader that took the first of the two values
  // would be caught.
  PutLe32(ux, static_cast<uint32_t>(utc + 500));
  PutLe32(ux, static_cast<uint32_t>(utc));
  Bytes uxLate = ux;
  // Offset 8 skips the id, the length and the access time, and so reaches the modification time.
  Poke32(uxLate, 8, static_cast<uint32_t>(late));
  auto cat = [](Bytes a, const Bytes& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
  };
  struct Case {
    const char* Why;
    Bytes Extra;
    int64_t Sec, Nsec;
  };
  // In the two combined rows the losing block comes first and holds the 2040 time, so a reader
  // that took the first time it found would fail. NTFS goes before the extended timestamp, and
  // that before the old Unix block.
  const Case cases[] = {
      {"extended timestamp", ut, utc, 0},
      {"NTFS", ntfs, utc, 123456700},
      {"extended timestamp past 2038", utLate, late, 0},
      {"old Unix block", ux, utc, 0},
      {"old Unix block before the extended timestamp, which wins", cat(uxLate, ut), utc, 0},
      {"extended timestamp before NTFS, which wins", cat(utLate, ntfs), utc, 123456700},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Why);
    TempDir t;
    RawEntry e("a.txt", B("timed"));
    // The blocks are put in the central record alone, so the time must be found there.
    e.CentralExtra = c.Extra;
    test::WriteFileBytes(t / "z.zip", BuildRaw({e}));
    TZipRead zip(t / "z.zip");
    ASSERT_TRUE(ZipOk(zip.ReadDirectory()));
    const TPkHeader& h = *zip.Directory().Objects(0);
    EXPECT_EQ(static_cast<uint32_t>(c.Sec), h.UnixTime());
    ASSERT_EQ(TErrorCode{}, ExtractOne(zip, h, t / "a.txt").Code);
    int64_t sec = 0, nsec = 0;
    ASSERT_TRUE(test::ModTime(t / "a.txt", sec, nsec));
    EXPECT_EQ(c.Sec, sec);
    EXPECT_EQ(c.Nsec, nsec);
  }
}

TEST(ZipFormats, DosDateZeroMeansNoTimeStored) {
  // Go's writer without a time and every APK store 0; a time of day alone is no date either
  for (uint32_t dos : {0u, 0x00006000u}) {
    SCOPED_TRACE(dos);
    TempDir t;
    RawEntry e("a.txt", B("untimed"));
    e.DosTime = dos;
    test::WriteFileBytes(t / "z.zip", BuildRaw({e}));
    TZipRead zip(t / "z.zip");
    ASSERT_TRUE(ZipOk(zip.ReadDirectory()));
    // Taken before the extraction, so the new file cannot properly be older. The 5 seconds allowed
    // below cover small differences between the clock and the times of the file system.
    const int64_t before = static_cast<int64_t>(::time(nullptr));
    Outcome o = ExtractOne(zip, *zip.Directory().Objects(0), t / "a.txt");
    EXPECT_EQ(TErrorCode{}, o.Code) << o.Message;
    EXPECT_EQ("untimed", test::ReadFileText(t / "a.txt"));
    int64_t sec = 0, nsec = 0;
    ASSERT_TRUE(test::ModTime(t / "a.txt", sec, nsec));
    EXPECT_GE(sec, before - 5) << "the file keeps the time of its creation";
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
    // The condition is true when the tool is absent: zip is looked up by name, and 7z is absent
    // when its path is empty.
    if (std::string(c.Tool) == "zip" ? !test::HaveProgram("zip") : sz.empty()) {
      ADD_FAILURE() << c.Tool << " is not installed (scripts/deps.sh installs it)";
      continue;
    }
    TempDir t;
    test::WriteFileText(t / "a.txt", "zone");
    ASSERT_EQ(0, test::Run("touch -d '@1614834367.123456789' '" + t / "a.txt" + "'"));
    // TZ is set for the archiver alone; the reader runs in the test's own zone. Only the DOS field
    // depends on the zone, while the blocks hold UTC.
    ASSERT_EQ(0, test::Run("cd '" + t.Path() + "' && TZ=Asia/Tokyo " + c.Command));
    TZipRead zip(t / "z.zip");
    ASSERT_TRUE(ZipOk(zip.ReadDirectory()));
    ASSERT_TRUE(zip.Directory().Objects(0)->HasUtcTime);
    ASSERT_EQ(TErrorCode{}, ExtractOne(zip, *zip.Directory().Objects(0), t / "out.txt").Code);
    int64_t sec = 0, nsec = 0;
    ASSERT_TRUE(test::ModTime(t / "out.txt", sec, nsec));
    // The second is odd (05:06:07), which a DOS time with its steps of 2 seconds cannot hold, so
    // this value can only come from the UTC block, whatever zone the test runs in.
    EXPECT_EQ(1614834367, sec);
    EXPECT_EQ(c.Nsec, nsec);
  }
}

}  // namespace
}  // namespace tsr
