#include "cli/DisplayText.h"

#include <cstdio>

#include "util/Utf8.h"

namespace tsr::cli {

namespace {

// Code points that change how the following text is laid out or read: C1
// controls (U+009B is a CSI on some terminals), line and paragraph
// separators, and the bidirectional marks and overrides.
bool IsHiddenControl(char32_t Cp) {
  return (Cp >= 0x80 && Cp <= 0x9F) || Cp == 0x200E || Cp == 0x200F || (Cp >= 0x2028 && Cp <= 0x202E) ||
         (Cp >= 0x2066 && Cp <= 0x2069);
}

}  // namespace

std::string DisplayText(const std::string& Text) {
  std::string out;
  out.reserve(Text.size());
  char buf[16];
  for (size_t i = 0; i < Text.size();) {
    unsigned char c = static_cast<unsigned char>(Text[i]);
    if (c >= 0x20 && c < 0x7F) {
      out += static_cast<char>(c);
      ++i;
      continue;
    }
    if (c < 0x80) {
      switch (c) {
        case '\n':
          out += "\\n";
          break;
        case '\r':
          out += "\\r";
          break;
        case '\t':
          out += "\\t";
          break;
        default:
          std::snprintf(buf, sizeof buf, "\\x%02x", c);
          out += buf;
      }
      ++i;
      continue;
    }
    char32_t cp = 0;
    size_t n = DecodeUtf8(Text, i, cp);
    if (n == 0) {
      std::snprintf(buf, sizeof buf, "\\x%02x", c);
      out += buf;
      ++i;
      continue;
    }
    if (IsHiddenControl(cp)) {
      std::snprintf(buf, sizeof buf, "\\u%04x", static_cast<unsigned>(cp));
      out += buf;
    } else {
      out.append(Text, i, n);
    }
    i += n;
  }
  return out;
}

}  // namespace tsr::cli
