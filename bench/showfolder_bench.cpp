// ShowFolder of a folder with 50,000 deleted files into the real list widget,
// shown offscreen, painting included. Goal: under a second per fill.
// Run: QT_QPA_PLATFORM=offscreen build/showfolder_bench [entries]
#include <QApplication>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "fs/registry.h"
#include "control/workspace.h"
#include "ui/list_view.h"
#include "volume/drive_table.h"

using namespace tvo;

namespace {
// Starts from the workspace's own blank entry and ties the new one to volume 0, the single drive
// that main puts in the table.
FoundEntry Entry(Workspace& doc, const std::string& name, int32_t depth, int32_t kind) {
  FoundEntry e = doc.Scan().blankEntry;
  SetEntryName(e, name.c_str());
  e.depth = depth;
  e.kind = kind;
  e.volumeIndex = 0;
  return e;
}
}  // namespace

int main(int argc, char** argv) {
  // The platform plugin is chosen while QApplication is constructed, so this must come first; a
  // value already set wins.
  if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  const int count = argc > 1 ? std::atoi(argv[1]) : 50000;

  VolumeInfo v;
  v.driveLetter = 'C';
  v.fsName = "FAT16";
  v.osFsName = "FAT";
  // The engine of the drive as the table of engines finds it for such a volume.
  v.engine = EngineFor(v, {});
  Workspace doc;
  doc.driveTable.assign(1, v);
  FoundEntryTable& t = doc.Entries();
  FoundEntry root = RoleEntry(doc.Scan().blankEntry, EntryRole::kDriveRoot);
  root.kind = kKindFolder;
  root.volumeIndex = 0;
  t.Add(root);
  for (int i = 0; i < count; ++i) {
    char name[32];
    std::snprintf(name, sizeof name, "?ILE%05d.TXT", i);
    // All of these lie at depth 1, in one folder. Of the default 50,000, every fiftieth is a
    // deleted folder, 1,000 in all, and the rest are deleted files.
    FoundEntry e = Entry(doc, name, 1, i % 50 == 0 ? kKindDeletedFolder : kKindDeletedFile);
    e.fileSize = 1000 + static_cast<uint64_t>(i);
    e.startCluster = 2 + static_cast<uint64_t>(i);
    e.conditionFair = i % 3 == 0;
    SetSizeText(e);
    t.Add(e);
  }
  for (EntryRole role : {EntryRole::kFirstScanEnd, EntryRole::kTableEnd}) {
    FoundEntry end = RoleEntry(doc.Scan().blankEntry, role);
    end.kind = kKindSpecial;
    end.volumeIndex = 0;
    t.Add(end);
  }
  // No scan runs here, so the counts are set by hand; the root and the two end entries are left
  // out.
  doc.Scan().foundEntries = static_cast<uint64_t>(count);
  doc.Scan().firstScanEntries = static_cast<uint64_t>(count);

  ui::FileListView list(doc);
  list.resize(700, 500);
  list.show();
  // Gets the first show and its layout over with, so that round one does not pay for them.
  QApplication::processEvents();

  double worst = 0;
  for (int round = 0; round < 5; ++round) {
    const auto start = std::chrono::steady_clock::now();
    list.ShowFolder(0, 0);
    QApplication::processEvents();  // layout and the first paint
    const double ms =
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    worst = std::max(worst, ms);
    std::printf("ShowFolder of %d entries: %.1f ms (%d rows)\n", count, ms, list.RowCount());
  }
  // The slowest of the five rounds decides, so a single one at 1000 ms or more makes the exit
  // status 1.
  const bool ok = worst < 1000.0;
  std::printf("%s: worst %.1f ms, goal under 1000 ms\n", ok ? "PASS" : "FAIL", worst);
  return ok ? 0 : 1;
}
