#include "app/tvo_app.h"

#include <QCommandLineParser>
#include <cstdio>

#include "platform/codepage.h"
#include "scan/document.h"
#include "ui/icons.h"
#include "ui/main_frame.h"

namespace tvo {

CTvoApp::CTvoApp(int& argc, char** argv) : QApplication(argc, argv) {
  setApplicationName(QStringLiteral("Trovanto"));
  setApplicationDisplayName(QString::fromUtf8(kAppTitle));
  setApplicationVersion(QStringLiteral("2.09"));
  setWindowIcon(ui::AppIcon());
}

CTvoApp::~CTvoApp() { frame_.reset(); }

bool CTvoApp::InitInstance(int* exitCode) {
  *exitCode = 0;
  // The dialogs keep the desktop's own colours and style; there are no profile
  // settings to load and no recent-file list.
  QCommandLineParser parser;
  parser.setApplicationDescription(QStringLiteral("查找并恢复 FAT 和 NTFS 卷上已删除的文件."));
  parser.addHelpOption();
  QCommandLineOption codePage(QStringLiteral("oem-codepage"),
                              QStringLiteral("短文件名的 OEM 代码页 (默认 936)."),
                              QStringLiteral("N"));
  parser.addOption(codePage);
  parser.addPositionalArgument(QStringLiteral("image"), QStringLiteral("作为新驱动器打开的磁盘映像文件."),
                               QStringLiteral("[image]"));
  parser.process(arguments());  // --help and unknown options end the program here

  if (parser.isSet(codePage)) {
    bool ok = false;
    const unsigned cp = parser.value(codePage).toUInt(&ok);
    if (!ok || !SetOemCodePage(cp)) {
      std::fprintf(stderr, "trovanto: unknown code page '%s'\n",
                   parser.value(codePage).toLocal8Bit().constData());
      *exitCode = 2;
      return false;
    }
  }
  const QStringList images = parser.positionalArguments();
  if (images.size() > 1) {
    std::fprintf(stderr, "trovanto: one image file at most\n");
    *exitCode = 2;
    return false;
  }

  // The window first, so that the platform checks' warnings have their boxes.
  frame_ = std::make_unique<ui::CMainFrame>();
  CTvoDoc* doc = GetScanDocument();
  doc->RunPlatformChecks();
  if (!images.isEmpty() && !frame_->OpenImage(images.first())) {
    *exitCode = 1;
    return false;
  }
  doc->OnNewDocument();
  frame_->InitialUpdate();
  frame_->show();
  return true;
}

}  // namespace tvo
