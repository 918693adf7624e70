// Browser entry point of the Vormel client: the page passes the flags (its own web host, the stage size,
// the settings folder), the settings are read back from the browser's storage, then the same run as
// the desktop's starts and the page's frames drive it.
#include <cstdio>
#include <string>
#include <vector>

#include "app/app_loop.h"
#include "platform/web/web.h"

int main(int argc, char** argv) {
  vormel::notePageEvent("main_start");  // the code is loaded; what follows to the first frame is ours
  std::vector<std::string> args(argv + 1, argv + argc);
  static vormel::AppOptions o;
  std::string error;
  if (!vormel::parseOptions(args, o, error)) {
    std::fprintf(stderr, "vormel: %s\n", error.c_str());
    return 2;
  }
  if (o.data_dir.empty()) o.data_dir = "/vormel";
  vormel::mountStoredFolder(o.data_dir, [] { vormel::runApp(o); });
  return 0;
}
