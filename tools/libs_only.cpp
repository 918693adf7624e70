// Loads the client's shared libraries and exits: the floor under the client's start-up time
// (scripts/startup_time.py runs both). One call into each library keeps the linker from dropping it.
#include <SDL2/SDL.h>
#include <cairo.h>
#include <curl/curl.h>

#include <cstdio>

int main(int argc, char**) {
  SDL_version v;
  SDL_GetVersion(&v);
  // Never true when run as intended; keeps the calls from being thrown away.
  if (argc > 99) std::printf("%d %s %s\n", v.major, cairo_version_string(), curl_version());
  return 0;
}
