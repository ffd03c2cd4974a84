/*
 * Turns numbers, paths and times into text for display, and takes apart file names and prefixed
 * arguments. Numbers are printed with a "." that is then replaced by one shared separator, read
 * once from the user's locale or set by hand, so the separator should be settled before sizes are
 * formatted. Unit names are looked up in the translation catalog. Path shortening works on code
 * points and converts back at the end, while the extension helpers work on bytes and look only at
 * the last path component.
 */
#include "util/TextFormat.h"

#ifdef _WIN32
#include "platform/win/WinText.h"
#else
#include <langinfo.h>
#include <locale.h>
#endif

#include <cctype>
#include <clocale>
#include <cstdio>
#include <mutex>

#include "platform/FileLayer.h"
#include "util/Translate.h"
#include "util/Utf8.h"

namespace tsr {
namespace {

// A local static, so the separator exists from its first use, whatever the order in which other
// globals are set up.
std::string& DecSep() {
  static std::string sep = ".";
  return sep;
}

// Start of the last path component.
size_t LastComponent(const std::string& name) {
  auto slash = name.find_last_of(PathDelim);
  return slash == std::string::npos ? 0 : slash + 1;
}

// Used where positions must count characters. An invalid byte becomes the code point of the same
// value, so a shortened path holds it re-encoded as two bytes, not as the original byte.
std::u32string ToU32(const std::string& s) {
  std::u32string out;
  char32_t cp;
  for (size_t i = 0; i < s.size();) {
    size_t n = DecodeUtf8(s, i, cp);
    if (n == 0) {  // a byte that is not UTF-8 counts as one character
      cp = static_cast<unsigned char>(s[i]);
      n = 1;
    }
    out += cp;
    i += n;
  }
  return out;
}

std::string ToU8(const std::u32string& s) {
  std::string out;
  for (char32_t cp : s) AppendUtf8(out, cp);
  return out;
}

}  // namespace

// The units are functions, not constants, so that each use asks the catalog and none is fixed
// before the catalogs are loaded.
std::string SUnitB() { return TrUnits("B"); }
std::string SUnitKB() { return TrUnits("kB"); }
std::string SUnitMB() { return TrUnits("MB"); }
std::string SUnitGB() { return TrUnits("GB"); }
std::string SVersion() { return TrUnits("Version"); }

void InitDecimalSeparator() {
  static std::once_flag once;
  std::call_once(once, [] {
#ifdef _WIN32
    wchar_t sep[8] = {};
    // The result counts the terminating zero, so more than 1 means at least one real character;
    // otherwise the "." stays.
    if (GetLocaleInfoEx(LOCALE_NAME_USER_DEFAULT, LOCALE_SDECIMAL, sep, 8) > 1) DecSep() = win::Narrow(sep);
#else
    // the numeric category of the user's environment, without changing the process locale
    locale_t loc = ::newlocale(LC_NUMERIC_MASK, "", static_cast<locale_t>(0));
    // Without a usable locale the default "." stays in force.
    if (!loc) return;
    const char* point = ::nl_langinfo_l(RADIXCHAR, loc);
    // The text belongs to loc, so it must be copied before the locale is freed.
    if (point && *point) DecSep() = point;
    ::freelocale(loc);
#endif
  });
}

// The first call of InitDecimalSeparator may overwrite a value set here, so a choice of the user's
// has to come after it.
void SetDecimalSeparator(const std::string& sep) { DecSep() = sep.empty() ? "." : sep; }

std::string FloatToStrDec(double Value, int Decimals) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.*f", Decimals, Value);
  std::string s = buf;
  auto dot = s.find('.');
  if (dot != std::string::npos) s.replace(dot, 1, DecSep());
  return s;
}

// Keeps about three or four digits: two decimals below 100 and one from there on, so 1536 gives
// 1.50 and 102400 gives 100.0 in kB. GB is the largest unit and always has two decimals. A
// negative size is printed as plain bytes.
std::string SizeToStr(int64_t Size) {
  if (Size < 1024) return std::to_string(Size) + " " + SUnitB();
  double k = static_cast<double>(Size) / 1024.0;
  if (k < 1024) return FloatToStrDec(k, k >= 100 ? 1 : 2) + " " + SUnitKB();
  double m = k / 1024.0;
  if (m < 1024) return FloatToStrDec(m, m >= 100 ? 1 : 2) + " " + SUnitMB();
  return FloatToStrDec(m / 1024.0, 2) + " " + SUnitGB();
}

std::string ShortenPath(const std::string& Path, int MaxLen) {
  std::u32string p = ToU32(Path);
  const long n = static_cast<long>(p.size());
  if (n < MaxLen) return Path;
  // positions below are 1-based as in the description of the rule
  long last = 0;
  for (long i = n - 1; i >= 1; --i) {  // skip a delimiter in the last position
    if (p[i - 1] == static_cast<char32_t>(PathDelim)) {
      last = i;
      break;
    }
  }
  if (last > 0) {
    // Tries to keep as many leading folders as fit, going from the longest head to the shortest.
    // The result has pos + 3 + (n - last + 1) characters. "/home/user/docs/file.txt" has n = 24
    // and last = 16; for MaxLen 20, pos 11 would give 23, but pos 6 gives 18:
    // "/home/.../file.txt".
    for (long pos = last - 1; pos >= 1; --pos) {
      if (p[pos - 1] != static_cast<char32_t>(PathDelim)) continue;
      if (n - last + pos + 4 <= MaxLen) {
        return ToU8(p.substr(0, pos) + U"..." + p.substr(last - 1));
      }
    }
  }
  // No head fits beside the last name, so only the end of the path is kept: MaxLen 10 turns the
  // path above into "...ile.txt".
  long keep = MaxLen > 3 ? MaxLen - 3 : 0;
  if (keep > n) keep = n;
  return ToU8(U"..." + p.substr(n - keep));
}

