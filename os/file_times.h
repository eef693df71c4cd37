// The times a volume records for a file, in one form for every engine, and the
// setting of them on a recovered file or folder.
//
//   FileTime m = FileTimeFromDosLocal(writeDate, writeTime);   // FAT
//   FileTime a = FileTimeFromNtTicks(accessTicks);             // NTFS
//   SetFileTimes(fd, m, a);   // after the data is written, before close
#pragma once

#include <cstdint>
#include <string>

namespace tvo {

// Seconds and nanoseconds since 1970-01-01 00:00:00 UTC (negative before it).
// A plain value: known == 0 means the volume holds no usable time.
struct FileTime {
  int64_t seconds;
  uint32_t nanoseconds;  // 0 .. 999,999,999
  uint32_t known;        // 1 when the time is set
};

inline constexpr FileTime kNoFileTime{0, 0, 0};

// A DOS date and time (the date's bits 0-4 day, 5-8 month, 9-15 years since 1980;
// the time's bits 0-4 seconds / 2, 5-10 minutes, 11-15 hours), read as the local
// time of this machine, as the systems that write FAT volumes record it.
// extraMillis adds 0..1999 ms for formats that keep a finer count. Unknown when
// the date is 0 or a field is out of range (month 13, hour 24, ...).
FileTime FileTimeFromDosLocal(uint16_t date, uint16_t time, uint32_t extraMillis = 0);

// The same fields read in a zone offsetMinutes east of UTC (negative: west), for
// formats that record their zone with the time.
FileTime FileTimeFromDosWithOffset(uint16_t date, uint16_t time, uint32_t extraMillis,
                                   int offsetMinutes);

// A count of 100 ns since 1601-01-01 00:00:00 UTC. Unknown when it is 0.
FileTime FileTimeFromNtTicks(uint64_t ticks);

// Seconds since 1970 UTC (a POSIX time_t), with nanoseconds; unknown when
// nanoseconds is out of range.
FileTime FileTimeFromUnix(int64_t seconds, uint32_t nanoseconds = 0);

// Sets the modification and access times of the open file or folder fd. A time
// that is not known is left alone; so is a time that the file system cannot
// store (the kernel would clamp it to the nearest time it can): it is read back,
// and put back to what it was when the stored value is not the one asked for.
// False when futimens failed.
bool SetFileTimes(int fd, const FileTime& modified, const FileTime& accessed);

// "2024-05-01T12:34:56Z", with ".ffffff" when there are microseconds; "" when unknown.
std::string FormatFileTimeUtc(const FileTime& t);
// "2024-05-01 12:34:56" in this machine's local time; "" when unknown.
std::string FormatFileTimeLocal(const FileTime& t);
// The same text appended to out (nothing when unknown).
void AppendFileTimeLocal(std::string& out, const FileTime& t);

}  // namespace tvo
