/*
 * Converts DOS, NT and Unix time stamps to FileTime, which counts seconds and nanoseconds from
 * 1970 in UTC, then applies such times to an open file or prints them. Stamps that are unset or
 * out of range become kNoFileTime. A time that is not known passes through quietly: SetFileTimes
 * leaves that stamp of the file alone, and the formatters return an empty string.
 */
#include "platform/file_times.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <cstdio>
#include <ctime>
#include <limits>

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

// The month must be 1 to 12, as it indexes the table; FileTimeFromDosLocal checks that first.
int DaysInMonth(int year, int month) {
  static constexpr int kDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return month == 2 && IsLeap(year) ? 29 : kDays[month - 1];
}

timespec ToTimespec(const FileTime& t) {
  timespec ts{};
  if (!t.known) {
    // futimens leaves a stamp marked this way as it is.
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

std::string Format(const FileTime& t, bool utc) {
  if (!t.known) return {};
  const time_t s = static_cast<time_t>(t.seconds);
  tm parts{};
  if ((utc ? gmtime_r(&s, &parts) : localtime_r(&s, &parts)) == nullptr) return {};
  char text[64];
  std::snprintf(text, sizeof text, "%04lld-%02d-%02d%c%02d:%02d:%02d",
                static_cast<long long>(parts.tm_year) + 1900, parts.tm_mon + 1, parts.tm_mday,
                utc ? 'T' : ' ', parts.tm_hour, parts.tm_min, parts.tm_sec);
  std::string out = text;
  if (utc) {
    // Digits below a microsecond are cut, not rounded: 1,999 ns prints as .000001, and 999 ns
    // prints no fraction.
    const uint32_t micros = t.nanoseconds / 1000;
    if (micros != 0) {
      std::snprintf(text, sizeof text, ".%06u", micros);
      out += text;
    }
    out += 'Z';
  }
  return out;
}

}  // namespace

// Date 0x5865 unpacks to 44, 3 and 5, which is 2024-03-05; time 0x528F to 10, 20 and 15, which is
// 10:20:30. The time counts in steps of two seconds, so extraMillis adds up to 1999: 1500 makes it
// 10:20:31.5.
FileTime FileTimeFromDosLocal(uint16_t date, uint16_t time, uint32_t extraMillis) {
  if (date == 0 || extraMillis >= 2000) return kNoFileTime;
  const int year = 1980 + (date >> 9);
  const int month = (date >> 5) & 0x0F;
  const int day = date & 0x1F;
  const int hour = time >> 11;
  const int minute = (time >> 5) & 0x3F;
  const int second = (time & 0x1F) * 2;
  if (month < 1 || month > 12 || day < 1 || day > DaysInMonth(year, month)) return kNoFileTime;
  if (hour > 23 || minute > 59 || second > 58) return kNoFileTime;
  tm parts{};
  parts.tm_year = year - 1900;
  parts.tm_mon = month - 1;
  parts.tm_mday = day;
  parts.tm_hour = hour;
  parts.tm_min = minute;
  parts.tm_sec = second;
  parts.tm_isdst = -1;  // whatever the local rules say for that day
  const time_t s = mktime(&parts);
  // Dates here start in 1980, so -1 cannot be a real time one second before 1970.
  if (s == static_cast<time_t>(-1)) return kNoFileTime;
  FileTime t{static_cast<int64_t>(s) + extraMillis / 1000, (extraMillis % 1000) * 1'000'000u, 1};
  return t;
}

// Ticks are 100 ns long. 116,444,736,000,000,000 of them give second 0; smaller counts give
// negative seconds, with the nanoseconds still counting forward.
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
  struct stat before{};
  if (fstat(fd, &before) != 0) return false;
  const timespec wanted[2] = {ToTimespec(accessed), ToTimespec(modified)};
  if (futimens(fd, wanted) != 0) return false;
  struct stat after{};
  if (fstat(fd, &after) != 0) return true;
  timespec restore[2];
  // Only a stamp that was clamped is put back; the other keeps its new value.
  restore[0].tv_nsec = restore[1].tv_nsec = UTIME_OMIT;
  bool clamped = false;
  // A file system whose range ends in 2038 may store that limit for a time in 2100. The gap
  // exceeds the tolerance, so the earlier stamp returns instead of a false date.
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

}  // namespace tvo
