// The main window without a scan: caption, menus and their ids, accelerators, the
// command bar, the status bar, the splitter, the tree and list primitives, the
// commands of the application (new, open, help, about) and the start-up.
#include <QDesktopServices>
#include <QHeaderView>
#include <QLabel>
#include <QMenuBar>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollBar>
#include <QSplitter>
#include <QStatusBar>
#include <QTemporaryDir>
#include <QTimer>
#include <QToolBar>
#include <QUrl>
#include <climits>
#include <fstream>

#include "control/folder_list.h"
#include "control/scan_control.h"
#include "os/codepage.h"
#include "ui/command_ids.h"
#include "ui/list_view.h"
#include "ui/scan_surfaces.h"
#include "ui/start_up.h"
#include "ui/tree_view.h"
#include "ui_test_support.h"

using namespace tvo;
using namespace tvo::ui;
using namespace tvo::uitest;

// Drives the main window through its menus, keys, mouse and command ids, and compares what it
// shows with the expected Chinese texts. Each window test builds its own window with NewWindow();
// those that need a drive from the start register an image before InitialUpdate(), which puts it
// into the tree and the menus. Calls that would leave the window are caught: message boxes by
// BoxRecorder, the file dialog by a hook, and opened pages by UrlRecorder. Waits for exposure or
// activation come before checks that depend on a shown window or its focus.
class UrlRecorder : public QObject {
  Q_OBJECT
 public:
  QList<QUrl> urls;
 public slots:
  // QDesktopServices calls this by its name, "open", so it must remain an invokable slot that
  // takes one QUrl.
  void open(const QUrl& url) { urls.append(url); }
};

class FrameTest : public QObject {
  Q_OBJECT

 private:
  // Separators become "-", so one list comparison covers the grouping of a menu as well as its
  // texts.
  static QStringList MenuTexts(QMenu* menu) {
    QStringList out;
    for (QAction* a : menu->actions()) out << (a->isSeparator() ? QStringLiteral("-") : a->text());
    return out;
  }
  static QStringList HeaderTexts(FileListView* list) {
    QStringList out;
    for (int i = 0; i < list->columnCount(); ++i) out << list->headerItem()->text(i);
    return out;
  }
  // Registers the FAT16 image and returns the drive letter given to it, or '\0' if none was.
  // Called before InitialUpdate(), so that the window finds the drive when it fills itself.
  static char RegisterFat16(Workspace& ws) {
    int err = 0;
    std::vector<char> letters =
        ws.driveRegistry.RegisterImage(ImagePath(QStringLiteral("fat16.img")).toStdString(), &err);
    return letters.empty() ? '\0' : letters.front();
  }

 private slots:
  // The hook is static and would reach into later tests. The one set below also refers to a local
  // variable of its test, so it must not outlive that test.
  void cleanup() { MainWindow::SetOpenFileHook({}); }

  void startsWithTitleEmptyBarsAndTheStartColumns() {
    auto frame = NewWindow();
    frame->InitialUpdate();
    frame->show();
    QVERIFY(QTest::qWaitForWindowExposed(frame.get()));
    QCOMPARE(frame->windowTitle(), Q("请打开一个驱动器 - Trovanto Professional 2.09"));
    QCOMPARE(frame->StatusText()->text(), QString());
    // Without a scan the stop button carries no text.
    QCOMPARE(frame->StopButton()->text(), QString());
    QCOMPARE(frame->RecoverButton()->text(), Q("恢复"));
    QCOMPARE(HeaderTexts(frame->ListView()),
             (QStringList{Q("名称"), Q("大小"), Q("恢复可能性"), Q("起始")}));
    const int widths[] = {150, 100, 130, 100};
    // The widths belong to the four start columns checked just above, in the same order.
    for (int i = 0; i < 4; ++i) QCOMPARE(frame->ListView()->columnWidth(i), widths[i]);
    QCOMPARE(frame->Splitter()->sizes().value(0), 200);
    QCOMPARE(frame->Splitter()->widget(0), static_cast<QWidget*>(frame->TreeView()));
    QCOMPARE(frame->Splitter()->widget(1), static_cast<QWidget*>(frame->ListView()));
    QCOMPARE(frame->focusWidget(), static_cast<QWidget*>(frame->ListView()));  // the active view
    QVERIFY(!frame->CommandBar()->isMovable());
    QVERIFY(!frame->CommandBar()->isFloatable());
    // The controls carry their command ids in a property, which ties each widget to its number.
    QCOMPARE(frame->StatusText()->property("controlId").toInt(), Number(CommandId::kStatusText));
    QCOMPARE(frame->StopButton()->property("controlId").toInt(), Number(CommandId::kStopButton));
    QCOMPARE(frame->Progress().Bar()->property("controlId").toInt(),
             Number(CommandId::kProgressBar));
  }

