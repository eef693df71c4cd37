// The list of finds over a FindsProxy: headers that sort, check boxes that mark,
// and the keys of a file list (Space marks the selected rows, Enter opens a folder
// row, Backspace asks for the parent folder).
#pragma once

#include <QTreeView>
#include <vector>

#include "ui/finds_model.h"

namespace tvo::ui {

class FindsListView : public QTreeView {
  Q_OBJECT
 public:
  explicit FindsListView(QWidget* parent = nullptr);

  // Shows the proxy's rows; the path column only while the proxy spans folders.
  void SetFinds(FindsProxy* finds);
  FindsProxy* Finds() const { return finds_; }

  // The model rows (FindsModel) of the selected rows, in view order.
  std::vector<int> SelectedModelRows() const;
  // Space: marks the selected rows, or unmarks them when all of them are marked.
  void ToggleMarksOfSelection();

 signals:
  // Enter or a double click on a folder row: its table index.
  void folderOpened(qlonglong tableIndex);
  // Backspace.
  void parentWanted();

 protected:
  void keyPressEvent(QKeyEvent* event) override;

 private:
  void OpenIfFolder(const QModelIndex& index);
  void ShowPathColumnAsScoped();

  FindsProxy* finds_ = nullptr;
};

}  // namespace tvo::ui
