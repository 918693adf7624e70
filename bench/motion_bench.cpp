#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>

#include "alloc_count.h"
#include "core/model.h"
#include "platform/services.h"

using namespace vormel;

namespace {

constexpr int kSnakes = 100, kPoints = 500;

struct World {
  VirtualClock clock;
  QueueTimer timer{clock};
  SeededRandom random{1};
  Platform pf;
  std::unique_ptr<Model> m;  // the world model alone: the motion needs nothing above it
  World() {
    pf.clock = &clock;
    pf.timer = &timer;
    pf.random = &random;
    m = std::make_unique<Model>(pf);
    for (int k = 0; k < kSnakes; k++) {
      const double ang = k * 0.0628, x = 16384 + 300 * std::cos(ang), y = 16384 + 300 * std::sin(ang);
      SnakeBody pts;
      for (int i = kPoints; i >= 1; i--) {
        SnakePoint& p = pts.push_back();
        p.xx = x - std::cos(ang) * 42 * i + (i % 2) * 9;
        p.yy = y - std::sin(ang) * 42 * i;
      }
      SnakePtr s = m->newSnake(k + 1, x, y, k % 39, ang, &pts);
      s->sp = 4.75;
      s->spang = s->sp / m->world.spangdv;
      s->dir = 2;
      s->wang = ang + 3;  // keeps turning
      s->iiv = true;
      m->setScale(*s);
      m->snl(*s);
    }
  }
  void frame() {
    m->clock.vfr = 2.0833;
    m->tickCounters();
    m->updateSnakes();
  }
  void easeEveryPoint() {
    for (auto& s : m->world.snakes)
      for (auto& p : s->pts) {
        p.eiu = 0;
        m->addEasing(p, 3, -2, 1);
        m->addEasing(p, -1, 1, 2);
      }
  }
};

void report(benchmark::State& state, size_t allocs) {
  const double pts = double(kSnakes) * kPoints;
  state.counters["ns_per_point"] =
      benchmark::Counter(double(state.iterations()) * pts, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
  state.counters["allocs_per_frame"] = double(allocs) / double(state.iterations());
}

}  // namespace

// The per-snake update of 100 snakes of 500 points in view, with no easing entries active.
static void BM_UpdateSnakes(benchmark::State& state) {
  World w;
  for (int i = 0; i < 10; i++) w.frame();
  const size_t a0 = allocCount();
  for (auto _ : state) w.frame();
  report(state, allocCount() - a0);
}
BENCHMARK(BM_UpdateSnakes);

// The same with two easing entries (one of each kind) on every point; refreshed outside the timing
// before the kind-2 entries run out.
static void BM_UpdateSnakesEasing(benchmark::State& state) {
  World w;
  w.easeEveryPoint();
  w.frame();
  int n = 0;
  const size_t a0 = allocCount();
  for (auto _ : state) {
    if (++n == 20) {
      state.PauseTiming();
      w.easeEveryPoint();
      state.ResumeTiming();
      n = 0;
    }
    w.frame();
  }
  report(state, allocCount() - a0);
}
BENCHMARK(BM_UpdateSnakesEasing);

// Steady online play: each frame a sixth of the snakes get a server body step (one every ~6 frames at
// normal speed), so easing entries, retiring points and the pool all turn over.
static void BM_FrameWithBodySteps(benchmark::State& state) {
  World w;
  int k = 0;
  auto step = [&] {
    for (int i = 0; i < kSnakes / 6; i++) {
      Snake& s = *w.m->world.snakes[k];
      w.m->advanceSnake(s, s.xx, s.yy, false);
      k = (k + 1) % kSnakes;
    }
    w.frame();
  };
  for (int i = 0; i < 2000; i++) step();  // warm: retiring points reach the pool, entry lists grown
  const size_t a0 = allocCount();
  for (auto _ : state) step();
  report(state, allocCount() - a0);
}
BENCHMARK(BM_FrameWithBodySteps);

// One server body step of a 500-point snake in view (tightening adds an entry to every point).
static void BM_AdvanceSnake(benchmark::State& state) {
  World w;
  Snake& s = *w.m->world.snakes[0];
  int n = 0;
  for (auto _ : state) {
    w.m->advanceSnake(s, s.xx, s.yy, false);
    if (++n == 4) {
      state.PauseTiming();
      w.frame();
      w.frame();
      w.frame();
      w.frame();
      w.frame();
      w.frame();
      state.ResumeTiming();
      n = 0;
    }
  }
  state.counters["ns_per_point"] = benchmark::Counter(double(state.iterations()) * kPoints,
                                                      benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_AdvanceSnake);
