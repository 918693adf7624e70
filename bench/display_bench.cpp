/*
 * Measures the headless display on one fixed scene: filling and presenting its quad batches, then
 * capturing the result into a bitmap. Both benchmarks run a pass before reading the allocation
 * counter, so first-use allocations stay out of allocs_per_frame.
 */
#include <benchmark/benchmark.h>

#include "alloc_count.h"
#include "platform/display.h"
#include "platform/display_sdl.h"

namespace vormel {
namespace {

struct Scene {
  std::unique_ptr<Display> d = makeHeadlessDisplay(1280, 720);
  Texture* tex = nullptr;
  std::vector<QuadBatch*> batches;
  Image proto;
  Scene() {
    Bitmap bm;
    bm.w = bm.h = 64;
    bm.px.assign(64 * 64, 0xFFFFFFFF);
    tex = d->createTexture(bm);
    proto.region = wholeRegion(tex);
    proto.px = proto.py = 32;
    Layer* world = d->addLayer(d->root());
    world->x = 640, world->y = 360, world->sx = world->sy = 0.5;
    Layer* game = d->addLayer(world);
    // Odd batches are additive and even ones normal, so neighbouring batches differ in blend mode.
    for (int i = 0; i < 4; i++) batches.push_back(d->addBatch(game, tex, i & 1 ? Blend::additive : Blend::normal));
  }
  // One heavy frame: 5000 quads over four batches.
  void frame() {
    for (auto* b : batches) b->clear();
    for (int i = 0; i < 5000; i++) {
      // Depends on i alone, so frames are identical: x covers -1000 to 999 and y -600 to 599. For
      // i = 100, x is 3700 % 2000 - 1000 = 700.
      proto.x = (i * 37) % 2000 - 1000;
      proto.y = (i * 91) % 1200 - 600;
      proto.tint = 0x80FF80;
      proto.alpha = 0.8;
      // The low two bits of i deal the quads out in turn, 1250 to each batch.
      batches[i & 3]->add(proto, 0.8, 0.6);
    }
    d->present();
  }
};

void BM_DisplayFrameBuild(benchmark::State& state) {
  Scene s;
  s.frame();
  size_t before = allocCount();
  for (auto _ : state) s.frame();
  state.counters["allocs_per_frame"] =
      benchmark::Counter(double(allocCount() - before) / double(state.iterations()));
}
BENCHMARK(BM_DisplayFrameBuild);

// Software rasterising of the same scene (what a captured headless frame costs).
void BM_DisplayRasterise(benchmark::State& state) {
  Scene s;
  s.frame();
  Bitmap out;
  s.d->capture(out);
  size_t before = allocCount();
  for (auto _ : state) s.d->capture(out);
  state.counters["allocs_per_frame"] =
      benchmark::Counter(double(allocCount() - before) / double(state.iterations()));
}
BENCHMARK(BM_DisplayRasterise)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace vormel
