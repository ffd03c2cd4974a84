#include "workers/Zip.h"

#include <fcntl.h>
#include <isa-l/crc.h>
#include <sys/stat.h>

#include <algorithm>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <mutex>
#include <thread>

#include "crypto/AesLib.h"
#include "util/ErrorCodes.h"
#include "util/FileLayer.h"
#include "util/OwnerQueue.h"
#include "util/Translate.h"
#include "util/Utf8.h"
#include "util/WriteBehind.h"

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
constexpr uint16_t kMethodStored = 0;
constexpr uint16_t kMethodDeflate = 8;
constexpr uint16_t kMethodAes = 99;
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

uint32_t Crc32(const void* p, size_t n) { return crc32_gzip_refl(0, static_cast<const uint8_t*>(p), n); }

// The fields of an extra field that the reader uses.
struct TExtraInfo {
  bool Damaged = false;  // a block claims more bytes than the field holds
  bool HasAes = false;
  uint16_t AesVersion = 0, AesVendor = 0, AesMethod = 0;
  uint8_t AesMode = 0;
};

// Walks the blocks of an extra field. The Zip64 block replaces the sizes
// (and the offset, when Offset is given) whose 32-bit field is all ones.
TExtraInfo WalkExtra(const uint8_t* p, size_t m, int64_t& USize, int64_t& CSize, int64_t* Offset) {
  TExtraInfo info;
  size_t pos = 0;
  while (m - pos >= 4) {
    uint16_t id = Le16(p + pos), d = Le16(p + pos + 2);
    pos += 4;
    if (d > m - pos) {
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
    }
    pos += d;
  }
  return info;
}

// Why an entry cannot be extracted (0 when it can).
uint32_t CheckMethod(uint16_t Flag, uint16_t Method, const TExtraInfo& Extra) {
  if (Flag & kFlagStrong) return errFormat;
  if (Method == kMethodAes) {
    // an AES member: its own block tells the key strength and the real method
    if (!(Flag & kFlagEncrypted) || !Extra.HasAes) return errFormat;
    if (Extra.AesVendor != 0x4541 || Extra.AesVersion < 1 || Extra.AesVersion > 2) return errFormat;
    if (Extra.AesMode < 1 || Extra.AesMode > 3) return errFormat;
    if (Extra.AesMethod != kMethodStored && Extra.AesMethod != kMethodDeflate) return errFormat;
    return 0;
  }
  // traditional zip encryption is not supported; it must not pass for an AES stream
  if (Flag & kFlagEncrypted) return errFormat;
  if (Method != kMethodStored && Method != kMethodDeflate) return errFormat;
  return 0;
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

// The plaintext of an authenticated encrypted member as a stream: reads the
// ciphertext from the archive and decrypts it on the way.
// Reads and decrypts ahead of its consumer on a thread of its own, so that
// the decryption of one piece overlaps the unpacking of the one before. It
// takes exactly Length bytes from the source, which then stands at the code.
class TDecryptAhead : public TStream {
 public:
  TDecryptAhead(TStream& Source, TEncryption& Enc, int64_t Length)
      : FSource(Source), FEnc(Enc), FLength(Length), FThread([this] { Produce(); }) {}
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
  int64_t Write(const void*, int64_t) override { return -1; }
  // The inflater gives back what it read past the deflate data; only the
  // logical position moves.
  int64_t Seek(int64_t Offset, int Whence) override {
    int64_t base = Whence == SEEK_SET ? 0 : Whence == SEEK_CUR ? FPos : FLength;
    int64_t p = base + Offset;
    if (p < 0 || p > FLength) return -1;
    FPos = p;
    return FPos;
  }
  int64_t Size() override { return FLength; }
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
  int64_t FLength;
  int64_t FPos = 0;
  std::vector<uint8_t> FCur;  // consumer's piece
  size_t FOff = 0;
  std::mutex FLock;
  std::condition_variable FCv;
  std::deque<std::vector<uint8_t>> FFull;
  std::vector<std::vector<uint8_t>> FFree;
  bool FEnded = false, FFailed = false, FQuit = false;
  std::thread FThread;  // last: starts after the fields above exist
};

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
      if ((MadeBy >> 8) == kHostUnix && IsValidUtf8(Raw)) name = Raw;
      else name = DosToUtf8(Raw);
    }
  }
  std::replace(name.begin(), name.end(), '\\', '/');
  return name;
}

