// The cipher is minizip's; this file only adapts its CRC table and key types.
#include "format/zip/ZipCrypto.h"

#include <pthread.h>
#include <string.h>
#include <zlib.h>
#include <minizip/crypt.h>

// minizip wants the table as unsigned long, zlib gives 32-bit values
static unsigned long Table[256];
static pthread_once_t TableOnce = PTHREAD_ONCE_INIT;

static void FillTable(void) {
  const z_crc_t* t = get_crc_table();
  for (int i = 0; i < 256; ++i) Table[i] = t[i];
}

static const unsigned long* CrcTable(void) {
  pthread_once(&TableOnce, FillTable);
  return Table;
}

void ZipCryptoInit(TZipCryptoKeys* K, const char* Password, size_t Len) {
  const unsigned long* tab = CrcTable();
  char pwd[256];
  size_t n = Len < sizeof pwd - 1 ? Len : sizeof pwd - 1;
  memcpy(pwd, Password, n);
  pwd[n] = '\0';
  init_keys(pwd, K->Keys, tab);
}

void ZipCryptoDecrypt(TZipCryptoKeys* K, uint8_t* Buf, size_t n) {
  const unsigned long* tab = CrcTable();
  for (size_t i = 0; i < n; ++i) {
    int c = Buf[i];
    zdecode(K->Keys, tab, c);
    Buf[i] = (uint8_t)c;
  }
}

void ZipCryptoEncrypt(TZipCryptoKeys* K, uint8_t* Buf, size_t n) {
  const unsigned long* tab = CrcTable();
  for (size_t i = 0; i < n; ++i) {
    int t;
    Buf[i] = (uint8_t)zencode(K->Keys, tab, Buf[i], t);
  }
}
