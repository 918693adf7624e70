/*
 * Reads and writes whole files through stdio: resources by plain name, recordings by path.
 * appResources hands out one shared reader for the resources folder, which checks each name before
 * readFileBytes opens it. DiskFiles takes paths as given, and the DiskOutFile it creates owns the
 * open handle until close or destruction.
 */
#include "platform/files.h"

#include <SDL2/SDL.h>

#include <algorithm>
#include <cctype>
#include <cstdio>

#include <sys/stat.h>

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
  // Slashes are refused, so "font.ttf" passes and "a/b" gives an empty result. The cast is needed
  // because isalnum is undefined for negative values.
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

namespace {
struct DiskOutFile : OutFile {
  std::FILE* f = nullptr;
  // The result of close is lost here, so a caller who needs to know that the last buffered bytes
  // went out must call close first.
  ~DiskOutFile() override { close(); }
  bool write(const uint8_t* data, size_t n) override { return f && std::fwrite(data, 1, n, f) == n; }
  bool flush() override { return f && std::fflush(f) == 0; }
  bool close() override {
    if (!f) return true;
    bool ok = std::fclose(f) == 0;
    f = nullptr;
    return ok;
  }
};
}  // namespace

std::unique_ptr<OutFile> DiskFiles::create(const std::string& path) {
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) return nullptr;
  auto o = std::make_unique<DiskOutFile>();
  o->f = f;
  return o;
}

bool DiskFiles::read(const std::string& path, size_t max_bytes, std::vector<uint8_t>& out) {
  out.clear();
  FILE* f = std::fopen(path.c_str(), "rb");
  if (!f) return false;
  // A folder opens too, and its size reads as huge: only a plain file is read.
  struct stat st {};
  if (fstat(fileno(f), &st) != 0 || !S_ISREG(st.st_mode)) {
    std::fclose(f);
    return false;
  }
  // Straight into place when the size is known (the art cache is megabytes); in pieces otherwise.
  long size = -1;
  if (std::fseek(f, 0, SEEK_END) == 0) size = std::ftell(f);
  std::rewind(f);
  if (size > 0) {
    out.resize(std::min(static_cast<size_t>(size), max_bytes));
    out.resize(std::fread(out.data(), 1, out.size(), f));
  }
  uint8_t buf[65536];
  size_t n;
  // Reads what the measured size did not cover. With max_bytes 100000 and 65536 bytes held, it
  // asks for 34464 more; a longer file is cut there and still returns true.
  while (out.size() < max_bytes && (n = std::fread(buf, 1, std::min(sizeof buf, max_bytes - out.size()), f)) > 0)
    out.insert(out.end(), buf, buf + n);
  std::fclose(f);
  return true;
}

Resources* appResources() {
  static DirResources app(DirResources::defaultDir());
  return &app;
}

}  // namespace vormel
