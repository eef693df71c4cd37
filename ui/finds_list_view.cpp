/*
 * Connects a tree view used as a flat list to a FindsProxy. Sorting goes from the header through
 * QTreeView to the proxy's sort; keys and double clicks become mark changes on the FindsModel
 * behind the proxy, or signals that leave navigation to the listener. View rows are translated to
 * model rows before marks are touched, because the two numberings differ once the list is sorted
 * or filtered.
 */
#include "ui/finds_list_view.h"

#include <QHeaderView>
#include <QKeyEvent>
#include <algorithm>

namespace tvo::ui {

namespace {

// --- texts
constexpr const char* kListName = "已删除的文件";  // Deleted files (the list's accessible name)

// Widths until the window's own are restored: names wide, dates whole.
constexpr int kNameColumnWidth = 260;
constexpr int kDateColumnWidth = 140;
constexpr int kDefaultColumnWidth = 100;

}  // namespace

FindsListView::FindsListView(QWidget* parent) : QTreeView(parent) {
  setObjectName(QStringLiteral("FindsListView"));
  setAccessibleName(QString::fromUtf8(kListName));
  setRootIsDecorated(false);
  setItemsExpandable(false);
  // Lets the view work out positions from one row height instead of measuring each row, which
  // matters for long lists.
  setUniformRowHeights(true);
  setAllColumnsShowFocus(true);
  setSelectionMode(QAbstractItemView::ExtendedSelection);
  setSelectionBehavior(QAbstractItemView::SelectRows);
  setEditTriggers(QAbstractItemView::NoEditTriggers);
  header()->setSectionsClickable(true);
  header()->setDefaultSectionSize(kDefaultColumnWidth);
  header()->setSortIndicatorShown(true);
  // Table order until a header is clicked.
  header()->setSortIndicator(-1, Qt::AscendingOrder);
  // Enabling sorting sorts at once by the header's indicator, so the indicator has to be cleared
  // to -1 before this.
  setSortingEnabled(true);
  connect(this, &QAbstractItemView::doubleClicked, this, &FindsListView::OpenIfFolder);
}

void FindsListView::SetFinds(FindsProxy* finds) {
  if (finds_) disconnect(finds_, nullptr, this, nullptr);
  finds_ = finds;
  setModel(finds);
  if (!finds) return;
  setColumnWidth(static_cast<int>(FindsColumn::kName), kNameColumnWidth);
  for (FindsColumn c : {FindsColumn::kModified, FindsColumn::kCreated, FindsColumn::kAccessed})
    setColumnWidth(static_cast<int>(c), kDateColumnWidth);
  // The column widths above need the model's columns to exist, hence after setModel. The call
  // below sets the path column's first state, since no signal has come yet.
  connect(finds, &FindsProxy::viewChanged, this, &FindsListView::ShowPathColumnAsScoped);
  ShowPathColumnAsScoped();
}

void FindsListView::ShowPathColumnAsScoped() {
  if (finds_) setColumnHidden(static_cast<int>(FindsColumn::kPath), !finds_->SpansFolders());
}

std::vector<int> FindsListView::SelectedModelRows() const {
  std::vector<int> rows;
  // A view without a model may have no selection model.
  if (!finds_ || !selectionModel()) return rows;
  const QModelIndexList selected = selectionModel()->selectedRows();
  std::vector<int> viewRows;
  viewRows.reserve(static_cast<size_t>(selected.size()));
  for (const QModelIndex& i : selected)
    if (i.row() < finds_->VisibleCount()) viewRows.push_back(i.row());
  // The selection lists its rows in the order they were picked, so they are sorted by view row
  // before being translated to model rows.
  std::sort(viewRows.begin(), viewRows.end());
  rows.reserve(viewRows.size());
  for (int v : viewRows) rows.push_back(finds_->SourceRow(v));
  return rows;
}

void FindsListView::ToggleMarksOfSelection() {
  if (!finds_ || !finds_->Finds()) return;
  std::vector<int> rows = SelectedModelRows();
  // Nothing selected: the current row, as a check box under the cursor would.
  if (rows.empty() && currentIndex().isValid() && currentIndex().row() < finds_->VisibleCount())
    rows.push_back(finds_->SourceRow(currentIndex().row()));
  finds_->Finds()->ToggleMarks(rows);
}

void FindsListView::OpenIfFolder(const QModelIndex& index) {
  // A row that is not a folder is ignored, so Enter or a double click on a file does nothing here.
  if (!index.isValid() || !index.data(FindsModel::kIsFolderRole).toBool()) return;
  emit folderOpened(index.data(FindsModel::kTableIndexRole).toLongLong());
}

void FindsListView::keyPressEvent(QKeyEvent* event) {
  // Enter on the numeric keypad arrives with KeypadModifier. Other combinations, such as
  // Shift+Space, go to QTreeView.
  if (event->modifiers() == Qt::NoModifier || event->modifiers() == Qt::KeypadModifier) {
    switch (event->key()) {
      case Qt::Key_Space:
        ToggleMarksOfSelection();
        event->accept();
        return;
      case Qt::Key_Return:
      case Qt::Key_Enter:
        OpenIfFolder(currentIndex());
        event->accept();
        return;
      case Qt::Key_Backspace:
        emit parentWanted();
        event->accept();
        return;
      default: break;
    }
  }
  QTreeView::keyPressEvent(event);
}

}  // namespace tvo::ui
