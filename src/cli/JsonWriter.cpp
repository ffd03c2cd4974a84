/*
 * Builds JSON text by appending to one string, in the order of the calls. Names and values pass
 * through Sep, whose one flag decides whether a comma is due, so no stack of open levels is kept.
 * Nothing checks the nesting: the caller pairs each Begin with its End and passes a key inside an
 * object, none inside an array.
 */
#include "cli/JsonWriter.h"

#include <cstdio>

namespace tsr::cli {

namespace {

// Length of the valid UTF-8 sequence at Text[i], 0 when there is none.
size_t Utf8Len(const std::string& Text, size_t i) {
  auto b = [&](size_t k) { return static_cast<unsigned char>(Text[k]); };
  unsigned char c = b(i);
  size_t n;
  uint32_t cp;
  if (c < 0x80) return 1;
  // C0 and C1 could only begin overlong forms, and 80 to BF only continue a sequence, so they all
  // end in the return of 0.
  if (c >= 0xC2 && c <= 0xDF) {
    n = 2;
    cp = c & 0x1F;
  } else if (c >= 0xE0 && c <= 0xEF) {
    n = 3;
    cp = c & 0x0F;
  } else if (c >= 0xF0 && c <= 0xF4) {
    n = 4;
    cp = c & 0x07;
  } else
    return 0;
  // Must come before the loop, which reads up to n - 1 bytes ahead; a sequence cut off by the end
  // of the text is invalid.
  if (i + n > Text.size()) return 0;
  for (size_t k = 1; k < n; ++k) {
    if ((b(i + k) & 0xC0) != 0x80) return 0;
    cp = (cp << 6) | (b(i + k) & 0x3F);
  }
  // overlong forms, surrogates and values past U+10FFFF are not UTF-8
  if ((n == 3 && cp < 0x800) || (n == 4 && (cp < 0x10000 || cp > 0x10FFFF)) || (cp >= 0xD800 && cp <= 0xDFFF)) return 0;
  return n;
}

}  // namespace

std::string JsonString(const std::string& Text) {
  std::string out = "\"";
  for (size_t i = 0; i < Text.size();) {
    unsigned char c = static_cast<unsigned char>(Text[i]);
    size_t n = Utf8Len(Text, i);
    if (n == 0) {
      out += "\\ufffd";
      // Only one byte is skipped, so decoding picks up again at the next: E2 82 41 gives two
      // replacement characters, then "A".
      ++i;
      continue;
    }
    if (n > 1) {
      out.append(Text, i, n);
      i += n;
      continue;
    }
    switch (c) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\t':
        out += "\\t";
        break;
      case '\b':
        out += "\\b";
        break;
      case '\f':
        out += "\\f";
        break;
      default:
        if (c < 0x20 || c == 0x7F) {
          char buf[8];
          std::snprintf(buf, sizeof buf, "\\u%04x", c);
          out += buf;
        } else {
          out += static_cast<char>(c);
        }
    }
    ++i;
  }
  out += '"';
  return out;
}

// A null key is for array elements and the outermost object.
void TJsonWriter::Sep(const char* Key) {
  if (!FFirst) FOut += ',';
  FFirst = false;
  if (Key) {
    FOut += JsonString(Key);
    FOut += ':';
  }
}

void TJsonWriter::BeginObject(const char* Key) {
  Sep(Key);
  FOut += '{';
  FFirst = true;
}

void TJsonWriter::EndObject() {
  FOut += '}';
  // The closed value was itself an item of the level around it, so the next sibling needs a comma,
  // even after an empty object or array.
  FFirst = false;
}

void TJsonWriter::BeginArray(const char* Key) {
  Sep(Key);
  FOut += '[';
  FFirst = true;
}

void TJsonWriter::EndArray() {
  FOut += ']';
  FFirst = false;
}

void TJsonWriter::Str(const char* Key, const std::string& Value) {
  Sep(Key);
  FOut += JsonString(Value);
}

void TJsonWriter::Int(const char* Key, int64_t Value) {
  Sep(Key);
  FOut += std::to_string(Value);
}

void TJsonWriter::Bool(const char* Key, bool Value) {
  Sep(Key);
  FOut += Value ? "true" : "false";
}

}  // namespace tsr::cli
