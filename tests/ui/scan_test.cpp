// The window on a real FAT16 image (tests/ui/data/ui-fat16.img, see its script):
// expanding the drive scans it, the second scan adds its folder, the stop button,
// the recover command with the target dialog answered here, closing mid-scan.
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>
#include <thread>

#include "control/scan_control.h"
#include "os/output_files.h"
#include "ui/command_ids.h"
#include "ui/list_view.h"
#include "ui/notice_dialog.h"
#include "ui/progress_dialog.h"
#include "ui/scan_surfaces.h"
#include "ui/target_folder_dialog.h"
#include "ui/tree_view.h"
#include "ui_test_support.h"

using namespace tvo;
using namespace tvo::ui;
using namespace tvo::uitest;

namespace {

// One tree node as the tests see it. The == below compares all three fields, so comparing two
// QList<Node> checks texts, both pictures, order and count at once.
struct Node {
  QString text;
  int image;
  int selectedImage;
  bool operator==(const Node& o) const {
    return text == o.text && image == o.image && selectedImage == o.selectedImage;
  }
};

// Reads the direct children only, top to bottom. A role that was never set reads as 0, since
// toInt() on an empty QVariant gives 0.
QList<Node> Children(QTreeWidgetItem* item) {
  QList<Node> out;
  for (int i = 0; i < item->childCount(); ++i) {
    QTreeWidgetItem* c = item->child(i);
    out.append({c->text(0), c->data(0, DriveTreeView::kImageRole).toInt(),
                c->data(0, DriveTreeView::kSelectedImageRole).toInt()});
  }
  return out;
}

// Puts nodes into one line for a failure message, for example "KEEP/3/0, ?LD/4/5" (text, picture,
// picture when selected).
QString Describe(const QList<Node>& nodes) {
  QStringList s;
  for (const Node& n : nodes)
    s << QStringLiteral("%1/%2/%3").arg(n.text).arg(n.image).arg(n.selectedImage);
  return s.join(QStringLiteral(", "));
}

// One list row: the four text columns and the picture. What start counts depends on the volume;
// the tests read the header of column 3 to check it, clusters for FAT and exFAT, sectors for NTFS.
struct Row {
  QString name, size, condition, start;
  int picture;
  bool operator==(const Row& o) const {
    return name == o.name && size == o.size && condition == o.condition && start == o.start &&
           picture == o.picture;
  }
};

// Takes the rows in the order the list holds them, so comparisons also pin down the sorting:
// folders before files, the second scan's folder last.
QList<Row> Rows(FileListView* list) {
  QList<Row> out;
  for (int i = 0; i < list->RowCount(); ++i) {
    QTreeWidgetItem* r = list->Row(i);
    out.append({r->text(0), r->text(1), r->text(2), r->text(3),
                r->data(0, FileListView::kImageRole).toInt()});
  }
  return out;
}

QString Describe(const QList<Row>& rows) {
  QStringList s;
  for (const Row& r : rows)
    s << QStringLiteral("%1|%2|%3|%4|%5").arg(r.name, r.size, r.condition, r.start).arg(r.picture);
  return s.join(QStringLiteral(", "));
}

// The first direct child with exactly this text, or nullptr. The tests use the nullptr too, to
// show that the scanning placeholder is gone.
QTreeWidgetItem* ChildNamed(QTreeWidgetItem* item, const QString& text) {
  for (int i = 0; i < item->childCount(); ++i)
    if (item->child(i)->text(0) == text) return item->child(i);
  return nullptr;
}

// Answers the next modal target folder dialog with a path (or Cancel when empty).
void AnswerTargetDialog(const QString& path, QStringList* boxesWhileOpen = nullptr) {
  // Must be called before the command that opens the dialog: the command does not come back until
  // the dialog closes, so the answer has to wait in the event queue and run inside the dialog's
  // own loop. The path is captured by value because this function has returned by then; the list
  // behind boxesWhileOpen has to live until the answer has run.
  QTimer::singleShot(0, [path, boxesWhileOpen] {
    // Null both when no modal window is open and when the open one is of another type; either way
    // only a warning is printed.
    auto* dialog = qobject_cast<TargetFolderDialog*>(QApplication::activeModalWidget());
    if (!dialog) {
      qWarning("no target folder dialog");
      return;
    }
    if (path.isEmpty()) {
      dialog->findChild<QPushButton*>(QStringLiteral("button2"))->click();
      return;
    }
    dialog->Edit()->setText(path);
    dialog->findChild<QPushButton*>(QStringLiteral("button1"))->click();
    // An accepted path closes the dialog within the click, so one that is still visible has
    // refused it. Without the Cancel the modal loop would never end and the test would hang.
    if (dialog->isVisible()) {  // refused: leave with Cancel
      if (boxesWhileOpen) boxesWhileOpen->append(QStringLiteral("refused"));
      dialog->findChild<QPushButton*>(QStringLiteral("button2"))->click();
    }
  });
}

}  // namespace