bool IsSafeZipName(const std::string& Name) {
  if (Name.empty() || Name.find('\0') != std::string::npos) return false;
  if (Name[0] == '/' || Name[0] == '\\') return false;
  if (Name.size() >= 2 && Name[1] == ':' && ((Name[0] | 0x20) >= 'a' && (Name[0] | 0x20) <= 'z')) return false;
  size_t start = 0;
  while (start <= Name.size()) {
    size_t end = Name.find_first_of("/\\", start);
    if (end == std::string::npos) end = Name.size();
    if (Name.compare(start, end - start, "..") == 0) return false;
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
  uint32_t type = mode & S_IFMT;
  if ((mode & 0777) == 0 || (type != 0 && type != S_IFREG)) return -1;
  return static_cast<int>(mode & 0777);  // never the set-id and sticky bits
}

int TPkHeader::FileAttr() const {
  int attr = Attr & (faReadOnly | faHidden | faSystem | faArchive);
  int mode = UnixMode();
  if (mode >= 0) attr = (attr & ~faReadOnly) | ((mode & S_IWUSR) ? 0 : faReadOnly);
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
  int fd = ::open(LongPath(ZipName).c_str(), AMode | O_CLOEXEC);
  if (fd >= 0) {
    struct stat st;
    // a folder opens for reading on Linux but is no archive
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) FFile = std::make_unique<TFileStream>(fd);
    else ::close(fd);
  }
  InitEncryption(Password, AKeyMode);
}

TZip::~TZip() = default;

void TZip::InitEncryption(const std::string& Password, int AKeyMode) {
  FEncryption.reset();
  FEncrypt = false;
  PkExtraCrypt.Mode = 1;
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
    if (locPos < 0 || Seek(locPos, SEEK_SET) != locPos || !ReadExact(loc, kZip64LocatorSize) ||
        Le32(loc) != kSigZip64Locator)
      RaiseDamaged("Zip64 locator missing");
    uint64_t recPos = Le64(loc + 8);
    if (recPos > static_cast<uint64_t>(locPos) || static_cast<uint64_t>(locPos) - recPos < kZip64EndSize)
      RaiseDamaged("Zip64 end record out of range");
    uint8_t z[kZip64EndSize];
    if (Seek(static_cast<int64_t>(recPos), SEEK_SET) != static_cast<int64_t>(recPos) ||
        !ReadExact(z, kZip64EndSize) || Le32(z) != kSigZip64End)
      RaiseDamaged("Zip64 end record missing");
    count = Le64(z + 32);
    dirSize = Le64(z + 40);
    dirOffset = Le64(z + 48);
    dirEnd = static_cast<int64_t>(recPos);
  }
  // every lying field is measured against the archive before it is used
  if (dirOffset > static_cast<uint64_t>(dirEnd)) RaiseDamaged("central directory offset past the end");
  const uint64_t room = static_cast<uint64_t>(dirEnd) - dirOffset;
  if (count > room / kCentralSize) RaiseDamaged("entry count past the end");
  bod = static_cast<int64_t>(dirOffset);

  TDirReader in(*this, bod, dirEnd);
  std::vector<uint8_t> var;
  for (uint64_t i = 0; i < count; ++i) {
    uint8_t h[kCentralSize];
    if (!in.Read(h, kCentralSize)) RaiseDamaged("truncated central directory");
    if (Le32(h) != kSigCentral) RaiseDamaged("central directory entry without signature");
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
    TExtraInfo ex = WalkExtra(extra, m, hdr->USize, hdr->CSize, &hdr->Offset);
    if (ex.Damaged) RaiseDamaged("extra field longer than its entry");
    if (ex.HasAes) {
      hdr->EncVers = ex.AesVersion;
      hdr->EncMeth = ex.AesMethod;
      hdr->EncMode = ex.AesMode;
    }
    // the version needed tells nothing the method and flags do not; only a future one is refused
    hdr->ErrCode = (needed & 0xFF) > 63 ? errFormat : CheckMethod(hdr->GpFlag, hdr->CompMethode, ex);
    hdr->IsAE2 = hdr->CompMethode == kMethodAes && hdr->EncVers == 2;
    hdr->Zip64 = hdr->Offset >= 0x100000000LL || hdr->CSize >= 0x100000000LL || hdr->USize >= 0x100000000LL;
    std::string name = DecodeZipName(hdr->FName, hdr->GpFlag, hdr->MadeBy, extra, m);
    const bool unixDir = (hdr->MadeBy >> 8) == kHostUnix && ((hdr->ExtAttr >> 16) & S_IFMT) == S_IFDIR;
    hdr->IsDir = (!hdr->FName.empty() && (hdr->FName.back() == '/' || hdr->FName.back() == '\\')) ||
                 (!name.empty() && name.back() == '/') || (hdr->Attr & faDirectory) || unixDir;
    hdr->Name = name;
    FileList.Add(std::move(name), std::move(hdr));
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
    if (Paused) t->Suspend();
    else t->Resume();
  }
}

