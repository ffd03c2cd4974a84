// The zip writer's framing, read back by Python's zipfile and unzip.
#include <gtest/gtest.h>

#include "support/TestSupport.h"
#include "writers/ZipWriter.h"

namespace tsr::test {
namespace {

// Writes one archive with a folder, a deflated, a stored and two AES members, then checks its
// headers through independent readers. A small Python script prints one line per member, and the
// expectations look for fixed pieces of those lines. If unzip is installed, it also extracts the
// two unencrypted files for a byte comparison.
TEST(ZipWriter, HeadersAsTheBackupSideWritesThem) {
  if (!HaveProgram("python3")) GTEST_SKIP() << "python3 missing";
  TempDir dir;
  std::vector<tools::TZipEntrySpec> e(5);
  e[0].Name = "folder/";
  e[1].Name = "folder/deflated.txt";
  e[1].Data = RandomBytes(5000, 50);
  e[1].Data.insert(e[1].Data.end(), 20000, 'a');
  e[2].Name = "stored.bin";
  e[2].Data = RandomBytes(3000, 51);
  e[2].Deflate = false;
  e[2].Utf8Flag = false;
  e[2].DosTime = (uint32_t{0x5A21} << 16) | 0x6C3D;  // 2025-01-01 13:33:58
  e[3].Name = "secret.bin";
  e[3].Data = RandomBytes(1234, 52);
  e[3].Password = "pw";
  e[3].AesStrength = 2;
  e[4].Name = "secret-stored.bin";
  e[4].Data = RandomBytes(99, 53);
  e[4].Password = "pw";
  e[4].AesStrength = 1;
  e[4].Deflate = false;
  ASSERT_TRUE(tools::WriteZip(dir / "w.zip", e));

  // one line per member: name method flags crc csize size create_system create_version external extra_hex
  const std::string script =
      "import sys, zipfile, zlib\n"
      "z = zipfile.ZipFile(sys.argv[1])\n"
      "for i in z.infolist():\n"
      "    print(i.filename, i.compress_type, i.flag_bits, i.CRC, i.compress_size, i.file_size, i.create_system,\n"
      "          i.create_version, i.external_attr, i.extra.hex() or '-', i.date_time[0])\n"
      "    if i.compress_type != 99 and zlib.crc32(z.read(i)) != i.CRC: print('BAD', i.filename)\n";
  WriteFileText(dir / "dump.py", script);
  ASSERT_EQ(test::Run("python3 '" + (dir / "dump.py") + "' '" + (dir / "w.zip") + "' > '" + (dir / "dump.txt") + "'"),
            0);
  const std::string dump = ReadFileText(dir / "dump.txt");
  EXPECT_EQ(dump.find("BAD"), std::string::npos) << dump;

  // Takes the first match of the name plus a space. "stored.bin " also ends "secret-stored.bin ",
  // so the plain member must be dumped before the encrypted one, as the entry order has it.
  auto line = [&](const std::string& name) {
    size_t at = dump.find(name + " ");
    return at == std::string::npos ? std::string() : dump.substr(at, dump.find('\n', at) - at);
  };
  // Flags 2048 is the UTF-8 name bit; the encrypted members show 2049 because bit 0 is added.
  EXPECT_EQ(line("folder/").substr(0, 22), "folder/ 0 2048 0 0 0 0");
  EXPECT_NE(line("folder/").find(" 16 - "), std::string::npos) << line("folder/");
  EXPECT_NE(line("folder/deflated.txt").find("folder/deflated.txt 8 2048 "), std::string::npos);
  EXPECT_NE(line("stored.bin").find("stored.bin 0 0 "), std::string::npos) << line("stored.bin");
  EXPECT_NE(line("stored.bin").find(" 3000 3000 0 20 32 - 2025"), std::string::npos) << line("stored.bin");
  // AE-2: method 99, encrypted flag, CRC 0, salt + verifier + data + code
  const std::string aes = line("secret.bin");
  EXPECT_EQ(aes.rfind("secret.bin 99 2049 0 ", 0), 0u) << aes;
  // The extra bytes are little-endian: id 0x9901, length 7, version 2, "AE", strength 2, method 8.
  EXPECT_NE(aes.find(" 1234 0 63 32 0199070002004145020800 "), std::string::npos) << aes;
  const std::string aesStored = line("secret-stored.bin");
  // The stored size is 99 data bytes + 8 salt + 2 verifier + 10 code = 119; the 8-byte salt
  // belongs to strength 1.
  EXPECT_NE(aesStored.find(" 99 2049 0 119 99 0 63 32 0199070002004145010000 "), std::string::npos) << aesStored;

  if (HaveProgram("unzip")) {
    EXPECT_EQ(test::Run("cd '" + dir.Path() + "' && unzip -qq w.zip folder/deflated.txt stored.bin -d out"), 0);
    EXPECT_EQ(ReadFileBytes(dir / "out/folder/deflated.txt"), e[1].Data);
    EXPECT_EQ(ReadFileBytes(dir / "out/stored.bin"), e[2].Data);
  }
}

}  // namespace
}  // namespace tsr::test
