/*
 * Finds the help page on disk and opens it with the desktop's handler. A page shipped with the
 * program is preferred; otherwise the built-in one is copied once to the temporary folder, and the
 * copy is removed when the application object is destroyed.
 */
#include "ui/help.h"

#include <QCoreApplication>
#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <QUrl>

// Stands outside the namespace because Q_INIT_RESOURCE cannot be used inside one.
static void InitHelpResource() {
  static const bool done = [] {
    Q_INIT_RESOURCE(help);
    return true;
  }();
  (void)done;
}

namespace tvo::ui {

namespace {
QString& HelpCopy() {
  static QString path;
  return path;
}
// The path is empty unless this process made a copy, so a file made by another is not deleted.
void RemoveHelpCopy() {
  if (!HelpCopy().isEmpty()) QFile::remove(HelpCopy());
}
}  // namespace

QString HelpPagePath() {
  const QString dir = QCoreApplication::applicationDirPath();
  const QString candidates[] = {
      dir + QStringLiteral("/help/trovanto-help.html"),
      dir + QStringLiteral("/../share/trovanto/help/trovanto-help.html"),
  };
  // Looked up again on each call, so a shipped page wins even after a copy was made.
  for (const QString& c : candidates)
    if (QFileInfo(c).isFile()) return QFileInfo(c).canonicalFilePath();

  // Made once per process, as a new file of our own: never written through
  // something that is already there.
  static const QString copy = [] {
    InitHelpResource();
    QFile page(QStringLiteral(":/trovanto/help/trovanto-help.html"));
    const QString temp = QStandardPaths::writableLocation(QStandardPaths::TempLocation);
    if (temp.isEmpty() || !page.open(QIODevice::ReadOnly)) return QString();
    const QString out = QDir(temp).filePath(
        QStringLiteral("trovanto-help-%1.html").arg(QCoreApplication::applicationPid()));
    QFile file(out);
    // NewOnly makes the open fail if the name is taken. The empty result is then kept for the rest
    // of the process.
    if (!file.open(QIODevice::WriteOnly | QIODevice::NewOnly)) return QString();
    file.write(page.readAll());
    HelpCopy() = out;
    qAddPostRoutine(RemoveHelpCopy);  // the copy goes when the program ends
    return out;
  }();
  return copy;
}

void OpenHelpPage() {
  const QString path = HelpPagePath();
  if (!path.isEmpty()) QDesktopServices::openUrl(QUrl::fromLocalFile(path));
}

}  // namespace tvo::ui
