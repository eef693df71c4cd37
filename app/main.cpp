/*
 * Runs the Qt event loop unless start-up already settled the exit code.
 */
#include "app/tvo_app.h"

int main(int argc, char** argv) {
  tvo::CTvoApp app(argc, argv);
  int code = 0;
  if (!app.InitInstance(&code)) return code;
  return app.exec();
}