void TZipRead::ExtractToFile(int64_t Offset, uint32_t TimeStamp, int Attr, const std::string& DestFilename) {
  int i = FileList.IndexOfOffset(Offset);
  const TPkHeader* entry = i >= 0 ? FileList.Objects(i) : nullptr;
  if (entry) {
    // a Unix mode decides read-only, as on the system that made the archive
    int mode = entry->UnixMode();
    if (mode >= 0) Attr = (Attr & ~faReadOnly) | ((mode & S_IWUSR) ? 0 : faReadOnly);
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
    if (Entry->ErrCode != 0) throw EZipError(GetErrorText(ecError + Entry->ErrCode), ecError + Entry->ErrCode);
    if (Entry->IsDir) {
      if (!ForceDirectoriesLong(DestFilename))
        throw EZipError(GetErrorText(ecError + errCreate), ecError + errCreate);
      return;
    }
  }
  // local headers lie before the central directory
  const int64_t limit = FDirRead ? bod : Size();
  if (Offset < 0 || Offset > limit - kLocalSize)
    throw EZipError(FormatText(SErrReading(), {ZName}) + " (" + TrUnits("entry offset out of range") + ")",
                    ecError + errRead);
  if (Seek(Offset, SEEK_SET) != Offset) throw EZipError(GetErrorText(ecError + errRead), ecError + errRead);

  auto worker = std::make_unique<TZipReadThread>(DestFilename, FEncryption.get(), this, true, !FIsTemp,
                                                 FBufferSize, FPriority, FOnProgress);
  worker->SetCentral(Entry);
  if (place.Valid()) worker->SetDestPlace(std::move(place));
  if (FDestFactory) worker->SetDestFactory(FDestFactory);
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
  throw EZipError(GetErrorText(ecError + d), static_cast<int32_t>(ecError + d));
}

// ---------------------------------------------------------- TZipReadThread

TZipReadThread::TZipReadThread(const std::string& AFileName, TEncryption* AEncryption, TStream* ZStream,
                               bool ASuspend, bool ASpeedLimit, int ABufSize, TThreadPriority APriority,
                               TProgressEvent AOnProgress)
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
  TExtraInfo ex = WalkExtra(var.data() + n, m, Info.USize, Info.CSize, nullptr);
  if (ex.Damaged) return false;
  const uint16_t madeBy = FCentral ? FCentral->MadeBy : 0;
  Info.Filename = DecodeZipName(raw, Info.Flag, madeBy, var.data() + n, m);
  if (ex.HasAes) {
    Info.HasAesBlock = true;
    Info.EncVers = ex.AesVersion;
    Info.EncMeth = ex.AesMethod;
    Info.EncMode = ex.AesMode;
  }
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
  if (uint32_t f = CheckMethod(Info.Flag, Info.Method, ex)) return static_cast<int32_t>(ecError + f);

  const int64_t start = FZStream->Position();
  const int64_t size = FZStream->Size();
  if (start < 0 || size < start || Info.CSize < 0 || Info.USize < 0 || Info.CSize > size - start)
    return ecError + errRead;
  // output past the declared size ends the member at once
  FMaxOutput = Info.USize;

  if (Info.Method == kMethodAes) return ExtractEncrypted(Info, Dest, start);

  DoProgress(acUnCompress, FSpeedLimit, -Info.CSize);
  int32_t code;
  if (Info.Method == kMethodDeflate) {
    code = InflateData(FZStream, Dest, FSpeedLimit, Info.CSize);
    if (code == 0 && UTotal != Info.USize) code = ecError + errRead;
  } else {
    if (Info.CSize != Info.USize) return ecError + errRead;
    code = CopyData(FZStream, Dest, FSpeedLimit, Info.USize);
  }
  if (code == 0 && Info.Crc != FCrc) code = ecError + errRead;
  return code;
}

int32_t TZipReadThread::ExtractEncrypted(TZipFileInfo& Info, TStream* Dest, int64_t DataStart) {
  if (!FCrypting) return ecError + errDecrypt;
  const int mode = Info.EncMode;
  const int64_t plainLen = Info.CSize - (SaltLength(mode) + 2) - FCrypting->GetTrailerSize();
  if (plainLen < 0) return ecError + errRead;
  const bool stored = Info.EncMeth == kMethodStored;
  if (stored && plainLen != Info.USize) return ecError + errRead;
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
    code = stored ? CopyData(&store, Dest, FSpeedLimit, store.Size())
                  : InflateData(&store, Dest, FSpeedLimit, store.Size());
  } else {
    // large members: decrypt and unpack in one pass into the temporary file,
    // which replaces the destination only when the code at the end matches
    if (!FCrypting->ReadHeader(*FZStream, mode)) return ecError + errDecrypt;  // wrong password: no output
    DoProgress(acUnCompress, FSpeedLimit, -plainLen);
    TDecryptAhead plain(*FZStream, *FCrypting, plainLen);
    code = stored ? CopyData(&plain, Dest, FSpeedLimit, plainLen) : InflateData(&plain, Dest, FSpeedLimit, plainLen);
    if (code == errUserBreak) return code;
    // damaged data explains any failure of the unpacking: the code decides
    if (!plain.Drain() || !FCrypting->ReadTrailer(*FZStream)) return ecError + errDecrypt;
  }
  if (code == 0 && UTotal != Info.USize) code = ecError + errRead;
  // AE-1 keeps the CRC of the plaintext; AE-2 leaves it out
  if (code == 0 && Info.EncVers == 1 && Info.Crc != FCrc) code = ecError + errRead;
  return code;
}

}  // namespace tsr
