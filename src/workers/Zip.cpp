#include "workers/Zip.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#ifndef TSR_NO_EXTRA_METHODS
#include <bzlib.h>
#include <lzma.h>
#include <zstd.h>
#endif

#include <algorithm>
#include <condition_variable>
#include <cctype>
#include <cstring>
#include <deque>
#include <mutex>
#include <thread>
#include <unordered_set>

#include "crypto/AesLib.h"
#include "workers/RawInflate.h"
#include "util/ErrorCodes.h"
#include "util/FileLayer.h"
#include "util/OwnerQueue.h"
#include "util/Translate.h"
#include "util/Utf8.h"
#include "util/WriteBehind.h"
#include "workers/ZipCrypto.h"

namespace tsr {

namespace {

constexpr uint32_t kSigEnd = 0x06054B50;
constexpr uint32_t kSigZip64Locator = 0x07064B50;
constexpr uint32_t kSigZip64End = 0x06064B50;
constexpr uint32_t kSigCentral = 0x02014B50;
constexpr uint32_t kSigLocal = 0x04034B50;
constexpr int kEndSize = 22;
constexpr int kZip64LocatorSize = 20;
constexpr int kZip64EndSize = 56;
constexpr int kCentralSize = 46;
constexpr int kLocalSize = 30;
constexpr int kMaxComment = 0xFFFF;
constexpr uint16_t kExtraZip64 = 0x0001;
constexpr uint16_t kExtraAes = 0x9901;
constexpr uint16_t kExtraUnicodePath = 0x7075;
constexpr uint16_t kExtraNtfs = 0x000A;
constexpr uint16_t kExtraUnixTime = 0x5455;
constexpr uint16_t kExtraStrong = 0x0017;
constexpr uint16_t kMethodStored = 0;
constexpr uint16_t kMethodDeflate = 8;
constexpr uint16_t kMethodBzip2 = 12;
constexpr uint16_t kMethodLzma = 14;
constexpr uint16_t kMethodZstd = 93;
constexpr uint16_t kMethodXz = 95;
constexpr uint16_t kMethodAes = 99;
// the file type in the Unix mode of the external attributes, whatever the host
constexpr uint32_t kUnixTypeMask = 0170000;
constexpr uint32_t kUnixRegular = 0100000;
constexpr uint32_t kUnixFolder = 0040000;
constexpr uint32_t kUnixLink = 0120000;
constexpr int kZipCryptoHeader = 12;
// A link text longer than this is no link a file system makes.
constexpr int64_t kMaxLinkText = 4096;
constexpr uint16_t kFlagEncrypted = 0x0001;
constexpr uint16_t kFlagDescriptor = 0x0008;
constexpr uint16_t kFlagStrong = 0x0040;
constexpr uint16_t kFlagUtf8 = 0x0800;
constexpr int kHostUnix = 3;
constexpr uint32_t k32Max = 0xFFFFFFFFu;
// Encrypted members up to this compressed size are decrypted into memory in one pass.
constexpr int64_t kMemoryStoreLimit = 0x100000;

uint16_t Le16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }
uint32_t Le32(const uint8_t* p) { return static_cast<uint32_t>(Le16(p)) | (static_cast<uint32_t>(Le16(p + 2)) << 16); }
uint64_t Le64(const uint8_t* p) { return static_cast<uint64_t>(Le32(p)) | (static_cast<uint64_t>(Le32(p + 4)) << 32); }

// DOS code page bytes 0x80..0xFF as ANSI bytes (characters without one become a space).
constexpr uint8_t kOemToAnsi[128] = {
    0xC7, 0xFC, 0xE9, 0xE2, 0xE4, 0xE0, 0xE5, 0xE7, 0xEA, 0xEB, 0xE9, 0xE8, 0xEF, 0xEE, 0xC4, 0xC5,  //
    0xC9, 0xE6, 0xC6, 0xF4, 0xF6, 0xF2, 0xFB, 0xF9, 0xFF, 0xD6, 0xDC, 0xA2, 0xA3, 0xA5, 0x20, 0x20,  //
    0xE1, 0xED, 0xF3, 0xFA, 0xF1, 0xD1, 0x61, 0x6F, 0xBF, 0x20, 0xAC, 0xBD, 0xBC, 0xA1, 0xAB, 0xBB,  //
    0x20, 0x20, 0x20, 0xA6, 0x20, 0x20, 0x20, 0x20, 0x20, 0x20, 0x20, 0x20, 0x20, 0x20, 0x20, 0x20,  //
    0x20, 0x20, 0x20, 0x20, 0xAD, 0x20, 0x20, 0x20, 0x20, 0x20, 0x20, 0x20, 0x20, 0x20, 0x20, 0x20,  //
    0x20, 0x20, 0x20, 0x20, 0x20, 0x20, 0x20, 0x20, 0x20, 0x20, 0x20, 0x20, 0x20, 0x20, 0x20, 0x20,  //
    0x20, 0xDF, 0xB6, 0x20, 0x20, 0x20, 0xB5, 0x20, 0x20, 0x20, 0x20, 0x20, 0x20, 0x20, 0x20, 0x20,  //
    0x20, 0xB1, 0x20, 0x20, 0x20, 0x20, 0xF7, 0x20, 0xB0, 0x20, 0xB7, 0x20, 0xB3, 0xB2, 0x20, 0x20,  //
};

// UTF-8 with every invalid byte replaced by U+FFFD.
std::string SanitizeUtf8(const std::string& s) {
  std::string out;
  out.reserve(s.size());
  char32_t c;
  for (size_t i = 0; i < s.size();) {
    size_t n = DecodeUtf8(s, i, c);
    if (n == 0) {
      AppendUtf8(out, 0xFFFD);
      ++i;
    } else {
      out.append(s, i, n);
      i += n;
    }
  }
  return out;
}

std::string DosToUtf8(const std::string& raw) {
  std::string out;
  out.reserve(raw.size() * 2);
  for (unsigned char ch : raw) {
    uint8_t a = ch >= 0x80 ? kOemToAnsi[ch - 0x80] : (ch == 0x15 ? 0xA7 : ch);
    // the table yields ASCII or 0xA0..0xFF, where Windows-1252 equals Latin-1
    AppendUtf8(out, a);
  }
  return out;
}

// Key of a name for lookups: letter case folded, "\" taken as "/".
std::string FoldName(std::string s) {
  std::replace(s.begin(), s.end(), '\\', '/');  // never part of a longer UTF-8 sequence
  return FoldUtf8(s);
}

uint32_t Crc32(const void* p, size_t n) { return Crc32Update(0, p, n); }

// The fields of an extra field that the reader uses.
struct TExtraInfo {
  bool Damaged = false;  // a block claims more bytes than the field holds
  bool HasAes = false;
  uint16_t AesVersion = 0, AesVendor = 0, AesMethod = 0;
  uint8_t AesMode = 0;
  bool Strong = false;
  bool HasMTime = false;  // from the NTFS block, else the extended timestamp
  TFileTime MTime;
};

// NTFS time (100 ns steps since 1601) as a UTC file time.
bool NtfsToFileTime(uint64_t t, TFileTime& out) {
  constexpr uint64_t kEpochDiff = 116444736000000000ULL;  // 1601 to 1970
  if (t < kEpochDiff) return false;                       // before 1970: the DOS time says as much
  t -= kEpochDiff;
  out.sec = static_cast<int64_t>(t / 10000000ULL);
  out.nsec = static_cast<int64_t>(t % 10000000ULL) * 100;
  return true;
}

// Walks the blocks of an extra field. The Zip64 block replaces the sizes
// (and the offset, when Offset is given) whose 32-bit field is all ones.
TExtraInfo WalkExtra(const uint8_t* p, size_t m, int64_t& USize, int64_t& CSize, int64_t* Offset) {
  TExtraInfo info;
  size_t pos = 0;
  while (m - pos >= 4) {
    uint16_t id = Le16(p + pos), d = Le16(p + pos + 2);
    pos += 4;
    if (d > m - pos) {
      // the rest of the field is skipped; what was read so far counts
      info.Damaged = true;
      return info;
    }
    const uint8_t* b = p + pos;
    if (id == kExtraZip64) {
      size_t k = 0;
      if (USize == k32Max && k + 8 <= d) USize = static_cast<int64_t>(Le64(b + k)), k += 8;
      if (CSize == k32Max && k + 8 <= d) CSize = static_cast<int64_t>(Le64(b + k)), k += 8;
      if (Offset && *Offset == k32Max && k + 8 <= d) *Offset = static_cast<int64_t>(Le64(b + k)), k += 8;
    } else if (id == kExtraAes && d >= 7) {
      info.HasAes = true;
      info.AesVersion = Le16(b);
      info.AesVendor = Le16(b + 2);
      info.AesMode = b[4];
      info.AesMethod = Le16(b + 5);
    } else if (id == kExtraStrong) {
      info.Strong = true;
    } else if (id == kExtraNtfs && d >= 4) {
      // reserved, then tagged attributes; tag 1 holds modification, access and creation time
      size_t k = 4;
      while (k + 4 <= d) {
        const uint16_t tag = Le16(b + k), len = Le16(b + k + 2);
        k += 4;
        if (len > d - k) break;
        TFileTime t;
        if (tag == 1 && len >= 24 && NtfsToFileTime(Le64(b + k), t)) {
          info.HasMTime = true;
          info.MTime = t;
        }
        k += len;
      }
    } else if (id == kExtraUnixTime && d >= 5 && (b[0] & 1) && !info.HasMTime) {
      // the NTFS block, with its finer steps, wins when both are there
      const int32_t t = static_cast<int32_t>(Le32(b + 1));
      if (t > 0) {
        info.HasMTime = true;
        info.MTime = TFileTime{t, 0};
      }
    }
    pos += d;
  }
  return info;
}

bool IsLibraryMethod(uint16_t Method) {
#ifdef TSR_NO_EXTRA_METHODS
  return false;  // no decoder built in: the member is refused as of an unknown method
#endif
  return Method == kMethodBzip2 || Method == kMethodLzma || Method == kMethodXz || Method == kMethodZstd;
}

bool IsKnownMethod(uint16_t Method) {
  return Method == kMethodStored || Method == kMethodDeflate || IsLibraryMethod(Method);
}

std::string MethodText(uint16_t Method) {
  std::string name = ZipMethodName(Method);
  if (name.empty()) return FormatText(TrUnits("Compression method %u is not supported"), {std::to_string(Method)});
  return FormatText(TrUnits("Compression method %s (%u) is not supported"), {name, std::to_string(Method)});
}

// Why an entry cannot be extracted (0 when it can); Reason gets the text.
uint32_t CheckMethod(uint16_t Flag, uint16_t Method, const TExtraInfo& Extra, std::string* Reason = nullptr) {
  auto fail = [&](std::string text) {
    if (Reason) *Reason = std::move(text);
    return errFormat;
  };
  if ((Flag & kFlagStrong) || ((Flag & kFlagEncrypted) && Extra.Strong))
    return fail(TrUnits("PKWARE strong encryption is not supported"));
  if (Method == kMethodAes) {
    // an AES member: its own block tells the key strength and the real method
    if (!(Flag & kFlagEncrypted) || !Extra.HasAes) return fail(TrUnits("AES member without its AES block"));
    if (Extra.AesVendor != 0x4541 || Extra.AesVersion < 1 || Extra.AesVersion > 2)
      return fail(TrUnits("AES member of an unknown version"));
    if (Extra.AesMode < 1 || Extra.AesMode > 3) return fail(TrUnits("AES member of an unknown key length"));
    if (!IsKnownMethod(Extra.AesMethod)) return fail(MethodText(Extra.AesMethod));
    return 0;
  }
  // any other encrypted member uses the traditional zip encryption
  if (!IsKnownMethod(Method)) return fail(MethodText(Method));
  return 0;
}

// "Error: Could not read from file: CRC error"
std::string CodeText(uint32_t Code, const std::string& Reason) {
  std::string text = GetErrorText(Code);
  if (!Reason.empty()) text += ": " + Reason;
  return text;
}

}  // namespace

