// A recovered file keeps the times its entry holds: FAT dates and times read as
// local time, NTFS counts of 100 ns, and times that are missing or invalid left
// as the recovery made them.
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <optional>
#include <string>

#include "os/file_times.h"
#include "recovery/recover.h"
#include "tests/recovery/fat_fixture.h"

namespace tvo {
namespace {

using test::FatFixture;

// Sets TZ for the life of the object.
class ZoneScope {
 public:
  explicit ZoneScope(const char* zone) {
    if (const char* old = std::getenv("TZ")) old_ = old;
    setenv("TZ", zone, 1);
    tzset();
  }
  ~ZoneScope() {
    if (old_)
      setenv("TZ", old_->c_str(), 1);
    else
      unsetenv("TZ");
    tzset();
  }

 private:
  std::optional<std::string> old_;
};

struct Written {
  timespec modified;
  timespec accessed;
};

// Recovers a 700-byte file whose entry holds the times and returns the times the
// written file has.
Written RecoverWithTimes(const FileTime& modified, const FileTime& accessed) {
  FatFixture f;
  f.Fat()[5] = 0;
  const int64_t i = f.AddFile("t.bin", 5, 700);
  f.Attach();
  FoundEntry& e = f.ws.Entries()[i];
  e.modified = modified;
  e.accessed = accessed;
  std::string out;
  EXPECT_EQ(RecoverFoundEntry(f.ws.Scan(), f.target, i, &out).Code(), 1);
  struct stat st {};
  EXPECT_EQ(stat(out.c_str(), &st), 0) << out;
  return {st.st_mtim, st.st_atim};
}

// A time the recovery left alone is the time of the recovery.
bool IsNow(const timespec& t) { return std::llabs(t.tv_sec - time(nullptr)) < 600; }

constexpr int64_t kLeftAlone = INT64_MIN;

struct DosCase {
  const char* what;
  const char* zone;
  uint16_t date, time, accessDate;
  int64_t modified, accessed;  // seconds since 1970 UTC, or kLeftAlone
};

TEST(RecoveredFileTimes, FatDatesAndTimesAreLocalTime) {
  const DosCase cases[] = {
      {"no date", "UTC0", 0, 0, 0, kLeftAlone, kLeftAlone},
      {"the 1980 epoch", "UTC0", 0x0021, 0, 0x0021, 315532800, 315532800},
      {"2023-06-15 13:45:30, accessed the next day", "UTC0", 0x56CF, 0x6DAF, 0x56D0, 1686836730,
       1686873600},
      {"the same local time eight hours east", "CST-8", 0x56CF, 0x6DAF, 0x56D0,
       1686836730 - 8 * 3600, 1686873600 - 8 * 3600},
      // Central European rules: summer time from 02:00 on 26 March 2023.
      {"the day the clocks go forward, before", "CET-1CEST,M3.5.0,M10.5.0/3", 0x567A, 0x0800, 0,
       1679788800, kLeftAlone},
      {"the day the clocks go forward, after", "CET-1CEST,M3.5.0,M10.5.0/3", 0x567A, 0x6000, 0,
       1679824800, kLeftAlone},
      {"a summer day", "CET-1CEST,M3.5.0,M10.5.0/3", 0x56E1, 0x6000, 0, 1688205600, kLeftAlone},
      {"the last time a FAT entry holds", "UTC0", 0xFF9F, 0xBF7D, 0, 4354819198, kLeftAlone},
      {"a leap day", "UTC0", 0x585D, 0x6000, 0, 1709208000, kLeftAlone},
      {"30 February", "UTC0", 0x585E, 0x6000, 0, kLeftAlone, kLeftAlone},
      {"month 13", "UTC0", (44 << 9) | (13 << 5) | 1, 0, 0, kLeftAlone, kLeftAlone},
      {"hour 24", "UTC0", 0x56CF, 24 << 11, 0, kLeftAlone, kLeftAlone},
  };
  for (const DosCase& c : cases) {
    SCOPED_TRACE(c.what);
    ZoneScope zone(c.zone);
    const Written w = RecoverWithTimes(FileTimeFromDosLocal(c.date, c.time),
                                       FileTimeFromDosLocal(c.accessDate, 0));
    if (c.modified == kLeftAlone) {
      EXPECT_TRUE(IsNow(w.modified)) << w.modified.tv_sec;
    } else {
      EXPECT_EQ(w.modified.tv_sec, c.modified);
      EXPECT_EQ(w.modified.tv_nsec, 0);
    }
    if (c.accessed == kLeftAlone)
      EXPECT_TRUE(IsNow(w.accessed)) << w.accessed.tv_sec;
    else
      EXPECT_EQ(w.accessed.tv_sec, c.accessed);
  }
}

struct NtCase {
  const char* what;
  uint64_t ticks;
  int64_t seconds;  // or kLeftAlone
  long nanoseconds;
};

TEST(RecoveredFileTimes, NtfsTimesKeepTheirHundredNanoseconds) {
  const NtCase cases[] = {
      {"zero", 0, kLeftAlone, 0},
      {"2020-09-13 with a fraction", 132444736001234567ull, 1600000000, 123456700},
      {"1960-01-01, before 1970", 113288544000000000ull, -315619200, 0},
      {"1970-01-01 itself", 116444736000000000ull, 0, 0},
  };
  for (const NtCase& c : cases) {
    SCOPED_TRACE(c.what);
    const FileTime t = FileTimeFromNtTicks(c.ticks);
    // Modification and access each take their own value.
    const Written w = RecoverWithTimes(t, FileTimeFromNtTicks(c.ticks ? c.ticks + 10'000'000 : 0));
    if (c.seconds == kLeftAlone) {
      EXPECT_TRUE(IsNow(w.modified));
      EXPECT_TRUE(IsNow(w.accessed));
      continue;
    }
    EXPECT_EQ(w.modified.tv_sec, c.seconds);
    EXPECT_EQ(w.modified.tv_nsec, c.nanoseconds);
    EXPECT_EQ(w.accessed.tv_sec, c.seconds + 1);
    EXPECT_EQ(w.accessed.tv_nsec, c.nanoseconds);
  }
}

TEST(RecoveredFileTimes, DosTimesWithTheirZone) {
  ZoneScope zone("CST-8");  // not used: the zone comes with the time
  EXPECT_EQ(FileTimeFromDosWithOffset(0x56CF, 0x6DAF, 0, 0).seconds, 1686836730);
  EXPECT_EQ(FileTimeFromDosWithOffset(0x56CF, 0x6DAF, 0, -5 * 60).seconds, 1686836730 + 5 * 3600);
  const FileTime fine = FileTimeFromDosWithOffset(0x0021, 0, 1990, 60);
  EXPECT_EQ(fine.seconds, 315532800 - 3600 + 1);
  EXPECT_EQ(fine.nanoseconds, 990'000'000u);
  EXPECT_FALSE(FileTimeFromDosWithOffset(0, 0, 0, 0).known);
  EXPECT_FALSE(FileTimeFromDosWithOffset(0x0021, 0, 2000, 0).known);
}

TEST(RecoveredFileTimes, TextForms) {
  ZoneScope zone("CST-8");
  const FileTime t = FileTimeFromNtTicks(132444736001234567ull);
  EXPECT_EQ(FormatFileTimeUtc(t), "2020-09-13T12:26:40.123456Z");
  EXPECT_EQ(FormatFileTimeLocal(t), "2020-09-13 20:26:40");
  EXPECT_EQ(FormatFileTimeUtc(FileTimeFromNtTicks(113288544000000000ull)), "1960-01-01T00:00:00Z");
  EXPECT_EQ(FormatFileTimeUtc(kNoFileTime), "");
  EXPECT_EQ(FormatFileTimeLocal(kNoFileTime), "");
}

// The listing formats many times in a row: whatever it keeps between calls, each
// text must be what the zone's rules give for that second, also around changes of
// clocks (a half-hour one too), a leap second the zone counts, and far dates.
TEST(RecoveredFileTimes, TextFormsFollowTheZoneRules) {
  const auto expected = [](int64_t seconds, bool utc) {
    const time_t s = static_cast<time_t>(seconds);
    tm parts{};
    if ((utc ? gmtime_r(&s, &parts) : localtime_r(&s, &parts)) == nullptr) return std::string();
    char text[64];
    std::snprintf(text, sizeof text, "%04lld-%02d-%02d%c%02d:%02d:%02d",
                  static_cast<long long>(parts.tm_year) + 1900, parts.tm_mon + 1, parts.tm_mday,
                  utc ? 'T' : ' ', parts.tm_hour, parts.tm_min, parts.tm_sec);
    return std::string(text) + (utc ? "Z" : "");
  };
  const int64_t around[] = {
      1711846800,  // 2024-03-31 01:00 UTC: Europe/Berlin moves its clocks on
      1712415600,  // 2024-04-06 15:00 UTC: Lord Howe goes back half an hour
      1483228800,  // 2017-01-01 00:00 UTC, right after a leap second
      0,
      -1,            // the epoch, and the second before it
      -11644473600,  // 1601-01-01, where NTFS times start
      -62135596800,  // 0001-01-01
      253402300799,  // 9999-12-31 23:59:59
      253402300800,  // 10000-01-01
  };
  for (const char* zone : {"Europe/Berlin", "Australia/Lord_Howe", "right/UTC", "CST-8", "UTC0"}) {
    ZoneScope scope(zone);
    for (int pass = 0; pass < 2; ++pass) {
      for (const int64_t t : around) {
        for (const int64_t step : {-3600, -1801, -1, 0, 1, 1799, 3600}) {
          const int64_t s = t + step;
          const FileTime ft{s, 0, 1};
          EXPECT_EQ(FormatFileTimeLocal(ft), expected(s, false)) << zone << " " << s;
          EXPECT_EQ(FormatFileTimeUtc(ft), expected(s, true)) << zone << " " << s;
        }
      }
    }
  }
}

}  // namespace
}  // namespace tvo
