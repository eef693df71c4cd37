// What a display receives for each event: the texts from the catalog with their
// arguments, steps and counts.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "control/progress_display.h"

namespace tvo {
namespace {

// Every call of the display as one line.
struct CallDisplay : NullScanDisplay {
  std::vector<std::string> calls;
  static std::string Bar(ProgressBar b) { return b == ProgressBar::kCommandBar ? "bar" : "dialog"; }
  void SetStatusText(const std::string& t) override { calls.push_back("status " + t); }
  void SetStopCaption(const std::string& t) override { calls.push_back("stop " + t); }
  void StepProgress(ProgressBar b) override { calls.push_back(Bar(b) + " stepit"); }
  void SetHeading(const std::string& t) override { calls.push_back("heading " + t); }
  void SetSecondLabel(const std::string& t) override { calls.push_back("label2 " + t); }
  void SetFirstCount(const std::string& t) override { calls.push_back("count1 " + t); }
  void SetSecondCount(const std::string& t) override { calls.push_back("count2 " + t); }
  void ShowStartNotice(const std::string& t) override { calls.push_back("notice " + t); }
};

struct CountlessDisplay : CallDisplay {
  bool ShowsCounts() const override { return false; }
};

std::vector<std::string> Shown(const ProgressEvent& e, const ProgressTexts& texts = {'D', false}) {
  CallDisplay d;
  ShowProgressEvent(d, e, texts);
  return d.calls;
}

TEST(ShowProgressEvent, TextsTakeTheirArgumentsFromTheEventOrTheScan) {
  using V = std::vector<std::string>;
  EXPECT_EQ(Shown(StatusText{TextId::kFirstScanRunning, 'C', "exFAT"}),
            V{"status C: 首次 exFAT 扫描正在进行..."});
  EXPECT_EQ(Shown(StatusText{TextId::kFirstScanCancelled, 'E'}), V{"status E: 的首次扫描已取消."});
  EXPECT_EQ(Shown(ClusterText{4095}), V{"status D: 二次扫描: 簇 4095"});
  EXPECT_EQ(Shown(ScanEndText{}), V{"status D: 的所有扫描完成."});
  EXPECT_EQ(Shown(ScanEndText{}, {'D', true}), V{"status D: 的二次扫描中断."});
  EXPECT_EQ(Shown(ShowStopCaption{}), V{"stop 停止"});
  EXPECT_EQ(Shown(Heading{TextId::kDialogHeading}), V{"heading 正在搜索已删除的文件..."});
  EXPECT_EQ(Shown(LineLabel{DialogLine::kSecond, TextId::kNone}), V{"label2 "});
  EXPECT_EQ(Shown(StartNotice{TextId::kStartNotice}),
            V{"notice 程序已经为与用户交流准备就绪.\n现在开始在后台进行扫描以搜索大量的文件."});
  // The job's own events show nothing: the pass over the events applies them.
  EXPECT_EQ(Shown(Notice{TextId::kAdministratorOnly, 'C', MsgIcon::kWarning}), V{});
  EXPECT_EQ(Shown(FirstScanEnd{}), V{});
}

// A record's step moves both bars on every display; its counts go only to one
// that draws them. Merged steps step as often as the events they stand for.
TEST(ShowProgressEvent, StepsAndCountsOnlyWhereCountsAreDrawn) {
  const std::vector<ProgressEvent> events = {
      RecordStep{7, std::nullopt, false}, RecordStep{8, 3, false, 2},
      LineCount{DialogLine::kSecond, std::nullopt}, StepBars{2}};
  CallDisplay shows;
  CountlessDisplay countless;
  for (const ProgressEvent& e : events) {
    ShowProgressEvent(shows, e, {});
    ShowProgressEvent(countless, e, {});
  }
  EXPECT_EQ(shows.calls, (std::vector<std::string>{
                             "bar stepit", "dialog stepit", "count1 7", "bar stepit", "bar stepit",
                             "dialog stepit", "dialog stepit", "count1 8", "count2 3", "count2 ",
                             "bar stepit", "bar stepit", "dialog stepit", "dialog stepit"}));
  EXPECT_EQ(countless.calls.size(), 10u);
  for (const std::string& c : countless.calls) EXPECT_NE(c.find("stepit"), std::string::npos) << c;
}

}  // namespace
}  // namespace tvo
