#include "util/StringArena.h"

#include <cstring>

namespace tsr {

namespace {
// Blocks of 1 MiB; a longer string gets a block of its own.
constexpr size_t kBlock = size_t{1} << 20;
// Each string: its length (the top bit: a folder reference follows), then
// that reference, then the bytes.
constexpr uint32_t kHeadBit = 0x80000000u;
}  // namespace

TStringArena::TRef TStringArena::Put(std::string_view Text, bool HasHead, TRef Head) {
  const size_t need = sizeof(uint32_t) + (HasHead ? sizeof(TRef) : 0) + Text.size();
  if (FBlocks.empty() || FSize - FUsed < need) {
    FSize = need > kBlock ? need : kBlock;
    FBlocks.push_back(std::make_unique<char[]>(FSize));
    FReserved += FSize;
    FUsed = 0;
  }
  const TRef ref = (static_cast<TRef>(FBlocks.size() - 1) << 32) | FUsed;
  char* p = FBlocks.back().get() + FUsed;
  const uint32_t len = static_cast<uint32_t>(Text.size()) | (HasHead ? kHeadBit : 0);
  std::memcpy(p, &len, sizeof len);
  p += sizeof len;
  if (HasHead) {
    std::memcpy(p, &Head, sizeof Head);
    p += sizeof Head;
  }
  if (!Text.empty()) std::memcpy(p, Text.data(), Text.size());
  FUsed += need;
  return ref;
}

TStringArena::TRef TStringArena::Add(std::string_view Text) { return Put(Text, false, 0); }

TStringArena::TRef TStringArena::AddPath(std::string_view Path) {
  const size_t cut = Path.find_last_of("/\\:");
  // a short folder costs less in place than a reference to it
  if (cut == std::string_view::npos || cut + 1 <= sizeof(TRef)) return Add(Path);
  const std::string_view head = Path.substr(0, cut + 1);
  if (!FHaveHead || head != FLastHead) {
    FLastHead.assign(head);
    FLastHeadRef = Add(head);
    FHaveHead = true;
  }
  return Put(Path.substr(cut + 1), true, FLastHeadRef);
}

const char* TStringArena::At(TRef Ref) const { return FBlocks[Ref >> 32].get() + (Ref & 0xFFFFFFFFu); }

std::string TStringArena::Get(TRef Ref) const {
  const char* p = At(Ref);
  uint32_t len;
  std::memcpy(&len, p, sizeof len);
  p += sizeof len;
  std::string out;
  if (len & kHeadBit) {
    TRef head;
    std::memcpy(&head, p, sizeof head);
    p += sizeof head;
    out = Get(head);
    len &= ~kHeadBit;
  }
  out.append(p, len);
  return out;
}

void TStringArena::Clear() {
  FBlocks.clear();
  FUsed = FSize = FReserved = 0;
  FLastHead.clear();
  FHaveHead = false;
}

}  // namespace tsr
