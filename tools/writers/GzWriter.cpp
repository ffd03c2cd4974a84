/*
 * Makes gzip members from memory or from files, with an optional encrypted body. Plain data passes
 * through TBodyWriter, which updates the checksum, deflates, encrypts the deflated bytes if a
 * password is set, and hands the result to a sink. The header may carry the body size, which is
 * known only at the end: GzipBytes therefore builds the body first, while GzipFile writes a
 * placeholder header and overwrites it afterwards.
 */
#include "writers/GzWriter.h"

#include <cstdio>
#include <functional>
#include <memory>
#include <stdexcept>

#include "util/Endian.h"
#include "writers/EncWriter.h"
#include "writers/WriterPrims.h"

namespace tsr::tools {

namespace {

constexpr size_t kChunk = 0x80000;

}  // namespace

std::vector<uint8_t> DeflateRaw(const std::vector<uint8_t>& Data, int Level) {
  std::vector<uint8_t> out;
  TRawDeflater d(Level, [&](uint8_t* p, size_t n) { out.insert(out.end(), p, p + n); });
  d.Feed(Data.data(), Data.size(), true);
  return out;
}

std::vector<uint8_t> GzHeaderBytes(const TGzOptions& Opt, int64_t CSize, int64_t USize) {
  // Each bit announces an optional part, and 0x20 marks an encrypted body. A name and a password
  // alone give 0x28.
  uint8_t flags = 0;
  if (Opt.SizeField) flags |= 0x04;
  if (!Opt.Name.empty()) flags |= 0x08;
  if (!Opt.Comment.empty()) flags |= 0x10;
  if (Opt.HeaderCrc) flags |= 0x02;
  if (!Opt.Password.empty()) flags |= 0x20;
  std::vector<uint8_t> h = {0x1F, 0x8B, 8, flags};
  PutLe32(h, Opt.MTime);
  h.push_back(0);
  h.push_back(Opt.Os);
  if (Opt.SizeField) {
    // The 20 bytes are a 2-byte id, a 2-byte length and 16 bytes for the two sizes. Their fixed
    // width keeps the header length the same whatever the sizes are.
    PutLe16(h, 20);
    h.push_back(0x01);
    h.push_back(0x00);
    PutLe16(h, 16);
    PutLe64(h, static_cast<uint64_t>(CSize));
    PutLe64(h, static_cast<uint64_t>(USize));
  }
  if (!Opt.Name.empty()) h.insert(h.end(), Opt.Name.begin(), Opt.Name.end()), h.push_back(0);
  if (!Opt.Comment.empty()) h.insert(h.end(), Opt.Comment.begin(), Opt.Comment.end()), h.push_back(0);
  // Covers all header bytes before it, sizes included, so it has to be written last.
  if (Opt.HeaderCrc) PutLe16(h, Crc32(0, h.data(), h.size()) & 0xFFFF);
  return h;
}

namespace {

// The body of a member (plain deflate data or an encrypted stream of it),
// produced piece by piece.
class TBodyWriter {
 public:
  using TSink = std::function<void(const uint8_t*, size_t)>;
  TBodyWriter(const TGzOptions& Opt, TSink Sink)
      : FSink(std::move(Sink)), FDeflater(Opt.Level, [this](uint8_t* p, size_t n) {
          // Encrypts in the deflater's own output buffer, before the bytes are counted and passed
          // on. The callback holds this, so the object must stay where it was constructed.
          if (FEnc) FEnc->Encrypt(p, n);
          Emit(p, n);
        }) {
    // Salt and verifier leave already in the constructor, so the sink must be ready for data by
    // then. They count towards BodySize.
    if (!Opt.Password.empty()) {
      FEnc = std::make_unique<TEncWriter>(Opt.Password, Opt.KeyMode);
      auto head = FEnc->Header();
      Emit(head.data(), head.size());
    }
  }
  void Feed(const uint8_t* Data, size_t Len, bool Last) {
    // Checksum and size describe the plain data, before compression and encryption.
    FCrc = Crc32(FCrc, Data, Len);
    FSize += Len;
    FDeflater.Feed(Data, Len, Last);
    // The code can follow only after the deflater has been flushed by the last piece. Last may be
    // given just once with a password, since a second Trailer would throw.
    if (Last && FEnc) {
      auto code = FEnc->Trailer();
      Emit(code.data(), code.size());
    }
  }
  uint32_t Crc() const { return FCrc; }
  uint64_t Size() const { return FSize; }
  uint64_t BodySize() const { return FBody; }
  std::vector<uint8_t> Trailer() const {
    std::vector<uint8_t> t;
    PutLe32(t, FCrc);
    // The format has 32 bits for the size, so 4 GiB + 5 bytes is stored as 5.
    PutLe32(t, static_cast<uint32_t>(FSize));
    return t;
  }

