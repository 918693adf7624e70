#pragma once
// A headless platform for tests: virtual clock, queued timers, seeded random, captured log, temp store.
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "game/main.h"
#include "platform/display_sdl.h"
#include "platform/services.h"

namespace vormel::test {

struct CaptureLog : Log {
  std::vector<std::string> lines;
  void line(std::string_view t) override { lines.emplace_back(t); }
  bool has(std::string_view needle) const {
    for (auto& l : lines)
      if (l.find(needle) != std::string::npos) return true;
    return false;
  }
};

inline std::string tempDir(const std::string& tag) {
  static int n = 0;
  auto p = std::filesystem::temp_directory_path() /
           ("vormel-test-" + tag + "-" + std::to_string(::getpid()) + "-" + std::to_string(n++));
  std::filesystem::remove_all(p);
  std::filesystem::create_directories(p);
  return p.string();
}

struct TestPlatform {
  VirtualClock clock;
  QueueTimer timer{clock};
  SeededRandom random{1};
  CaptureLog log;
  std::string dir = tempDir("store");
  FileStoreProvider stores{dir, &log};
  Platform pf;
  TestPlatform() {
    pf.clock = &clock;
    pf.timer = &timer;
    pf.random = &random;
    pf.log = &log;
    pf.stores = &stores;
  }
  ~TestPlatform() {
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
  }
};

// A Main on the test platform, display ready.
struct TestGame {
  TestPlatform tp;
  std::unique_ptr<Main> m;
  explicit TestGame(bool root = true) {
    m = std::make_unique<Main>(tp.pf, nullptr, nullptr, true, false, false, true);
    if (root) m->rootCreated();
  }
  // Runs one frame `ms` after the previous one.
  void frame(double ms) {
    tp.clock.t += ms;
    tp.timer.fire();
    m->oef();
  }
};

// A Main on the test platform with a headless display and the real atlas, display ready.
struct HeadlessGame {
  TestPlatform tp;
  std::unique_ptr<Display> display;
  std::unique_ptr<Main> m;
  HeadlessGame(int w, int h, bool final_build = true) {
    tp.pf.screen_w = w;
    tp.pf.screen_h = h;
    display = makeHeadlessDisplay(w, h);
    tp.pf.display = display.get();
    m = std::make_unique<Main>(tp.pf, nullptr, nullptr, true, false, false, final_build);
    m->rootCreated();
  }
  ~HeadlessGame() {
    m.reset();  // before the display it draws on
    display.reset();
  }
};

}  // namespace vormel::test