// Qt Test runs init before and cleanup after each test slot, and again for each data row, so every
// test starts with a new window, one FAT16 drive and no scan yet.
class ScanTest : public QObject {
  Q_OBJECT

  std::unique_ptr<MainWindow> frame_;
  // The letter the registry gave the image. Tests that scan another volume overwrite it, because
  // L() builds the expected status texts from it.
  char letter_ = '\0';
  // Owned by the tree, not by the test. Commands that list the drives anew replace the items, so
  // it has to be fetched again after them.
  QTreeWidgetItem* drive_ = nullptr;

  // Fills in the drive letter by plain text replacement, not printf formatting: with letter_ 'E',
  // "%c: x" becomes "E: x".
  QString L(const char* text) const {
    QString s = Q(text);
    return s.replace(QStringLiteral("%c"), QChar::fromLatin1(letter_));
  }
  // The cast is unchecked: it relies on the session's attached display being the window's own.
  WindowScanDisplay* Display() const {
    return static_cast<WindowScanDisplay*>(frame_->Session().AttachedDisplay());
  }
  // Waits for the status text first and for the end of reporting second, so that callers look at a
  // window that gets no more scan events. Both macros run the event loop while they wait, which
  // the window's timer needs to show anything.
  void WaitForAllScans() {
    QTRY_COMPARE_WITH_TIMEOUT(frame_->StatusText()->text(), L("%c: 的所有扫描完成."), 20000);
    QTRY_VERIFY_WITH_TIMEOUT(!ScanReporting(frame_->Session()), 5000);
  }
  // Holds the lost-folder scan of the scan just started at its first step (taken
  // before the window's timer has shown the first scan's end, which it waits for),
  // and returns once the scan stands there with everything before it shown.
  PauseGate& HoldLostFolderScan() {
    // There must be a started scan: the job is the session's current one.
    ScanJob* job = frame_->Session().Job();
    PauseGate& gate = job->Scan().Gate();
    gate.Pause();
    // On failure the QTRY macros execute a plain return, which a function returning a reference
    // cannot contain. The lambda gives them a void function to leave.
    [&] { QTRY_VERIFY_WITH_TIMEOUT(job->LostFolderScanReached(), 20000); }();
    gate.Pause();  // returns once it is parked
    // Gives back only the second pause. The one taken at the top still holds the scan, until the
    // caller's Resume or a command that stops the scan.
    gate.Resume();
    // The parked scan adds no events, so an empty queue means the window has taken everything that
    // came before; without this wait the tree and list might still lack some of the first scan's
    // finds.
    [&] { QTRY_COMPARE(job->Events().Size(), size_t{0}); }();
    return gate;
  }
  // Expands the drive node as a click on its button does, and lets the scans end.
  void ScanAll() {
    // Expanding from code emits the same itemExpanded signal as a click. It does so only for a
    // collapsed node, so the drive must not be open already.
    drive_->setExpanded(true);
    WaitForAllScans();
  }