  void menusCarryTheirTextsIdsAndDriveItems() {
    auto frame = NewWindow();
    const char letter = RegisterFat16(frame->Session());
    QVERIFY(letter != '\0');
    frame->InitialUpdate();
    const QList<QMenu*> menus =
        frame->menuBar()->findChildren<QMenu*>(QString(), Qt::FindDirectChildrenOnly);
    QStringList titles;
    for (QAction* a : frame->menuBar()->actions()) titles << a->text();
    QCOMPARE(titles, (QStringList{Q("搜索(&S)"), Q("恢复(&R)"), Q("帮助(&H)")}));

    // The registry picks the letter, so the expected item is built from it and not written out.
    const QString driveItem = Q("扫描驱动器 ") + QChar::fromLatin1(letter) + QLatin1Char(':');
    QCOMPARE(MenuTexts(frame->SearchMenu()),
             (QStringList{driveItem, Q("搜索 FAT 长文件名"), QStringLiteral("-"), Q("退出(&X)")}));
    // The command id of a drive item is derived from its letter, and the item must come first in
    // the menu.
    QCOMPARE(frame->SearchMenu()->actions().first()->data().toInt(),
             Number(ScanDriveCommand(letter)));
    QVERIFY(frame->Action(CommandId::kLongFileNames)->isChecked());

    struct Item {
      CommandId id;
      const char* text;
      const char* menu;
    } items[] = {
        {CommandId::kLongFileNames, "搜索 FAT 长文件名", "搜索(&S)"},
        {CommandId::kExit, "退出(&X)", "搜索(&S)"},
        {CommandId::kSelectAll, "选择右边窗格中的所有文件", "恢复(&R)"},
        {CommandId::kRecoverSelected, "恢复选中的文件(&R)", "恢复(&R)"},
        {CommandId::kHelpTopics, "帮助主题(&H)", "帮助(&H)"},
        {CommandId::kAbout, "关于该程序(&A)...", "帮助(&H)"},
    };
    for (const Item& it : items) {
      QAction* a = frame->Action(it.id);
      QVERIFY2(a, qPrintable(QString::number(Number(it.id))));
      QCOMPARE(a->text(), Q(it.text));
      QCOMPARE(a->data().toInt(), Number(it.id));
      // Looks for the action object itself in the menu, not for an equal text, so the menu and
      // Action() are known to share one action and its state.
      bool inMenu = false;
      for (QAction* m : frame->menuBar()->actions())
        if (m->text() == Q(it.menu) && m->menu()->actions().contains(a)) inMenu = true;
      QVERIFY2(inMenu, it.text);
    }

    // A refill (new document) lists each drive once.
    frame->Trigger(CommandId::kNew);
    // Would be 2 if the refill added items without taking out the old ones.
    QCOMPARE(MenuTexts(frame->SearchMenu()).count(driveItem), 1);
    QCOMPARE(frame->DriveActions().size(), size_t{1});
  }

  // The option starts checked, so the first trigger clears it to 0 and the second sets it back to
  // 1. The mark and the session's value must move together.
  void longFileNameOptionFollowsItsCheckMark() {
    auto frame = NewWindow();
    QAction* a = frame->Action(CommandId::kLongFileNames);
    a->trigger();
    QVERIFY(!a->isChecked());
    QCOMPARE(frame->Session().options.longFileNames.load(), 0);
    a->trigger();
    QVERIFY(a->isChecked());
    QCOMPARE(frame->Session().options.longFileNames.load(), 1);
  }

  void statusBarShowsPromptsAndFixedIndicators() {
    auto frame = NewWindow();
    frame->show();
    QVERIFY(QTest::qWaitForWindowExposed(frame.get()));
    QStringList indicators;
    for (QLabel* l : frame->Indicators()) indicators << l->text();
    QCOMPARE(indicators, (QStringList{Q("大写"), Q("数字"), Q("SCRL")}));
    // The two commands without a prompt come last on purpose of the check: the message of kAbout
    // is still showing when their turn comes, so an empty line proves that it is cleared.
    struct Prompt {
      CommandId id;
      const char* line;
    } prompts[] = {
        {CommandId::kExit, "退出该应用程序"},
        {CommandId::kHelpTopics, "列出帮助主题"},
        {CommandId::kAbout, "显示程序信息, 版本号和版权信息"},
        {CommandId::kSelectAll, ""},
        {CommandId::kRecoverSelected, ""},
    };
    for (const Prompt& p : prompts) {
      // Sends the prompt to the window directly, as hovering over the menu item would.
      frame->Action(p.id)->showStatusText(frame.get());
      QCOMPARE(frame->statusBar()->currentMessage(), Q(p.line));
    }
    QCOMPARE(frame->Action(CommandId::kExit)->toolTip(), Q("退出"));
  }

