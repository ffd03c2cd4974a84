#include "format/zip/ZipNames.h"

#include <algorithm>
#include <cctype>
#include <cstring>

#include "util/Endian.h"
#include "util/Translate.h"
#include "util/Utf8.h"
#include "format/zip/ZipFormat.h"

namespace tsr {

namespace {

// Code page 437, bytes 0x80..0xFF; the bytes below are ASCII.
constexpr char16_t kCp437High[128] = {
    0x00C7, 0x00FC, 0x00E9, 0x00E2, 0x00E4, 0x00E0, 0x00E5, 0x00E7, 0x00EA, 0x00EB, 0x00E8, 0x00EF, 0x00EE,
    0x00EC, 0x00C4, 0x00C5, 0x00C9, 0x00E6, 0x00C6, 0x00F4, 0x00F6, 0x00F2, 0x00FB, 0x00F9, 0x00FF, 0x00D6,
    0x00DC, 0x00A2, 0x00A3, 0x00A5, 0x20A7, 0x0192, 0x00E1, 0x00ED, 0x00F3, 0x00FA, 0x00F1, 0x00D1, 0x00AA,
    0x00BA, 0x00BF, 0x2310, 0x00AC, 0x00BD, 0x00BC, 0x00A1, 0x00AB, 0x00BB, 0x2591, 0x2592, 0x2593, 0x2502,
    0x2524, 0x2561, 0x2562, 0x2556, 0x2555, 0x2563, 0x2551, 0x2557, 0x255D, 0x255C, 0x255B, 0x2510, 0x2514,
    0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x255E, 0x255F, 0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550,
    0x256C, 0x2567, 0x2568, 0x2564, 0x2565, 0x2559, 0x2558, 0x2552, 0x2553, 0x256B, 0x256A, 0x2518, 0x250C,
    0x2588, 0x2584, 0x258C, 0x2590, 0x2580, 0x03B1, 0x00DF, 0x0393, 0x03C0, 0x03A3, 0x03C3, 0x00B5, 0x03C4,
    0x03A6, 0x0398, 0x03A9, 0x03B4, 0x221E, 0x03C6, 0x03B5, 0x2229, 0x2261, 0x00B1, 0x2265, 0x2264, 0x2320,
    0x2321, 0x00F7, 0x2248, 0x00B0, 0x2219, 0x00B7, 0x221A, 0x207F, 0x00B2, 0x25A0, 0x00A0,
};

std::string Cp437ToUtf8(const std::string& Raw) {
  std::string out;
  out.reserve(Raw.size() * 2);
  for (unsigned char ch : Raw) AppendUtf8(out, ch < 0x80 ? char32_t(ch) : char32_t(kCp437High[ch - 0x80]));
  return out;
}

void AppendEscaped(std::string& Out, unsigned char Byte) {
  static const char kHex[] = "0123456789ABCDEF";
  Out += '%';
  Out += kHex[Byte >> 4];
  Out += kHex[Byte & 15];
}

// A name whose bytes are no known text: ASCII stays, every other byte (and
// "%" itself, so that two names never come out alike) becomes %XX. A "\"
// right after such a byte is the second byte of a double-byte character
// (Shift-JIS, GBK, Big5), not a separator.
std::string EscapeNameBytes(const std::string& Raw, bool KeepUtf8) {
  std::string out;
  out.reserve(Raw.size() * 3);
  char32_t c;
  bool afterHigh = false;
  for (size_t i = 0; i < Raw.size();) {
    const unsigned char ch = static_cast<unsigned char>(Raw[i]);
    size_t n = ch >= 0x80 && KeepUtf8 ? DecodeUtf8(Raw, i, c) : 0;
    if (n > 0) {
      out.append(Raw, i, n);
      i += n;
      afterHigh = false;
      continue;
    }
    if (ch >= 0x80 || ch == '%' || (ch == '\\' && afterHigh))
      AppendEscaped(out, ch);
    else
      out += static_cast<char>(ch);
    afterHigh = ch >= 0x81 && ch <= 0xFE && !afterHigh;
    ++i;
  }
  return out;
}

// Hosts whose archivers write names in the DOS code page: FAT, HPFS, NTFS
// (10 in the format's list, 11 as Info-ZIP writes it) and VFAT.
bool IsDosHost(uint16_t MadeBy) {
  const int host = MadeBy >> 8;
  return host == 0 || host == 6 || host == 10 || host == 11 || host == 14;
}

// A "\" right after a byte of the upper half: in a DOS name a folder whose
// name ends in an accented letter, far more often the trail byte of a
// Shift-JIS or GBK character.
bool LooksDoubleByte(const std::string& Raw) {
  for (size_t i = 1; i < Raw.size(); ++i)
    if (Raw[i] == '\\' && static_cast<unsigned char>(Raw[i - 1]) >= 0x81 &&
        static_cast<unsigned char>(Raw[i - 1]) <= 0xFE)
      return true;
  return false;
}

bool IsAscii(const std::string& s) {
  return std::all_of(s.begin(), s.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

// Takes an absolute start off the name: "/", a drive ("C:", "C:/"), or a
// share ("//server/share/"); answers what was taken.
std::string TakeRoot(std::string& Name) {
  std::string root;
  for (;;) {
    size_t n = 0;
    if (Name.size() >= 2 && Name[0] == '/' && Name[1] == '/') {
      n = Name.find('/', 2);                                             // after the server
      n = n == std::string::npos ? Name.size() : Name.find('/', n + 1);  // after the share
      n = n == std::string::npos ? Name.size() : n + 1;
    } else if (!Name.empty() && Name[0] == '/') {
      n = 1;
    } else if (Name.size() >= 2 && Name[1] == ':' && (Name[0] | 0x20) >= 'a' && (Name[0] | 0x20) <= 'z') {
      n = 2;
    }
    if (n == 0) return root;
    root += Name.substr(0, n);
    Name.erase(0, n);
  }
}

}  // namespace

std::string FoldName(std::string s) {
  std::replace(s.begin(), s.end(), '\\', '/');  // never part of a longer UTF-8 sequence
  return FoldUtf8(s);
}

std::string DecodeZipName(const std::string& Raw, uint16_t GpFlag, uint16_t MadeBy, const uint8_t* Extra,
                          size_t ExtraLen, std::string* Root) {
  std::string name;
  if (GpFlag & kFlagUtf8) {
    name = IsValidUtf8(Raw) ? Raw : EscapeNameBytes(Raw, true);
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
    if (!name.empty()) {
    } else if (IsAscii(Raw)) {
      name = Raw;
    } else if (IsDosHost(MadeBy) && !LooksDoubleByte(Raw)) {
      // every byte has its character, so two names never decode alike
      name = Cp437ToUtf8(Raw);
    } else if (IsValidUtf8(Raw)) {
      name = Raw;  // Unix and macOS tools store UTF-8 without saying so
    } else {
      name = EscapeNameBytes(Raw, false);  // the local code page of some other system
    }
  }
  std::replace(name.begin(), name.end(), '\\', '/');
  std::string root = TakeRoot(name);
  if (Root) *Root = std::move(root);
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

std::string RootTakenText(const std::string& Root, const std::string& Name) {
  auto shown = [](std::string s) {
    for (char& c : s)
      if (static_cast<unsigned char>(c) < 0x20) c = '?';
    return s;
  };
  return FormatText(TrUnits("Entry %s has an absolute name and is restored as %s below the target folder"),
                    {shown(Root + Name), shown(Name)});
}

}  // namespace tsr
