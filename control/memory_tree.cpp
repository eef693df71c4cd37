/*
 * Keeps every node twice: as a record in nodes_ under its handle, and as that handle in its
 * parent's child list, or in top_ for parent 0. The record's self iterator points at the list
 * entry, so siblings are found and entries removed without a search; std::list keeps it valid
 * while other entries come and go. Inserting and deleting must change both places together. Handle
 * 0 stands for no item, and unknown handles give neutral results instead of errors.
 */
#include "control/memory_tree.h"

#include <utility>

namespace tvo {

std::list<TreeItem>* MemoryTree::ChildList(TreeItem parent) {
  // A null result means an unknown parent, which InsertItem refuses; a known one without children
  // gives an empty list.
  if (parent == 0) return &top_;
  auto it = nodes_.find(parent);
  return it == nodes_.end() ? nullptr : &it->second.children;
}

const std::list<TreeItem>* MemoryTree::ChildList(TreeItem parent) const {
  if (parent == 0) return &top_;
  auto it = nodes_.find(parent);
  return it == nodes_.end() ? nullptr : &it->second.children;
}

const MemoryTree::Node* MemoryTree::Find(TreeItem item) const {
  auto it = nodes_.find(item);
  return it == nodes_.end() ? nullptr : &it->second;
}

TreeItem MemoryTree::InsertItem(TreeItem parent, TreeItem after, const std::string& text, int image,
                                int selectedImage) {
  std::list<TreeItem>* list = ChildList(parent);
  if (list == nullptr) return 0;
  // The counter is not set back by deletions, so an old handle finds nothing rather than a newer
  // node.
  const TreeItem item = next_++;
  // After a node that is not a child of parent (or kTreeLast): at the end.
  auto pos = list->end();
  if (after != kTreeLast) {
    const Node* a = Find(after);
    // With children 5 and 8 and after = 5, the position is that of 8, and the new item lands
    // between them.
    if (a != nullptr && a->parent == parent) pos = std::next(a->self);
  }
  Node n;
  n.parent = parent;
  n.text = text;
  n.image = image;
  n.selectedImage = selectedImage;
  // The list entry is made first because the record has to store its iterator.
  n.self = list->insert(pos, item);
  nodes_.emplace(item, std::move(n));
  return item;
}

void MemoryTree::SetItemData(TreeItem item, uint32_t data) {
  auto it = nodes_.find(item);
  if (it != nodes_.end()) it->second.data = data;
}

uint32_t MemoryTree::GetItemData(TreeItem item) const {
  const Node* n = Find(item);
  return n ? n->data : 0;
}

std::string MemoryTree::GetItemText(TreeItem item) const {
  const Node* n = Find(item);
  return n ? n->text : std::string();
}

int MemoryTree::GetItemImage(TreeItem item) const {
  const Node* n = Find(item);
  // 0 is a picture in use, so an unknown item answers -1.
  return n ? n->image : -1;
}

int MemoryTree::GetSelectedImage(TreeItem item) const {
  const Node* n = Find(item);
  return n ? n->selectedImage : -1;
}

TreeItem MemoryTree::GetParent(TreeItem item) const {
  const Node* n = Find(item);
  return n ? n->parent : 0;
}

TreeItem MemoryTree::GetChild(TreeItem item) const {
  const std::list<TreeItem>* list = ChildList(item);
  return (list && !list->empty()) ? list->front() : 0;
}

TreeItem MemoryTree::GetLastChild(TreeItem item) const {
  const std::list<TreeItem>* list = ChildList(item);
  return (list && !list->empty()) ? list->back() : 0;
}

TreeItem MemoryTree::GetNextSibling(TreeItem item) const {
  const Node* n = Find(item);
  if (!n) return 0;
  const std::list<TreeItem>* list = ChildList(n->parent);
  auto next = std::next(n->self);
  // The end to compare with belongs to the parent's list, not to the item's own children.
  return next == list->end() ? 0 : *next;
}

std::vector<TreeItem> MemoryTree::Children(TreeItem item) const {
  const std::list<TreeItem>* list = ChildList(item);
  return list ? std::vector<TreeItem>(list->begin(), list->end()) : std::vector<TreeItem>{};
}

// Removes the records of a whole subtree but not the item's entry in its parent's list; DeleteItem
// takes that out beforehand.
void MemoryTree::Erase(TreeItem item) {
  // Without recursion: a scan of a damaged volume can nest folders very deep.
  std::vector<TreeItem> todo{item};
  while (!todo.empty()) {
    TreeItem n = todo.back();
    todo.pop_back();
    auto it = nodes_.find(n);
    if (it == nodes_.end()) continue;
    // The children are queued before the record is erased, as their list disappears with it.
    todo.insert(todo.end(), it->second.children.begin(), it->second.children.end());
    if (selected_ == n) selected_ = 0;
    nodes_.erase(it);
  }
}

void MemoryTree::DeleteItem(TreeItem item) {
  const Node* n = Find(item);
  if (!n) return;
  // This must precede Erase, which destroys the record n points to, and self with it.
  ChildList(n->parent)->erase(n->self);
  const bool hadSelection = selected_ != 0;
  Erase(item);
  // Reported once, after the subtree is gone, so the handler meets a consistent tree. A selection
  // outside the subtree causes no call.
  if (hadSelection && selected_ == 0 && onSelectionChanged) onSelectionChanged();
}

// Unlike DeleteItem, this drops the selection without calling onSelectionChanged.
void MemoryTree::DeleteAllItems() {
  nodes_.clear();
  top_.clear();
  selected_ = 0;
}

void MemoryTree::Expand(TreeItem item) {
  auto it = nodes_.find(item);
  if (it != nodes_.end()) it->second.expanded = true;
}

void MemoryTree::Collapse(TreeItem item) {
  auto it = nodes_.find(item);
  if (it != nodes_.end()) it->second.expanded = false;
}

bool MemoryTree::IsExpanded(TreeItem item) const {
  const Node* n = Find(item);
  return n && n->expanded;
}

void MemoryTree::SelectItem(TreeItem item) {
  // 0 is let through and clears the selection, while an unknown handle changes nothing.
  if (item != 0 && !Exists(item)) return;
  if (item == selected_) return;
  // Set before the call, so that the handler reads the new selection.
  selected_ = item;
  if (onSelectionChanged) onSelectionChanged();
}

std::string MemoryTree::Dump(TreeItem item) const {
  std::string out;
  // (node, level) in pre-order, without recursion.
  std::vector<std::pair<TreeItem, int>> todo;
  auto pushChildren = [&](TreeItem parent, int level) {
    const std::list<TreeItem>* list = ChildList(parent);
    if (!list) return;
    // Pushed in reverse because the last one is popped first: for A and B, A and all below it come
    // out before B.
    for (auto it = list->rbegin(); it != list->rend(); ++it) todo.emplace_back(*it, level);
  };
  pushChildren(item, 0);
  while (!todo.empty()) {
    auto [n, level] = todo.back();
    todo.pop_back();
    const Node& node = nodes_.at(n);
    // Each level indents by two spaces. The item passed to Dump has no line itself; its children
    // are level 0.
    out += std::string(static_cast<size_t>(level) * 2, ' ') + node.text + " [" +
           std::to_string(node.image) + "/" + std::to_string(node.selectedImage) + "]\n";
    pushChildren(n, level + 1);
  }
  return out;
}

}  // namespace tvo
