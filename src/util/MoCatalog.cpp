/*
 * Reads a message catalog into a map from msgid to translated forms and answers lookups from it.
 * Load gathers the file's bytes and hands them to Parse, which checks each table entry against the
 * buffer before copying it and takes the plural rule from the header entry. The rule stays text:
 * FindPlural asks PluralIndex, which has a fresh TRuleParser evaluate it for the given number, and
 * uses the result to pick a form.
 */
#include "util/MoCatalog.h"

#include "platform/FileLayer.h"
#include "platform/Stream.h"

namespace tsr {
namespace {

constexpr uint32_t kMagic = 0x950412DE;

// Recursive descent over the C subset gettext's rules use, with C's
// precedence: ?: || && == != < > <= >= + - * / % ! ( ) n and numbers.
class TRuleParser {
 public:
  // Keeps only a view of the rule, so the text must outlive the parser.
  TRuleParser(std::string_view Text, uint64_t N) : FText(Text), FN(N) {}

  // The whole text must be used up: "n != 1 x" fails although its start parses.
  bool Run(uint64_t& Value) {
    if (!Ternary(Value)) return false;
    Skip();
    return FPos == FText.size();
  }

 private:
  void Skip() {
    while (FPos < FText.size() && (FText[FPos] == ' ' || FText[FPos] == '\t')) ++FPos;
  }
  // Moves past Op only on a match, so callers can try one operator after another at the same
  // place.
  bool Take(std::string_view Op) {
    Skip();
    if (FText.substr(FPos, Op.size()) != Op) return false;
    FPos += Op.size();
    return true;
  }

  // Both branches are parsed whichever is chosen, since the position must get past them. The last
  // branch calls Ternary again, so a chain such as n==1 ? 0 : n==2 ? 1 : 2 groups to the right.
  bool Ternary(uint64_t& V) {
    if (++FDepth > 64) return false;  // a hostile catalog must not exhaust the stack
    bool ok = Or(V);
    if (ok && Take("?")) {
      uint64_t a = 0, b = 0;
      ok = Ternary(a) && Take(":") && Ternary(b);
      V = V ? a : b;
    }
    --FDepth;
    return ok;
  }
  bool Or(uint64_t& V) {
    if (!And(V)) return false;
    while (Take("||")) {
      uint64_t r = 0;
      // Parsed even when V already decides the result, or the right side would be left unread.
      if (!And(r)) return false;
      V = (V || r) ? 1 : 0;
    }
    return true;
  }
  bool And(uint64_t& V) {
    if (!Equality(V)) return false;
    while (Take("&&")) {
      uint64_t r = 0;
      if (!Equality(r)) return false;
      V = (V && r) ? 1 : 0;
    }
    return true;
  }
  bool Equality(uint64_t& V) {
    if (!Relation(V)) return false;
    for (;;) {
      const bool eq = Take("==");
      if (!eq && !Take("!=")) return true;
      uint64_t r = 0;
      if (!Relation(r)) return false;
      // One test serves both operators: for 3 != 1, V == r is false and eq is false, so they match
      // and give 1.
      V = ((V == r) == eq) ? 1 : 0;
    }
  }
  bool Relation(uint64_t& V) {
    if (!Sum(V)) return false;
    for (;;) {
      // the two-character operators first: "<" must not take half of "<="
      int op = Take("<=") ? 0 : Take(">=") ? 1 : Take("<") ? 2 : Take(">") ? 3 : -1;
      if (op < 0) return true;
      uint64_t r = 0;
      if (!Sum(r)) return false;
      V = (op == 0 ? V <= r : op == 1 ? V >= r : op == 2 ? V < r : V > r) ? 1 : 0;
    }
  }
  bool Sum(uint64_t& V) {
    if (!Product(V)) return false;
    for (;;) {
      const bool plus = Take("+");
      if (!plus && !Take("-")) return true;
      uint64_t r = 0;
      if (!Product(r)) return false;
      // Unsigned arithmetic: 0 - 1 wraps to the largest value, which PluralIndex later caps.
      V = plus ? V + r : V - r;
    }
  }
  bool Product(uint64_t& V) {
    if (!Unary(V)) return false;
    for (;;) {
      int op = Take("*") ? 0 : Take("/") ? 1 : Take("%") ? 2 : -1;
      if (op < 0) return true;
      uint64_t r = 0;
      if (!Unary(r)) return false;
      // A zero divisor fails the rule, as dividing by it would be undefined.
      if (op != 0 && r == 0) return false;
      V = op == 0 ? V * r : op == 1 ? V / r : V % r;
    }
  }
  bool Unary(uint64_t& V) {
    if (Take("!")) {
      // A run of ! recurses without passing through Ternary, so it must count its own depth.
      ++FDepth;
      const bool ok = FDepth <= 64 && Unary(V);
      --FDepth;
      V = V ? 0 : 1;
      return ok;
    }
    Skip();
    if (FPos < FText.size() && FText[FPos] == 'n') {
      ++FPos;
      V = FN;
      return true;
    }
    if (FPos < FText.size() && FText[FPos] >= '0' && FText[FPos] <= '9') {
      V = 0;
      while (FPos < FText.size() && FText[FPos] >= '0' && FText[FPos] <= '9')
        V = V * 10 + static_cast<uint64_t>(FText[FPos++] - '0');
      return true;
    }
    if (Take("(")) return Ternary(V) && Take(")");
    return false;
  }

