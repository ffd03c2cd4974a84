// Shared helpers of the file worker tests: leftovers of temporary files and a
// destination that runs out of room.
#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "support/TestSupport.h"
#include "platform/Stream.h"

namespace tsr::workertest {

// Names in a folder that look like our temporary files.
inline std::vector<std::string> TempLeftovers(const std::string& Dir) {
  std::vector<std::string> out;
  for (const auto& n : test::ListDir(Dir))
    if (n.find(".tsr-") != std::string::npos) out.push_back(n);
  return out;
}

// A destination that takes Room bytes, then answers short writes (Fail
// false) or failures (Fail true).
class TRoomStream : public TStream {
 public:
  TRoomStream(std::unique_ptr<TStream> Inner, int64_t Room, bool Fail)
      : FInner(std::move(Inner)), FLeft(Room), FFail(Fail) {}
  int64_t Read(void* B, int64_t N) override { return FInner->Read(B, N); }
  int64_t Write(const void* B, int64_t N) override {
    if (N <= FLeft) {
      FLeft -= N;
      return FInner->Write(B, N);
    }
    if (FFail) return -1;
    const int64_t part = FLeft > 0 ? FInner->Write(B, FLeft) : 0;
    FLeft = 0;
    return part;
  }
  int64_t Seek(int64_t O, int W) override { return FInner->Seek(O, W); }
  int64_t Size() override { return FInner->Size(); }

 private:
  std::unique_ptr<TStream> FInner;
  int64_t FLeft;
  bool FFail;
};

}  // namespace tsr::workertest
