/*
 * Builds gzip files in memory, or with the system's gzip tools, and checks how their headers are
 * read and how TGUnZipThread restores them. Test bodies assemble a member from header, deflate
 * body and trailer, write it to a temporary folder, and run the worker on the test's own thread
 * through RunWorker, mostly by way of Unpack. A restore is judged by its error code, the bytes of
 * the destination, the recorded progress notes and what is left in the folders. Failure cases
 * usually put known text in the destination first, because a failed job has to leave an existing
 * file as it was. Where TMPDIR is redirected, the test's own folder has to be created before the
 * redirection.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "crypto/AesLib.h"
#include "support/TestSupport.h"
#include "util/Endian.h"
#include "concurrency/OwnerQueue.h"
#include "format/ExtFileTools.h"
#include "workers/WorkerTestSupport.h"
#include "writers/EncWriter.h"
#include "writers/GzWriter.h"
#include "writers/WriterPrims.h"

namespace tsr {
namespace {

using test::TempDir;
using tools::TGzOptions;
using workertest::TempLeftovers;
using workertest::TRoomStream;

// The header options and most TEncryption objects use this same password, so an encrypted case
// restores unless it deliberately brings another password or a damaged body.
const std::string kPwd = "correct horse";

// One progress report of a worker. A job opens with the negated total, and later reports carry a
// running count: 1000 bytes of output give -1000 first and 1000 last. For empty data the opening
// report is -0, which is 0, so the sign alone does not tell the two kinds apart there.
struct Note {
  TFileAction action;
  int64_t count;
};

// Runs a held worker's job to its end on this thread, recording its notifications.
std::vector<Note> RunWorker(TCopyThread& w, const std::function<void(TCopyThread&, const Note&)>& also = {}) {
  // The handler captures this local vector by reference, so it may run only until this function
  // returns. RunHere and WaitFor both finish before that.
  std::vector<Note> notes;
  w.SetOnProgress([&](TFileAction a, int64_t c) {
    // The note is stored before the extra callback sees it. The callback gets a reference into the
    // vector, which the next push_back may invalidate, so it must copy what it wants to keep.
    notes.push_back({a, c});
    if (also) also(w, notes.back());
  });
  // here, on the thread that owns its queue: each count reaches the handler as it is made
  w.OwnerQueue().SetOwner();
  w.RunHere();
  w.WaitFor();
  return notes;
}

TErrorCode Unpack(const std::string& src, const std::string& dst, TEncryption* enc = nullptr,
                  std::vector<Note>* notes = nullptr, std::string* reason = nullptr) {
  // The worker lives just for this call, so the notes and the reason are copied out before it is
  // destroyed. They are filled in for failed jobs too, which lets a test look at the progress of a
  // job that ended in an error.
  TGUnZipThread w(src, dst, enc, true);
  auto n = RunWorker(w);
  if (notes) *notes = n;
  if (reason) *reason = w.Reason();
  return w.ErrorCode();
}

// Text lines and random blocks in turn: compressible, but not trivially.
std::vector<uint8_t> MixedData(size_t n, uint32_t seed = 7) {
  // The same n and seed are meant to give the same bytes, so a test can build its expected output
  // again. A different seed changes the random blocks but not the text lines.
  std::vector<uint8_t> out;
  out.reserve(n);
  auto noise = test::RandomBytes(n, seed);
  size_t line = 0;
  while (out.size() < n) {
    std::string t = "line " + std::to_string(line++) + ": the quick brown fox jumps over the lazy dog\n";
    out.insert(out.end(), t.begin(), t.end());
    // The counter was already raised, so noise follows the 16th line, the 32nd and so on. Fifteen
    // lines take 785 bytes, so n must be at least 786 to get here. The offset is below n / 2, so
    // with n = 786 the block ends at 392 + 300 = 692 at the latest, inside the noise.
    if (line % 16 == 0)
      out.insert(out.end(), noise.begin() + (line * 97) % (n / 2), noise.begin() + (line * 97) % (n / 2) + 300);
  }
  // The loop stops at the first line or block that reaches n, which usually overshoots, so the
  // tail is cut to give exactly n bytes.
  out.resize(n);
  return out;
}

#ifdef _WIN32
// Windows has no unnamed files: one held open (also one deleted on close)
// keeps its name in its folder until the last handle goes.
std::vector<std::string> OpenFilesIn(const std::string& dir) { return test::ListDir(dir); }
#else
// Files this process holds open whose path lies in `dir` (unnamed ones too).
std::vector<std::string> OpenFilesIn(const std::string& dir) {
  // The links in /proc/self/fd name the file behind each descriptor. On Linux an unnamed or
  // deleted file still shows a path in its folder there, which a plain folder listing would miss.
  std::vector<std::string> out;
  for (const auto& fd : test::ListDir("/proc/self/fd")) {
    char buf[4096];
    // readlink writes no terminating zero, so the returned length builds the string.
    ssize_t n = ::readlink(("/proc/self/fd/" + fd).c_str(), buf, sizeof buf - 1);
    // A descriptor can be closed between the listing and this call, such as the one that read the
    // folder itself. Its link can then no longer be read and is passed over.
    if (n <= 0) continue;
    std::string target(buf, static_cast<size_t>(n));
    // The added slash keeps a sibling out: for /tmp/a, the file /tmp/a/x matches and /tmp/ab/x
    // does not.
    if (target.rfind(dir + "/", 0) == 0) out.push_back(target);
  }
  return out;
}
#endif

// Points TMPDIR at a fresh folder for the lifetime of the object.
class ScopedTmpDir {
 public:
  // FDir is a member, so its folder is created before this body runs and still lands under the old
  // TMPDIR. A TempDir that should stay outside the redirected folder has to be declared before
  // this object.
  ScopedTmpDir() {
    const char* old = std::getenv(test::kTempFolderVariable);
    FHad = old != nullptr;
    // The value is copied before the variable is changed, because setting it may invalidate the
    // pointer that getenv returned.
    if (old) FOld = old;
    test::SetEnv(test::kTempFolderVariable, FDir.Path());
  }
  // The variable is put back before the members are destroyed, so it has stopped pointing at FDir
  // by the time that folder object goes.
  ~ScopedTmpDir() {
    if (FHad)
      test::SetEnv(test::kTempFolderVariable, FOld);
    else
      test::UnsetEnv(test::kTempFolderVariable);
  }
  const std::string& Path() const { return FDir.Path(); }

 private:
  TempDir FDir;
  std::string FOld;
  // Tells an unset variable from one set to an empty string. FOld is empty in both cases, but the
  // first has to be unset again and the second set.
  bool FHad = false;
};

// The first vector is taken by value, so nested calls can hand their temporary result on without
// copying it, and a named argument stays unchanged for later cases.
std::vector<uint8_t> Cat(std::vector<uint8_t> a, const std::vector<uint8_t>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

std::vector<uint8_t> Le32(uint32_t v) {
  std::vector<uint8_t> b;
  PutLe32(b, v);
  return b;
}

// The eight bytes that end a gzip member: CRC-32 of the unpacked data, then its length modulo
// 2^32, both little-endian. A length of 5000 is 0x1388 and is stored as 88 13 00 00.
std::vector<uint8_t> Trailer(const std::vector<uint8_t>& data) {
  return Cat(Le32(tools::Crc32(0, data.data(), data.size())), Le32(uint32_t(data.size())));
}

// ---------------------------------------------------------------- header

TEST(GzFile, ExtensionTests) {
  // The rows fix three rules: case does not matter, just the last extension counts, and it has to
  // belong to the file name. So x.gz.bak and d.gz/plain are not gzip files, f.enc.gz is gzip and
  // not enc, and a bare .gz still counts.
  struct Case {
    const char* name;
    bool gz, gze, enc;
  } cases[] = {
      {"a.gz", true, false, false},        {"dir/A.GZ", true, false, false},  {"A.GZE", false, true, false},
      {"x.tar.gz", true, false, false},    {"x.gz.bak", false, false, false}, {"noext", false, false, false},
      {"d.gz/plain", false, false, false}, {"f.Enc", false, false, true},     {"f.enc.gz", true, false, false},
      {".gz", true, false, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(IsGzFile(c.name), c.gz) << c.name;
    EXPECT_EQ(IsGzeFile(c.name), c.gze) << c.name;
    EXPECT_EQ(IsEncFile(c.name), c.enc) << c.name;
  }
}

// Reads back headers made by the writer and checks the five outputs of ReadGzHeader together with
// the stream position. The body is not unpacked here.
TEST(GzFile, HeaderFieldsFromOurWriter) {
  const auto data = MixedData(5000);
  struct Case {
    const char* label;
    TGzOptions opt;
    std::string name;  // as decoded
  };
  TGzOptions named;
  named.Name = "r\xC3\xA9sum\xC3\xA9.txt";
  named.MTime = 1700000000;
  // The name is stored as single Windows-1252 bytes under host system 0, and the reader has to
  // return it as UTF-8: the byte E9 becomes C3 A9.
  TGzOptions ansi;
  ansi.Name = "r\xE9sum\xE9.txt";  // Windows-1252 bytes
  ansi.Os = 0;
  TGzOptions all = named;
  all.Comment = "a comment";
  all.HeaderCrc = true;
  // Without the size subfield the reader has to work out both sizes itself, the compressed one
  // from the length of the stream and the uncompressed one from the trailer. The expectations are
  // the same as for the other rows.
  TGzOptions nosize = named;
  nosize.SizeField = false;
  TGzOptions enc = named;
  enc.Password = kPwd;
  Case cases[] = {{"plain", TGzOptions{}, ""},
                  {"utf8 name", named, "r\xC3\xA9sum\xC3\xA9.txt"},
                  {"ansi name", ansi, "r\xC3\xA9sum\xC3\xA9.txt"},
                  {"comment and hcrc", all, "r\xC3\xA9sum\xC3\xA9.txt"},
                  {"no size field", nosize, "r\xC3\xA9sum\xC3\xA9.txt"},
                  {"encrypted", enc, "r\xC3\xA9sum\xC3\xA9.txt"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    auto bytes = tools::GzipBytes(data, c.opt);
    // The two sizes passed here are placeholders. They fill fixed 64-bit fields, so they do not
    // change the length of the header.
    auto headerLen = static_cast<int64_t>(tools::GzHeaderBytes(c.opt, 1, 1).size());
    TMemoryStream s(bytes);
    // The outputs start with values that differ from the expected ones, so a field that
    // ReadGzHeader leaves untouched makes the test fail.
    std::string name = "stale";
    uint32_t t = 1;
    // Starts as the opposite of the expected result: true for a plain member and false for an
    // encrypted one.
    bool encrypted = !c.opt.Password.empty() ? false : true;
    int64_t cs = -1, us = -1;
    ASSERT_EQ(ReadGzHeader(s, name, t, encrypted, cs, us), TErrorCode{});
    // The stream has to be left on the first byte of the body, because that is where the data is
    // read from next.
    EXPECT_EQ(s.Position(), headerLen);
    EXPECT_EQ(name, c.name);
    EXPECT_EQ(t, c.opt.MTime);
    EXPECT_EQ(encrypted, !c.opt.Password.empty());
    // The compressed size is what remains of the file after the header and the 8 trailer bytes.
    // For the encrypted row this covers the whole encrypted stream, not just the deflate data in
    // it.
    EXPECT_EQ(cs, static_cast<int64_t>(bytes.size()) - headerLen - 8);
    EXPECT_EQ(us, 5000);
  }
}

TEST(GzFile, SizeSubfieldIsReadAndOddExtraFieldsAreSkipped) {
  const auto data = MixedData(3000);
  const auto deflated = tools::DeflateRaw(data);
  const int64_t bodyDefault = static_cast<int64_t>(deflated.size());
  // Writes the ten fixed header bytes by hand with flag 0x04, which announces an extra field,
  // followed by its 16-bit length and content. This allows extra fields that the writer itself
  // does not make.
  auto withExtra = [&](const std::vector<uint8_t>& extra) {
    std::vector<uint8_t> h = {0x1F, 0x8B, 8, 0x04, 0, 0, 0, 0, 0, 3};
    PutLe16(h, static_cast<uint16_t>(extra.size()));
    return Cat(Cat(Cat(h, extra), deflated), Trailer(data));
  };
  // The subfield with the sizes takes 20 bytes: a two-byte id, the length 16, then the compressed
  // and the uncompressed size as 64-bit little-endian numbers.
  auto sizes = [](int64_t c, int64_t u) {
    std::vector<uint8_t> v = {0x01, 0x00, 16, 0};
    PutLe64(v, uint64_t(c));
    PutLe64(v, uint64_t(u));
    return v;
  };
  // The sizes are taken from the subfield when it comes first and is complete. A size of 0 falls
  // back to the value worked out from the file, separately for each of the two, so sizes(0, 22)
  // gives the real body length and 22. The first row uses different bytes in one number, so a
  // wrong byte order would show.
  struct Case {
    const char* label;
    std::vector<uint8_t> extra;
    int64_t cs, us;
  } cases[] = {
      {"size subfield", sizes(0x0102, 0x020304), 0x0102, 0x020304},
      {"size subfield and more", Cat(sizes(11, 22), {'A', 'B', 2, 0, 9, 9}), 11, 22},
      {"zero sizes count as absent", sizes(0, 0), bodyDefault, 3000},
      {"zero compressed size alone", sizes(0, 22), bodyDefault, 22},
      {"other first subfield",
       {'A', 'B', 16, 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16},
       bodyDefault,
       3000},
      {"shorter than 20", {0x01, 0x00, 6, 0, 1, 2, 3, 4, 5, 6}, bodyDefault, 3000},
      {"empty", {}, bodyDefault, 3000},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    TMemoryStream s(withExtra(c.extra));
    std::string name;
    uint32_t t;
    bool e;
    int64_t cs = 0, us = 0;
    ASSERT_EQ(ReadGzHeader(s, name, t, e, cs, us), TErrorCode{});
    // Ten fixed bytes and two length bytes come before the extra field, and the field is skipped
    // as a whole, including what follows the size subfield. The row with 20 + 6 extra bytes ends
    // at 38.
    EXPECT_EQ(s.Position(), 12 + static_cast<int64_t>(c.extra.size()));
    EXPECT_EQ(cs, c.cs);
    EXPECT_EQ(us, c.us);
  }
}

// Compares what ReadGzHeader alone can find with what the unpack worker reports for the same
// bytes, and checks that the destination survives in each case.
TEST(GzFile, BadHeaders) {
  const auto data = MixedData(2000);
  const auto good = tools::GzipBytes(data);
  // ReadGzHeader's codes carry no category; the worker adds its operation
  const TErrorCode kMagic = TErrorCode::Of(errGzHeader), kMagicStored = TErrorCode::Of(opGunzip, errGzHeader);
  const TErrorCode kShort = TErrorCode::Of(errRead), kShortStored = TErrorCode::Of(opGunzip, errRead);
  const TErrorCode kGood{}, kCorrupt = TErrorCode::Of(opGunzip, ecError, errCorrupt);
  // The two codes can differ on purpose. A name without its final zero or a body too short for a
  // trailer passes ReadGzHeader, and the worker then reports corrupt data. Input that ends inside
  // an announced field is a read error: the bytes FF 7F announce 32767 extra bytes where just 8
  // follow.
  struct Case {
    const char* label;
    std::vector<uint8_t> bytes;
    TErrorCode header;  // code of ReadGzHeader
    TErrorCode stored;  // code of the unpack worker
  } cases[] = {
      {"empty file", {}, kMagic, kMagicStored},
      {"shorter than 10 bytes", {0x1F, 0x8B, 8, 0, 0, 0, 0, 0, 0}, kMagic, kMagicStored},
      {"wrong magic", Cat({0x1F, 0x8C}, std::vector<uint8_t>(good.begin() + 2, good.end())), kMagic, kMagicStored},
      {"zip file", Cat({'P', 'K', 3, 4}, std::vector<uint8_t>(40, 0)), kMagic, kMagicStored},
      {"XLEN past the end",
       {0x1F, 0x8B, 8, 0x04, 0, 0, 0, 0, 0, 3, 0xFF, 0x7F, 1, 2, 3, 4, 5, 6, 7, 8},
       kShort,
       kShortStored},
      {"XLEN cut short", {0x1F, 0x8B, 8, 0x04, 0, 0, 0, 0, 0, 3, 30}, kShort, kShortStored},
      {"size subfield cut short", {0x1F, 0x8B, 8, 0x04, 0, 0, 0, 0, 0, 3, 20, 0, 1, 0, 16, 0, 5}, kShort, kShortStored},
      {"header CRC cut short", {0x1F, 0x8B, 8, 0x02, 0, 0, 0, 0, 0, 3, 0}, kShort, kShortStored},
      {"name without zero at the end",
       {0x1F, 0x8B, 8, 0x08, 0, 0, 0, 0, 0, 3, 'n', 'a', 'm', 'e', '.', 't', 'x', 't'},
       kGood,
       kCorrupt},
      {"body shorter than the trailer", {0x1F, 0x8B, 8, 0, 0, 0, 0, 0, 0, 3, 1, 2, 3, 4, 5}, kGood, kCorrupt},
      // the deflate data may not run into the last trailer
      {"no body, only a trailer", Cat({0x1F, 0x8B, 8, 0, 0, 0, 0, 0, 0, 3}, Trailer({})), kGood, kCorrupt},
  };
  TempDir dir;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    TMemoryStream s(c.bytes);
    std::string name;
    uint32_t t = 99;
    bool e;
    int64_t cs, us;
    EXPECT_EQ(ReadGzHeader(s, name, t, e, cs, us), c.header);
    // When the signature is rejected, the time must have been reset from 99 to 0. The rows that
    // end in a read error make no demand on it.
    if (c.header == TErrorCode::Of(errGzHeader)) {
      EXPECT_EQ(t, 0u);
    }
    // The first stream was moved by ReadGzHeader, so ReadGzInfo gets a fresh one at position 0.
    TMemoryStream again(c.bytes);
    TGzFileInfo info;
    // ReadGzInfo succeeds exactly when the header code is good, so it also accepts the rows whose
    // body is corrupt.
    EXPECT_EQ(ReadGzInfo(again, info), c.header.Ok());

    test::WriteFileBytes(dir / "bad.gz", c.bytes);
    test::WriteFileText(dir / "out", "keep me");
    EXPECT_EQ(Unpack(dir / "bad.gz", dir / "out"), c.stored);
    EXPECT_EQ(test::ReadFileText(dir / "out"), "keep me");
    EXPECT_TRUE(TempLeftovers(dir.Path()).empty());
  }
}

TEST(GzFile, GetGzFileInfo) {
  TempDir dir;
  TGzOptions opt;
  opt.Name = "inner.txt";
  opt.MTime = 1234567890;
  opt.Password = kPwd;
  const auto data = MixedData(10000);
  ASSERT_TRUE(tools::GzipToFile(data, dir / "f.gze", opt));
  TGzFileInfo info;
  // No password is passed in: the name, time and size of an encrypted file lie outside its
  // encrypted body and can be read without one.
  ASSERT_TRUE(GetGzFileInfo(dir / "f.gze", info));
  EXPECT_EQ(info.Filename, "inner.txt");
  EXPECT_EQ(info.UnixTime, 1234567890u);
  EXPECT_TRUE(info.Encrypted);
  EXPECT_EQ(info.USize, 10000);
  EXPECT_EQ(info.Attr, 0xFFFF);  // no "inner.txt" in the current folder
  // The same info object is passed again after a success, so here the return value tells whether
  // its content belongs to the file just asked for.
  EXPECT_FALSE(GetGzFileInfo(dir / "missing.gz", info));
  test::WriteFileText(dir / "text.gz", "not gzip at all");
  EXPECT_FALSE(GetGzFileInfo(dir / "text.gz", info));
}

// ---------------------------------------------------------------- unpack

TEST(GUnZipThread, PlainRoundTripsWithProgressTimesAndCrc) {
  // The sizes lie around the 0x80000-byte (524288) step of the output: nothing, less than one
  // step, exact multiples, and a little more. Three steps and a bit make 3 * 524288 + 12345 =
  // 1585209 bytes.
  struct Case {
    const char* label;
    std::vector<uint8_t> data;
    int level;
  } cases[] = {
      {"empty", {}, 1},
      {"small text", MixedData(1000), 1},
      {"three chunks and a bit", MixedData(3 * 0x80000 + 12345), 1},
      {"incompressible, level 0", test::RandomBytes(0x80000 + 5), 0},
      {"exact multiple of the buffer", MixedData(2 * 0x80000), 3},
      // the end of the stream sits in the inflater's bit buffer when the output fills
      {"zeros just past the buffer", std::vector<uint8_t>(0x80000 + 100, 0), 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    TempDir dir;
    TGzOptions opt;
    opt.Level = c.level;
    opt.Name = "ignored-name";
    opt.MTime = 1000;  // the file's own time wins
    ASSERT_TRUE(tools::GzipToFile(c.data, dir / "f.gz", opt));
    // The source file gets a time that differs from the 1000 in its header, so the check below
    // shows which of the two reached the output. The fraction of a second shows that the time is
    // not cut to whole seconds.
    TFileTimes t;
    t.Valid = true;
    t.LastWriteTime = {1500000000, 123000000};
    t.LastAccessTime = t.LastWriteTime;
    ASSERT_EQ(SetFileTimes(dir / "f.gz", t, false, false, true), 0);

    TGUnZipThread w(dir / "f.gz", dir / "out", nullptr, true);
    auto notes = RunWorker(w);
    ASSERT_EQ(w.ErrorCode(), TErrorCode{});
    EXPECT_EQ(w.ErrorType(), opGunzip);
    EXPECT_EQ(test::ReadFileBytes(dir / "out"), c.data);
    EXPECT_EQ(w.Crc(), tools::Crc32(0, c.data.data(), c.data.size()));
    EXPECT_EQ(GetFileTimes(dir / "out", false).LastWriteTime, t.LastWriteTime);
    EXPECT_TRUE(TempLeftovers(dir.Path()).empty());

    const int64_t size = static_cast<int64_t>(c.data.size());
    // Even an empty file gives two reports, the total and a final count, both 0.
    ASSERT_GE(notes.size(), 2u);
    EXPECT_EQ(notes[0].action, acUnCompress);
    EXPECT_EQ(notes[0].count, -size);
    int64_t last = 0;
    for (size_t i = 1; i < notes.size(); ++i) {
      EXPECT_EQ(notes[i].action, acUnCompress);
      // Counts may repeat but not fall, and two neighbours lie at most one 0x80000-byte step
      // apart, so the progress does not jump even when the output is written in large pieces.
      EXPECT_GE(notes[i].count, last);
      EXPECT_LE(notes[i].count - last, 0x80000);
      last = notes[i].count;
    }
    // A plain job counts unpacked bytes and has to end exactly on the total it announced.
    // Encrypted jobs count differently.
    EXPECT_EQ(last, size);
    // A lower bound that holds for the empty case too: 1585209 bytes need at least 3 + 1 reports,
    // and 0 bytes at least one.
    EXPECT_GE(notes.size(), static_cast<size_t>(size / 0x80000 + 1));
  }
}

TEST(GUnZipThread, TrailerAndSizeMismatches) {
  const auto data = MixedData(0x80000 + 4000);
  const auto good = tools::GzipBytes(data);
  // Changes one byte counted from the end of the file. The trailer is its last eight bytes, so 8
  // is the first CRC byte, 4 the lowest byte of the stored length and 1 the highest. Mask 0x80 on
  // the highest changes the length by 2^31.
  auto flipped = [&](size_t fromEnd, uint8_t mask) {
    auto b = good;
    b[b.size() - fromEnd] ^= mask;
    return b;
  };
  // Only the uncompressed size in the header is false here. The deflate data and the trailer agree
  // with each other, so the failure has to come from comparing the output with the subfield.
  auto withUSize = [&](int64_t usize) {
    auto deflated = tools::DeflateRaw(data);
    return Cat(Cat(tools::GzHeaderBytes(TGzOptions{}, int64_t(deflated.size()), usize), deflated), Trailer(data));
  };
  struct Case {
    const char* label;
    std::vector<uint8_t> bytes;
  } cases[] = {
      {"CRC byte", flipped(8, 0x01)},
      {"last ISIZE byte", flipped(1, 0x80)},
      {"first ISIZE byte", flipped(4, 0x01)},
      {"size subfield larger than the data", withUSize(int64_t(data.size()) + 1)},
      {"size subfield smaller than the data", withUSize(1000)},
      {"trailer cut off", std::vector<uint8_t>(good.begin(), good.end() - 3)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    TempDir dir;
    test::WriteFileBytes(dir / "f.gz", c.bytes);
    test::WriteFileText(dir / "out", "old");
    EXPECT_EQ(Unpack(dir / "f.gz", dir / "out"), TErrorCode::Of(opGunzip, ecError, errCorrupt));
    EXPECT_EQ(test::ReadFileText(dir / "out"), "old");
    EXPECT_TRUE(TempLeftovers(dir.Path()).empty());
  }
}

TEST(GUnZipThread, CorruptDeflateData) {
  const auto data = MixedData(200000);
  auto deflated = tools::DeflateRaw(data);
  // The compressed size is taken from the body actually used, so the header itself is valid and
  // the fault is met while inflating.
  auto member = [&](std::vector<uint8_t> body, int64_t usize) {
    return Cat(Cat(tools::GzHeaderBytes(TGzOptions{}, int64_t(body.size()), usize), body), Trailer(data));
  };
  // In the first deflate byte, bit 0 marks the last block and bits 1 and 2 hold the block type.
  // Setting both type bits leaves the final-block flag as it was.
  auto badType = deflated;
  badType[0] |= 0x06;                                                        // block type 3 does not exist
  auto badStored = std::vector<uint8_t>{0x01, 0x10, 0x00, 0x10, 0x00, 'x'};  // LEN and NLEN disagree
  // each declares a size its body could hold
  for (const auto& [body, usize] : {std::pair{badType, int64_t(data.size())}, std::pair{badStored, int64_t(16)}}) {
    TempDir dir;
    test::WriteFileBytes(dir / "f.gz", member(body, usize));
    test::WriteFileText(dir / "out", "old");
    // Data that cannot be inflated gives errRead. A stream that inflates but disagrees with its
    // trailer or declared size gives errCorrupt, as in the mismatch cases above.
    EXPECT_EQ(Unpack(dir / "f.gz", dir / "out"), TErrorCode::Of(opGunzip, ecError, errRead));
    EXPECT_EQ(test::ReadFileText(dir / "out"), "old");
    EXPECT_TRUE(TempLeftovers(dir.Path()).empty());
  }
}

// A source that does not exist and a destination that cannot be created have to give different
// codes, errNotFound and errCreate. The first job must not create its destination either.
TEST(GUnZipThread, MissingSourceAndEmptyDestination) {
  TempDir dir;
  EXPECT_EQ(Unpack(dir / "none.gz", dir / "out"), TErrorCode::Of(opGunzip, ecError, errNotFound));
  EXPECT_FALSE(FileExistsLong(dir / "out"));
  ASSERT_TRUE(tools::GzipToFile(MixedData(100), dir / "f.gz"));
  EXPECT_EQ(Unpack(dir / "f.gz", ""), TErrorCode::Of(opGunzip, ecError, errCreate));
  EXPECT_EQ(Unpack(dir / "f.gz", dir / "no-such-folder/out"), TErrorCode::Of(opGunzip, ecError, errCreate));
}

// Releasing write protection is the caller's decision (kept with
// --keep-protected); the worker never passes it by, as the copy worker.
TEST(GUnZipThread, WriteProtectedDestinationIsNeverReplacedByTheWorker) {
  TempDir dir;
  const auto data = MixedData(50000);
  ASSERT_TRUE(tools::GzipToFile(data, dir / "good.gz"));

  test::WriteFileText(dir / "out", "protected");
  // On POSIX the mode of a file does not stop a rename over it, since that depends on the folder.
  // The refusal therefore has to come from the worker's own check of the destination.
  ASSERT_EQ(::chmod((dir / "out").c_str(), 0444), 0);
  EXPECT_EQ(Unpack(dir / "good.gz", dir / "out"), TErrorCode::Of(opGunzip, ecError, errCreate));
  EXPECT_EQ(test::ReadFileText(dir / "out"), "protected");
  struct stat st;
  ASSERT_EQ(::stat((dir / "out").c_str(), &st), 0);
  // The mode must be unchanged as well, which rules out that the worker lifted the protection and
  // then failed later.
  EXPECT_EQ(st.st_mode & 0777, 0444u);

  ASSERT_EQ(::chmod((dir / "out").c_str(), 0644), 0);  // released by the caller
  EXPECT_EQ(Unpack(dir / "good.gz", dir / "out"), TErrorCode{});
  EXPECT_EQ(test::ReadFileBytes(dir / "out"), data);
}

// Cancels a plain and an encrypted job from inside the progress handler, then checks that the old
// destination stays and that nothing remains in either folder.
TEST(GUnZipThread, StopInTheMiddle) {
  for (bool encrypted : {false, true}) {
    SCOPED_TRACE(encrypted ? "encrypted" : "plain");
    TempDir dir;  // before TMPDIR moves
    ScopedTmpDir tmp;
    TGzOptions opt;
    if (encrypted) opt.Password = kPwd;
    // the encrypted one is over 1 MiB and decrypted in several chunks
    auto data = encrypted ? test::RandomBytes(6 * 0x80000) : MixedData(6 * 0x80000);
    ASSERT_TRUE(tools::GzipToFile(data, dir / "f.gz", opt));
    test::WriteFileText(dir / "out", "before");
    TEncryption enc(kPwd, 0, kTransferBufSize);
    TGUnZipThread w(dir / "f.gz", dir / "out", &enc, true);
    int running = 0;
    RunWorker(w, [&](TCopyThread& t, const Note& n) {
      // The opening report of a job with data is negative and does not count. The stop comes at
      // the second running count, while the output is six steps of 0x80000 bytes, so a large part
      // of the work is still ahead.
      if (n.count >= 0 && ++running == 2) t.CancelThread();
    });
    // A stop by the user carries no ecError category, unlike the failures in the other tests.
    EXPECT_EQ(w.ErrorCode(), TErrorCode::Of(opGunzip, errUserBreak));
    EXPECT_EQ(test::ReadFileText(dir / "out"), "before");
    // Comparing the whole listing catches a leftover under whatever name, not just names that
    // TempLeftovers knows. Files without a name are looked for separately, in the redirected
    // folder.
    EXPECT_EQ(test::ListDir(dir.Path()), (std::vector<std::string>{"f.gz", "out"}));
    EXPECT_TRUE(test::ListDir(tmp.Path()).empty());
    EXPECT_TRUE(OpenFilesIn(tmp.Path()).empty());
  }
}

// An output of many buffers: a write that fails anywhere, even the very
// last one, fails the job and keeps the old file, and every member is still
// checked, however the writes are spread over threads.
TEST(GUnZipThread, LargeOutputFailuresKeepTheOldFile) {
  // Nine MiB are eighteen steps of 0x80000 bytes, so a failure in the middle comes with many
  // buffers behind it and ahead of it.
  const auto big = MixedData(9 << 20, 11), small = MixedData(3000, 12);
  const auto bigGz = tools::GzipBytes(big), smallGz = tools::GzipBytes(small);
  auto badSmall = smallGz;
  badSmall[badSmall.size() - 8] ^= 1;  // its CRC
  const auto total = static_cast<int64_t>(big.size());
  // members that stay larger than the read-ahead's threshold when packed
  const auto noiseA = test::RandomBytes(5 << 20, 13), noiseB = test::RandomBytes(5 << 20, 14);
  // Random bytes barely compress, so these members stay at about 5 MiB each, while the packed text
  // is much smaller than its data.
  const auto noiseGzA = tools::GzipBytes(noiseA), noiseGzB = tools::GzipBytes(noiseB);
  auto badNoiseA = noiseGzA;
  badNoiseA[badNoiseA.size() - 8] ^= 1;
  // Dropping 1000 bytes removes the trailer and the end of the deflate data as well, so the second
  // member ends in the middle of its stream.
  const std::vector<uint8_t> cutNoiseB(noiseGzB.begin(), noiseGzB.end() - 1000);
  struct Case {
    const char* label;
    std::vector<uint8_t> bytes;
    // Number of bytes the destination takes before writing fails. With total - 1 the very last
    // byte is the one that does not fit, so an error in the final write must reach the job's
    // result too.
    int64_t room;  // -1: no limit
    // Chooses how the limited stream fails: false is expected as errDiskFull, true as errWrite. It
    // has no effect when there is no limit.
    bool fail;
    std::vector<uint8_t> expected;  // with a code of 0
    TErrorCode code;
  } cases[] = {
      {"one large member", bigGz, -1, false, big, {}},
      {"a large member, then a small one", Cat(bigGz, smallGz), -1, false, Cat(big, small), {}},
      {"full disk in the middle", bigGz, total / 2 + 1, false, {}, TErrorCode::Of(opGunzip, ecError, errDiskFull)},
      {"write failure in the middle", bigGz, total / 2 + 1, true, {}, TErrorCode::Of(opGunzip, ecError, errWrite)},
      {"full disk at the last byte", bigGz, total - 1, false, {}, TErrorCode::Of(opGunzip, ecError, errDiskFull)},
      {"write failure at the last byte", bigGz, total - 1, true, {}, TErrorCode::Of(opGunzip, ecError, errWrite)},
      {"second member's CRC altered",
       Cat(bigGz, badSmall),
       -1,
       false,
       {},
       TErrorCode::Of(opGunzip, ecError, errCorrupt)},
      {"two members read ahead", Cat(noiseGzA, noiseGzB), -1, false, Cat(noiseA, noiseB), {}},
      {"a member read ahead between small ones",
       Cat(Cat(smallGz, noiseGzA), smallGz),
       -1,
       false,
       Cat(Cat(small, noiseA), small),
       {}},
      {"first member read ahead, its CRC altered",
       Cat(badNoiseA, noiseGzB),
       -1,
       false,
       {},
       TErrorCode::Of(opGunzip, ecError, errCorrupt)},
      {"second member read ahead, cut short",
       Cat(noiseGzA, cutNoiseB),
       -1,
       false,
       {},
       TErrorCode::Of(opGunzip, ecError, errCorrupt)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    TempDir dir;
    test::WriteFileBytes(dir / "f.gz", c.bytes);
    test::WriteFileText(dir / "out", "keep me");
    TGUnZipThread w(dir / "f.gz", dir / "out", nullptr, true);
    if (c.room >= 0) {
      // The limited stream wraps the same kind of temporary file the job would otherwise use. The
      // name comes back through temp, so the worker can still remove the file after the failure,
      // which the leftover check below relies on.
      w.SetDestFactory([&](const std::string& dest, std::string& temp) -> std::unique_ptr<TStream> {
        return std::make_unique<TRoomStream>(CreateTempBeside(dest, temp), c.room, c.fail);
      });
    }
    RunWorker(w);
    EXPECT_EQ(w.ErrorCode(), c.code);
    if (c.code.Ok()) {
      EXPECT_EQ(test::ReadFileBytes(dir / "out"), c.expected);
    } else {
      EXPECT_EQ(test::ReadFileText(dir / "out"), "keep me");
    }
    EXPECT_TRUE(TempLeftovers(dir.Path()).empty());
  }
  // stopped in the middle: the old file stays
  TempDir dir;
  test::WriteFileBytes(dir / "f.gz", bigGz);
  test::WriteFileText(dir / "out", "before");
  TGUnZipThread w(dir / "f.gz", dir / "out", nullptr, true);
  RunWorker(w, [&](TCopyThread& t, const Note& n) {
    // The opening report is negative, so it cannot trigger the stop. Counts that arrive after the
    // first third would ask for it again, so a repeated CancelThread has to be harmless.
    if (n.count >= total / 3) t.CancelThread();
  });
  EXPECT_EQ(w.ErrorCode(), TErrorCode::Of(opGunzip, errUserBreak));
  EXPECT_EQ(test::ReadFileText(dir / "out"), "before");
  EXPECT_TRUE(TempLeftovers(dir.Path()).empty());
}

// ---------------------------------------------------------------- encrypted

#ifdef _WIN32
// Bytes of the files in `dir` apart from `except`: there every file held
// open (the destination's temporary file while a job runs) has its name.
int64_t OpenBytesIn(const std::string& dir, const std::string& except) {
  int64_t total = 0;
  for (const auto& name : test::ListDir(dir))
    if (dir + "\\" + name != except) total += GetFileSize64(dir + "\\" + name);
  return total;
}
#else
// Bytes of the files this process holds open in `dir` apart from `except`
// (the destination's temporary file while a job runs).
int64_t OpenBytesIn(const std::string& dir, const std::string& except) {
  // A file open through two descriptors is counted twice, so the sum is good for telling nothing
  // from something rather than for an exact size.
  int64_t total = 0;
  for (const auto& fd : test::ListDir("/proc/self/fd")) {
    char buf[4096];
    const std::string link = "/proc/self/fd/" + fd;
    ssize_t n = ::readlink(link.c_str(), buf, sizeof buf - 1);
    if (n <= 0) continue;
    std::string target(buf, static_cast<size_t>(n));
    struct stat st;
    // The size is asked for through the descriptor's link, which leads to the open file even when
    // it has no name or has been deleted. Using the path text in target would fail for such files.
    // The source archive is open in the same folder and is left out by its name.
    if (target.rfind(dir + "/", 0) == 0 && target != except && ::stat(link.c_str(), &st) == 0) total += st.st_size;
  }
  return total;
}
#endif

// One pass: the body is decrypted and inflated straight into the
// destination's temporary file; nothing is staged in TMPDIR, whatever the
// size (the old store changed at 1 MiB of file).
TEST(GUnZipThread, EncryptedBodyIsInflatedAsItIsDecryptedWithNothingInTmpdir) {
  struct Case {
    const char* label;
    std::vector<uint8_t> data;
    // Used for the two rows on either side of 1 MiB, where the size of the whole archive matters
    // and not that of the data.
    int64_t fileSize;  // 0: as it comes; else padded to this size with the comment field
  } cases[] = {
      {"small", MixedData(20000), 0},
      {"two chunks", MixedData(0x80000 + 1000), 0},
      {"larger than 1 MiB", test::RandomBytes(0x180000, 3), 0},
      {"seven chunks", test::RandomBytes(0x340000, 4), 0},
      {"exactly 1 MiB of file", test::RandomBytes(1040000, 9), 0x100000},
      {"1 MiB and a byte of file", test::RandomBytes(1040000, 9), 0x100001},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    TempDir dir;  // before TMPDIR moves
    ScopedTmpDir tmp;
    TGzOptions opt;
    opt.Password = kPwd;
    if (c.fileSize > 0) {
      opt.KeyMode = 1;
      opt.Comment = "x";
      // The file is measured once with a comment of one character, then the comment is lengthened
      // by the bytes still missing. The + 1 counts the character already in the base. If the base
      // were 1040100 bytes, 1048576 would need 8476 more, so a comment of 8477 characters.
      const int64_t base = static_cast<int64_t>(tools::GzipBytes(c.data, opt).size());
      opt.Comment = std::string(static_cast<size_t>(c.fileSize - base + 1), 'x');
    }
    ASSERT_TRUE(tools::GzipToFile(c.data, dir / "f.gze", opt));
    const int64_t fileSize = GetFileSize64(dir / "f.gze");
    if (c.fileSize > 0) {
      // Confirms that the padding came out exact. Without this, the two rows meant to lie on the 1
      // MiB border could drift away from it unnoticed.
      ASSERT_EQ(fileSize, c.fileSize);
    }

    TEncryption enc(kPwd, 0, kTransferBufSize);
    TGUnZipThread w(dir / "f.gze", dir / "out", &enc, true);
    size_t inTmp = 0;
    std::vector<int64_t> writtenAtNote;  // destination bytes at each running count
    auto notes = RunWorker(w, [&](TCopyThread&, const Note& n) {
      // The highest number seen at a report is kept, since a temporary file used halfway through
      // would be gone again by the end. Named and open files are added up, so both kinds count.
      inTmp = std::max(inTmp, OpenFilesIn(tmp.Path()).size() + test::ListDir(tmp.Path()).size());
      if (n.count >= 0) writtenAtNote.push_back(OpenBytesIn(dir.Path(), dir / "f.gze"));
    });
    ASSERT_EQ(w.ErrorCode(), TErrorCode{});
    EXPECT_EQ(test::ReadFileBytes(dir / "out"), c.data);
    EXPECT_EQ(inTmp, 0u);
    EXPECT_TRUE(test::ListDir(tmp.Path()).empty());
    EXPECT_TRUE(TempLeftovers(dir.Path()).empty());
    // The decryptor reports before each chunk and hands the chunks to the
    // inflater's thread through three slots: by its fifth report the first
    // chunk has been inflated into the destination.
    ASSERT_FALSE(writtenAtNote.empty());
    // The first running count comes before the first chunk is passed on, so the destination is
    // still empty.
    EXPECT_EQ(writtenAtNote.front(), 0);
    // Index 4 is the fifth report. Four chunks have been handed over by then and the slots hold
    // three, so the first must have been taken out and inflated already. Earlier reports promise
    // nothing, because the inflater may be behind.
    for (size_t k = 4; k < writtenAtNote.size(); ++k) EXPECT_GT(writtenAtNote[k], 0) << k;
    // Four chunks make 0x200000 bytes. The row with more than that must reach a fifth report, or
    // the loop above would check nothing at all.
    if (c.data.size() > 0x200000) {
      EXPECT_GT(writtenAtNote.size(), 4u);
    }

    // one phase: (acDecrypt, true, -file size), then the decryptor's running counts
    ASSERT_GE(notes.size(), 2u);
    EXPECT_EQ(notes[0].action, acDecrypt);
    // Encrypted jobs announce the size of the archive, not of the unpacked data, because their
    // counts follow what the decryptor reads.
    EXPECT_EQ(notes[0].count, -fileSize);
    int64_t last = 0;
    for (size_t i = 1; i < notes.size(); ++i) {
      EXPECT_EQ(notes[i].action, acDecrypt);
      EXPECT_GE(notes[i].count, last);
      last = notes[i].count;
    }
    EXPECT_GT(last, 0);
    // A report comes before its chunk, so the last count stays below the announced file size. A
    // plain job, in contrast, ends exactly on its total.
    EXPECT_LT(last, fileSize);
    EXPECT_GE(notes.size(), static_cast<size_t>(fileSize / 0x80000 + 1));
  }
}

// A TMPDIR that cannot take a byte (full, or gone) does not matter to a
// .gze restore: only the target's folder is written.
TEST(GUnZipThread, EncryptedRestoreNeedsNoRoomInTmpdir) {
  TempDir dir;       // before TMPDIR moves
  ScopedTmpDir tmp;  // gives the old value back
  // This folder was not created, so an attempt to put a temporary file there would fail and the
  // restore with it. The redirecting object restores the original value at the end, whatever was
  // set in between.
  test::SetEnv(test::kTempFolderVariable, tmp.Path() + "/gone");
  TGzOptions opt;
  opt.Password = kPwd;
  const auto data = test::RandomBytes(0x200000, 17);
  ASSERT_TRUE(tools::GzipToFile(data, dir / "f.gze", opt));
  TEncryption enc(kPwd, 0, kTransferBufSize);
  EXPECT_EQ(Unpack(dir / "f.gze", dir / "out", &enc), TErrorCode{});
  EXPECT_EQ(test::ReadFileBytes(dir / "out"), data);
}

TEST(GUnZipThread, EncryptedFailuresKeepTheDestination) {
  const auto data = test::RandomBytes(0x140000, 5);  // over 1 MiB: the temporary file path too
  TGzOptions opt;
  opt.Password = kPwd;
  const auto good = tools::GzipBytes(data, opt);
  const size_t headerLen = tools::GzHeaderBytes(opt, 1, 1).size();
  auto flipped = good;
  // The offset is counted from the end of the header, so the change falls in the body and the
  // header still reads correctly.
  flipped[headerLen + 100] ^= 0x10;  // one byte of the encrypted data
  auto small = tools::GzipBytes(MixedData(3000), opt);
  auto smallFlipped = small;
  // The trailer takes the last 8 bytes, so 12 from the end is in the last four bytes of the
  // encrypted body.
  smallFlipped[small.size() - 12] ^= 0x01;  // in the authentication code
  TEncryption right(kPwd, 0, kTransferBufSize), wrong("wrong password", 0, kTransferBufSize);
  // The header matches the five-byte body and claims no more output than it could hold. It is
  // therefore accepted, and the failure comes from decrypting, unlike in the last row.
  const auto cutHead = tools::GzHeaderBytes(opt, 5, 100);  // sizes a 5-byte body could hold
  const auto cutBody = std::vector<uint8_t>(good.begin() + headerLen, good.begin() + headerLen + 5);
  struct Case {
    const char* label;
    std::vector<uint8_t> bytes;
    // Points at one of the two local objects above, which outlive the loop, or is null for a job
    // that gets no decryptor.
    TEncryption* enc;
    TErrorCode code = TErrorCode::Of(opGunzip, ecError, errDecrypt);
  } cases[] = {
      {"wrong password", good, &wrong},
      {"no decryptor", good, nullptr},
      {"flipped data byte", flipped, &right},
      {"flipped code byte, in memory", smallFlipped, &right},
      {"body cut to a few bytes", Cat(Cat(cutHead, cutBody), Trailer(data)), &right},
      // the header still declares the sizes of the whole body: a file cut short
      {"file cut after a few bytes of body",
       Cat(std::vector<uint8_t>(good.begin(), good.begin() + headerLen + 5), Trailer(data)), &right,
       TErrorCode::Of(opGunzip, errGzHeader)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    TempDir dir;  // before TMPDIR moves
    ScopedTmpDir tmp;
    test::WriteFileBytes(dir / "f.gze", c.bytes);
    test::WriteFileText(dir / "out", "old content");
    std::vector<Note> notes;
    EXPECT_EQ(Unpack(dir / "f.gze", dir / "out", c.enc, &notes), c.code);
    EXPECT_EQ(test::ReadFileText(dir / "out"), "old content");
    for (const auto& n : notes) EXPECT_EQ(n.action, acDecrypt);  // one pass: no phase of its own for the inflater
    EXPECT_TRUE(TempLeftovers(dir.Path()).empty());
    EXPECT_TRUE(test::ListDir(tmp.Path()).empty());
    EXPECT_TRUE(OpenFilesIn(tmp.Path()).empty());

    // without an existing file nothing appears either
    EXPECT_EQ(Unpack(dir / "f.gze", dir / "new", c.enc), c.code);
    // There was no earlier file to keep here, so the failed job must not leave an empty or partial
    // one under the final name.
    EXPECT_FALSE(FileExistsLong(dir / "new"));
  }
  // a wrong password fails before the data is read
  TempDir dir;
  ScopedTmpDir tmp;
  test::WriteFileBytes(dir / "f.gze", good);
  std::vector<Note> notes;
  ASSERT_EQ(Unpack(dir / "f.gze", dir / "out", &wrong, &notes), TErrorCode::Of(opGunzip, ecError, errDecrypt));
  // No positive count means that no data was consumed: the password is rejected before the body is
  // worked through. A running count of 0 is still allowed.
  for (const auto& n : notes) EXPECT_LE(n.count, 0) << int(n.action);
}

// Counts what reaches the destination; the job's data goes nowhere else.
class CountingStream : public TStream {
 public:
  // The counter belongs to the caller, because the stream is handed over to the worker and the
  // test reads the number after the job. It has to outlive the stream.
  explicit CountingStream(int64_t* Written) : FWritten(Written) {}
  int64_t Read(void*, int64_t) override { return -1; }
  // Reports complete success for each write, so the output limit must come from the worker and not
  // from a failing destination.
  int64_t Write(const void*, int64_t Count) override {
    *FWritten += Count;
    return Count;
  }
  // Answers just the question for the current position, which equals the number of bytes written.
  // Other moves fail, as nothing is stored to move within.
  int64_t Seek(int64_t Offset, int Whence) override { return Offset == 0 && Whence == SEEK_CUR ? *FWritten : -1; }
  int64_t Size() override { return *FWritten; }

 private:
  int64_t* FWritten;
};

// A member with our header (sizes as given, or none) around a body of
// deflate data, encrypted when a password is given, and a chosen trailer.
std::vector<uint8_t> Member(const std::vector<uint8_t>& deflated, bool sizeField, int64_t usize,
                            const std::vector<uint8_t>& trailer, const std::string& password = {}) {
  // With sizeField false, the length in the trailer is the declared size, which is why such cases
  // pass 0 for usize.
  TGzOptions opt;
  opt.SizeField = sizeField;
  opt.Password = password;
  // Encryption changes the length of the body, so the compressed size in the header is taken from
  // the result and not from the deflate data.
  const auto body = password.empty() ? deflated : tools::EncryptStream(password, 0, deflated);
  return Cat(Cat(tools::GzHeaderBytes(opt, int64_t(body.size()), usize), body), trailer);
}

// Unlike Trailer, this sets checksum and length separately, so a case can keep the correct CRC and
// give just a false length.
std::vector<uint8_t> TrailerWith(uint32_t crc, uint32_t isize) { return Cat(Le32(crc), Le32(isize)); }

// A size subfield that is negative, or more than the rest of the file can
// hold, is a corrupt header; a size of -1 used to switch the output limit off.
TEST(GzFile, NegativeOrImpossibleSizesAreACorruptHeader) {
  const auto data = MixedData(20000);
  const auto deflated = tools::DeflateRaw(data);
  const auto body = int64_t(deflated.size());
  // The body and the trailer are correct and agree with each other, so the sizes in the header are
  // the one thing a rejection can rest on.
  auto withSizes = [&](int64_t csize, int64_t usize, const std::string& pw) {
    TGzOptions opt;
    opt.Password = pw;
    const auto b = pw.empty() ? deflated : tools::EncryptStream(pw, 0, deflated);
    return Cat(Cat(tools::GzHeaderBytes(opt, csize, usize), b), Trailer(data));
  };
  // Past the header a plain file holds the body and 8 trailer bytes. At 1032 output bytes per
  // input byte, a size of (body + 100) * 1032 would need 100 bytes beyond the body, more than
  // there are.
  struct Case {
    const char* label;
    int64_t csize, usize;
  } cases[] = {
      {"uncompressed size -1", body, -1},
      {"uncompressed size most negative", body, INT64_MIN},
      {"compressed size -1", -1, int64_t(data.size())},
      {"uncompressed size beyond deflate's 1032 to 1", body, (body + 100) * 1032},
      {"uncompressed size 2^62", body, int64_t(1) << 62},
      {"compressed size larger than the file", body + 1000, int64_t(data.size())},
  };
  // Both list elements have to be of one type for the loop to compile, hence c_str(). Each is
  // turned into a std::string of its own.
  for (const std::string pw : {"", kPwd.c_str()}) {
    for (const auto& c : cases) {
      SCOPED_TRACE(std::string(c.label) + (pw.empty() ? ", plain" : ", encrypted"));
      const auto bytes = withSizes(c.csize, c.usize, pw);
      TMemoryStream s(bytes);
      std::string name;
      uint32_t t;
      bool e;
      int64_t cs, us;
      EXPECT_EQ(ReadGzHeader(s, name, t, e, cs, us), TErrorCode::Of(errGzHeader));
      TempDir dir;
      test::WriteFileBytes(dir / "f.gz", bytes);
      TGzFileInfo info;
      EXPECT_FALSE(GetGzFileInfo(dir / "f.gz", info));
      test::WriteFileText(dir / "out", "keep me");
      TEncryption enc(kPwd, 0, kTransferBufSize);
      // Though a decryptor is present, the code is the header error without ecError: the sizes are
      // rejected before the body is decrypted or inflated.
      EXPECT_EQ(Unpack(dir / "f.gz", dir / "out", &enc), TErrorCode::Of(opGunzip, errGzHeader));
      EXPECT_EQ(test::ReadFileText(dir / "out"), "keep me");
      EXPECT_EQ(test::ListDir(dir.Path()), (std::vector<std::string>{"f.gz", "out"}));
    }
  }
  // the largest size the rest of the file can hold is still a header
  TMemoryStream s(withSizes(body, body * 1032, ""));
  std::string name;
  uint32_t t;
  bool e;
  int64_t cs, us;
  EXPECT_EQ(ReadGzHeader(s, name, t, e, cs, us), TErrorCode{});
  // The limit itself is accepted, although this body really inflates to 20000 bytes. Reading the
  // header checks what is possible, and the true length shows when the data is unpacked.
  EXPECT_EQ(us, body * 1032);
}

// Output past the declared size ends the job at once, plain or encrypted,
// before the bytes past the limit are written.
TEST(GUnZipThread, OutputPastTheDeclaredSizeEndsAtOnce) {
  // 32 MiB of zeros deflate to about 32 KiB (at zlib's level 1 on Windows, to 143 KiB)
  const std::vector<uint8_t> data(32 << 20, 0);
  const auto deflated = tools::DeflateRaw(data, 2);
  // Guards the premise of the test: a small body with a huge output, so that the declared size is
  // what ends the job.
  ASSERT_LT(deflated.size(), 64u << 10);
  struct Case {
    const char* label;
    bool sizeField;
    // Goes into the size subfield where there is one, and into the trailer's length in every row.
    // The last row allows 0x80000 + 7 = 524295 bytes, so a whole step fits and the limit falls
    // just inside the next.
    int64_t declared;
    std::string password;
  } cases[] = {
      {"plain, size subfield", true, 1000, ""},
      {"encrypted, size subfield", true, 1000, kPwd},
      {"encrypted, ISIZE only", false, 1000, kPwd},
      {"encrypted, a chunk and a bit", true, 0x80000 + 7, kPwd},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    TempDir dir;
    const auto isize = static_cast<uint32_t>(c.declared);
    test::WriteFileBytes(dir / "f.gz",
                         Member(deflated, c.sizeField, c.declared,
                                TrailerWith(tools::Crc32(0, data.data(), data.size()), isize), c.password));
    int64_t written = 0;
    TEncryption enc(kPwd, 0, kTransferBufSize);
    TGUnZipThread w(dir / "f.gz", dir / "out", &enc, true);
    // The output is counted instead of stored. An empty temporary name goes with it, since there
    // is no file behind the stream.
    w.SetDestFactory([&](const std::string&, std::string& temp) -> std::unique_ptr<TStream> {
      temp.clear();
      return std::make_unique<CountingStream>(&written);
    });
    RunWorker(w);
    EXPECT_EQ(w.ErrorCode(), TErrorCode::Of(opGunzip, ecError, errCorrupt));
    // The data would inflate to 32 MiB, so a count within the declared size shows that the excess
    // was held back before writing and not merely noticed afterwards.
    EXPECT_LE(written, c.declared);
  }
}

// The inflated size of a .gze must be its declared size (the subfield,
// else ISIZE): a valid encrypted body around half a deflate stream, or a
// whole one of another length, fails and leaves nothing.
TEST(GUnZipThread, EncryptedSizeThatDiffersFromTheDeclaredOneFails) {
  const auto data = MixedData(700000);
  const auto deflated = tools::DeflateRaw(data);
  // The cut is made before encryption, so the encrypted body is complete and authentic. Just the
  // missing end of the deflate stream gives it away.
  const std::vector<uint8_t> half(deflated.begin(), deflated.begin() + long(deflated.size() / 2));
  const uint32_t crc = tools::Crc32(0, data.data(), data.size());
  const auto size = int64_t(data.size());
  // The declared size is wrong by a single byte in three rows, in both directions for the subfield
  // and upward for the trailer's length, so an approximate comparison would not pass.
  struct Case {
    const char* label;
    std::vector<uint8_t> bytes;
    TErrorCode code;
  } cases[] = {
      {"half a deflate stream, size subfield", Member(half, true, size, Trailer(data), kPwd),
       TErrorCode::Of(opGunzip, ecError, errCorrupt)},
      {"half a deflate stream, ISIZE only", Member(half, false, 0, Trailer(data), kPwd),
       TErrorCode::Of(opGunzip, ecError, errCorrupt)},
      {"declared one byte more", Member(deflated, true, size + 1, Trailer(data), kPwd),
       TErrorCode::Of(opGunzip, ecError, errCorrupt)},
      {"ISIZE one byte more", Member(deflated, false, 0, TrailerWith(crc, uint32_t(size + 1)), kPwd),
       TErrorCode::Of(opGunzip, ecError, errCorrupt)},
      {"declared one byte less", Member(deflated, true, size - 1, Trailer(data), kPwd),
       TErrorCode::Of(opGunzip, ecError, errCorrupt)},
      // the same bodies with honest sizes restore
      {"whole stream, size subfield", Member(deflated, true, size, Trailer(data), kPwd), {}},
      {"whole stream, ISIZE only", Member(deflated, false, 0, Trailer(data), kPwd), {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    TempDir dir;  // before TMPDIR moves
    ScopedTmpDir tmp;
    test::WriteFileBytes(dir / "f.gze", c.bytes);
    TEncryption enc(kPwd, 0, kTransferBufSize);
    EXPECT_EQ(Unpack(dir / "f.gze", dir / "new", &enc), c.code);
    if (c.code.Ok()) {
      EXPECT_EQ(test::ReadFileBytes(dir / "new"), data);
      // The checks below expect no new file, so they apply to the failing rows only.
      continue;
    }
    // Run first without a destination and then, below, with an existing one: the failure may
    // neither leave a new file nor touch the old one.
    EXPECT_EQ(test::ListDir(dir.Path()), std::vector<std::string>{"f.gze"});
    test::WriteFileText(dir / "out", "old content");
    EXPECT_EQ(Unpack(dir / "f.gze", dir / "out", &enc), c.code);
    EXPECT_EQ(test::ReadFileText(dir / "out"), "old content");
    EXPECT_EQ(test::ListDir(dir.Path()), (std::vector<std::string>{"f.gze", "out"}));
    EXPECT_TRUE(test::ListDir(tmp.Path()).empty());
  }
}

// make_collision.py: an AES-256 body whose salt also passes the AES-128
// check of its short password.
TEST(GUnZipThread, EncryptedBodyWhosePasswordCheckCollidesIsRetried) {
  const std::string data = std::string(TSR_TEST_DATA) + "/keymode-collision/";
  TempDir dir;  // before TMPDIR moves
  ScopedTmpDir tmp;
  const auto plain = test::ReadFileBytes(data + "plain.txt");
  // Stops the test if the expected text is empty, as the comparison below would then prove
  // nothing.
  ASSERT_FALSE(plain.empty());
  // The archive is copied into the test's folder, so the full listing below can show that the
  // retry left nothing beside it.
  test::WriteFileBytes(dir / "f.gze", test::ReadFileBytes(data + "aes256-checked-as-mode1.gze"));
  test::WriteFileText(dir / "out", "old content");
  TEncryption enc("collide", 0, kTransferBufSize);
  // The collision depends on this starting mode. If the password led straight to mode 3, the job
  // would succeed at once and the retry would go untested.
  ASSERT_EQ(enc.KeyMode(), 1);
  EXPECT_EQ(Unpack(dir / "f.gze", dir / "out", &enc), TErrorCode{});
  // The mode the stream was really decrypted with: the first attempt in mode 1 gave way to mode 3,
  // while the mode set from the password was 1.
  EXPECT_EQ(enc.StreamMode(), 3);
  EXPECT_EQ(test::ReadFileBytes(dir / "out"), plain);
  EXPECT_EQ(test::ListDir(dir.Path()), (std::vector<std::string>{"f.gze", "out"}));
  EXPECT_TRUE(test::ListDir(tmp.Path()).empty());
  // A password that fits in neither mode still has to end as a decryption error, so the retry must
  // not hide a wrong password.
  TEncryption wrong("collided", 0, kTransferBufSize);
  EXPECT_EQ(Unpack(dir / "f.gze", dir / "new", &wrong), TErrorCode::Of(opGunzip, ecError, errDecrypt));
  EXPECT_FALSE(FileExistsLong(dir / "new"));
}

// ---------------------------------------------------------------- real peers

TEST(GzInterop, MembersMadeByRealToolsUnpack) {
  struct Tool {
    const char* program;
    const char* command;  // %s: the input file
  } tools[] = {{"gzip", "gzip -c -6"}, {"pigz", "pigz -c -p 2"}, {"igzip", "igzip -c"}};
  const auto data = MixedData(0x80000 * 2 + 777);
  for (const auto& t : tools) {
    SCOPED_TRACE(t.program);
    // A missing tool counts as a failure here and the remaining tools still run, whereas the two
    // tests below are skipped when a tool is absent.
    if (!test::HaveProgram(t.program)) {
      ADD_FAILURE() << t.program << " is not installed";
      continue;
    }
    TempDir dir;
    test::WriteFileBytes(dir / "file.txt", data);
    // The shell gets the path in quotes, so a space in the temporary folder's name does not split
    // it. The member arrives through redirection, as the commands write to standard output.
    ASSERT_EQ(test::Run(std::string(t.command) + " '" + (dir / "file.txt") + "' > '" + (dir / "file.txt.gz") + "'"), 0);
    TGzFileInfo info;
    ASSERT_TRUE(GetGzFileInfo(dir / "file.txt.gz", info));
    EXPECT_FALSE(info.Encrypted);
    EXPECT_EQ(info.USize, static_cast<int64_t>(data.size()));
    if (std::string(t.program) == "gzip") {
      EXPECT_EQ(info.Filename, "file.txt");  // gzip stores the name
    }
    std::vector<Note> notes;
    EXPECT_EQ(Unpack(dir / "file.txt.gz", dir / "out", nullptr, &notes), TErrorCode{});
    EXPECT_EQ(test::ReadFileBytes(dir / "out"), data);
    ASSERT_FALSE(notes.empty());
    // These files have no size subfield of ours, so the total announced at the start has to come
    // from the length in the trailer.
    EXPECT_EQ(notes.front().count, -static_cast<int64_t>(data.size()));
  }
}

TEST(GzInterop, GzipReadsOurMembers) {
  if (!test::HaveProgram("gzip")) GTEST_SKIP() << "gzip is not installed";
  TempDir dir;
  const auto data = MixedData(0x80000 + 999);
  test::WriteFileBytes(dir / "src", data);
  TGzOptions full;
  full.Name = "src";
  full.MTime = 1600000000;
  full.Comment = "made by the writer";
  full.HeaderCrc = true;
  TGzOptions level0;
  level0.Level = 0;
  level0.SizeField = false;
  // Covers a default header, one with the optional fields filled in, and stored data without a
  // size subfield. The same m.gz is written anew in each round.
  for (const auto& opt : {TGzOptions{}, full, level0}) {
    ASSERT_TRUE(tools::GzipFile(dir / "src", dir / "m.gz", opt));
    EXPECT_EQ(test::Run("gzip -t '" + (dir / "m.gz") + "'"), 0);
    ASSERT_EQ(test::Run("gzip -dc '" + (dir / "m.gz") + "' > '" + (dir / "back") + "'"), 0);
    EXPECT_EQ(test::ReadFileBytes(dir / "back"), data);
    // the streaming writer patches the sizes in once it knows them
    TGzFileInfo info;
    ASSERT_TRUE(GetGzFileInfo(dir / "m.gz", info));
    EXPECT_EQ(info.USize, static_cast<int64_t>(data.size()));
    // The whole file less the header and the 8 trailer bytes. This must hold whether the size was
    // written into the subfield or worked out by the reader.
    EXPECT_EQ(info.CSize,
              GetFileSize64(dir / "m.gz") - static_cast<int64_t>(tools::GzHeaderBytes(opt, 1, 1).size()) - 8);
    // The same file is read by both programs, so the writer and the worker cannot agree on a
    // shared mistake that gzip would reject.
    EXPECT_EQ(Unpack(dir / "m.gz", dir / "ours"), TErrorCode{});
    EXPECT_EQ(test::ReadFileBytes(dir / "ours"), data);
  }
}

// Files of several members, as gzip, pigz and `cat a.gz b.gz` make them:
// every member is unpacked and checked, as gzip -d does.
TEST(GzInterop, EveryMemberOfAFileIsUnpackedAndChecked) {
  for (const char* program : {"gzip", "pigz"})
    if (!test::HaveProgram(program)) GTEST_SKIP() << program << " is not installed";
  TempDir dir;
  const auto big = MixedData(0x180000, 3);  // larger than the last member, whose ISIZE ends the file
  const auto small = MixedData(1000, 4);
  test::WriteFileBytes(dir / "big", big);
  test::WriteFileBytes(dir / "small", small);
  test::WriteFileBytes(dir / "empty", {});
  // Runs a tool on one of the prepared files and returns the member it made, so the cases below
  // can join real members byte by byte.
  auto tool = [&](const std::string& command, const std::string& file) {
    EXPECT_EQ(test::Run(command + " '" + (dir / file) + "' > '" + (dir / (file + ".gz")) + "'"), 0);
    return test::ReadFileBytes(dir / (file + ".gz"));
  };
  const auto gzBig = tool("gzip -c -6", "big"), gzSmall = tool("gzip -c", "small"), gzEmpty = tool("gzip -c", "empty");
  const auto pigzBig = tool("pigz -c -p 2", "big"), pigzSmall = tool("pigz -c -p 2", "small");
  const auto ours = tools::GzipBytes(big);  // with the size subfield
  // Works on a copy, so the members can be reused unchanged in other rows. As elsewhere, 8 from
  // the end is the CRC and 4 the length.
  auto flip = [](std::vector<uint8_t> b, size_t fromEnd) {
    b[b.size() - fromEnd] ^= 0x01;
    return b;
  };
  auto zeros = [](size_t n) { return std::vector<uint8_t>(n, 0); };
  auto marked = gzSmall;
  marked[3] |= 0x20;                         // a second member that says it is encrypted
  // In the joined file the small member follows the big one, so the small member's length is added
  // to the usual 8 to reach the big one's CRC.
  const size_t bigCrc = gzSmall.size() + 8;  // the first member's CRC, counted from the end

  struct Case {
    const char* label;
    std::vector<uint8_t> bytes;
    std::vector<uint8_t> expected;  // empty and code != 0: a failure
    TErrorCode code;
    // The count starts at the end of the last good member and includes zeros that come before
    // other bytes: 100 zeros and an x give 101. Rows without a text expect the reason to be empty.
    std::string reason = {};  // the failure's text beyond the code
  } cases[] = {
      {"cat big.gz small.gz", Cat(gzBig, gzSmall), Cat(big, small), TErrorCode{}},
      {"cat small.gz big.gz", Cat(gzSmall, gzBig), Cat(small, big), TErrorCode{}},
      {"an empty member between two", Cat(Cat(gzSmall, gzEmpty), gzSmall), Cat(small, small), TErrorCode{}},
      {"pigz members", Cat(pigzBig, pigzSmall), Cat(big, small), TErrorCode{}},
      {"our member with its size subfield, then gzip's", Cat(ours, gzSmall), Cat(big, small), TErrorCode{}},
      {"second member's CRC altered", Cat(gzBig, flip(gzSmall, 8)), {}, TErrorCode::Of(opGunzip, ecError, errCorrupt)},
      {"second member's ISIZE altered",
       Cat(gzBig, flip(gzSmall, 4)),
       {},
       TErrorCode::Of(opGunzip, ecError, errCorrupt)},
      {"first member's CRC altered",
       flip(Cat(gzBig, gzSmall), bigCrc),
       {},
       TErrorCode::Of(opGunzip, ecError, errCorrupt)},
      {"second member cut short",
       Cat(gzBig, std::vector<uint8_t>(gzSmall.begin(), gzSmall.end() - 20)),
       {},
       TErrorCode::Of(opGunzip, ecError, errCorrupt)},
      {"bytes after the last member",
       Cat(Cat(gzBig, gzSmall), {'j', 'u', 'n', 'k', 0, 0, 0, 0, 0, 0, 0, 0}),
       {},
       TErrorCode::Of(opGunzip, ecError, errCorrupt),
       "12 bytes after the end of the gzip data"},
      {"second member marked encrypted", Cat(gzBig, marked), {}, TErrorCode::Of(opGunzip, ecError, errCorrupt)},
      // the padding of tapes and disks
      {"one zero byte after the member", Cat(gzSmall, zeros(1)), small, TErrorCode{}},
      {"a block of zeros after two members", Cat(Cat(gzBig, gzSmall), zeros(512)), Cat(big, small), TErrorCode{}},
      {"more zeros than one read takes", Cat(gzSmall, zeros(200000)), small, TErrorCode{}},
      {"zeros of exactly two reads", Cat(gzSmall, zeros(0x20000)), small, TErrorCode{}},
      {"zeros after our member with its size subfield", Cat(ours, zeros(7)), big, TErrorCode{}},
      {"zeros, then a byte that is not zero",
       Cat(Cat(gzSmall, zeros(100)), {'x'}),
       {},
       TErrorCode::Of(opGunzip, ecError, errCorrupt),
       "101 bytes after the end of the gzip data"},
      // as gzip -d: padding ends the data, so a member after it is not read
      {"zeros, then a member",
       Cat(Cat(gzSmall, zeros(3)), gzSmall),
       {},
       TErrorCode::Of(opGunzip, ecError, errCorrupt),
       std::to_string(3 + gzSmall.size()) + " bytes after the end of the gzip data"},
      {"two bytes of a member's signature",
       Cat(gzSmall, {0x1F, 0x8B}),
       {},
       TErrorCode::Of(opGunzip, ecError, errCorrupt),
       "2 bytes after the end of the gzip data"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    test::WriteFileBytes(dir / "m.gz", c.bytes);
    // gzip -d is the reference: it agrees on success and on failure
    const int gzip = test::Run("gzip -dc '" + (dir / "m.gz") + "' > '" + (dir / "ref") + "' 2>/dev/null");
    // The folder is shared by all rows, so the destination is reset each time. Otherwise the
    // output of an earlier success could pass for a kept file.
    test::WriteFileText(dir / "out", "old content");
    std::vector<Note> notes;
    std::string reason;
    EXPECT_EQ(Unpack(dir / "m.gz", dir / "out", nullptr, &notes, &reason), c.code);
    EXPECT_EQ(c.reason, reason);
    if (c.code.Ok()) {
      EXPECT_EQ(gzip, 0);
      // gzip's own output is compared too, which confirms that the expected bytes of the row are
      // right before the worker is measured against them.
      EXPECT_EQ(test::ReadFileBytes(dir / "ref"), c.expected);
      EXPECT_EQ(test::ReadFileBytes(dir / "out"), c.expected);
      ASSERT_FALSE(notes.empty());
      // The count runs on across members and ends on their combined output. The announced total is
      // not checked, since the length at the end of the file covers just the last member.
      EXPECT_EQ(notes.back().count, static_cast<int64_t>(c.expected.size()));
    } else {
      EXPECT_NE(gzip, 0);
      EXPECT_EQ(test::ReadFileText(dir / "out"), "old content");
    }
    EXPECT_TRUE(TempLeftovers(dir.Path()).empty());
  }
}

}  // namespace
}  // namespace tsr
