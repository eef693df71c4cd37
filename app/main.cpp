/*
 * Starts the application, then runs its event loop unless Start refuses.
 */
#include "app/tvo_app.h"

int main(int argc, char** argv) {
  tvo::TrovantoApp app(argc, argv);
  int code = 0;
  if (!app.Start(&code)) return code;
  return app.exec();
}
