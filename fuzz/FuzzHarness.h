// The code paths the fuzz targets drive, shared with the regression test so
// that a kept input goes through exactly what found it.
//
// Each function takes one input and a work folder. The input is written to
// <Work>/in.bin; anything extracted goes below <Work>/t. The answer is empty
// when every invariant held, otherwise a line saying which one broke:
// something written beside the target, an error code from the wrong
// operation, a failed member that left a file, a text function that broke
// its own rule. Crashes, leaks and undefined behaviour are the sanitizers'.
#pragma once
#include <dirent.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "crypto/AesLib.h"
#include "engine/RestoreMain.h"
#include "util/Endian.h"
#include "util/ErrorCodes.h"
#include "platform/FileLayer.h"
#include "concurrency/OwnerQueue.h"
#include "platform/Stream.h"
#include "util/TextFormat.h"
#include "format/gzip/GzFile.h"
#include "codec/Inflate64.h"
#include "codec/RawInflate.h"
#include "format/zip/ZipArchive.h"
#include "format/zip/ZipFileList.h"
#include "format/zip/ZipEntry.h"
#include "format/zip/ZipNames.h"
#include "format/zip/ZipProbe.h"
#include "format/zip/ZipCrypto.h"
#include "writers/ZipRecords.h"

namespace tsr::fuzz {

// The password of every seed and of every decryptor the targets make.
inline const std::string kPassword = "fuzz-password";
// Small transfer buffers put chunk boundaries inside small inputs.
inline constexpr int kBufSize = 0x1000;
// At most this many directory entries are extracted per input.
inline constexpr int kMaxEntries = 8;

inline std::vector<std::string> Names(const std::string& Dir) {
  std::vector<std::string> out;
  if (DIR* d = ::opendir(Dir.c_str())) {
    while (dirent* e = ::readdir(d)) {
      std::string n = e->d_name;
      if (n != "." && n != "..") out.push_back(n);
    }
    ::closedir(d);
  }
  std::sort(out.begin(), out.end());
  return out;
}

inline bool WriteInput(const std::string& Path, const uint8_t* Data, size_t Size) {
  FILE* f = std::fopen(Path.c_str(), "wb");
  if (!f) return false;
  bool ok = Size == 0 || std::fwrite(Data, 1, Size, f) == Size;
  return std::fclose(f) == 0 && ok;
}

// Prepares <Work>/in.bin and an empty <Work>/t.
inline std::string Prepare(const std::string& Work, const uint8_t* Data, size_t Size) {
  std::error_code ec;
  std::filesystem::remove_all(Work + "/t", ec);
  std::filesystem::create_directories(Work + "/t", ec);
  if (!WriteInput(Work + "/in.bin", Data, Size)) return "cannot write the input file";
  return {};
}

// Nothing may appear beside the input and the target.
inline std::string CheckWork(const std::string& Work) {
  auto names = Names(Work);
  if (names != std::vector<std::string>{"in.bin", "t"}) {
    std::string all;
    for (auto& n : names) all += " " + n;
    return "written outside the target:" + all;
  }
  return {};
}

// A failure of the reader carries the zip operation and a message.
inline std::string CheckZipError(const TZipResult& e) {
  if (e.Ok()) return {};
  if (e.Code.Operation() != opZip) return "a failure without the zip operation";
  if (e.Text.empty()) return "a failure without a message";
  return {};
}

// (a) The directory reader: every result is a directory or a failure.
inline std::string RunZipDirectory(const std::string& Work, const uint8_t* Data, size_t Size) {
  if (auto r = Prepare(Work, Data, Size); !r.empty()) return r;
  TZipRead zip(Work + "/in.bin", std::string(), 0, kBufSize);
  const TZipResult read = zip.ReadDirectory();
  if (!read.Ok()) {
    if (auto r = CheckZipError(read); !r.empty()) return r;
    return CheckWork(Work);
  }
  const TZipFileList& dir = zip.Directory();
  for (int i = 0; i < dir.Count(); ++i) {
    const TPkHeader* h = dir.Objects(i);
    if (!h) return "directory entry without a header";
    if (dir.IndexOf(dir.Strings(i)) < 0) return "listed name not found by its own lookup";
    if (dir.IndexOfOffset(h->Offset) < 0) return "listed offset not found by its own lookup";
    (void)IsSafeZipName(dir.Strings(i));
    (void)h->FileAttr();
  }
  return CheckWork(Work);
}

// (b) Local header and member extraction, through the directory and, for
// an input that is only a member, straight at offset 0.
inline std::string RunZipExtract(const std::string& Work, const uint8_t* Data, size_t Size) {
  if (auto r = Prepare(Work, Data, Size); !r.empty()) return r;
  const std::string target = Work + "/t";
  auto extractOne = [&](auto&& call, const std::string& dest) -> std::string {
    const TZipResult e = call(dest);
    if (e.Ok()) return {};
    if (auto r = CheckZipError(e); !r.empty()) return r;
    // a failed member leaves nothing behind (the data of a warning is complete)
    if (!e.Code.IsWarning() && FileExistsLong(dest, false) && !DirectoryExistsLong(dest, false))
      return "a failed member left a file: " + e.Text;
    return {};
  };
  {
    TZipRead zip(Work + "/in.bin", kPassword, 0, kBufSize);
    if (auto r = CheckZipError(zip.ReadDirectory()); !r.empty()) return r;
    const TZipFileList& dir = zip.Directory();
    const int n = std::min(dir.Count(), kMaxEntries);
    for (int i = 0; i < n; ++i) {
      const TPkHeader& h = *dir.Objects(i);
      const std::string dest = target + "/m" + std::to_string(i);
      if (h.IsLink()) {
        // a link is made only with a relative text that stays inside the target
        const std::string rel = "l/k" + std::to_string(i);
        if (auto r = CheckZipError(zip.ExtractLink(h, target, rel)); !r.empty()) return r;
        std::error_code ec;
        const std::string text = std::filesystem::read_symlink(target + "/" + rel, ec).string();
        if (!ec) {
          if (text.empty() || text[0] == '/') return "a link with an absolute text was made: " + text;
          size_t climbs = 0;
          bool named = false;
          for (const auto& part : std::filesystem::path(text)) {
            if (part == "..") {
              if (named || ++climbs > 1) return "a link that leaves the target was made: " + text;
            } else if (part != "." && !part.empty()) {
              named = true;
            }
          }
        }
        continue;
      }
      std::string r = extractOne([&](const std::string& d) { return zip.ExtractToFile(h, d); }, dest);
      if (r.empty())
        r = extractOne([&](const std::string& d) { return zip.ExtractToFile(h.Offset, h.TimeStamp, h.Attr, d); },
                       dest + "b");
      if (!r.empty()) return r;
    }
  }
  {
    // no directory read: the offset is checked against the whole file
    TZipRead zip(Work + "/in.bin", kPassword, 0, kBufSize);
    std::string r = extractOne([&](const std::string& d) { return zip.ExtractToFile(0, 0, 0, d); }, target + "/raw");
    if (!r.empty()) return r;
  }
  return CheckWork(Work);
}

// (f) One member of each method the reader unpacks (stored, deflate, bzip2,
// LZMA, xz, zstd), plain or under traditional encryption. The input is
//   byte 0: bits 0-2 the method (taken modulo 6), bit 4 breaks the check
//           byte, bit 5 sets the LZMA end-marker flag, bit 6 the data
//           descriptor flag, bit 7 encrypts the member with kPassword;
//   bytes 1-4: the declared size (below 1 MiB), bytes 5-8: the CRC;
//   the rest: the member data (for an encrypted member its plaintext,
//   which the harness puts behind the 12-byte header and encrypts).
inline constexpr uint16_t kFuzzMethods[] = {0, 8, 12, 14, 93, 95};

inline std::vector<uint8_t> MethodArchive(const uint8_t* Data, size_t Size) {
  std::vector<uint8_t> z;
  if (Size < 9) return z;
  const uint8_t mode = Data[0];
  tools::TZipRecordFields f;
  f.Method = kFuzzMethods[(mode & 7) % 6];
  f.USize = GetLe32(Data + 1) & 0xFFFFF;
  f.Crc = GetLe32(Data + 5);
  f.DosTime = 0x5A8C6000;
  if (mode & 0x20) f.Flags |= 2;
  if (mode & 0x40) f.Flags |= 8;
  std::vector<uint8_t> member(Data + 9, Data + Size);
  if (mode & 0x80) {
    f.Flags |= 1;
    std::vector<uint8_t> head(12, 0x5A);
    head[11] = (f.Flags & 8) ? static_cast<uint8_t>(f.DosTime >> 8) : static_cast<uint8_t>(f.Crc >> 24);
    if (mode & 0x10) head[11] ^= 1;
    member.insert(member.begin(), head.begin(), head.end());
    TZipCryptoKeys keys;
    ZipCryptoInit(&keys, kPassword.data(), kPassword.size());
    ZipCryptoEncrypt(&keys, member.data(), member.size());
  }
  f.CSize = static_cast<uint32_t>(member.size());
  f.MadeBy = 0x031E;        // made on Unix
  f.ExtAttr = 0x81A40000u;  // a regular file, rw-r--r--
  tools::PutLocalHeader(z, f, "m");
  z.insert(z.end(), member.begin(), member.end());
  const uint32_t cd = static_cast<uint32_t>(z.size());
  tools::PutCentralHeader(z, f, "m");
  tools::PutEndRecord(z, 1, static_cast<uint32_t>(z.size()) - cd, cd);
  return z;
}

inline std::string RunZipMethods(const std::string& Work, const uint8_t* Data, size_t Size) {
  const std::vector<uint8_t> zip = MethodArchive(Data, Size);
  if (zip.empty()) return {};
  if (auto r = Prepare(Work, zip.data(), zip.size()); !r.empty()) return r;
  const std::string dest = Work + "/t/m";
  TZipRead z(Work + "/in.bin", kPassword, 0, kBufSize);
  if (const TZipResult read = z.ReadDirectory(); !read.Ok()) return "the harness archive was refused: " + read.Text;
  if (z.Directory().Count() != 1) return "the one-member archive lists " + std::to_string(z.Directory().Count());
  const TPkHeader& h = *z.Directory().Objects(0);
  const TZipResult e = z.ExtractToFile(h, dest);
  if (e.Ok()) {
    // success means every declared byte came out
    if (GetFileSize64(dest) != h.USize) return "a member restored with a size other than the declared one";
  } else {
    if (auto r = CheckZipError(e); !r.empty()) return r;
    if (FileExistsLong(dest, false)) return "a failed member left a file: " + e.Text;
  }
  return CheckWork(Work);
}

inline TEncryption& SharedDecryptor() {
  static TEncryption enc(kPassword, 0, kBufSize);
  return enc;
}

// (c) The gzip member header and the unpack worker (plain and encrypted bodies).
inline std::string RunGzMember(const std::string& Work, const uint8_t* Data, size_t Size) {
  if (auto r = Prepare(Work, Data, Size); !r.empty()) return r;
  {
    TMemoryStream mem(std::vector<uint8_t>(Data, Data + Size));
    std::string name;
    uint32_t time = 0;
    bool encrypted = false;
    int64_t csize = 0, usize = 0;
    const TErrorCode code = ReadGzHeader(mem, name, time, encrypted, csize, usize);
    if (!code.Ok() && code != TErrorCode::Of(errGzHeader) && code != TErrorCode::Of(errRead))
      return "ReadGzHeader answered " + std::to_string(code.Value());
    if (code.Ok() && (mem.Position() < 10 || mem.Position() > static_cast<int64_t>(Size)))
      return "ReadGzHeader left the stream outside the member";
  }
  TGzFileInfo info;
  (void)GetGzFileInfo(Work + "/in.bin", info);
  const std::string dest = Work + "/t/out";
  TErrorCode code;
  {
    TGUnZipThread worker(Work + "/in.bin", dest, &SharedDecryptor(), true, kBufSize);
    worker.Resume();
    worker.WaitFor();
    code = worker.ErrorCode();
  }
  if (!code.Ok() && code.Operation() != opGunzip)
    return "unpack code without the gunzip operation: " + std::to_string(code.Value());
  if (code.Ok() && GetFileSize64(dest) / 1032 > static_cast<int64_t>(Size))
    return "more output than deflate can give from the input";
  const auto left = Names(Work + "/t");
  // a warning (time or attributes) still leaves complete data; codes 8 and 4 carry no category
  const bool failed = !code.Ok() && !code.IsWarning();
  if (failed ? !left.empty() : left != std::vector<std::string>{"out"}) {
    std::string all;
    for (auto& n : left) all += " " + n;
    return "unexpected files in the target after code " + std::to_string(code.Value()) + ":" + all;
  }
  return CheckWork(Work);
}

// (d) The encrypted stream reader with a fixed password: the whole input as
// one stream, then the same stream announced longer than the source.
inline std::string RunEncStream(const std::string& Work, const uint8_t* Data, size_t Size) {
  (void)Work;
  TEncryption& enc = SharedDecryptor();
  const std::vector<uint8_t> bytes(Data, Data + Size);
  TMemoryStream src(bytes), out;
  // a second key mode whose verifier also matches starts the output afresh
  const bool ok = enc.DecryptStream(src, &out, static_cast<int64_t>(Size), 0, [&] {
    out.Data().clear();
    return out.Seek(0, SEEK_SET) == 0;
  });
  const int64_t overhead = enc.GetHeaderSize() + enc.GetTrailerSize();
  if (ok && out.Size() != static_cast<int64_t>(Size) - overhead) return "plaintext length differs from the stream's";
  if (ok && src.Position() != static_cast<int64_t>(Size)) return "a good stream was not read to its end";
  if (out.Size() > static_cast<int64_t>(Size)) return "more plaintext than input";
  TMemoryStream again(bytes);
  if (enc.DecryptStream(again, nullptr, static_cast<int64_t>(Size) + 17))
    return "a stream shorter than announced was accepted";
  return {};
}

// (e) SplitZipPath and the text functions over arbitrary strings. The first
// bytes choose the numbers; the rest splits at NUL bytes into texts.
inline std::string RunText(const std::string& Work, const uint8_t* Data, size_t Size) {
  (void)Work;
  if (Size < 9) return {};
  const int maxLen = static_cast<int8_t>(Data[0]) * 2;
  int64_t size = 0;
  std::memcpy(&size, Data + 1, 8);
  std::vector<std::string> parts(3);
  size_t k = 0;
  for (size_t i = 9; i < Size; ++i) {
    if (Data[i] == 0 && k < 2)
      ++k;
    else
      parts[k] += static_cast<char>(Data[i]);
  }
  const std::string& a = parts[0];

  std::string path = a, inner;
  if (SplitZipPath(path, inner)) {
    if (a.compare(0, path.size(), path) != 0) return "SplitZipPath: the archive is not a prefix of the path";
    if (FoldCase(ExtractExtNoDot(path)) != "zip" && !IsZipArchive(path))
      return "SplitZipPath: the archive neither ends in .zip nor ends like one";
    if (!inner.empty() && a.size() != path.size() + 1 + inner.size()) return "SplitZipPath: lost characters";
  } else if (path != a || !inner.empty()) {
    return "SplitZipPath changed its arguments without finding an archive";
  }

  const std::string shortened = ShortenPath(a, maxLen);
  (void)shortened;
  const std::string ext = ExtractExtNoDot(a), base = RemoveExt(a);
  if (a.compare(0, base.size(), base) != 0) return "RemoveExt: not a prefix";
  if (base.size() != a.size() && base + "." + ext != a) return "RemoveExt and ExtractExtNoDot disagree";
  const std::string changed = ChangeExt(a, parts[1]);
  if (changed.compare(0, base.size(), base) != 0) return "ChangeExt: lost the base";
  (void)MakeFileName(a, parts[1], parts[2]);
  (void)IsAbsolutePath(a);
  std::string s = a;
  if (ReadKeyPrefix(s, "lang")) {
    if (s.size() >= a.size() || a.compare(a.size() - s.size(), s.size(), s) != 0)
      return "ReadKeyPrefix: the rest is not a suffix";
  } else if (s != a) {
    return "ReadKeyPrefix changed a text it refused";
  }
  if (SizeToStr(size).empty()) return "SizeToStr: empty";
  return {};
}

// (g) The Deflate64 decoder. Byte 0 chooses how the rest, a raw stream, is
// cut: the stream is decoded once whole into large buffers and once in
// pieces of 1 to 16 input bytes into output buffers of 1 to 556 bytes; both
// must end the same way with the same bytes. A stream that ends is then
// packed as a method-9 member, which must restore to exactly those bytes.
inline constexpr size_t kMaxInflate64Out = 1 << 20;  // output looked at per input

struct TInflate64Result {
  int End = 0;  // 1 the stream ended, -1 damaged, 0 the input ran out, 2 the output limit
  std::vector<uint8_t> Out;
  std::string Broken;
};

inline TInflate64Result Inflate64Pieces(const uint8_t* Data, size_t Size, size_t InPiece, size_t OutPiece) {
  TInflate64Result res;
  TInflate64 dec;
  if (!dec.Init()) {
    res.Broken = "Init failed";
    return res;
  }
  std::vector<uint8_t> buf(OutPiece);
  size_t given = 0;
  const uint8_t* in = Data;
  size_t inLen = 0;
  for (;;) {
    if (inLen == 0 && given < Size) {
      in = Data + given;
      inLen = std::min(InPiece, Size - given);
      given += inLen;
    }
    uint8_t* out = buf.data();
    size_t outLen = buf.size();
    const size_t inBefore = inLen;
    const int r = dec.Step(in, inLen, out, outLen);
    const size_t produced = buf.size() - outLen;
    if (inLen > inBefore || produced > buf.size()) {
      res.Broken = "Step moved its counts the wrong way";
      return res;
    }
    res.Out.insert(res.Out.end(), buf.data(), buf.data() + produced);
    if (res.Out.size() >= kMaxInflate64Out) {
      res.Out.resize(kMaxInflate64Out);
      res.End = 2;
      return res;
    }
    if (r < 0 || r == 1) {
      res.End = r;
      return res;
    }
    if (inLen == inBefore && produced == 0) {
      if (inLen > 0) {
        res.Broken = "Step made no progress on the input it had";
        return res;
      }
      if (given == Size) return res;  // everything given: cut short
    }
  }
}

inline std::string RunDeflate64(const std::string& Work, const uint8_t* Data, size_t Size) {
  if (Size < 1) return {};
  const size_t inPiece = 1 + (Data[0] & 15u), outPiece = 1 + 37u * (Data[0] >> 4);
  const TInflate64Result whole = Inflate64Pieces(Data + 1, Size - 1, Size, 1 << 16);
  const TInflate64Result cut = Inflate64Pieces(Data + 1, Size - 1, inPiece, outPiece);
  if (!whole.Broken.empty()) return whole.Broken;
  if (!cut.Broken.empty()) return cut.Broken;
  // the output limit may cut one run at a symbol and the other later, and
  // damage may drop the output decoded just before it: compare what both saw
  if (whole.End != 2 && cut.End != 2 && whole.End != cut.End)
    return "the stream ended differently when cut into pieces";
  const size_t common = std::min(whole.Out.size(), cut.Out.size());
  if (!std::equal(whole.Out.begin(), whole.Out.begin() + static_cast<long>(common), cut.Out.begin()))
    return "different output when cut into pieces";
  if ((whole.End == 0 || whole.End == 1) && whole.End == cut.End && whole.Out.size() != cut.Out.size())
    return "output of another length when cut into pieces";
  if (whole.End != 1) return {};

  tools::TZipRecordFields f;
  f.Method = 9;
  f.USize = static_cast<uint32_t>(whole.Out.size());
  f.Crc = Crc32Update(0, whole.Out.data(), whole.Out.size());
  f.CSize = static_cast<uint32_t>(Size - 1);
  f.DosTime = 0x5A8C6000;
  f.MadeBy = 0x031E;
  f.ExtAttr = 0x81A40000u;
  std::vector<uint8_t> z;
  tools::PutLocalHeader(z, f, "m");
  z.insert(z.end(), Data + 1, Data + Size);
  const uint32_t cd = static_cast<uint32_t>(z.size());
  tools::PutCentralHeader(z, f, "m");
  tools::PutEndRecord(z, 1, static_cast<uint32_t>(z.size()) - cd, cd);
  if (auto r = Prepare(Work, z.data(), z.size()); !r.empty()) return r;
  const std::string dest = Work + "/t/m";
  {
    TZipRead zip(Work + "/in.bin", std::string(), 0, kBufSize);
    TZipResult e = zip.ReadDirectory();
    if (e.Ok() && zip.Directory().Count() == 0) return "the one-member archive lists none";
    if (e.Ok()) e = zip.ExtractToFile(*zip.Directory().Objects(0), dest);
    if (!e.Ok()) return "a stream that ends was refused as a member: " + e.Text;
  }
  FILE* fp = std::fopen(dest.c_str(), "rb");
  if (!fp) return "the member left no file";
  std::vector<uint8_t> back(whole.Out.size() + 1);
  const size_t got = std::fread(back.data(), 1, back.size(), fp);
  std::fclose(fp);
  back.resize(got);
  if (back != whole.Out) return "the member restored other bytes than the decoder gave";
  return CheckWork(Work);
}

using TRunner = std::string (*)(const std::string&, const uint8_t*, size_t);

struct TTarget {
  const char* Name;
  TRunner Run;
};

inline constexpr TTarget kTargets[] = {
    {"zip_directory", RunZipDirectory}, {"zip_extract", RunZipExtract}, {"zip_methods", RunZipMethods},
    {"gz_member", RunGzMember},         {"enc_stream", RunEncStream},   {"text", RunText},
    {"deflate64", RunDeflate64},
};

}  // namespace tsr::fuzz