  void acceleratorsHaveTheirKeysAndTheDeadOnesDoNothing() {
    auto frame = NewWindow();
    // Set up before any key is pressed, so that a box opened by a key is recorded and can be
    // checked for below.
    BoxRecorder boxes;
    frame->InitialUpdate();
    frame->show();
    // Shortcuts act in the active window only, so being exposed is not enough here.
    QVERIFY(QTest::qWaitForWindowActive(frame.get()));
    struct Key {
      CommandId id;
      QKeySequence key;
    } keys[] = {
        {CommandId::kHelp, QKeySequence(Qt::Key_F1)},
        {CommandId::kContextHelp, QKeySequence(Qt::SHIFT | Qt::Key_F1)},
        {CommandId::kNextPane, QKeySequence(Qt::Key_F6)},
        {CommandId::kPrevPane, QKeySequence(Qt::SHIFT | Qt::Key_F6)},
        {CommandId::kNew, QKeySequence(Qt::CTRL | Qt::Key_N)},
        {CommandId::kOpenImage, QKeySequence(Qt::CTRL | Qt::Key_O)},
        {CommandId::kPrint, QKeySequence(Qt::CTRL | Qt::Key_P)},
        {CommandId::kSave, QKeySequence(Qt::CTRL | Qt::Key_S)},
        {CommandId::kUndo, QKeySequence(Qt::ALT | Qt::Key_Backspace)},
        {CommandId::kCut, QKeySequence(Qt::SHIFT | Qt::Key_Delete)},
        {CommandId::kCopy, QKeySequence(Qt::CTRL | Qt::Key_Insert)},
        {CommandId::kPaste, QKeySequence(Qt::SHIFT | Qt::Key_Insert)},
    };
    for (const Key& k : keys) {
      QAction* a = frame->Action(k.id);
      QVERIFY2(a, qPrintable(QString::number(Number(k.id))));
      // An action may have several keys; the one listed has to be among them.
      QVERIFY2(a->shortcuts().contains(k.key), qPrintable(k.key.toString()));
    }
    const QString title = frame->windowTitle();
    // None of these Ctrl keys may change the title, open a box or close the window.
    for (Qt::Key key : {Qt::Key_S, Qt::Key_Z, Qt::Key_X, Qt::Key_C, Qt::Key_V, Qt::Key_P})
      QTest::keyClick(frame->ListView(), key, Qt::ControlModifier);
    QCOMPARE(frame->windowTitle(), title);
    QVERIFY(boxes.boxes.empty());
    QVERIFY(frame->isVisible());

    // F6 moves the focus between the two panes.
    frame->ListView()->setFocus();
    QTest::keyClick(frame->ListView(), Qt::Key_F6);
    QVERIFY(frame->TreeView()->hasFocus());
    QTest::keyClick(frame->TreeView(), Qt::Key_F6, Qt::ShiftModifier);
    QVERIFY(frame->ListView()->hasFocus());
  }

  void stopButtonInterruptsTheLostFolderScanOnly() {
    auto frame = NewWindow();
    // There is no job yet, so the button and its command must both cope with that.
    QTest::mouseClick(frame->StopButton(), Qt::LeftButton);  // no scan: nothing
    QVERIFY(frame->Trigger(CommandId::kStopButton));
    int err = 0;
    QCOMPARE(
        frame->Session()
            .driveRegistry.RegisterImage(ImagePath(QStringLiteral("fat16.img")).toStdString(), &err)
            .size(),
        size_t{1});
    frame->InitialUpdate();
    // Opening the drive's node is what starts its scan; the job asked for next exists only after
    // it.
    frame->TreeView()->topLevelItem(0)->setExpanded(true);
    ScanJob* job = frame->Session().Job();
    QVERIFY(job);
    // The pause holds the scan still, so it cannot finish before the stop command is given.
    // Without it, the checks on Interrupted() would race with the scan's thread.
    job->Scan().Gate().Pause();  // the lost-folder scan stands at its first step
    QTRY_VERIFY(job->LostFolderScanReached());
    QVERIFY(!job->Interrupted());
    QVERIFY(frame->Trigger(CommandId::kStopButton));
    QVERIFY(job->Interrupted());
    // The scan has to run on to notice the interruption and end; left paused, it would keep the
    // wait below going until its timeout.
    job->Scan().Gate().Resume();
    QTRY_VERIFY_WITH_TIMEOUT(!ScanReporting(frame->Session()), 20000);
  }

