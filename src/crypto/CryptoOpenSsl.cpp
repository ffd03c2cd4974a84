// The primitives from OpenSSL's libcrypto.
#include "crypto/CryptoPrims.h"

#include <openssl/core_names.h>
#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/params.h>

#include <algorithm>

namespace tsr::prims {

bool Pbkdf2HmacSha1(const void* Pwd, size_t PwdLen, const uint8_t* Salt, size_t SaltLen, unsigned Iterations,
                    uint8_t* Out, size_t OutLen) {
  // OpenSSL takes these lengths and the count as int and answers 1 for success.
  return PKCS5_PBKDF2_HMAC(static_cast<const char*>(Pwd), static_cast<int>(PwdLen), Salt, static_cast<int>(SaltLen),
                           static_cast<int>(Iterations), EVP_sha1(), static_cast<int>(OutLen), Out) == 1;
}

void Cleanse(void* Data, size_t Len) {
  if (Len) OPENSSL_cleanse(Data, Len);
}

bool EqualConstTime(const void* A, const void* B, size_t Len) { return CRYPTO_memcmp(A, B, Len) == 0; }

std::string LibraryVersion() { return OpenSSL_version(OPENSSL_VERSION); }

struct TAesEcb::TImpl {
  EVP_CIPHER_CTX* Ctx = EVP_CIPHER_CTX_new();
  ~TImpl() {
    if (Ctx) EVP_CIPHER_CTX_free(Ctx);  // cleanses the key schedule
  }
};

TAesEcb::TAesEcb() : F(new TImpl) {}
TAesEcb::~TAesEcb() = default;

bool TAesEcb::SetKey(const uint8_t* Key, size_t Len) {
  // The key length alone picks the cipher. Another length gives null, which ends the condition
  // below before OpenSSL is called.
  const EVP_CIPHER* cipher = Len == 16   ? EVP_aes_128_ecb()
                             : Len == 24 ? EVP_aes_192_ecb()
                             : Len == 32 ? EVP_aes_256_ecb()
                                         : nullptr;
  // Padding is switched off because the caller brings whole blocks and Encrypt makes no finishing
  // call: 32 bytes in must give exactly 32 bytes out.
  return F->Ctx && cipher && EVP_EncryptInit_ex(F->Ctx, cipher, nullptr, Key, nullptr) == 1 &&
         EVP_CIPHER_CTX_set_padding(F->Ctx, 0) == 1;
}

bool TAesEcb::Encrypt(uint8_t* Data, size_t Len) {
  int outl = 0;
  return Len % 16 == 0 && EVP_EncryptUpdate(F->Ctx, Data, &outl, Data, static_cast<int>(Len)) == 1 &&
         outl == static_cast<int>(Len);
}

struct THmacSha1::TImpl {
  // Members are initialized in the order they are declared, so Mac must stand before Ctx. If the
  // fetch fails, Ctx stays null and Init answers false.
  EVP_MAC* Mac = EVP_MAC_fetch(nullptr, "HMAC", nullptr);
  EVP_MAC_CTX* Ctx = Mac ? EVP_MAC_CTX_new(Mac) : nullptr;
  ~TImpl() {
    if (Ctx) EVP_MAC_CTX_free(Ctx);  // cleanses the keyed state
    if (Mac) EVP_MAC_free(Mac);
  }
};

THmacSha1::THmacSha1() : F(new TImpl) {}
THmacSha1::~THmacSha1() = default;

bool THmacSha1::Init(const uint8_t* Key, size_t Len) {
  if (!F->Ctx) return false;
  // The parameter takes a non-const char pointer, hence the local array. The length 0 below tells
  // OpenSSL to measure the string itself.
  char digest[] = "SHA1";
  OSSL_PARAM params[] = {OSSL_PARAM_construct_utf8_string(OSSL_MAC_PARAM_DIGEST, digest, 0),
                         OSSL_PARAM_construct_end()};
  return EVP_MAC_init(F->Ctx, Key, Len, params) == 1;
}

bool THmacSha1::Update(const uint8_t* Data, size_t Len) { return EVP_MAC_update(F->Ctx, Data, Len) == 1; }

bool THmacSha1::Final(uint8_t* Out) {
  // The code lands in a buffer with room for the longest digest and reaches Out only when exactly
  // kSize bytes came back. On failure Out is left untouched; the buffer is wiped either way.
  uint8_t full[EVP_MAX_MD_SIZE];
  size_t outl = 0;
  const bool ok = EVP_MAC_final(F->Ctx, full, &outl, sizeof full) == 1 && outl == kSize;
  if (ok) std::copy(full, full + kSize, Out);
  OPENSSL_cleanse(full, sizeof full);
  return ok;
}

}  // namespace tsr::prims
