/*
 * Shows a folder's finds as rows of a tree widget and passes clicks on them to the control code.
 * That code fills the list by calling back into the column and row primitives here. Row numbers
 * run over the widget's own rows first and the rows in pending_ after them, so a row can get its
 * picture and cells before the widget has it. Functions that read the widget's items for a caller
 * flush pending_ first.
 */
#include "ui/list_view.h"

#include <QHeaderView>
#include <QMenu>
#include <QMouseEvent>

#include "control/folder_list.h"
#include "control/scan_control.h"
#include "ui/command_ids.h"
#include "ui/icons.h"
#include "ui/ui_texts.h"

namespace tvo::ui {

FileListView::FileListView(Workspace& ws, QWidget* parent) : QTreeWidget(parent), ws_(ws) {
  setObjectName(QStringLiteral("FileListView"));
  setRootIsDecorated(false);
  setItemsExpandable(false);
  setSelectionMode(QAbstractItemView::ExtendedSelection);
  setSelectionBehavior(QAbstractItemView::SelectRows);
  setUniformRowHeights(true);
  // RowItem finds a row by its position, so the widget must not reorder the rows itself.
  setSortingEnabled(false);
  setAllColumnsShowFocus(true);
  setIconSize(QSize(16, 13));
  // The menu is opened from mousePressEvent, so Qt's own context menu handling stays off.
  setContextMenuPolicy(Qt::PreventContextMenu);
  header()->setStretchLastSection(false);
  header()->setSectionsClickable(false);

  recoverMenu_ = new QMenu(this);
  recoverMenu_->setObjectName(QStringLiteral("menu132-1"));
  QAction* recover = recoverMenu_->addAction(UiText(TextId::kRecoverButton));
  recover->setData(Number(CommandId::kRecoverButton));
  connect(recover, &QAction::triggered, this, [this] { RecoverSelectedFiles(ws_); });
}

void FileListView::ShowFolder(int driveIndex, int64_t folderIndex) {
  filling_ = true;
  setUpdatesEnabled(false);
  // The tvo:: is needed: the member of the same name hides the free function.
  tvo::ShowFolder(ws_, *this, driveIndex, folderIndex);
  // Flushed while updates are still off, so the new rows appear in one repaint. The flush queued
  // by InsertRow then finds nothing to do.
  FlushPending();
  setUpdatesEnabled(true);
  filling_ = false;
}

void FileListView::SetColumns(ColumnSet columns) {
  tvo::SetColumns(*this, columns);
  FlushPending();
}

void FileListView::SelectAll() {
  FlushPending();
  setFocus(Qt::OtherFocusReason);
  selectAll();
}

// Returns table indices in row order, whatever the order of selection.
std::vector<int64_t> FileListView::SelectedEntryIndices() {
  FlushPending();
  std::vector<int64_t> out;
  const int n = topLevelItemCount();
  for (int i = 0; i < n; ++i) {
    QTreeWidgetItem* it = topLevelItem(i);
    if (it->isSelected()) out.push_back(it->data(0, kEntryRole).toLongLong());
  }
  return out;
}

int FileListView::RowCount() { return topLevelItemCount() + static_cast<int>(pending_.size()); }

QTreeWidgetItem* FileListView::Row(int row) {
  FlushPending();
  return topLevelItem(row);
}

// --- the list control's primitives

void FileListView::ClearList() {
  // Pending items have no owner but this list yet, so they are deleted here; clear() deletes those
  // the widget owns.
  for (QTreeWidgetItem* it : pending_) delete it;
  pending_.clear();
  clear();
  titles_.clear();
  widths_.clear();
  setColumnCount(0);
  if (!filling_) viewport()->update();
}

void FileListView::InsertColumn(int column, const std::string& title, int width) {
  // A column out of range is appended: with 3 titles, both -1 and 7 become 3.
  if (column < 0 || column > titles_.size()) column = static_cast<int>(titles_.size());
  titles_.insert(column, QString::fromUtf8(title.c_str()));
  widths_.insert(widths_.begin() + column, width);
  setColumnCount(static_cast<int>(titles_.size()));
  setHeaderLabels(titles_);
  // Widths are set again for all columns because an insertion shifts the later ones: 50 put at 1
  // into 100, 60 gives 100, 50, 60.
  for (int i = 0; i < static_cast<int>(widths_.size()); ++i) setColumnWidth(i, widths_[i]);
}

void FileListView::SetColumnWidth(int column, int width) {
  if (column < 0 || column >= static_cast<int>(widths_.size())) return;
  widths_[column] = width;
  setColumnWidth(column, width);
}

void FileListView::InsertRow(int row, const std::string& text) {
  auto* item = new QTreeWidgetItem;
  item->setText(0, QString::fromUtf8(text.c_str()));
  item->setData(0, kImageRole, -1);
  // Counts pending rows too: with 2 rows in the widget and 3 pending, row 5 is appended while row
  // 4 is an insertion.
  const int count = RowCount();
  if (row >= count || row < 0) {
    // Appended: goes in with the batch, at the latest when control returns to
    // the event loop, whoever fills the list.
    if (pending_.empty())
      QMetaObject::invokeMethod(this, &FileListView::FlushPending, Qt::QueuedConnection);
    pending_.push_back(item);
    return;
  }
  // The insertion position counts the pending rows, so they must be in the widget first.
  FlushPending();
  insertTopLevelItem(row, item);
}

// With 10 rows in the widget, row 12 is pending_[2]. A row that does not exist gives null, and the
// setters then do nothing.
QTreeWidgetItem* FileListView::RowItem(int row) {
  const int committed = topLevelItemCount();
  if (row >= committed) {
    const size_t i = static_cast<size_t>(row - committed);
    return i < pending_.size() ? pending_[i] : nullptr;
  }
  return row >= 0 ? topLevelItem(row) : nullptr;
}

void FileListView::SetRowPictureAndEntry(int row, int picture, int64_t entryIndex) {
  QTreeWidgetItem* it = RowItem(row);
  if (!it) return;
  it->setData(0, kImageRole, picture);
  it->setData(0, kEntryRole, static_cast<qlonglong>(entryIndex));
  it->setIcon(0, ListIcon(picture));  // none for a kind without a picture (9)
}

void FileListView::SetCell(int row, int column, const std::string& text) {
  QTreeWidgetItem* it = RowItem(row);
  if (it && column >= 0) it->setText(column, QString::fromUtf8(text.c_str()));
}

void FileListView::FlushPending() {
  if (pending_.empty()) return;
  QList<QTreeWidgetItem*> batch;
  batch.reserve(static_cast<qsizetype>(pending_.size()));
  for (QTreeWidgetItem* it : pending_) batch.append(it);
  // Emptied before the hand-over, which passes ownership to the widget, so that RowCount never
  // counts a row twice.
  pending_.clear();
  addTopLevelItems(batch);
}

// --- mouse

void FileListView::mouseDoubleClickEvent(QMouseEvent* e) {
  // Only a folder row's picture or name opens it; the control's own handling is
  // not wanted (it would start editing or expanding).
  const QPoint pos = e->position().toPoint();
  QTreeWidgetItem* item = itemAt(pos);
  if (!item || columnAt(pos.x()) != 0) return;
  // Read before the folder opens, since refilling the list deletes the item.
  const int64_t index = item->data(0, kEntryRole).toLongLong();
  filling_ = true;
  setUpdatesEnabled(false);
  OpenFolderRow(ws_, *this, index);
  FlushPending();
  setUpdatesEnabled(true);
  filling_ = false;
}

void FileListView::mousePressEvent(QMouseEvent* e) {
  // The base class goes first, so that a right click on an unselected row selects it before the
  // menu opens.
  QTreeWidget::mousePressEvent(e);
  if (e->button() == Qt::RightButton)
    recoverMenu_->popup(viewport()->mapToGlobal(e->position().toPoint()));
}

}  // namespace tvo::ui
