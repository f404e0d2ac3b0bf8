// The built page in the shell's window with no commands of its own: a quick
// look at the page without the desktop program.
#include "desktop/shell/app.h"

int main(int argc, char** argv) {
  shell::AppConfig config;
  config.identifier = "com.ardentic.translate.pagehost";
  config.windows.push_back({.label = "main", .title = "Ardentic Translate"});
  shell::App app(config);
  return app.run(argc, argv);
}
