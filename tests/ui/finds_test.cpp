// The finds' model, its sorting proxy and filters, the marks and the list's keys.
#include <QSignalSpy>
#include <QTest>
#include <thread>

#include "tests/ui/finds_support.h"
#include "ui/finds_list_view.h"
#include "ui/finds_model.h"
#include "ui/type_icons.h"

// Runs the finds' model, proxy, list view and icons against known records and compares the results
// with written lists. init() builds a fresh model and proxy before each test function and each
// data row, so marks, filters and sorting do not carry over. Three numberings meet here: the
// position in the table, the row in the model, which skips records that are no finds, and the row
// in a proxy. Tests that need other records refill the same table, then call SetTable() or
// Refresh(). Declaring FindsFilter a metatype lets it travel as a test data column.
Q_DECLARE_METATYPE(tvo::ui::FindsFilter)

// The filters of the cases name only the members they set; GCC 12 warns of the
// others, which keep their defaults.
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"

namespace tvo::uitest {

using ui::FindsColumn;
using ui::FindsFilter;
using ui::FindsModel;
using ui::FindsProxy;

namespace {

// Reads column 0 in the row order of the model it is given, so one comparison checks both which
// finds are there and their order. It takes the source model and a proxy alike.
QStringList Names(const QAbstractItemModel& m) {
  QStringList out;
  for (int r = 0; r < m.rowCount(); ++r) out << m.index(r, 0).data().toString();
  return out;
}

// A cell without data turns into an empty string, so a blank cell and a missing value compare
// equal to QString().
QString Cell(const QAbstractItemModel& m, int row, FindsColumn c, int role = Qt::DisplayRole) {
  return m.index(row, static_cast<int>(c)).data(role).toString();
}

// Gives the row in the model passed in, not a table index. A name that is absent gives -1, and
// index(-1, 0) is an invalid index, so a caller's later read comes back empty.
int RowNamed(const QAbstractItemModel& m, const QString& name) {
  for (int r = 0; r < m.rowCount(); ++r)
    if (m.index(r, 0).data().toString() == name) return r;
  return -1;
}

// Skipping empty parts makes "" an empty list and not a list with one empty name; the filter cases
// that match nothing rely on it. Names with a space in them cannot be written this way.
QStringList Split(const char* names) {
  return QString::fromUtf8(names).split(QLatin1Char(' '), Qt::SkipEmptyParts);
}

}  // namespace

// QtTest runs the private slots as tests; a slot ending in _data supplies the rows for the slot of
// the same name without that ending.
class FindsTest : public QObject {
  Q_OBJECT

 private slots:
  void init() {
    // The table is a member that outlives the single test. Filling removes all records first, so
    // what an earlier test put there is gone.
    FillMixed(table_);
    model_ = std::make_unique<FindsModel>();
    model_->SetTable(&table_, TestFacts());
    proxy_ = std::make_unique<FindsProxy>();
    proxy_->setSourceModel(model_.get());
  }

  void TakesTheFindsAndWhereTheyAre() {
    // The root, the special, the two end records are no finds.
    QCOMPARE(Names(*model_), Split("DCIM IMG_10.JPG IMG_2.jpg ?MG_3.JPG ?OCS report.docx notes.txt "
                                   "song.mp3 backup.zip README 1234 photo.png"));
    // index and folder are both table positions: notes.txt at depth 2 follows ?OCS, the depth 1
    // folder at 5, so its folder is 5, while a find at depth 1 belongs to the root at 0. ?OCS and
    // 1234 have the same kind and differ in look because record 12, the first scan's end, lies
    // between them.
    struct Case {
      const char* name;
      int64_t index, folder;
      const char* path;
      ui::FindLook look;
    } cases[] = {
        {"DCIM", 1, 0, "", ui::FindLook::kFolder},
        {"?MG_3.JPG", 4, 1, "DCIM", ui::FindLook::kFile},
        {"?OCS", 5, 0, "", ui::FindLook::kDeletedFolder},
        {"notes.txt", 7, 5, "?OCS", ui::FindLook::kFile},
        {"README", 10, 0, "", ui::FindLook::kFile},
        {"1234", 13, 0, "", ui::FindLook::kLostFolder},  // after the first scan's end
        {"photo.png", 14, 13, "1234", ui::FindLook::kFile},
    };
    for (const Case& c : cases) {
      const int row = RowNamed(*model_, QString::fromUtf8(c.name));
      QVERIFY2(row >= 0, c.name);
      const ui::FindRow& r = model_->Row(row);
      QCOMPARE(r.index, c.index);
      QCOMPARE(r.folder, c.folder);
      QCOMPARE(QString::fromStdString(model_->FolderPath(r)), QString::fromUtf8(c.path));
      QCOMPARE(r.look, c.look);
      // The way back from table index to row must agree with the row found by name.
      QCOMPARE(model_->RowOfTableIndex(c.index), row);
    }
    QCOMPARE(model_->RowOfTableIndex(11), -1);  // the special
  }