std::string UnsafeNameText(const std::string& Name) {
  // a NUL in the name would cut the message short; control bytes would garble it
  std::string shown = Name;
  for (char& c : shown)
    if (static_cast<unsigned char>(c) < 0x20) c = '?';
  return FormatText(TrUnits("Entry %s would be written outside the target folder and was refused"), {shown});
}

namespace {

// Sequential reads within [start, end) of a stream, through a buffer.
class TDirReader {
 public:
  TDirReader(TStream& s, int64_t start, int64_t end) : FStream(s), FPos(start), FEnd(end), FBuf(0x10000) {}
  int64_t Remaining() const { return FEnd - FPos + static_cast<int64_t>(FLen - FOff); }
  int64_t Position() const { return FPos - static_cast<int64_t>(FLen - FOff); }
  bool Read(void* Dest, size_t n) {
    auto* d = static_cast<uint8_t*>(Dest);
    while (n > 0) {
      if (FOff == FLen && !Fill()) return false;
      size_t k = std::min(n, FLen - FOff);
      if (d) std::memcpy(d, FBuf.data() + FOff, k), d += k;
      FOff += k;
      n -= k;
    }
    return true;
  }
  bool Skip(size_t n) { return Read(nullptr, n); }

 private:
  bool Fill() {
    int64_t want = std::min<int64_t>(static_cast<int64_t>(FBuf.size()), FEnd - FPos);
    if (want <= 0 || FStream.Seek(FPos, SEEK_SET) != FPos) return false;
    int64_t got = FStream.Read(FBuf.data(), want);
    if (got <= 0) return false;
    FPos += got;
    FOff = 0;
    FLen = static_cast<size_t>(got);
    return true;
  }
  TStream& FStream;
  int64_t FPos, FEnd;
  std::vector<uint8_t> FBuf;
  size_t FOff = 0, FLen = 0;
};

// A member's data read once, front to back, of a known length. The inflater
// gives back what it read past the deflate data: only the logical position
// moves, nothing is read again.
class TForwardSource : public TStream {
 public:
  explicit TForwardSource(int64_t Length) : FLength(Length) {}
  int64_t Write(const void*, int64_t) override { return -1; }
  int64_t Seek(int64_t Offset, int Whence) override {
    int64_t base = Whence == SEEK_SET ? 0 : Whence == SEEK_CUR ? FPos : FLength;
    int64_t p = base + Offset;
    if (p < 0 || p > FLength) return -1;
    FPos = p;
    return FPos;
  }
  int64_t Size() override { return FLength; }

 protected:
  const int64_t FLength;
  int64_t FPos = 0;
};

// The plaintext of an authenticated encrypted member as a stream: reads the
// ciphertext from the archive and decrypts it on the way.
// Reads and decrypts ahead of its consumer on a thread of its own, so that
// the decryption of one piece overlaps the unpacking of the one before. It
// takes exactly Length bytes from the source, which then stands at the code.
class TDecryptAhead : public TForwardSource {
 public:
  TDecryptAhead(TStream& Source, TEncryption& Enc, int64_t Length)
      : TForwardSource(Length), FSource(Source), FEnc(Enc), FThread([this] { Produce(); }) {}
  ~TDecryptAhead() override {
    {
      std::lock_guard<std::mutex> g(FLock);
      FQuit = true;
    }
    FCv.notify_all();
    FThread.join();
  }
  int64_t Read(void* Buffer, int64_t Count) override {
    auto* out = static_cast<uint8_t*>(Buffer);
    int64_t done = 0;
    while (done < Count) {
      if (FOff == FCur.size()) {
        if (!NextPiece()) break;
        continue;
      }
      const int64_t n = std::min<int64_t>(Count - done, static_cast<int64_t>(FCur.size() - FOff));
      std::memcpy(out + done, FCur.data() + FOff, static_cast<size_t>(n));
      FOff += static_cast<size_t>(n);
      done += n;
    }
    FPos += done;
    if (done == 0 && FFailed) return -1;
    return done;
  }
  // Lets the rest of the data through the decryptor, so the code covers it all;
  // false when the source ended early.
  bool Drain() {
    while (NextPiece()) {
    }
    return !FFailed;
  }

 private:
  static constexpr size_t kPiece = 0x40000;
  static constexpr size_t kAhead = 4;

  // Consumer: the next decrypted piece; false at the end of the data.
  bool NextPiece() {
    std::unique_lock<std::mutex> g(FLock);
    if (!FCur.empty()) FFree.push_back(std::move(FCur));
    FCur.clear();
    FOff = 0;
    FCv.notify_all();
    FCv.wait(g, [this] { return !FFull.empty() || FEnded; });
    if (FFull.empty()) return false;
    FCur = std::move(FFull.front());
    FFull.pop_front();
    FCv.notify_all();
    return true;
  }

  void Produce() {
    int64_t left = FLength;
    std::unique_lock<std::mutex> g(FLock);
    while (left > 0) {
      FCv.wait(g, [this] { return FQuit || FFull.size() < kAhead; });
      if (FQuit) break;
      std::vector<uint8_t> piece;
      if (!FFree.empty()) {
        piece = std::move(FFree.back());
        FFree.pop_back();
      }
      g.unlock();
      piece.resize(static_cast<size_t>(std::min<int64_t>(static_cast<int64_t>(kPiece), left)));
      const int64_t got = FSource.Read(piece.data(), static_cast<int64_t>(piece.size()));
      if (got > 0) {
        piece.resize(static_cast<size_t>(got));
        FEnc.DecryptBlock(piece.data(), static_cast<uint32_t>(got));
        left -= got;
      }
      g.lock();
      if (got <= 0) {
        FFailed = true;
        break;
      }
      FFull.push_back(std::move(piece));
      FCv.notify_all();
    }
    FEnded = true;
    FCv.notify_all();
  }

