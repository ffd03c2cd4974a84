#include "crypto/AesLib.h"
#include "util/Utf8.h"

#include "crypto/CryptoPrims.h"
#include "crypto/MacLane.h"
#include "util/Endian.h"

#ifdef _WIN32
#include <windows.h>
#endif

#include <algorithm>
#include <cstring>
#include <exception>

namespace tsr {

namespace {

constexpr size_t kMaxPwdLen = 128;
constexpr int kIterations = 1000;
constexpr int kMacLen = 10;
constexpr size_t kBlock = 16;
// Keystream is produced in batches of counter blocks; one batch covers a
// whole 512 KiB transfer buffer so that a chunk is a single AES call.
constexpr size_t kMinBatch = 4096;
constexpr size_t kMaxBatch = 1u << 20;

void XorInto(uint8_t* Data, const uint8_t* Key, size_t Len) {
  size_t i = 0;
  for (; i + 8 <= Len; i += 8) {
    uint64_t a, b;
    std::memcpy(&a, Data + i, 8);
    std::memcpy(&b, Key + i, 8);
    a ^= b;
    std::memcpy(Data + i, &a, 8);
  }
  for (; i < Len; ++i) Data[i] ^= Key[i];
}

}  // namespace

struct TFCryptContext {
  uint64_t Counter = 0;            // value of the little-endian counter block
  uint8_t Keystream[kBlock] = {};  // current keystream block
  unsigned Pos = kBlock;           // used bytes of Keystream
  prims::TAesEcb Aes;              // AES-ECB, encryption direction
  TMacLane Mac;                    // the code over the ciphertext, on a second core for long streams
  bool Keyed = false;              // a header was accepted; data may flow
  bool MacOpen = false;            // code started and not yet finished
  int PwdLen = 0;
  int Mode = 0;
  std::vector<uint8_t> Batch;  // counter blocks, then their keystream

