// The search bar: what each control sets in the filter, when it is told, and the
// names the controls give the accessibility bus.
#include <QAbstractButton>
#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QLineEdit>
#include <QMenu>
#include <QSignalSpy>
#include <QTest>
#include <QToolButton>

#include "ui/search_bar.h"

// Lets a QVariant hold the filter, which is how QSignalSpy stores signal arguments. It has to
// stand outside any namespace and before the first value<FindsFilter>().
Q_DECLARE_METATYPE(tvo::ui::FindsFilter)

namespace tvo::uitest {

using ui::FindsFilter;
using ui::SearchBar;

namespace {

// Finds a control by type and object name, so these names are fixed by the tests. A missing one
// aborts the run, and callers can use the result without a null check.
template <typename W>
W* Child(SearchBar& bar, const char* name) {
  W* w = bar.findChild<W*>(QLatin1String(name));
  if (!w) qFatal("no control %s", name);
  return w;
}

// Matches the menu entry by its visible text, which must equal the group's name.
QAction* GroupAction(SearchBar& bar, TypeGroup g) {
  for (QAction* a : Child<QToolButton>(bar, "searchTypes")->menu()->actions())
    if (a->text() == QString::fromUtf8(TypeGroupName(g))) return a;
  qFatal("no action for the group");
  return nullptr;
}

// With nothing told yet this is a default filter, so comparing with FindsFilter{} does not prove
// that a signal came; the tests check the count for that.
FindsFilter LastTold(const QSignalSpy& spy) {
  return spy.isEmpty() ? FindsFilter{} : spy.last().at(0).value<FindsFilter>();
}

}  // namespace

class SearchBarTest : public QObject {
  Q_OBJECT

 private slots:
  // Registered before any spy is made, so the spies can copy the signal's argument.
  void initTestCase() { qRegisterMetaType<FindsFilter>(); }

  void EveryControlHasAnAccessibleName() {
    SearchBar bar;
    int controls = 0;
    for (QWidget* w : bar.findChildren<QWidget*>()) {
      if (!qobject_cast<QLineEdit*>(w) && !qobject_cast<QComboBox*>(w) &&
          !qobject_cast<QAbstractButton*>(w) && !qobject_cast<QDateEdit*>(w))
        continue;
      // A QDateEdit is a spin box with a QLineEdit inside; the name belongs on the outer control.
      if (qobject_cast<QLineEdit*>(w) && qobject_cast<QAbstractSpinBox*>(w->parentWidget()))
        continue;  // the date fields' own editors
      ++controls;
      QVERIFY2(!w->accessibleName().isEmpty(), w->metaObject()->className());
    }
    // Without a lower bound the test would also pass if the loop found no controls at all.
    QVERIFY(controls >= 8);
  }

  void SizesAreReadAsTyped() {
    struct Case {
      const char* text;
      bool valid;
      // Empty in two cases: nothing was typed (valid, no bound) or the text was not understood
      // (not valid). Units count in powers of 1024, so "1.5 KB" is 1.5 * 1024 = 1536.
      std::optional<uint64_t> value;
    } cases[] = {
        {"", true, std::nullopt},
        {"  ", true, std::nullopt},
        {"0", true, 0},
        {"1500", true, 1500},
        {"1500 b", true, 1500},
        {"100 字节", true, 100},
        {"1.5 KB", true, 1536},
        {"2m", true, 2u << 20},
        {"3 GiB", true, 3ull << 30},
        {"1t", true, 1ull << 40},
        {"0.5kb", true, 512},
        {"1.5", false, std::nullopt},  // a fraction of a byte
        {"-1", false, std::nullopt},
        {"1,000", false, std::nullopt},
        {"12 parsecs", false, std::nullopt},
        {"KB", false, std::nullopt},
        {"18446744073709551615", true, UINT64_MAX},
        {"18446744073709551616", false, std::nullopt},
        {"16384 PB", false, std::nullopt},  // 2^64
    };
    for (const Case& c : cases) {
      const ui::TypedSize s = ui::ParseTypedSize(QString::fromUtf8(c.text));
      QVERIFY2(s.valid == c.valid, c.text);
      QVERIFY2(s.value == c.value, c.text);
    }
  }