  TStream& FSource;
  TEncryption& FEnc;
  std::vector<uint8_t> FCur;  // consumer's piece
  size_t FOff = 0;
  std::mutex FLock;
  std::condition_variable FCv;
  std::deque<std::vector<uint8_t>> FFull;
  std::vector<std::vector<uint8_t>> FFree;
  bool FEnded = false, FFailed = false, FQuit = false;
  std::thread FThread;  // last: starts after the fields above exist
};

// The plaintext of a member under traditional zip encryption, read and
// decrypted on the way; the 12-byte header has been taken off already.
class TZipCryptoStream : public TForwardSource {
 public:
  TZipCryptoStream(TStream& Source, const TZipCryptoKeys& Keys, int64_t Length)
      : TForwardSource(Length), FSource(Source), FKeys(Keys) {}
  int64_t Read(void* Buffer, int64_t Count) override {
    const int64_t n = std::min<int64_t>(Count, FLength - FRead);
    if (n <= 0) return 0;
    const int64_t got = FSource.Read(Buffer, n);
    if (got <= 0) return got;
    ZipCryptoDecrypt(&FKeys, static_cast<uint8_t*>(Buffer), static_cast<size_t>(got));
    FRead += got;
    FPos = FRead;
    return got;
  }

 private:
  TStream& FSource;
  TZipCryptoKeys FKeys;
  int64_t FRead = 0;
};

// One step of a library decoder: takes input, gives output. Answers <0 on
// damaged data, 1 at the end of the compressed stream, 0 otherwise.
class TLibDecoder {
 public:
  virtual ~TLibDecoder() = default;
  virtual bool Init() = 0;
  virtual int Step(const uint8_t*& In, size_t& InLen, uint8_t*& Out, size_t& OutLen) = 0;
  // For formats without an end mark: true when the input ended on a whole unit.
  virtual bool Complete() const { return false; }
};

#ifndef TSR_NO_EXTRA_METHODS
class TBzip2Decoder : public TLibDecoder {
 public:
  ~TBzip2Decoder() override {
    if (FReady) BZ2_bzDecompressEnd(&FStream);
  }
  bool Init() override { return FReady = BZ2_bzDecompressInit(&FStream, 0, 0) == BZ_OK; }
  int Step(const uint8_t*& In, size_t& InLen, uint8_t*& Out, size_t& OutLen) override {
    const size_t inStep = std::min<size_t>(InLen, 0x40000000), outStep = std::min<size_t>(OutLen, 0x40000000);
    FStream.next_in = const_cast<char*>(reinterpret_cast<const char*>(In));
    FStream.avail_in = static_cast<unsigned>(inStep);
    FStream.next_out = reinterpret_cast<char*>(Out);
    FStream.avail_out = static_cast<unsigned>(outStep);
    const int r = BZ2_bzDecompress(&FStream);
    In += inStep - FStream.avail_in;
    InLen -= inStep - FStream.avail_in;
    Out += outStep - FStream.avail_out;
    OutLen -= outStep - FStream.avail_out;
    if (r == BZ_STREAM_END) return 1;
    return r == BZ_OK ? 0 : -1;
  }

 private:
  bz_stream FStream{};
  bool FReady = false;
};

class TLzmaDecoder : public TLibDecoder {
 public:
  // Zip (14): a 4-byte header and the 5 property bytes precede raw LZMA data;
  // xz (95): a whole .xz stream.
  TLzmaDecoder(bool Xz, int64_t USize, bool EndMarker) : FXz(Xz), FUSize(USize), FEndMarker(EndMarker) {}
  ~TLzmaDecoder() override {
    lzma_end(&FStream);
    std::free(FOptions);
  }
  bool Init() override {
    if (FXz) return lzma_stream_decoder(&FStream, kMemLimit, 0) == LZMA_OK;
    return true;  // waits for the properties
  }
  int Step(const uint8_t*& In, size_t& InLen, uint8_t*& Out, size_t& OutLen) override {
    if (!FXz && !FStarted) {
      // the header may arrive in pieces
      while (InLen > 0 && FHead.size() < 9) {
        FHead.push_back(*In++);
        --InLen;
      }
      if (FHead.size() < 9) return 0;
      if (Le16(FHead.data() + 2) != 5) return -1;
      lzma_filter filters[2];
      filters[0].id = LZMA_FILTER_LZMA1EXT;
      filters[0].options = nullptr;
      filters[1].id = LZMA_VLI_UNKNOWN;
      filters[1].options = nullptr;
      if (lzma_properties_decode(&filters[0], nullptr, FHead.data() + 4, 5) != LZMA_OK) return -1;
      FOptions = filters[0].options;
      auto* opt = static_cast<lzma_options_lzma*>(FOptions);
      // the size is known unless the writer said it put an end marker
      opt->ext_flags = LZMA_LZMA1EXT_ALLOW_EOPM;
      const uint64_t size = FEndMarker ? UINT64_MAX : static_cast<uint64_t>(FUSize);
      opt->ext_size_low = static_cast<uint32_t>(size);
      opt->ext_size_high = static_cast<uint32_t>(size >> 32);
      // the dictionary never needs to be larger than the member: a lying
      // header must not make the decoder take a gigabyte
      if (FUSize >= 0 && static_cast<uint64_t>(FUSize) < opt->dict_size)
        opt->dict_size = std::max<uint32_t>(LZMA_DICT_SIZE_MIN, static_cast<uint32_t>(FUSize));
      if (opt->dict_size > kMaxDict) return -1;
      if (lzma_raw_decoder(&FStream, filters) != LZMA_OK) return -1;
      FStarted = true;
    }
    FStream.next_in = In;
    FStream.avail_in = InLen;
    FStream.next_out = Out;
    FStream.avail_out = OutLen;
    const lzma_ret r = lzma_code(&FStream, LZMA_RUN);
    In += InLen - FStream.avail_in;
    InLen = FStream.avail_in;
    Out += OutLen - FStream.avail_out;
    OutLen = FStream.avail_out;
    if (r == LZMA_STREAM_END) return 1;
    return r == LZMA_OK ? 0 : -1;
  }

 private:
  static constexpr uint64_t kMemLimit = 512ULL << 20;  // xz -9 needs 65 MiB
  static constexpr uint32_t kMaxDict = 1536U << 20;    // the largest LZMA dictionary
  bool FXz;
  int64_t FUSize;
  bool FEndMarker;
  bool FStarted = false;
  std::vector<uint8_t> FHead;
  void* FOptions = nullptr;
  lzma_stream FStream = LZMA_STREAM_INIT;
};

class TZstdDecoder : public TLibDecoder {
 public:
  ~TZstdDecoder() override { ZSTD_freeDStream(FStream); }
  bool Init() override {
    FStream = ZSTD_createDStream();
    return FStream && !ZSTD_isError(ZSTD_initDStream(FStream));
  }
  int Step(const uint8_t*& In, size_t& InLen, uint8_t*& Out, size_t& OutLen) override {
    ZSTD_inBuffer in{In, InLen, 0};
    ZSTD_outBuffer out{Out, OutLen, 0};
    const size_t r = ZSTD_decompressStream(FStream, &out, &in);
    In += in.pos;
    InLen -= in.pos;
    Out += out.pos;
    OutLen -= out.pos;
    if (ZSTD_isError(r)) return -1;
    // further frames may follow, so the end is told by Complete; a call that
    // moved nothing only asks for the next frame
    if (in.pos > 0 || out.pos > 0) FFrameDone = r == 0;
    return 0;
  }
  bool Complete() const override { return FFrameDone; }

 private:
  ZSTD_DStream* FStream = nullptr;
  bool FFrameDone = false;
};
#endif

std::unique_ptr<TLibDecoder> MakeLibDecoder(uint16_t Method, int64_t USize, bool EndMarker) {
#ifdef TSR_NO_EXTRA_METHODS
  return nullptr;  // not reached: such members are refused before
#else
  if (Method == kMethodBzip2) return std::make_unique<TBzip2Decoder>();
  if (Method == kMethodZstd) return std::make_unique<TZstdDecoder>();
  return std::make_unique<TLzmaDecoder>(Method == kMethodXz, USize, EndMarker);
#endif
}

}  // namespace

// ------------------------------------------------------------------ names

std::string DecodeZipName(const std::string& Raw, uint16_t GpFlag, uint16_t MadeBy, const uint8_t* Extra,
                          size_t ExtraLen) {
  std::string name;
  if (GpFlag & kFlagUtf8) {
    name = SanitizeUtf8(Raw);
  } else {
    // Info-ZIP's Unicode path field counts only while it belongs to this very name
    size_t pos = 0;
    while (Extra && ExtraLen - pos >= 4) {
      uint16_t id = Le16(Extra + pos), d = Le16(Extra + pos + 2);
      pos += 4;
      if (d > ExtraLen - pos) break;
      if (id == kExtraUnicodePath && d >= 5 && Extra[pos] == 1 &&
          Le32(Extra + pos + 1) == Crc32(Raw.data(), Raw.size())) {
        std::string u(reinterpret_cast<const char*>(Extra + pos + 5), d - 5);
        if (IsValidUtf8(u) && !u.empty()) name = u;
      }
      pos += d;
    }
    if (name.empty()) {
      // Unix tools store UTF-8 without saying so
      if ((MadeBy >> 8) == kHostUnix && IsValidUtf8(Raw))
        name = Raw;
      else
        name = DosToUtf8(Raw);
    }
  }
  std::replace(name.begin(), name.end(), '\\', '/');
  return name;
}