  void progressBarTakesTheFullUnsignedRange() {
    auto frame = NewWindow();
    // The calls go through the interface that a scan reports to, not to the widget.
    IScanDisplay& display = *frame->Session().AttachedDisplay();
    QProgressBar* bar = frame->Progress().Bar();
    // QProgressBar counts in int, which ends at 2,147,483,647, while the range here is
    // 4,294,967,295. The position must therefore be scaled to the bar; a plain cast would give a
    // maximum of -1.
    display.SetProgressRange(ProgressBar::kCommandBar, UINT32_MAX, true);
    display.SetProgressPos(ProgressBar::kCommandBar, UINT32_MAX);
    QCOMPARE(frame->Progress().Range(), UINT32_MAX);
    QVERIFY(bar->maximum() > 0);
    QCOMPARE(bar->value(), bar->maximum());
    display.SetProgressPos(ProgressBar::kCommandBar, UINT32_MAX / 2);
    // Half of the range has to land within one step of the bar's middle, which leaves room for
    // rounding.
    QVERIFY(bar->value() > bar->maximum() / 2 - 2 && bar->value() < bar->maximum() / 2 + 2);

    display.SetProgressRange(ProgressBar::kCommandBar, 65535, false);
    display.SetProgressStep(ProgressBar::kCommandBar, 1);
    display.SetProgressPos(ProgressBar::kCommandBar, 65535);
    QCOMPARE(bar->maximum(), 65535);
    display.StepProgress(ProgressBar::kCommandBar);  // past the end: starts over
    // One step of 1 from 65535 leaves the range and wraps to 0.
    QCOMPARE(frame->Progress().Pos(), 0u);
    display.SetProgressPos(ProgressBar::kCommandBar, 70000);  // beyond the range
    // A position set directly does not wrap: 70000 is held at the end of the bar.
    QCOMPARE(bar->value(), 65535);
  }

  void treePrimitivesPlaceNodesAndRefuseExpansionDuringAFirstScan() {
    auto frame = NewWindow();
    DriveTreeView* tree = frame->TreeView();
    // Parent 0 puts the node at the top level. The two numbers at the end are the picture and the
    // picture while selected.
    const TreeItem drive = tree->InsertItem(0, kTreeLast, "C盘", 10, 10);
    tree->SetItemData(drive, 2);
    const TreeItem a = tree->InsertItem(drive, kTreeLast, "a", 3, 0);
    const TreeItem c = tree->InsertItem(drive, kTreeLast, "c", 4, 5);
    const TreeItem b = tree->InsertItem(drive, a, "b", 6, 7);        // after a
    const TreeItem d = tree->InsertItem(drive, drive, "d", 13, 13);  // not a child: at the end
    // The insertions give the order a, b, c, d, although c was added before b. An "after" that is
    // no child of the parent counts as the end.
    QCOMPARE(tree->GetChild(0), drive);
    QCOMPARE(tree->GetChild(drive), a);
    QCOMPARE(tree->GetNextSibling(a), b);
    QCOMPARE(tree->GetNextSibling(b), c);
    QCOMPARE(tree->GetNextSibling(c), d);
    // 0 stands for no node in each of these queries.
    QCOMPARE(tree->GetNextSibling(d), TreeItem{0});
    QCOMPARE(tree->GetLastChild(drive), d);
    QCOMPARE(tree->GetLastChild(d), TreeItem{0});
    QCOMPARE(tree->GetParent(b), drive);
    QCOMPARE(tree->GetParent(drive), TreeItem{0});
    QCOMPARE(tree->GetItemText(b), std::string("b"));
    QCOMPARE(tree->GetItemImage(b), 6);
    QCOMPARE(tree->GetItemSelectedImage(b), 7);
    QVERIFY(!DriveTreeView::Item(b)->icon(0).isNull());
    // Picture 13 is blank: the centre of its 16 by 16 pixels is transparent.
    QVERIFY(DriveTreeView::Item(d)->icon(0).pixmap(16, 16).toImage().pixelColor(8, 8).alpha() == 0);
    // Given to b so that b is deleted together with a child; the handle sub is not used after
    // that.
    const TreeItem sub = tree->InsertItem(b, kTreeLast, "sub", 3, 0);
    tree->DeleteItem(b);
    QCOMPARE(tree->GetNextSibling(a), c);
    Q_UNUSED(sub);

    // While a scan is being started no node opens; the program itself still may.
    frame->Session().driveTable.assign(1, VolumeInfo{});
    frame->Session().NewJob(0, true);           // a job that has not reached its lost-folder scan
    DriveTreeView::Item(a)->setExpanded(true);  // as the user's click does
    DriveTreeView::Item(drive)->setExpanded(true);
    // The same call on the widget is refused while Expand() passes, so the guard tells the
    // program's own opening from the user's.
    QVERIFY(!DriveTreeView::Item(drive)->isExpanded());
    tree->Expand(drive);
    QVERIFY(DriveTreeView::Item(drive)->isExpanded());
    frame->Session().NewScan();

    // A note wider than the pane is shown whole: the pane scrolls sideways.
    const char* note = "二次扫描: 找不到已删除的文件.";
    tree->InsertItem(drive, kTreeLast, note, 13, 13);
    frame->show();
    QVERIFY(QTest::qWaitForWindowExposed(frame.get()));
    // The width is settled while events run, hence the wait.
    QTRY_VERIFY(tree->horizontalScrollBar()->maximum() > 0);
    // The note lies on the second level, so two indentations, the icon and the text itself must
    // fit into the column.
    QVERIFY(tree->header()->sectionSize(0) >= tree->indentation() * 2 + tree->iconSize().width() +
                                                  tree->fontMetrics().horizontalAdvance(Q(note)));
  }