 private slots:
  // The image is registered before the window's first update, so the tree has it from the start.
  // An image registered later is brought into the tree with the New command, as the NTFS and exFAT
  // tests do.
  void init() {
    frame_ = NewWindow();
    int err = 0;
    const std::vector<char> letters = frame_->Session().driveRegistry.RegisterImage(
        ImagePath(QStringLiteral("ui-fat16.img")).toStdString(), &err);
    // Guards the access below: letters is empty when the image could not be registered.
    QCOMPARE(letters.size(), size_t{1});
    letter_ = letters[0];
    frame_->InitialUpdate();
    frame_->show();
    // The tests click at positions taken from item rectangles, which need a window that is shown
    // and laid out.
    QVERIFY(QTest::qWaitForWindowExposed(frame_.get()));
    QCOMPARE(frame_->TreeView()->topLevelItemCount(), 1);
    drive_ = frame_->TreeView()->topLevelItem(0);
  }
  void cleanup() {
    // Takes out the check that the recover test puts in. Done here because a failing QCOMPARE
    // leaves the test at once, before any tidying at its end.
    frame_->Session().targetCheck.Replace({});
    // Closing stops a scan that a failed test may have left running or held, before the window and
    // its session are destroyed.
    frame_->close();
    frame_.reset();
  }

  void expandingTheDriveRunsBothScans() {
    QCOMPARE(drive_->text(0), L("ui-fat16.img (%c:)"));
    QCOMPARE(drive_->data(0, DriveTreeView::kImageRole).toInt(), 10);  // a fixed disk
    // Before any scan the drive has this one placeholder child. It gives the node something to
    // expand, and expanding is what starts the scan.
    QCOMPARE(Children(drive_), (QList<Node>{{Q("正在扫描..."), 13, 13}}));

    // The scan runs on its own: the expansion returns at once, the window goes on.
    drive_->setExpanded(true);
    QVERIFY(ScanBusy(frame_->Session()));
    QVERIFY(frame_->PumpTimer().isActive());
    PauseGate& gate = HoldLostFolderScan();
    QVERIFY(!Display()->ProgressDialogExists());  // the first scan's dialog went

    // The first scan's folders, then the placeholder of the running second scan.
    QVERIFY(drive_->isExpanded());
    // Deleting on FAT overwrites the first byte of the short name, so that character is lost and
    // shown as "?". KEEP has its whole name and the other folder pictures: it is listed for the
    // deleted file in it.
    const QList<Node> first{{Q("KEEP"), 3, 0}, {Q("?LD"), 4, 5}, {Q("正在扫描..."), 13, 13}};
    QVERIFY2(Children(drive_) == first, qPrintable(Describe(Children(drive_))));
    QCOMPARE(frame_->windowTitle(), L("驱动器%c  - Trovanto Professional 2.09"));
    QCOMPARE(frame_->ListView()->headerItem()->text(3), Q("起始簇"));
    // Folders have no size or condition, and their picture is the one their tree node has when not
    // selected (3 and 4). The fourth text is the first cluster.
    const QList<Row> root{
        {Q("KEEP"), {}, {}, QStringLiteral("5"), 3},
        {Q("?LD"), {}, {}, QStringLiteral("6"), 4},
        {Q("?HOTO.JPG"), QStringLiteral("3000"), Q("良好"), QStringLiteral("10"), 2},
        {Q("?OTES.TXT"), QStringLiteral("12"), Q("良好"), QStringLiteral("12"), 2},
    };
    QVERIFY2(Rows(frame_->ListView()) == root, qPrintable(Describe(Rows(frame_->ListView()))));
    StartNoticeDialog* notice = Display()->Notice();
    QVERIFY(notice && notice->isVisible());
    QCOMPARE(notice->Text(),
             Q("程序已经为与用户交流准备就绪.\n现在开始在后台进行扫描以搜索大量的文件."));

    // The second scan adds the folder it found (cyan, named by its cluster) and
    // the placeholder goes.
    gate.Resume();
    WaitForAllScans();
    // The button has a text only while there is a second scan to stop.
    QCOMPARE(frame_->StopButton()->text(), QString());
    const QList<Node> all{{Q("KEEP"), 3, 0}, {Q("?LD"), 4, 5}, {QStringLiteral("2"), 6, 7}};
    QVERIFY2(Children(drive_) == all, qPrintable(Describe(Children(drive_))));
    // Waited for, not checked at once, because the timer may need another tick after the reporting
    // has ended before it stops.
    QTRY_VERIFY(!frame_->PumpTimer().isActive());

    // The root's list now ends with it, picture 6.
    frame_->TreeView()->setCurrentItem(ChildNamed(drive_, Q("KEEP")));
    // value(0) gives an empty Row for an empty list, so a missing row fails the comparison instead
    // of reading out of range.
    QCOMPARE(Rows(frame_->ListView()).value(0).name, Q("?ONE.TXT"));
    frame_->TreeView()->setCurrentItem(drive_);
    // The first scan filled rows 0 to 3, so the folder found by the second is row 4.
    QCOMPARE(Rows(frame_->ListView()).value(4),
             (Row{QStringLiteral("2"), {}, {}, QStringLiteral("2"), 6}));

    // Double-clicking a folder row lists it and selects its node.
    FileListView* list = frame_->ListView();
    // visualItemRect gives viewport coordinates, so the click goes to the viewport and not to the
    // list itself. 20 pixels from the left edge is inside the first column.
    const QRect r = list->visualItemRect(list->Row(4));
    QTest::mouseDClick(list->viewport(), Qt::LeftButton, {}, QPoint(r.left() + 20, r.center().y()));
    QCOMPARE(frame_->TreeView()->currentItem(), ChildNamed(drive_, QStringLiteral("2")));
    QCOMPARE(Rows(list), (QList<Row>{{Q("?NNER"), {}, {}, QStringLiteral("3"), 6}}));
    const QRect f = list->visualItemRect(list->Row(0));
    QTest::mouseDClick(list->viewport(), Qt::LeftButton, {}, QPoint(f.left() + 20, f.center().y()));
    // The second double-click went one level deeper: from "2" into ?NNER, whose only checked row
    // is the file.
    QCOMPARE(Rows(list).value(0).name, Q("?NNER.TXT"));
    QCOMPARE(Rows(list).value(0).size, QStringLiteral("11"));
    const QRect g = list->visualItemRect(list->Row(0));  // a file: nothing happens
    QTest::mouseDClick(list->viewport(), Qt::LeftButton, {}, QPoint(g.left() + 20, g.center().y()));
    QCOMPARE(Rows(list).value(0).name, Q("?NNER.TXT"));
  }