  void ShowsEachColumnAsText() {
    const int img = RowNamed(*model_, QStringLiteral("IMG_10.JPG"));
    const int dcim = RowNamed(*model_, QStringLiteral("DCIM"));
    const int readme = RowNamed(*model_, QStringLiteral("README"));
    const int big = RowNamed(*model_, QStringLiteral("?MG_3.JPG"));
    // 3000 / 1024 is 2.93, shown with one decimal; the tooltip keeps the exact count.
    QCOMPARE(Cell(*model_, img, FindsColumn::kSize), Q("2.9 KB"));
    QCOMPARE(Cell(*model_, img, FindsColumn::kSize, Qt::ToolTipRole), Q("3,000 字节"));
    QCOMPARE(Cell(*model_, big, FindsColumn::kSize), Q("47.7 MB"));
    QCOMPARE(Cell(*model_, img, FindsColumn::kCondition), Q("fair"));
    QCOMPARE(Cell(*model_, img, FindsColumn::kType), Q("JPEG 图像"));
    QCOMPARE(Cell(*model_, img, FindsColumn::kStart), Q("40"));
    // The cell puts a slash before the path that FolderPath() gives without one, so the root, an
    // empty path there, reads "/".
    QCOMPARE(Cell(*model_, img, FindsColumn::kPath), Q("/DCIM"));
    QCOMPARE(Cell(*model_, img, FindsColumn::kName, Qt::ToolTipRole),
             Q("<p style=\"white-space:pre\">/DCIM/IMG_10.JPG</p>"));
    // Only the presence of a date is checked here, not its format.
    QVERIFY(!Cell(*model_, img, FindsColumn::kModified).isEmpty());
    QVERIFY(!Cell(*model_, img, FindsColumn::kCreated).isEmpty());
    QVERIFY(!model_->index(img, 0).data(Qt::DecorationRole).value<QIcon>().isNull());
    // A folder has no size, no condition; a find without a start leaves it blank.
    QCOMPARE(Cell(*model_, dcim, FindsColumn::kSize), QString());
    QCOMPARE(Cell(*model_, dcim, FindsColumn::kCondition), QString());
    QCOMPARE(Cell(*model_, dcim, FindsColumn::kType), Q("文件夹"));
    QCOMPARE(Cell(*model_, dcim, FindsColumn::kPath), Q("/"));
    // README has start 0, which means no start and shows as blank.
    QCOMPARE(Cell(*model_, readme, FindsColumn::kStart), QString());
    // A file of zero bytes shows its size; only a folder's size cell is blank.
    QCOMPARE(Cell(*model_, readme, FindsColumn::kSize), Q("0 字节"));
    QCOMPARE(Cell(*model_, readme, FindsColumn::kCreated), QString());
    QCOMPARE(
        model_->headerData(static_cast<int>(FindsColumn::kStart), Qt::Horizontal, Qt::DisplayRole)
            .toString(),
        Q("起始簇"));
  }