  void rightClickOffersTheScanOnDriveNodesOnly() {
    auto frame = NewWindow();
    frame->show();
    QVERIFY(QTest::qWaitForWindowExposed(frame.get()));
    DriveTreeView* tree = frame->TreeView();
    const TreeItem drive = tree->InsertItem(0, kTreeLast, "disk.img (C:)", 10, 10);
    tree->SetItemData(drive, 2);
    const TreeItem note = tree->InsertItem(drive, kTreeLast, "正在扫描...", 13, 13);
    tree->Expand(drive);

    // The rectangle is in viewport coordinates, which is why the clicks go to the viewport and not
    // to the tree.
    const QRect r = tree->visualItemRect(DriveTreeView::Item(drive));
    QTest::mouseClick(tree->viewport(), Qt::RightButton, {}, QPoint(r.left() + 20, r.center().y()));
    QTRY_VERIFY(tree->DriveMenu()->isVisible());
    // The node under the pointer is kept apart from the selection, and the menu's command refers
    // to it.
    QCOMPARE(frame->Session().tree.contextNode, drive);
    QCOMPARE(tree->DriveMenu()->actions().value(0)->text(), Q("搜索已删除的文件"));
    QCOMPARE(tree->DriveMenu()->actions().value(0)->data().toInt(),
             Number(CommandId::kScanContextDrive));
    QVERIFY(tree->GetSelectedItem() != drive);  // a right click selects nothing
    // Left open, the menu would still count as visible in the checks that follow.
    tree->DriveMenu()->hide();

    const QRect n = tree->visualItemRect(DriveTreeView::Item(note));
    QTest::mouseClick(tree->viewport(), Qt::RightButton, {}, QPoint(n.left() + 20, n.center().y()));
    // The click on the note updates the node although no menu opens, so the drive does not linger
    // there.
    QCOMPARE(frame->Session().tree.contextNode, note);
    QVERIFY(!tree->DriveMenu()->isVisible());
    // Close to the bottom edge, below the two nodes: a click on empty space resets the node to 0.
    QTest::mouseClick(tree->viewport(), Qt::RightButton, {},
                      QPoint(5, tree->viewport()->height() - 5));
    QCOMPARE(frame->Session().tree.contextNode, TreeItem{0});
    QVERIFY(!tree->DriveMenu()->isVisible());
  }

