#include "app/tvo_app.h"

#include "ui/icons.h"
#include "ui/main_frame.h"
#include "ui/start_up.h"

namespace tvo {

TrovantoApp::TrovantoApp(int& argc, char** argv) : QApplication(argc, argv) {
  setApplicationName(QStringLiteral("Trovanto"));
  setApplicationVersion(QStringLiteral("2.09"));
  setWindowIcon(ui::AppIcon());
  ui::InstallQtTranslation();
}

TrovantoApp::~TrovantoApp() { frame_.reset(); }

bool TrovantoApp::Start(int* exitCode) {
  // The dialogs keep the desktop's own colours and style; there are no profile
  // settings to load and no recent-file list.
  return ui::StartUp(arguments(), &frame_, exitCode);
}

}  // namespace tvo
