// Streams and stream builders shared by the crypto tests.
#pragma once
#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/Stream.h"
#include "writers/EncWriter.h"

namespace tsr::test {

// A memory stream that remembers how far it was read.
class TProbeStream : public TMemoryStream {
 public:
  explicit TProbeStream(std::vector<uint8_t> d) : TMemoryStream(std::move(d)) {}
  int64_t Read(void* Buffer, int64_t Count) override {
    int64_t n = TMemoryStream::Read(Buffer, Count);
    if (n > 0) MaxEnd = std::max(MaxEnd, Position());
    ++Reads;
    return n;
  }
  int64_t MaxEnd = 0;
  int Reads = 0;
};

// Accepts at most Room bytes, then reports short writes (a full disk).
class TFullDiskStream : public TMemoryStream {
 public:
  explicit TFullDiskStream(int64_t room) : Room(room) {}
  int64_t Write(const void* Buffer, int64_t Count) override {
    int64_t n = std::min(Count, Room - static_cast<int64_t>(Data().size()));
    return TMemoryStream::Write(Buffer, std::max<int64_t>(n, 0));
  }
  int64_t Room;
};

// Raises on the read after the first Good reads, as a failing device would.
class TThrowingStream : public TMemoryStream {
 public:
  TThrowingStream(std::vector<uint8_t> d, int good) : TMemoryStream(std::move(d)), Good(good) {}
  int64_t Read(void* Buffer, int64_t Count) override {
    if (Good-- <= 0) throw std::runtime_error("device gone");
    return TMemoryStream::Read(Buffer, Count);
  }
  int Good;
};

inline std::vector<uint8_t> FixedSalt(int mode, uint8_t seed) {
  std::vector<uint8_t> s(4 + 4 * mode);
  for (size_t i = 0; i < s.size(); ++i) s[i] = static_cast<uint8_t>(seed * 31 + i * 7 + 1);
  return s;
}

// A stream from the writer with a chosen salt, so results do not depend on chance.
inline std::vector<uint8_t> SaltedStream(const std::string& pw, int mode, const std::vector<uint8_t>& plain,
                                         uint8_t seed = 1) {
  tools::TEncWriter w(pw, mode);
  return tools::SealStream(w, w.Header(FixedSalt(w.KeyMode(), seed)), plain);
}

inline std::vector<uint8_t> Bytes(const std::string& s) { return {s.begin(), s.end()}; }

}  // namespace tsr::test
