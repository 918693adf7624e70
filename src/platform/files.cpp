#include "platform/files.h"

#include <SDL2/SDL.h>

#include <cctype>
#include <cstdio>

namespace vormel {

std::vector<uint8_t> readFileBytes(const std::string& path) {
  std::vector<uint8_t> out;
  FILE* f = std::fopen(path.c_str(), "rb");
  if (!f) return out;
  uint8_t buf[65536];
  size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) out.insert(out.end(), buf, buf + n);
  std::fclose(f);
  return out;
}

std::vector<uint8_t> DirResources::read(const std::string& name) {
  if (name.empty() || name[0] == '.') return {};
  for (char c : name)
    if (!(std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '-' || c == '.')) return {};
  return readFileBytes(dir + "/" + name);
}

std::string DirResources::defaultDir() {
  // Needs no SDL_Init; the base path ends with a separator.
  char* base = SDL_GetBasePath();
  std::string dir = base ? std::string(base) + "resources" : "resources";
  SDL_free(base);
  return dir;
}

Resources* appResources() {
  static DirResources app(DirResources::defaultDir());
  return &app;
}

}  // namespace vormel
