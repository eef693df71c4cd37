// What the scan driver and the recover command need of the user interface: the
// primitives of the drive tree, the list's selection, message boxes, the target
// folder dialog and the document's title. The Qt window implements it; the CLI and
// the tests implement it over a tree in memory.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace tvo {

using TreeItem = std::uintptr_t;          // 0: none, and the root for InsertItem
inline constexpr TreeItem kTreeLast = 0;  // InsertItem "after": at the end

// What the scan does to the window's drive tree, one primitive each.
struct ITreeSurface {
  virtual ~ITreeSurface() = default;
  virtual TreeItem InsertItem(TreeItem parent, TreeItem after, const std::string& text, int image,
                              int selectedImage) = 0;
  virtual void SetItemData(TreeItem item, uint32_t data) = 0;
  virtual uint32_t GetItemData(TreeItem item) const = 0;
  virtual std::string GetItemText(TreeItem item) const = 0;
  virtual int GetItemImage(TreeItem item) const = 0;
  virtual TreeItem GetParent(TreeItem item) const = 0;  // 0 for a top-level node
  virtual TreeItem GetChild(TreeItem item) const = 0;   // first child; item 0: first top-level node
  virtual TreeItem GetNextSibling(TreeItem item) const = 0;
  // The last child of item (0 when none). Surfaces that know it at once override
  // this; walking the siblings costs a search per step in some of them.
  virtual TreeItem GetLastChild(TreeItem item) const {
    TreeItem last = 0;
    for (TreeItem c = GetChild(item); c != 0; c = GetNextSibling(c)) last = c;
    return last;
  }
  virtual void DeleteItem(TreeItem item) = 0;  // with its subtree
  virtual void DeleteAllItems() = 0;
  virtual void Expand(TreeItem item) = 0;
  virtual void Collapse(TreeItem item) = 0;
  virtual void SelectItem(TreeItem item) = 0;  // the selected node; reports the change like a click
  virtual TreeItem GetSelectedItem() const = 0;
  virtual void EnsureVisible(TreeItem item) = 0;
};

// A tree that shows nothing, for front ends and tests that need none.
struct NullTreeSurface : ITreeSurface {
  TreeItem InsertItem(TreeItem, TreeItem, const std::string&, int, int) override { return 0; }
  void SetItemData(TreeItem, uint32_t) override {}
  uint32_t GetItemData(TreeItem) const override { return 0; }
  std::string GetItemText(TreeItem) const override { return {}; }
  int GetItemImage(TreeItem) const override { return -1; }
  TreeItem GetParent(TreeItem) const override { return 0; }
  TreeItem GetChild(TreeItem) const override { return 0; }
  TreeItem GetNextSibling(TreeItem) const override { return 0; }
  void DeleteItem(TreeItem) override {}
  void DeleteAllItems() override {}
  void Expand(TreeItem) override {}
  void Collapse(TreeItem) override {}
  void SelectItem(TreeItem) override {}
  TreeItem GetSelectedItem() const override { return 0; }
  void EnsureVisible(TreeItem) override {}
};

// What ShowFolder does to the window's list of a folder's entries, one primitive each.
struct IListSurface {
  virtual ~IListSurface() = default;
  virtual void ClearList() = 0;  // rows and columns
  virtual void InsertColumn(int column, const std::string& title, int width) = 0;
  virtual void SetColumnWidth(int column, int width) = 0;
  virtual void InsertRow(int row, const std::string& text) = 0;  // column 0
  virtual void SetRowPictureAndEntry(int row, int picture, int64_t entryIndex) = 0;
  virtual void SetCell(int row, int column, const std::string& text) = 0;
};

enum class MsgIcon { kWarning, kInformation };

struct IScanUi {
  virtual ~IScanUi() = default;
  virtual ITreeSurface& Tree() = 0;
  // Fills the list with the entries of one folder (ShowFolder of the list view).
  virtual void ShowFolder(int driveIndex, int64_t folderIndex) = 0;
  // A modal box with one OK button and the application title as caption.
  virtual void MessageBox(const std::string& text, MsgIcon icon) = 0;
  virtual void SetWindowTitle(const std::string& title) = 0;
  // Runs the target folder dialog modally, starting from targetFolder. On OK it
  // writes the chosen folder there and returns true; false on Cancel.
  virtual bool RunTargetFolderDialog(std::string& targetFolder) = 0;
  // The stored entry indices of the list's selected rows, in list order.
  virtual std::vector<int64_t> SelectedEntryIndices() = 0;
};

}  // namespace tvo
