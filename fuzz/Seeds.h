// The seed corpus of every fuzz target, made with the project's own writers.
#pragma once
#include <bzlib.h>
#include <lzma.h>
#include <zlib.h>
#include <zstd.h>

#include <cstring>
#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

#include "FuzzHarness.h"
#include "writers/Deflate64Writer.h"
#include "writers/EncWriter.h"
#include "writers/GzWriter.h"
#include "writers/ZipWriter.h"

namespace tsr::fuzz {

namespace seeds {

using Bytes = std::vector<uint8_t>;

inline Bytes Text(const std::string& s) { return Bytes(s.begin(), s.end()); }

// The same n gives the same bytes. A word of 8 characters repeats, and each stretch of 97 bytes
// adds 0, 1 or 2 to it in turn, so the data packs well without being one plain repeat: byte 0 is
// 'r', byte 97 is 'e' + 1 = 'f'.
inline Bytes Pattern(size_t n) {
  Bytes b(n);
  for (size_t i = 0; i < n; ++i) b[i] = static_cast<uint8_t>("restore "[i % 8] + (i / 97) % 3);
  return b;
}

// AllSeeds takes archives out of this list by index, [1] to cut its one member out and [2] to join
// archives, so new ones belong at the end.
inline std::vector<Bytes> ZipSeeds() {
  using tsr::tools::TZipEntrySpec;
  const uint32_t dos = 0x5A8C6000;
  auto entry = [&](std::string name, Bytes data, bool deflate, std::string pwd = {}, int strength = 3) {
    TZipEntrySpec e;
    e.Name = std::move(name);
    e.Data = std::move(data);
    e.Deflate = deflate;
    e.Password = std::move(pwd);
    e.AesStrength = strength;
    e.DosTime = dos;
    return e;
  };
  std::vector<Bytes> seeds;
  seeds.push_back(tsr::tools::BuildZip({}));
  seeds.push_back(tsr::tools::BuildZip({entry("a.txt", Pattern(600), true)}));
  seeds.push_back(tsr::tools::BuildZip(
      {entry("stored.bin", Pattern(100), false), entry("dir/", {}, false), entry("dir/empty", {}, false)}));
  for (int strength = 1; strength <= 3; ++strength)
    seeds.push_back(tsr::tools::BuildZip({entry("secret.txt", Pattern(300), true, kPassword, strength)}));
  // An encrypted and a plain member share one archive, so a reader has to decide member by member
  // whether the password applies.
  seeds.push_back(
      tsr::tools::BuildZip({entry("s.bin", Pattern(40), false, kPassword, 1), entry("plain.txt", Pattern(70), true)}));
  // 0x84 0x8A is not valid UTF-8. With the flag off the name has to be read in the DOS code page,
  // 437, where the two bytes are ä and è.
  TZipEntrySpec dos437 = entry("\x84\x8A.txt", Text("dos name"), false);
  dos437.Utf8Flag = false;
  seeds.push_back(tsr::tools::BuildZip({dos437}));
  return seeds;
}

inline Bytes Cat(std::initializer_list<Bytes> Parts) {
  Bytes out;
  for (const Bytes& p : Parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

// An AES-256 stream whose salt holds the AES-128 password check of the same
// password where an AES-128 reader looks for it: that check matches, the
// code does not, and the reader must go on to AES-256.
inline Bytes CollidingStream(const std::string& Pw, const Bytes& Plain) {
  Bytes salt(8);
  // A fixed salt keeps the stream the same on each run: 5, 42, 79 and so on, the last one 7 * 37 +
  // 5 = 264 wrapping to 8.
  for (size_t i = 0; i < salt.size(); ++i) salt[i] = static_cast<uint8_t>(i * 37 + 5);
  tsr::tools::TEncWriter probe(Pw, 1);
  // Header returns the salt with the password check behind it; the loop then fills this up to the
  // 16 bytes of an AES-256 salt. Both writers need the same Pw, or the check inside the salt would
  // not match.
  salt = probe.Header(salt);
  while (salt.size() < 16) salt.push_back(static_cast<uint8_t>(salt.size() * 11 + 3));
  tsr::tools::TEncWriter w(Pw, 3);
  return tsr::tools::SealStream(w, w.Header(salt), Plain);
}

inline std::vector<Bytes> GzSeeds() {
  using tsr::tools::TGzOptions;
  std::vector<Bytes> seeds;
  TGzOptions plain;
  plain.Name = "a.txt";
  seeds.push_back(tsr::tools::GzipBytes(Pattern(700), plain));
  TGzOptions bare;
  bare.SizeField = false;
  seeds.push_back(tsr::tools::GzipBytes(Text("x"), bare));
  seeds.push_back(tsr::tools::GzipBytes({}, bare));
  TGzOptions full;
  full.Name = "n\xe4me";
  full.Os = 0;
  full.Comment = "comment";
  full.HeaderCrc = true;
  full.MTime = 1700000000;
  seeds.push_back(tsr::tools::GzipBytes(Pattern(5000), full));
  TGzOptions enc;
  enc.Name = "secret.txt";
  enc.Password = kPassword;
  seeds.push_back(tsr::tools::GzipBytes(Pattern(400), enc));
  // Name and password stay as set for the seed before; this member is encrypted although it holds
  // no data.
  enc.KeyMode = 3;
  seeds.push_back(tsr::tools::GzipBytes({}, enc));
  // several members in one file, as gzip -d reads them
  const Bytes first = tsr::tools::GzipBytes(Pattern(900), plain);
  const Bytes second = tsr::tools::GzipBytes(Text("second member"), bare);
  const Bytes empty = tsr::tools::GzipBytes({}, bare);
  seeds.push_back(Cat({first, second}));
  // The empty member stands in the middle: a reader that takes "no output" for the end of the file
  // would miss the two members behind it.
  seeds.push_back(Cat({second, empty, tsr::tools::GzipBytes(Pattern(3000), full), second}));
  seeds.push_back(Cat({second, Text("trailing bytes")}));
  // a .gze whose AES-256 body also passes the AES-128 password check
  TGzOptions collide;
  collide.Password = kPassword;
  const Bytes plainData = Pattern(600);
  // Packed first, then encrypted. The body has to exist before the header, which records its
  // encrypted length.
  const Bytes body = CollidingStream(kPassword, tsr::tools::DeflateRaw(plainData));
  // 600 is the unpacked length and has to change together with plainData.
  Bytes gze = tsr::tools::GzHeaderBytes(collide, static_cast<int64_t>(body.size()), 600);
  gze.insert(gze.end(), body.begin(), body.end());
  // The CRC-32 and length that end a gzip member describe the unpacked data, so the last 8 bytes
  // of an unencrypted member with the same data fit here too.
  const Bytes tail = tsr::tools::GzipBytes(plainData, bare);
  gze.insert(gze.end(), tail.end() - 8, tail.end());
  seeds.push_back(gze);
  return seeds;
}

inline std::vector<Bytes> EncSeeds() {
  std::vector<Bytes> seeds;
  for (int mode : {0, 2, 3}) seeds.push_back(tsr::tools::EncryptStream(kPassword, mode, Pattern(50)));
  seeds.push_back(tsr::tools::EncryptStream(kPassword, 0, {}));
  seeds.push_back(tsr::tools::EncryptStream(kPassword, 0, Pattern(5000)));
  // Not kPassword: a reader that is given kPassword has to turn this stream down.
  seeds.push_back(tsr::tools::EncryptStream("another password", 0, Pattern(20)));
  seeds.push_back(CollidingStream(kPassword, Pattern(300)));
  return seeds;
}

inline std::vector<Bytes> TextSeeds() {
  // Lays out one input: maxLen in byte 0, size in bytes 1 to 8 in the machine's byte order, then
  // a, b and c with a zero byte after a and after b. The seed (-2, 0, "la:de", "", "") starts with
  // 0xFE and is 9 + 5 + 1 + 1 = 16 bytes long.
  auto seed = [](int8_t maxLen, int64_t size, const std::string& a, const std::string& b, const std::string& c) {
    Bytes out{static_cast<uint8_t>(maxLen)};
    // Makes room for the 8 bytes of size; the vector holds one byte until here, and memcpy does
    // not grow it.
    out.resize(9);
    std::memcpy(out.data() + 1, &size, 8);
    for (const std::string* s : {&a, &b, &c}) {
      out.insert(out.end(), s->begin(), s->end());
      // Compares addresses, not text: when b and c are both empty, b still gets its zero byte and
      // the fields stay apart.
      if (s != &c) out.push_back(0);
    }
    return out;
  };
  // The sizes lie on and just below steps of 1024 (1023, 1048575, 2^30, 2^40), with 0 and -1
  // besides. The paths mix drive, share and relative forms, several .zip parts in one path,
  // multi-byte names and bytes that are not UTF-8.
  return {
      seed(25, 1536, "D:/Backup/data.zip/docs/a.txt", ".cfg", "ini"),
      seed(10, 1073741824, "/srv/backup/data.ZIP", "", "gz"),
      seed(8, 1023, "C:/a/bb/ccc/file.txt", "txt", ""),
      seed(5, -1, "//server/share/dir/sub/file.txt", "x", "y"),
      seed(3, 1099511627776, "lang:de", "a.b", "ini"),
      seed(-2, 0, "la:de", "", ""),
      seed(20, 102400, "/a.zip/b.zip/c", "/abs", "ext"),
      seed(15, 1048575, "dir.d/file", "x.y", "z"),
      seed(12, 9, "\xc3\xa4\xc3\xb6/\xe2\x82\xac.zip/\xf0\x9f\x98\x80.txt", "\xff\xfe", ".enc"),
  };
}

// Members of every method the reader unpacks, made with the libraries'
// own compressors, as inputs of the zip_methods target.
inline Bytes Pack(uint16_t Method, const Bytes& Plain) {
  // Twice the input plus 1024 leaves room for data that does not shrink, so each encoder can
  // finish in one call; 700 bytes get 2424. A failed encoder or a method without a case gives an
  // empty result.
  Bytes out(Plain.size() * 2 + 1024);
  size_t n = 0;
  switch (Method) {
    case 0:
      return Plain;
    case 8: {
      z_stream s{};
      // Negative window bits make raw deflate data without the zlib header and checksum, which is
      // the form a zip member holds.
      if (deflateInit2(&s, 6, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY) != Z_OK) return {};
      s.next_in = const_cast<uint8_t*>(Plain.data());
      s.avail_in = static_cast<uInt>(Plain.size());
      s.next_out = out.data();
      s.avail_out = static_cast<uInt>(out.size());
      deflate(&s, Z_FINISH);
      n = s.total_out;
      deflateEnd(&s);
      break;
    }
    case 12: {
      unsigned len = static_cast<unsigned>(out.size());
      // len goes in as the room in out and comes back as the packed length.
      if (BZ2_bzBuffToBuffCompress(reinterpret_cast<char*>(out.data()), &len,
                                   const_cast<char*>(reinterpret_cast<const char*>(Plain.data())),
                                   static_cast<unsigned>(Plain.size()), 1, 0, 0) != BZ_OK)
        return {};
      n = len;
      break;
    }
    case 14: {
      // version 9.20, 5 property bytes, then raw LZMA data
      lzma_options_lzma opt;
      // The preset fills the whole of opt, so it has to come before the dictionary size is
      // changed.
      lzma_lzma_preset(&opt, 1);
      opt.dict_size = 1u << 16;
      lzma_filter filters[2] = {{LZMA_FILTER_LZMA1, &opt}, {LZMA_VLI_UNKNOWN, nullptr}};
      uint8_t props[5];
      if (lzma_properties_encode(filters, props) != LZMA_OK) return {};
      Bytes head = {9, 20, 5, 0, props[0], props[1], props[2], props[3], props[4]};
      if (lzma_raw_buffer_encode(filters, nullptr, Plain.data(), Plain.size(), out.data(), &n, out.size()) != LZMA_OK)
        return {};
      // The 9 header bytes push the packed data back, so n has to grow by 9 as well; otherwise the
      // final resize would cut off the last 9 packed bytes.
      out.insert(out.begin(), head.begin(), head.end());
      n += head.size();
      break;
    }
    case 93:
      n = ZSTD_compress(out.data(), out.size(), Plain.data(), Plain.size(), 3);
      // An error comes back as a huge size_t, which must not reach the resize below.
      if (ZSTD_isError(n)) return {};
      break;
    case 95:
      // Writes a complete .xz stream, not raw LZMA2. n is the write position in out, so it has to
      // start at 0.
      if (lzma_easy_buffer_encode(1, LZMA_CHECK_CRC32, nullptr, Plain.data(), Plain.size(), out.data(), &n,
                                  out.size()) != LZMA_OK)
        return {};
      break;
  }
  out.resize(n);
  return out;
}

// Each seed is a choice byte, the unpacked size, the CRC-32 of the unpacked data and the packed
// bytes. Six methods with three choice bytes each give 18 seeds.
inline std::vector<Bytes> MethodSeeds() {
  std::vector<Bytes> seeds;
  const Bytes plain = Pattern(700);
  const uint32_t crc = static_cast<uint32_t>(crc32(0, plain.data(), static_cast<uInt>(plain.size())));
  for (uint8_t i = 0; i < 6; ++i) {
    for (uint8_t extra : {0x00, 0x80, 0xC0}) {
      // The low bits keep the index into kFuzzMethods while the top two vary: index 2 gives 0x02,
      // 0x82 and 0xC2.
      Bytes s = {static_cast<uint8_t>(i | extra)};
      PutLe32(s, static_cast<uint32_t>(plain.size()));  // the size in 20 bits
      PutLe32(s, crc);
      Bytes packed = Pack(kFuzzMethods[i], plain);
      s.insert(s.end(), packed.begin(), packed.end());
      seeds.push_back(std::move(s));
    }
  }
  return seeds;
}

// Raw Deflate64 streams behind the byte that chooses the pieces: stored and
// fixed-Huffman blocks made by hand (long lengths, far distances), and
// dynamic blocks from deflate, which Deflate64 reads alike below length 258.
inline std::vector<Bytes> Deflate64Seeds() {
  std::vector<Bytes> seeds;
  auto add = [&](uint8_t Cut, const Bytes& Stream) {
    Bytes s{Cut};
    s.insert(s.end(), Stream.begin(), Stream.end());
    seeds.push_back(std::move(s));
  };
  {
    tsr::tools::TDeflate64Writer w;
    w.StoredBlock(Text("stored "), false);
    w.FixedBlock(true);
    for (uint8_t c : Text("fixed")) w.Literal(c);
    // Length 300 is beyond the 258 of plain deflate. Distance 5 repeats "fixed" 60 times, and the
    // next match, at distance 1, repeats the final 'd'.
    w.Match(300, 5);
    w.Match(40, 1, true);
    w.EndBlock();
    add(0x23, w.Finish());
  }
  {
    tsr::tools::TDeflate64Writer w;
    // A stored block holds at most 65535 bytes, so two are needed to put 70000 bytes behind the
    // matches; the distance of 65536 below reaches back to byte 4464.
    w.StoredBlock(Pattern(40000), false);
    w.StoredBlock(Pattern(30000), false);
    w.FixedBlock(true);
    // The longest length at the farthest distance: the last two bytes are copied from what this
    // same match wrote.
    w.Match(65538, 65536);
    w.Match(1000, 50000);
    // One past 32768, the farthest distance of plain deflate.
    w.Match(7, 32769);
    w.EndBlock();
    add(0x7F, w.Finish());
  }
  {
    // long copies that slide the window over and over
    tsr::tools::TDeflate64Writer w;
    w.FixedBlock(true);
    // The first match reaches back 10 bytes, so ten literals have to come before it.
    for (uint8_t c : Text("0123456789")) w.Literal(c);
    for (int i = 0; i < 24; ++i) {
      // Lengths run from 30000 to 35911 and distances from 10 down to 4 and round again. The
      // stream unpacks to 790966 bytes, about twelve windows of 64 KiB.
      w.Match(30000 + 257 * static_cast<uint32_t>(i), 10 - static_cast<uint32_t>(i % 7));
      w.Literal(static_cast<uint8_t>('a' + i));
    }
    w.EndBlock();
    add(0x0E, w.Finish());
  }
  for (int level : {1, 9}) {
    Bytes data = Pattern(20000);
    Bytes out(compressBound(static_cast<uLong>(data.size())) + 64);
    z_stream z{};
    if (deflateInit2(&z, level, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY) != Z_OK) continue;
    z.next_in = data.data();
    z.avail_in = static_cast<uInt>(data.size());
    z.next_out = out.data();
    z.avail_out = static_cast<uInt>(out.size());
    deflate(&z, Z_FINISH);
    out.resize(z.total_out);
    deflateEnd(&z);
    add(static_cast<uint8_t>(level == 1 ? 0x00 : 0xF5), out);
  }
  // The choice byte alone, with an empty stream behind it.
  add(0x10, {});
  return seeds;
}

}  // namespace seeds

// The starting inputs of every target, by target name.
inline std::vector<std::pair<std::string, std::vector<std::vector<uint8_t>>>> AllSeeds() {
  using namespace seeds;
  const auto zip = ZipSeeds();
  std::vector<Bytes> extract = zip;
  // a member alone, as at offset 0 of an archive without a directory
  const Bytes& one = zip[1];
  // Stops at the first central directory signature, so the local header and the data of the member
  // are kept and the directory is dropped.
  size_t cut = 0;
  while (cut + 4 <= one.size() && std::memcmp(one.data() + cut, "PK\1\2", 4) != 0) ++cut;
  extract.push_back(Bytes(one.begin(), one.begin() + static_cast<long>(cut)));
  // the archives of the method seeds feed the other zip targets too
  const auto methods = MethodSeeds();
  std::vector<Bytes> directory = zip;
  // two archives one after the other, the first one's comment length
  // covering the second, and the second's claiming more than follows;
  // then the same behind a stub, whose offsets count from the zip data
  Bytes second = zip[2];
  // BuildZip's archives end without a comment, so the last two bytes are the comment length. It
  // claims 40 bytes here, and none follow.
  SetLe16(second.data() + second.size() - 2, 40);
  Bytes first = zip[1];
  SetLe16(first.data() + first.size() - 2, static_cast<uint16_t>(second.size()));
  directory.push_back(Cat({first, second}));
  // The stub is 17 bytes long, so each offset stored in the archive is 17 less than the position
  // in the file.
  directory.push_back(Cat({Text("#!/bin/sh\nexit 0\n"), zip[2]}));
  for (const Bytes& m : methods) {
    Bytes a = MethodArchive(m.data(), m.size());
    // Copied here and moved on the next line; the other way round, extract would get an emptied
    // vector.
    extract.push_back(a);
    directory.push_back(std::move(a));
  }
  return {{"zip_directory", directory},   {"zip_extract", extract},   {"zip_methods", methods},
          {"gz_member", GzSeeds()},       {"enc_stream", EncSeeds()}, {"text", TextSeeds()},
          {"deflate64", Deflate64Seeds()}};
}

}  // namespace tsr::fuzz
