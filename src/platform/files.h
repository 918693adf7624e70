#pragma once
// Whole-file reads for start-up resources (the font that ships with the app), and the files of game
// recordings.
#include <cstdint>
#include <string>
#include <vector>

#include "platform/platform.h"

namespace vormel {

// Empty when the file cannot be read.
std::vector<uint8_t> readFileBytes(const std::string& path);

// Resources read from one folder. Names are ours, kept to plain file names all the same.
struct DirResources : Resources {
  explicit DirResources(std::string dir) : dir(std::move(dir)) {}
  std::vector<uint8_t> read(const std::string& name) override;
  std::string dir;
  // `resources` next to the executable, where the build puts them.
  static std::string defaultDir();
};

// Files on the disk for game recordings: written in appends through stdio's buffer, read whole up to a
// limit.
struct DiskFiles : Files {
  std::unique_ptr<OutFile> create(const std::string& path) override;
  bool read(const std::string& path, size_t max_bytes, std::vector<uint8_t>& out) override;
};

}  // namespace vormel