  // One decimal is shown below 100 and none from there on: 102400 / 1024 is 100, so "100 KB".
  // 1048575 bytes would round to 1024 KB, so the text moves up to "1.0 MB" instead.
  void SizesReadAsPeopleReadThem() {
    struct Case {
      uint64_t bytes;
      const char* text;
    } cases[] = {
        {0, "0 字节"},      {1023, "1023 字节"}, {1024, "1.0 KB"},       {1536, "1.5 KB"},
        {102400, "100 KB"}, {1048575, "1.0 MB"}, {1073741824, "1.0 GB"}, {UINT64_MAX, "16.0 EB"},
    };
    for (const Case& c : cases) QCOMPARE(ui::SizeText(c.bytes), Q(c.text));
    QCOMPARE(ui::ExactSizeText(0), Q("0 字节"));
    QCOMPARE(ui::ExactSizeText(999), Q("999 字节"));
    QCOMPARE(ui::ExactSizeText(1000), Q("1,000 字节"));
    // This is the largest uint64_t; a path through a signed 64-bit number would print -1.
    QCOMPARE(ui::ExactSizeText(18446744073709551615ull), Q("18,446,744,073,709,551,615 字节"));
  }

  // Each row lists all twelve finds in ascending order. Finds with equal values stand in table
  // order, unless a comment here names a second key.
  void SortsEveryColumnByItsValue_data() {
    QTest::addColumn<int>("column");
    QTest::addColumn<QStringList>("ascending");
    const auto row = [](FindsColumn c, const char* names) {
      // The tags are picked by the enum's value, so they must stand in the order of FindsColumn's
      // numbers and cover each column used below.
      const char* const tags[] = {"name",     "size", "condition", "modified", "created",
                                  "accessed", "type", "start",     "path"};
      QTest::newRow(tags[static_cast<int>(c)]) << static_cast<int>(c) << Split(names);
    };
    // Names in the natural order, a lost first character passed over.
    row(FindsColumn::kName,
        "1234 backup.zip DCIM IMG_2.jpg IMG_10.JPG ?MG_3.JPG notes.txt ?OCS photo.png README "
        "report.docx song.mp3");
    // Folders (no size) first, then sizes as numbers.
    row(FindsColumn::kSize,
        "DCIM ?OCS 1234 README notes.txt IMG_2.jpg IMG_10.JPG photo.png report.docx backup.zip "
        "song.mp3 ?MG_3.JPG");
    // Folders, which have no condition, come first, then good, fair, overwritten and encrypted.
    // Within good, IMG_2.jpg (3) leads and README (10) ends, as in the table.
    row(FindsColumn::kCondition,
        "DCIM ?OCS 1234 IMG_2.jpg ?MG_3.JPG report.docx song.mp3 README IMG_10.JPG photo.png "
        "notes.txt backup.zip");
    // Unknown dates first, then dates as dates.
    row(FindsColumn::kModified,
        "song.mp3 1234 report.docx ?OCS IMG_2.jpg backup.zip IMG_10.JPG ?MG_3.JPG notes.txt DCIM "
        "README photo.png");
    // Three finds have a creation date: IMG_2.jpg, IMG_10.JPG and report.docx, on three days in a
    // row. The other nine stay in front in table order.
    row(FindsColumn::kCreated,
        "DCIM ?MG_3.JPG ?OCS notes.txt song.mp3 backup.zip README 1234 photo.png IMG_2.jpg "
        "IMG_10.JPG report.docx");
    // The known access dates run IMG_10.JPG, ?MG_3.JPG, IMG_2.jpg, unlike the creation dates, so a
    // mix-up of the two columns would show.
    row(FindsColumn::kAccessed,
        "DCIM ?OCS report.docx notes.txt song.mp3 backup.zip README 1234 photo.png IMG_10.JPG "
        "?MG_3.JPG IMG_2.jpg");
    // Folders come first, then files of one type stand together. The three JPEG files keep table
    // order, IMG_10.JPG before IMG_2.jpg, and do not fall back to the name.
    row(FindsColumn::kType,
        "DCIM ?OCS 1234 IMG_10.JPG IMG_2.jpg ?MG_3.JPG song.mp3 photo.png notes.txt report.docx "
        "backup.zip README");
    // Blank starts first, then the numbers as numbers (9 before 40).
    row(FindsColumn::kStart,
        "IMG_2.jpg README DCIM ?OCS IMG_10.JPG ?MG_3.JPG report.docx notes.txt song.mp3 "
        "backup.zip 1234 photo.png");
    // By the folder that holds them, then by name.
    row(FindsColumn::kPath,
        "1234 backup.zip DCIM ?OCS README song.mp3 photo.png IMG_2.jpg IMG_10.JPG ?MG_3.JPG "
        "notes.txt report.docx");
  }

