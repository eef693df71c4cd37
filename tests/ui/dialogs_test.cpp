// The dialogs: the target folder dialog (its lists and every refusal of OK), the
// scan progress dialog and the start notice as the scans reach them.
#include <sys/stat.h>
#include <QDir>
#include <QElapsedTimer>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QSignalSpy>
#include <QStorageInfo>

#include "os/output_files.h"
#include "ui/notice_dialog.h"
#include "ui/progress_dialog.h"
#include "ui/scan_surfaces.h"
#include "ui/target_folder_dialog.h"
#include "ui_test_support.h"

using namespace tvo;
using namespace tvo::ui;
using namespace tvo::uitest;

namespace {

QStringList Rows(QListWidget* list) {
  QStringList out;
  for (int i = 0; i < list->count(); ++i) out << list->item(i)->text();
  return out;
}

// The first row whose text matches exactly, case included; null when there is none.
QListWidgetItem* RowNamed(QListWidget* list, const QString& text) {
  for (int i = 0; i < list->count(); ++i)
    if (list->item(i)->text() == text) return list->item(i);
  return nullptr;
}

// Makes the row current through the list, with no mouse event, so the dialog has to act on the
// list's own change of row. A failed QVERIFY2 returns from this helper only; the calling test goes
// on with its next line.
void Click(QListWidget* list, const QString& text) {
  QListWidgetItem* row = RowNamed(list, text);
  QVERIFY2(row, qPrintable(text + QStringLiteral(" not in ") + Rows(list).join(QLatin1Char(','))));
  list->setCurrentItem(row);
}

}  // namespace

// Qt Test runs the private slots; init and cleanup surround each test function, and each data row
// of one. So every run starts with a fresh Workspace whose scan points at a volume with the letter
// C, and nothing typed or replaced in one run reaches the next.
class DialogsTest : public QObject {
  Q_OBJECT

  VolumeInfo scanned_;
  // Holds a plain pointer to scanned_ in its scan. Being declared after scanned_, it is destroyed
  // first.
  std::unique_ptr<Workspace> ws_;
  Workspace& Ws() { return *ws_; }
  // The drive of the scan, which the dialog keeps out.
  char Scanned() { return Ws().Scan().volume ? Ws().Scan().volume->driveLetter : '\0'; }

 private slots:
  void init() {
    ws_ = std::make_unique<Workspace>();
    scanned_ = VolumeInfo();
    scanned_.driveLetter = 'C';
    Ws().Scan().volume = &scanned_;
  }
  void cleanup() { ws_.reset(); }

  // The temporary folders exist only while a row runs, so the rows write @tmp and @scanned, and
  // the test puts the real paths in. One separator at the end is accepted and two are refused, and
  // the root follows the same rule: "/" passes, "//" does not.
  void okRefusesOrAcceptsEachKindOfPath_data() {
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("box");  // empty: accepted
    QTest::newRow("empty") << QString() << Q("请选择一个路径.");
    QTest::newRow("relative") << QStringLiteral("saved/files") << Q("请选择一个路径.");
    QTest::newRow("leading blank") << QStringLiteral(" /tmp") << Q("请选择一个路径.");
    QTest::newRow("on the scanned drive")
        << QStringLiteral("@scanned/out") << Q("你无法保存该文件到它原来所在的驱动器.");
    QTest::newRow("two trailing separators") << QStringLiteral("@tmp/x//") << Q("无效的路径.");
    QTest::newRow("root twice") << QStringLiteral("//") << Q("无效的路径.");
    QTest::newRow("root") << QStringLiteral("/") << QString();
    QTest::newRow("existing, one separator") << QStringLiteral("@tmp/") << QString();
    QTest::newRow("existing") << QStringLiteral("@tmp") << QString();
    // "file" is a regular file, so no folder can be made under it. The message ends with the path
    // as typed, which is why @tmp is replaced in the expected text too.
    QTest::newRow("below a file") << QStringLiteral("@tmp/file/sub")
                                  << Q("无法创建目录\n") + QStringLiteral("@tmp/file/sub");
  }

