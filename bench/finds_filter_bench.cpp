// Filtering 200,000 finds in the finds' model: each filter of the search bar set on
// the whole drive's view, sorted by name, with a list shown offscreen that lays its
// rows out again, timed over repeated runs. Goal: every filter within 100 ms.
// Run: QT_QPA_PLATFORM=offscreen build/finds_filter_bench [finds] [runs]
#include <QApplication>
#include <QDateTime>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "scan/found_entry_table.h"
#include "ui/finds_list_view.h"
#include "ui/finds_model.h"

using namespace tvo;
using Clock = std::chrono::steady_clock;

namespace {

FoundEntry Entry(const std::string& name, int32_t depth, int32_t kind) {
  FoundEntry e{};
  SetEntryName(e, name.c_str());
  e.depth = depth;
  e.kind = kind;
  return e;
}

// A camera card's and a documents folder's worth of names, in folders of 100.
void FillTable(FoundEntryTable& t, int count) {
  // The fixed seed gives each run of the program the same table, so the timings of two runs can be
  // compared.
  std::mt19937 random(42);
  const int64_t base = QDateTime(QDate(2015, 1, 1), QTime(0, 0), Qt::UTC).toSecsSinceEpoch();
  static const char* const kPatterns[] = {"IMG_%04d.JPG", "?MG_%04d.JPG", "DSC%05d.NEF",
                                          "VID_%04d.MP4", "报告%d.docx",  "track%02d.mp3",
                                          "backup%d.zip", "data%d.bin",   "notes%d.txt"};
  // Held over the whole fill, so another thread taking the mutex cannot find the table half built.
  std::lock_guard lock(t.Mutex());
  t.RemoveAll();
  FoundEntry root = RoleEntry(FoundEntry{}, EntryRole::kDriveRoot);
  root.kind = kKindFolder;
  t.Add(root);
  int made = 0;
  // A folder counts as a find too, so each full round makes 1 + 99 = 100: the default 200,000 give
  // 2,000 folders and 198,000 files. The root and the end entry come on top.
  for (int folder = 0; made < count; ++folder) {
    FoundEntry f = Entry((folder % 2 ? "?OLDER" : "DIR") + std::to_string(folder), 1,
                         folder % 3 ? kKindDeletedFolder : kKindFolder);
    f.startCluster = 2 + static_cast<uint64_t>(folder);
    t.Add(f);
    ++made;
    for (int k = 0; k < 99 && made < count; ++k, ++made) {
      char name[64];
      std::snprintf(name, sizeof name, kPatterns[random() % std::size(kPatterns)],
                    static_cast<int>(random() % 10000));
      FoundEntry e = Entry(name, 2, kKindDeletedFile);
      // Sizes are spread evenly below 64 MiB, so about 9 in 64 files lie in the range of the 1 to
      // 10 MiB filter.
      e.fileSize = random() % (64u << 20);
      e.startCluster = 100 + static_cast<uint64_t>(made);
      e.conditionFair = random() % 4 == 0;
      // Dates cover ten years of 365 days from the start of 2015; the 2018-2019 filter spans 730
      // of those days, about a fifth.
      e.modified = FileTimeFromUnix(base + static_cast<int64_t>(random() % (10 * 365 * 86400)));
      e.accessed = e.modified;
      t.Add(e);
    }
  }
  t.Add(RoleEntry(FoundEntry{}, EntryRole::kTableEnd));
}

struct Spread {
  double median, min, max;
};

// Sorts the times so that the middle one is the median, index 7 of 15; an even count takes the
// upper of the two middle ones. runs must be at least 1, or ms is empty when it is indexed.
Spread Time(int runs, const std::function<void(int)>& step) {
  std::vector<double> ms;
  for (int r = 0; r < runs; ++r) {
    const auto t0 = Clock::now();
    step(r);
    ms.push_back(std::chrono::duration<double, std::milli>(Clock::now() - t0).count());
  }
  std::sort(ms.begin(), ms.end());
  return {ms[ms.size() / 2], ms.front(), ms.back()};
}

}  // namespace

