// A small writer of one JSON object, enough for the result of a run.
#pragma once
#include <cstdint>
#include <string>

namespace tsr::cli {

// The text as a JSON string literal, quotes included. Bytes that are not
// valid UTF-8 (file names need not be) become U+FFFD.
std::string JsonString(const std::string& Text);

class TJsonWriter {
 public:
  void BeginObject(const char* Key = nullptr);
  void EndObject();
  void BeginArray(const char* Key);
  void EndArray();
  void Str(const char* Key, const std::string& Value);
  void Int(const char* Key, int64_t Value);
  void Bool(const char* Key, bool Value);
  const std::string& Text() const { return FOut; }

 private:
  void Sep(const char* Key);
  std::string FOut;
  bool FFirst = true;
};

}  // namespace tsr::cli