  // Types one path, presses OK, and checks that the dialog either closes without a box or stays
  // open with exactly one warning.
  void okRefusesOrAcceptsEachKindOfPath() {
    QFETCH(QString, typed);
    QFETCH(QString, box);
    QTemporaryDir tmp;
    QTemporaryDir scanned;
    QFile file(tmp.filePath(QStringLiteral("file")));
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.close();
    typed.replace(QStringLiteral("@tmp"), tmp.path())
        .replace(QStringLiteral("@scanned"), scanned.path());
    box.replace(QStringLiteral("@tmp"), tmp.path());
    const std::string scannedPath = scanned.path().toStdString();
    // Stands in for the real drive check: a path that begins with the scanned folder's path is on
    // drive C. Asking for the letter as well proves that the dialog passes on the one it was
    // given.
    Ws().targetCheck.Replace([&](const std::string& folder, char letter) {
      return letter == 'C' && folder.rfind(scannedPath, 0) == 0;
    });

    BoxRecorder boxes;
    TargetFolderDialog dialog(Ws().targetFolder, Ws().targetCheck, Scanned());
    QSignalSpy accepted(&dialog, &QDialog::accepted);
    dialog.show();
    dialog.Edit()->setText(typed);
    dialog.OnOK();
    // Checked before the two outcomes part: OK stores the text even when it refuses it, with
    // separators and blanks untouched.
    QCOMPARE(Ws().targetFolder, typed.toStdString());  // as typed
    if (box.isEmpty()) {
      QVERIFY(boxes.boxes.empty());
      QCOMPARE(accepted.count(), 1);
    } else {
      QCOMPARE(boxes.Texts(), (std::vector<std::string>{box.toStdString()}));
      QCOMPARE(boxes.boxes[0].icon, MsgIcon::kWarning);
      QCOMPARE(accepted.count(), 0);
      // After a refusal the dialog is still there with the same text, ready to be corrected.
      QVERIFY(dialog.isVisible());
      QCOMPARE(dialog.Edit()->text(), typed);
    }
  }

  void okCreatesTheMissingLevelsOneByOne() {
    // Fixes the mask, so that the mode checked at the end does not hang on the user's own: 0777
    // less 022 is 0755.
    const mode_t old = umask(022);
    QTemporaryDir tmp;
    BoxRecorder boxes;
    TargetFolderDialog dialog(Ws().targetFolder, Ws().targetCheck, Scanned());
    QSignalSpy accepted(&dialog, &QDialog::accepted);
    const QString deep = tmp.path() + QStringLiteral("/one/two/three");
    // The first level exists beforehand, so OK has to pass over it and make only "two" and
    // "three". The separator added to the path below must not get in the way.
    QVERIFY(QDir().mkdir(tmp.path() + QStringLiteral("/one")));
    dialog.Edit()->setText(deep + QLatin1Char('/'));
    dialog.OnOK();
    QVERIFY(boxes.boxes.empty());
    QCOMPARE(accepted.count(), 1);
    QVERIFY(QFileInfo(deep).isDir());
    struct stat st;
    QCOMPARE(::stat(deep.toUtf8().constData(), &st), 0);
    QCOMPARE(st.st_mode & 0777, 0755u);
    umask(old);
  }

  void cancelAndEscapeMarkTheDialogCancelled() {
    // A dialog that has been rejected is finished, so each way out gets a new one.
    for (bool escape : {false, true}) {
      TargetFolderDialog dialog(Ws().targetFolder, Ws().targetCheck, Scanned());
      QSignalSpy rejected(&dialog, &QDialog::rejected);
      dialog.show();
      if (escape)
        QTest::keyClick(&dialog, Qt::Key_Escape);
      else
        dialog.findChild<QPushButton*>(QStringLiteral("button2"))->click();
      QCOMPARE(rejected.count(), 1);
      QVERIFY(dialog.Cancelled());
    }
    // A third dialog, never shown, serves only to check the fixed texts.
    TargetFolderDialog dialog(Ws().targetFolder, Ws().targetCheck, Scanned());
    QCOMPARE(dialog.windowTitle(), Q("目标目录"));
    QCOMPARE(dialog.findChild<QPushButton*>(QStringLiteral("button1"))->text(), Q("确定"));
    QCOMPARE(dialog.findChild<QPushButton*>(QStringLiteral("button2"))->text(), Q("取消"));
    // The prompt is looked for among all labels by its text, so the test does not depend on an
    // object name or on the layout.
    bool prompt = false;
    for (QLabel* l : dialog.findChildren<QLabel*>())
      prompt |= l->text() == Q("请选择一个目标目录:");
    QVERIFY(prompt);
  }

