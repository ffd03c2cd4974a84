/*
 * Builds JSON text by appending to one string, with no tree in between. Values and opening
 * brackets go through Sep, which writes the comma and the key, and the single flag FFirst tells
 * whether a comma is due. The writer keeps no nesting stack, so callers pair the brackets and pass
 * keys only inside objects.
 */
#include "cli/JsonWriter.h"

#include <cstdio>

#include "util/Utf8.h"

namespace tsr::cli {

std::string JsonString(const std::string& Text) {
  std::string out = "\"";
  for (size_t i = 0; i < Text.size();) {
    unsigned char c = static_cast<unsigned char>(Text[i]);
    char32_t cp = 0;
    const size_t n = DecodeUtf8(Text, i, cp);
    if (n == 0) {
      out += "\\ufffd";
      ++i;
      continue;
    }
    // Longer sequences are copied as they are, so the switch below sees single-byte characters
    // only.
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
  // The closed object was itself an element of what encloses it, so a sibling after it needs a
  // comma, even when the object was empty.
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
