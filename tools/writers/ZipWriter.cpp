/*
 * Builds a zip archive in memory and optionally writes it to a file. For each entry the data is
 * compressed, then encrypted if a password is set, and appended behind its local header, while the
 * matching directory entry collects in a second buffer. That buffer and the end record follow the
 * last member. Sizes, offsets and counts beyond the classic format's limits throw, and WriteZip
 * turns such exceptions into false.
 */
#include "writers/ZipWriter.h"

#include <cstdio>
#include <ctime>
#include <stdexcept>

#include "util/Endian.h"
#include "writers/EncWriter.h"
#include "writers/GzWriter.h"
#include "writers/WriterPrims.h"
#include "writers/ZipRecords.h"

namespace tsr::tools {

namespace {

void PutBytes(std::vector<uint8_t>& v, const void* p, size_t n) {
  auto* b = static_cast<const uint8_t*>(p);
  v.insert(v.end(), b, b + n);
}

uint32_t Checked32(size_t n) {
  // 0xFFFFFFFF is excluded as well, since in a 32-bit zip field it means that the value is in a
  // Zip64 record.
  if (n > 0xFFFFFFFEu) throw std::length_error("zip member too large without Zip64");
  return static_cast<uint32_t>(n);
}

uint32_t NowDos() {
  std::time_t t = std::time(nullptr);
  std::tm lt{};
#ifdef _WIN32
  localtime_s(&lt, &t);
#else
  localtime_r(&t, &lt);
#endif
  int year = lt.tm_year + 1900;
  if (year < 1980) year = 1980;
  // For example, 2024-03-15 12:30:10 gives date 0x586F and time 0x63C5, together 0x586F63C5.
  // Seconds are stored in steps of two.
  uint32_t date = static_cast<uint32_t>(((year - 1980) << 9) | ((lt.tm_mon + 1) << 5) | lt.tm_mday);
  uint32_t time = static_cast<uint32_t>((lt.tm_hour << 11) | (lt.tm_min << 5) | (lt.tm_sec / 2));
  return (date << 16) | time;
}

}  // namespace

std::vector<uint8_t> BuildZip(const std::vector<TZipEntrySpec>& Entries) {
  std::vector<uint8_t> zip;
  std::vector<uint8_t> central;
  const uint32_t now = NowDos();

  for (const TZipEntrySpec& e : Entries) {
    const bool folder = !e.Name.empty() && e.Name.back() == '/';
    const bool aes = !folder && !e.Password.empty();
    const int strength = e.AesStrength;
    if (aes && (strength < 1 || strength > 3)) throw std::invalid_argument("AES strength must be 1..3");
    const uint16_t method = (!folder && e.Deflate) ? 8 : 0;

    std::vector<uint8_t> body = method == 8 ? DeflateRaw(e.Data, 1) : e.Data;
    const uint32_t crc = Crc32(0, e.Data.data(), e.Data.size());
    if (aes) {
      TEncWriter w(e.Password, strength);
      // The order matters: head marks where the body starts behind the header, the body is
      // encrypted in place there, and the trailer is taken last. All three parts count towards
      // CSize.
      std::vector<uint8_t> enc = w.Header();
      const size_t head = enc.size();
      enc.insert(enc.end(), body.begin(), body.end());
      w.Encrypt(enc.data() + head, body.size());
      auto code = w.Trailer();
      enc.insert(enc.end(), code.begin(), code.end());
      body.swap(enc);
    }

    std::vector<uint8_t> extra;
    if (aes) {
      PutLe16(extra, 0x9901);
      // Seven bytes follow: version 2, vendor 2, strength 1, method 2. The real method goes here
      // because the header's own field says 99.
      PutLe16(extra, 7);
      PutLe16(extra, 2);  // AE-2: no CRC, the authentication code covers the data
      extra.push_back('A');
      extra.push_back('E');
      extra.push_back(static_cast<uint8_t>(strength));
      PutLe16(extra, method);
    }

    TZipRecordFields f;
    if (aes) f.Flags |= 1;
    if (e.Utf8Flag) f.Flags |= 1u << 11;
    f.Needed = aes ? 51 : method == 8 ? 20 : 10;
    f.MadeBy = aes ? 63 : 20;  // host byte 0: MS-DOS / Windows
    f.Method = aes ? 99 : method;
    f.DosTime = e.DosTime ? e.DosTime : now;
    f.Crc = aes ? 0 : crc;
    f.CSize = Checked32(body.size());
    f.USize = Checked32(e.Data.size());
    f.ExtAttr = folder ? 0x10 : 0x20;
    // Read before the local header is appended, so it is the position where that header starts.
    f.Offset = Checked32(zip.size());

    PutLocalHeader(zip, f, e.Name, extra);
    PutBytes(zip, body.data(), body.size());
    PutCentralHeader(central, f, e.Name, extra);
  }

  // Must precede the cast below, which would turn 65536 entries into 0.
  if (Entries.size() > 0xFFFF) throw std::length_error("too many entries without Zip64");
  const uint32_t cdOffset = Checked32(zip.size());
  PutBytes(zip, central.data(), central.size());
  PutEndRecord(zip, static_cast<uint16_t>(Entries.size()), Checked32(central.size()), cdOffset);
  Checked32(zip.size());
  return zip;
}

bool WriteZip(const std::string& Path, const std::vector<TZipEntrySpec>& Entries) {
  std::vector<uint8_t> zip;
  try {
    // Built before the file is opened, so a failed build leaves an existing file at Path
    // untouched.
    zip = BuildZip(Entries);
  } catch (const std::exception&) {
    return false;
  }
  FILE* f = std::fopen(Path.c_str(), "wb");
  if (!f) return false;
  bool ok = std::fwrite(zip.data(), 1, zip.size(), f) == zip.size();
  // Closing flushes buffered data and can fail even when fwrite succeeded, so its result counts
  // too.
  if (std::fclose(f) != 0) ok = false;
  if (!ok) std::remove(Path.c_str());
  return ok;
}

}  // namespace tsr::tools