  void listPrimitivesBatchRowsAndKeepTheirOrder() {
    auto frame = NewWindow();
    FileListView* list = frame->ListView();
    // The two column sets differ in the fourth heading only: start cluster or start sector.
    list->SetColumns(ColumnSet::kStartCluster);
    QCOMPARE(HeaderTexts(list), (QStringList{Q("名称"), Q("大小"), Q("恢复可能性"), Q("起始簇")}));
    list->SetColumns(ColumnSet::kStartSector);
    QCOMPARE(HeaderTexts(list).value(3), Q("起始扇区"));
    list->InsertRow(0, "first");
    // The last number is the table entry that the row stands for; a selection is reported by it.
    list->SetRowPictureAndEntry(0, 2, 11);
    list->InsertRow(1, "third");
    list->SetRowPictureAndEntry(1, 9, 33);  // kind 9 has no picture
    list->InsertRow(1, "second");         // in the middle
    // "third" has moved down to row 2 and must take its entry 33 and its missing picture along,
    // while row 1 now belongs to "second".
    list->SetRowPictureAndEntry(1, 4, 22);
    list->SetCell(1, 3, "77");
    // The count is right at once, even before the rows have reached the widget.
    QCOMPARE(list->RowCount(), 3);
    QCoreApplication::processEvents();  // rows appended by anyone reach the widget
    QCOMPARE(list->topLevelItemCount(), 3);
    QCOMPARE(list->Row(0)->text(0), QStringLiteral("first"));
    QCOMPARE(list->Row(1)->text(0), QStringLiteral("second"));
    QCOMPARE(list->Row(1)->text(3), QStringLiteral("77"));
    QCOMPARE(list->Row(2)->text(0), QStringLiteral("third"));
    QVERIFY(!list->Row(0)->icon(0).isNull());
    QVERIFY(list->Row(2)->icon(0).isNull());
    // Selected from the bottom up, yet the entries are expected in row order: 11, then 33.
    list->Row(2)->setSelected(true);
    list->Row(0)->setSelected(true);
    QCOMPARE(list->SelectedEntryIndices(), (std::vector<int64_t>{11, 33}));
    frame->Trigger(CommandId::kSelectAll);
    QCOMPARE(list->SelectedEntryIndices(), (std::vector<int64_t>{11, 22, 33}));
  }

  void recoverFromEachOfItsThreeStartsBeforeAScan() {
    auto frame = NewWindow();
    frame->show();
    QVERIFY(QTest::qWaitForWindowExposed(frame.get()));
    BoxRecorder boxes;
    const std::string hint =
        "在你能够恢复已删除的文件之前, 你需要搜索已删除的文件 (在 \"搜索\" 菜单中).";
    // The first start is the menu command, the second the button in the command bar, the third the
    // list's own right-click menu.
    frame->Trigger(CommandId::kRecoverSelected);
    QTest::mouseClick(frame->RecoverButton(), Qt::LeftButton);
    FileListView* list = frame->ListView();
    // The list is empty, and its menu must open all the same.
    QTest::mouseClick(list->viewport(), Qt::RightButton, {}, QPoint(30, 30));
    QTRY_VERIFY(list->RecoverMenu()->isVisible());
    QAction* recover = list->RecoverMenu()->actions().value(0);
    QCOMPARE(recover->text(), Q("恢复"));
    // The menu entry shares the id of the button, not that of the menu command kRecoverSelected.
    QCOMPARE(recover->data().toInt(), Number(CommandId::kRecoverButton));
    recover->trigger();
    // Each start leads to the same hint, once; a start that did nothing or asked twice would
    // change the number of texts.
    QCOMPARE(boxes.Texts(), (std::vector<std::string>{hint, hint, hint}));
    QCOMPARE(boxes.boxes[0].icon, MsgIcon::kInformation);
  }

  void helpOpensTheShippedChinesePage() {
    auto frame = NewWindow();
    frame->show();
    QVERIFY(QTest::qWaitForWindowActive(frame.get()));
    UrlRecorder urls;
    // The handler is set for the whole process and points to a local object, so it is taken out
    // again as soon as both requests are made.
    QDesktopServices::setUrlHandler(QStringLiteral("file"), &urls, "open");
    frame->Trigger(CommandId::kHelpTopics);
    frame->ListView()->setFocus();
    QTest::keyClick(frame->ListView(), Qt::Key_F1);
    QDesktopServices::unsetUrlHandler(QStringLiteral("file"));
    // One page from the menu command and one from F1 pressed in the list.
    QCOMPARE(urls.urls.size(), 2);
    // Opens the address as a local file, which proves that the page exists and is not merely
    // named.
    QFile page(urls.urls[0].toLocalFile());
    QVERIFY(page.open(QIODevice::ReadOnly));
    const QString html = QString::fromUtf8(page.readAll());
    for (const char* topic :
         {"扫描驱动器或磁盘映像", "阅读文件列表", "恢复到另一个驱动器", "良好", "fair"})
      QVERIFY2(html.contains(Q(topic)), topic);
  }

