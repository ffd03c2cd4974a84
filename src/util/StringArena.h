// Many short strings in few allocations: a run's target names and the like,
// which as strings of their own would cost a heap block (and a string
// header) each.
#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace tsr {

// Strings are appended and read back by reference; nothing is removed but
// all at once. AddPath keeps a path's folder once for a run of paths in the
// same folder (as a restore meets them), so that each costs only its leaf.
class TStringArena {
 public:
  using TRef = uint64_t;
  TRef Add(std::string_view Text);
  // As Add; Get gives the whole path back.
  TRef AddPath(std::string_view Path);
  std::string Get(TRef Ref) const;
  void Clear();
  // bytes held in blocks
  size_t Reserved() const { return FReserved; }

 private:
  TRef Put(std::string_view Text, bool HasHead, TRef Head);
  const char* At(TRef Ref) const;
  std::vector<std::unique_ptr<char[]>> FBlocks;
  size_t FUsed = 0, FSize = 0;  // of the last block
  size_t FReserved = 0;
  std::string FLastHead;  // the folder of the last AddPath, and where it lies
  TRef FLastHeadRef = 0;
  bool FHaveHead = false;
};

}  // namespace tsr
