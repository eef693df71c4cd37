// CTvoApp: the application object. It parses the command line, creates the
// window (which owns the workspace), runs the platform checks, registers an image named on the
// command line as a new drive and shows the window with the drives.
#pragma once

#include <QApplication>
#include <memory>

namespace tvo::ui {
class CMainFrame;
}

namespace tvo {

class CTvoApp : public QApplication {
  Q_OBJECT
 public:
  CTvoApp(int& argc, char** argv);
  ~CTvoApp() override;

  // False when the program is to end at once: a bad option, or an image on the
  // command line that cannot be opened. *exitCode is then the process's result.
  bool InitInstance(int* exitCode);
  ui::CMainFrame* MainFrame() const { return frame_.get(); }

 private:
  std::unique_ptr<ui::CMainFrame> frame_;
};

}  // namespace tvo
