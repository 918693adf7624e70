// Desktop entry point of the Vormel client.
#include <cstdio>
#include <string>
#include <vector>

#include "app/app_loop.h"

// Parses the arguments into options, then hands control to runApp, whose return value becomes the
// exit status.
int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  vormel::AppOptions o;
  std::string error;
  if (!vormel::parseOptions(args, o, error)) {
    std::fprintf(stderr, "vormel: %s\n", error.c_str());
    return 2;
  }
  // Requested help goes to stdout with status 0, whereas a parse error goes to stderr with 2.
  if (o.help) {
    std::fputs(vormel::usageText().c_str(), stdout);
    return 0;
  }
  return vormel::runApp(o);
}
