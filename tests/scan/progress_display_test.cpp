/*
 * Sends the same progress events to two recording displays, one that shows counts and one that
 * does not, and compares the calls each received.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "scan/progress_display.h"
#include "tests/fs/fat/recording_display.h"

namespace tvo {
namespace {

struct CountlessDisplay : test::RecordingDisplay {
  bool ShowsCounts() const override { return false; }
};

// A record's step moves both bars on every display; its counts go only to one
// that draws them.
TEST(ShowProgressEvent, RecordStepCountsOnlyWhereCountsAreDrawn) {
  // An absent second count in a RecordStep leaves that line untouched, so the first event yields
  // no count2 call. In a LineCount the same absence is passed on and blanks the line, recorded as
  // "count2 ".
  const std::vector<ProgressEvent> events = {RecordStep{7, std::nullopt, false},
                                             RecordStep{8, 3, false},
                                             LineCount{DialogLine::kSecond, std::nullopt}};
  test::RecordingDisplay shows;
  CountlessDisplay countless;
  for (const ProgressEvent& e : events) {
    ShowProgressEvent(shows, e, {});
    ShowProgressEvent(countless, e, {});
  }
  EXPECT_EQ(shows.calls,
            (std::vector<std::string>{"bar stepit", "dialog stepit", "count1 7", "bar stepit",
                                      "dialog stepit", "count1 8", "count2 3", "count2 "}));
  EXPECT_EQ(countless.calls, (std::vector<std::string>{"bar stepit", "dialog stepit", "bar stepit",
                                                       "dialog stepit"}));
}

}  // namespace
}  // namespace tvo
