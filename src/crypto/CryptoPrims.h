// The cryptographic primitives the stream format needs, from the platform's
// library: OpenSSL on Linux, CNG (bcrypt) on Windows. Nothing here is
// written by hand; each side only adapts the library's calls.
#pragma once
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

namespace tsr::prims {

// PBKDF2 with HMAC-SHA1; false when the library refuses.
bool Pbkdf2HmacSha1(const void* Pwd, size_t PwdLen, const uint8_t* Salt, size_t SaltLen, unsigned Iterations,
                    uint8_t* Out, size_t OutLen);
// Wipes memory in a way the compiler keeps.
void Cleanse(void* Data, size_t Len);
// Compares in time that does not depend on where the bytes differ.
bool EqualConstTime(const void* A, const void* B, size_t Len);
// The library's name and version, for the program's version text.
std::string LibraryVersion();

// AES in the encryption direction, ECB without padding: the stream's counter
// blocks are laid out by the caller and encrypted in batches.
class TAesEcb {
 public:
  TAesEcb();
  ~TAesEcb();
  TAesEcb(const TAesEcb&) = delete;
  TAesEcb& operator=(const TAesEcb&) = delete;
  // Key of 16, 24 or 32 bytes.
  bool SetKey(const uint8_t* Key, size_t Len);
  // Encrypts Len bytes (a multiple of 16) in place.
  bool Encrypt(uint8_t* Data, size_t Len);

 private:
  struct TImpl;
  std::unique_ptr<TImpl> F;
};

class THmacSha1 {
 public:
  static constexpr size_t kSize = 20;
  THmacSha1();
  ~THmacSha1();
  THmacSha1(const THmacSha1&) = delete;
  THmacSha1& operator=(const THmacSha1&) = delete;
  bool Init(const uint8_t* Key, size_t Len);
  bool Update(const uint8_t* Data, size_t Len);
  // Writes kSize bytes; Init is needed again afterwards.
  bool Final(uint8_t* Out);

 private:
  struct TImpl;
  std::unique_ptr<TImpl> F;
};

}  // namespace tsr::prims