int main(int argc, char** argv) {
  // QApplication picks its platform plugin while it is constructed, so the default has to be in
  // place before that; a value already set is kept.
  if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  const int count = argc > 1 ? std::atoi(argv[1]) : 200000;
  const int runs = argc > 2 ? std::max(1, std::atoi(argv[2])) : 15;

  FoundEntryTable table;
  FillTable(table, count);
  ui::FindFacts facts;
  facts.conditionOf = [](const FoundEntry& e) {
    return e.conditionFair ? ui::FindCondition::kFair : ui::FindCondition::kGood;
  };
  facts.startOf = [](const FoundEntry& e) { return e.startCluster; };
  facts.conditionText = [](ui::FindCondition c) {
    return QString::fromUtf8(c == ui::FindCondition::kGood ? "良好" : "fair");
  };

  ui::FindsModel model;
  ui::FindsProxy proxy;
  proxy.setSourceModel(&model);
  proxy.ShowWholeDrive();
  ui::FindsListView view;
  view.SetFinds(&proxy);
  view.resize(1000, 700);
  view.show();
  app.processEvents();

  // processEvents belongs to the timed step, so that layout and painting left to the event loop
  // count too.
  const Spread fill = Time(3, [&](int) {
    model.SetTable(&table, facts);
    app.processEvents();
  });
  std::printf("%d finds: filled in %.1f ms (min %.1f, max %.1f over 3 runs)\n", model.RowCount(),
              fill.median, fill.min, fill.max);
  // Sorting on a column, from table order (the column's order made afresh).
  const char* const kColumns[] = {"name",     "size", "condition", "modified", "created",
                                  "accessed", "type", "start",     "path"};
  // The labels are looked up by column number, so kColumns must keep the order of the model's
  // columns and hold at least kFindsColumnCount names.
  for (int column = 0; column < ui::kFindsColumnCount; ++column) {
    std::vector<double> ms;
    for (int r = 0; r < 3; ++r) {
      // Back to table order outside the timed part; otherwise the second and third runs could find
      // the column already sorted and measure nothing.
      proxy.sort(-1);
      app.processEvents();
      const auto t0 = Clock::now();
      proxy.sort(column, Qt::AscendingOrder);
      app.processEvents();
      ms.push_back(std::chrono::duration<double, std::milli>(Clock::now() - t0).count());
    }
    std::sort(ms.begin(), ms.end());
    std::printf("sort by %-10s median %6.1f ms (min %6.1f, max %6.1f over 3 runs)\n",
                kColumns[column], ms[1], ms[0], ms[2]);
  }
  proxy.sort(static_cast<int>(ui::FindsColumn::kName), Qt::AscendingOrder);

  const int64_t from = QDateTime(QDate(2018, 1, 1), QTime(0, 0), Qt::UTC).toSecsSinceEpoch();
  const int64_t to = QDateTime(QDate(2019, 12, 31), QTime(23, 59), Qt::UTC).toSecsSinceEpoch();
  struct Case {
    const char* name;
    ui::FindsFilter filter;
  };
  std::vector<Case> cases;
  // set is called at once, so the lambdas below may capture from and to by reference. Conditions
  // that a case leaves out keep FindsFilter's defaults.
  const auto add = [&](const char* name, const std::function<void(ui::FindsFilter&)>& set) {
    ui::FindsFilter f;
    set(f);
    cases.push_back({name, f});
  };
  add("none (include fair)", [](ui::FindsFilter&) {});
  add("text \"mg_07\"", [](ui::FindsFilter& f) { f.pattern = "mg_07"; });
  add("text \"报告\"", [](ui::FindsFilter& f) { f.pattern = "报告"; });
  add("pattern \"*.jpg\"", [](ui::FindsFilter& f) { f.pattern = "*.jpg"; });
  add("pattern \"DIR1*/**\"", [](ui::FindsFilter& f) { f.pattern = "DIR1*/**"; });
  add("pictures", [](ui::FindsFilter& f) { f.groups = GroupBit(TypeGroup::kPictures); });
  add("1 to 10 MiB", [](ui::FindsFilter& f) {
    f.minSize = 1u << 20;
    f.maxSize = 10u << 20;
  });
  add("modified 2018-2019", [&](ui::FindsFilter& f) {
    f.modifiedFrom = from;
    f.modifiedTo = to;
  });
  add("good only", [](ui::FindsFilter& f) { f.condition = ui::ConditionChoice::kGoodOnly; });
  add("all at once", [&](ui::FindsFilter& f) {
    f.pattern = "*.jpg";
    f.groups = GroupBit(TypeGroup::kPictures);
    f.minSize = 1u << 20;
    f.modifiedFrom = from;
    f.condition = ui::ConditionChoice::kGoodOnly;
  });

  ui::FindsFilter everything;
  everything.condition = ui::ConditionChoice::kIncludeOverwritten;
  double worst = 0;
  for (const Case& c : cases) {
    // Each run goes from no filter to the case's and lays the list out again; only
    // the change to the case's filter is timed.
    int shown = 0;
    std::vector<double> ms;
    for (int r = 0; r < runs; ++r) {
      // Without this reset, the runs after the first would set the filter already in place and
      // time no change.
      proxy.SetFilter(everything);
      app.processEvents();
      const auto t0 = Clock::now();
      proxy.SetFilter(c.filter);
      app.processEvents();
      ms.push_back(std::chrono::duration<double, std::milli>(Clock::now() - t0).count());
      shown = proxy.VisibleCount();
    }
    std::sort(ms.begin(), ms.end());
    const double median = ms[ms.size() / 2];
    // The slowest single run counts, not the median: runs of 60, 61 and 104 ms have a median of 61
    // and still miss the goal.
    worst = std::max(worst, ms.back());
    std::printf("filter %-22s %8d rows: median %6.1f ms (min %6.1f, max %6.1f) over %d runs\n",
                c.name, shown, median, ms.front(), ms.back(), runs);
  }
  std::printf("slowest filter run: %.1f ms (goal: within 100 ms)\n", worst);
  // Fill and sort times are only printed; they do not affect the exit status.
  return worst <= 100.0 ? 0 : 1;
}
