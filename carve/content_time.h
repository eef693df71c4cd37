// The time stamps that file contents carry, turned into seconds since 1970 UTC.
#pragma once

#include <cstdint>
#include <string_view>

#include "carve/kinds.h"

namespace tvo::carve {

// Days since 1970-01-01 of a proleptic Gregorian date.
int64_t DaysFromCivil(int64_t year, unsigned month, unsigned day);
// Seconds of a calendar time; kNoTime for a date or time out of range.
int64_t CivilSeconds(int year, int month, int day, int hour, int minute, int second);
// "YYYY:MM:DD HH:MM:SS" (EXIF; '-' also taken as the date separator); kNoTime when
// malformed or all zeros.
int64_t ParseExifTime(std::string_view text);
// An MS-DOS date and time (ZIP entries); kNoTime for a zero or impossible date.
int64_t DosTime(uint16_t date, uint16_t time);
// Seconds since 1904-01-01 (ISO base media, QuickTime); kNoTime for 0.
int64_t Seconds1904(uint64_t seconds);
// 100-ns intervals since 1601-01-01; kNoTime for 0.
int64_t FileTime1601(uint64_t ticks);
// Earliest time taken as a content's own: stamps before 1980 are taken as unset.
inline constexpr int64_t kEarliestContentTime = 315532800;  // 1980-01-01
inline bool PlausibleTime(int64_t t) {
  return t != kNoTime && t >= kEarliestContentTime && t < 4102444800;  // before 2100
}

}  // namespace tvo::carve
