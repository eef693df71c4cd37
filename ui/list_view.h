// FileListView: the deleted-file list (right pane), a report list with several
// rows selectable. ShowFolder's logic lives in control/; this widget gives it the
// list control's primitives. Rows appended while a folder is filled are kept aside
// and handed to the widget in one batch, so a folder of 50,000 entries fills fast.
#pragma once

#include <QTreeWidget>
#include <vector>

#include "control/folder_list.h"
#include "control/workspace.h"
#include "scan/user_interface.h"

class QMenu;

namespace tvo::ui {

class FileListView : public QTreeWidget, public IListSurface {
  Q_OBJECT
 public:
  static constexpr int kEntryRole = Qt::UserRole;      // the entry index of the row
  static constexpr int kImageRole = Qt::UserRole + 1;  // the picture index

  // ws: the workspace whose finds the list shows.
  explicit FileListView(Workspace& ws, QWidget* parent = nullptr);

  // Fills the list with the entries of the folder (ShowFolder of control/).
  void ShowFolder(int driveIndex, int64_t folderIndex);
  void SetColumns(ColumnSet columns);
  void SelectAll();  // 32816: every row, folders too
  std::vector<int64_t> SelectedEntryIndices();

  // The list's context menu ("恢复", command 1003).
  QMenu* RecoverMenu() const { return recoverMenu_; }

  int RowCount();
  QTreeWidgetItem* Row(int row);

  // IListSurface
  void ClearList() override;
  void InsertColumn(int column, const std::string& title, int width) override;
  void SetColumnWidth(int column, int width) override;
  void InsertRow(int row, const std::string& text) override;
  void SetRowPictureAndEntry(int row, int picture, int64_t entryIndex) override;
  void SetCell(int row, int column, const std::string& text) override;

 protected:
  void mouseDoubleClickEvent(QMouseEvent* e) override;
  void mousePressEvent(QMouseEvent* e) override;

 private:
  Workspace& ws_;
  QTreeWidgetItem* RowItem(int row);
  void FlushPending();

  std::vector<QTreeWidgetItem*> pending_;  // rows not yet handed to the widget
  QStringList titles_;
  std::vector<int> widths_;
  QMenu* recoverMenu_;
  bool filling_ = false;
};

}  // namespace tvo::ui