  // Scans the same drive twice in one window: first with the menu command made for its letter,
  // then with the first entry of the tree's context menu.
  void menuItemAndContextCommandScanTheDriveToo() {
    QVERIFY(frame_->Trigger(ScanDriveCommand(letter_)));
    QTRY_VERIFY(ChildNamed(drive_, Q("KEEP")));
    WaitForAllScans();

    DriveTreeView* tree = frame_->TreeView();
    tree->collapseItem(drive_);
    const QRect r = tree->visualItemRect(drive_);
    QTest::mouseClick(tree->viewport(), Qt::RightButton, {}, QPoint(r.left() + 20, r.center().y()));
    QTRY_VERIFY(tree->DriveMenu()->isVisible());
    tree->DriveMenu()->actions().value(0)->trigger();
    // Triggering an action from code does not close its menu, and an open popup would keep taking
    // the mouse input.
    tree->DriveMenu()->hide();
    QTRY_COMPARE(Children(drive_).value(0).text, Q("KEEP"));
    WaitForAllScans();
  }

  // The click comes while the scan is held, so it surely falls into the second scan, however small
  // the image is. The scan can only act on it after Resume.
  void stopButtonInterruptsTheSecondScan() {
    drive_->setExpanded(true);
    PauseGate& gate = HoldLostFolderScan();
    QCOMPARE(frame_->StopButton()->text(), Q("停止"));
    QTest::mouseClick(frame_->StopButton(), Qt::LeftButton);
    gate.Resume();
    QTRY_COMPARE_WITH_TIMEOUT(frame_->StatusText()->text(), L("%c: 的二次扫描中断."), 20000);
    QTRY_VERIFY_WITH_TIMEOUT(!ScanReporting(frame_->Session()), 5000);
    QCOMPARE(frame_->StopButton()->text(), QString());
    // An interrupted scan must take its placeholder away too, or the tree would look as if it were
    // still running.
    QVERIFY(!ChildNamed(drive_, Q("正在扫描...")));
  }