#ifdef _WIN32
namespace {
// Windows gives some names a meaning of their own: a device (CON, NUL.txt),
// another stream of a file (name:stream), or the name without its trailing
// dots and spaces. Any of them would write somewhere else than the name says.
bool IsSafeWindowsComponent(const std::string& Part) {
  if (Part.empty() || Part == ".") return true;
  if (Part.back() == '.' || Part.back() == ' ') return false;
  for (unsigned char c : Part)
    if (c < 0x20 || std::strchr("<>:\"|?*", c)) return false;
  std::string stem = Part.substr(0, Part.find('.'));
  while (!stem.empty() && stem.back() == ' ') stem.pop_back();
  for (char& c : stem) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  static const char* const kDevices[] = {"CON", "PRN", "AUX", "NUL", "CONIN$", "CONOUT$"};
  for (const char* d : kDevices)
    if (stem == d) return false;
  // COM1..COM9, LPT1..LPT9, also with the superscript digits Windows accepts
  if (stem.size() >= 4 && (stem.starts_with("COM") || stem.starts_with("LPT"))) {
    const std::string digit = stem.substr(3);
    if ((digit.size() == 1 && digit[0] >= '0' && digit[0] <= '9') || digit == "\xC2\xB9" || digit == "\xC2\xB2" ||
        digit == "\xC2\xB3")
      return false;
  }
  return true;
}
}  // namespace
#endif

bool IsSafeZipName(const std::string& Name) {
  if (Name.empty() || Name.find('\0') != std::string::npos) return false;
  if (Name[0] == '/' || Name[0] == '\\') return false;
  if (Name.size() >= 2 && Name[1] == ':' && ((Name[0] | 0x20) >= 'a' && (Name[0] | 0x20) <= 'z')) return false;
  size_t start = 0;
  while (start <= Name.size()) {
    size_t end = Name.find_first_of("/\\", start);
    if (end == std::string::npos) end = Name.size();
    if (Name.compare(start, end - start, "..") == 0) return false;
#ifdef _WIN32
    if (!IsSafeWindowsComponent(Name.substr(start, end - start))) return false;
#endif
    start = end + 1;
  }
  return true;
}

// ------------------------------------------------------------- EZipError

EZipError::EZipError(const std::string& ErrString, int32_t ErrNR)
    : std::runtime_error(ErrString), FZipError(ErrNR | static_cast<int32_t>(opZip)) {}

// --------------------------------------------------------------- TPkHeader

int TPkHeader::UnixMode() const {
  if ((MadeBy >> 8) != kHostUnix) return -1;
  uint32_t mode = ExtAttr >> 16;
  uint32_t type = mode & kUnixTypeMask;
  if ((mode & 0777) == 0 || (type != 0 && type != kUnixRegular)) return -1;
  return static_cast<int>(mode & 0777);  // never the set-id and sticky bits
}

bool TPkHeader::IsLink() const { return (MadeBy >> 8) == kHostUnix && ((ExtAttr >> 16) & kUnixTypeMask) == kUnixLink; }

uint32_t TPkHeader::UnixTime() const {
  if (HasUtcTime) return static_cast<uint32_t>(MTime.sec);
  return DosDateTimeToUnixTime(TimeStamp);
}

std::string ZipMethodName(uint16_t Method) {
  switch (Method) {
    case 0:
      return "Stored";
    case 1:
      return "Shrunk";
    case 2:
    case 3:
    case 4:
    case 5:
      return "Reduced";
    case 6:
      return "Imploded";
    case 8:
      return "Deflate";
    case 9:
      return "Deflate64";
    case 10:
      return "PKWARE DCL Implode";
    case 12:
      return "BZip2";
    case 14:
      return "LZMA";
    case 16:
      return "IBM z/OS CMPSC";
    case 18:
      return "IBM TERSE";
    case 19:
      return "IBM LZ77";
    case 20:
      return "Zstandard (old number)";
    case 93:
      return "Zstandard";
    case 94:
      return "MP3";
    case 95:
      return "XZ";
    case 96:
      return "JPEG";
    case 97:
      return "WavPack";
    case 98:
      return "PPMd";
    case 99:
      return "AES";
    default:
      return {};
  }
}

bool IsZipArchiveFile(const std::string& FileName) {
  // only a regular file opens: a pipe or device never blocks the test
  std::unique_ptr<TFileStream> f = TFileStream::OpenRead(FileName);
  uint8_t sig[4];
  return f && f->Read(sig, 4) == 4 && (Le32(sig) == kSigLocal || Le32(sig) == kSigEnd);
}

int TPkHeader::FileAttr() const {
  int attr = Attr & (faReadOnly | faHidden | faSystem | faArchive);
  int mode = UnixMode();
  if (mode >= 0) attr = (attr & ~faReadOnly) | ((mode & 0200) ? 0 : faReadOnly);
  return attr;
}

// ----------------------------------------------------------- TZipFileList

int TZipFileList::IndexOf(const std::string& Name) const {
  if (FByName.empty() && !FItems.empty()) {
    FByName.reserve(FItems.size());
    for (size_t i = 0; i < FItems.size(); ++i) FByName.emplace(FoldName(FItems[i].Name), static_cast<int>(i));
  }
  auto it = FByName.find(FoldName(Name));
  return it == FByName.end() ? -1 : it->second;
}

int TZipFileList::IndexOfOffset(int64_t Offset) const {
  if (FByOffset.empty() && !FItems.empty()) {
    FByOffset.reserve(FItems.size());
    for (size_t i = 0; i < FItems.size(); ++i) FByOffset.emplace(FItems[i].Header->Offset, static_cast<int>(i));
  }
  auto it = FByOffset.find(Offset);
  return it == FByOffset.end() ? -1 : it->second;
}

void TZipFileList::Add(std::string Name, std::unique_ptr<TPkHeader> Header) {
  FItems.push_back({std::move(Name), std::move(Header)});
  FByName.clear();
  FByOffset.clear();
}

void TZipFileList::Clear() {
  FItems.clear();
  FByName.clear();
  FByOffset.clear();
}

// -------------------------------------------------------------------- TZip

TZip::TZip(const std::string& ZipName, const std::string& Password, int AKeyMode, int ABufSize, int AMode)
    : FBufferSize(ABufSize > 0 ? ABufSize : static_cast<int32_t>(kTransferBufSize)), ZName(ZipName) {
#ifdef _WIN32
  (void)AMode;                             // archives are only read
  FFile = TFileStream::OpenRead(ZipName);  // a folder or device is no archive
#else
  int fd = ::open(LongPath(ZipName).c_str(), AMode | O_CLOEXEC);
  if (fd >= 0) {
    struct stat st;
    // a folder opens for reading on Linux but is no archive
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode))
      FFile = std::make_unique<TFileStream>(fd);
    else
      ::close(fd);
  }
#endif
  InitEncryption(Password, AKeyMode);
}

TZip::~TZip() = default;

void TZip::InitEncryption(const std::string& Password, int AKeyMode) {
  FEncryption.reset();
  FEncrypt = false;
  PkExtraCrypt.Mode = 1;
  FPassword = Password;
  if (Password.empty()) return;
  FEncryption = std::make_unique<TEncryption>(Password, AKeyMode, FBufferSize);
  FEncrypt = true;
  PkExtraCrypt.Mode = static_cast<uint8_t>(FEncryption->KeyMode());
  if (FOnProgress) FEncryption->SetOnProgress(FOnProgress);
}

void TZip::SetOnProgress(TProgressEvent Handler) {
  FOnProgress = std::move(Handler);
  if (FEncryption) FEncryption->SetOnProgress(FOnProgress);
}

int64_t TZip::Read(void* Buffer, int64_t Count) { return FFile ? FFile->Read(Buffer, Count) : -1; }
int64_t TZip::Write(const void*, int64_t) { return -1; }  // opened for reading only
int64_t TZip::Seek(int64_t Offset, int Whence) { return FFile ? FFile->Seek(Offset, Whence) : -1; }
int64_t TZip::Size() { return FFile ? FFile->Size() : -1; }

// ---------------------------------------------------------------- TZipRead

TZipRead::TZipRead(const std::string& ZipName, const std::string& Password, int AKeyMode, int ABufSize)
    : TZip(ZipName, Password, AKeyMode, ABufSize, O_RDONLY) {
  if (!FFile) throw EZipError(FormatText(SErrOpening(), {ZipName}), ecError + errOpen);
}

TZipRead::~TZipRead() {
  // an extraction cannot outlive the archive it reads
  Cancel();
}

void TZipRead::RaiseDamaged(const char* Reason) {
  throw EZipError(FormatText(SErrReading(), {ZName}) + " (" + TrUnits(Reason) + ")", ecError + errZipSignature);
}

