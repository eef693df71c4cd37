// A tree control in memory: the drive tree of the command-line front end and of
// the tests. It keeps what the window's tree keeps (texts, icons, item data, the
// expanded state and the selection) and reports a selection change the way the
// window does, through the callback. Every primitive but DeleteItem takes constant
// time, so a scan that adds many folder nodes stays linear.
#pragma once

#include <cstdint>
#include <functional>
#include <list>
#include <string>
#include <unordered_map>
#include <vector>

#include "scan/user_interface.h"

namespace tvo {

class MemoryTree : public ITreeSurface {
 public:
  struct Node {
    TreeItem parent = 0;
    std::list<TreeItem> children;
    std::list<TreeItem>::iterator self;  // this node's place in its parent's list
    std::string text;
    int image = -1;
    int selectedImage = -1;
    uint32_t data = 0;
    bool expanded = false;
  };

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
  TreeItem GetSelectedItem() const override { return selected_; }
  void EnsureVisible(TreeItem) override {}

  // Called after every change of the selection.
  std::function<void()> onSelectionChanged;

  bool Exists(TreeItem item) const { return nodes_.count(item) != 0; }
  const Node* Find(TreeItem item) const;
  bool IsExpanded(TreeItem item) const;
  int GetSelectedImage(TreeItem item) const;
  std::vector<TreeItem> Children(TreeItem item) const;
  // The subtree below item, one line per node: two blanks per level, the text, and
  // the icon pair in brackets, e.g. "  DIR [3/0]". For tests and debugging.
  std::string Dump(TreeItem item = 0) const;

 private:
  void Erase(TreeItem item);
  std::list<TreeItem>* ChildList(TreeItem parent);
  const std::list<TreeItem>* ChildList(TreeItem parent) const;

  std::unordered_map<TreeItem, Node> nodes_;
  std::list<TreeItem> top_;
  TreeItem next_ = 1;
  TreeItem selected_ = 0;
};

}  // namespace tvo