  void closingDuringTheSecondScanStopsIt() {
    drive_->setExpanded(true);
    HoldLostFolderScan();
    // Closing only hides the window; frame_ and its session live until cleanup, so the job can
    // still be asked for its state afterwards.
    ScanJob* job = frame_->Session().Job();
    frame_->close();  // the held scan is let go and stops at once
    QVERIFY(!frame_->isVisible());
    QVERIFY(job->Ended());
    QCOMPARE(job->State(), ScanState::kCancelled);
    QVERIFY(!ScanReporting(frame_->Session()));
    QVERIFY(frame_->StatusText()->text() != L("%c: 的所有扫描完成."));
  }

  void closingDuringTheFirstScanCancelsItAndCloses() {
    drive_->setExpanded(true);
    ScanJob* job = frame_->Session().Job();
    QVERIFY(ScanBusy(frame_->Session()));
    QVERIFY(frame_->close());
    QVERIFY(!frame_->isVisible());
    QVERIFY(job->Ended());
    // The cancel has to end the whole job: the lost-folder scan must not start after a first scan
    // that was broken off.
    QVERIFY(!job->LostFolderScanReached());
    QVERIFY(!ScanReporting(frame_->Session()));
  }

  // The progress dialog's Cancel: the first scan stops, the drive's node closes,
  // the status line says so and no finds are shown.
  void cancellingTheFirstScanShowsNoFinds() {
    // Cancelled as the scan names the drive in the title, before its job starts (a
    // small image's first scan might end before a later Cancel came): the job
    // cancels before or within its first scan alike.
    const QMetaObject::Connection cancel = connect(frame_.get(), &QWidget::windowTitleChanged,
                                                   [this] { CancelScan(frame_->Session()); });
    drive_->setExpanded(true);
    // The title changes inside the setExpanded call, so the connection is needed no longer. Left
    // in place it would also cancel the scan that ScanAll starts below, when that sets the title.
    disconnect(cancel);
    QTRY_VERIFY_WITH_TIMEOUT(!ScanReporting(frame_->Session()), 20000);
    ScanJob* job = frame_->Session().Job();
    QCOMPARE(job->State(), ScanState::kCancelled);
    QCOMPARE(frame_->StatusText()->text(), L("%c: 的首次扫描已取消."));
    QVERIFY(!Display()->ProgressDialogExists());
    QVERIFY(!Display()->Notice());
    QVERIFY(!drive_->isExpanded());
    // The placeholder is back, which makes the node expandable and so lets the drive be scanned
    // again.
    QCOMPARE(Children(drive_), (QList<Node>{{Q("正在扫描..."), 13, 13}}));
    frame_->TreeView()->setCurrentItem(drive_);
    QCOMPARE(frame_->ListView()->RowCount(), 0);
    // The drive scans again at once.
    ScanAll();
    QVERIFY(ChildNamed(drive_, Q("KEEP")));
  }

  // Each row runs the test below once, with its own window. The command travels as an int and is
  // cast back there.
  void newAndOpenStopARunningScanFirst_data() {
    QTest::addColumn<int>("command");
    QTest::newRow("Ctrl+N") << Number(CommandId::kNew);
    QTest::newRow("Ctrl+O") << Number(CommandId::kOpenImage);
  }

  void newAndOpenStopARunningScanFirst() {
    QFETCH(int, command);
    const QString other = ImagePath(QStringLiteral("fat16.img"));
    // Answers the open file dialog, which would otherwise wait for a user. The hook belongs to the
    // class and not to one window, so it is taken out again right after the command.
    MainWindow::SetOpenFileHook([other] { return other; });
    drive_->setExpanded(true);
    HoldLostFolderScan();
    frame_->Trigger(static_cast<CommandId>(command));  // the held scan is let go and stops first
    MainWindow::SetOpenFileHook({});
    // Unlike a cancelled scan, whose job can still be read, New and Open leave no job, volume or
    // entries behind.
    QCOMPARE(frame_->Session().Job(), nullptr);
    QVERIFY(!ScanReporting(frame_->Session()));
    QVERIFY(frame_->Session().Scan().volume == nullptr);
    QCOMPARE(frame_->Session().Entries().GetSize(), int64_t{0});
    QCOMPARE(frame_->windowTitle(), Q("请打开一个驱动器 - Trovanto Professional 2.09"));
    // Open adds fat16.img to the drive already there, making 2; New lists the same single drive
    // again.
    QCOMPARE(frame_->TreeView()->topLevelItemCount(),
             command == Number(CommandId::kOpenImage) ? 2 : 1);
    drive_ = frame_->TreeView()->topLevelItem(0);
    QCOMPARE(Children(drive_), (QList<Node>{{Q("正在扫描..."), 13, 13}}));
    QCOMPARE(frame_->ListView()->RowCount(), 0);
    // Back to the neutral heading; a FAT scan had changed it to the one for clusters.
    QCOMPARE(frame_->ListView()->headerItem()->text(3), Q("起始"));
    // The program can scan again at once.
    ScanAll();
    QVERIFY(ChildNamed(drive_, Q("KEEP")));
  }