  void messageBoxesAndQtsOwnTextsSpeakChinese() {
    // The real box, not the recorder: caption, icon, text and its one button.
    auto frame = NewWindow();
    frame->show();
    QVERIFY(QTest::qWaitForWindowExposed(frame.get()));
    QString title, text;
    QStringList buttons;
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    // ShowMessageBox() does not return while its box is open, so the look at the box is queued
    // first and runs inside the box's own event loop.
    QTimer::singleShot(0, [&] {
      auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
      // Without a box the texts stay empty and the comparisons below fail.
      if (!box) return;
      title = box->windowTitle();
      text = box->text();
      icon = box->icon();
      for (QAbstractButton* b : box->buttons()) buttons << b->text();
      // Closes the box; otherwise the call that opened it would not return.
      box->accept();
    });
    ShowMessageBox("无法打开磁盘映像文件:\n/x.img", MsgIcon::kWarning);
    QCOMPARE(title, Q("Trovanto Professional 2.09"));
    QCOMPARE(text, Q("无法打开磁盘映像文件:\n/x.img"));
    QCOMPARE(icon, QMessageBox::Warning);
    QCOMPARE(buttons, QStringList{Q("确定")});

    // Qt's own dialogs and menus (Ctrl+O's file dialog, the edit boxes' menu).
    QVERIFY(InstallQtTranslation());
    QCOMPARE(QCoreApplication::translate("QFileDialog", "&Open"), Q("打开(&O)"));
    QCOMPARE(QCoreApplication::translate("QLineEdit", "&Copy"), Q("复制(&C)"));
  }

  void aboutBoxShowsTheProgramAndCloses() {
    auto frame = NewWindow();
    QStringList texts;
    // Set only when the button was found and clicked, so a box that did not appear is told from
    // one with wrong labels.
    bool closed = false;
    QTimer::singleShot(0, [&] {
      QWidget* box = QApplication::activeModalWidget();
      if (!box) return;
      for (QLabel* l : box->findChildren<QLabel*>()) texts << l->text();
      for (QPushButton* b : box->findChildren<QPushButton*>())
        if (b->text() == Q("确定")) {
          b->click();
          closed = true;
        }
    });
    // Blocks until the queued function above has clicked the button.
    frame->Trigger(CommandId::kAbout);
    QVERIFY(closed);
    for (const QString& t :
         {Q("Trovanto Professional"), Q("版本 2.09"), Q("support@trovanto.example")})
      QVERIFY2(texts.contains(t), qPrintable(t));
  }