std::string ExtractExtNoDot(const std::string& FileName) {
  size_t start = LastComponent(FileName);
  auto dot = FileName.rfind('.');
  // A dot before the last component belongs to a folder: "a.d/file" has no extension.
  if (dot == std::string::npos || dot < start) return {};
  return FileName.substr(dot + 1);
}

std::string RemoveExt(const std::string& FileName) {
  size_t start = LastComponent(FileName);
  auto dot = FileName.rfind('.');
  if (dot == std::string::npos || dot < start) return FileName;
  return FileName.substr(0, dot);
}

// Ext may come with or without its dot; an empty one just removes the old extension.
std::string ChangeExt(const std::string& FileName, const std::string& Ext) {
  std::string ext = (!Ext.empty() && Ext[0] == '.') ? Ext.substr(1) : Ext;
  std::string base = RemoveExt(FileName);
  return ext.empty() ? base : base + "." + ext;
}

std::string MakeFileName(const std::string& Dir, const std::string& Name, const std::string& DefaultExt) {
  std::string ext = (!DefaultExt.empty() && DefaultExt[0] == '.') ? DefaultExt.substr(1) : DefaultExt;
  std::string name = Name;
  if (name.find('.') == std::string::npos && !ext.empty()) name += "." + ext;
  // A name that is already absolute wins over Dir.
  if (IsAbsolutePath(name) || Dir.empty()) return name;
  return AddPathDelimiter(Dir) + name;
}

#ifdef _WIN32
bool IsAbsolutePath(const std::string& Path) {
  // a drive path (C:\ or C:/), a share (\\server) or the long form; "\x" is the current drive's root
  if (Path.size() >= 3 && std::isalpha(static_cast<unsigned char>(Path[0])) && Path[1] == ':' &&
      (Path[2] == '\\' || Path[2] == '/'))
    return true;
  return !Path.empty() && (Path[0] == '\\' || Path[0] == '/');
}
#else
bool IsAbsolutePath(const std::string& Path) { return !Path.empty() && Path[0] == PathDelim; }
#endif

size_t WindowsDriveRootLength(const std::string& Path) {
  auto slash = [](char c) { return c == '\\' || c == '/'; };
  auto drive = [&](size_t At) {
    return Path.size() >= At + 3 && std::isalpha(static_cast<unsigned char>(Path[At])) && Path[At + 1] == ':' &&
           slash(Path[At + 2]);
  };
  if (drive(0)) return 3;
  if (Path.size() >= 4 && slash(Path[0]) && slash(Path[1]) && Path[2] == '?' && slash(Path[3]) && drive(4)) return 7;
  return 0;
}

// Accepts any abbreviation of Keyword before the colon, in any case: "Fi:abc" with "file" leaves
// "abc" in S. Only the part from S is lowered, so Keyword must be given in lower case. S is
// unchanged when the answer is false.
bool ReadKeyPrefix(std::string& S, const std::string& Keyword) {
  auto colon = S.find(':');
  if (colon == std::string::npos) return false;
  std::string part = S.substr(0, colon);
  for (auto& c : part) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  if (part.size() > Keyword.size() || Keyword.compare(0, part.size(), part) != 0) return false;
  S.erase(0, colon + 1);
  return true;
}

namespace {
// Days since 1970-01-01 of a date of the proleptic Gregorian calendar.
int64_t DaysFromCivil(int64_t Y, int M, int D) {
  // Years are counted from March, so that a leap day falls at the end of its year and does not
  // shift the months after it. January and February therefore belong to the year before:
  // 1970-01-01 is day 306 of year 1969, and the sum comes to 0.
  Y -= M <= 2;
  const int64_t era = (Y >= 0 ? Y : Y - 399) / 400;
  const int64_t yoe = Y - era * 400;
  const int64_t doy = (153 * (M + (M > 2 ? -3 : 9)) + 2) / 5 + D - 1;
  const int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + doe - 719468;
}
}  // namespace

std::string IsoLocalTime(const std::tm& Local, int64_t UnixTime) {
  const int64_t asUtc = DaysFromCivil(Local.tm_year + 1900LL, Local.tm_mon + 1, Local.tm_mday) * 86400 +
                        Local.tm_hour * 3600 + Local.tm_min * 60 + Local.tm_sec;
  // If Local reads 14:00 while UnixTime is 12:00 UTC, the difference is 7200 seconds, or 120
  // minutes, printed as +02:00.
  const int64_t offset = (asUtc - UnixTime) / 60;  // minutes; zones are whole minutes
  // The sign is printed apart, so hours and minutes must come from the absolute value: -210 gives
  // -03:30.
  const int64_t a = offset < 0 ? -offset : offset;
  char buf[64];
  std::snprintf(buf, sizeof buf, "%04d-%02d-%02dT%02d:%02d:%02d%c%02d:%02d", Local.tm_year + 1900, Local.tm_mon + 1,
                Local.tm_mday, Local.tm_hour, Local.tm_min, Local.tm_sec, offset < 0 ? '-' : '+',
                static_cast<int>(a / 60), static_cast<int>(a % 60));
  return buf;
}

}  // namespace tsr