  void aVolumeWithoutDeletedFilesSaysSoAfterEachScan() {
    MainWindow::SetOpenFileHook([] { return ImagePath(QStringLiteral("fat16.img")); });
    frame_->Trigger(CommandId::kOpenImage);
    MainWindow::SetOpenFileHook({});
    QCOMPARE(frame_->TreeView()->topLevelItemCount(), 2);
    drive_ = frame_->TreeView()->topLevelItem(1);
    // The node's text ends with the letter, a colon and a bracket: in "fat16.img (E:)", 14
    // characters long, index 14 - 3 = 11 is the E. Opening through the menu returns no letter, so
    // it is read from here.
    letter_ = drive_->text(0).at(drive_->text(0).size() - 3).toLatin1();
    drive_->setExpanded(true);
    PauseGate& gate = HoldLostFolderScan();
    // The first scan's note stands above the placeholder of the running second one. Notes use the
    // placeholder's picture 13, so only the text tells them apart.
    QCOMPARE(Children(drive_), (QList<Node>{{Q("首次扫描: 找不到已删除的文件."), 13, 13},
                                            {Q("正在扫描..."), 13, 13}}));
    QCOMPARE(frame_->ListView()->RowCount(), 0);
    gate.Resume();
    WaitForAllScans();
    QCOMPARE(Children(drive_), (QList<Node>{{Q("首次扫描: 找不到已删除的文件."), 13, 13},
                                            {Q("二次扫描: 找不到已删除的文件."), 13, 13}}));
  }

  // An NTFS volume gets one scan with its own closing text, so WaitForAllScans, which expects the
  // FAT text, cannot be used here.
  void ntfsDriveScansOnceAndRecoversItsSparseFile() {
    int err = 0;
    const std::vector<char> letters = frame_->Session().driveRegistry.RegisterImage(
        ImagePath(QStringLiteral("ntfs-deleted.img")).toStdString(), &err);
    QCOMPARE(letters.size(), size_t{1});
    frame_->Trigger(CommandId::kNew);  // the tree lists the new drive
    QTreeWidgetItem* ntfs = nullptr;
    // Searched by the start of the text, so the test does not depend on the order in which the
    // tree lists the drives.
    for (int i = 0; i < frame_->TreeView()->topLevelItemCount(); ++i)
      if (frame_->TreeView()->topLevelItem(i)->text(0).startsWith(
              QStringLiteral("ntfs-deleted.img")))
        ntfs = frame_->TreeView()->topLevelItem(i);
    QVERIFY(ntfs);
    letter_ = letters[0];

    ntfs->setExpanded(true);
    QTRY_VERIFY_WITH_TIMEOUT(!ScanReporting(frame_->Session()), 20000);
    QCOMPARE(frame_->StatusText()->text(), L("%c: NTFS 扫描完成."));
    QVERIFY(!Display()->Notice());  // no second scan, no notice
    QVERIFY(!ScanBusy(frame_->Session()));
    QVERIFY(!ChildNamed(ntfs, Q("正在扫描...")));
    QCOMPARE(frame_->ListView()->headerItem()->text(3), Q("起始扇区"));
    int sparse = -1;
    const QList<Row> rows = Rows(frame_->ListView());
    for (int i = 0; i < rows.size(); ++i)
      if (rows[i].name == QStringLiteral("sparse.bin")) sparse = i;
    // Keeps the -1 of a missing file from being used as an index, and prints all rows to show what
    // was found instead.
    QVERIFY2(sparse >= 0, qPrintable(Describe(rows)));
    QCOMPARE(rows[sparse].condition, Q("良好"));
    QCOMPARE(rows[sparse].picture, 2);

    QTemporaryDir out;
    BoxRecorder boxes;
    frame_->ListView()->Row(sparse)->setSelected(true);
    AnswerTargetDialog(out.path());
    frame_->Trigger(CommandId::kRecoverSelected);
    QCOMPARE(boxes.Texts(),
             (std::vector<std::string>{"文件被恢复到:\n" + out.path().toStdString()}));
    // 1048576 + 21 = 1048597 bytes, the file's full length: ranges of a sparse file with no
    // clusters on disk count too and read as zeros.
    QCOMPARE(QFileInfo(out.filePath(QStringLiteral("sparse.bin"))).size(), qint64{(1 << 20) + 21});
  }