void TZipRead::ReadDirectory() {
  if (FDirRead) return;  // the directory is read once
  FDirRead = true;
  const int64_t size = Size();
  if (size < kEndSize) RaiseDamaged("no end of central directory record");

  // the end record sits before an archive comment of up to 65,535 bytes
  const int64_t tailLen = std::min<int64_t>(size, kEndSize + kMaxComment);
  const int64_t tailStart = size - tailLen;
  std::vector<uint8_t> tail(static_cast<size_t>(tailLen));
  if (Seek(tailStart, SEEK_SET) != tailStart || !ReadExact(tail.data(), tailLen))
    RaiseDamaged("the archive cannot be read");
  int64_t endPos = -1, loose = -1;
  for (int64_t p = tailLen - kEndSize; p >= 0; --p) {
    const uint8_t* r = tail.data() + p;
    if (r[0] != 0x50 || Le32(r) != kSigEnd) continue;
    int64_t commentEnd = p + kEndSize + Le16(r + 20);
    if (commentEnd == tailLen) {
      endPos = p;
      break;
    }
    if (loose < 0 && commentEnd <= tailLen) loose = p;  // followed by stray bytes
  }
  if (endPos < 0) endPos = loose;
  if (endPos < 0) RaiseDamaged("no end of central directory record");
  const uint8_t* rec = tail.data() + endPos;
  endPos += tailStart;

  uint64_t count = Le16(rec + 10);
  uint64_t dirSize = Le32(rec + 12);
  uint64_t dirOffset = Le32(rec + 16);
  int64_t dirEnd = endPos;
  if (dirOffset == k32Max || dirSize == k32Max || count == 0xFFFF) {
    uint8_t loc[kZip64LocatorSize];
    int64_t locPos = endPos - kZip64LocatorSize;
    const bool haveLocator = locPos >= 0 && Seek(locPos, SEEK_SET) == locPos && ReadExact(loc, kZip64LocatorSize) &&
                             Le32(loc) == kSigZip64Locator;
    // exactly 65,535 entries need no Zip64 records, and some writers leave them out
    if (!haveLocator && (dirOffset == k32Max || dirSize == k32Max)) RaiseDamaged("Zip64 locator missing");
    if (haveLocator) {
      uint64_t recPos = Le64(loc + 8);
      uint8_t z[kZip64EndSize];
      auto readRecord = [&](uint64_t at) {
        return at <= static_cast<uint64_t>(locPos) && static_cast<uint64_t>(locPos) - at >= kZip64EndSize &&
               Seek(static_cast<int64_t>(at), SEEK_SET) == static_cast<int64_t>(at) && ReadExact(z, kZip64EndSize) &&
               Le32(z) == kSigZip64End;
      };
      // a self-extracting archive counts its offsets from the start of the zip data
      if (!readRecord(recPos)) {
        if (locPos < kZip64EndSize || !readRecord(static_cast<uint64_t>(locPos - kZip64EndSize)))
          RaiseDamaged("Zip64 end record missing");
        recPos = static_cast<uint64_t>(locPos - kZip64EndSize);
      }
      count = Le64(z + 32);
      dirSize = Le64(z + 40);
      dirOffset = Le64(z + 48);
      dirEnd = static_cast<int64_t>(recPos);
    }
  }
  // A self-extracting archive (or one with data put in front) records its
  // offsets from the start of the zip data: when the directory is not where
  // the end record says but right before the end record, every offset moves
  // by the difference, as unzip and bsdtar do it.
  int64_t delta = 0;
  auto centralAt = [&](uint64_t at) {
    uint8_t sig[4];
    return at + 4 <= static_cast<uint64_t>(dirEnd) &&
           Seek(static_cast<int64_t>(at), SEEK_SET) == static_cast<int64_t>(at) && ReadExact(sig, 4) &&
           Le32(sig) == kSigCentral;
  };
  if (dirSize > 0 && dirSize <= static_cast<uint64_t>(dirEnd)) {
    const uint64_t expected = static_cast<uint64_t>(dirEnd) - dirSize;
    // only data put in front moves the offsets, and the first entry's local
    // header must then be found where the moved offset says
    if (expected > dirOffset && !centralAt(dirOffset) && centralAt(expected)) {
      const int64_t d = static_cast<int64_t>(expected - dirOffset);
      uint8_t h[kCentralSize], l[4];
      if (Seek(static_cast<int64_t>(expected), SEEK_SET) == static_cast<int64_t>(expected) &&
          ReadExact(h, kCentralSize) && Le32(h + 42) != k32Max) {
        const int64_t local = static_cast<int64_t>(Le32(h + 42)) + d;
        if (local + 4 <= static_cast<int64_t>(expected) && Seek(local, SEEK_SET) == local && ReadExact(l, 4) &&
            Le32(l) == kSigLocal) {
          delta = d;
          dirOffset = expected;
        }
      }
    }
  }
  // every lying field is measured against the archive before it is used
  if (dirOffset > static_cast<uint64_t>(dirEnd)) RaiseDamaged("central directory offset past the end");
  const uint64_t room = static_cast<uint64_t>(dirEnd) - dirOffset;
  if (count > room / kCentralSize) RaiseDamaged("entry count past the end");
  bod = static_cast<int64_t>(dirOffset);
  // The directory is read to its end, not to the count: writers let the
  // 16-bit count wrap past 65,535 entries without Zip64 records. Its size
  // field is not trusted for that; the records themselves tell where it ends.
  TDirReader in(*this, bod, dirEnd);
  std::vector<uint8_t> var;
  uint64_t read = 0;
  while (in.Remaining() >= kCentralSize) {
    uint8_t h[kCentralSize];
    if (!in.Read(h, kCentralSize)) RaiseDamaged("truncated central directory");
    if (Le32(h) != kSigCentral) {
      // a digital signature record or stray bytes after the last entry
      if (read >= count) break;
      RaiseDamaged("central directory entry without signature");
    }
    ++read;
    const uint16_t n = Le16(h + 28), m = Le16(h + 30), k = Le16(h + 32);
    if (static_cast<int64_t>(n) + m + k > in.Remaining()) RaiseDamaged("name or extra field past the entry");
    var.resize(static_cast<size_t>(n) + m);
    if (!in.Read(var.data(), var.size()) || !in.Skip(k)) RaiseDamaged("truncated central directory");

    auto hdr = std::make_unique<TPkHeader>();
    hdr->MadeBy = Le16(h + 4);
    const uint16_t needed = Le16(h + 6);
    hdr->GpFlag = Le16(h + 8);
    hdr->CompMethode = Le16(h + 10);
    hdr->TimeStamp = Le32(h + 12);
    hdr->CRC = Le32(h + 16);
    hdr->CSize = Le32(h + 20);
    hdr->USize = Le32(h + 24);
    hdr->ExtAttr = Le32(h + 38);
    hdr->Attr = static_cast<uint16_t>(hdr->ExtAttr & 0xFFFF);
    hdr->Offset = Le32(h + 42);
    hdr->DirLength = static_cast<uint16_t>(kCentralSize + n + m);
    hdr->FName.assign(reinterpret_cast<const char*>(var.data()), n);
    const uint8_t* extra = var.data() + n;
    // a damaged block ends the walk; the rest of the field is skipped
    TExtraInfo ex = WalkExtra(extra, m, hdr->USize, hdr->CSize, &hdr->Offset);
    hdr->Offset += delta;
    if (ex.HasAes) {
      hdr->EncVers = ex.AesVersion;
      hdr->EncMeth = ex.AesMethod;
      hdr->EncMode = ex.AesMode;
    }
    hdr->HasUtcTime = ex.HasMTime;
    hdr->MTime = ex.MTime;
    // the version needed tells nothing the method and flags do not; only a future one is refused
    if ((needed & 0xFF) > 63) {
      hdr->ErrCode = errFormat;
      hdr->ErrReason =
          FormatText(TrUnits("Version %u needed to extract is not supported"), {std::to_string(needed & 0xFF)});
    } else {
      hdr->ErrCode = CheckMethod(hdr->GpFlag, hdr->CompMethode, ex, &hdr->ErrReason);
    }
    hdr->IsAE2 = hdr->CompMethode == kMethodAes && hdr->EncVers == 2;
    hdr->Zip64 = hdr->Offset >= 0x100000000LL || hdr->CSize >= 0x100000000LL || hdr->USize >= 0x100000000LL;
    std::string name = DecodeZipName(hdr->FName, hdr->GpFlag, hdr->MadeBy, extra, m);
    const bool unixDir = (hdr->MadeBy >> 8) == kHostUnix && ((hdr->ExtAttr >> 16) & kUnixTypeMask) == kUnixFolder;
    hdr->IsDir = (!hdr->FName.empty() && (hdr->FName.back() == '/' || hdr->FName.back() == '\\')) ||
                 (!name.empty() && name.back() == '/') || (hdr->Attr & faDirectory) || unixDir;
    hdr->Name = name;
    FileList.Add(std::move(name), std::move(hdr));
  }
  if (read < count) RaiseDamaged("truncated central directory");
  MarkFolders();
  MarkOverlaps();
}

void TZipRead::MarkFolders() {
  // A 0-byte entry without a trailing slash is a folder when other entries
  // lie below it (some writers leave the slash out).
  std::unordered_set<std::string> parents;
  for (const auto& item : FileList) {
    const std::string& n = item.Name;
    for (size_t p = n.find('/'); p != std::string::npos && p + 1 < n.size(); p = n.find('/', p + 1))
      parents.insert(n.substr(0, p));
  }
  if (parents.empty()) return;
  for (const auto& item : FileList) {
    TPkHeader& h = *item.Header;
    if (!h.IsDir && h.USize == 0 && !h.IsLink() && parents.count(item.Name)) h.IsDir = true;
  }
}

