// Conversions between the time representations; the same on every platform.
#include "util/FileLayer.h"

#include <cmath>
#include <ctime>

namespace tsr {
namespace {

// The two calls take their arguments in opposite order and report success differently: zero from
// one, a non-null pointer from the other.
bool LocalTime(time_t t, struct tm& tm) {
#ifdef _WIN32
  return ::localtime_s(&tm, &t) == 0;
#else
  return ::localtime_r(&t, &tm) != nullptr;
#endif
}

}  // namespace

// The date fills the upper 16 bits and the time the lower, read as local time. Seconds is set only
// on success.
bool DosDateTimeToUnixSeconds(uint32_t DosTime, int64_t& Seconds) {
  unsigned sec = (DosTime & 0x1F) * 2, min = (DosTime >> 5) & 0x3F, hour = (DosTime >> 11) & 0x1F;
  unsigned day = (DosTime >> 16) & 0x1F, mon = (DosTime >> 21) & 0x0F, year = ((DosTime >> 25) & 0x7F) + 1980;
  if (sec > 59 || min > 59 || hour > 23 || day < 1 || mon < 1 || mon > 12) return false;
  static const unsigned kDays[] = {31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
  // Tested here because mktime would turn 31 April into 1 May instead of failing.
  if (day > kDays[mon - 1] || (mon == 2 && day == 29 && !leap)) return false;
  struct tm tm {};
  tm.tm_year = static_cast<int>(year) - 1900;
  tm.tm_mon = static_cast<int>(mon) - 1;
  tm.tm_mday = static_cast<int>(day);
  tm.tm_hour = static_cast<int>(hour);
  tm.tm_min = static_cast<int>(min);
  tm.tm_sec = static_cast<int>(sec);
  // A negative value makes mktime find out itself whether daylight saving time applies on that
  // date.
  tm.tm_isdst = -1;
  time_t t = ::mktime(&tm);
  if (t == static_cast<time_t>(-1)) return false;
  Seconds = t;
  return true;
}

uint32_t UnixSecondsToDosDateTime(int64_t Seconds) {
  time_t t = static_cast<time_t>(Seconds);
  struct tm tm {};
  if (!LocalTime(t, tm) || tm.tm_year < 80) return (1u << 21) | (1u << 16);  // 1980-01-01
  // The year field has seven bits: 207 - 80 = 127, the year 2107, is the last that fits.
  if (tm.tm_year > 207) tm.tm_year = 207;
  // Seconds are stored halved, so an odd one rounds down: 59 becomes 29 and reads back as 58.
  return (static_cast<uint32_t>(tm.tm_year - 80) << 25) | (static_cast<uint32_t>(tm.tm_mon + 1) << 21) |
         (static_cast<uint32_t>(tm.tm_mday) << 16) | (static_cast<uint32_t>(tm.tm_hour) << 11) |
         (static_cast<uint32_t>(tm.tm_min) << 5) | static_cast<uint32_t>(tm.tm_sec / 2);
}

// Counts in days, with 1970-01-01 as day 25569: sec = 43200 gives 25569.5, noon of that day.
double FileTimeToDateTime(const TFileTime& FileTime) {
  return 25569.0 + (static_cast<double>(FileTime.sec) + FileTime.nsec / 1e9) / 86400.0;
}

// Rounds to the nearest second, as a day fraction in a double is seldom exact and truncation could
// lose a second.
int64_t DateTimeToUnixSeconds(double DateTime) {
  return static_cast<int64_t>(std::llround((DateTime - 25569.0) * 86400.0));
}

uint32_t FileTimeToUnixTime(const TFileTime& FileTime) {
  // exact integer rounding; the day-fraction detour would lose sub-second precision
  int64_t s = FileTime.sec + (FileTime.nsec >= 500000000 ? 1 : 0);
  return static_cast<uint32_t>(s);
}

uint32_t DosDateTimeToUnixTime(uint32_t DosTime) {
  int64_t seconds;
  if (!DosDateTimeToUnixSeconds(DosTime, seconds)) return 0;
  return static_cast<uint32_t>(seconds);
}

}  // namespace tsr