  void exfatDriveShowsItsFindsLikeAFatOne() {
    int err = 0;
    const std::vector<char> letters = frame_->Session().driveRegistry.RegisterImage(
        ImagePath(QStringLiteral("exfat.img")).toStdString(), &err);
    QCOMPARE(letters.size(), size_t{1});
    frame_->Trigger(CommandId::kNew);
    QTreeWidgetItem* exfat = nullptr;
    for (int i = 0; i < frame_->TreeView()->topLevelItemCount(); ++i)
      if (frame_->TreeView()->topLevelItem(i)->text(0).startsWith(QStringLiteral("exfat.img")))
        exfat = frame_->TreeView()->topLevelItem(i);
    QVERIFY(exfat);
    letter_ = letters[0];
    QCOMPARE(exfat->text(0), L("exfat.img (%c:)"));
    QCOMPARE(exfat->data(0, DriveTreeView::kImageRole).toInt(), 10);

    exfat->setExpanded(true);
    // An exFAT volume ends with the same status text as a FAT one, so the common wait works here.
    WaitForAllScans();
    // The folders that lead to finds, the deleted tree in the deleted folder's
    // pictures, and the second scan's note: it found no lost folder.
    const QList<Node> top{{Q("照片"), 3, 0},
                          {Q("Documents"), 3, 0},
                          {Q("Archive"), 4, 5},
                          {Q("二次扫描: 找不到已删除的文件."), 13, 13}};
    QVERIFY2(Children(exfat) == top, qPrintable(Describe(Children(exfat))));
    QCOMPARE(frame_->ListView()->headerItem()->text(3), Q("起始簇"));
    frame_->TreeView()->setCurrentItem(ChildNamed(exfat, Q("Documents")));
    // The names are complete, with no "?" at the front: deleting on exFAT only clears the in-use
    // bit of the entries and leaves the name.
    const QList<Row> docs{
        {Q("A long name that takes more than one name entry of fifteen units, and then some "
           "more.txt"),
         QStringLiteral("3000"), Q("良好"), QStringLiteral("19"), 2},
        {Q("fragmented.bin"), QStringLiteral("20000"), Q("fair"), QStringLiteral("26"), 2},
    };
    QVERIFY2(Rows(frame_->ListView()) == docs, qPrintable(Describe(Rows(frame_->ListView()))));
    // The file lies two levels down, so its folder is looked up among the children of this node
    // and not of the drive.
    QTreeWidgetItem* photos = ChildNamed(exfat, Q("照片"));
    photos->setExpanded(true);
    frame_->TreeView()->setCurrentItem(ChildNamed(photos, QStringLiteral("2024")));
    QCOMPARE(Rows(frame_->ListView()),
             (QList<Row>{{Q("旅行_北京_长城.jpg"), QStringLiteral("20000"), Q("良好"),
                          QStringLiteral("12"), 2}}));

    // Recovering a file from the list writes its bytes.
    QTemporaryDir out;
    BoxRecorder boxes;
    frame_->ListView()->Row(0)->setSelected(true);
    AnswerTargetDialog(out.path());
    frame_->Trigger(CommandId::kRecoverSelected);
    QCOMPARE(QFileInfo(out.filePath(Q("旅行_北京_长城.jpg"))).size(), qint64{20000});
  }