  void driveListHoldsTheWritableFileSystemsButTheScannedOne() {
    // '\0' is what Scanned() gives when there is no volume, so this list is asked for without a
    // scanned drive.
    const QStringList all = FolderListView::WritableMountPoints(Ws().targetCheck, '\0');
    for (const QString& root : all) {
      const QStorageInfo s(root);
      QVERIFY2(s.isValid() && s.isReady() && !s.isReadOnly(), qPrintable(root));
      QVERIFY2(
          !root.startsWith(QStringLiteral("/proc")) && !root.startsWith(QStringLiteral("/sys")),
          qPrintable(root));
    }
    // The list has to come sorted without regard to case; the expected rows further down rely on
    // that order.
    QStringList sorted = all;
    sorted.sort(Qt::CaseInsensitive);
    QCOMPARE(all, sorted);
    if (all.isEmpty()) QSKIP("no writable file system is mounted here");

    // Declares the first mount point to be the scanned drive. The comparison is for equality, not
    // for a prefix: were "/" excluded by prefix, every other mount would go with it. With "/" and
    // "/home" mounted, only "/home" may remain.
    const std::string excluded = all.first().toStdString();
    Ws().targetCheck.Replace([&](const std::string& folder, char) { return folder == excluded; });
    TargetFolderDialog dialog(Ws().targetFolder, Ws().targetCheck, Scanned());
    QCOMPARE(dialog.Edit()->text(), QString());  // starts empty
    QCOMPARE(dialog.FolderList()->count(), 0);
    QStringList expected = all;
    expected.removeFirst();
    QCOMPARE(Rows(dialog.DriveList()), expected);
  }

  // Walks from the root down to a temporary folder by choosing rows, and checks the path and the
  // rows that result.
  void clickingDownTheFoldersBuildsThePath() {
    if (!FolderListView::WritableMountPoints(Ws().targetCheck, '\0').contains(QStringLiteral("/")))
      QSKIP("the root file system is not writable here");
    QTemporaryDir tmp;
    // Made out of order, in mixed case and with a hidden folder; together with the plain file
    // below, this shows that the list sorts without regard to case and leaves hidden folders and
    // files out.
    for (const char* d : {"c", "a", "B", ".hidden", "a/deeper"})
      QVERIFY(QDir(tmp.path()).mkpath(Q(d)));
    QFile f(tmp.filePath(QStringLiteral("plain-file")));
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.close();

    TargetFolderDialog dialog(Ws().targetFolder, Ws().targetCheck, Scanned());
    dialog.show();
    Click(dialog.DriveList(), QStringLiteral("/"));
    QCOMPARE(dialog.Edit()->text(), QStringLiteral("/"));
    QVERIFY(dialog.DriveList()->selectedItems().isEmpty());  // the drive row does not stay selected
    // The root's content differs between machines, so the expected rows are read from it with
    // QDir. Without QDir::Hidden the hidden folders are left out here as well.
    QStringList rootFolders =
        QDir(QStringLiteral("/"))
            .entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name | QDir::IgnoreCase);
    QCOMPARE(Rows(dialog.FolderList()), rootFolders);

    QString path = QStringLiteral("/");
    // For a temporary folder /tmp/abc the edit goes from "/" to "/tmp/" and then "/tmp/abc/". Each
    // folder on the way holds the next one, so the rows are replaced at every step.
    for (const QString& part : tmp.path().split(QLatin1Char('/'), Qt::SkipEmptyParts)) {
      Click(dialog.FolderList(), part);
      path += part + QLatin1Char('/');
    }
    QCOMPARE(dialog.Edit()->text(), path);
    QCOMPARE(Rows(dialog.FolderList()),
             (QStringList{QStringLiteral("a"), QStringLiteral("B"), QStringLiteral("c")}));

