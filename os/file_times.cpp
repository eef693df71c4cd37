#include "os/file_times.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <limits>
#include <optional>

namespace tvo {

namespace {

static_assert(sizeof(time_t) == 8, "times of volumes reach past 2038");

constexpr int64_t kNtTicksPerSecond = 10'000'000;
// Seconds from 1601-01-01 to 1970-01-01.
constexpr int64_t kNtEpochOffset = 11'644'473'600;
// A stored time within this much of the one asked for is that time: a target
// that keeps coarser times (2 s, or a day for access dates) rounds, it does not
// clamp.
constexpr int64_t kStoredTolerance = 2 * 86'400;

bool IsLeap(int year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

int DaysInMonth(int year, int month) {
  static constexpr int kDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return month == 2 && IsLeap(year) ? 29 : kDays[month - 1];
}

timespec ToTimespec(const FileTime& t) {
  timespec ts{};
  if (!t.known) {
    ts.tv_nsec = UTIME_OMIT;
    return ts;
  }
  ts.tv_sec = static_cast<time_t>(t.seconds);
  ts.tv_nsec = static_cast<long>(t.nanoseconds);
  return ts;
}

bool Stored(const timespec& got, const FileTime& wanted) {
  const int64_t diff = static_cast<int64_t>(got.tv_sec) - wanted.seconds;
  return diff <= kStoredTolerance && diff >= -kStoredTolerance;
}

// The date of a day counted from 1970-01-01, proleptic Gregorian.
void CivilFromDays(int64_t days, int64_t* year, int* month, int* day) {
  days += 719468;
  const int64_t era = (days >= 0 ? days : days - 146096) / 146097;
  const int64_t doe = days - era * 146097;
  const int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const int64_t mp = (5 * doy + 2) / 153;
  *day = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
  *month = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
  *year = yoe + era * 400 + (*month <= 2);
}

int64_t DaysFromCivil(int year, int month, int day);

// What the broken-down time says minus s: the zone's offset, and any leap seconds
// the zone's rules count.
int64_t FieldsMinusSeconds(const tm& parts, time_t s) {
  const int64_t days = DaysFromCivil(parts.tm_year + 1900, parts.tm_mon + 1, parts.tm_mday);
  return days * 86400 + parts.tm_hour * 3600 + parts.tm_min * 60 + parts.tm_sec -
         static_cast<int64_t>(s);
}

bool BrokenDown(time_t s, bool utc, tm* parts) {
  return (utc ? gmtime_r(&s, parts) : localtime_r(&s, parts)) != nullptr;
}

// The broken-down time of s as gmtime_r or localtime_r gives it. Asking the zone
// rules for every entry of a listing costs more than the rest of its line, so the
// difference between fields and seconds is kept per hour of times: once a second
// time of the same hour comes, the hour's first and last second are asked, and when
// both give the same difference (no change of clocks, no leap second inside) every
// time of that hour is computed from it.
bool CachedBrokenDown(time_t s, bool utc, tm* parts) {
  enum class Span : uint8_t { kSeen, kSteady, kChanging };
  struct Slot {
    int64_t hour = INT64_MIN;
    int64_t difference = 0;
    Span state = Span::kSeen;
  };
  thread_local Slot slots[2][512];
  // The hours are kept for one zone (its rules may count leap seconds in UTC too);
  // TZ names it (unset: the system's zone).
  thread_local std::string zone;
  const char* tz = std::getenv("TZ");
  const bool sameZone = tz ? zone.starts_with("TZ=") && zone.compare(3, std::string::npos, tz) == 0
                           : zone == "system";
  if (!sameZone) {
    zone = tz ? std::string("TZ=") + tz : std::string("system");
    for (auto& kind : slots)
      for (Slot& slot : kind) slot = Slot{};
  }
  const int64_t secs = static_cast<int64_t>(s);
  if (secs > (int64_t{1} << 50) || secs < -(int64_t{1} << 50)) return BrokenDown(s, utc, parts);
  const int64_t hour = (secs >= 0 ? secs : secs - 3599) / 3600;
  Slot& slot = slots[utc ? 1 : 0][static_cast<uint64_t>(hour) % 512];
  if (slot.hour != hour) {
    slot = Slot{hour, 0, Span::kSeen};
    return BrokenDown(s, utc, parts);
  }
  if (slot.state == Span::kSeen) {
    tm first{}, last{};
    const time_t from = static_cast<time_t>(hour * 3600);
    const time_t to = static_cast<time_t>(hour * 3600 + 3599);
    slot.state = Span::kChanging;
    if (BrokenDown(from, utc, &first) && BrokenDown(to, utc, &last) && first.tm_sec < 60 &&
        last.tm_sec < 60 && FieldsMinusSeconds(first, from) == FieldsMinusSeconds(last, to)) {
      slot.state = Span::kSteady;
      slot.difference = FieldsMinusSeconds(first, from);
    }
  }
  if (slot.state != Span::kSteady) return BrokenDown(s, utc, parts);
  const int64_t fields = secs + slot.difference;
  const int64_t days = (fields >= 0 ? fields : fields - 86399) / 86400;
  const int64_t inDay = fields - days * 86400;
  int64_t year = 0;
  int month = 0, day = 0;
  CivilFromDays(days, &year, &month, &day);
  *parts = tm{};
  parts->tm_year = static_cast<int>(year - 1900);
  parts->tm_mon = month - 1;
  parts->tm_mday = day;
  parts->tm_hour = static_cast<int>(inDay / 3600);
  parts->tm_min = static_cast<int>(inDay / 60 % 60);
  parts->tm_sec = static_cast<int>(inDay % 60);
  return true;
}

void PutDigits(char* at, uint32_t value, int digits) {
  for (int i = digits - 1; i >= 0; --i) {
    at[i] = static_cast<char>('0' + value % 10);
    value /= 10;
  }
}

void AppendFormatted(std::string& out, const FileTime& t, bool utc) {
  if (!t.known) return;
  const time_t s = static_cast<time_t>(t.seconds);
  tm parts{};
  if (!CachedBrokenDown(s, utc, &parts)) return;
  const long long year = static_cast<long long>(parts.tm_year) + 1900;
  char text[64];
  int length = 0;
  if (year >= 0 && year <= 9999) {
    // "YYYY-MM-DD HH:MM:SS" (T between date and time in UTC), as %04d-%02d... writes it.
    PutDigits(text, static_cast<uint32_t>(year), 4);
    text[4] = '-';
    PutDigits(text + 5, static_cast<uint32_t>(parts.tm_mon + 1), 2);
    text[7] = '-';
    PutDigits(text + 8, static_cast<uint32_t>(parts.tm_mday), 2);
    text[10] = utc ? 'T' : ' ';
    PutDigits(text + 11, static_cast<uint32_t>(parts.tm_hour), 2);
    text[13] = ':';
    PutDigits(text + 14, static_cast<uint32_t>(parts.tm_min), 2);
    text[16] = ':';
    PutDigits(text + 17, static_cast<uint32_t>(parts.tm_sec), 2);
    length = 19;
  } else {
    length =
        std::snprintf(text, sizeof text, "%04lld-%02d-%02d%c%02d:%02d:%02d", year, parts.tm_mon + 1,
                      parts.tm_mday, utc ? 'T' : ' ', parts.tm_hour, parts.tm_min, parts.tm_sec);
    length = std::clamp(length, 0, static_cast<int>(sizeof text) - 1);
  }
  out.append(text, static_cast<size_t>(length));
  if (utc) {
    const uint32_t micros = t.nanoseconds / 1000;
    if (micros > 999'999) {
      std::snprintf(text, sizeof text, ".%06u", micros);
      out += text;
    } else if (micros != 0) {
      out += '.';
      PutDigits(text, micros, 6);
      out.append(text, 6);
    }
    out += 'Z';
  }
}

std::string Format(const FileTime& t, bool utc) {
  std::string out;
  AppendFormatted(out, t, utc);
  return out;
}

// Days from 1970-01-01 to the date, proleptic Gregorian.
int64_t DaysFromCivil(int year, int month, int day) {
  year -= month <= 2;
  const int64_t era = (year >= 0 ? year : year - 399) / 400;
  const int64_t yoe = year - era * 400;
  const int64_t doy = (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5 + day - 1;
  const int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + doe - 719468;
}

int64_t LocalMidnight(int year, int month, int day) {
  tm parts{};
  parts.tm_year = year - 1900;
  parts.tm_mon = month - 1;
  parts.tm_mday = day;
  parts.tm_isdst = -1;
  return static_cast<int64_t>(mktime(&parts));
}

// The local zone's offset from UTC over one whole day, when it is the same from
// its start to its end (no change of clocks that day); asking the zone costs a
// file check each time, and a volume's entries share few days.
std::optional<int64_t> DayOffset(uint16_t date, int year, int month, int day) {
  struct Cached {
    uint16_t date;
    std::optional<int64_t> offset;
  };
  // The low 12 bits of a date are its day, month and the last three bits of its
  // year: eight years of days each have a slot of their own.
  thread_local Cached cache[4096] = {};
  // The days are kept for one zone; TZ names it (unset: the system's zone).
  thread_local std::string zone;
  const char* tz = std::getenv("TZ");
  const std::string now = tz ? std::string("TZ=") + tz : std::string("system");
  if (now != zone) {
    zone = now;
    for (Cached& c : cache) c = Cached{};
  }
  Cached& slot = cache[date % 4096];
  if (slot.date == date && date != 0) return slot.offset;
  const int64_t days = DaysFromCivil(year, month, day);
  const int64_t start = LocalMidnight(year, month, day);
  const int64_t end = LocalMidnight(year, month, day + 1);  // mktime carries the day over
  std::optional<int64_t> offset;
  if (start != -1 && end != -1 && days * 86400 - start == (days + 1) * 86400 - end)
    offset = days * 86400 - start;
  slot = {date, offset};
  return offset;
}

}  // namespace

namespace {

struct DosFields {
  int year, month, day, hour, minute, second;
};

// The fields of a DOS date and time; false when the date is 0 or a field is out
// of range.
bool SplitDos(uint16_t date, uint16_t time, uint32_t extraMillis, DosFields* f) {
  if (date == 0 || extraMillis >= 2000) return false;
  *f = {1980 + (date >> 9), (date >> 5) & 0x0F, date & 0x1F,
        time >> 11,         (time >> 5) & 0x3F, (time & 0x1F) * 2};
  if (f->month < 1 || f->month > 12 || f->day < 1 || f->day > DaysInMonth(f->year, f->month))
    return false;
  return f->hour <= 23 && f->minute <= 59 && f->second <= 58;
}

}  // namespace

FileTime FileTimeFromDosWithOffset(uint16_t date, uint16_t time, uint32_t extraMillis,
                                   int offsetMinutes) {
  DosFields f;
  if (!SplitDos(date, time, extraMillis, &f)) return kNoFileTime;
  const int64_t s = DaysFromCivil(f.year, f.month, f.day) * 86400 + f.hour * 3600 + f.minute * 60 +
                    f.second - int64_t{offsetMinutes} * 60;
  return FileTime{s + extraMillis / 1000, (extraMillis % 1000) * 1'000'000u, 1};
}

FileTime FileTimeFromDosLocal(uint16_t date, uint16_t time, uint32_t extraMillis) {
  DosFields f;
  if (!SplitDos(date, time, extraMillis, &f)) return kNoFileTime;
  const auto [year, month, day, hour, minute, second] = f;
  time_t s;
  if (const std::optional<int64_t> offset = DayOffset(date, year, month, day)) {
    s = static_cast<time_t>(DaysFromCivil(year, month, day) * 86400 + hour * 3600 + minute * 60 +
                            second - *offset);
  } else {
    // A day on which the clocks change: whatever the local rules say for that time.
    tm parts{};
    parts.tm_year = year - 1900;
    parts.tm_mon = month - 1;
    parts.tm_mday = day;
    parts.tm_hour = hour;
    parts.tm_min = minute;
    parts.tm_sec = second;
    parts.tm_isdst = -1;
    s = mktime(&parts);
    if (s == static_cast<time_t>(-1)) return kNoFileTime;
  }
  FileTime t{static_cast<int64_t>(s) + extraMillis / 1000, (extraMillis % 1000) * 1'000'000u, 1};
  return t;
}

FileTime FileTimeFromNtTicks(uint64_t ticks) {
  if (ticks == 0) return kNoFileTime;
  const int64_t whole = static_cast<int64_t>(ticks / kNtTicksPerSecond);
  const uint32_t rest = static_cast<uint32_t>(ticks % kNtTicksPerSecond);
  return FileTime{whole - kNtEpochOffset, rest * 100u, 1};
}

FileTime FileTimeFromUnix(int64_t seconds, uint32_t nanoseconds) {
  if (nanoseconds > 999'999'999u) return kNoFileTime;
  return FileTime{seconds, nanoseconds, 1};
}

bool SetFileTimes(int fd, const FileTime& modified, const FileTime& accessed) {
  if (!modified.known && !accessed.known) return true;
  struct stat before {};
  if (fstat(fd, &before) != 0) return false;
  const timespec wanted[2] = {ToTimespec(accessed), ToTimespec(modified)};
  if (futimens(fd, wanted) != 0) return false;
  struct stat after {};
  if (fstat(fd, &after) != 0) return true;
  timespec restore[2];
  restore[0].tv_nsec = restore[1].tv_nsec = UTIME_OMIT;
  bool clamped = false;
  if (accessed.known && !Stored(after.st_atim, accessed)) {
    restore[0] = before.st_atim;
    clamped = true;
  }
  if (modified.known && !Stored(after.st_mtim, modified)) {
    restore[1] = before.st_mtim;
    clamped = true;
  }
  if (clamped) futimens(fd, restore);
  return true;
}

std::string FormatFileTimeUtc(const FileTime& t) { return Format(t, true); }
std::string FormatFileTimeLocal(const FileTime& t) { return Format(t, false); }
void AppendFileTimeLocal(std::string& out, const FileTime& t) { AppendFormatted(out, t, false); }

}  // namespace tvo