  void recoverWritesTheSelectedFilesAndReportsInOrder() {
    ScanAll();
    // Away and back, so that the root's list is filled again with the folder the second scan
    // added; the count of five below depends on it.
    frame_->TreeView()->setCurrentItem(ChildNamed(drive_, Q("KEEP")));
    frame_->TreeView()->setCurrentItem(drive_);
    QTemporaryDir out;
    // This folder is not there yet, so the recovery has to create it. The slash at the end lets
    // the file names be appended directly further down.
    const QString target = out.path() + QStringLiteral("/saved/");
    BoxRecorder boxes;

    // Everything of the root: three folders and two files.
    frame_->Trigger(CommandId::kSelectAll);
    QCOMPARE(frame_->ListView()->SelectedEntryIndices().size(), size_t{5});
    AnswerTargetDialog(target);
    frame_->Trigger(CommandId::kRecoverSelected);
    QCOMPARE(frame_->Session().targetFolder, target.toStdString());
    // Selected folders do not stop the files from being saved: the success box comes first, then
    // one box for all three folders.
    const std::vector<std::string> expected{
        "文件被恢复到:\n" + target.toStdString(),
        "无法恢复目录. 请选择该目录中包含的文件.",
    };
    QCOMPARE(boxes.Texts(), expected);
    const QStringList files = QDir(target).entryList(QDir::Files, QDir::Name);
    QCOMPARE(files.size(), 2);
    QByteArray photo;
    for (const QString& name : files) {
      QFile f(target + name);
      QVERIFY(f.open(QIODevice::ReadOnly));
      const QByteArray bytes = f.readAll();
      // The photo is picked by its size, so nothing is assumed about the names the files were
      // saved under. If none has 3000 bytes, photo stays empty and the comparison below fails.
      if (bytes.size() == 3000) photo = bytes;
    }
    QCOMPARE(photo, QByteArray(3000, 'P'));

    // The same files again from the command bar's button: the names are taken.
    boxes.boxes.clear();
    frame_->ListView()->clearSelection();
    // Rows 0 and 1 are the folders KEEP and ?LD; row 2 is the photo just saved.
    frame_->ListView()->Row(2)->setSelected(true);
    AnswerTargetDialog(target);
    QTest::mouseClick(frame_->RecoverButton(), Qt::LeftButton);
    QCOMPARE(boxes.Texts(),
             (std::vector<std::string>{"相同名称的文件已存在于\n" + target.toStdString()}));

    // Cancel: nothing at all.
    boxes.boxes.clear();
    AnswerTargetDialog(QString());
    frame_->Trigger(CommandId::kRecoverSelected);
    QVERIFY(boxes.boxes.empty());

    // A target on the scanned drive is refused in the dialog.
    frame_->Session().targetCheck.Replace([](const std::string&, char) { return true; });
    QStringList refused;
    AnswerTargetDialog(out.path() + QStringLiteral("/other"), &refused);
    frame_->Trigger(CommandId::kRecoverSelected);
    QCOMPARE(refused, QStringList{QStringLiteral("refused")});
    QCOMPARE(boxes.Texts(), (std::vector<std::string>{"你无法保存该文件到它原来所在的驱动器."}));
    // The refusal comes before anything is created: not even the folder is left behind.
    QVERIFY(!QFileInfo::exists(out.path() + QStringLiteral("/other")));

    // Nothing selected: the two-step hint.
    boxes.boxes.clear();
    frame_->ListView()->clearSelection();
    // No answer is queued this time: with nothing selected the command must show its hint without
    // opening the target dialog.
    frame_->Trigger(CommandId::kRecoverSelected);
    QCOMPARE(boxes.Texts(), (std::vector<std::string>{
                                "要恢复已删除的文件 (在右边窗格中已列出):\n\n1) 在右边窗格选择文件 "
                                "(不是在左边窗格中的文件夹).\n2) 点击 \"恢复\"."}));
  }
};

// Makes the application object and runs the private slots. The moc file has to be included below
// because the Q_OBJECT class is declared in this .cpp.
QTEST_MAIN(ScanTest)
#include "scan_test.moc"
