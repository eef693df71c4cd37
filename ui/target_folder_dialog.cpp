#include "ui/target_folder_dialog.h"

#include <sys/stat.h>
#include <sys/types.h>

#include <QDialogButtonBox>
#include <QDir>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStorageInfo>
#include <QVBoxLayout>
#include <cerrno>
#include <string>

#include "os/output_files.h"
#include "ui/icons.h"
#include "ui/message_box.h"
#include "ui/ui_texts.h"

namespace tvo::ui {

namespace {

// The type must match a name completely: "fuse.portal" is dropped while another "fuse." type is
// still offered. tmpfs is not listed, so a writable one outside the system areas stays on offer.
bool PseudoFileSystem(const QByteArray& type) {
  static const char* const kPseudo[] = {
      "proc",        "sysfs",       "devtmpfs",     "devpts",     "cgroup",
      "cgroup2",     "securityfs",  "pstore",       "debugfs",    "tracefs",
      "configfs",    "fusectl",     "mqueue",       "hugetlbfs",  "bpf",
      "autofs",      "binfmt_misc", "efivarfs",     "rpc_pipefs", "nsfs",
      "ramfs",       "selinuxfs",   "squashfs",     "iso9660",    "fuse.gvfsd-fuse",
      "fuse.portal", "nfsd",        "overlay-lower"};
  for (const char* p : kPseudo)
    if (type == p) return true;
  return false;
}

// Mounts of the system's own trees: not a place for recovered files.
bool SystemArea(const QString& root) {
  static const char* const kAreas[] = {"/proc", "/sys", "/dev", "/run", "/boot/efi"};
  for (const char* a : kAreas) {
    const QString area = QString::fromLatin1(a);
    // The added slash keeps the match to whole path parts: "/dev/shm" belongs to "/dev", but
    // "/devel" does not.
    if (root == area || root.startsWith(area + QLatin1Char('/'))) return true;
  }
  return false;
}

// stat() follows symbolic links, so a link whose target is gone counts as missing, as does a path
// that cannot be examined.
bool Exists(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0;
}

}  // namespace

// --- FolderListView

FolderListView::FolderListView(const TargetDriveCheck& check, char excludedDrive, int mode,
                               QWidget* parent, QLineEdit* edit, int sourceMask)
    : QListWidget(parent),
      check_(check),
      mode_(mode),
      excludedDrive_(excludedDrive),
      sourceMask_(sourceMask),
      edit_(edit) {
  setObjectName(mode == 0 ? QStringLiteral("driveList") : QStringLiteral("folderList"));
  setSelectionMode(QAbstractItemView::SingleSelection);
  setIconSize(QSize(16, 16));
  connect(this, &QListWidget::itemSelectionChanged, this, &FolderListView::OnSelectionChanged);
}

QStringList FolderListView::WritableMountPoints(const TargetDriveCheck& check, char excludedDrive) {
  QStringList roots;
  for (const QStorageInfo& s : QStorageInfo::mountedVolumes()) {
    if (!s.isValid() || !s.isReady() || s.isReadOnly()) continue;
    if (PseudoFileSystem(s.fileSystemType())) continue;
    const QString root = s.rootPath();
    if (SystemArea(root) || roots.contains(root)) continue;
    if (excludedDrive && check.OnScannedDrive(root.toStdString(), excludedDrive)) continue;
    roots.append(root);
  }
  roots.sort(Qt::CaseInsensitive);
  return roots;
}

bool FolderListView::LooksForSubfolders() const {
  if (path_.isEmpty()) return false;
  return !QDir(path_).entryList(QDir::Dirs | QDir::NoDotAndDotDot).isEmpty();
}

QStringList FolderListView::AskSource(int source) const {
  if (source == kSourceDrives)
    return mode_ == 0 ? WritableMountPoints(check_, excludedDrive_) : QStringList();
  if (mode_ != 1 || path_.isEmpty()) return {};
  // Hidden folders (a name that begins with ".") are left out.
  return QDir(path_).entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name | QDir::IgnoreCase);
}

bool FolderListView::Refresh(const QString& filter) {
  QString f = filter.trimmed();
  if (f.startsWith(QLatin1Char('\\')) || f.startsWith(QLatin1Char('/'))) f.remove(0, 1);
  filter_ = f.isEmpty() ? QStringLiteral("*.*") : f;

  hasSubfolders_ = LooksForSubfolders();
  if (!hasSubfolders_ && linked_ && !suppress_) {
    // A folder without subfolders: it becomes the path shown, the rows stay.
    edit_->setText(path_);
    path_ = previousPath_;
    return true;
  }
  edit_->setText(path_);
  filling_ = true;
  clear();
  bool asked = false;
  for (int source : {kSourceDrives, kSourceFolders}) {
    if (!(sourceMask_ & source)) continue;
    asked = true;
    for (const QString& text : AskSource(source)) {
      auto* row = new QListWidgetItem(source == kSourceDrives ? DriveIcon() : FolderIcon(), text);
      row->setData(Qt::UserRole, source);
      addItem(row);
    }
  }
  filling_ = false;
  return asked;
}

