/*
 * Encodes, decodes, checks and case-folds UTF-8, and brings the contents of a text file into it.
 * Everything that reads UTF-8 here steps through the text with one strict decoder, whose 0 means
 * an invalid sequence or the end; each caller decides what to do then. Folding copies invalid
 * bytes through, while validation fails on them.
 */
#include "util/Utf8.h"

namespace tsr {

// Does not check Cp: surrogates and values above 0x10FFFF must be kept out by the caller. U+20AC,
// for example, takes the three-byte branch and gives E2 82 AC.
void AppendUtf8(std::string& Out, char32_t Cp) {
  if (Cp < 0x80) {
    Out += static_cast<char>(Cp);
  } else if (Cp < 0x800) {
    Out += static_cast<char>(0xC0 | (Cp >> 6));
    Out += static_cast<char>(0x80 | (Cp & 0x3F));
  } else if (Cp < 0x10000) {
    Out += static_cast<char>(0xE0 | (Cp >> 12));
    Out += static_cast<char>(0x80 | ((Cp >> 6) & 0x3F));
    Out += static_cast<char>(0x80 | (Cp & 0x3F));
  } else {
    Out += static_cast<char>(0xF0 | (Cp >> 18));
    Out += static_cast<char>(0x80 | ((Cp >> 12) & 0x3F));
    Out += static_cast<char>(0x80 | ((Cp >> 6) & 0x3F));
    Out += static_cast<char>(0x80 | (Cp & 0x3F));
  }
}

// Cp is meaningful only when the result is not 0, since a sequence that fails halfway has already
// changed it.
size_t DecodeUtf8(const std::string& Text, size_t I, char32_t& Cp) {
  if (I >= Text.size()) return 0;
  auto b = [&](size_t k) { return static_cast<unsigned char>(Text[k]); };
  const unsigned char b0 = b(I);
  if (b0 < 0x80) {
    Cp = b0;
    return 1;
  }
  size_t len;
  char32_t min;
  if ((b0 & 0xE0) == 0xC0)
    len = 2, Cp = b0 & 0x1F, min = 0x80;
  else if ((b0 & 0xF0) == 0xE0)
    len = 3, Cp = b0 & 0x0F, min = 0x800;
  else if ((b0 & 0xF8) == 0xF0)
    len = 4, Cp = b0 & 0x07, min = 0x10000;
  else
    return 0;
  if (I + len > Text.size()) return 0;
  for (size_t k = 1; k < len; ++k) {
    if ((b(I + k) & 0xC0) != 0x80) return 0;
    Cp = (Cp << 6) | (b(I + k) & 0x3F);
  }
  // min rejects overlong forms: C0 AF would decode to 0x2F, a "/" in two bytes, but two-byte forms
  // start at 0x80.
  if (Cp < min || Cp > 0x10FFFF || (Cp >= 0xD800 && Cp <= 0xDFFF)) return 0;
  return len;
}

bool IsValidUtf8(const std::string& Text) {
  char32_t c;
  for (size_t i = 0; i < Text.size();) {
    size_t n = DecodeUtf8(Text, i, c);
    if (n == 0) return false;
    i += n;
  }
  return true;
}

// Maps one code point to one, for Latin, basic Greek and Cyrillic letters; all others come back
// unchanged. Each pair has the same encoded length, so folded text keeps its byte positions.
char32_t FoldCodePoint(char32_t C) {
  if (C >= 'A' && C <= 'Z') return C + 32;
  if ((C >= 0xC0 && C <= 0xDE && C != 0xD7) || (C >= 0x391 && C <= 0x3AB && C != 0x3A2) || (C >= 0x410 && C <= 0x42F))
    return C + 32;
  if (C >= 0x400 && C <= 0x40F) return C + 80;
  if (C == 0x178) return 0xFF;
  if (C >= 0x100 && C <= 0x17F && C != 0x130 && C != 0x131 && C != 0x138 && C != 0x149 && C != 0x17F) {
    // Latin Extended-A pairs capital and small letters; the pairing flips parity at 0x139..0x148 and 0x179..0x17E
    bool oddCapital = (C >= 0x139 && C <= 0x148) || (C >= 0x179 && C <= 0x17E);
    bool capital = oddCapital ? (C & 1) : !(C & 1);
    // 0x100 is even and a capital, giving 0x101; 0x139 is odd and in a flipped range, giving
    // 0x13A.
    return capital ? C + 1 : C;
  }
  return C;
}

std::string FoldUtf8(const std::string& Text) {
  std::string out;
  out.reserve(Text.size());
  char32_t c;
  for (size_t i = 0; i < Text.size();) {
    size_t n = DecodeUtf8(Text, i, c);
    if (n == 0) {
      out += Text[i++];
      continue;
    }
    AppendUtf8(out, FoldCodePoint(c));
    i += n;
  }
  return out;
}

namespace {

std::string Utf16ToUtf8(const std::string& Bytes, size_t From, bool BigEndian) {
  std::string out;
  out.reserve(Bytes.size() - From);
  auto unit = [&](size_t I) {
    const auto a = static_cast<unsigned char>(Bytes[I]), b = static_cast<unsigned char>(Bytes[I + 1]);
    return static_cast<char32_t>(BigEndian ? (a << 8 | b) : (b << 8 | a));
  };
  // An odd byte left at the end is dropped.
  for (size_t i = From; i + 1 < Bytes.size(); i += 2) {
    char32_t c = unit(i);
    if (c >= 0xD800 && c < 0xDC00 && i + 3 < Bytes.size()) {
      const char32_t low = unit(i + 2);
      if (low >= 0xDC00 && low < 0xE000) {
        // D83D DE00 gives 0x10000 + 0xF400 + 0x200 = U+1F600; the extra step skips the low half.
        c = 0x10000 + ((c - 0xD800) << 10) + (low - 0xDC00);
        i += 2;
      }
    }
    // a lone surrogate cannot be written as UTF-8
    if (c >= 0xD800 && c < 0xE000) c = 0xFFFD;
    AppendUtf8(out, c);
  }
  return out;
}

}  // namespace

std::string TextFileToUtf8(const std::string& Bytes, std::string (*Legacy)(const std::string&)) {
  if (Bytes.starts_with("\xEF\xBB\xBF")) return Bytes.substr(3);
  if (Bytes.starts_with("\xFF\xFE")) return Utf16ToUtf8(Bytes, 2, false);
  if (Bytes.starts_with("\xFE\xFF")) return Utf16ToUtf8(Bytes, 2, true);
  // Legacy is asked only when there is no byte order mark and the bytes are not valid UTF-8.
  // Without it such bytes are returned as they are, so the result is not certain to be valid.
  if (Legacy && !IsValidUtf8(Bytes)) return Legacy(Bytes);
  return Bytes;
}

}  // namespace tsr