  void SortsEveryColumnByItsValue() {
    QFETCH(int, column);
    QFETCH(QStringList, ascending);
    // The expected lists span all folders and include notes.txt, which the default filter would
    // hide, so both limits are lifted before sorting.
    proxy_->ShowWholeDrive();
    proxy_->SetFilter({.condition = ui::ConditionChoice::kIncludeOverwritten});
    proxy_->sort(column, Qt::AscendingOrder);
    QCOMPARE(Names(*proxy_), ascending);
    proxy_->sort(column, Qt::DescendingOrder);
    // Descending must be the exact mirror, ties included: finds with equal values then stand in
    // reverse table order.
    QStringList descending(ascending.rbegin(), ascending.rend());
    QCOMPARE(Names(*proxy_), descending);
  }

  void KeepsTableOrderUntilSorted() {
    // ShowFolder() takes the folder's table index; 1 is DCIM.
    proxy_->ShowFolder(1);
    QCOMPARE(Names(*proxy_), Split("IMG_10.JPG IMG_2.jpg ?MG_3.JPG"));
    proxy_->sort(static_cast<int>(FindsColumn::kName));
    QCOMPARE(Names(*proxy_), Split("IMG_2.jpg IMG_10.JPG ?MG_3.JPG"));
    // Sorting by column -1 returns a proxy to the order of its source, here the table's order.
    proxy_->sort(-1);
    QCOMPARE(Names(*proxy_), Split("IMG_10.JPG IMG_2.jpg ?MG_3.JPG"));
  }

  void ShowsOneFolderOrTheWholeDrive() {
    // The root shows its direct finds only; what lies in DCIM or ?OCS is not listed.
    proxy_->ShowFolder(0);
    QCOMPARE(Names(*proxy_), Split("DCIM ?OCS song.mp3 backup.zip README 1234"));
    QVERIFY(!proxy_->SpansFolders());
    proxy_->ShowFolder(13);
    QCOMPARE(Names(*proxy_), Split("photo.png"));
    proxy_->ShowFolder(3);  // a file holds nothing
    QCOMPARE(proxy_->rowCount(), 0);
    QVERIFY(!proxy_->hasChildren());
    proxy_->ShowWholeDrive();
    QVERIFY(proxy_->SpansFolders());
    QCOMPARE(proxy_->rowCount(), 11);  // every find but the overwritten one
    // The sum is 55,020,200. Folders and the empty README add nothing, and the 10 bytes of the
    // hidden notes.txt are not counted.
    QCOMPARE(proxy_->VisibleBytes(), 3000u + 200 + 50000000 + 12000 + 4000000 + 1000000 + 5000);
  }

