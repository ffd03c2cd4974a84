#include "writers/EncWriter.h"

#include <openssl/core_names.h>
#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/kdf.h>
#include <openssl/params.h>
#include <openssl/rand.h>

#include <cstdio>
#include <cstring>
#include <stdexcept>

namespace tsr::tools {

namespace {

int ModeFor(const std::string& Pwd, int KeyMode) {
  if (KeyMode >= 1 && KeyMode <= 3) return KeyMode;
  size_t n = Pwd.size();
  return n < 32 ? 1 : n < 48 ? 2 : 3;
}

const EVP_CIPHER* Cipher(int Mode) {
  return Mode == 1 ? EVP_aes_128_ecb() : Mode == 2 ? EVP_aes_192_ecb() : EVP_aes_256_ecb();
}

}  // namespace

// The writer is kept apart from the reader's code on purpose: its own key
// derivation call (EVP_KDF), a block-at-a-time keystream with the counter
// carried byte by byte, and HMAC through EVP_DigestSign.
struct TEncWriter::Impl {
  std::string Pwd;
  int Mode = 1;
  EVP_CIPHER_CTX* Aes = nullptr;
  EVP_MD_CTX* Mac = nullptr;
  uint8_t Counter[16] = {};
  uint8_t Stream[16] = {};
  unsigned Pos = 16;
  bool Started = false;

  ~Impl() {
    if (Aes) EVP_CIPHER_CTX_free(Aes);
    if (Mac) EVP_MD_CTX_free(Mac);
    OPENSSL_cleanse(Stream, sizeof Stream);
    if (!Pwd.empty()) OPENSSL_cleanse(Pwd.data(), Pwd.size());
  }

  void NextBlock() {
    for (int i = 0; i < 8; ++i)
      if (++Counter[i] != 0) break;
    int outl = 0;
    if (EVP_EncryptUpdate(Aes, Stream, &outl, Counter, 16) != 1 || outl != 16) throw std::runtime_error("AES failed");
    Pos = 0;
  }
};

TEncWriter::TEncWriter(const std::string& Password, int KeyMode) : FImpl(std::make_unique<Impl>()) {
  FImpl->Pwd = Password.substr(0, 128);
  FImpl->Mode = ModeFor(FImpl->Pwd, KeyMode);
}

TEncWriter::~TEncWriter() = default;

int TEncWriter::KeyMode() const { return FImpl->Mode; }

std::vector<uint8_t> TEncWriter::Header() {
  // a fresh random salt for every stream
  std::vector<uint8_t> salt(4 + 4 * static_cast<size_t>(FImpl->Mode));
  if (RAND_bytes(salt.data(), static_cast<int>(salt.size())) != 1) throw std::runtime_error("RAND_bytes failed");
  return Header(salt);
}

std::vector<uint8_t> TEncWriter::Header(const std::vector<uint8_t>& Salt) {
  Impl& m = *FImpl;
  const size_t keyLen = 8 + 8 * static_cast<size_t>(m.Mode);   // 16, 24, 32
  const size_t saltLen = 4 + 4 * static_cast<size_t>(m.Mode);  // 8, 12, 16
  if (Salt.size() != saltLen) throw std::invalid_argument("salt length does not fit the key mode");
  std::vector<uint8_t> head(Salt);
  head.resize(saltLen + 2);

  std::vector<uint8_t> keys(2 * keyLen + 2);
  EVP_KDF* kdf = EVP_KDF_fetch(nullptr, "PBKDF2", nullptr);
  EVP_KDF_CTX* kctx = kdf ? EVP_KDF_CTX_new(kdf) : nullptr;
  unsigned iter = 1000;
  char digest[] = "SHA1";
  OSSL_PARAM params[] = {OSSL_PARAM_construct_octet_string(OSSL_KDF_PARAM_PASSWORD, m.Pwd.data(), m.Pwd.size()),
                         OSSL_PARAM_construct_octet_string(OSSL_KDF_PARAM_SALT, head.data(), saltLen),
                         OSSL_PARAM_construct_uint(OSSL_KDF_PARAM_ITER, &iter),
                         OSSL_PARAM_construct_utf8_string(OSSL_KDF_PARAM_DIGEST, digest, 0),
                         OSSL_PARAM_construct_end()};
  bool ok = kctx && EVP_KDF_derive(kctx, keys.data(), keys.size(), params) == 1;
  EVP_KDF_CTX_free(kctx);
  EVP_KDF_free(kdf);
  if (!ok) throw std::runtime_error("PBKDF2 failed");

  head[saltLen] = keys[2 * keyLen];
  head[saltLen + 1] = keys[2 * keyLen + 1];

  if (m.Aes) EVP_CIPHER_CTX_free(m.Aes);
  if (m.Mac) EVP_MD_CTX_free(m.Mac);
  m.Aes = EVP_CIPHER_CTX_new();
  m.Mac = EVP_MD_CTX_new();
  ok = m.Aes && m.Mac && EVP_EncryptInit_ex(m.Aes, Cipher(m.Mode), nullptr, keys.data(), nullptr) == 1 &&
       EVP_CIPHER_CTX_set_padding(m.Aes, 0) == 1;
  if (ok) {
    EVP_PKEY* pkey = EVP_PKEY_new_raw_private_key(EVP_PKEY_HMAC, nullptr, keys.data() + keyLen, keyLen);
    ok = pkey && EVP_DigestSignInit(m.Mac, nullptr, EVP_sha1(), nullptr, pkey) == 1;
    EVP_PKEY_free(pkey);  // the context keeps its own reference
  }
  OPENSSL_cleanse(keys.data(), keys.size());
  if (!ok) throw std::runtime_error("key set-up failed");
  std::memset(m.Counter, 0, sizeof m.Counter);
  m.Pos = 16;
  m.Started = true;
  return head;
}

void TEncWriter::Encrypt(uint8_t* Data, size_t Len) {
  Impl& m = *FImpl;
  if (!m.Started) throw std::logic_error("Encrypt before Header");
  for (size_t i = 0; i < Len; ++i) {
    if (m.Pos == 16) m.NextBlock();
    Data[i] ^= m.Stream[m.Pos++];
  }
  if (Len && EVP_DigestSignUpdate(m.Mac, Data, Len) != 1) throw std::runtime_error("HMAC failed");
}

std::array<uint8_t, 10> TEncWriter::Trailer() {
  Impl& m = *FImpl;
  if (!m.Started) throw std::logic_error("Trailer before Header");
  uint8_t full[EVP_MAX_MD_SIZE];
  size_t len = sizeof full;
  if (EVP_DigestSignFinal(m.Mac, full, &len) != 1 || len != 20) throw std::runtime_error("HMAC failed");
  m.Started = false;
  std::array<uint8_t, 10> code{};
  std::memcpy(code.data(), full, code.size());
  return code;
}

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
  if (!ok) std::remove(Dest.c_str());
  return ok;
}

}  // namespace tsr::tools
