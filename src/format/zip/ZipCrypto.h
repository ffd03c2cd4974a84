// Traditional zip encryption ("ZipCrypto"), through the cipher of zlib's
// minizip. The reader only decrypts; encryption serves tests and fuzz seeds.
#pragma once
#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct {
  unsigned long Keys[3];
} TZipCryptoKeys;

// Keys from the password bytes (Len of them; a NUL byte ends the password, as in every writer).
void ZipCryptoInit(TZipCryptoKeys* K, const char* Password, size_t Len);
// Decrypts n bytes in place.
void ZipCryptoDecrypt(TZipCryptoKeys* K, uint8_t* Buf, size_t n);
// Encrypts n bytes in place (tests and fuzz seeds only).
void ZipCryptoEncrypt(TZipCryptoKeys* K, uint8_t* Buf, size_t n);

#ifdef __cplusplus
}
#endif
