/*
 * Times the construction of a whole Main, and separately buildShortTables run repeatedly on one
 * existing Main.
 */
#include <benchmark/benchmark.h>

#include "game/main.h"
#include "platform/services.h"

using namespace vormel;

// Construction builds every lookup table; the display-ready tables come with rootCreated.
static void BM_MainConstruct(benchmark::State& state) {
  VirtualClock clock;
  QueueTimer timer(clock);
  SeededRandom random(1);
  FileLog log("/dev/null");
  Platform pf;
  pf.clock = &clock;
  pf.timer = &timer;
  pf.random = &random;
  pf.log = &log;
  for (auto _ : state) {
    // m lives for one iteration, so its destruction is timed along with its construction.
    Main m(pf, nullptr, nullptr, true, false, false, true);
    benchmark::DoNotOptimize(m.tables.angx.data());
    // The timer outlives each m, so anything left queued would carry over into later iterations.
    timer.pending.clear();
  }
}
BENCHMARK(BM_MainConstruct)->Unit(benchmark::kMillisecond);

static void BM_ShortTables(benchmark::State& state) {
  VirtualClock clock;
  QueueTimer timer(clock);
  SeededRandom random(1);
  Platform pf;
  pf.clock = &clock;
  pf.timer = &timer;
  pf.random = &random;
  // Built once before the loop, which keeps construction out of the measured time.
  Main m(pf, nullptr, nullptr, true, false, false, true);
  for (auto _ : state) {
    m.buildShortTables();
    benchmark::DoNotOptimize(m.tables.at2lt.data());
  }
}
BENCHMARK(BM_ShortTables)->Unit(benchmark::kMillisecond);
