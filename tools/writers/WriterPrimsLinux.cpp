/*
 * Supplies the writers with random bytes, key derivation, AES, HMAC, CRC-32 and raw deflate by way
 * of OpenSSL and ISA-L. Each class keeps its library state in an Impl that frees it, so a
 * constructor that throws still releases it. Failures the code detects come out as
 * std::runtime_error. An HMAC takes its data through Update and gives the code in Final; a
 * deflater takes input through Feed, with Last set on the closing call, and hands output to the
 * sink as it appears.
 */
#include <isa-l/crc.h>
#include <isa-l/igzip_lib.h>
#include <openssl/core_names.h>
#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/kdf.h>
#include <openssl/params.h>
#include <openssl/rand.h>

#include <stdexcept>
#include <vector>

#include "writers/WriterPrims.h"

namespace tsr::tools {

void RandomFill(uint8_t* Out, size_t Len) {
  if (RAND_bytes(Out, static_cast<int>(Len)) != 1) throw std::runtime_error("RAND_bytes failed");
}

// Its own key derivation call (EVP_KDF), not the reader's.
void Pbkdf2Sha1(const std::string& Password, const uint8_t* Salt, size_t SaltLen, unsigned Iterations, uint8_t* Out,
                size_t OutLen) {
  EVP_KDF* kdf = EVP_KDF_fetch(nullptr, "PBKDF2", nullptr);
  EVP_KDF_CTX* kctx = kdf ? EVP_KDF_CTX_new(kdf) : nullptr;
  char digest[] = "SHA1";
  // The params hold pointers, not copies, so digest, Iterations and the caller's password and salt
  // must stay alive until the derive call returns. The 0 given for the digest makes OpenSSL
  // measure the string itself.
  OSSL_PARAM params[] = {
      OSSL_PARAM_construct_octet_string(OSSL_KDF_PARAM_PASSWORD, const_cast<char*>(Password.data()), Password.size()),
      OSSL_PARAM_construct_octet_string(OSSL_KDF_PARAM_SALT, const_cast<uint8_t*>(Salt), SaltLen),
      OSSL_PARAM_construct_uint(OSSL_KDF_PARAM_ITER, &Iterations),
      OSSL_PARAM_construct_utf8_string(OSSL_KDF_PARAM_DIGEST, digest, 0), OSSL_PARAM_construct_end()};
  const bool ok = kctx && EVP_KDF_derive(kctx, Out, OutLen, params) == 1;
  // Both frees accept null, so one path releases everything whether or not the fetch worked, and
  // only then does the function throw.
  EVP_KDF_CTX_free(kctx);
  EVP_KDF_free(kdf);
  if (!ok) throw std::runtime_error("PBKDF2 failed");
}

void Wipe(void* Data, size_t Len) { OPENSSL_cleanse(Data, Len); }

struct TAesBlock::Impl {
  EVP_CIPHER_CTX* Ctx = EVP_CIPHER_CTX_new();
  ~Impl() { EVP_CIPHER_CTX_free(Ctx); }
};

TAesBlock::TAesBlock(const uint8_t* Key, size_t KeyLen) : FImpl(std::make_unique<Impl>()) {
  const EVP_CIPHER* cipher = KeyLen == 16   ? EVP_aes_128_ecb()
                             : KeyLen == 24 ? EVP_aes_192_ecb()
                             : KeyLen == 32 ? EVP_aes_256_ecb()
                                            : nullptr;
  // Padding is off because Encrypt hands over whole blocks and makes no final call. A key length
  // such as 20 leaves cipher null and throws here.
  if (!cipher || !FImpl->Ctx || EVP_EncryptInit_ex(FImpl->Ctx, cipher, nullptr, Key, nullptr) != 1 ||
      EVP_CIPHER_CTX_set_padding(FImpl->Ctx, 0) != 1)
    throw std::runtime_error("AES set-up failed");
}

TAesBlock::~TAesBlock() = default;

void TAesBlock::Encrypt(const uint8_t* In, uint8_t* Out) {
  int outl = 0;
  // ECB carries nothing from one block to the next, so one context serves repeated calls.
  if (EVP_EncryptUpdate(FImpl->Ctx, Out, &outl, In, 16) != 1 || outl != 16) throw std::runtime_error("AES failed");
}

// HMAC through EVP_DigestSign, again apart from the reader.
struct THmacSha1::Impl {
  EVP_MD_CTX* Ctx = EVP_MD_CTX_new();
  ~Impl() { EVP_MD_CTX_free(Ctx); }
};

THmacSha1::THmacSha1(const uint8_t* Key, size_t KeyLen) : FImpl(std::make_unique<Impl>()) {
  EVP_PKEY* pkey = EVP_PKEY_new_raw_private_key(EVP_PKEY_HMAC, nullptr, Key, KeyLen);
  const bool ok = pkey && FImpl->Ctx && EVP_DigestSignInit(FImpl->Ctx, nullptr, EVP_sha1(), nullptr, pkey) == 1;
  EVP_PKEY_free(pkey);  // the context keeps its own reference
  if (!ok) throw std::runtime_error("HMAC set-up failed");
}

THmacSha1::~THmacSha1() = default;

void THmacSha1::Update(const uint8_t* Data, size_t Len) {
  if (Len && EVP_DigestSignUpdate(FImpl->Ctx, Data, Len) != 1) throw std::runtime_error("HMAC failed");
}

std::array<uint8_t, 20> THmacSha1::Final() {
  uint8_t full[EVP_MAX_MD_SIZE];
  size_t len = sizeof full;
  // len goes in as the buffer's capacity and comes back as the size of the code, which is 20 for
  // SHA-1.
  if (EVP_DigestSignFinal(FImpl->Ctx, full, &len) != 1 || len != 20) throw std::runtime_error("HMAC failed");
  std::array<uint8_t, 20> out{};
  std::copy(full, full + 20, out.begin());
  return out;
}

namespace {
constexpr size_t kChunk = 0x80000;  // output pieces of the deflater
}

struct TRawDeflater::Impl {
  isal_zstream Stream{};
  TSink Sink;
  std::vector<uint8_t> Out = std::vector<uint8_t>(kChunk);
  std::vector<uint8_t> LevelBuf;
};

TRawDeflater::TRawDeflater(int Level, TSink Sink) : FImpl(std::make_unique<Impl>()) {
  Impl& m = *FImpl;
  m.Sink = std::move(Sink);
  // The init resets the stream's settings, so it has to come before the assignments below.
  isal_deflate_init(&m.Stream);
  m.Stream.gzip_flag = IGZIP_DEFLATE;
  // Clamped before it indexes kBuf: -1 becomes 0 and 7 becomes 3.
  if (Level < 0) Level = 0;
  if (Level > 3) Level = 3;
  static const uint32_t kBuf[] = {ISAL_DEF_LVL0_DEFAULT, ISAL_DEF_LVL1_DEFAULT, ISAL_DEF_LVL2_DEFAULT,
                                  ISAL_DEF_LVL3_DEFAULT};
  // The stream keeps a raw pointer into LevelBuf, so the buffer lives beside it in Impl and must
  // not be resized afterwards.
  m.LevelBuf.resize(kBuf[Level]);
  m.Stream.level = static_cast<uint32_t>(Level);
  m.Stream.level_buf = m.LevelBuf.empty() ? nullptr : m.LevelBuf.data();
  m.Stream.level_buf_size = static_cast<uint32_t>(m.LevelBuf.size());
}

TRawDeflater::~TRawDeflater() = default;

void TRawDeflater::Feed(const uint8_t* Data, size_t Len, bool Last) {
  Impl& m = *FImpl;
  m.Stream.next_in = const_cast<uint8_t*>(Data);
  m.Stream.avail_in = static_cast<uint32_t>(Len);
  m.Stream.end_of_stream = Last ? 1 : 0;
  m.Stream.flush = NO_FLUSH;
  // Out is reused in each round, so the sink must use or copy the bytes before it returns. A full
  // buffer (avail_out 0) may mean more output is waiting and asks for another round, which can
  // yield nothing and leave n at 0. With Last set, the loop also runs until the stream reaches its
  // end state.
  do {
    m.Stream.next_out = m.Out.data();
    m.Stream.avail_out = static_cast<uint32_t>(m.Out.size());
    if (isal_deflate(&m.Stream) != COMP_OK) throw std::runtime_error("isal_deflate failed");
    size_t n = m.Out.size() - m.Stream.avail_out;
    if (n) m.Sink(m.Out.data(), n);
  } while (m.Stream.avail_in > 0 || m.Stream.avail_out == 0 || (Last && m.Stream.internal_state.state != ZSTATE_END));
}

uint32_t Crc32(uint32_t Crc, const uint8_t* Data, size_t Len) {
  // Results chain: start from 0 and pass the CRC of one piece as Crc for the next.
  return crc32_gzip_refl(Crc, Data, static_cast<uint64_t>(Len));
}

}  // namespace tsr::tools