void FolderListView::OnSelectionChanged() {
  if (filling_) return;
  const QList<QListWidgetItem*> sel = selectedItems();
  if (sel.isEmpty()) return;
  QListWidgetItem* row = sel.first();
  const QString text = row->text();
  if (row->data(Qt::UserRole).toInt() == kSourceDrives) {
    // The drive's row does not stay selected.
    filling_ = true;
    row->setSelected(false);
    filling_ = false;
    path_ = text.endsWith(QLatin1Char('/')) ? text : text + QLatin1Char('/');
    previousPath_ = path_;
  } else {
    previousPath_ = path_;
    path_ = path_ + text + QLatin1Char('/');
  }
  if (mode_ == 0 && linked_ && folderList_) {
    folderList_->suppress_ = true;
    folderList_->path_ = path_;
    folderList_->previousPath_ = path_;
    folderList_->Refresh(folderList_->filter_);
    folderList_->suppress_ = false;
    return;
  }
  Refresh(filter_);
}

// --- TargetFolderDialog

TargetFolderDialog::TargetFolderDialog(std::string& targetFolder, const TargetDriveCheck& check,
                                       char scannedLetter, QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint),
      targetFolder_(targetFolder),
      check_(check),
      scannedLetter_(scannedLetter) {
  setObjectName(QStringLiteral("dialog162"));
  setWindowTitle(UiText(TextId::kTargetTitle));
  setModal(true);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(new QLabel(UiText(TextId::kChooseTarget), this));
  edit_ = new QLineEdit(this);
  edit_->setObjectName(QStringLiteral("edit1000"));
  edit_->setMaxLength(399);
  layout->addWidget(edit_);

  const char excluded = scannedLetter_;
  driveList_ = new FolderListView(check_, excluded, 0, this, edit_, kSourceDrives | kSourceFolders);
  driveList_->setFixedWidth(140);
  folderList_ =
      new FolderListView(check_, excluded, 1, this, edit_, kSourceDrives | kSourceFolders);
  folderList_->setMinimumWidth(330);
  auto* lists = new QHBoxLayout;
  lists->addWidget(driveList_);
  lists->addWidget(folderList_, 1);
  layout->addLayout(lists, 1);
  driveList_->Refresh(QStringLiteral("*.*"));
  driveList_->LinkTo(folderList_);
  driveList_->SetLinked();
  folderList_->SetLinked();

  auto* buttons = new QHBoxLayout;
  auto* ok = new QPushButton(UiText(TextId::kOk), this);
  ok->setObjectName(QStringLiteral("button1"));
  ok->setDefault(true);
  auto* cancel = new QPushButton(UiText(TextId::kCancel), this);
  cancel->setObjectName(QStringLiteral("button2"));
  connect(ok, &QPushButton::clicked, this, &TargetFolderDialog::OnOK);
  connect(cancel, &QPushButton::clicked, this, &TargetFolderDialog::OnCancel);
  buttons->addStretch();
  buttons->addWidget(ok);
  buttons->addStretch();
  buttons->addWidget(cancel);
  buttons->addStretch();
  layout->addLayout(buttons);
  resize(560, 420);
}

void TargetFolderDialog::OnOK() {
  const std::string text = edit_->text().toStdString();
  targetFolder_ = text;

  if (text.empty() || text[0] != '/') {
    ShowMessageBox(std::string(texts::Get(TextId::kChoosePath)), MsgIcon::kWarning);
    return;
  }
  const char letter = scannedLetter_;
  if (letter && check_.OnScannedDrive(text, letter)) {
    ShowMessageBox(std::string(texts::Get(TextId::kSameDrive)), MsgIcon::kWarning);
    return;
  }
  std::string copy = text;
  if (!copy.empty() && copy.back() == '/') copy.pop_back();
  if ((!copy.empty() && copy.back() == '/') || text.size() > 399) {
    ShowMessageBox(std::string(texts::Get(TextId::kInvalidPath)), MsgIcon::kWarning);
    return;
  }
  if (copy.empty() || Exists(copy)) {
    QDialog::accept();
    return;
  }
  // The deepest part that exists ("/" at least), then the missing levels one by one.
  size_t existing = copy.size();
  while (existing > 0) {
    existing = copy.rfind('/', existing - 1);
    if (existing == std::string::npos || existing == 0) {
      existing = 0;
      break;
    }
    if (Exists(copy.substr(0, existing))) break;
  }
  size_t pos = existing;
  while (pos < copy.size()) {
    size_t next = copy.find('/', pos + 1);
    if (next == std::string::npos) next = copy.size();
    const std::string level = copy.substr(0, next);
    if (next > pos + 1 && ::mkdir(level.c_str(), 0755) != 0 && errno != EEXIST) {
      ShowMessageBox(texts::Format(TextId::kCannotMakeFolder, {level}), MsgIcon::kWarning);
      return;
    }
    pos = next;
  }
  QDialog::accept();
}

void TargetFolderDialog::OnCancel() {
  cancelled_ = true;
  QDialog::reject();
}

}  // namespace tvo::ui
