/*
 * Brings several time stamp layouts to one scale, seconds since 1970. Text and DOS stamps are
 * split into calendar fields and go through CivilSeconds, which checks them and has DaysFromCivil
 * count the days. Counters from 1601 and 1904 need just a change of epoch.
 */
#include "carve/content_time.h"

namespace tvo::carve {

int64_t DaysFromCivil(int64_t y, unsigned m, unsigned d) {
  // Years run from March here, so January and February belong to the year before and a leap day
  // falls at the year's end.
  y -= m <= 2;
  const int64_t era = (y >= 0 ? y : y - 399) / 400;
  const unsigned yoe = static_cast<unsigned>(y - era * 400);
  // Day of the March-based year: 1 March gives 0, 1 January gives (153 * 10 + 2) / 5 = 306.
  const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + static_cast<int64_t>(doe) - 719468;
}

int64_t CivilSeconds(int year, int month, int day, int hour, int minute, int second) {
  // Second 60 passes, as a leap second, and lands on the next minute's first second.
  if (year < 1601 || year > 9999 || month < 1 || month > 12 || day < 1 || day > 31 || hour < 0 ||
      hour > 23 || minute < 0 || minute > 59 || second < 0 || second > 60)
    return kNoTime;
  static constexpr int kDays[] = {31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
  if (day > kDays[month - 1] || (month == 2 && day == 29 && !leap)) return kNoTime;
  return DaysFromCivil(year, static_cast<unsigned>(month), static_cast<unsigned>(day)) * 86400 +
         hour * 3600 + minute * 60 + second;
}

int64_t ParseExifTime(std::string_view s) {
  if (s.size() < 19) return kNoTime;
  auto num = [&](size_t at, size_t len, int* out) {
    int v = 0;
    for (size_t i = at; i < at + len; ++i) {
      if (s[i] < '0' || s[i] > '9') return false;
      v = v * 10 + (s[i] - '0');
    }
    *out = v;
    return true;
  };
  int y, mo, d, h, mi, se;
  const bool dateSep = (s[4] == ':' || s[4] == '-') && s[7] == s[4];
  if (!dateSep || (s[10] != ' ' && s[10] != 'T') || s[13] != ':' || s[16] != ':') return kNoTime;
  if (!num(0, 4, &y) || !num(5, 2, &mo) || !num(8, 2, &d) || !num(11, 2, &h) || !num(14, 2, &mi) ||
      !num(17, 2, &se))
    return kNoTime;
  return CivilSeconds(y, mo, d, h, mi, se);
}

int64_t DosTime(uint16_t date, uint16_t time) {
  if (date == 0) return kNoTime;
  // Date 0x5421 splits into 42, 1 and 1, which is 2022-01-01. Seconds are stored halved, so a
  // stored 31 becomes 62 and is refused.
  return CivilSeconds(1980 + (date >> 9), (date >> 5) & 15, date & 31, time >> 11, (time >> 5) & 63,
                      (time & 31) * 2);
}

int64_t Seconds1904(uint64_t seconds) {
  if (seconds == 0 || seconds > (uint64_t{1} << 40)) return kNoTime;
  return static_cast<int64_t>(seconds) - 2082844800;
}

int64_t FileTime1601(uint64_t ticks) {
  if (ticks == 0 || ticks > (uint64_t{1} << 62)) return kNoTime;
  return static_cast<int64_t>(ticks / 10000000) - 11644473600;
}

}  // namespace tvo::carve
