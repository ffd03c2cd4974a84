/*
 * Backs the writers' random, key derivation, AES, HMAC, CRC-32 and raw deflate calls with CNG and
 * zlib. Check turns a failed NTSTATUS into std::runtime_error, the type the deflater throws too.
 * The HMAC and AES providers are opened on first use and then shared, while each object owns its
 * key, hash or stream through Impl. Data goes into an HMAC by Update until Final, and through Feed
 * to the sink until a call with Last.
 */
#include <windows.h>
#include <bcrypt.h>
#include <zlib.h>

#include <stdexcept>
#include <vector>

#include "writers/WriterPrims.h"

namespace tsr::tools {

namespace {

void Check(NTSTATUS Status, const char* What) {
  if (!BCRYPT_SUCCESS(Status)) throw std::runtime_error(What);
}

// One provider per algorithm for the process; CNG's handles are thread-safe.
BCRYPT_ALG_HANDLE Provider(const wchar_t* Algorithm, ULONG Flags) {
  BCRYPT_ALG_HANDLE h = nullptr;
  Check(BCryptOpenAlgorithmProvider(&h, Algorithm, nullptr, Flags), "CNG provider failed");
  return h;
}

BCRYPT_ALG_HANDLE HmacProvider() {
  // A static local is initialised once even when threads race for it, and if Provider throws, the
  // next call tries again. Both uses of this handle, the keyed hash and BCryptDeriveKeyPBKDF2,
  // need the HMAC flag.
  static BCRYPT_ALG_HANDLE h = Provider(BCRYPT_SHA1_ALGORITHM, BCRYPT_ALG_HANDLE_HMAC_FLAG);
  return h;
}

BCRYPT_ALG_HANDLE AesProvider() {
  static BCRYPT_ALG_HANDLE h = [] {
    BCRYPT_ALG_HANDLE a = Provider(BCRYPT_AES_ALGORITHM, 0);
    // The mode is set on the provider inside the one-time initialiser, so keys made from it start
    // out in ECB. sizeof counts bytes and includes the closing null: 16 wide characters, 32 bytes.
    Check(BCryptSetProperty(a, BCRYPT_CHAINING_MODE,
                            reinterpret_cast<PUCHAR>(const_cast<wchar_t*>(BCRYPT_CHAIN_MODE_ECB)),
                            sizeof(BCRYPT_CHAIN_MODE_ECB), 0),
          "AES mode failed");
    return a;
  }();
  return h;
}

}  // namespace

void RandomFill(uint8_t* Out, size_t Len) {
  // A null provider handle is accepted only together with the system-preferred flag.
  Check(BCryptGenRandom(nullptr, Out, static_cast<ULONG>(Len), BCRYPT_USE_SYSTEM_PREFERRED_RNG), "random failed");
}

void Pbkdf2Sha1(const std::string& Password, const uint8_t* Salt, size_t SaltLen, unsigned Iterations, uint8_t* Out,
                size_t OutLen) {
  Check(BCryptDeriveKeyPBKDF2(HmacProvider(), reinterpret_cast<PUCHAR>(const_cast<char*>(Password.data())),
                              static_cast<ULONG>(Password.size()), const_cast<PUCHAR>(Salt),
                              static_cast<ULONG>(SaltLen), Iterations, Out, static_cast<ULONG>(OutLen), 0),
        "PBKDF2 failed");
}

void Wipe(void* Data, size_t Len) { SecureZeroMemory(Data, Len); }

struct TAesBlock::Impl {
  BCRYPT_KEY_HANDLE Key = nullptr;
  ~Impl() {
    if (Key) BCryptDestroyKey(Key);
  }
};

TAesBlock::TAesBlock(const uint8_t* Key, size_t KeyLen) : FImpl(std::make_unique<Impl>()) {
  // Null and 0 for the key object let CNG allocate that memory itself; BCryptDestroyKey releases
  // it.
  Check(BCryptGenerateSymmetricKey(AesProvider(), &FImpl->Key, nullptr, 0, const_cast<PUCHAR>(Key),
                                   static_cast<ULONG>(KeyLen), 0),
        "AES set-up failed");
}

TAesBlock::~TAesBlock() = default;

void TAesBlock::Encrypt(const uint8_t* In, uint8_t* Out) {
  ULONG got = 0;
  // ECB uses no IV, so none is passed, and flags of 0 mean no padding, so the input must be whole
  // blocks.
  Check(BCryptEncrypt(FImpl->Key, const_cast<PUCHAR>(In), 16, nullptr, nullptr, 0, Out, 16, &got, 0), "AES failed");
  if (got != 16) throw std::runtime_error("AES failed");
}

struct THmacSha1::Impl {
  BCRYPT_HASH_HANDLE Hash = nullptr;
  ~Impl() {
    if (Hash) BCryptDestroyHash(Hash);
  }
};

THmacSha1::THmacSha1(const uint8_t* Key, size_t KeyLen) : FImpl(std::make_unique<Impl>()) {
  Check(BCryptCreateHash(HmacProvider(), &FImpl->Hash, nullptr, 0, const_cast<PUCHAR>(Key), static_cast<ULONG>(KeyLen),
                         0),
        "HMAC set-up failed");
}

THmacSha1::~THmacSha1() = default;

void THmacSha1::Update(const uint8_t* Data, size_t Len) {
  if (Len) Check(BCryptHashData(FImpl->Hash, const_cast<PUCHAR>(Data), static_cast<ULONG>(Len), 0), "HMAC failed");
}

std::array<uint8_t, 20> THmacSha1::Final() {
  std::array<uint8_t, 20> out{};
  // The hash was created without the reusable flag, so it is spent after this call and a new
  // message needs a new object.
  Check(BCryptFinishHash(FImpl->Hash, out.data(), 20, 0), "HMAC failed");
  return out;
}

struct TRawDeflater::Impl {
  z_stream Stream{};
  TSink Sink;
  std::vector<uint8_t> Out = std::vector<uint8_t>(0x80000);
  // This also runs when deflateInit2 has failed; on a stream that was never set up, deflateEnd
  // returns an error and frees nothing.
  ~Impl() { deflateEnd(&Stream); }
};

TRawDeflater::TRawDeflater(int Level, TSink Sink) : FImpl(std::make_unique<Impl>()) {
  FImpl->Sink = std::move(Sink);
  // the levels 0..3 of the Linux side, on zlib's scale
  static const int kZlibLevel[] = {0, 1, 6, 9};
  // Clamping first keeps the index in range: 5 becomes 3 and selects zlib's level 9.
  if (Level < 0) Level = 0;
  if (Level > 3) Level = 3;
  // Negative window bits ask for raw deflate, without zlib's header and checksum, over a window of
  // 2^15 bytes (32 KiB).
  if (deflateInit2(&FImpl->Stream, kZlibLevel[Level], Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY) != Z_OK)
    throw std::runtime_error("deflateInit2 failed");
}

TRawDeflater::~TRawDeflater() = default;

void TRawDeflater::Feed(const uint8_t* Data, size_t Len, bool Last) {
  Impl& m = *FImpl;
  m.Stream.next_in = const_cast<uint8_t*>(Data);
  m.Stream.avail_in = static_cast<uInt>(Len);
  int rc = Z_OK;
  do {
    m.Stream.next_out = m.Out.data();
    m.Stream.avail_out = static_cast<uInt>(m.Out.size());
    // Z_FINISH has to be repeated until zlib answers Z_STREAM_END, which the loop condition
    // demands when Last is set. With Z_NO_FLUSH, zlib may hold input back for a later Feed.
    rc = deflate(&m.Stream, Last ? Z_FINISH : Z_NO_FLUSH);
    // Z_BUF_ERROR is let through because it only means no progress. It occurs when the round
    // before filled Out exactly and nothing was left; n is then 0 and the loop ends.
    if (rc == Z_STREAM_ERROR) throw std::runtime_error("deflate failed");
    const size_t n = m.Out.size() - m.Stream.avail_out;
    if (n) m.Sink(m.Out.data(), n);
  } while (m.Stream.avail_in > 0 || m.Stream.avail_out == 0 || (Last && rc != Z_STREAM_END));
}

uint32_t Crc32(uint32_t Crc, const uint8_t* Data, size_t Len) {
  // Takes and returns a finished CRC, so the caller chains pieces from 0 without inverting
  // anything.
  return static_cast<uint32_t>(crc32(Crc, Data, static_cast<uInt>(Len)));
}

}  // namespace tsr::tools
