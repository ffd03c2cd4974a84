// Archives made to attack the reader: names that climb out of the target,
// very long names, duplicates, sizes and offsets that lie, a central
// directory that overlaps other records, and deflate bombs. Each archive is
// built byte by byte here. Whatever happens, nothing may appear beside the
// target folder, a failed member leaves no file, and the caller gets a
// failure with a message and a code.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include "support/TestSupport.h"
#include "support/ZipOk.h"
#include "util/Endian.h"
#include "util/ErrorCodes.h"
#include "platform/FileLayer.h"
#include "format/zip/ZipArchive.h"
#include "format/zip/ZipFileList.h"
#include "format/zip/ZipEntry.h"
#include "format/zip/ZipNames.h"
#include "writers/EncWriter.h"
#include "writers/GzWriter.h"
#include "writers/ZipRecords.h"
#include "writers/WriterPrims.h"

namespace tsr {
namespace {

using test::TempDir;
using Bytes = std::vector<uint8_t>;

Bytes B(const std::string& s) { return {s.begin(), s.end()}; }

void Append(Bytes& v, const Bytes& w) { v.insert(v.end(), w.begin(), w.end()); }

uint32_t Crc(const Bytes& d) { return tools::Crc32(0, d.data(), d.size()); }

// One member as it goes into the archive; the declared fields may lie.
struct Member {
  std::string Name;       // central name bytes (may hold NUL)
  std::string LocalName;  // empty: the same as Name
  Bytes Data;             // the bytes stored in the archive (already deflated or encrypted)
  uint16_t Method = 0;
  uint16_t Flags = 0x0800;  // UTF-8 names
  uint32_t Crc = 0;
  uint64_t CSize = 0;  // declared sizes, both headers
  uint64_t USize = 0;
  Bytes Extra;                 // the same extra field in both headers
  int64_t CentralOffset = -1;  // -1: where the local header really is
};

Member Stored(std::string name, const Bytes& data) {
  Member m;
  m.Name = std::move(name);
  m.Data = data;
  m.Crc = Crc(data);
  m.CSize = m.USize = data.size();
  return m;
}

Member Deflated(std::string name, const Bytes& plain) {
  Member m;
  m.Name = std::move(name);
  m.Data = tools::DeflateRaw(plain, 1);
  m.Method = 8;
  m.Crc = Crc(plain);
  m.CSize = m.Data.size();
  m.USize = plain.size();
  return m;
}

struct Archive {
  Bytes Bytes_;
  std::vector<size_t> Local;  // where each local header starts
  size_t Central = 0;         // where the central directory starts
};

// Local headers and data, the central directory, the end record.
Archive Build(const std::vector<Member>& Members) {
  Archive a;
  Bytes& z = a.Bytes_;
  auto fields = [](const Member& m) {
    tools::TZipRecordFields f;
    f.Flags = m.Flags;
    f.Method = m.Method;
    f.DosTime = 0x5A8C6000;
    f.Crc = m.Crc;
    f.CSize = static_cast<uint32_t>(m.CSize);
    f.USize = static_cast<uint32_t>(m.USize);
    f.ExtAttr = 0x20;
    return f;
  };
  for (const Member& m : Members) {
    a.Local.push_back(z.size());
    tools::PutLocalHeader(z, fields(m), m.LocalName.empty() ? m.Name : m.LocalName, m.Extra);
    Append(z, m.Data);
  }
  a.Central = z.size();
  for (size_t i = 0; i < Members.size(); ++i) {
    const Member& m = Members[i];
    tools::TZipRecordFields f = fields(m);
    f.Offset = static_cast<uint32_t>(m.CentralOffset >= 0 ? static_cast<uint64_t>(m.CentralOffset) : a.Local[i]);
    tools::PutCentralHeader(z, f, m.Name, m.Extra);
  }
  tools::PutEndRecord(z, static_cast<uint16_t>(Members.size()), static_cast<uint32_t>(z.size() - a.Central),
                      static_cast<uint32_t>(a.Central));
  return a;
}

// A Zip64 extended information block with the given values in order.
Bytes Zip64Extra(std::initializer_list<uint64_t> Values) {
  Bytes e;
  tools::PutZip64Extra(e, Values);
  return e;
}

// A work folder with the archive beside an empty target folder.
struct Scene {
  TempDir Dir;
  std::string Target = Dir / "target";
  std::string Zip = Dir / "hostile.zip";
  explicit Scene(const Bytes& Archive) {
    ForceDirectoriesLong(Target);
    test::WriteFileBytes(Zip, Archive);
  }
  // Nothing appeared beside the archive and the target.
  void ExpectParentClean() const {
    EXPECT_EQ((std::vector<std::string>{"hostile.zip", "target"}), test::ListDir(Dir.Path()));
  }
};

struct Outcome {
  TErrorCode Code;
  std::string Message;
};

Outcome Extract(TZipRead& Zip, const TPkHeader& H, const std::string& Dest) {
  const TZipResult r = Zip.ExtractToFile(H, Dest);
  return {r.Code, r.Text};
}

Outcome ExtractByOffset(TZipRead& Zip, const TPkHeader& H, const std::string& Dest) {
  const TZipResult r = Zip.ExtractToFile(H.Offset, H.TimeStamp, H.Attr, Dest);
  return {r.Code, r.Text};
}

Outcome ReadDir(TZipRead& Zip) {
  const TZipResult r = Zip.ReadDirectory();
  return {r.Code, r.Text};
}

// ------------------------------------------------------------------ names

TEST(ZipHostileNames, NamesThatLeaveTheTargetAreRefusedBothWays) {
  const std::vector<std::string> names = {
      "../x.txt",
      "a/../../x.txt",
      "a/b/../../../x.txt",
      "/../abs.txt",  // a root is taken off, the climb after it stays
      "C:\\..\\x.txt",
      "..\\..\\x.txt",
      "./../x.txt",
      std::string("a\0/../../x.txt", 14),
      std::string("x.txt\0.jpg", 10),
      "..",
      "a/..",
  };
  std::vector<Member> members;
  for (const auto& n : names) members.push_back(Stored(n, B("payload")));
  Scene s(Build(members).Bytes_);
  TZipRead zip(s.Zip);
  ASSERT_TRUE(ZipOk(zip.ReadDirectory()));
  ASSERT_EQ(static_cast<int>(names.size()), zip.Directory().Count());
  for (int i = 0; i < zip.Directory().Count(); ++i) {
    SCOPED_TRACE(testing::PrintToString(names[static_cast<size_t>(i)]));
    const TPkHeader& h = *zip.Directory().Objects(i);
    const std::string& listed = zip.Directory().Strings(i);
    EXPECT_FALSE(IsSafeZipName(listed));
    // the destination as a caller composes it from the listed name
    const std::string dest = s.Target + "/" + listed;
    // the whole name is shown, a NUL as "?" (it would cut the message short)
    std::string shown = listed;
    for (char& c : shown)
      if (c == '\0') c = '?';
    for (const Outcome& o : {Extract(zip, h, dest), ExtractByOffset(zip, h, dest)}) {
      EXPECT_EQ(TErrorCode::Of(opZip, ecError, errExtract), o.Code);
      EXPECT_NE(std::string::npos, o.Message.find("outside the target folder")) << o.Message;
      EXPECT_NE(std::string::npos, o.Message.find(shown)) << o.Message;
    }
  }
  EXPECT_TRUE(test::ListDir(s.Target).empty());
  s.ExpectParentClean();
}

TEST(ZipHostileNames, AbsoluteNamesAreRestoredBelowTheTarget) {
  struct Case {
    std::string Stored, Listed, Root;
  };
  const Case cases[] = {
      {"/abs.txt", "abs.txt", "/"},     {"\\back.txt", "back.txt", "/"},
      {"C:/d/x.txt", "d/x.txt", "C:/"}, {"C:\\y.txt", "y.txt", "C:/"},
      {"c:z.txt", "z.txt", "c:"},       {"\\\\server\\share\\u.txt", "u.txt", "//server/share/"},
  };
  std::vector<Member> members;
  for (const Case& c : cases) members.push_back(Stored(c.Stored, B("payload " + c.Listed)));
  Scene s(Build(members).Bytes_);
  TZipRead zip(s.Zip);
  ASSERT_TRUE(ZipOk(zip.ReadDirectory()));
  ASSERT_EQ(static_cast<int>(std::size(cases)), zip.Directory().Count());
  for (int i = 0; i < zip.Directory().Count(); ++i) {
    const Case& c = cases[i];
    SCOPED_TRACE(c.Stored);
    const TPkHeader& h = *zip.Directory().Objects(i);
    EXPECT_EQ(c.Listed, zip.Directory().Strings(i));
    EXPECT_EQ(c.Root, h.Root);
    EXPECT_TRUE(IsSafeZipName(zip.Directory().Strings(i)));
    const std::string dest = s.Target + "/" + c.Listed;
    ASSERT_TRUE(ForceDirectoriesLong(dest.substr(0, dest.rfind('/'))));
    // the local header holds the same absolute name: it is taken the same way
    EXPECT_EQ(TErrorCode{}, Extract(zip, h, s.Target + "/" + c.Listed).Code);
    EXPECT_EQ("payload " + c.Listed, test::ReadFileText(s.Target + "/" + c.Listed));
  }
  s.ExpectParentClean();
}

TEST(ZipHostileNames, SafeCentralNameWithHostileLocalName) {
  // the directory looks harmless; the local header is the one that would be used
  const std::vector<std::string> locals = {"../../x.txt", "/../tmp/x.txt", "C:\\..\\x.txt",
                                           std::string("ok\0/../../x", 11)};
  std::vector<Member> members;
  for (size_t i = 0; i < locals.size(); ++i) {
    Member m = Stored("ok" + std::to_string(i) + ".txt", B("payload"));
    m.LocalName = locals[i];
    members.push_back(m);
  }
  Scene s(Build(members).Bytes_);
  TZipRead zip(s.Zip);
  ASSERT_TRUE(ZipOk(zip.ReadDirectory()));
  for (int i = 0; i < zip.Directory().Count(); ++i) {
    SCOPED_TRACE(i);
    Outcome o = Extract(zip, *zip.Directory().Objects(i), s.Target + "/" + zip.Directory().Strings(i));
    EXPECT_EQ(TErrorCode::Of(opZip, ecError, errExtract), o.Code);
    EXPECT_FALSE(o.Message.empty());
  }
  EXPECT_TRUE(test::ListDir(s.Target).empty());
  s.ExpectParentClean();
}

TEST(ZipHostileNames, VeryLongNamesFailCleanly) {
  const std::string longComponent(300, 'c');  // one component beyond NAME_MAX
  std::string longPath;                       // beyond PATH_MAX, in short components
  while (longPath.size() <= 5000) longPath += "dddddddddd/";
  longPath += "f.txt";
  const std::string longest(0xFFFF, 'n');  // the most a 16-bit length can say
  Scene s(Build({Stored(longComponent, B("1")), Stored(longPath, B("2")), Stored(longest, B("3")),
                 Stored("short.txt", B("4"))})
              .Bytes_);
  TZipRead zip(s.Zip);
  ASSERT_TRUE(ZipOk(zip.ReadDirectory()));
  ASSERT_EQ(4, zip.Directory().Count());
  EXPECT_EQ(longComponent, zip.Directory().Strings(0));
  EXPECT_EQ(longPath, zip.Directory().Strings(1));
  EXPECT_EQ(longest, zip.Directory().Strings(2));
  // the system's reason: a name past NAME_MAX, a folder that is not there
  const int why[] = {ENAMETOOLONG, ENOENT, ENAMETOOLONG};
  for (int i = 0; i < 3; ++i) {
    SCOPED_TRACE(i);
    Outcome o = Extract(zip, *zip.Directory().Objects(i), s.Target + "/" + zip.Directory().Strings(i));
    EXPECT_EQ(TErrorCode::Of(opZip, ecError, errCreate), o.Code);
#ifdef _WIN32
    (void)why;  // Windows words its own reasons
    EXPECT_EQ(o.Message.rfind(GetErrorText(TErrorCode::Of(ecError, errCreate)) + ": ", 0), 0u) << o.Message;
#else
    EXPECT_EQ(GetErrorText(TErrorCode::Of(ecError, errCreate)) + ": " + std::strerror(why[i]), o.Message);
#endif
  }
  // the run goes on: the next member is fine
  EXPECT_EQ(TErrorCode{}, Extract(zip, *zip.Directory().Objects(3), s.Target + "/short.txt").Code);
  EXPECT_EQ((std::vector<std::string>{"short.txt"}), test::ListDir(s.Target));
  s.ExpectParentClean();
}

TEST(ZipHostileNames, DuplicateNamesAreListedAndTheLastOneWritten) {
  Scene s(Build({Stored("dup.txt", B("first")), Deflated("DUP.txt", B("second")), Stored("dir/", {}),
                 Stored("dir", B("a file where a folder is"))})
              .Bytes_);
  TZipRead zip(s.Zip);
  ASSERT_TRUE(ZipOk(zip.ReadDirectory()));
  const TZipFileList& dir = zip.Directory();
  ASSERT_EQ(4, dir.Count());
  EXPECT_EQ(0, dir.IndexOf("dup.txt"));
  EXPECT_EQ(0, dir.IndexOf("Dup.TXT"));
  const std::string dest = s.Target + "/dup.txt";
  EXPECT_EQ(TErrorCode{}, Extract(zip, *dir.Objects(0), dest).Code);
  EXPECT_EQ(TErrorCode{}, Extract(zip, *dir.Objects(1), dest).Code);
  EXPECT_EQ("second", test::ReadFileText(dest));
  // a folder entry, then a file of the same name: the folder stays and the file fails
  EXPECT_EQ(TErrorCode{}, Extract(zip, *dir.Objects(2), s.Target + "/dir").Code);
  Outcome o = Extract(zip, *dir.Objects(3), s.Target + "/dir");
  EXPECT_EQ(TErrorCode::Of(opZip, ecError, errCreate), o.Code);
  EXPECT_TRUE(DirectoryExistsLong(s.Target + "/dir"));
  EXPECT_EQ((std::vector<std::string>{"dir", "dup.txt"}), test::ListDir(s.Target));
  s.ExpectParentClean();
}

// ------------------------------------------------------- lying fields

struct LieCase {
  const char* Why;
  void (*Apply)(Member&);
  TErrorCode Code;  // of the extraction
};

TEST(ZipHostileFields, SizesAndOffsetsThatLie) {
  const Bytes plain = test::RandomBytes(3000, 7);
  const LieCase cases[] = {
      {"compressed size far past the end of the archive", [](Member& m) { m.CSize = 0x7FFFFFF0; },
       TErrorCode::Of(opZip, ecError, errRead)},
      {"Zip64 compressed size of 2^63 - 1",
       [](Member& m) {
         m.CSize = m.USize = 0xFFFFFFFF;
         m.Extra = Zip64Extra({3000, 0x7FFFFFFFFFFFFFFFull});
       },
       TErrorCode::Of(opZip, ecError, errRead)},
      {"Zip64 sizes that are negative as signed numbers",
       [](Member& m) {
         m.CSize = m.USize = 0xFFFFFFFF;
         m.Extra = Zip64Extra({0x8000000000000000ull, 0xFFFFFFFFFFFFFFF0ull});
       },
       TErrorCode::Of(opZip, ecError, errRead)},
      {"Zip64 local header offset far away",
       [](Member& m) {
         m.CentralOffset = 0xFFFFFFFF;
         m.Extra = Zip64Extra({0x7FFFFFFFFFFFFFFFull});
       },
       TErrorCode::Of(opZip, ecError, errRead)},
      {"Zip64 local header offset negative",
       [](Member& m) {
         m.CentralOffset = 0xFFFFFFFF;
         m.Extra = Zip64Extra({0xFFFFFFFFFFFFFF00ull});
       },
       TErrorCode::Of(opZip, ecError, errRead)},
      {"offset into the middle of the member data", [](Member& m) { m.CentralOffset = 40; },
       TErrorCode::Of(opZip, ecError, errRead)},
      {"compressed size cut short", [](Member& m) { m.CSize = m.Data.size() / 2; },
       TErrorCode::Of(opZip, ecError, errRead)},
      {"uncompressed size of zero for a deflated member", [](Member& m) { m.USize = 0; },
       TErrorCode::Of(opZip, ecError, errCorrupt)},
      {"uncompressed size below the real one", [](Member& m) { m.USize = 2999; },
       TErrorCode::Of(opZip, ecError, errCorrupt)},
      {"stored member claiming 1 GiB",
       [](Member& m) {
         m.Method = 0;
         m.CSize = m.USize = 1u << 30;
       },
       TErrorCode::Of(opZip, ecError, errRead)},
  };
  for (const LieCase& c : cases) {
    SCOPED_TRACE(c.Why);
    Member m = Deflated("m.bin", plain);
    c.Apply(m);
    Scene s(Build({m, Stored("next.txt", B("next"))}).Bytes_);
    TZipRead zip(s.Zip);
    Outcome dir = ReadDir(zip);
    ASSERT_EQ(TErrorCode{}, dir.Code) << dir.Message;
    ASSERT_EQ(2, zip.Directory().Count());
    const std::string dest = s.Target + "/m.bin";
    Outcome o = Extract(zip, *zip.Directory().Objects(0), dest);
    EXPECT_EQ(c.Code, o.Code);
    EXPECT_FALSE(o.Message.empty());
    EXPECT_FALSE(FileExistsLong(dest)) << "a failed member leaves no file";
    // the run goes on with the next member
    EXPECT_EQ(TErrorCode{}, Extract(zip, *zip.Directory().Objects(1), s.Target + "/next.txt").Code);
    EXPECT_EQ((std::vector<std::string>{"next.txt"}), test::ListDir(s.Target));
    s.ExpectParentClean();
  }
}

TEST(ZipHostileFields, DirectoryCountsAndSizesAreCheckedBeforeUse) {
  // an end record and a Zip64 record that claim vast numbers of entries
  struct Case {
    const char* Why;
    uint64_t Count;
    uint64_t Offset;
  };
  const Case cases[] = {
      {"2^40 entries", 1ull << 40, 0},
      {"2^64 - 1 entries", ~0ull, 0},
      {"offset past the record", 5, 1ull << 50},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Why);
    Bytes z;
    tools::PutZip64End(z, c.Count, 1ull << 62, c.Offset);  // the directory's size: 2^62
    tools::PutEndRecord(z, 0xFFFF, 0xFFFFFFFF, 0xFFFFFFFF);
    Scene s(z);
    TZipRead zip(s.Zip);
    Outcome o = ReadDir(zip);
    EXPECT_EQ(TErrorCode::Of(opZip, ecError, errZipSignature), o.Code);
    EXPECT_NE(std::string::npos, o.Message.find(s.Zip)) << o.Message;
    EXPECT_EQ(0, zip.Directory().Count());
  }
}

// ------------------------------------------- overlapping central directory

TEST(ZipHostileOverlap, CentralDirectoryOverlappingOtherRecords) {
  const Member a = Stored("a.txt", B("alpha alpha alpha"));
  const Member b = Deflated("b.txt", test::RandomBytes(500, 3));
  struct Case {
    const char* Why;
    void (*Apply)(Archive&);
  };
  const Case cases[] = {
      {"directory offset at the first local header",
       [](Archive& x) {
         size_t end = x.Bytes_.size() - 22;
         std::memset(x.Bytes_.data() + end + 16, 0, 4);
       }},
      {"directory offset inside the member data",
       [](Archive& x) {
         size_t end = x.Bytes_.size() - 22;
         uint32_t off = static_cast<uint32_t>(x.Local[0] + 30 + 5 + 3);
         std::memcpy(x.Bytes_.data() + end + 16, &off, 4);
       }},
      {"directory offset at the end record itself",
       [](Archive& x) {
         size_t end = x.Bytes_.size() - 22;
         uint32_t off = static_cast<uint32_t>(end);
         std::memcpy(x.Bytes_.data() + end + 16, &off, 4);
       }},
      {"more entries than the directory holds, running into the end record",
       [](Archive& x) {
         size_t end = x.Bytes_.size() - 22;
         x.Bytes_[end + 10] = 3;
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Why);
    Archive x = Build({a, b});
    c.Apply(x);
    Scene s(x.Bytes_);
    TZipRead zip(s.Zip);
    Outcome o = ReadDir(zip);
    EXPECT_EQ(TErrorCode::Of(opZip, ecError, errZipSignature), o.Code);
    EXPECT_NE(std::string::npos, o.Message.find(s.Zip)) << o.Message;
    EXPECT_TRUE(test::ListDir(s.Target).empty());
    s.ExpectParentClean();
  }
}

TEST(ZipHostileOverlap, EntriesSharingOneLocalHeaderAndADirectoryInsideMemberData) {
  // Member 0's data holds a whole archive whose entry is "../evil.txt"; the
  // outer directory lists that inner entry, and a twin with a harmless name
  // that points at the same local header. Both are refused.
  Archive inner = Build({Stored("../evil.txt", B("evil"))});
  Member carrier = Stored("carrier.bin", inner.Bytes_);
  Archive outer = Build({carrier});
  Bytes z(outer.Bytes_.begin(), outer.Bytes_.begin() + static_cast<long>(outer.Central));
  // inner central entry, with its offset moved to the inner local header's true place
  Bytes entry(inner.Bytes_.begin() + static_cast<long>(inner.Central), inner.Bytes_.end() - 22);
  const uint32_t localAt = static_cast<uint32_t>(outer.Local[0] + 30 + carrier.Name.size());
  std::memcpy(entry.data() + 42, &localAt, 4);
  const size_t dirAt = z.size();
  Append(z, entry);
  // and a second entry sharing that local header under a harmless name
  Bytes twin = entry;
  std::memcpy(twin.data() + 46, "evil.txt.ok", 11);  // as long as "../evil.txt"
  Append(z, twin);
  tools::PutEndRecord(z, 2, static_cast<uint32_t>(z.size() - dirAt), static_cast<uint32_t>(dirAt));
  Scene s(z);
  TZipRead zip(s.Zip);
  ASSERT_EQ(TErrorCode{}, ReadDir(zip).Code);
  ASSERT_EQ(2, zip.Directory().Count());
  EXPECT_EQ("../evil.txt", zip.Directory().Strings(0));
  Outcome o = Extract(zip, *zip.Directory().Objects(0), s.Target + "/../evil.txt");
  EXPECT_EQ(TErrorCode::Of(opZip, ecError, errExtract), o.Code);
  // the twin's own name is fine, but the local header it shares says "../evil.txt"
  Outcome t = Extract(zip, *zip.Directory().Objects(1), s.Target + "/" + zip.Directory().Strings(1));
  EXPECT_EQ(TErrorCode::Of(opZip, ecError, errExtract), t.Code);
  EXPECT_NE(std::string::npos, t.Message.find("../evil.txt")) << t.Message;
  EXPECT_TRUE(test::ListDir(s.Target).empty());
  s.ExpectParentClean();
}

// Members stored one after the other, and central records that point at
// them as a layout says (a record's sizes may claim more than its member).
struct TLayoutRecord {
  std::string Name;  // a folder ends with "/"
  int Member;
  uint32_t Extra = 0;  // added to the member's size in the record
};

struct TLayoutArchive {
  Bytes Zip;
  std::vector<int64_t> Local;  // where each member's local header is
  int64_t Central = 0;
};

TLayoutArchive BuildLayout(const std::vector<size_t>& MemberSizes, const std::vector<TLayoutRecord>& Records) {
  TLayoutArchive a;
  std::vector<uint32_t> crcs;
  for (size_t m = 0; m < MemberSizes.size(); ++m) {
    const Bytes data(MemberSizes[m], static_cast<uint8_t>('a' + m));
    tools::TZipRecordFields f;
    f.Crc = Crc(data);
    f.CSize = f.USize = static_cast<uint32_t>(data.size());
    a.Local.push_back(static_cast<int64_t>(a.Zip.size()));
    // appended, not "m" + ...: MinGW's GCC 12 warns falsely (-Wrestrict) on that form here
    std::string name = "m";
    name += std::to_string(m);
    tools::PutLocalHeader(a.Zip, f, name);
    Append(a.Zip, data);
    crcs.push_back(f.Crc);
  }
  a.Central = static_cast<int64_t>(a.Zip.size());
  for (const TLayoutRecord& r : Records) {
    tools::TZipRecordFields f;
    const bool folder = r.Name.back() == '/';
    f.Crc = folder ? 0 : crcs[static_cast<size_t>(r.Member)];
    f.CSize = f.USize = folder ? 0 : static_cast<uint32_t>(MemberSizes[static_cast<size_t>(r.Member)] + r.Extra);
    f.ExtAttr = folder ? 0x10 : 0x20;
    f.Offset = static_cast<uint32_t>(a.Local[static_cast<size_t>(r.Member)]);
    tools::PutCentralHeader(a.Zip, f, r.Name);
  }
  tools::PutEndRecord(a.Zip, static_cast<uint16_t>(Records.size()),
                      static_cast<uint32_t>(static_cast<int64_t>(a.Zip.size()) - a.Central),
                      static_cast<uint32_t>(a.Central));
  return a;
}

// Which records share data with another, and where each member must end.
TEST(ZipHostileOverlap, EachMemberEndsBeforeTheNextLocalHeaderOrTheDirectory) {
  constexpr int kDir = -1;    // the member must end before the directory
  constexpr int kUnset = -2;  // a folder: not checked
  struct Case {
    const char* Why;
    std::vector<size_t> Members;
    std::vector<TLayoutRecord> Records;
    std::vector<bool> Overlaps;  // per record
    std::vector<int> EndsAt;     // per record: the member whose local header ends it, kDir or kUnset
  } cases[] = {
      {"members in order", {10, 20, 30}, {{"a", 0}, {"b", 1}, {"c", 2}}, {false, false, false}, {1, 2, kDir}},
      {"the directory lists them out of order",
       {10, 20, 30},
       {{"c", 2}, {"a", 0}, {"b", 1}},
       {false, false, false},
       {kDir, 1, 2}},
      {"two records at one member", {10, 10}, {{"a", 0}, {"b", 0}, {"c", 1}}, {true, true, false}, {1, 1, kDir}},
      {"five records at the last member",
       {10, 10},
       {{"a", 0}, {"b", 1}, {"c", 1}, {"d", 1}, {"e", 1}, {"f", 1}},
       {false, true, true, true, true, true},
       {1, kDir, kDir, kDir, kDir, kDir}},
      {"records at one member among others",
       {10, 10, 10},
       {{"x", 2}, {"a", 1}, {"b", 0}, {"c", 1}},
       {false, true, false, true},
       {kDir, 2, 1, 2}},
      // a member's room is its header, its name ("m0": 2 bytes) and its data
      {"data that runs over the next local header", {10, 10}, {{"a", 0, 20}, {"b", 1}}, {true, false}, {1, kDir}},
      {"data that fills its room exactly", {10, 10}, {{"a", 0, 2}, {"b", 1}}, {false, false}, {1, kDir}},
      {"data of the last member that runs into the directory", {10}, {{"a", 0, 40}}, {true}, {kDir}},
      {"a folder record at a member's offset", {10}, {{"d/", 0}, {"a", 0}}, {false, false}, {kUnset, kDir}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Why);
    const TLayoutArchive a = BuildLayout(c.Members, c.Records);
    Scene s(a.Zip);
    TZipRead zip(s.Zip);
    ASSERT_EQ(TErrorCode{}, ReadDir(zip).Code);
    ASSERT_EQ(static_cast<int>(c.Records.size()), zip.Directory().Count());
    for (size_t i = 0; i < c.Records.size(); ++i) {
      SCOPED_TRACE(c.Records[i].Name);
      const TPkHeader& h = *zip.Directory().Objects(static_cast<int>(i));
      EXPECT_EQ(c.Overlaps[i], h.Overlaps);
      const int64_t end = c.EndsAt[i] == kDir     ? a.Central
                          : c.EndsAt[i] == kUnset ? -1
                                                  : a.Local[static_cast<size_t>(c.EndsAt[i])];
      EXPECT_EQ(end, h.DataLimit);
    }
  }
}

// A directory of many records that all point at one member: checked at
// once, every record found overlapping, and each refused when extracted.
TEST(ZipHostileOverlap, ManyRecordsAtOneMemberAreAllRefused) {
  constexpr int kRecords = 30000;
  std::vector<TLayoutRecord> records;
  records.reserve(kRecords);
  for (int i = 0; i < kRecords; ++i) records.push_back({std::string("f").append(std::to_string(i)), 0});
  const TLayoutArchive a = BuildLayout({64}, records);
  Scene s(a.Zip);
  TZipRead zip(s.Zip);
  ASSERT_EQ(TErrorCode{}, ReadDir(zip).Code);
  ASSERT_EQ(kRecords, zip.Directory().Count());
  int overlapping = 0;
  for (const auto& item : zip.Directory()) overlapping += item.Header->Overlaps ? 1 : 0;
  EXPECT_EQ(kRecords, overlapping);
  for (int i : {0, kRecords / 2, kRecords - 1}) {
    const Outcome o = Extract(zip, *zip.Directory().Objects(i), s.Target + "/" + zip.Directory().Strings(i));
    EXPECT_EQ(TErrorCode::Of(opZip, ecError, errCorrupt), o.Code) << o.Message;
    EXPECT_NE(std::string::npos, o.Message.find("overlaps another entry")) << o.Message;
  }
  EXPECT_TRUE(test::ListDir(s.Target).empty());
}

// ------------------------------------------------ a directory that is long to read

// A stop ends the reading of a long directory, from the handler the reader
// calls now and then; the directory then counts as unread. A stop before
// the read began is not one for it.
TEST(ZipLongDirectory, StopEndsItsReading) {
  constexpr int kRecords = 20000;
  std::vector<TLayoutRecord> records;
  for (int i = 0; i < kRecords; ++i) records.push_back({std::string("f").append(std::to_string(i)), 0});
  const TLayoutArchive a = BuildLayout({8}, records);
  Scene s(a.Zip);
  TZipRead zip(s.Zip);
  int calls = 0;
  zip.SetDirectoryPoll([&] {
    if (++calls == 1) zip.StopDirectoryRead();
  });
  const Outcome o = ReadDir(zip);
  EXPECT_EQ(TErrorCode::Of(opZip, ecError, errUserBreak), o.Code) << o.Message;
  EXPECT_EQ(1, calls);
  EXPECT_EQ(0, zip.Directory().Count());

  // read again, to its end: the handler is called all along the way
  calls = 0;
  zip.SetDirectoryPoll([&] { ++calls; });
  zip.StopDirectoryRead();
  ASSERT_EQ(TErrorCode{}, ReadDir(zip).Code);
  EXPECT_EQ(kRecords, zip.Directory().Count());
  EXPECT_GE(calls, 4);
}

// ----------------------------------------------------------- deflate bombs

// 64 MiB of zeros deflate to about 64 KiB; the headers say 4 KiB.
Bytes BombPlain() { return Bytes(64u << 20, 0); }

TEST(ZipHostileBomb, OutputPastTheDeclaredSizeStopsAtOnce) {
  const Bytes plain = BombPlain();
  const Bytes packed = tools::DeflateRaw(plain, 1);
  ASSERT_LT(packed.size(), plain.size() / 100);

  std::vector<Member> members;
  Member declared = Deflated("bomb.bin", {});
  declared.Data = packed;
  declared.CSize = packed.size();
  declared.USize = 4096;
  declared.Crc = Crc(plain);  // a true CRC: only the size gives it away
  members.push_back(declared);
  // the same with a data descriptor: the small size comes from the directory
  Member deferred = declared;
  deferred.Name = "deferred.bin";
  deferred.Flags |= 0x0008;
  members.push_back(deferred);
  // an AES member whose plaintext is the bomb
  const std::string pwd = "bomb password";
  Member aes = declared;
  aes.Name = "aes.bin";
  aes.Data = tools::EncryptStream(pwd, 3, packed);
  aes.Method = 99;
  aes.Flags |= 0x0001;
  aes.Crc = 0;
  aes.CSize = aes.Data.size();
  PutLe16(aes.Extra, 0x9901);
  PutLe16(aes.Extra, 7);
  PutLe16(aes.Extra, 2);
  aes.Extra.push_back('A');
  aes.Extra.push_back('E');
  aes.Extra.push_back(3);
  PutLe16(aes.Extra, 8);
  members.push_back(aes);

  Scene s(Build(members).Bytes_);
  TZipRead zip(s.Zip, pwd);
  ASSERT_TRUE(ZipOk(zip.ReadDirectory()));
  for (int i = 0; i < zip.Directory().Count(); ++i) {
    SCOPED_TRACE(zip.Directory().Strings(i));
    const std::string dest = s.Target + "/" + zip.Directory().Strings(i);
    Outcome o = Extract(zip, *zip.Directory().Objects(i), dest);
    // corrupt data, told at once: not a CRC or size mismatch found at the end
    EXPECT_EQ(TErrorCode::Of(opZip, ecError, errCorrupt), o.Code);
    EXPECT_EQ(GetErrorText(TErrorCode::Of(ecError, errCorrupt)) + ": size differs from the size in the header",
              o.Message);
    EXPECT_FALSE(FileExistsLong(dest));
  }
  EXPECT_TRUE(test::ListDir(s.Target).empty());
  s.ExpectParentClean();
}

TEST(ZipHostileBomb, HonestLargeMemberStillExtracts) {
  // the guard stops only a lie: the same data with its true size comes out whole
  const Bytes plain(8u << 20, 0);
  Member m = Deflated("big.bin", plain);
  Scene s(Build({m}).Bytes_);
  TZipRead zip(s.Zip);
  ASSERT_TRUE(ZipOk(zip.ReadDirectory()));
  EXPECT_EQ(TErrorCode{}, Extract(zip, *zip.Directory().Objects(0), s.Target + "/big.bin").Code);
  EXPECT_EQ(static_cast<int64_t>(plain.size()), GetFileSize64(s.Target + "/big.bin"));
  s.ExpectParentClean();
}

}  // namespace
}  // namespace tsr
