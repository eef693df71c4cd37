// DriveTreeView: the drive tree (left pane). The tree logic lives in control/
// (FillDriveTree, AddFoundFolders, SelectFolderEntry, ScanDrive); this widget gives
// it the tree control's primitives and turns the user's expand, select and
// right-click into its handlers.
#pragma once

#include <QTreeWidget>
#include <functional>

#include "control/workspace.h"
#include "scan/user_interface.h"

class QMenu;

namespace tvo::ui {

class DriveTreeView : public QTreeWidget, public ITreeSurface {
  Q_OBJECT
 public:
  static constexpr int kDataRole = Qt::UserRole;       // the 32-bit item data
  static constexpr int kImageRole = Qt::UserRole + 1;  // picture index, normal state
  static constexpr int kSelectedImageRole = Qt::UserRole + 2;

  // ws: the workspace whose scans the tree starts and shows.
  explicit DriveTreeView(Workspace& ws, QWidget* parent = nullptr);

  // A scan request (an expansion, the context menu's scan) runs through this hook, so
  // that the frame shows what the scan reports from its timer.
  using ScanRunner = std::function<void(const std::function<void()>& request)>;
  void SetScanRunner(ScanRunner runner) { runner_ = std::move(runner); }

  // ITreeSurface
  TreeItem InsertItem(TreeItem parent, TreeItem after, const std::string& text, int image,
                      int selectedImage) override;
  void SetItemData(TreeItem item, uint32_t data) override;
  uint32_t GetItemData(TreeItem item) const override;
  std::string GetItemText(TreeItem item) const override;
  int GetItemImage(TreeItem item) const override;
  TreeItem GetParent(TreeItem item) const override;
  TreeItem GetChild(TreeItem item) const override;
  TreeItem GetNextSibling(TreeItem item) const override;
  TreeItem GetLastChild(TreeItem item) const override;
  void DeleteItem(TreeItem item) override;
  void DeleteAllItems() override;
  void Expand(TreeItem item) override;
  void Collapse(TreeItem item) override;
  void SelectItem(TreeItem item) override;
  TreeItem GetSelectedItem() const override;
  void EnsureVisible(TreeItem item) override;

  int GetItemSelectedImage(TreeItem item) const;
  static QTreeWidgetItem* Item(TreeItem item) { return reinterpret_cast<QTreeWidgetItem*>(item); }
  static TreeItem Handle(QTreeWidgetItem* item) { return reinterpret_cast<TreeItem>(item); }

  // The drive's context menu; visible after a right click on a drive node.
  QMenu* DriveMenu() const { return driveMenu_; }

 protected:
  void mousePressEvent(QMouseEvent* e) override;
  void resizeEvent(QResizeEvent* e) override;

 private:
  Workspace& ws_;
  void OnItemExpanded(QTreeWidgetItem* item);
  void OnSelChanged(QTreeWidgetItem* current);
  void RunScanRequest(const std::function<void()>& request);
  bool OnIconOrLabel(QTreeWidgetItem* item, const QPoint& pos) const;
  void FitColumn();  // the column as wide as the widest node, at least the pane

  static constexpr int kTextMargin = 12;  // around the icon and after the text
  int contentWidth_ = 0;

  ScanRunner runner_;
  QMenu* driveMenu_;
  int programmatic_ = 0;  // expand/collapse by the program: not the user's request
};

}  // namespace tvo::ui