  // No sort is set in these cases, so the names are expected in table order. A filter that names
  // no condition also leaves out the overwritten notes.txt.
  void Filters_data() {
    QTest::addColumn<FindsFilter>("filter");
    QTest::addColumn<QStringList>("names");
    const auto row = [](const char* tag, FindsFilter f, const char* names) {
      QTest::newRow(tag) << f << Split(names);
    };
    using ui::ConditionChoice;
    row("default: the overwritten left out", {},
        "DCIM IMG_10.JPG IMG_2.jpg ?MG_3.JPG ?OCS report.docx song.mp3 backup.zip README 1234 "
        "photo.png");
    row("including overwritten", {.condition = ConditionChoice::kIncludeOverwritten},
        "DCIM IMG_10.JPG IMG_2.jpg ?MG_3.JPG ?OCS report.docx notes.txt song.mp3 backup.zip "
        "README 1234 photo.png");
    // IMG_10.JPG and photo.png are fair, notes.txt overwritten and backup.zip encrypted, so they
    // go; folders have no condition to fail.
    row("good only: folders stay", {.condition = ConditionChoice::kGoodOnly},
        "DCIM IMG_2.jpg ?MG_3.JPG ?OCS report.docx song.mp3 README 1234");
    // ?MG_3.JPG is missing because its first character is unknown and "img" is not in what is
    // left. Folders are held to the text as well: DCIM goes.
    row("plain text: a part of the name, any case", {.pattern = "img"}, "IMG_10.JPG IMG_2.jpg");
    row("plain text across a lost first character", {.pattern = "mg_"},
        "IMG_10.JPG IMG_2.jpg ?MG_3.JPG");
    row("a '?' as the lost character", {.pattern = "?MG"}, "?MG_3.JPG");
    // With an extension after it the pattern covers the whole name, and each '?' takes one
    // character: IMG_2.jpg fits, IMG_10.JPG has one too many.
    row("a '?' as any character", {.pattern = "?MG_?.JPG"}, "IMG_2.jpg ?MG_3.JPG");
    row("wildcards over the name", {.pattern = "*.JPG"}, "IMG_10.JPG IMG_2.jpg ?MG_3.JPG");
    row("a set", {.pattern = "[!i]*.jpg"}, "?MG_3.JPG");
    // A slash in the pattern matches it against the path, so the files inside DCIM are found and
    // DCIM itself is not.
    row("a path", {.pattern = "DCIM/*"}, "IMG_10.JPG IMG_2.jpg ?MG_3.JPG");
    row("a path at any depth", {.pattern = "**/*.png"}, "photo.png");
    row("a folder by name", {.pattern = "dcim"}, "DCIM");
    row("nothing matches", {.pattern = "zzz"}, "");
    // Once groups are chosen, folders drop out.
    row("pictures", {.groups = GroupBit(TypeGroup::kPictures)},
        "IMG_10.JPG IMG_2.jpg ?MG_3.JPG photo.png");
    row("audio and archives",
        {.groups = static_cast<TypeGroupSet>(GroupBit(TypeGroup::kAudio) |
                                             GroupBit(TypeGroup::kArchives))},
        "song.mp3 backup.zip");
    row("other: names without a known extension", {.groups = GroupBit(TypeGroup::kOther)},
        "README");
    // An empty set of groups lets nothing through; it does not mean that no group filter is set.
    row("no group", {.groups = 0}, "");
    row("a size range, both ends in", {.minSize = 3000, .maxSize = 12000},
        "IMG_10.JPG report.docx photo.png");
    // A maximum of 0 is a real limit, and folders do not pass as empty files: they have no size.
    row("empty files", {.maxSize = 0}, "README");
    // Seconds() gives noon UTC, as the records' dates do, so IMG_2.jpg and ?MG_3.JPG lie exactly
    // on the two ends.
    row("a date range, both ends in",
        {.modifiedFrom = Seconds("2020-01-05"), .modifiedTo = Seconds("2022-02-02")},
        "IMG_10.JPG IMG_2.jpg ?MG_3.JPG backup.zip");
    // notes.txt is dated on the very first day allowed, but its condition keeps it out; song.mp3
    // and 1234 have no date and fail the limit.
    row("from a date on: folders too, unknown dates out", {.modifiedFrom = Seconds("2023-01-01")},
        "DCIM README photo.png");
    // The pattern and the group leave the three JPEG files. IMG_10.JPG is only fair and ?MG_3.JPG
    // is dated 2022, which leaves IMG_2.jpg with 200 bytes from 2020.
    row("everything at once",
        {.pattern = "*.jp*g",
         .groups = GroupBit(TypeGroup::kPictures),
         .minSize = 100,
         .modifiedTo = Seconds("2021-12-31"),
         .condition = ConditionChoice::kGoodOnly},
        "IMG_2.jpg");
  }

  void Filters() {
    QFETCH(FindsFilter, filter);
    QFETCH(QStringList, names);
    proxy_->ShowWholeDrive();
    proxy_->SetFilter(filter);
    QCOMPARE(Names(*proxy_), names);
  }

  void FiltersWithinTheFolderShown() {
    proxy_->ShowFolder(0);
    // The root holds no JPEG itself, and the pattern does not reach down into DCIM.
    proxy_->SetFilter({.pattern = "*.jpg"});
    QCOMPARE(proxy_->rowCount(), 0);
    // The filter stays in force when the folder changes.
    proxy_->ShowFolder(1);
    QCOMPARE(Names(*proxy_), Split("IMG_10.JPG IMG_2.jpg ?MG_3.JPG"));
    // An empty filter is the default one, so notes.txt remains hidden in folder 5 and report.docx
    // stands alone.
    proxy_->SetFilter({});
    proxy_->ShowFolder(5);
    QCOMPARE(Names(*proxy_), Split("report.docx"));
  }

