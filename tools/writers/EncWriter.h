// The backup side's half of the encrypted stream format: a writer with a
// fresh random salt per stream. For tests, benchmarks and the sample backup.
#pragma once
#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace tsr::tools {

class TEncWriter {
 public:
  // KeyMode 1..3, or 0 for the automatic rule of the reader.
  TEncWriter(const std::string& Password, int KeyMode);
  ~TEncWriter();
  TEncWriter(const TEncWriter&) = delete;
  TEncWriter& operator=(const TEncWriter&) = delete;

  int KeyMode() const;
  // Salt and password verifier; starts a new stream.
  std::vector<uint8_t> Header();
  // The same with a given salt (its length must be the key mode's), for
  // reproducible streams in tests.
  std::vector<uint8_t> Header(const std::vector<uint8_t>& Salt);
  // Encrypts in place; the data of one stream in order, cut anyhow.
  void Encrypt(uint8_t* Data, size_t Len);
  // The 10-byte authentication code of the stream.
  std::array<uint8_t, 10> Trailer();

 private:
  struct Impl;
  std::unique_ptr<Impl> FImpl;
};

// Completes a stream whose Header came from W: appends Plain encrypted, then the code.
std::vector<uint8_t> SealStream(TEncWriter& W, std::vector<uint8_t> Header, const std::vector<uint8_t>& Plain);
// One whole stream: header, encrypted data, code.
std::vector<uint8_t> EncryptStream(const std::string& Password, int KeyMode, const std::vector<uint8_t>& Plain);
// Encrypts a file into a ".enc" file, streaming; false on an I/O failure.
bool EncryptFile(const std::string& Source, const std::string& Dest, const std::string& Password, int KeyMode);

}  // namespace tsr::tools