  void openAndNewDocumentRefillTheDrives() {
    auto frame = NewWindow();
    BoxRecorder boxes;
    frame->InitialUpdate();
    QCOMPARE(frame->TreeView()->topLevelItemCount(), 0);

    QString answer = QStringLiteral("/nonexistent/disk.img");
    // The hook reads answer at each call, so the steps below change the chosen file by assigning
    // to it.
    MainWindow::SetOpenFileHook([&] { return answer; });
    frame->Trigger(CommandId::kOpenImage);
    QCOMPARE(boxes.Texts(),
             (std::vector<std::string>{"无法打开磁盘映像文件:\n/nonexistent/disk.img"}));
    QCOMPARE(boxes.boxes[0].icon, MsgIcon::kWarning);
    QCOMPARE(frame->TreeView()->topLevelItemCount(), 0);

    // A container that cannot be read: the box says which file and what is wrong.
    QTemporaryDir dir;
    const std::string broken = dir.filePath(QStringLiteral("disk.vhdx")).toStdString();
    // The file starts with the signature of its format, followed by 1,048,576 zero bytes where its
    // headers should be. The stream is a temporary and closes at the end of the statement, so the
    // file is complete before it is opened.
    std::ofstream(broken, std::ios::binary) << std::string("vhdxfile") + std::string(1 << 20, '\0');
    answer = QString::fromStdString(broken);
    frame->Trigger(CommandId::kOpenImage);
    QCOMPARE(boxes.boxes.size(), size_t{2});
    // The path appears twice: once as the file that was asked for, once at the head of the
    // reader's own error text.
    QCOMPARE(boxes.Texts()[1], "无法打开磁盘映像文件:\n" + broken + "\n" + broken +
                                   ": 映像已损坏或不完整: image header: unsupported signature");
    QCOMPARE(frame->TreeView()->topLevelItemCount(), 0);

    answer = ImagePath(QStringLiteral("fat16.img"));
    frame->Trigger(CommandId::kOpenImage);
    // Still the two boxes from before, so the good image opened without a warning.
    QCOMPARE(boxes.boxes.size(), size_t{2});
    QCOMPARE(frame->TreeView()->topLevelItemCount(), 1);
    QTreeWidgetItem* node = frame->TreeView()->topLevelItem(0);
    QVERIFY2(node->text(0).startsWith(QStringLiteral("fat16.img (")), qPrintable(node->text(0)));
    // The drive has a single child, a note that says scanning, and no folders yet.
    QCOMPARE(node->childCount(), 1);
    QCOMPARE(node->child(0)->text(0), Q("正在扫描..."));
    QCOMPARE(frame->DriveActions().size(), size_t{1});

    answer.clear();  // the file dialog cancelled: nothing changes
    frame->Trigger(CommandId::kOpenImage);
    QCOMPARE(frame->TreeView()->topLevelItemCount(), 1);

    // Gives the window a title that differs from the start, so that the reset by the new document
    // can be seen.
    frame->SetWindowTitle(QStringLiteral("驱动器C "));
    frame->Trigger(CommandId::kNew);
    QCOMPARE(frame->windowTitle(), Q("请打开一个驱动器 - Trovanto Professional 2.09"));
    // A new document keeps the registered image in the tree and empties only the entries.
    QCOMPARE(frame->TreeView()->topLevelItemCount(), 1);
    QCOMPARE(frame->Session().Entries().GetSize(), int64_t{0});
  }

  void commandLineOpensAnImageOrEndsWithItsWarning() {
    BoxRecorder boxes;
    std::unique_ptr<MainWindow> frame;
    // A value that is neither of the exit codes expected below, so a code that was not set would
    // show.
    int code = -1;
    QVERIFY(!StartUp({QStringLiteral("trovanto"), QStringLiteral("/nonexistent/x.img")}, &frame,
                     &code));
    QCOMPARE(code, 1);
    // A failed start must leave no window behind.
    QVERIFY(!frame);
    QCOMPARE(boxes.Texts(),
             (std::vector<std::string>{"无法打开磁盘映像文件:\n/nonexistent/x.img"}));

    QVERIFY(!StartUp(
        {QStringLiteral("trovanto"), QStringLiteral("--oem-codepage"), QStringLiteral("99999")},
        &frame, &code));
    // A code page that is not accepted ends with 2, an image that cannot be opened with 1.
    QCOMPARE(code, 2);

    // The option and the image are given together: the code page must reach the session and the
    // image the tree.
    QVERIFY(StartUp({QStringLiteral("trovanto"), QStringLiteral("--oem-codepage"),
                     QStringLiteral("437"), ImagePath(QStringLiteral("fat16.img"))},
                    &frame, &code));
    QCOMPARE(frame->Session().codePages.OemCodePage(), 437u);
    QVERIFY(frame && frame->isVisible());
    QCOMPARE(frame->TreeView()->topLevelItemCount(), 1);
    QCOMPARE(frame->windowTitle(), Q("请打开一个驱动器 - Trovanto Professional 2.09"));
  }

  void failedPlatformCheckClosesTheWindow() {
    auto frame = NewWindow();
    frame->show();
    // Has to be set before InitialUpdate(), which acts on it: the tree stays empty and the window
    // closes.
    frame->Session().platformSupported = 0;
    frame->InitialUpdate();
    QCOMPARE(frame->TreeView()->topLevelItemCount(), 0);
    // The window may close only once events run, so this waits for it.
    QTRY_VERIFY(!frame->isVisible());
    QVERIFY(!ScanReporting(frame->Session()));
  }

  void exitClosesThroughTheScanStop() {
    auto frame = NewWindow();
    frame->show();
    QVERIFY(QTest::qWaitForWindowExposed(frame.get()));
    frame->Trigger(CommandId::kExit);
    // Checked without waiting: with no scan to stop, the window must be closed when the command
    // returns.
    QVERIFY(!frame->isVisible());
    QVERIFY(!ScanReporting(frame->Session()));
  }
};

// Supplies main() with an application object, which the windows need. The .moc include after it is
// required because classes with Q_OBJECT are defined in this source file.
QTEST_MAIN(FrameTest)
#include "frame_test.moc"
