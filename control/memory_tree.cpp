#include "control/memory_tree.h"

#include <algorithm>

namespace tvo {

std::vector<TreeItem>& MemoryTree::ChildList(TreeItem parent) {
  return parent == 0 ? top_ : nodes_.at(parent).children;
}

const std::vector<TreeItem>* MemoryTree::ChildListOf(TreeItem parent) const {
  if (parent == 0) return &top_;
  auto it = nodes_.find(parent);
  return it == nodes_.end() ? nullptr : &it->second.children;
}

const MemoryTree::Node* MemoryTree::Find(TreeItem item) const {
  auto it = nodes_.find(item);
  return it == nodes_.end() ? nullptr : &it->second;
}

TreeItem MemoryTree::InsertItem(TreeItem parent, TreeItem after, const std::string& text,
                                int image, int selectedImage) {
  if (parent != 0 && !Exists(parent)) return 0;
  TreeItem item = next_++;
  Node n;
  n.parent = parent;
  n.text = text;
  n.image = image;
  n.selectedImage = selectedImage;
  nodes_.emplace(item, std::move(n));
  std::vector<TreeItem>& list = ChildList(parent);
  // After a node that is not a child of parent (or TVI_LAST): at the end.
  auto pos = std::find(list.begin(), list.end(), after);
  if (after == kTreeLast || pos == list.end())
    list.push_back(item);
  else
    list.insert(pos + 1, item);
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
  const std::vector<TreeItem>* list = ChildListOf(item);
  return (list && !list->empty()) ? list->front() : 0;
}

TreeItem MemoryTree::GetNextSibling(TreeItem item) const {
  const Node* n = Find(item);
  if (!n) return 0;
  const std::vector<TreeItem>* list = ChildListOf(n->parent);
  if (!list) return 0;
  auto pos = std::find(list->begin(), list->end(), item);
  if (pos == list->end() || pos + 1 == list->end()) return 0;
  return *(pos + 1);
}

std::vector<TreeItem> MemoryTree::Children(TreeItem item) const {
  const std::vector<TreeItem>* list = ChildListOf(item);
  return list ? *list : std::vector<TreeItem>{};
}

void MemoryTree::Erase(TreeItem item) {
  // Without recursion: a scan of a damaged volume can nest folders very deep.
  std::vector<TreeItem> todo{item};
  while (!todo.empty()) {
    TreeItem n = todo.back();
    todo.pop_back();
    auto it = nodes_.find(n);
    if (it == nodes_.end()) continue;
    todo.insert(todo.end(), it->second.children.begin(), it->second.children.end());
    if (selected_ == n) selected_ = 0;
    nodes_.erase(it);
  }
}

void MemoryTree::DeleteItem(TreeItem item) {
  const Node* n = Find(item);
  if (!n) return;
  std::vector<TreeItem>& list = ChildList(n->parent);
  list.erase(std::remove(list.begin(), list.end(), item), list.end());
  bool hadSelection = selected_ != 0;
  Erase(item);
  if (hadSelection && selected_ == 0 && onSelectionChanged) onSelectionChanged();
}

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
  if (item != 0 && !Exists(item)) return;
  if (item == selected_) return;
  selected_ = item;
  if (onSelectionChanged) onSelectionChanged();
}

std::string MemoryTree::Dump(TreeItem item) const {
  std::string out;
  std::function<void(TreeItem, int)> walk = [&](TreeItem parent, int level) {
    const std::vector<TreeItem>* list = ChildListOf(parent);
    if (!list) return;
    for (TreeItem c : *list) {
      const Node& n = nodes_.at(c);
      out += std::string(static_cast<size_t>(level) * 2, ' ') + n.text + " [" +
             std::to_string(n.image) + "/" + std::to_string(n.selectedImage) + "]\n";
      walk(c, level + 1);
    }
  };
  walk(item, 0);
  return out;
}

}  // namespace tvo