  void MarksStayWithTheirFindAcrossViews() {
    QSignalSpy changed(model_.get(), &FindsModel::marksChanged);
    proxy_->ShowFolder(1);
    const QModelIndex img2 = proxy_->index(RowNamed(*proxy_, Q("IMG_2.jpg")), 0);
    QVERIFY(proxy_->flags(img2) & Qt::ItemIsUserCheckable);
    QVERIFY(proxy_->setData(img2, Qt::Checked, Qt::CheckStateRole));
    QCOMPARE(changed.count(), 1);

    // Another view of the same finds, sorted and filtered otherwise.
    FindsProxy all;
    // Marks live in the model, so a second proxy over it must show the same ones, whatever its own
    // order and filter.
    all.setSourceModel(model_.get());
    all.ShowWholeDrive();
    all.sort(static_cast<int>(FindsColumn::kSize), Qt::DescendingOrder);
    const QModelIndex there = all.index(RowNamed(all, Q("IMG_2.jpg")), 0);
    QCOMPARE(there.data(Qt::CheckStateRole).value<Qt::CheckState>(), Qt::Checked);
    QCOMPARE(all.index(RowNamed(all, Q("IMG_10.JPG")), 0)
                 .data(Qt::CheckStateRole)
                 .value<Qt::CheckState>(),
             Qt::Unchecked);

    proxy_->ShowFolder(0);
    proxy_->ShowFolder(1);
    QCOMPARE(proxy_->index(RowNamed(*proxy_, Q("IMG_2.jpg")), 0)
                 .data(Qt::CheckStateRole)
                 .value<Qt::CheckState>(),
             Qt::Checked);
    // Marks on other columns are not taken.
    QVERIFY(!proxy_->setData(proxy_->index(0, 1), Qt::Checked, Qt::CheckStateRole));
    // Marks are reported as table indices, which do not depend on a view's order; 3 is IMG_2.jpg.
    QCOMPARE(model_->MarkedTableIndices(), std::vector<int64_t>{3});
  }

  void SpaceTogglesTheMarksOfTheSelectedRows() {
    ui::FindsListView view;
    view.SetFinds(proxy_.get());
    proxy_->ShowFolder(1);
    view.show();
    QVERIFY(QTest::qWaitForWindowExposed(&view));
    QItemSelectionModel* sel = view.selectionModel();
    // Replaces the selection with whole rows. Names are looked up in the proxy, so the folder that
    // holds them must already be shown.
    const auto select = [&](std::initializer_list<const char*> names) {
      sel->clearSelection();
      for (const char* n : names)
        sel->select(proxy_->index(RowNamed(*proxy_, Q(n)), 0),
                    QItemSelectionModel::Select | QItemSelectionModel::Rows);
    };
    select({"IMG_10.JPG", "?MG_3.JPG"});
    QTest::keyClick(&view, Qt::Key_Space);
    QCOMPARE(model_->MarkedTableIndices(), (std::vector<int64_t>{2, 4}));
    QTest::keyClick(&view, Qt::Key_Space);  // all marked: all unmarked
    QCOMPARE(model_->MarkedCount(), 0);
    // SetMarked() takes a model row, hence the translation from table index 2.
    model_->SetMarked(model_->RowOfTableIndex(2), true);
    select({"IMG_10.JPG", "IMG_2.jpg"});
    QTest::keyClick(&view, Qt::Key_Space);  // some marked: all marked
    QCOMPARE(model_->MarkedTableIndices(), (std::vector<int64_t>{2, 3}));
    // The whole drive's view sees them; the path column shows there only.
    QVERIFY(view.isColumnHidden(static_cast<int>(FindsColumn::kPath)));
    proxy_->ShowWholeDrive();
    QVERIFY(!view.isColumnHidden(static_cast<int>(FindsColumn::kPath)));
    // IMG_2.jpg is marked and photo.png is not, so the mixed selection ends up marked. IMG_10.JPG
    // keeps its mark although it is not selected.
    select({"IMG_2.jpg", "photo.png"});
    QTest::keyClick(&view, Qt::Key_Space);
    QCOMPARE(model_->MarkedTableIndices(), (std::vector<int64_t>{2, 3, 14}));
    model_->ClearMarks();
    QCOMPARE(model_->MarkedCount(), 0);
  }

