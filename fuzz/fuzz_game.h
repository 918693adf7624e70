#pragma once
// A headless game on a virtual clock for the fuzz targets that drive Main.
#include <memory>
#include <string_view>

#include "game/main.h"
#include "platform/services.h"

namespace vormel {

struct NullLog : Log {
  void line(std::string_view) override {}
};

struct FuzzGame {
  VirtualClock clock;
  QueueTimer timer{clock};
  SeededRandom random{7};
  NullLog log;
  Platform pf;
  std::unique_ptr<Main> m;
  explicit FuzzGame(Files* files = nullptr) {
    pf.clock = &clock;
    pf.timer = &timer;
    pf.random = &random;
    pf.log = &log;
    pf.files = files;
    m = std::make_unique<Main>(pf, nullptr, nullptr, true, false, false, true);
    m->rootCreated();
  }
};

}  // namespace vormel
