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

// A store is one text file: a header line, escaped key=value lines and a trailer with a count and a
// checksum. Writes replace the file atomically. A file that does not verify (cut short, edited by hand,
// damaged) still gives every line that reads cleanly, and before it is first written over, the original
// is kept beside it as PATH.damaged, so nothing of the player's is lost to one bad byte.
struct FileStore : Store {
  explicit FileStore(std::string path, Log* log = nullptr);
  std::optional<std::string> get(const std::string& key) override;
  void set(const std::string& key, const std::string& value) override;
  bool flush() override;
  std::string path;
  Log* log = nullptr;
  std::map<std::string, std::string> data;
  bool dirty = false;
  std::string unverified;  // the file as read when it did not verify, until it is kept aside
  static std::string serialize(const std::map<std::string, std::string>& data);
  // Fills `out` with every clean line of the text; true only when the whole file verifies.
  static bool parse(const std::string& text, std::map<std::string, std::string>& out);

 private:
  void keepDamaged();
};

// Every handle opened on one name shares one backing store, so all handles see the same data.
struct FileStoreProvider : StoreProvider {
  // An empty dir means the per-user data folder.
  explicit FileStoreProvider(std::string dir = "", Log* log = nullptr);
  std::unique_ptr<Store> open(const std::string& name) override;
  std::string dir;
  Log* log = nullptr;
  std::map<std::string, std::shared_ptr<FileStore>> opened;
  static std::string defaultDir();
};

}  // namespace vormel
