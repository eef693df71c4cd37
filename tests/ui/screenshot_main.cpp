// Makes docs/screenshot.png: the window after both scans of the demo volume,
// with a folder of deleted files selected. Rendered offscreen.
// Run: build/ui_screenshot tests/data/demo-fat16.img docs/screenshot.png
#include <QApplication>
#include <QElapsedTimer>
#include <QFontDatabase>
#include <QSplitter>
#include <QTreeWidget>
#include <cstdio>

#include "control/scan_control.h"
#include "control/workspace.h"
#include "os/drives.h"
#include "ui/list_view.h"
#include "ui/main_frame.h"
#include "ui/tree_view.h"

using namespace tvo;

int main(int argc, char** argv) {
  if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  if (argc != 3) {
    std::fprintf(stderr, "usage: ui_screenshot IMAGE OUT.png\n");
    return 2;
  }
  QFont font(QStringLiteral("Noto Sans CJK SC"), 10);
  QApplication::setFont(font);
  ui::MainWindow frame;
  int err = 0;
  if (frame.Session().driveRegistry.RegisterImage(argv[1], &err).empty()) {
    std::fprintf(stderr, "cannot open %s\n", argv[1]);
    return 1;
  }
  frame.Session().Clear();
  frame.InitialUpdate();
  frame.resize(860, 480);
  frame.Splitter()->setSizes({250, 610});  // room for the second scan's note
  frame.show();
  QApplication::processEvents();

  QTreeWidgetItem* drive = frame.TreeView()->topLevelItem(0);
  drive->setExpanded(true);
  QElapsedTimer t;
  t.start();
  while ((ScanReporting(frame.Session()) || frame.PumpTimer().isActive()) && t.elapsed() < 20000)
    QApplication::processEvents(QEventLoop::AllEvents, 50);

  // Open the deleted folder tree down to its files.
  QTreeWidgetItem* item = drive;
  while (item) {
    item->setExpanded(true);
    QTreeWidgetItem* next = nullptr;
    for (int i = 0; i < item->childCount(); ++i)
      if (item->child(i)->text(0).contains(QStringLiteral("RCHIVE")) ||
          item->child(i)->text(0).contains(QStringLiteral("024")))
        next = item->child(i);
    if (!next) break;
    item = next;
  }
  frame.TreeView()->setCurrentItem(item);
  frame.ListView()->setFocus();
  // The folder's deleted files selected, as before "恢复".
  for (int i = 1; i < frame.ListView()->RowCount(); ++i)
    frame.ListView()->Row(i)->setSelected(true);
  QApplication::processEvents();
  const bool ok = frame.grab().save(QString::fromLocal8Bit(argv[2]));
  frame.close();
  return ok ? 0 : 1;
}
