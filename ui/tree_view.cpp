#include "ui/tree_view.h"

#include <QHeaderView>
#include <QMenu>
#include <QMouseEvent>
#include <algorithm>

#include "control/drive_tree.h"
#include "ui/command_ids.h"
#include "ui/icons.h"
#include "ui/ui_texts.h"

namespace tvo::ui {

namespace {
// Marks a stretch of program-made changes and ends it on every way out of the scope. It counts
// instead of setting a flag, so the end of an inner guard does not lift an outer one.
struct Programmatic {
  explicit Programmatic(int& n) : n_(n) { ++n_; }
  ~Programmatic() { --n_; }
  int& n_;
};
}  // namespace

DriveTreeView::DriveTreeView(Workspace& ws, QWidget* parent) : QTreeWidget(parent), ws_(ws) {
  setObjectName(QStringLiteral("DriveTreeView"));
  setColumnCount(1);
  header()->hide();
  // Long names and notes are not cut short: the column grows to the widest node
  // inserted (kept as nodes come, without measuring the whole tree again) and the
  // pane scrolls sideways.
  header()->setStretchLastSection(false);
  setRootIsDecorated(true);
  setSelectionMode(QAbstractItemView::SingleSelection);
  setUniformRowHeights(true);
  setIconSize(QSize(16, 16));
  setContextMenuPolicy(Qt::PreventContextMenu);
  setExpandsOnDoubleClick(true);

  driveMenu_ = new QMenu(this);
  driveMenu_->setObjectName(QStringLiteral("menu132-0"));
  QAction* scan = driveMenu_->addAction(UiText(TextId::kTreeScanCommand));
  scan->setData(Number(CommandId::kScanContextDrive));
  connect(scan, &QAction::triggered, this,
          [this] { RunScanRequest([this] { OnScanContextDrive(ws_); }); });

  connect(this, &QTreeWidget::itemExpanded, this, &DriveTreeView::OnItemExpanded);
  connect(this, &QTreeWidget::currentItemChanged, this,
          [this](QTreeWidgetItem* current, QTreeWidgetItem*) { OnSelChanged(current); });
}

void DriveTreeView::RunScanRequest(const std::function<void()>& request) {
  if (runner_)
    runner_(request);
  else
    request();
}

// --- the user's actions

void DriveTreeView::OnItemExpanded(QTreeWidgetItem* item) {
  if (programmatic_) return;
  if (OnTreeItemExpanding(ws_)) {
    // A first scan runs: the expansion is refused.
    Programmatic p(programmatic_);
    item->setExpanded(false);
    return;
  }
  const TreeItem node = Handle(item);
  RunScanRequest([this, node] { OnTreeItemExpanded(ws_, node, true); });
}

void DriveTreeView::OnSelChanged(QTreeWidgetItem* current) {
  if (current) OnTreeSelectionChanged(ws_);
}

bool DriveTreeView::OnIconOrLabel(QTreeWidgetItem* item, const QPoint& pos) const {
  const QRect row = visualItemRect(item);
  if (!row.contains(pos)) return false;
  // The icon and the label's text: what lies right of them is the row's empty rest.
  const int labelRight =
      row.left() + iconSize().width() + 10 + fontMetrics().horizontalAdvance(item->text(0));
  return pos.x() >= row.left() && pos.x() <= labelRight;
}

void DriveTreeView::mousePressEvent(QMouseEvent* e) {
  if (e->button() != Qt::RightButton) {
    QTreeWidget::mousePressEvent(e);
    return;
  }
  // A right click picks the node for the context command but does not select it.
  const QPoint pos = e->position().toPoint();
  QTreeWidgetItem* item = itemAt(pos);
  if (OnTreeRightClick(ws_, Handle(item), item && OnIconOrLabel(item, pos)))
    driveMenu_->popup(viewport()->mapToGlobal(pos));
}

// --- the tree control's primitives

TreeItem DriveTreeView::InsertItem(TreeItem parent, TreeItem after, const std::string& text,
                                   int image, int selectedImage) {
  auto* item = new QTreeWidgetItem;
  item->setText(0, QString::fromUtf8(text.c_str()));
  item->setIcon(0, TreeIcon(image, selectedImage));
  item->setData(0, kImageRole, image);
  item->setData(0, kSelectedImageRole, selectedImage);
  item->setData(0, kDataRole, 0u);
  QTreeWidgetItem* p = parent ? Item(parent) : invisibleRootItem();
  int at = p->childCount();
  if (after != kTreeLast) {
    const int i = p->indexOfChild(Item(after));
    if (i >= 0) at = i + 1;  // otherwise at the end of the parent's children
  }
  Programmatic guard(programmatic_);
  p->insertChild(at, item);
  int depth = 0;
  for (QTreeWidgetItem* up = item->parent(); up; up = up->parent()) ++depth;
  const int width = (depth + 1) * indentation() + iconSize().width() + kTextMargin +
                    fontMetrics().horizontalAdvance(item->text(0));
  if (width > contentWidth_) {
    contentWidth_ = width;
    FitColumn();
  }
  return Handle(item);
}

void DriveTreeView::FitColumn() {
  header()->resizeSection(0, std::max(contentWidth_, viewport()->width()));
}

void DriveTreeView::resizeEvent(QResizeEvent* e) {
  QTreeWidget::resizeEvent(e);
  FitColumn();
}

void DriveTreeView::SetItemData(TreeItem item, uint32_t data) {
  if (item) Item(item)->setData(0, kDataRole, data);
}

uint32_t DriveTreeView::GetItemData(TreeItem item) const {
  return item ? Item(item)->data(0, kDataRole).toUInt() : 0;
}

std::string DriveTreeView::GetItemText(TreeItem item) const {
  return item ? Item(item)->text(0).toStdString() : std::string();
}

int DriveTreeView::GetItemImage(TreeItem item) const {
  return item ? Item(item)->data(0, kImageRole).toInt() : -1;
}

int DriveTreeView::GetItemSelectedImage(TreeItem item) const {
  return item ? Item(item)->data(0, kSelectedImageRole).toInt() : -1;
}

TreeItem DriveTreeView::GetParent(TreeItem item) const {
  return item ? Handle(Item(item)->parent()) : 0;
}

TreeItem DriveTreeView::GetChild(TreeItem item) const {
  QTreeWidgetItem* p = item ? Item(item) : invisibleRootItem();
  return p->childCount() ? Handle(p->child(0)) : 0;
}

TreeItem DriveTreeView::GetNextSibling(TreeItem item) const {
  if (!item) return 0;
  QTreeWidgetItem* it = Item(item);
  QTreeWidgetItem* p = it->parent() ? it->parent() : invisibleRootItem();
  const int i = p->indexOfChild(it);
  return i >= 0 && i + 1 < p->childCount() ? Handle(p->child(i + 1)) : 0;
}

TreeItem DriveTreeView::GetLastChild(TreeItem item) const {
  QTreeWidgetItem* p = item ? Item(item) : invisibleRootItem();
  const int n = p->childCount();
  return n ? Handle(p->child(n - 1)) : 0;
}

void DriveTreeView::DeleteItem(TreeItem item) {
  if (!item) return;
  Programmatic guard(programmatic_);
  delete Item(item);
}

void DriveTreeView::DeleteAllItems() {
  Programmatic guard(programmatic_);
  clear();
  contentWidth_ = 0;
  FitColumn();
}

void DriveTreeView::Expand(TreeItem item) {
  if (!item) return;
  Programmatic guard(programmatic_);
  Item(item)->setExpanded(true);
}

void DriveTreeView::Collapse(TreeItem item) {
  if (!item) return;
  Programmatic guard(programmatic_);
  Item(item)->setExpanded(false);
}

void DriveTreeView::SelectItem(TreeItem item) {
  // Reported like a click: currentItemChanged reaches OnSelChanged.
  setCurrentItem(item ? Item(item) : nullptr);
}

TreeItem DriveTreeView::GetSelectedItem() const { return Handle(currentItem()); }

void DriveTreeView::EnsureVisible(TreeItem item) {
  if (!item) return;
  Programmatic guard(programmatic_);
  for (QTreeWidgetItem* p = Item(item)->parent(); p; p = p->parent()) p->setExpanded(true);
  scrollToItem(Item(item));
}

}  // namespace tvo::ui