    // A folder without subfolders: its path is shown, the rows stay, and the next
    // click starts from the same parent.
    Click(dialog.FolderList(), QStringLiteral("c"));
    QCOMPARE(dialog.Edit()->text(), path + QStringLiteral("c/"));
    QCOMPARE(dialog.FolderList()->count(), 3);
    // The path is the parent plus "B/", not "c/B/": choosing "c" did not move the parent.
    Click(dialog.FolderList(), QStringLiteral("B"));
    QCOMPARE(dialog.Edit()->text(), path + QStringLiteral("B/"));
    // "a" does have a subfolder, so this time the rows change to its content.
    Click(dialog.FolderList(), QStringLiteral("a"));
    QCOMPARE(dialog.Edit()->text(), path + QStringLiteral("a/"));
    QCOMPARE(Rows(dialog.FolderList()), QStringList{QStringLiteral("deeper")});
  }

  // Drives the dialog through the display interface, as a scan does, and reads the result back
  // from the dialog itself.
  void progressDialogShowsEveryTextAndAsksToCancelOnCancelOrEscape() {
    auto frame = NewWindow();
    frame->show();
    // The cast is unchecked: it holds only as long as the window attaches a WindowScanDisplay to
    // its session.
    auto* display = static_cast<WindowScanDisplay*>(frame->Session().AttachedDisplay());
    QVERIFY(!display->ProgressDialogExists());
    display->CreateProgressDialog();
    QVERIFY(display->ProgressDialogExists());
    ScanProgressDialog* dialog = display->ProgressDialog();
    QVERIFY(dialog->isVisible());
    // The window paints behind it and takes no command while it stands.
    QCOMPARE(dialog->windowModality(), Qt::WindowModal);
    QCOMPARE(dialog->CancelButton()->text(), Q("取消"));
    QCOMPARE(dialog->CancelButton()->accessibleName(), Q("取消"));
    QVERIFY(!dialog->accessibleName().isEmpty());
    display->SetHeading("正在搜索已删除的文件...");
    display->SetFirstLabel("已扫描的记录:");
    display->SetSecondLabel("找到的已删除文件:");
    display->SetProgressRange(ProgressBar::kDialog, 200, false);
    display->SetProgressStep(ProgressBar::kDialog, 1);
    int n = 0;
    while (n < 200) {
      display->SetFirstCount(std::to_string(++n));
      display->StepProgress(ProgressBar::kDialog);
    }
    display->StepProgressBy(ProgressBar::kDialog, 3);  // past the end: starts over
    display->SetSecondCount("7");
    QCOMPARE(dialog->Heading(), Q("正在搜索已删除的文件..."));
    // The accessible name follows the heading, so a screen reader announces the current phase.
    QCOMPARE(dialog->accessibleName(), Q("正在搜索已删除的文件..."));
    QCOMPARE(dialog->FirstLabel(), Q("已扫描的记录:"));
    QCOMPARE(dialog->FirstCount(), QString::number(n));
    QCOMPARE(dialog->SecondLabel(), Q("找到的已删除文件:"));
    QCOMPARE(dialog->SecondCount(), QStringLiteral("7"));
    // The 200 single steps bring the bar to 200. Three more make 203, and taking off the 201
    // positions from 0 to 200 leaves 2.
    QCOMPARE(dialog->Progress().Pos(), 2u);

    // Cancel and Escape ask the scan to cancel; only the scan takes the dialog down.
    QSignalSpy cancels(dialog, &ScanProgressDialog::CancelRequested);
    QTest::mouseClick(dialog->CancelButton(), Qt::LeftButton);
    QTest::keyClick(dialog, Qt::Key_Escape);
    // Counted before close() is called, so the test does not settle whether closing the window
    // asks for a cancel too.
    QCOMPARE(cancels.count(), 2);
    QVERIFY(dialog->isVisible());
    // The window's own close is refused as well; the dialog goes only with DestroyProgressDialog.
    dialog->close();
    QVERIFY(dialog->isVisible());
    display->DestroyProgressDialog();
    QVERIFY(!display->ProgressDialogExists());
  }

  void startNoticeIsRedDoesNotBlockAndGoesAfterSixSeconds() {
    auto frame = NewWindow();
    auto* display = static_cast<WindowScanDisplay*>(frame->Session().AttachedDisplay());
    const std::string text =
        "程序已经为与用户交流准备就绪.\n现在开始在后台进行扫描以搜索大量的文件.";
    // Started before the call: a notice that ran its own event loop until it went away would hold
    // the call far longer than the second allowed.
    QElapsedTimer t;
    t.start();
    display->ShowStartNotice(text);
    QVERIFY(t.elapsed() < 1000);
    StartNoticeDialog* notice = display->Notice();
    QVERIFY(notice && notice->isVisible());
    QCOMPARE(notice->Text(), Q(text.c_str()));
    QCOMPARE(notice->TextColor(), QColor(255, 0, 0));
    // qWait keeps the event loop running, so the notice's timer can fire. The notice must still be
    // there about a second before kShowMs is over, and be gone about two seconds after it at the
    // latest.
    QTest::qWait(StartNoticeDialog::kShowMs - 1000);
    QVERIFY(display->Notice() && display->Notice()->isVisible());
    QTRY_VERIFY_WITH_TIMEOUT(!display->Notice(), 3000);
  }
};

// Supplies main with the application object that widgets need. The Q_OBJECT class is declared in a
// source file, so its moc output has to be included after it.
QTEST_MAIN(DialogsTest)
#include "dialogs_test.moc"
