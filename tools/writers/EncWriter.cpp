/*
 * Encrypts data with AES in counter mode and authenticates it with HMAC-SHA1, under keys derived
 * from a password and a salt. A stream is made in a fixed order: Header derives the keys and
 * resets the state, Encrypt handles the data in pieces of any size, and Trailer closes with the
 * code. SealStream and EncryptStream do this in memory, while EncryptFile does it piece by piece
 * between two files.
 */
#include "writers/EncWriter.h"

#include <cstdio>
#include <cstring>
#include <stdexcept>

#include "writers/WriterPrims.h"

namespace tsr::tools {

namespace {

// An explicit mode from 1 to 3 wins; any other value lets the password length decide: up to 31
// bytes give mode 1, 32 to 47 mode 2, and 48 or more mode 3.
int ModeFor(const std::string& Pwd, int KeyMode) {
  if (KeyMode >= 1 && KeyMode <= 3) return KeyMode;
  size_t n = Pwd.size();
  return n < 32 ? 1 : n < 48 ? 2 : 3;
}

}  // namespace

// The writer is kept apart from the reader's code on purpose: its own
// primitives (WriterPrims), a block-at-a-time keystream with the counter
// carried byte by byte.
struct TEncWriter::Impl {
  std::string Pwd;
  int Mode = 1;
  std::unique_ptr<TAesBlock> Aes;
  std::unique_ptr<THmacSha1> Mac;
  uint8_t Counter[16] = {};
  uint8_t Stream[16] = {};
  // 16 means the keystream block is used up, so the first byte encrypted makes a new one.
  unsigned Pos = 16;
  bool Started = false;

  ~Impl() {
    Wipe(Stream, sizeof Stream);
    if (!Pwd.empty()) Wipe(Pwd.data(), Pwd.size());
  }