  void EachControlSetsItsPartOfTheFilter() {
    SearchBar bar;
    QSignalSpy told(&bar, &SearchBar::filterChanged);
    QCOMPARE(bar.Filter(), FindsFilter{});

    // A typed field is told once, a moment after the last key.
    QTest::keyClicks(Child<QLineEdit>(bar, "searchPattern"), QStringLiteral("*.jpg"));
    // Five keys and no signal yet: each key puts the telling off again, and one signal follows for
    // all of them.
    QCOMPARE(told.count(), 0);
    QTRY_COMPARE(told.count(), 1);
    QCOMPARE(LastTold(told).pattern, std::string("*.jpg"));

    // The others at once.
    GroupAction(bar, TypeGroup::kAudio)->setChecked(false);
    // One from the pattern and one from this click, which is told without the typing pause.
    QCOMPARE(told.count(), 2);
    QCOMPARE(LastTold(told).groups, kAllTypeGroups & ~GroupBit(TypeGroup::kAudio));
    QVERIFY(Child<QToolButton>(bar, "searchTypes")->text().contains(QStringLiteral("视频")));

    Child<QLineEdit>(bar, "searchMinSize")->setText(QStringLiteral("1 KB"));
    Child<QLineEdit>(bar, "searchMaxSize")->setText(QStringLiteral("2 MB"));
    // Both fields were set in a row, so once the maximum has been told the same filter must hold
    // the minimum as well.
    QTRY_COMPARE(LastTold(told).maxSize, std::optional<uint64_t>(2u << 20));
    QCOMPARE(LastTold(told).minSize, std::optional<uint64_t>(1024));

    auto* from = Child<QDateEdit>(bar, "searchFrom");
    auto* to = Child<QDateEdit>(bar, "searchTo");
    QVERIFY(!from->isEnabled());
    from->setDate(QDate(2020, 1, 1));
    to->setDate(QDate(2020, 12, 31));
    QVERIFY(!LastTold(told).modifiedFrom);  // the range is off until checked
    Child<QCheckBox>(bar, "searchDateOn")->setChecked(true);
    QVERIFY(from->isEnabled());
    // The range covers whole days in local time, from 00:00:00 of the first to 23:59:59 of the
    // last.
    QCOMPARE(*LastTold(told).modifiedFrom,
             QDateTime(QDate(2020, 1, 1), QTime(0, 0)).toSecsSinceEpoch());
    QCOMPARE(*LastTold(told).modifiedTo,
             QDateTime(QDate(2020, 12, 31), QTime(23, 59, 59)).toSecsSinceEpoch());

    Child<QComboBox>(bar, "searchCondition")->setCurrentIndex(2);
    QCOMPARE(LastTold(told).condition, ui::ConditionChoice::kIncludeOverwritten);
    QCOMPARE(bar.Filter(), LastTold(told));

    // "All types" checks every group again; the clear button everything.
    Child<QToolButton>(bar, "searchTypes")->menu()->actions().first()->trigger();
    QCOMPARE(LastTold(told).groups, kAllTypeGroups);
    const int before = told.count();
    Child<QToolButton>(bar, "searchClear")->click();
    // Clearing changes many controls but is told as a single change.
    QCOMPARE(told.count(), before + 1);
    QCOMPARE(LastTold(told), FindsFilter{});
    QVERIFY(!from->isEnabled());
  }

  void ASizeNotUnderstoodSetsNoBoundAndSaysSo() {
    SearchBar bar;
    auto* min = Child<QLineEdit>(bar, "searchMinSize");
    min->setText(QStringLiteral("12 parsecs"));
    QVERIFY(min->property("tvoInvalid").toBool());
    // Filter() reads the fields directly, so there is no typing pause to wait for here.
    QVERIFY(!bar.Filter().minSize);
    min->setText(QStringLiteral("12"));
    QVERIFY(!min->property("tvoInvalid").toBool());
    QCOMPARE(bar.Filter().minSize, std::optional<uint64_t>(12));
  }

  void SetFilterShowsItAndTellsItOnce() {
    SearchBar bar;
    QSignalSpy told(&bar, &SearchBar::filterChanged);
    FindsFilter f;
    f.pattern = "DCIM/**";
    f.groups = GroupBit(TypeGroup::kPictures) | GroupBit(TypeGroup::kVideos);
    f.maxSize = 4096;
    f.modifiedFrom = QDateTime(QDate(2021, 5, 1), QTime(0, 0)).toSecsSinceEpoch();
    f.modifiedTo = QDateTime(QDate(2021, 5, 31), QTime(23, 59, 59)).toSecsSinceEpoch();
    f.condition = ui::ConditionChoice::kGoodOnly;
    bar.SetFilter(f);
    QCOMPARE(told.count(), 1);
    QCOMPARE(LastTold(told), f);
    QCOMPARE(bar.Filter(), f);
    // Twice the pause is long enough for a timer started by filling the fields to have fired.
    QTest::qWait(SearchBar::kTypingPauseMs * 2);
    QCOMPARE(told.count(), 1);  // the fields it filled are not told again
  }

  void CtrlFFocusesThePattern() {
    SearchBar bar;
    bar.show();
    bar.activateWindow();
    // Only an active window can give a control the keyboard focus.
    QVERIFY(QTest::qWaitForWindowActive(&bar));
    // Puts the focus elsewhere first, so that FocusPattern really has to move it.
    Child<QComboBox>(bar, "searchCondition")->setFocus();
    auto* pattern = Child<QLineEdit>(bar, "searchPattern");
    pattern->setText(QStringLiteral("old"));
    bar.FocusPattern();
    QTRY_VERIFY(pattern->hasFocus());
    // The old text is selected, so typing replaces it.
    QCOMPARE(pattern->selectedText(), QStringLiteral("old"));
  }
};

}  // namespace tvo::uitest

QTEST_MAIN(tvo::uitest::SearchBarTest)
#include "search_bar_test.moc"
