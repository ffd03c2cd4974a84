#include "workers/ZipNames.h"

#include <algorithm>
#include <cctype>
#include <cstring>

#include "util/Endian.h"
#include "util/Translate.h"
#include "util/Utf8.h"
#include "workers/Zip.h"
#include "workers/ZipFormat.h"

namespace tsr {

namespace {

// DOS code page bytes 0x80..0xFF as ANSI bytes (characters without one become a space).
constexpr uint8_t kOemToAnsi[128] = {
    0xC7, 0xFC, 0xE9, 0xE2, 0xE4, 0xE0, 0xE5, 0xE7, 0xEA, 0xEB, 0xE9, 0xE8, 0xEF, 0xEE, 0xC4, 0xC5,  //
    0xC9, 0xE6, 0xC6, 0xF4, 0xF6, 0xF2, 0xFB, 0xF9, 0xFF, 0xD6, 0xDC, 0xA2, 0xA3, 0xA5, 0x20, 0x20,  //
    0xE1, 0xED, 0xF3, 0xFA, 0xF1, 0xD1, 0x61, 0x6F, 0xBF, 0x20, 0xAC, 0xBD, 0xBC, 0xA1, 0xAB, 0xBB,  //
    0x20, 0x20, 0x20, 0xA6, 0x20, 0x20, 0x20, 0x20, 0x20, 0x20, 0x20, 0x20, 0x20, 0x20, 0x20, 0x20,  //
    0x20, 0x20, 0x20, 0x20, 0xAD, 0x20, 0x20, 0x20, 0x20, 0x20, 0x20, 0x20, 0x20, 0x20, 0x20, 0x20,  //
    0x20, 0x20, 0x20, 0x20, 0x20, 0x20, 0x20, 0x20, 0x20, 0x20, 0x20, 0x20, 0x20, 0x20, 0x20, 0x20,  //
    0x20, 0xDF, 0xB6, 0x20, 0x20, 0x20, 0xB5, 0x20, 0x20, 0x20, 0x20, 0x20, 0x20, 0x20, 0x20, 0x20,  //
    0x20, 0xB1, 0x20, 0x20, 0x20, 0x20, 0xF7, 0x20, 0xB0, 0x20, 0xB7, 0x20, 0xB3, 0xB2, 0x20, 0x20,  //
};

// UTF-8 with every invalid byte replaced by U+FFFD.
std::string SanitizeUtf8(const std::string& s) {
  std::string out;
  out.reserve(s.size());
  char32_t c;
  for (size_t i = 0; i < s.size();) {
    size_t n = DecodeUtf8(s, i, c);
    if (n == 0) {
      AppendUtf8(out, 0xFFFD);
      ++i;
    } else {
      out.append(s, i, n);
      i += n;
    }
  }
  return out;
}

std::string DosToUtf8(const std::string& raw) {
  std::string out;
  out.reserve(raw.size() * 2);
  for (unsigned char ch : raw) {
    uint8_t a = ch >= 0x80 ? kOemToAnsi[ch - 0x80] : (ch == 0x15 ? 0xA7 : ch);
    // the table yields ASCII or 0xA0..0xFF, where Windows-1252 equals Latin-1
    AppendUtf8(out, a);
  }
  return out;
}

}  // namespace

std::string FoldName(std::string s) {
  std::replace(s.begin(), s.end(), '\\', '/');  // never part of a longer UTF-8 sequence
  return FoldUtf8(s);
}

std::string DecodeZipName(const std::string& Raw, uint16_t GpFlag, uint16_t MadeBy, const uint8_t* Extra,
                          size_t ExtraLen) {
  std::string name;
  if (GpFlag & kFlagUtf8) {
    name = SanitizeUtf8(Raw);
  } else {
    // Info-ZIP's Unicode path field counts only while it belongs to this very name
    size_t pos = 0;
    while (Extra && ExtraLen - pos >= 4) {
      uint16_t id = GetLe16(Extra + pos), d = GetLe16(Extra + pos + 2);
      pos += 4;
      if (d > ExtraLen - pos) break;
      if (id == kExtraUnicodePath && d >= 5 && Extra[pos] == 1 &&
          GetLe32(Extra + pos + 1) == Crc32(Raw.data(), Raw.size())) {
        std::string u(reinterpret_cast<const char*>(Extra + pos + 5), d - 5);
        if (IsValidUtf8(u) && !u.empty()) name = u;
      }
      pos += d;
    }
    if (name.empty()) {
      // Unix tools store UTF-8 without saying so
      if ((MadeBy >> 8) == kHostUnix && IsValidUtf8(Raw))
        name = Raw;
      else
        name = DosToUtf8(Raw);
    }
  }
  std::replace(name.begin(), name.end(), '\\', '/');
  return name;
}

#ifdef _WIN32
namespace {
// Windows gives some names a meaning of their own: a device (CON, NUL.txt),
// another stream of a file (name:stream), or the name without its trailing
// dots and spaces. Any of them would write somewhere else than the name says.
bool IsSafeWindowsComponent(const std::string& Part) {
  if (Part.empty() || Part == ".") return true;
  if (Part.back() == '.' || Part.back() == ' ') return false;
  for (unsigned char c : Part)
    if (c < 0x20 || std::strchr("<>:\"|?*", c)) return false;
  std::string stem = Part.substr(0, Part.find('.'));
  while (!stem.empty() && stem.back() == ' ') stem.pop_back();
  for (char& c : stem) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  static const char* const kDevices[] = {"CON", "PRN", "AUX", "NUL", "CONIN$", "CONOUT$"};
  for (const char* d : kDevices)
    if (stem == d) return false;
  // COM1..COM9, LPT1..LPT9, also with the superscript digits Windows accepts
  if (stem.size() >= 4 && (stem.starts_with("COM") || stem.starts_with("LPT"))) {
    const std::string digit = stem.substr(3);
    if ((digit.size() == 1 && digit[0] >= '0' && digit[0] <= '9') || digit == "\xC2\xB9" || digit == "\xC2\xB2" ||
        digit == "\xC2\xB3")
      return false;
  }
  return true;
}
}  // namespace
#endif

bool IsSafeZipName(const std::string& Name) {
  if (Name.empty() || Name.find('\0') != std::string::npos) return false;
  if (Name[0] == '/' || Name[0] == '\\') return false;
  if (Name.size() >= 2 && Name[1] == ':' && ((Name[0] | 0x20) >= 'a' && (Name[0] | 0x20) <= 'z')) return false;
  size_t start = 0;
  while (start <= Name.size()) {
    size_t end = Name.find_first_of("/\\", start);
    if (end == std::string::npos) end = Name.size();
    if (Name.compare(start, end - start, "..") == 0) return false;
#ifdef _WIN32
    if (!IsSafeWindowsComponent(Name.substr(start, end - start))) return false;
#endif
    start = end + 1;
  }
  return true;
}

std::string UnsafeNameText(const std::string& Name) {
  if (Name.empty()) return TrUnits("An entry without a name cannot be restored and was refused");
  // a NUL in the name would cut the message short; control bytes would garble it
  std::string shown = Name;
  for (char& c : shown)
    if (static_cast<unsigned char>(c) < 0x20) c = '?';
  return FormatText(TrUnits("Entry %s would be written outside the target folder and was refused"), {shown});
}

}  // namespace tsr
