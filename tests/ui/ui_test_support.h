// Shared pieces of the window's Qt tests: the images under tests/ui/data and
// tests/data decompressed once per run, a recorder in place of the message box,
// and a fresh window, with its own workspace and drive list, for each test.
#pragma once

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QMenu>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "control/workspace.h"
#include "os/drives.h"
#include "ui/main_frame.h"
#include "ui/message_box.h"

namespace tvo::uitest {

// <name>.xz from tests/ui/data (or tests/data), decompressed into a folder that
// lives as long as the process.
inline QString ImagePath(const QString& name) {
  static QTemporaryDir cache;
  const QString out = cache.path() + QLatin1Char('/') + name;
  if (QFile::exists(out)) return out;
  for (const char* dir : {TVO_UI_TEST_DATA_DIR, TVO_TEST_DATA_DIR}) {
    const QString xz = QString::fromUtf8(dir) + QLatin1Char('/') + name + QStringLiteral(".xz");
    if (!QFile::exists(xz)) continue;
    QProcess p;
    p.setStandardOutputFile(out);
    p.start(QStringLiteral("xz"), {QStringLiteral("-dc"), xz});
    if (p.waitForFinished(60000) && p.exitCode() == 0) return out;
  }
  qFatal("test image %s is missing", qPrintable(name));
  return {};
}

struct Box {
  std::string text;
  MsgIcon icon;
};

// Takes every box's text in order instead of showing it.
class BoxRecorder {
 public:
  BoxRecorder() {
    ui::SetMessageBoxHook([this](const std::string& t, MsgIcon i) { boxes.push_back({t, i}); });
  }
  ~BoxRecorder() { ui::SetMessageBoxHook({}); }
  std::vector<std::string> Texts() const {
    std::vector<std::string> out;
    for (const Box& b : boxes) out.push_back(b.text);
    return out;
  }
  std::vector<Box> boxes;
};

// A new window, with a workspace of its own and an empty drive list.
inline std::unique_ptr<ui::MainWindow> NewWindow() {
  auto frame = std::make_unique<ui::MainWindow>();
  frame->Session().Clear();
  return frame;
}

inline QString Q(const char* utf8) { return QString::fromUtf8(utf8); }

}  // namespace tvo::uitest
