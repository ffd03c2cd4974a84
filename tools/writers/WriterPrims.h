// What the writers take from the platform's libraries, kept apart from the
// reader's own crypto and inflate code on purpose: OpenSSL and ISA-L on
// Linux (WriterPrimsLinux.cpp), CNG and zlib on Windows (WriterPrimsWin.cpp).
#pragma once
#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace tsr::tools {

void RandomFill(uint8_t* Out, size_t Len);
// PBKDF2 with HMAC-SHA1.
void Pbkdf2Sha1(const std::string& Password, const uint8_t* Salt, size_t SaltLen, unsigned Iterations, uint8_t* Out,
                size_t OutLen);
// Overwrites secrets so that the optimiser keeps the stores.
void Wipe(void* Data, size_t Len);

// AES in ECB mode, one 16-byte block at a time; key of 16, 24 or 32 bytes.
class TAesBlock {
 public:
  TAesBlock(const uint8_t* Key, size_t KeyLen);
  ~TAesBlock();
  void Encrypt(const uint8_t* In, uint8_t* Out);

 private:
  struct Impl;
  std::unique_ptr<Impl> FImpl;
};

class THmacSha1 {
 public:
  THmacSha1(const uint8_t* Key, size_t KeyLen);
  ~THmacSha1();
  void Update(const uint8_t* Data, size_t Len);
  std::array<uint8_t, 20> Final();

 private:
  struct Impl;
  std::unique_ptr<Impl> FImpl;
};

// Raw deflate (no wrapper) at Level 0..3, streaming into Sink.
class TRawDeflater {
 public:
  using TSink = std::function<void(uint8_t*, size_t)>;
  TRawDeflater(int Level, TSink Sink);
  ~TRawDeflater();
  void Feed(const uint8_t* Data, size_t Len, bool Last);

 private:
  struct Impl;
  std::unique_ptr<Impl> FImpl;
};

uint32_t Crc32(uint32_t Crc, const uint8_t* Data, size_t Len);

}  // namespace tsr::tools
