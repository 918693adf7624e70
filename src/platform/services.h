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

// The file calls the store makes, each in one place, so a test can make any of them fail (a full disk,
// a refused rename) or stop the app in the middle of one. Failures set errno, as the system calls do.
struct StoreDisk {
  virtual ~StoreDisk() = default;
  virtual bool read(const std::string& path, std::string& out);  // false when there is no such file
  virtual bool size(const std::string& path, size_t& out);       // false when there is no such file
  virtual int create(const std::string& path);                   // written from empty; -1 on failure
  virtual bool write(int fd, const char* data, size_t n);        // every byte, or false
  virtual bool sync(int fd);
  virtual bool close(int fd);
  virtual bool rename(const std::string& from, const std::string& to);
  virtual void remove(const std::string& path);
  virtual void syncFolder(const std::string& dir);
  static StoreDisk& system();
};

// A store is one text file: a header line, escaped key=value lines and a trailer with a count and a
// checksum. Writes replace the file atomically. A file that does not verify (cut short, edited by hand,
// damaged) still gives every line that reads cleanly, and before it is first written over, the original
// is kept beside it as PATH.damaged, so nothing of the player's is lost to one bad byte. Both files are
// written under a temporary name and renamed into place, so each is whole or absent whenever the app
// stops.
struct FileStore : Store {
  explicit FileStore(std::string path, Log* log = nullptr, StoreDisk* disk = nullptr);
  std::optional<std::string> get(const std::string& key) override;
  void set(const std::string& key, const std::string& value) override;
  bool flush() override;
  std::string path;
  Log* log = nullptr;
  StoreDisk* disk = nullptr;
  std::map<std::string, std::string> data;
  bool dirty = false;
  bool failure_said = false;  // a failed save is logged once, until a save works again
  std::string unverified;  // the file as read when it did not verify, until it is kept aside
  static std::string serialize(const std::map<std::string, std::string>& data);
  // Fills `out` with every clean line of the text; true only when the whole file verifies.
  static bool parse(const std::string& text, std::map<std::string, std::string>& out);

 private:
  bool keepDamaged();
  bool replaceWith(const std::string& target, const std::string& text);
  bool failed(const std::string& why);
};

// Every handle opened on one name shares one backing store, so all handles see the same data.
struct FileStoreProvider : StoreProvider {
  // An empty dir means the per-user data folder.
  explicit FileStoreProvider(std::string dir = "", Log* log = nullptr, StoreDisk* disk = nullptr);
  std::unique_ptr<Store> open(const std::string& name) override;
  std::string dir;
  Log* log = nullptr;
  StoreDisk* disk = nullptr;
  std::map<std::string, std::shared_ptr<FileStore>> opened;
  static std::string defaultDir();
};

}  // namespace vormel
