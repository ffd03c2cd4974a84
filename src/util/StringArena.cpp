#include "util/StringArena.h"

#include <cstring>

namespace tsr {

namespace {
// Blocks of 1 MiB; a longer string gets a block of its own.
constexpr size_t kBlock = size_t{1} << 20;

// Each string: its length times two (plus one: a folder comes first), then
// how far back that folder lies, then the bytes; the numbers 7 bits a byte,
// so that a short leaf in a folder just before it costs a few bytes more.
size_t PutNumber(char* Out, uint64_t N) {
  size_t k = 0;
  for (; N >= 0x80; N >>= 7) Out[k++] = static_cast<char>((N & 0x7F) | 0x80);
  Out[k++] = static_cast<char>(N);
  return k;
}

uint64_t GetNumber(const char*& In) {
  uint64_t n = 0;
  for (int shift = 0;; shift += 7) {
    const auto b = static_cast<uint8_t>(*In++);
    n |= static_cast<uint64_t>(b & 0x7F) << shift;
    if (!(b & 0x80)) return n;
  }
}

constexpr size_t kMaxNumber = 10;  // bytes of a 64-bit number
}  // namespace

TStringArena::TRef TStringArena::Put(std::string_view Text, bool HasHead, TRef Head) {
  const size_t need = 2 * kMaxNumber + Text.size();  // at most
  if (FBlocks.empty() || FSize - FUsed < need) {
    FSize = need > kBlock ? need : kBlock;
    FBlocks.push_back(std::make_unique<char[]>(FSize));
    FReserved += FSize;
    FUsed = 0;
  }
  const TRef ref = (static_cast<TRef>(FBlocks.size() - 1) << 32) | FUsed;
  char* p = FBlocks.back().get() + FUsed;
  size_t k = PutNumber(p, (static_cast<uint64_t>(Text.size()) << 1) | (HasHead ? 1 : 0));
  if (HasHead) k += PutNumber(p + k, ref - Head);  // a folder always lies before its leaf
  if (!Text.empty()) std::memcpy(p + k, Text.data(), Text.size());
  FUsed += k + Text.size();
  return ref;
}

TStringArena::TRef TStringArena::Add(std::string_view Text) { return Put(Text, false, 0); }

TStringArena::TRef TStringArena::AddPath(std::string_view Path) {
  const size_t cut = Path.find_last_of("/\\:");
  // a short folder costs less in place than a reference to it
  if (cut == std::string_view::npos || cut + 1 <= 4) return Add(Path);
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
  const uint64_t word = GetNumber(p);
  std::string out;
  if (word & 1) out = Get(Ref - GetNumber(p));
  out.append(p, static_cast<size_t>(word >> 1));
  return out;
}

void TStringArena::Clear() {
  FBlocks.clear();
  FUsed = FSize = FReserved = 0;
  FLastHead.clear();
  FHaveHead = false;
}

}  // namespace tsr
