// Conversions between the time representations; the same on every platform.
#include "platform/FileLayer.h"

#include <atomic>
#include <climits>
#include <cmath>
#include <ctime>

namespace tsr {
namespace {

bool LocalTime(time_t t, struct tm& tm) {
#ifdef _WIN32
  return ::localtime_s(&tm, &t) == 0;
#else
  return ::localtime_r(&t, &tm) != nullptr;
#endif
}

// Seconds from 1970-01-01 to a civil date-time read as UTC (days from
// civil, proleptic Gregorian).
int64_t CivilSeconds(int Year, unsigned Mon, unsigned Day, unsigned Hour, unsigned Min, unsigned Sec) {
  const int y = Year - (Mon <= 2 ? 1 : 0);
  const int era = (y >= 0 ? y : y - 399) / 400;
  const unsigned yoe = static_cast<unsigned>(y - era * 400);
  const unsigned doy = (153 * (Mon > 2 ? Mon - 3 : Mon + 9) + 2) / 5 + Day - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  const int64_t days = static_cast<int64_t>(era) * 146097 + static_cast<int64_t>(doe) - 719468;
  return days * 86400 + Hour * 3600 + Min * 60 + Sec;
}

// The zone's offsets seen last (local minus UTC, seconds). glibc's mktime
// reads the zone file again on every call (a stat of /etc/localtime), while
// localtime_r keeps the rules it has; so a guess from one of these offsets
// is checked with localtime_r, and only a miss costs a mktime. An offset is
// only a guess: a stale or torn one fails the check, so relaxed atomics do.
constexpr int kNoOffset = INT_MIN;
constexpr size_t kOffsetSlots = 4;
std::atomic<int> gOffsets[kOffsetSlots] = {kNoOffset, kNoOffset, kNoOffset, kNoOffset};
std::atomic<unsigned> gNextSlot{0};

void RememberOffset(int Offset) {
  for (auto& slot : gOffsets)
    if (slot.load(std::memory_order_relaxed) == Offset) return;
  gOffsets[gNextSlot.fetch_add(1, std::memory_order_relaxed) % kOffsetSlots].store(Offset, std::memory_order_relaxed);
}

}  // namespace

bool DosDateTimeToUnixSeconds(uint32_t DosTime, int64_t& Seconds) {
  unsigned sec = (DosTime & 0x1F) * 2, min = (DosTime >> 5) & 0x3F, hour = (DosTime >> 11) & 0x1F;
  unsigned day = (DosTime >> 16) & 0x1F, mon = (DosTime >> 21) & 0x0F, year = ((DosTime >> 25) & 0x7F) + 1980;
  if (sec > 59 || min > 59 || hour > 23 || day < 1 || mon < 1 || mon > 12) return false;
  static const unsigned kDays[] = {31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
  if (day > kDays[mon - 1] || (mon == 2 && day == 29 && !leap)) return false;
  const int64_t civil = CivilSeconds(static_cast<int>(year), mon, day, hour, min, sec);
  // a guess is right when the local time of its result reads back as the
  // DOS fields; a time in a daylight-saving gap never does and goes to mktime
  auto readsBack = [&](int64_t t) {
    struct tm lt {};
    return LocalTime(static_cast<time_t>(t), lt) && lt.tm_year == static_cast<int>(year) - 1900 &&
           lt.tm_mon == static_cast<int>(mon) - 1 && lt.tm_mday == static_cast<int>(day) &&
           lt.tm_hour == static_cast<int>(hour) && lt.tm_min == static_cast<int>(min) &&
           lt.tm_sec == static_cast<int>(sec);
  };
  for (auto& slot : gOffsets) {
    const int offset = slot.load(std::memory_order_relaxed);
    if (offset != kNoOffset && readsBack(civil - offset)) {
      Seconds = civil - offset;
      return true;
    }
  }
  struct tm tm {};
  tm.tm_year = static_cast<int>(year) - 1900;
  tm.tm_mon = static_cast<int>(mon) - 1;
  tm.tm_mday = static_cast<int>(day);
  tm.tm_hour = static_cast<int>(hour);
  tm.tm_min = static_cast<int>(min);
  tm.tm_sec = static_cast<int>(sec);
  tm.tm_isdst = -1;
  time_t t = ::mktime(&tm);
  if (t == static_cast<time_t>(-1)) return false;
  Seconds = t;
  const int64_t offset = civil - static_cast<int64_t>(t);
  if (offset > -86400 && offset < 86400 && readsBack(t)) RememberOffset(static_cast<int>(offset));
  return true;
}

uint32_t UnixSecondsToDosDateTime(int64_t Seconds) {
  time_t t = static_cast<time_t>(Seconds);
  struct tm tm {};
  if (!LocalTime(t, tm) || tm.tm_year < 80) return (1u << 21) | (1u << 16);  // 1980-01-01
  if (tm.tm_year > 207) tm.tm_year = 207;
  return (static_cast<uint32_t>(tm.tm_year - 80) << 25) | (static_cast<uint32_t>(tm.tm_mon + 1) << 21) |
         (static_cast<uint32_t>(tm.tm_mday) << 16) | (static_cast<uint32_t>(tm.tm_hour) << 11) |
         (static_cast<uint32_t>(tm.tm_min) << 5) | static_cast<uint32_t>(tm.tm_sec / 2);
}

void ClampToNow(TFileTime& Time, const TFileTime& Now) {
  const int64_t limit = Now.sec + 86400;
  if (Time.sec > limit || (Time.sec == limit && Time.nsec > Now.nsec)) Time = Now;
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