  std::string_view FText;
  uint64_t FN;
  size_t FPos = 0;
  int FDepth = 0;
};

// Assembles the bytes as little-endian and reverses them when Swap is set. The caller must have
// checked that four bytes exist at At.
uint32_t Read32(std::string_view B, size_t At, bool Swap) {
  const auto* p = reinterpret_cast<const unsigned char*>(B.data()) + At;
  uint32_t v = static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16 |
               static_cast<uint32_t>(p[3]) << 24;
  if (Swap) v = (v >> 24) | ((v >> 8) & 0xFF00) | ((v << 8) & 0xFF0000) | (v << 24);
  return v;
}

// The string of a table entry; false when it leaves the file.
bool StringAt(std::string_view B, uint32_t Table, uint32_t Index, bool Swap, std::string_view& Out) {
  // An entry is eight bytes, length then offset: with Table 28, entry 2 starts at 44. The 64-bit
  // sum cannot wrap as a 32-bit one could.
  const uint64_t at = static_cast<uint64_t>(Table) + 8ull * Index;
  if (at + 8 > B.size()) return false;
  const uint32_t len = Read32(B, static_cast<size_t>(at), Swap);
  const uint32_t off = Read32(B, static_cast<size_t>(at + 4), Swap);
  if (static_cast<uint64_t>(off) + len >= B.size()) return false;  // the NUL after it is in the file too
  Out = B.substr(off, len);
  return true;
}

// Yields at least one part, even for empty text, so that front() on a stored entry is valid.
std::vector<std::string> SplitAtNul(std::string_view Text) {
  std::vector<std::string> parts;
  size_t start = 0;
  for (;;) {
    const size_t nul = Text.find('\0', start);
    parts.emplace_back(Text.substr(start, nul == std::string_view::npos ? std::string_view::npos : nul - start));
    if (nul == std::string_view::npos) return parts;
    start = nul + 1;
  }
}

}  // namespace

bool EvalPluralRule(std::string_view Rule, uint64_t N, uint64_t& Value) { return TRuleParser(Rule, N).Run(Value); }

bool TMoCatalog::Load(const std::string& Path) {
  auto s = TFileStream::OpenRead(LongPath(Path));
  if (!s) return false;
  std::string bytes;
  char buf[65536];
  for (;;) {
    const int64_t n = s->Read(buf, sizeof buf);
    if (n < 0) return false;
    if (n == 0) break;
    bytes.append(buf, static_cast<size_t>(n));
    if (bytes.size() > (64u << 20)) return false;  // no catalog is that large
  }
  return Parse(bytes);
}

bool TMoCatalog::Parse(std::string_view B) {
  FEntries.clear();
  FIds.clear();
  FPluralRule.clear();
  // The fields read below end at byte 20, so this one test covers them.
  if (B.size() < 20) return false;
  bool swap = false;
  // A file of the other byte order shows the magic number reversed; every later read then swaps
  // too.
  if (Read32(B, 0, false) != kMagic) {
    if (Read32(B, 0, true) != kMagic) return false;
    swap = true;
  }
  const uint32_t count = Read32(B, 8, swap);
  const uint32_t originals = Read32(B, 12, swap);
  const uint32_t translations = Read32(B, 16, swap);
  for (uint32_t i = 0; i < count; ++i) {
    std::string_view id, text;
    if (!StringAt(B, originals, i, swap, id) || !StringAt(B, translations, i, swap, text)) {
      FEntries.clear();
      FIds.clear();
      return false;
    }
    if (id.empty()) {
      // the header: "Plural-Forms: nplurals=2; plural=(n != 1);"
      const size_t line = text.find("Plural-Forms:");
      // Starts at the semicolon that ends nplurals. A failed search passes npos on, and the next
      // one then fails as well.
      const size_t rule = line == std::string_view::npos ? line : text.find("plural=", text.find(';', line));
      if (rule != std::string_view::npos) {
        const size_t end = text.find_first_of(";\n", rule);
        FPluralRule = std::string(text.substr(rule + 7, end == std::string_view::npos ? end : end - rule - 7));
      }
      continue;
    }
    if (text.empty()) continue;  // untranslated
    // The key stops at the first NUL, so a plural entry is found by its singular; without a NUL,
    // substr takes the whole id.
    FEntries[std::string(id.substr(0, id.find('\0')))] = SplitAtNul(text);
    FIds.emplace_back(id);
  }
  return true;
}

// The pointer leads into FEntries and is good only until the catalog is parsed again.
const std::string* TMoCatalog::Find(std::string_view MsgId) const {
  auto it = FEntries.find(std::string(MsgId));
  return it == FEntries.end() || it->second.front().empty() ? nullptr : &it->second.front();
}

unsigned TMoCatalog::PluralIndex(uint64_t N) const {
  uint64_t v = 0;
  if (FPluralRule.empty() || !EvalPluralRule(FPluralRule, N, v)) v = N != 1 ? 1 : 0;
  // Capped before narrowing: 2^32 cast to a 32-bit unsigned would become 0 and pick the first
  // form.
  return v > 255 ? 255 : static_cast<unsigned>(v);
}

const std::string* TMoCatalog::FindPlural(std::string_view Singular, uint64_t N) const {
  auto it = FEntries.find(std::string(Singular));
  if (it == FEntries.end()) return nullptr;
  const unsigned k = PluralIndex(N);
  // The rule may name more forms than the entry has, so the index is checked against this entry.
  return k < it->second.size() && !it->second[k].empty() ? &it->second[k] : nullptr;
}

}  // namespace tsr