void TZipRead::MarkOverlaps() {
  // Each member must end before the next local header (or the directory):
  // entries that share data would unpack the same bytes many times over.
  std::vector<TPkHeader*> files;
  for (const auto& item : FileList)
    if (!item.Header->IsDir) files.push_back(item.Header.get());
  std::sort(files.begin(), files.end(), [](const TPkHeader* a, const TPkHeader* b) { return a->Offset < b->Offset; });
  for (size_t i = 0; i < files.size(); ++i) {
    TPkHeader& h = *files[i];
    const bool sameAsPrev = i > 0 && files[i - 1]->Offset == h.Offset;
    const bool sameAsNext = i + 1 < files.size() && files[i + 1]->Offset == h.Offset;
    size_t j = i + 1;
    while (j < files.size() && files[j]->Offset == h.Offset) ++j;
    h.DataLimit = j < files.size() ? files[j]->Offset : bod;
    if (sameAsPrev || sameAsNext || (h.Offset < h.DataLimit && h.CSize > h.DataLimit - h.Offset - kLocalSize))
      h.Overlaps = true;
  }
}

void TZipRead::Cancel() {
  std::lock_guard<std::mutex> g(FThreadLock);
  if (TZipReadThread* t = FZipThread.load()) {
    if (!t->Done()) t->CancelThread();
  }
}

void TZipRead::SetPaused(bool Paused) {
  std::lock_guard<std::mutex> g(FThreadLock);
  if (TZipReadThread* t = FZipThread.load()) {
    if (Paused)
      t->Suspend();
    else
      t->Resume();
  }
}

void TZipRead::ExtractToFile(int64_t Offset, uint32_t TimeStamp, int Attr, const std::string& DestFilename) {
  int i = FileList.IndexOfOffset(Offset);
  const TPkHeader* entry = i >= 0 ? FileList.Objects(i) : nullptr;
  if (entry) {
    // a Unix mode decides read-only, as on the system that made the archive
    int mode = entry->UnixMode();
    if (mode >= 0) Attr = (Attr & ~faReadOnly) | ((mode & 0200) ? 0 : faReadOnly);
  }
  Extract(entry, Offset, TimeStamp, Attr, DestFilename);
}

void TZipRead::ExtractToFile(const TPkHeader& Entry, const std::string& DestFilename) {
  Extract(&Entry, Entry.Offset, Entry.TimeStamp, Entry.FileAttr(), DestFilename);
}

void TZipRead::Extract(const TPkHeader* Entry, int64_t Offset, uint32_t TimeStamp, int Attr,
                       const std::string& DestFilename) {
  FErrorFlag = false;
  TDestPlace place = std::move(FNextPlace);
  FNextPlace = {};
  if (Entry) {
    if (!IsSafeZipName(Entry->Name)) throw EZipError(UnsafeNameText(Entry->Name), ecError + errExtract);
    if (Entry->ErrCode != 0)
      throw EZipError(CodeText(ecError + Entry->ErrCode, Entry->ErrReason), ecError + Entry->ErrCode);
    if (Entry->IsDir) {
      if (!ForceDirectoriesLong(DestFilename)) throw EZipError(GetErrorText(ecError + errCreate), ecError + errCreate);
      return;
    }
  }
  // local headers lie before the central directory
  const int64_t limit = FDirRead ? bod : Size();
  if (Offset < 0 || Offset > limit - kLocalSize)
    throw EZipError(FormatText(SErrReading(), {ZName}) + " (" + TrUnits("entry offset out of range") + ")",
                    ecError + errRead);
  if (Seek(Offset, SEEK_SET) != Offset) throw EZipError(GetErrorText(ecError + errRead), ecError + errRead);

  auto worker = std::make_unique<TZipReadThread>(DestFilename, FEncryption.get(), this, true, !FIsTemp, FBufferSize,
                                                 FPriority, FOnProgress);
  worker->SetCentral(Entry);
  if (place.Valid()) worker->SetDestPlace(std::move(place));
  if (FDestFactory) worker->SetDestFactory(FDestFactory);
  worker->SetPassword(FPassword);
  worker->SetFileDetails(TimeStamp, Attr & (faReadOnly | faHidden | faSystem | faArchive),
                         Entry ? Entry->UnixMode() : -1);
  TZipReadThread* w = worker.get();
  FZipThread.store(w);
  w->Resume();
  // the wait ends the moment the worker finishes; events are handled meanwhile
  TOwnerQueue::Main().WaitFor([w] { return w->Done(); },
                              [this, w] {
                                if (FProcessEvents) FProcessEvents();
                                if (FOnTimeout && !FOnTimeout()) w->CancelThread();
                              });
  const uint32_t code = static_cast<uint32_t>(w->ErrorCode());
  const std::string refused = w->RefusedName();
  const std::string reason = w->Reason();
  {
    std::lock_guard<std::mutex> g(FThreadLock);
    FZipThread.store(nullptr);
  }
  worker.reset();
  if (code == 0) return;

  const uint32_t d = ErrDetail(code);
  if ((code & 0xF00) == ecWarning) {
    // the data is complete; only its time or attributes could not be set
    if (d == errSetTime) throw EZipError(FormatText(SErrSetTime(), {DestFilename}), ecWarning + errSetTime);
    throw EZipError(FormatText(SErrSetAttr(), {DestFilename}), ecWarning + errSetAttr);
  }
  if (!refused.empty()) throw EZipError(UnsafeNameText(refused), ecError + errExtract);
  FErrorFlag = d == errWrite || d == errDiskFull;
  throw EZipError(CodeText(ecError + d, reason), static_cast<int32_t>(ecError + d));
}

