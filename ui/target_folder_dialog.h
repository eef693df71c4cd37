// CTargetFolderDialog: the folder that receives recovered files. The user
// types a path or clicks it together: the left list holds the file systems that
// the user may write to (in place of drive letters), the right list the folders
// of the current folder. Its only results are the document's m_szTargetFolder and
// m_bTargetDialogCancelled.
#pragma once

#include <QDialog>
#include <QListWidget>
#include <QStringList>

class QLineEdit;

namespace tvo::ui {

inline constexpr int kSourceDrives = 1;
inline constexpr int kSourceFolders = 2;

class CFolderListCtrl : public QListWidget {
  Q_OBJECT
 public:
  // mode 0: the list of file systems; mode 1: the folder list.
  CFolderListCtrl(char excludedDrive, int mode, QWidget* parent, QLineEdit* edit,
                  int sourceMask);

  bool Refresh(const QString& filter);
  void LinkTo(CFolderListCtrl* folderList) { folderList_ = folderList; }
  void SetLinked() { linked_ = true; }

  const QString& Path() const { return path_; }
  const QString& PreviousPath() const { return previousPath_; }
  bool HasSubfolders() const { return hasSubfolders_; }

  // The writable file systems offered in place of drives: valid, ready, not
  // read-only, not a pseudo file system, not on the drive with that letter.
  static QStringList WritableMountPoints(char excludedDrive);

 private:
  void OnSelectionChanged();
  bool LooksForSubfolders() const;
  QStringList AskSource(int source) const;

  int mode_;
  char excludedDrive_;
  int sourceMask_;
  QLineEdit* edit_;
  QString path_;
  QString previousPath_;
  QString filter_ = QStringLiteral("*.*");
  bool hasSubfolders_ = false;
  bool linked_ = false;
  bool suppress_ = false;
  bool filling_ = false;
  CFolderListCtrl* folderList_ = nullptr;
};

class CTargetFolderDialog : public QDialog {
  Q_OBJECT
 public:
  explicit CTargetFolderDialog(QWidget* parent = nullptr);

  QLineEdit* Edit() const { return edit_; }
  CFolderListCtrl* DriveList() const { return driveList_; }
  CFolderListCtrl* FolderList() const { return folderList_; }

  void OnOK();
  void OnCancel();

  void accept() override { OnOK(); }
  void reject() override { OnCancel(); }

 private:
  QLineEdit* edit_;
  CFolderListCtrl* driveList_;
  CFolderListCtrl* folderList_;
};

}  // namespace tvo::ui
