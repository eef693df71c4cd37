// TrovantoApp: the application object. It parses the command line, creates the
// window (which owns the workspace), runs the platform checks, registers an image named on the
// command line as a new drive and shows the window with the drives.
#pragma once

#include <QApplication>
#include <memory>

namespace tvo::ui {
class MainWindow;
}

namespace tvo {

class TrovantoApp : public QApplication {
  Q_OBJECT
 public:
  TrovantoApp(int& argc, char** argv);
  ~TrovantoApp() override;

  // False when the program is to end at once: a bad option, or an image on the
  // command line that cannot be opened. *exitCode is then the process's result.
  bool Start(int* exitCode);
  ui::MainWindow* MainFrame() const { return frame_.get(); }

 private:
  std::unique_ptr<ui::MainWindow> frame_;
};

}  // namespace tvo
