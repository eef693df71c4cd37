#include "ui/start_up.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>
#include <cstdio>

#include "control/scan_control.h"
#include "os/codepage.h"
#include "ui/main_frame.h"
#include "ui/ui_texts.h"

namespace tvo::ui {

namespace {
void PrintError(const QString& text) {
  std::fprintf(stderr, "trovanto: %s\n", text.toLocal8Bit().constData());
}
}  // namespace

bool StartUp(const QStringList& arguments, std::unique_ptr<MainWindow>* frame, int* exitCode) {
  *exitCode = 0;
  QCommandLineParser parser;
  parser.setApplicationDescription(UiText(TextId::kAppDescription));
  const QCommandLineOption help = parser.addHelpOption();
  const QCommandLineOption codePage(QStringLiteral("oem-codepage"), UiText(TextId::kOptionCodePage),
                                    QStringLiteral("N"));
  parser.addOption(codePage);
  parser.addPositionalArgument(QStringLiteral("image"), UiText(TextId::kArgumentImage),
                               QStringLiteral("[image]"));
  if (!parser.parse(arguments)) {
    PrintError(parser.errorText());
    *exitCode = 2;
    return false;
  }
  if (parser.isSet(help)) {
    std::fprintf(stdout, "%s", parser.helpText().toLocal8Bit().constData());
    return false;
  }
  unsigned oemCodePage = 0;
  if (parser.isSet(codePage)) {
    bool ok = false;
    const unsigned cp = parser.value(codePage).toUInt(&ok);
    CodePageSet known;
    if (ok && known.SetOemCodePage(cp)) oemCodePage = cp;
    if (oemCodePage == 0) {
      PrintError(UiText(TextId::kUnknownCodePage, {parser.value(codePage).toStdString()}));
      *exitCode = 2;
      return false;
    }
  }
  const QStringList images = parser.positionalArguments();
  if (images.size() > 1) {
    PrintError(UiText(TextId::kOneImageAtMost));
    *exitCode = 2;
    return false;
  }

  // The window first, so that the platform checks' warnings have their boxes.
  auto window = std::make_unique<MainWindow>();
  Workspace& ws = window->Session();
  if (oemCodePage != 0) ws.codePages.SetOemCodePage(oemCodePage);
  ws.RunPlatformChecks();
  if (!images.isEmpty() && !window->OpenImage(images.first())) {
    *exitCode = 1;
    return false;
  }
  ws.Clear();
  window->InitialUpdate();
  window->show();
  *frame = std::move(window);
  return true;
}

// The translator needs the application object as its parent and for installing, so a call before
// that object exists gives false.
bool InstallQtTranslation() {
  QCoreApplication* app = QCoreApplication::instance();
  if (!app) return false;
  auto* translator = new QTranslator(app);  // lives as long as the application
  // Looks for names built from the three parts, such as qtbase_zh_CN, in Qt's own translations
  // folder.
  if (!translator->load(QLocale(QLocale::Chinese, QLocale::China), QStringLiteral("qtbase"),
                        QStringLiteral("_"), QLibraryInfo::path(QLibraryInfo::TranslationsPath))) {
    delete translator;
    return false;
  }
  return QCoreApplication::installTranslator(translator);
}

}  // namespace tvo::ui
