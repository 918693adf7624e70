#pragma once
// Host implementations of the simple platform services: clocks, timer, random source, log, file store.
#include <cstdio>
#include <map>
#include <random>
#include <vector>

#include "platform/platform.h"

namespace vormel {

struct RealClock : Clock {
  double now() override;
};

// Advanced by the event loop: each frame moves it on by a fixed step.
struct VirtualClock : Clock {
  double t = 0;
  double now() override { return t; }
};

// One-shot timers fired by `fire` from the event loop.
struct QueueTimer : Timer {
  explicit QueueTimer(Clock& c) : clock(c) {}
  void once(double delay_ms, std::function<void()> fn) override;
  void fire();  // runs every timer that is due
  Clock& clock;
  std::vector<std::pair<double, std::function<void()>>> pending;
};

struct SeededRandom : Random {
  explicit SeededRandom(uint64_t seed) : gen(seed) {}
  double next() override;
  std::mt19937_64 gen;
};

// Lines to a file, or to stderr when no file is given or it cannot be opened.
struct FileLog : Log {
  explicit FileLog(const std::string& path = "");
  ~FileLog() override;
  void line(std::string_view text) override;
  std::FILE* f = nullptr;
  bool own = false;
};

// A store is one text file: a header line, escaped key=value lines and a trailer with a checksum, so a
// file cut short by a crash is never taken for data. Writes replace the file atomically.
struct FileStore : Store {
  explicit FileStore(std::string path);
  std::optional<std::string> get(const std::string& key) override;
  void set(const std::string& key, const std::string& value) override;
  bool flush() override;
  std::string path;
  std::map<std::string, std::string> data;
  bool dirty = false;
  static std::string serialize(const std::map<std::string, std::string>& data);
  static bool parse(const std::string& text, std::map<std::string, std::string>& out);
};

// Every handle opened on one name shares one backing store, so all handles see the same data.
struct FileStoreProvider : StoreProvider {
  // An empty dir means the per-user data folder.
  explicit FileStoreProvider(std::string dir = "");
  std::unique_ptr<Store> open(const std::string& name) override;
  std::string dir;
  std::map<std::string, std::shared_ptr<FileStore>> opened;
  static std::string defaultDir();
};

}  // namespace vormel
