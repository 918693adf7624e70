// One tick of the world with 500 and 2,000 connected players, and the messages for each of them.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <memory>
#include <random>

#include "view.h"
#include "world.h"

using namespace vormel::srv;

namespace {

struct Crowd {
  World w;
  std::vector<Viewer> viewers;
  std::vector<int> ids;
  std::mt19937 rng{1};
  double ms = 0;
  // grown: bodies of 20 to 400 points, as players have them after a while, instead of newborn ones.
  explicit Crowd(int players, int bots, const Params& p = Params{}, bool grown = false) : w(p, 3, bots) {
    viewers.resize(players);
    for (int i = 0; i < players; ++i) {
      Snake* s = w.spawnPlayer("player", i % 39, i);
      s->fam = 0.5;
      if (grown) grow(*s, 20 + static_cast<int>(std::uniform_real_distribution<double>(0, 1)(rng) * 380));
      ids.push_back(s->id);
      viewers[i].index = i;
      viewerJoin(w, viewers[i], *s, ms);
      viewers[i].out.clear();
    }
  }
  // A body of n points laid straight back from the head, turned inward when it would leave the arena.
  void grow(Snake& s, int n) {
    double c = w.p.grd, th = s.ang + kPi;
    if (std::hypot(s.xx + std::cos(th) * n * kMsl - c, s.yy + std::sin(th) * n * kMsl - c) > w.grd98)
      th = std::atan2(c - s.yy, c - s.xx);
    std::vector<Pt> pts;
    for (int k = n - 1; k >= 0; --k)
      pts.push_back({quantHeadCoord(w.p.protocol, s.xx + std::cos(th) * k * kMsl),
                     quantHeadCoord(w.p.protocol, s.yy + std::sin(th) * k * kMsl)});
    s.pts = std::move(pts);
    w.setScale(s);
    w.setBounds(s);
  }
  AreaIndex area;
  // encode: also every player's messages, as the server does after the step.
  size_t tick(bool encode = true) {
    ms += 8;
    for (size_t i = 0; i < ids.size(); ++i) {
      Snake* s = w.find(ids[i]);
      if (!s) {
        s = w.spawnPlayer("player", 1, static_cast<int>(i));
        if (!s) continue;
        ids[i] = s->id;
        viewerJoin(w, viewers[i], *s, ms);
      }
      if ((w.tick + i) % 12 == 0) {
        s->want_input = true;
        s->input_ang = std::uniform_real_distribution<double>(0, kTau)(rng);
      }
    }
    w.step();
    size_t bytes = 0;
    if (!encode) return 0;
    area.build(w);
    w.boardOrder();
    for (auto& v : viewers) {
      viewerUpdate(w, v, ms, (w.tick + v.index) % 4 == 0, &area);
      bytes += v.out.size();
      v.out.clear();
    }
    return bytes;
  }
};

}  // namespace

static void BM_WorldTick500Players(benchmark::State& st) {
  Crowd c(500, 50);
  // Untimed run-in of 200 ticks, or 1,600 ms on the crowd's clock, so timing doesn't start on a
  // newly filled world.
  for (int i = 0; i < 200; ++i) c.tick();
  size_t bytes = 0;
  for (auto _ : st) bytes += c.tick();
  st.counters["bytes_per_tick"] = benchmark::Counter(static_cast<double>(bytes) / st.iterations());
  st.counters["ticks_per_s"] = benchmark::Counter(static_cast<double>(st.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_WorldTick500Players)->Unit(benchmark::kMillisecond)->MinTime(3);

// The world step alone must stay well inside the 8 ms tick with 2,000 players in it.
static void BM_WorldStep2000Snakes(benchmark::State& st) {
  Crowd c(1980, 20);
  for (int i = 0; i < 200; ++i) c.tick(false);
  double worst = 0;
  for (auto _ : st) {
    auto t = std::chrono::steady_clock::now();
    c.tick(false);
    // Timed by hand because the benchmark's own figure is an average, which would hide a single
    // slow step.
    worst = std::max(worst, std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t).count());
  }
  st.counters["snakes"] = benchmark::Counter(static_cast<double>(c.w.snakes.size()));
  st.counters["worst_ms"] = benchmark::Counter(worst);
}
BENCHMARK(BM_WorldStep2000Snakes)->Unit(benchmark::kMillisecond)->MinTime(3);

// Step and every player's messages on one thread; the server shares the second part over two.
static void BM_WorldTick2000Players(benchmark::State& st) {
  Crowd c(1980, 20);
  for (int i = 0; i < 200; ++i) c.tick();
  size_t bytes = 0;
  for (auto _ : st) bytes += c.tick();
  st.counters["bytes_per_tick"] = benchmark::Counter(static_cast<double>(bytes) / st.iterations());
}
BENCHMARK(BM_WorldTick2000Players)->Unit(benchmark::kMillisecond)->MinTime(3);

// The large arena of a server for thousands, with players grown as they are after some minutes of play.
static Params bigArena() {
  Params p;
  p.grd = 32000;
  return p;
}

static void BM_WorldStep2000GrownLargeArena(benchmark::State& st) {
  Crowd c(1990, 10, bigArena(), true);
  for (int i = 0; i < 100; ++i) c.tick(false);
  double worst = 0;
  for (auto _ : st) {
    auto t = std::chrono::steady_clock::now();
    c.tick(false);
    worst = std::max(worst, std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t).count());
  }
  size_t pts = 0;
  for (auto& s : c.w.snakes) pts += s->pts.size();
  st.counters["snakes"] = benchmark::Counter(static_cast<double>(c.w.snakes.size()));
  st.counters["points"] = benchmark::Counter(static_cast<double>(pts));
  st.counters["worst_ms"] = benchmark::Counter(worst);
}
BENCHMARK(BM_WorldStep2000GrownLargeArena)->Unit(benchmark::kMillisecond)->MinTime(3);
// A fixed number of steps, for counting instructions: valgrind --tool=callgrind --collect-atstart=no
// --toggle-collect='vormel::srv::World::step()' vormel_server_bench --benchmark_filter=Fixed
BENCHMARK(BM_WorldStep2000GrownLargeArena)->Name("BM_WorldStep2000GrownLargeArenaFixed")->Iterations(20);

static void BM_WorldTick2000GrownLargeArena(benchmark::State& st) {
  Crowd c(1990, 10, bigArena(), true);
  for (int i = 0; i < 100; ++i) c.tick();
  size_t bytes = 0;
  for (auto _ : st) bytes += c.tick();
  st.counters["bytes_per_tick"] = benchmark::Counter(static_cast<double>(bytes) / st.iterations());
}
BENCHMARK(BM_WorldTick2000GrownLargeArena)->Unit(benchmark::kMillisecond)->MinTime(3);

static void BM_WorldStepOnly(benchmark::State& st) {
  World w(Params{}, 3, 100);
  // Only the world runs here, with no players or viewers, so the result leaves out respawning,
  // steering input and messages.
  for (int i = 0; i < 500; ++i) w.step();
  for (auto _ : st) w.step();
}
BENCHMARK(BM_WorldStepOnly)->Unit(benchmark::kMicrosecond);
