// The primitives from Windows' CNG (bcrypt.dll).
#include "crypto/CryptoPrims.h"

#include <windows.h>
#include <bcrypt.h>

#include <vector>

namespace tsr::prims {

namespace {

// Success and informational NTSTATUS codes are zero or above; warnings and errors have the top bit
// set and come out negative.
bool Ok(NTSTATUS s) { return s >= 0; }

// Providers are opened once per process and shared; CNG allows that across threads.
BCRYPT_ALG_HANDLE Provider(LPCWSTR Alg, ULONG Flags) {
  BCRYPT_ALG_HANDLE h = nullptr;
  if (!Ok(BCryptOpenAlgorithmProvider(&h, Alg, nullptr, Flags))) return nullptr;
  return h;
}

BCRYPT_ALG_HANDLE HmacSha1Provider() {
  // The static is initialized once, even when threads race to get here. A null from a failed open
  // is kept as well, so callers test the handle on each use.
  static BCRYPT_ALG_HANDLE h = Provider(BCRYPT_SHA1_ALGORITHM, BCRYPT_ALG_HANDLE_HMAC_FLAG);
  return h;
}

BCRYPT_ALG_HANDLE AesEcbProvider() {
  // ECB is set inside the initializer, so no thread can get the provider while it still has CNG's
  // default chaining mode, CBC. Keys generated from it take over the mode.
  static BCRYPT_ALG_HANDLE h = [] {
    BCRYPT_ALG_HANDLE a = Provider(BCRYPT_AES_ALGORITHM, 0);
    if (a && !Ok(BCryptSetProperty(a, BCRYPT_CHAINING_MODE, (PUCHAR)BCRYPT_CHAIN_MODE_ECB,
                                   sizeof(BCRYPT_CHAIN_MODE_ECB), 0))) {
      // Without ECB the provider is given up: the null makes SetKey answer false instead of
      // encrypting in another mode.
      BCryptCloseAlgorithmProvider(a, 0);
      a = nullptr;
    }
    return a;
  }();
  return h;
}

}  // namespace

bool Pbkdf2HmacSha1(const void* Pwd, size_t PwdLen, const uint8_t* Salt, size_t SaltLen, unsigned Iterations,
                    uint8_t* Out, size_t OutLen) {
  BCRYPT_ALG_HANDLE prf = HmacSha1Provider();
  return prf && Ok(BCryptDeriveKeyPBKDF2(prf, (PUCHAR)Pwd, static_cast<ULONG>(PwdLen), (PUCHAR)Salt,
                                         static_cast<ULONG>(SaltLen), Iterations, Out, static_cast<ULONG>(OutLen), 0));
}

void Cleanse(void* Data, size_t Len) {
  if (Len) SecureZeroMemory(Data, Len);
}

bool EqualConstTime(const void* A, const void* B, size_t Len) {
  const volatile uint8_t* a = static_cast<const uint8_t*>(A);
  const volatile uint8_t* b = static_cast<const uint8_t*>(B);
  uint8_t d = 0;
  // Differences gather in d with no early exit, and the volatile reads keep the compiler from
  // adding one. With Len 0 the answer is true.
  for (size_t i = 0; i < Len; ++i) d |= static_cast<uint8_t>(a[i] ^ b[i]);
  return d == 0;
}

std::string LibraryVersion() { return "Windows CNG (bcrypt)"; }

struct TAesEcb::TImpl {
  BCRYPT_KEY_HANDLE Key = nullptr;
  void Drop() {
    if (Key) BCryptDestroyKey(Key);
    Key = nullptr;
  }
  ~TImpl() { Drop(); }
};

TAesEcb::TAesEcb() : F(new TImpl) {}
TAesEcb::~TAesEcb() = default;

bool TAesEcb::SetKey(const uint8_t* Key, size_t Len) {
  // The old key goes first, so after a refused length or a failed call no key is left and Encrypt
  // answers false.
  F->Drop();
  BCRYPT_ALG_HANDLE alg = AesEcbProvider();
  if (!alg || (Len != 16 && Len != 24 && Len != 32)) return false;
  return Ok(BCryptGenerateSymmetricKey(alg, &F->Key, nullptr, 0, (PUCHAR)Key, static_cast<ULONG>(Len), 0));
}

bool TAesEcb::Encrypt(uint8_t* Data, size_t Len) {
  if (!F->Key || Len % 16 != 0) return false;
  ULONG done = 0;
  // CNG encrypts in place when input and output are the same buffer
  return Ok(BCryptEncrypt(F->Key, Data, static_cast<ULONG>(Len), nullptr, nullptr, 0, Data, static_cast<ULONG>(Len),
                          &done, 0)) &&
         done == Len;
}

struct THmacSha1::TImpl {
  BCRYPT_HASH_HANDLE Hash = nullptr;
  // Clearing the handle makes a second call harmless, as when Final has dropped the hash and the
  // destructor follows.
  void Drop() {
    if (Hash) BCryptDestroyHash(Hash);
    Hash = nullptr;
  }
  ~TImpl() { Drop(); }
};

THmacSha1::THmacSha1() : F(new TImpl) {}
THmacSha1::~THmacSha1() = default;

bool THmacSha1::Init(const uint8_t* Key, size_t Len) {
  F->Drop();
  BCRYPT_ALG_HANDLE alg = HmacSha1Provider();
  return alg && Ok(BCryptCreateHash(alg, &F->Hash, nullptr, 0, (PUCHAR)Key, static_cast<ULONG>(Len), 0));
}

bool THmacSha1::Update(const uint8_t* Data, size_t Len) {
  return F->Hash && Ok(BCryptHashData(F->Hash, (PUCHAR)Data, static_cast<ULONG>(Len), 0));
}

bool THmacSha1::Final(uint8_t* Out) {
  const bool ok = F->Hash && Ok(BCryptFinishHash(F->Hash, Out, static_cast<ULONG>(kSize), 0));
  // The hash object was not created as reusable, so it can take no more data once finished.
  // Dropping it, also after a failure, makes Update answer false until the next Init.
  F->Drop();
  return ok;
}

}  // namespace tsr::prims