  ~TFCryptContext() {
    prims::Cleanse(Keystream, sizeof Keystream);
    if (!Batch.empty()) prims::Cleanse(Batch.data(), Batch.size());
  }
};

int KeyModeForPassword(const std::string& Password) {
  size_t n = std::min(Password.size(), kMaxPwdLen);
  if (n < 32) return 1;
  if (n < 48) return 2;
  return 3;
}

int SaltLength(int KeyMode) {
  switch (KeyMode) {
    case 1:
      return 8;
    case 2:
      return 12;
    case 3:
      return 16;
    default:
      return 0;
  }
}

int KeyLength(int KeyMode) {
  switch (KeyMode) {
    case 1:
      return 16;
    case 2:
      return 24;
    case 3:
      return 32;
    default:
      return 0;
  }
}

// ---------------------------------------------------------------- TCrypt

TCrypt::TCrypt(const std::string& Password, int AMode, int ABufSize)
    : FMode(0), FAuto(false), FCryptCtx(new TFCryptContext), CBufSize(0) {
  FPwd.assign(Password.data(), std::min(Password.size(), kMaxPwdLen));
  if (AMode >= 1 && AMode <= 3) {
    FMode = AMode;
  } else {
    FMode = KeyModeForPassword(FPwd);
    FAuto = true;
  }
  CBufSize = ABufSize > 0 ? static_cast<uint32_t>(ABufSize) : kTransferBufSize;
  CBuffer.resize(CBufSize);
  FCryptCtx->PwdLen = static_cast<int>(FPwd.size());
  FCryptCtx->Mode = FMode;
  size_t batch = (static_cast<size_t>(CBufSize) + kBlock - 1) / kBlock * kBlock;
  FCryptCtx->Batch.resize(std::clamp(batch, kMinBatch, kMaxBatch));
}

TCrypt::~TCrypt() {
  if (!FPwd.empty()) prims::Cleanse(FPwd.data(), FPwd.size());
  if (!CBuffer.empty()) prims::Cleanse(CBuffer.data(), CBuffer.size());
  delete FCryptCtx;
}

// ----------------------------------------------------------- TEncryption

TEncryption::TEncryption(const std::string& Password, int AMode, int ABufSize)
    : TCrypt(Password, AMode, ABufSize), FStreamMode(FMode) {}

TEncryption::~TEncryption() = default;

int TEncryption::GetHeaderSize() const { return SaltLength(FStreamMode) + 2; }

bool TEncryption::ReadHeaderMode(TStream& sSource, int Mode) {
  TFCryptContext& c = *FCryptCtx;
  c.Keyed = false;
  c.MacOpen = false;
  c.Mac.Abandon();  // a stream left unfinished no longer holds a thread
  const int saltLen = SaltLength(Mode);
  const int keyLen = KeyLength(Mode);
  uint8_t head[16 + 2];
  if (!sSource.ReadExact(head, saltLen + 2)) return false;

  uint8_t derived[2 * 32 + 2];
  const int dLen = 2 * keyLen + 2;
  bool ok = prims::Pbkdf2HmacSha1(FPwd.data(), FPwd.size(), head, static_cast<size_t>(saltLen), kIterations, derived,
                                  static_cast<size_t>(dLen));
  ok = ok && prims::EqualConstTime(derived + 2 * keyLen, head + saltLen, 2);
  ok = ok && c.Aes.SetKey(derived, static_cast<size_t>(keyLen));
  ok = ok && c.Mac.Init(derived + keyLen, static_cast<size_t>(keyLen));
  prims::Cleanse(derived, sizeof derived);
  if (!ok) return false;
  c.Counter = 0;
  c.Pos = kBlock;
  c.Mode = Mode;
  c.Keyed = true;
  c.MacOpen = true;
  FStreamMode = Mode;
  return true;
}

bool TEncryption::ReadHeaderLimited(TStream& sSource, int StreamMode, int64_t Limit) {
  auto fits = [&](int mode) { return Limit < 0 || Limit >= SaltLength(mode) + 2 + kMacLen; };
  if (StreamMode >= 1 && StreamMode <= 3) return fits(StreamMode) && ReadHeaderMode(sSource, StreamMode);

  // The backup side lets its user pick AES-256 whatever the password's
  // length, and the stream does not say which key it used: an automatic
  // decryptor tries the other key modes before it calls the password wrong.
  int order[3] = {FMode, 0, 0};
  int n = 1;
  if (FAuto) {
    for (int m : {3, 2, 1})
      if (m != FMode) order[n++] = m;
  }
  const int64_t start = n > 1 ? sSource.Position() : -1;
  bool tried = false;
  for (int i = 0; i < n; ++i) {
    if (!fits(order[i])) continue;
    if (tried && (start < 0 || sSource.Seek(start, SEEK_SET) != start)) return false;
    tried = true;
    if (ReadHeaderMode(sSource, order[i])) return true;
  }
  return false;
}

bool TEncryption::ReadHeader(TStream& sSource, int StreamMode) {
  try {
    return ReadHeaderLimited(sSource, StreamMode, -1);
  } catch (const std::exception&) {
    FCryptCtx->Keyed = false;
    return false;
  }
}

void TEncryption::DecryptBlock(uint8_t* Buffer, uint32_t BLen) {
  TFCryptContext& c = *FCryptCtx;
  if (!c.Keyed || BLen == 0) return;
  // the code covers the data as it was read
  if (c.MacOpen) c.Mac.Update(Buffer, BLen);

  size_t done = 0;
  // rest of the current keystream block
  while (c.Pos < kBlock && done < BLen) Buffer[done++] ^= c.Keystream[c.Pos++];

  // whole blocks in batches: counters written out, encrypted in one call
  while (BLen - done >= kBlock) {
    size_t blocks = std::min((BLen - done) / kBlock, c.Batch.size() / kBlock);
    uint8_t* ks = c.Batch.data();
    for (size_t b = 0; b < blocks; ++b) {
      SetLe64(ks + b * kBlock, ++c.Counter);
      SetLe64(ks + b * kBlock + 8, 0);
    }
    const size_t bytes = blocks * kBlock;
    if (!c.Aes.Encrypt(ks, bytes)) {
      // cannot happen with a keyed ECB context; never hand out plaintext as if decrypted
      c.Keyed = false;
      return;
    }
    XorInto(Buffer + done, ks, bytes);
    done += bytes;
  }

  // a partial block at the end starts a fresh keystream block
  if (done < BLen) {
    std::memset(c.Keystream, 0, kBlock);
    SetLe64(c.Keystream, ++c.Counter);
    if (!c.Aes.Encrypt(c.Keystream, kBlock)) {
      c.Keyed = false;
      return;
    }
    c.Pos = 0;
    while (done < BLen) Buffer[done++] ^= c.Keystream[c.Pos++];
  }
}

bool TEncryption::ReadTrailer(TStream& sSource) {
  TFCryptContext& c = *FCryptCtx;
  FCodeMismatch = false;
  try {
    uint8_t code[kMacLen];
    if (!sSource.ReadExact(code, kMacLen)) return false;
    if (!c.Keyed || !c.MacOpen) return false;
    uint8_t full[prims::THmacSha1::kSize];
    c.MacOpen = false;
    if (!c.Mac.Final(full)) return false;
    bool ok = prims::EqualConstTime(full, code, kMacLen);
    prims::Cleanse(full, sizeof full);
    FCodeMismatch = !ok;
    return ok;
  } catch (const std::exception&) {
    return false;
  }
}

bool TEncryption::DecryptStream(TStream& sSource, TStream* sDest, int64_t SLength, int StreamMode,
                                const std::function<bool()>& Restart) {
  FBroken = false;
  FShortWrite = false;
  FCodeMismatch = false;
  try {
    if (SLength < SaltLength(1) + 2 + kMacLen) return false;
    if ((StreamMode >= 1 && StreamMode <= 3) || !FAuto) {
      if (!ReadHeaderLimited(sSource, StreamMode, SLength)) return false;
      return DecryptBody(sSource, sDest, SLength);
    }
    // The 2-byte verifier of a key mode other than the writer's matches
    // about once in 65,536 streams: only the code tells the right key, so a
    // failed code sends the search on to the next mode whose verifier matches.
    int order[3] = {FMode, 0, 0};
    int n = 1;
    for (int m : {3, 2, 1})
      if (m != FMode) order[n++] = m;
    const int64_t start = sSource.Position();
    bool tried = false, written = false;
    for (int mode : order) {
      if (SLength < SaltLength(mode) + 2 + kMacLen) continue;
      if (tried && (start < 0 || sSource.Seek(start, SEEK_SET) != start)) return false;
      tried = true;
      if (!ReadHeaderMode(sSource, mode)) continue;
      if (written && sDest && !(Restart && Restart())) return false;
      written = true;
      if (DecryptBody(sSource, sDest, SLength)) return true;
      if (!FCodeMismatch) return false;  // a stop, a write or a read failed: no other key helps
    }
    return false;
  } catch (const std::exception&) {
    return false;
  }
}

bool TEncryption::DecryptBody(TStream& sSource, TStream* sDest, int64_t SLength) {
  int64_t remaining = SLength - GetHeaderSize() - kMacLen;
  int64_t total = 0;
  while (remaining > 0) {
    if (FBreak && FBreak->load(std::memory_order_relaxed)) {
      FBroken = true;
      return false;
    }
    const int64_t want = std::min<int64_t>(CBufSize, remaining);
    const int64_t got = sSource.Read(CBuffer.data(), want);
    // an error, or a source that ends before its announced length
    if (got <= 0) return false;
    total += got;
    if (FOnProgress) FOnProgress(acDecrypt, total);
    DecryptBlock(CBuffer.data(), static_cast<uint32_t>(got));
    if (!FCryptCtx->Keyed) return false;
    if (sDest) {
      const int64_t put = sDest->Write(CBuffer.data(), got);
      if (put != got) {
        FShortWrite = put >= 0;
        return false;
      }
    }
    remaining -= got;
  }
  return ReadTrailer(sSource);
}

// ------------------------------------------------------ Windows-1252 text

namespace {

// Windows-1252 bytes 0x80..0x9F. The five bytes the code page leaves
// undefined pass through as the C1 control of the same value, as Windows does.
constexpr char16_t kCp1252High[32] = {0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,  //
                                      0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F,  //
                                      0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,  //
                                      0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};

}  // namespace

std::string Utf8ToCp1252(const std::string& Text) {
  std::string out;
  out.reserve(Text.size());
  size_t i = 0;
  while (i < Text.size()) {
    char32_t cp = 0;
    size_t len = DecodeUtf8(Text, i, cp);
    if (len == 0) {
      out += '?';
      ++i;
      continue;
    }
    i += len;
    if (cp < 0x80 || (cp >= 0xA0 && cp <= 0xFF)) {
      out += static_cast<char>(cp);
      continue;
    }
    char mapped = '?';
    for (int k = 0; k < 32; ++k) {
      if (kCp1252High[k] == cp) {
        mapped = static_cast<char>(0x80 + k);
        break;
      }
    }
    out += mapped;
  }
  return out;
}

std::string Cp1252ToUtf8(const std::string& Bytes) {
  std::string out;
  out.reserve(Bytes.size() * 2);
  for (char ch : Bytes) {
    const auto b = static_cast<uint8_t>(ch);
    if (b >= 0x80 && b <= 0x9F)
      AppendUtf8(out, kCp1252High[b - 0x80]);
    else
      AppendUtf8(out, b);
  }
  return out;
}

std::string Utf8ToAnsi(const std::string& Text) {
#ifdef _WIN32
  if (GetACP() == 1252 || Text.empty()) return Utf8ToCp1252(Text);
  const int n = MultiByteToWideChar(CP_UTF8, 0, Text.data(), static_cast<int>(Text.size()), nullptr, 0);
  std::wstring w(static_cast<size_t>(n > 0 ? n : 0), L'\0');
  if (n > 0) MultiByteToWideChar(CP_UTF8, 0, Text.data(), static_cast<int>(Text.size()), w.data(), n);
  // no best fit: a character the code page lacks becomes '?', not a look-alike
  const int m =
      WideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS, w.data(), static_cast<int>(w.size()), nullptr, 0, "?", nullptr);
  std::string out(static_cast<size_t>(m > 0 ? m : 0), '\0');
  if (m > 0)
    WideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS, w.data(), static_cast<int>(w.size()), out.data(), m, "?",
                        nullptr);
  prims::Cleanse(w.data(), w.size() * sizeof(wchar_t));
  return out;
#else
  return Utf8ToCp1252(Text);
#endif
}

}  // namespace tsr