  void NextBlock() {
    // The low eight bytes count as a little-endian number, with the carry moving upwards. The step
    // comes before the encryption, so the first block of a stream uses counter 1, not 0.
    for (int i = 0; i < 8; ++i)
      if (++Counter[i] != 0) break;
    Aes->Encrypt(Counter, Stream);
    Pos = 0;
  }
};

TEncWriter::TEncWriter(const std::string& Password, int KeyMode) : FImpl(std::make_unique<Impl>()) {
  // Bytes beyond the first 128 are cut off before the mode is chosen and do not affect the keys.
  FImpl->Pwd = Password.substr(0, 128);
  FImpl->Mode = ModeFor(FImpl->Pwd, KeyMode);
}

TEncWriter::~TEncWriter() = default;

int TEncWriter::KeyMode() const { return FImpl->Mode; }

std::vector<uint8_t> TEncWriter::Header() {
  // a fresh random salt for every stream
  std::vector<uint8_t> salt(4 + 4 * static_cast<size_t>(FImpl->Mode));
  RandomFill(salt.data(), salt.size());
  return Header(salt);
}

std::vector<uint8_t> TEncWriter::Header(const std::vector<uint8_t>& Salt) {
  Impl& m = *FImpl;
  const size_t keyLen = 8 + 8 * static_cast<size_t>(m.Mode);   // 16, 24, 32
  const size_t saltLen = 4 + 4 * static_cast<size_t>(m.Mode);  // 8, 12, 16
  if (Salt.size() != saltLen) throw std::invalid_argument("salt length does not fit the key mode");
  std::vector<uint8_t> head(Salt);
  head.resize(saltLen + 2);

  // One derivation yields the AES key, the HMAC key and a two-byte verifier, in that order. Mode 1
  // takes 16 + 16 + 2 = 34 bytes, mode 3 takes 66.
  std::vector<uint8_t> keys(2 * keyLen + 2);
  Pbkdf2Sha1(m.Pwd, head.data(), saltLen, 1000, keys.data(), keys.size());
  head[saltLen] = keys[2 * keyLen];
  head[saltLen + 1] = keys[2 * keyLen + 1];
  try {
    m.Aes = std::make_unique<TAesBlock>(keys.data(), keyLen);
    m.Mac = std::make_unique<THmacSha1>(keys.data() + keyLen, keyLen);
  } catch (...) {
    // The keys are wiped on this path too, before the error goes on to the caller.
    Wipe(keys.data(), keys.size());
    throw;
  }
  Wipe(keys.data(), keys.size());
  std::memset(m.Counter, 0, sizeof m.Counter);
  m.Pos = 16;
  m.Started = true;
  return head;
}

void TEncWriter::Encrypt(uint8_t* Data, size_t Len) {
  Impl& m = *FImpl;
  if (!m.Started) throw std::logic_error("Encrypt before Header");
  for (size_t i = 0; i < Len; ++i) {
    // Pos survives between calls, so cutting the data differently gives the same output: after a
    // 5-byte piece, the next one goes on with byte 5 of the block.
    if (m.Pos == 16) m.NextBlock();
    Data[i] ^= m.Stream[m.Pos++];
  }
  // Runs after the XOR because the code covers the encrypted bytes, not the plain ones.
  m.Mac->Update(Data, Len);
}

std::array<uint8_t, 10> TEncWriter::Trailer() {
  Impl& m = *FImpl;
  if (!m.Started) throw std::logic_error("Trailer before Header");
  const std::array<uint8_t, 20> full = m.Mac->Final();
  // Ends the stream: Encrypt and Trailer throw from here on until Header starts another.
  m.Started = false;
  std::array<uint8_t, 10> code{};
  // Keeps the first 10 of the 20 HMAC bytes.
  std::memcpy(code.data(), full.data(), code.size());
  return code;
}

// Adds 10 bytes to header and data. In mode 1 the header has 8 + 2 bytes, so 100 plain bytes make
// a stream of 120.
std::vector<uint8_t> SealStream(TEncWriter& W, std::vector<uint8_t> Header, const std::vector<uint8_t>& Plain) {
  std::vector<uint8_t> out = std::move(Header);
  const size_t head = out.size();
  out.insert(out.end(), Plain.begin(), Plain.end());
  W.Encrypt(out.data() + head, Plain.size());
  auto code = W.Trailer();
  out.insert(out.end(), code.begin(), code.end());
  return out;
}

std::vector<uint8_t> EncryptStream(const std::string& Password, int KeyMode, const std::vector<uint8_t>& Plain) {
  TEncWriter w(Password, KeyMode);
  return SealStream(w, w.Header(), Plain);
}

bool EncryptFile(const std::string& Source, const std::string& Dest, const std::string& Password, int KeyMode) {
  FILE* in = std::fopen(Source.c_str(), "rb");
  if (!in) return false;
  FILE* out = std::fopen(Dest.c_str(), "wb");
  if (!out) {
    std::fclose(in);
    return false;
  }
  bool ok = true;
  try {
    TEncWriter w(Password, KeyMode);
    auto head = w.Header();
    ok = std::fwrite(head.data(), 1, head.size(), out) == head.size();
    std::vector<uint8_t> buf(1 << 20);
    while (ok) {
      size_t n = std::fread(buf.data(), 1, buf.size(), in);
      // Zero bytes mean either the end or a read error, and only ferror tells them apart. An empty
      // source still gets its header and code.
      if (n == 0) {
        ok = !std::ferror(in);
        break;
      }
      w.Encrypt(buf.data(), n);
      ok = std::fwrite(buf.data(), 1, n, out) == n;
    }
    if (ok) {
      auto code = w.Trailer();
      ok = std::fwrite(code.data(), 1, code.size(), out) == code.size();
    }
  } catch (const std::exception&) {
    ok = false;
  }
  std::fclose(in);
  if (std::fclose(out) != 0) ok = false;
  // An incomplete stream is not left behind. Both files are closed by now.
  if (!ok) std::remove(Dest.c_str());
  return ok;
}

}  // namespace tsr::tools