void TZipRead::ExtractLink(const TPkHeader& Entry, const std::string& TargetRoot, const std::string& EntryPath,
                           bool Create) {
  FErrorFlag = false;
  auto refuse = [&](const std::string& why) {
    throw EZipError(CodeText(ecError + errExtract, why), ecError + errExtract);
  };
  if (!IsSafeZipName(EntryPath)) throw EZipError(UnsafeNameText(EntryPath), ecError + errExtract);
  if (Entry.ErrCode != 0) throw EZipError(CodeText(ecError + Entry.ErrCode, Entry.ErrReason), ecError + Entry.ErrCode);
  if (Entry.Encrypted()) refuse(FormatText(TrUnits("symbolic link %s is encrypted"), {EntryPath}));
  if (Entry.CompMethode != kMethodStored && Entry.CompMethode != kMethodDeflate)
    refuse(FormatText(TrUnits("symbolic link %s is packed with an unsupported method"), {EntryPath}));
  if (Entry.USize <= 0 || Entry.USize > kMaxLinkText || Entry.CSize > kMaxLinkText * 2 || Entry.CSize < 0)
    refuse(FormatText(TrUnits("symbolic link %s has no usable link text"), {EntryPath}));

  // the link text: the member data, read here on the calling thread (it is tiny)
  const int64_t limit = FDirRead ? bod : Size();
  uint8_t h[kLocalSize];
  if (Entry.Offset < 0 || Entry.Offset > limit - kLocalSize || Seek(Entry.Offset, SEEK_SET) != Entry.Offset ||
      !ReadExact(h, kLocalSize) || Le32(h) != kSigLocal)
    throw EZipError(GetErrorText(ecError + errRead), ecError + errRead);
  const int64_t dataStart = Entry.Offset + kLocalSize + Le16(h + 26) + Le16(h + 28);
  std::vector<uint8_t> packed(static_cast<size_t>(Entry.CSize));
  if (dataStart + Entry.CSize > limit || Seek(dataStart, SEEK_SET) != dataStart ||
      !ReadExact(packed.data(), Entry.CSize))
    throw EZipError(GetErrorText(ecError + errRead), ecError + errRead);
  std::string text;
  if (Entry.CompMethode == kMethodStored) {
    text.assign(packed.begin(), packed.end());
  } else {
    text.resize(static_cast<size_t>(Entry.USize));
    TRawInflate st;
    st.SetInput(packed.data(), static_cast<uint32_t>(packed.size()));
    st.SetOutput(reinterpret_cast<uint8_t*>(text.data()), static_cast<uint32_t>(text.size()));
    if (!st.Run() || !st.Finished() || st.AvailOut() != 0)
      throw EZipError(CodeText(ecError + errRead, TrUnits("the compressed data is damaged")), ecError + errRead);
  }
  if (text.size() != static_cast<size_t>(Entry.USize) || Crc32(text.data(), text.size()) != Entry.CRC)
    throw EZipError(CodeText(ecError + errRead, TrUnits("CRC error")), ecError + errRead);

  // Only a relative text that stays inside the target is made a link: ".."
  // may only lead the text, never climb above the target, and no ".." may
  // follow a name (the name could itself be a link somewhere else).
  std::string shown = text;
  for (char& c : shown)
    if (static_cast<unsigned char>(c) < 0x20) c = '?';
  const std::string why =
      FormatText(TrUnits("symbolic link %s -> %s leads outside the target folder and was refused"), {EntryPath, shown});
  if (text.find('\0') != std::string::npos || text[0] == '/') refuse(why);
  std::vector<std::string> folders;  // the entry's folders below the target
  for (size_t a = 0;;) {
    size_t b = EntryPath.find('/', a);
    if (b == std::string::npos) break;
    std::string part = EntryPath.substr(a, b - a);
    if (!part.empty() && part != ".") folders.push_back(part);
    a = b + 1;
  }
  size_t climbs = 0;
  bool named = false;
  for (size_t a = 0; a <= text.size();) {
    size_t b = text.find('/', a);
    if (b == std::string::npos) b = text.size();
    const std::string part = text.substr(a, b - a);
    if (part == "..") {
      if (named || ++climbs > folders.size()) refuse(why);
    } else if (!part.empty() && part != ".") {
      named = true;
    }
    a = b + 1;
  }
  if (!Create) return;

  std::string leaf = EntryPath.substr(EntryPath.rfind('/') == std::string::npos ? 0 : EntryPath.rfind('/') + 1);
  if (leaf.empty() || leaf == ".") refuse(why);
#ifdef _WIN32
  // Windows makes symbolic links only with a privilege most users lack; a
  // link entry is refused rather than written as something else
  refuse(FormatText(TrUnits("symbolic link %s was refused: links are not made on Windows"), {EntryPath}));
#else
  // walk to the link's folder without following links, so that the ".." of
  // the text climbs real folders of the target
  int dir = ::open(LongPath(TargetRoot).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir < 0) throw EZipError(GetErrorText(ecError + errCreate), ecError + errCreate);
  for (const std::string& part : folders) {
    ::mkdirat(dir, part.c_str(), 0777);
    int next = ::openat(dir, part.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    ::close(dir);
    if (next < 0) refuse(FormatText(TrUnits("symbolic link %s lies below another link"), {EntryPath}));
    dir = next;
  }
  // made under a free name, then renamed over the old file: an existing file
  // is replaced only once the link exists
  std::string temp;
  for (int attempt = 0; attempt < 100; ++attempt) {
    temp = ".tsr-link-" + std::to_string(::getpid()) + "-" + std::to_string(attempt);
    if (::symlinkat(text.c_str(), dir, temp.c_str()) == 0) break;
    temp.clear();
    if (errno != EEXIST) break;
  }
  int code = 0;
  if (temp.empty())
    code = errCreate;
  else if (::renameat(dir, temp.c_str(), dir, leaf.c_str()) != 0) {
    ::unlinkat(dir, temp.c_str(), 0);
    code = errCreate;
  }
  if (code == 0 && (Entry.HasUtcTime || Entry.TimeStamp != 0)) {
    int64_t sec = Entry.HasUtcTime ? Entry.MTime.sec : 0;
    if (Entry.HasUtcTime || DosDateTimeToUnixSeconds(Entry.TimeStamp, sec)) {
      struct timespec ts[2];
      ts[0].tv_sec = 0;
      ts[0].tv_nsec = UTIME_OMIT;
      ts[1].tv_sec = static_cast<time_t>(sec);
      ts[1].tv_nsec = Entry.HasUtcTime ? static_cast<long>(Entry.MTime.nsec) : 0;
      ::utimensat(dir, leaf.c_str(), ts, AT_SYMLINK_NOFOLLOW);  // a link without its time is still the link
    }
  }
  ::close(dir);
  if (code != 0) throw EZipError(GetErrorText(ecError + code), static_cast<int32_t>(ecError + code));
#endif
}

// ---------------------------------------------------------- TZipReadThread

TZipReadThread::TZipReadThread(const std::string& AFileName, TEncryption* AEncryption, TStream* ZStream, bool ASuspend,
                               bool ASpeedLimit, int ABufSize, TThreadPriority APriority, TProgressEvent AOnProgress)
    : TCopyThread(HeldTag{}, std::string(), AFileName, ABufSize, APriority),
      FSpeedLimit(ASpeedLimit),
      FZStream(ZStream) {
  FCrypting = AEncryption;
  FErrFlag = opZip;
  SetOnProgress(std::move(AOnProgress));
  // a stop must also reach a decryption in progress
  InstallCryptHook();
  if (!ASuspend) Resume();
}

TZipReadThread::~TZipReadThread() {
  // the thread must end before the members it reads go
  if (!Done()) CancelThread();
}

void TZipReadThread::Execute() { Finish(ExtractMember()); }

bool TZipReadThread::ReadLocalHeader(TZipFileInfo& Info, int32_t& Code) {
  Code = ecError + errRead;
  uint8_t h[kLocalSize];
  if (!FZStream->ReadExact(h, kLocalSize) || Le32(h) != kSigLocal) return false;
  Info.Flag = Le16(h + 6);
  Info.Method = Le16(h + 8);
  Info.TimeStamp = Le32(h + 10);
  Info.Crc = Le32(h + 14);
  Info.CSize = Le32(h + 18);
  Info.USize = Le32(h + 22);
  const uint16_t n = Le16(h + 26), m = Le16(h + 28);
  std::vector<uint8_t> var(static_cast<size_t>(n) + m);
  if (!FZStream->ReadExact(var.data(), static_cast<int64_t>(var.size()))) return false;
  std::string raw(reinterpret_cast<const char*>(var.data()), n);
  // a damaged block ends the walk; the member data still starts after the field
  TExtraInfo ex = WalkExtra(var.data() + n, m, Info.USize, Info.CSize, nullptr);
  const uint16_t madeBy = FCentral ? FCentral->MadeBy : 0;
  Info.Filename = DecodeZipName(raw, Info.Flag, madeBy, var.data() + n, m);
  if (ex.HasAes) {
    Info.HasAesBlock = true;
    Info.EncVers = ex.AesVersion;
    Info.EncMeth = ex.AesMethod;
    Info.EncMode = ex.AesMode;
  }
  Info.Strong = ex.Strong;
  Code = 0;
  return true;
}

int32_t TZipReadThread::ExtractMember() {
  int32_t code = CreateDest();
  TZipFileInfo info;
  if (code == 0) ReadLocalHeader(info, code);
  if (code == 0 && !IsSafeZipName(info.Filename)) {
    FRefusedName = info.Filename;
    code = ecError + errExtract;
  }
  if (code == 0) {
    // large members write behind the unpacking; small ones are not worth a thread
    const int64_t expected = FCentral ? FCentral->USize : info.USize;
    if (expected > kWriteBehindMin) {
      TWriteBehind behind(*sDest);
      code = ExtractData(info, &behind);
      int32_t written = behind.Finish();
      if (code == 0 || code == static_cast<int32_t>(ecError + errWrite) ||
          code == static_cast<int32_t>(ecError + errDiskFull))
        code = written != 0 ? written : code;
    } else {
      code = ExtractData(info, sDest.get());
    }
  }
  if (code != 0) {
    ReleaseStreams();
    DiscardDest();
    return code;
  }
  if (FCentral && FCentral->HasUtcTime && FCentral->TimeStamp == FTimeStamp) {
    // the exact time of the entry, in UTC, rather than the DOS time in some zone
    const TFileTime t = FCentral->MTime;
    // an archive's mode is masked like that of any new file
    const unsigned mode =
        FUnixMode >= 0 ? static_cast<unsigned>(FUnixMode) & 0777 & ~ProcessUmask() : DefaultFileMode();
    return CommitDest(
        mode,
        [t](const TDirHandle& Dir, const std::string& Name) {
          TFileTimes times;
          times.Valid = true;
          times.LastWriteTime = t;
          return SetFileTimesIn(Dir, Name, times, false, false);  // the write time alone
        },
        FAttr);
  }
  return FinishFileDos(FTimeStamp, FAttr, FUnixMode);
}

int32_t TZipReadThread::ExtractData(TZipFileInfo& Info, TStream* Dest) {
  if (FCentral) {
    // with a data descriptor the local header holds zeros; the central entry has the values
    if ((Info.Flag | FCentral->GpFlag) & kFlagDescriptor) {
      Info.CSize = FCentral->CSize;
      Info.USize = FCentral->USize;
      Info.Crc = FCentral->CRC;
    }
    if (!Info.HasAesBlock && FCentral->EncMode != 0) {
      Info.HasAesBlock = true;
      Info.EncVers = FCentral->EncVers;
      Info.EncMeth = FCentral->EncMeth;
      Info.EncMode = FCentral->EncMode;
    }
  } else if (Info.Flag & kFlagDescriptor) {
    return ecError + errRead;  // sizes unknown without the directory
  }
  TExtraInfo ex;
  ex.HasAes = Info.HasAesBlock;
  ex.AesVersion = Info.EncVers;
  ex.AesVendor = 0x4541;
  ex.AesMode = Info.EncMode;
  ex.AesMethod = Info.EncMeth;
  ex.Strong = Info.Strong;
  if (uint32_t f = CheckMethod(Info.Flag, Info.Method, ex, &FReason)) return static_cast<int32_t>(ecError + f);
  FReason.clear();

  const int64_t start = FZStream->Position();
  const int64_t size = FZStream->Size();
  if (start < 0 || size < start || Info.CSize < 0 || Info.USize < 0 || Info.CSize > size - start)
    return ecError + errRead;
  if (FCentral && (FCentral->Overlaps || (FCentral->DataLimit >= 0 && Info.CSize > FCentral->DataLimit - start))) {
    // this member's data runs into the next entry: the same bytes would be unpacked twice
    FReason = FormatText(TrUnits("%s overlaps another entry: possible zip bomb"), {FCentral->Name});
    return ecError + errCorrupt;
  }
  // output past the declared size ends the member at once
  FMaxOutput = Info.USize;

  if (Info.Method == kMethodAes) return ExtractEncrypted(Info, Dest, start);
  if (Info.Flag & kFlagEncrypted) return ExtractZipCrypto(Info, Dest);

  DoProgress(acUnCompress, FSpeedLimit, -Info.CSize);
  int32_t code = DecodeData(Info.Method, FZStream, Dest, Info.CSize, Info.USize);
  if (code == 0 && UTotal != Info.USize) {
    FReason = TrUnits("size differs from the size in the header");
    code = ecError + errRead;
  }
  if (code == 0 && Info.Crc != FCrc) {
    FReason = TrUnits("CRC error");
    code = ecError + errRead;
  }
  return code;
}

int32_t TZipReadThread::DecodeData(uint16_t Method, TStream* Source, TStream* Dest, int64_t CLen, int64_t USize) {
  int32_t code;
  if (Method == kMethodStored) {
    if (CLen != USize) {
      FReason = TrUnits("size differs from the size in the header");
      return ecError + errRead;
    }
    code = CopyData(Source, Dest, FSpeedLimit, USize);
  } else if (Method == kMethodDeflate) {
    code = InflateData(Source, Dest, FSpeedLimit, CLen);
  } else if (IsLibraryMethod(Method)) {
    code = DecodeLibrary(Method, Source, Dest, CLen, USize);
  } else {
    FReason = MethodText(Method);
    return ecError + errFormat;
  }
  // the only limit the unpacking enforces is the declared size
  if (code == static_cast<int32_t>(ecError + errCorrupt) && FReason.empty())
    FReason = TrUnits("size differs from the size in the header");
  else if (code == static_cast<int32_t>(ecError + errRead) && FReason.empty())
    FReason = TrUnits("the compressed data is damaged");
  return code;
}

int32_t TZipReadThread::DecodeLibrary(uint16_t Method, TStream* Source, TStream* Dest, int64_t CLen, int64_t USize) {
  std::unique_ptr<TLibDecoder> dec = MakeLibDecoder(Method, USize, FCentral && (FCentral->GpFlag & 2));
  if (!dec || !dec->Init()) return ecError + errRead;
  std::vector<uint8_t> in(static_cast<size_t>(std::min<int64_t>(0x40000, std::max<int64_t>(CLen, 1))));
  const uint8_t* ip = in.data();
  size_t il = 0;
  int64_t readTotal = 0, count = 0;
  bool ended = false, exhausted = false;
  int32_t code = 0;
  while (code == 0 && !ended) {
    uint8_t* op = FBuffer.data();
    size_t ol = FBufSize;
    while (ol > 0 && !ended) {
      if (il == 0 && !exhausted) {
        const int64_t n = std::min<int64_t>(static_cast<int64_t>(in.size()), CLen - readTotal);
        const int64_t r = n > 0 ? Source->Read(in.data(), n) : 0;
        if (r < 0 || (n > 0 && r == 0)) return ecError + errRead;
        readTotal += r;
        ip = in.data();
        il = static_cast<size_t>(r);
        exhausted = readTotal >= CLen;
      }
      const size_t ilBefore = il, olBefore = ol;
      const int st = dec->Step(ip, il, op, ol);
      if (st < 0) return ecError + errRead;
      if (st == 1) ended = true;
      if (!ended && il == ilBefore && ol == olBefore) {
        if (il > 0) return ecError + errRead;  // no progress on the input it has
        if (exhausted) break;                  // everything given, nothing more comes
      }
    }
    const uint32_t c = FBufSize - static_cast<uint32_t>(ol);
    FCrc = Crc32Update(FCrc, FBuffer.data(), c);
    count += c;
    if (FMaxOutput >= 0 && count > FMaxOutput) return ecError + errCorrupt;
    DoProgress(acUnCompress, FSpeedLimit, count);
    const int64_t w = Dest ? Dest->Write(FBuffer.data(), c) : c;
    if (w >= 0) UTotal += w;
    if (w < 0)
      code = ecError + errWrite;
    else if (w < c)
      code = ecError + errDiskFull;
    if (code == 0 && (!WaitWhilePaused() || UserBreak())) code = errUserBreak;
    if (!ended && c == 0 && exhausted && il == 0) break;
  }
  if (code != 0) return code;
  // the input must end the compressed stream (zstd: on a complete frame)
  if (!ended && !dec->Complete()) return ecError + errRead;
  return 0;
}

int32_t TZipReadThread::ExtractZipCrypto(TZipFileInfo& Info, TStream* Dest) {
  if (FPassword.empty()) return ecError + errDecrypt;
  if (Info.CSize < kZipCryptoHeader) {
    FReason = TrUnits("size differs from the size in the header");
    return ecError + errRead;
  }
  uint8_t raw[kZipCryptoHeader];
  if (!FZStream->ReadExact(raw, kZipCryptoHeader)) return ecError + errRead;
  // the last header byte repeats the CRC's high byte, or with a data
  // descriptor the high byte of the DOS time
  const uint8_t check =
      (Info.Flag & kFlagDescriptor) ? static_cast<uint8_t>(Info.TimeStamp >> 8) : static_cast<uint8_t>(Info.Crc >> 24);
  // Windows writers take the password's ANSI bytes, Unix ones its UTF-8 bytes
  std::string candidates[2] = {FPassword, Cp1252ToUtf8(FPassword)};
  TZipCryptoKeys keys;
  bool matched = false;
  for (const std::string& pwd : candidates) {
    if (matched || (&pwd != &candidates[0] && pwd == candidates[0])) continue;
    ZipCryptoInit(&keys, pwd.data(), pwd.size());
    uint8_t head[kZipCryptoHeader];
    std::memcpy(head, raw, kZipCryptoHeader);
    ZipCryptoDecrypt(&keys, head, kZipCryptoHeader);
    matched = head[kZipCryptoHeader - 1] == check;
  }
  if (!matched) return ecError + errDecrypt;
  const int64_t len = Info.CSize - kZipCryptoHeader;
  DoProgress(acUnCompress, FSpeedLimit, -len);
  TZipCryptoStream plain(*FZStream, keys, len);
  int32_t code = DecodeData(Info.Method, &plain, Dest, len, Info.USize);
  if (code == errUserBreak || code == static_cast<int32_t>(ecError + errWrite) ||
      code == static_cast<int32_t>(ecError + errDiskFull))
    return code;
  // one wrong password in 256 passes the check byte; its data then fails
  // here, and cannot be told from damaged data
  if (code != 0 || UTotal != Info.USize || FCrc != Info.Crc) {
    FReason.clear();
    return ecError + errDecrypt;
  }
  return 0;
}

int32_t TZipReadThread::ExtractEncrypted(TZipFileInfo& Info, TStream* Dest, int64_t DataStart) {
  if (!FCrypting) return ecError + errDecrypt;
  const int mode = Info.EncMode;
  const int64_t plainLen = Info.CSize - (SaltLength(mode) + 2) - FCrypting->GetTrailerSize();
  if (plainLen < 0) return ecError + errRead;
  const bool stored = Info.EncMeth == kMethodStored;
  if (stored && plainLen != Info.USize) {
    FReason = TrUnits("size differs from the size in the header");
    return ecError + errRead;
  }
  auto failed = [this] { return FCrypting->Broken() ? static_cast<int32_t>(errUserBreak) : ecError + errDecrypt; };

  DoProgress(acDecrypt, FSpeedLimit, -Info.CSize);
  int32_t code;
  if (Info.CSize <= kMemoryStoreLimit) {
    // small members: one pass into memory, then unpack the authenticated plaintext
    TMemoryStream store;
    if (!FCrypting->DecryptStream(*FZStream, &store, Info.CSize, FSpeedLimit, mode)) return failed();
    if (UserBreak()) return errUserBreak;
    DoProgress(acUnCompress, FSpeedLimit, -store.Size());
    store.Seek(0, SEEK_SET);
    code = DecodeData(Info.EncMeth, &store, Dest, store.Size(), Info.USize);
  } else {
    // large members: decrypt and unpack in one pass into the temporary file,
    // which replaces the destination only when the code at the end matches
    if (!FCrypting->ReadHeader(*FZStream, mode)) return ecError + errDecrypt;  // wrong password: no output
    DoProgress(acUnCompress, FSpeedLimit, -plainLen);
    TDecryptAhead plain(*FZStream, *FCrypting, plainLen);
    code = DecodeData(Info.EncMeth, &plain, Dest, plainLen, Info.USize);
    if (code == errUserBreak) return code;
    // damaged data explains any failure of the unpacking: the code decides
    if (!plain.Drain() || !FCrypting->ReadTrailer(*FZStream)) {
      FReason.clear();
      return ecError + errDecrypt;
    }
  }
  if (code == 0 && UTotal != Info.USize) {
    FReason = TrUnits("size differs from the size in the header");
    code = ecError + errRead;
  }
  // AE-1 keeps the CRC of the plaintext; AE-2 leaves it out
  if (code == 0 && Info.EncVers == 1 && Info.Crc != FCrc) {
    FReason = TrUnits("CRC error");
    code = ecError + errRead;
  }
  return code;
}

}  // namespace tsr
