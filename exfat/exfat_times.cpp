/*
 * Unpacks a stamp into bit fields, rejects those out of range and counts the seconds since the
 * epoch. A valid offset byte settles the result by arithmetic alone; without one, the C library's
 * time zone decides. The output is written only on success.
 */
#include "exfat/exfat_times.h"

namespace tvo {

namespace {

// Days from 1970-01-01 to the given civil date (proleptic Gregorian).
int64_t DaysFromCivil(int64_t y, unsigned m, unsigned d) {
  // January and February count towards the previous year, so a leap day comes last: 2024-02-29
  // gives year 2023 and doy 365.
  y -= m <= 2;
  const int64_t era = (y >= 0 ? y : y - 399) / 400;
  const unsigned yoe = static_cast<unsigned>(y - era * 400);
  const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + static_cast<int64_t>(doe) - 719468;
}

}  // namespace

bool ExfatStampToTimespec(uint64_t packed, struct timespec* out) {
  const auto stamp = static_cast<uint32_t>(packed);
  const auto increment = static_cast<unsigned>((packed >> 32) & 0xFF);
  const auto offset = static_cast<uint8_t>((packed >> 40) & 0xFF);
  if (stamp == 0) return false;
  const unsigned seconds2 = stamp & 0x1F, minute = (stamp >> 5) & 0x3F, hour = (stamp >> 11) & 0x1F;
  const unsigned day = (stamp >> 16) & 0x1F, month = (stamp >> 21) & 0x0F;
  const int year = 1980 + static_cast<int>(stamp >> 25);
  if (seconds2 > 29 || minute > 59 || hour > 23 || day == 0 || month == 0 || month > 12) return false;
  if (increment > 199) return false;
  // An increment of 150 adds one second here and leaves 500,000,000 ns for tv_nsec.
  const int64_t localSeconds = DaysFromCivil(year, month, day) * 86400 + hour * 3600 + minute * 60 +
                               seconds2 * 2 + increment / 100;
  int64_t utc;
  if (offset & 0x80) {
    // Seven bits, two's complement: the local time's distance from UTC.
    int steps = offset & 0x7F;
    // 0xFC gives 124, then -4: an hour behind UTC, so 3600 seconds are added.
    if (steps & 0x40) steps -= 0x80;
    utc = localSeconds - static_cast<int64_t>(steps) * 15 * 60;
  } else {
    struct tm t = {};
    t.tm_year = year - 1900;
    t.tm_mon = static_cast<int>(month) - 1;
    t.tm_mday = static_cast<int>(day);
    t.tm_hour = static_cast<int>(hour);
    t.tm_min = static_cast<int>(minute);
    t.tm_sec = static_cast<int>(seconds2 * 2 + increment / 100);
    // Lets mktime decide whether daylight saving time applied on that date.
    t.tm_isdst = -1;
    const time_t local = mktime(&t);
    if (local == static_cast<time_t>(-1)) return false;
    utc = local;
  }
  out->tv_sec = static_cast<time_t>(utc);
  out->tv_nsec = static_cast<long>(increment % 100) * 10'000'000L;
  return true;
}

}  // namespace tvo
