// The window scanning a drive that only root may open: it waits for udisks2 (a
// stand-in on a bus of the test's own that takes its time, as a password prompt
// does) and keeps painting meanwhile, then scans through the descriptor.
#include <sys/stat.h>
#include <unistd.h>

#include <QElapsedTimer>
#include <QLabel>
#include <QTimer>

#include "control/scan_control.h"
#include "tests/support/private_bus.h"
#include "ui/tree_view.h"
#include "ui_test_support.h"

using namespace tvo;
using namespace tvo::ui;
using namespace tvo::uitest;

namespace {

// Counts the paints of a widget in the first 1.4 s after start(): the stand-in
// answers after 1.5 s, so nothing of the scan itself can have run by then.
class PaintCounter : public QObject {
 public:
  int whileWaiting = 0;
  QElapsedTimer since;
  bool eventFilter(QObject*, QEvent* e) override {
    if (e->type() == QEvent::Paint && since.isValid() && since.elapsed() < 1400) ++whileWaiting;
    return false;
  }
};

}  // namespace

class UdisksTest : public QObject {
  Q_OBJECT

 private slots:
  void windowPaintsWhileUdisksAnswersThenScans() {
    if (::geteuid() != 0) QSKIP("needs root to make an image that nobody cannot open");
    test::SharedDir dir;
    const std::string image = dir / "disk.img";
    QFile::copy(ImagePath(QStringLiteral("ui-fat16.img")), QString::fromStdString(image));
    QCOMPARE(::chmod(image.c_str(), 0600), 0);

    std::unique_ptr<MainWindow> frame = NewWindow();
    int err = 0;
    const std::vector<char> letters = frame->Session().driveRegistry.RegisterImage(image, &err);
    QCOMPARE(letters.size(), size_t{1});
    const QString letter = QChar::fromLatin1(letters[0]);
    frame->InitialUpdate();
    frame->show();
    QVERIFY(QTest::qWaitForWindowExposed(frame.get()));
    QTreeWidgetItem* drive = frame->TreeView()->topLevelItem(0);

    test::PrivateBus bus;
    QVERIFY2(bus.Ok(), bus.Error().c_str());
    test::FakeUdisks udisks(bus, image, image, "ro", 1500);
    QVERIFY(udisks.Ok());
    test::SystemBusAddress address(bus.Address());

    PaintCounter paints;
    frame->StatusText()->installEventFilter(&paints);
    QTimer changer;  // something for the window to paint while it waits
    changer.setInterval(50);
    int tick = 0;
    connect(&changer, &QTimer::timeout, [&] {
      // Only while udisks2 has not answered yet: the scan's texts come after.
      if (paints.since.isValid() && paints.since.elapsed() < 1400)
        frame->StatusText()->setText(QString::number(++tick));
    });
    changer.start();
    BoxRecorder boxes;
    {
      test::AsNobody nobody;
      QVERIFY(nobody.Ok());
      paints.since.start();
      // The scan waits for udisks2 on its own thread: the window goes on.
      drive->setExpanded(true);
      QTRY_COMPARE_WITH_TIMEOUT(frame->StatusText()->text(), letter + Q(": 的所有扫描完成."),
                                20000);
      QTRY_VERIFY_WITH_TIMEOUT(!ScanReporting(frame->Session()), 5000);
      changer.stop();
    }
    // 1.5 s of waiting at 50 ms a change: the label was painted again and again.
    QVERIFY2(paints.whileWaiting >= 10, qPrintable(QString::number(paints.whileWaiting)));
    QVERIFY(boxes.Texts().empty());
    QVERIFY(drive->isExpanded());
    QCOMPARE(drive->child(0)->text(0), Q("KEEP"));
    const std::vector<std::string> calls = udisks.Calls();
    QCOMPARE(calls.size(), size_t{2});
    QCOMPARE(calls[1], std::string("OpenDevice r interactive=1"));
    frame->close();
  }
};

QTEST_MAIN(UdisksTest)
#include "udisks_test.moc"
