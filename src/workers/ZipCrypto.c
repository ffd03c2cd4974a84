// The cipher is minizip's; this file only adapts its CRC table and key types.
#include "workers/ZipCrypto.h"

#include <string.h>
#include <zlib.h>
#include <minizip/crypt.h>

// minizip wants the table as unsigned long, zlib gives 32-bit values
static const unsigned long* CrcTable(void) {
  static unsigned long table[256];
  static int ready = 0;
  if (!ready) {
    const z_crc_t* t = get_crc_table();
    for (int i = 0; i < 256; ++i) table[i] = t[i];
    ready = 1;
  }
  return table;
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
