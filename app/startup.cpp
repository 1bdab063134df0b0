/*
 * Both start-up steps leave their arguments untouched, and startServices reports success.
 */
#include "app/startup.h"

Status startServices(App& app, const Options& options) {
  (void)app;
  (void)options;
  return {};
}

void openStartDirectory(App& app, const std::string& dir) {
  (void)app;
  (void)dir;
}
