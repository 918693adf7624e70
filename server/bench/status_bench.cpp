// Building the status document for a full server, beside one tick of the same world: the status is
// built at most twice a second on the tick's thread, so its cost is read against a tick's.
#include <benchmark/benchmark.h>

#include "status.h"
#include "world.h"

using namespace vormel::srv;

namespace {

World& fullWorld() {
  static World* w = [] {
    auto* w = new World(Params{}, 3, 100);
    for (int i = 0; i < 2000; ++i) {
      Snake* s = w->spawnPlayer("player <" + std::to_string(i) + ">", i % 39, i);
      if (s) s->fam = 0.5;
    }
    for (int i = 0; i < 300; ++i) w->step();
    return w;
  }();
  return *w;
}

}  // namespace

static void BM_StatusJson2000Snakes(benchmark::State& st) {
  World& w = fullWorld();
  ServerStats stats;
  for (size_t i = 0; i < ServerStats::kTickWindow; ++i) stats.addTick(0.1 + (i % 7) * 0.01);
  StatusHost h;
  size_t bytes = 0;
  for (auto _ : st) bytes = buildStatusJson(w, stats, h).size();
  st.counters["json_bytes"] = benchmark::Counter(static_cast<double>(bytes));
}
BENCHMARK(BM_StatusJson2000Snakes)->Unit(benchmark::kMillisecond);

// The reference: one tick of the same world.
static void BM_StatusReferenceTick2000Snakes(benchmark::State& st) {
  World& w = fullWorld();
  for (auto _ : st) w.step();
}
BENCHMARK(BM_StatusReferenceTick2000Snakes)->Unit(benchmark::kMillisecond);
