// TargetFolderDialog: the folder that receives recovered files. The user
// types a path or clicks it together: the left list holds the file systems that
// the user may write to (in place of drive letters), the right list the folders
// of the current folder. Its only results are the target folder it was given (what
// was typed at OK) and whether it ended with Cancel.
#pragma once

#include <QDialog>
#include <QListWidget>
#include <QStringList>
#include <string>

#include "os/output_files.h"

class QLineEdit;

namespace tvo::ui {

inline constexpr int kSourceDrives = 1;
inline constexpr int kSourceFolders = 2;

class FolderListView : public QListWidget {
  Q_OBJECT
 public:
  // mode 0: the list of file systems; mode 1: the folder list.
  // check tells the file systems on the drive excludedDrive (none: '\0').
  FolderListView(const TargetDriveCheck& check, char excludedDrive, int mode, QWidget* parent,
                 QLineEdit* edit, int sourceMask);

  bool Refresh(const QString& filter);
  void LinkTo(FolderListView* folderList) { folderList_ = folderList; }
  void SetLinked() { linked_ = true; }

  const QString& Path() const { return path_; }
  const QString& PreviousPath() const { return previousPath_; }
  bool HasSubfolders() const { return hasSubfolders_; }

  // The writable file systems offered in place of drives: valid, ready, not
  // read-only, not a pseudo file system, not on the drive with that letter.
  static QStringList WritableMountPoints(const TargetDriveCheck& check, char excludedDrive);

 private:
  void OnSelectionChanged();
  bool LooksForSubfolders() const;
  QStringList AskSource(int source) const;

  const TargetDriveCheck& check_;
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
  FolderListView* folderList_ = nullptr;
};

class TargetFolderDialog : public QDialog {
  Q_OBJECT
 public:
  // OK writes what was typed into targetFolder (also when its checks then refuse
  // it); check and scannedLetter ('\0': none) keep the scanned drive out.
  TargetFolderDialog(std::string& targetFolder, const TargetDriveCheck& check, char scannedLetter,
                     QWidget* parent = nullptr);
  // The dialog ended with Cancel.
  bool Cancelled() const { return cancelled_; }

  QLineEdit* Edit() const { return edit_; }
  FolderListView* DriveList() const { return driveList_; }
  FolderListView* FolderList() const { return folderList_; }

  void OnOK();
  void OnCancel();

  void accept() override { OnOK(); }
  void reject() override { OnCancel(); }

 private:
  std::string& targetFolder_;
  const TargetDriveCheck& check_;
  char scannedLetter_;
  bool cancelled_ = false;
  QLineEdit* edit_;
  FolderListView* driveList_;
  FolderListView* folderList_;
};

}  // namespace tvo::ui