  void EnterOpensAFolderRowAndBackspaceAsksForTheParent() {
    ui::FindsListView view;
    view.SetFinds(proxy_.get());
    proxy_->ShowFolder(0);
    view.show();
    QVERIFY(QTest::qWaitForWindowExposed(&view));
    QSignalSpy opened(&view, &ui::FindsListView::folderOpened);
    QSignalSpy up(&view, &ui::FindsListView::parentWanted);
    view.setCurrentIndex(proxy_->index(RowNamed(*proxy_, Q("song.mp3")), 0));
    QTest::keyClick(&view, Qt::Key_Return);
    QCOMPARE(opened.count(), 0);  // a file row opens nothing
    view.setCurrentIndex(proxy_->index(RowNamed(*proxy_, Q("?OCS")), 0));
    QTest::keyClick(&view, Qt::Key_Return);
    QCOMPARE(opened.count(), 1);
    // The signal carries the folder's table index, not its row in the view.
    QCOMPARE(opened.at(0).at(0).toLongLong(), 5);
    QTest::keyClick(&view, Qt::Key_Backspace);
    QCOMPARE(up.count(), 1);
  }

  // The lost-folder scan: the candidate's records are not taken while it probes
  // them; once it has found its folder they arrive, merged into the order, and a
  // selected row stays selected.
  void TakesTheLostFolderScansFindsAsTheySettle() {
    // The positions matter below: 3 is the first scan's end, 4 the candidate, 5 c.txt and 6 the
    // table's end.
    Fill(table_,
         {
             Root(),
             {"b.txt", 1, 2, 10},
             {"d.txt", 1, 2, 10},
             Framing(EntryRole::kFirstScanEnd),
             {"xxx", 1, 4, 0, 50, nullptr, kGood, nullptr, nullptr, EntryRole::kFolderCandidate},
             {"c.txt", 2, 2, 10},  // read by the walk under the candidate
             Framing(EntryRole::kTableEnd),
         });
    model_->SetTable(&table_, TestFacts());
    ui::FindsListView view;
    view.SetFinds(proxy_.get());
    proxy_->ShowWholeDrive();
    proxy_->sort(static_cast<int>(FindsColumn::kName));
    QCOMPARE(Names(*proxy_), Split("b.txt d.txt"));
    // Row 1 is d.txt now; the finds that arrive later push it to row 4.
    view.selectionModel()->select(proxy_->index(1, 0),
                                  QItemSelectionModel::Select | QItemSelectionModel::Rows);

    // The scan, on its own thread, turns the candidate into a found folder and
    // places the next candidate after it.
    model_->SetFollowing(true, 20);
    // The lock is held over all the edits, so a reader that takes the same mutex sees the table
    // before them or after them, not between. Inserting at 6, 7 and 8 pushes the table's end to 9.
    // a.txt falls under the found folder, e.txt under the new candidate and so stays out.
    std::thread scan([this] {
      std::lock_guard lock(table_.Mutex());
      FoundEntry folder = table_.GetAt(4);
      SetEntryName(folder, "50");
      folder.role = EntryRole::kFound;
      table_.SetAt(4, folder);
      table_.InsertAt(6, Record({"a.txt", 2, 2, 10}));
      table_.InsertAt(7, Record({"xxx", 1, 4, 0, 60, nullptr, kGood, nullptr, nullptr,
                                 EntryRole::kFolderCandidate}));
      table_.InsertAt(8, Record({"e.txt", 2, 2, 10}));
    });
    scan.join();
    // The edits are complete after join(), but the model takes them up while the event loop runs,
    // which this macro keeps turning until the names match or time runs out.
    QTRY_COMPARE(Names(*proxy_), Split("50 a.txt b.txt c.txt d.txt"));
    QCOMPARE(model_->Row(model_->RowOfTableIndex(5)).folder, 4);
    QCOMPARE(model_->Row(model_->RowOfTableIndex(5)).look, ui::FindLook::kFile);
    QCOMPARE(model_->Row(model_->RowOfTableIndex(4)).look, ui::FindLook::kLostFolder);
    const QModelIndexList selected = view.selectionModel()->selectedRows();
    QCOMPARE(selected.size(), 1);
    QCOMPARE(selected.at(0).data().toString(), Q("d.txt"));
    model_->SetFollowing(false);
    QVERIFY(!model_->Following());

    // A table emptied and filled again for a new scan starts the rows again.
    Fill(table_, {Root(), {"new.txt", 1, 2, 1}});
    model_->Refresh();
    QCOMPARE(Names(*model_), Split("new.txt"));
    QCOMPARE(Names(*proxy_), Split("new.txt"));
  }

