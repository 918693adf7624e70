#include <benchmark/benchmark.h>

#include <cmath>

#include "alloc_count.h"
#include "game/main.h"
#include "core/util.h"
#include "platform/display.h"
#include "platform/display_sdl.h"
#include "platform/services.h"

using namespace vormel;

namespace {

struct OfflineHost {
  VirtualClock clock;
  QueueTimer timer{clock};
  SeededRandom random{7};
  FileLog log{"/dev/null"};
  Platform pf;
  std::unique_ptr<Display> display;
  std::unique_ptr<Main> m;
  explicit OfflineHost(bool drawn = false) {
    if (drawn) {
      display = makeHeadlessDisplay(1280, 720);
      pf.display = display.get();
      pf.headless = true;
    }
    pf.clock = &clock;
    pf.timer = &timer;
    pf.random = &random;
    pf.log = &log;
    m = std::make_unique<Main>(pf, nullptr, nullptr, true, false, false, true);
    m->rootCreated();
    m->playOffline();
  }
  // One frame at 60 per second, the player circling wide; a new game when it dies.
  void frame() {
    Main& g = *m;
    // The final screen clears the world once it has faded in; a game that ended starts again.
    if (!g.world.snake || !g.world.playing ||
        (g.world.snake->dead && g.world.dead_mtm >= 0 && clock.t - g.world.dead_mtm > 3000)) {
      g.resetGame();
      g.playOffline();
    }
    if (g.world.snake && !g.world.snake->dead) {
      double a = wrap2pi(g.world.snake->ang + 0.03);
      g.input.control_mode = 2;
      g.input.twang = a;
      g.world.snake->wang = a;
      g.input.xm = std::cos(a) * 100;
      g.input.ym = std::sin(a) * 100;
    }
    clock.t += 1000.0 / 60;
    g.oef();
    if (display) display->present();
  }
};

// A typical offline frame: 14 computer snakes around the player, about 150 pellets.
// state.range(0): with the display list's batches built (nothing rasterised), or the simulation alone.
void BM_OfflineFrame(benchmark::State& state) {
  OfflineHost h(state.range(0) != 0);
  for (int i = 0; i < 60 * 30; i++) h.frame();  // the world fills up
  size_t before = allocCount();
  long frames = 0;
  for (auto _ : state) {
    h.frame();
    frames++;
  }
  state.counters["allocs_per_frame"] = benchmark::Counter(double(allocCount() - before) / double(frames));
  state.counters["snakes"] = double(h.m->world.snakes.size());
  state.counters["foods"] = double(h.m->world.foods_cm1 + 1);
}
BENCHMARK(BM_OfflineFrame)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

// The 100 ms pass alone: eating and boosting for every snake, creation, behaviour of every bot.
void BM_OfflineWorldPass(benchmark::State& state) {
  OfflineHost h;
  for (int i = 0; i < 60 * 30; i++) h.frame();
  Main& m = *h.m;
  size_t before = allocCount();
  long n = 0;
  for (auto _ : state) {
    m.offline.lspfmtm = 0;
    m.offline.last_fake_snake_creation_tm = m.clock.ctm;  // behaviour, not creation
    m.offline.lcfsbtm = m.offline.lfhsutm = m.clock.ctm;
    m.offlineStep();
    n++;
  }
  state.counters["allocs_per_pass"] = benchmark::Counter(double(allocCount() - before) / double(n));
}
BENCHMARK(BM_OfflineWorldPass)->Unit(benchmark::kMicrosecond);

}  // namespace