 private:
  void Emit(const uint8_t* p, size_t n) {
    // Counts what reaches the sink: deflated data plus, with a password, salt, verifier and code.
    FBody += n;
    FSink(p, n);
  }
  TSink FSink;
  std::unique_ptr<TEncWriter> FEnc;
  TRawDeflater FDeflater;
  uint32_t FCrc = 0;
  uint64_t FSize = 0;
  uint64_t FBody = 0;
};

}  // namespace

std::vector<uint8_t> GzipBytes(const std::vector<uint8_t>& Data, const TGzOptions& Opt) {
  std::vector<uint8_t> body;
  TBodyWriter w(Opt, [&](const uint8_t* p, size_t n) { body.insert(body.end(), p, p + n); });
  w.Feed(Data.data(), Data.size(), true);
  std::vector<uint8_t> out = GzHeaderBytes(Opt, static_cast<int64_t>(body.size()), static_cast<int64_t>(Data.size()));
  out.insert(out.end(), body.begin(), body.end());
  auto t = w.Trailer();
  out.insert(out.end(), t.begin(), t.end());
  return out;
}

bool GzipToFile(const std::vector<uint8_t>& Data, const std::string& Dest, const TGzOptions& Opt) {
  auto bytes = GzipBytes(Data, Opt);
  std::FILE* f = std::fopen(Dest.c_str(), "wb");
  if (!f) return false;
  bool ok = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
  return std::fclose(f) == 0 && ok;
}

bool GzipFile(const std::string& Source, const std::string& Dest, const TGzOptions& Opt) {
  std::FILE* in = std::fopen(Source.c_str(), "rb");
  if (!in) return false;
  std::FILE* out = std::fopen(Dest.c_str(), "wb");
  if (!out) {
    std::fclose(in);
    return false;
  }
  bool ok = true;
  try {
    // sizes are patched in once the body is written
    auto head = GzHeaderBytes(Opt, 0, 0);
    // Has to be written before TBodyWriter is constructed, because an encrypted body sends its
    // first bytes from the constructor.
    ok = std::fwrite(head.data(), 1, head.size(), out) == head.size();
    // After one failed write the sink writes nothing more, and the loop below stops after the
    // current piece.
    TBodyWriter w(Opt, [&](const uint8_t* p, size_t n) { ok = ok && std::fwrite(p, 1, n, out) == n; });
    std::vector<uint8_t> buf(kChunk);
    for (;;) {
      size_t n = std::fread(buf.data(), 1, buf.size(), in);
      if (std::ferror(in)) {
        ok = false;
        break;
      }
      // A full buffer never counts as the last piece. A source of exactly 0x80000 bytes is fed
      // once in full and then once with 0 bytes, which finishes the stream.
      bool last = n < buf.size() && std::feof(in);
      w.Feed(buf.data(), n, last);
      if (last || !ok) break;
    }
    auto t = w.Trailer();
    ok = ok && std::fwrite(t.data(), 1, t.size(), out) == t.size();
    if (ok && Opt.SizeField) {
      // The whole header is built again, not just the sizes, since a header checksum changes with
      // them. Its length equals the placeholder's, so the body behind it is not touched.
      auto real = GzHeaderBytes(Opt, static_cast<int64_t>(w.BodySize()), static_cast<int64_t>(w.Size()));
      ok = std::fseek(out, 0, SEEK_SET) == 0 && std::fwrite(real.data(), 1, real.size(), out) == real.size();
    }
  } catch (const std::exception&) {
    ok = false;
  }
  std::fclose(in);
  return std::fclose(out) == 0 && ok;
}

}  // namespace tsr::tools