  // Records that follow an internal record one level down are no finds of a
  // folder: a walk that a stopped scan left under its candidate.
  void LeavesOutWhatLiesUnderAnInternalRecord() {
    Fill(table_, {Root(),
                  {"$Meta", 1, 42},
                  {"inside", 2, 2, 1},
                  {"kept.txt", 1, 2, 1},
                  {"orphan", 1, 4, 0, 0, nullptr, kGood, nullptr, nullptr, EntryRole::kFound, 1}});
    model_->SetTable(&table_, TestFacts());
    // inside, at depth 2, follows $Meta and is dropped with it; kept.txt, back at depth 1, belongs
    // to the root.
    QCOMPARE(Names(*model_), Split("kept.txt orphan"));
    QCOMPARE(model_->Row(1).look, ui::FindLook::kLostFolder);  // its parent is unknown
  }

  // A name is shown as it is, markup or not, in the cell and in its tooltip.
  void NamesFromTheDiskShowAsTheyAre() {
    Fill(table_, {Root(), {"<b>x</b> & <img src=y>.txt", 1, 2, 1}});
    model_->SetTable(&table_, TestFacts());
    // The cell holds the raw name, while the tooltip is rich text, so there the name must be
    // escaped or its tags would take effect.
    QCOMPARE(Cell(*model_, 0, FindsColumn::kName), Q("<b>x</b> & <img src=y>.txt"));
    QCOMPARE(
        Cell(*model_, 0, FindsColumn::kName, Qt::ToolTipRole),
        Q("<p style=\"white-space:pre\">/&lt;b&gt;x&lt;/b&gt; &amp; &lt;img src=y&gt;.txt</p>"));
  }

  // Drawn for the screen's pixels: at twice the scale a 16-point icon is 32 pixels.
  void EveryTypeAndFolderHasAnIconSharpAtEveryScale() {
    // The icons of the type groups come first, then the three folder looks; the index k in a
    // failure message counts in this order.
    std::vector<QIcon> icons;
    for (int g = 0; g < kTypeGroupCount; ++g)
      icons.push_back(ui::FindIcon(ui::FindLook::kFile, static_cast<TypeGroup>(g)));
    for (ui::FindLook l :
         {ui::FindLook::kFolder, ui::FindLook::kDeletedFolder, ui::FindLook::kLostFolder})
      icons.push_back(ui::FindIcon(l, TypeGroup::kOther));
    for (size_t k = 0; k < icons.size(); ++k) {
      for (qreal scale : {1.0, 2.0, 3.0}) {
        const QPixmap p = icons[k].pixmap(QSize(16, 16), scale);
        QCOMPARE(p.size(), QSize(16, 16) * scale);
        QCOMPARE(p.devicePixelRatio(), scale);
        const QImage image = p.toImage();
        int opaque = 0;
        for (int y = 0; y < image.height(); ++y)
          for (int x = 0; x < image.width(); ++x) opaque += qAlpha(image.pixel(x, y)) == 255;
        // More than a twentieth of the pixels must be fully opaque, so an empty picture fails: at
        // 16 by 16 that means at least 13 of 256.
        QVERIFY2(opaque > image.width() * image.height() / 20, qPrintable(QString::number(k)));
      }
      // No two pictures alike.
      for (size_t j = 0; j < k; ++j)
        QVERIFY(icons[j].pixmap(32).toImage() != icons[k].pixmap(32).toImage());
    }
  }

  // Runs after a failed test too. The proxy goes before the model it reads, and the model before
  // the table.
  void cleanup() {
    proxy_.reset();
    model_.reset();
  }

 private:
  // Declared first and so destroyed last: the model is handed its address.
  FoundEntryTable table_;
  std::unique_ptr<FindsModel> model_;
  std::unique_ptr<FindsProxy> proxy_;
};

}  // namespace tvo::uitest

QTEST_MAIN(tvo::uitest::FindsTest)
#include "finds_test.moc"
