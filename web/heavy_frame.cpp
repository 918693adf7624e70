// The heavy online frame of the native benchmark (bench/draw_bench.cpp, BM_HeavyOnlineFrame) built for
// the browser: the same scene, 100 coiled snakes of 500 points in view and 5000 pellets, its frames
// timed inside the page (web/heavy.html) so the browser's figure sits beside the native one.
#include <emscripten.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <memory>
#include <vector>

#include "heavy_scene.h"

using namespace vormel;

using bench::Scene;

int main() {
  Scene sc(100, 500, 5000, true);  // still, as the benchmark's: every frame draws the same scene
  // Five runs of 200 frames; the page reports the median run's mean frame.
  std::vector<double> runs;
  for (int r = 0; r < 5; r++) {
    const double t0 = emscripten_get_now();
    for (int i = 0; i < 200; i++) sc.frame();
    runs.push_back((emscripten_get_now() - t0) / 200);
  }
  std::sort(runs.begin(), runs.end());
  const double quads = double(sc.m->draw.snake_batch->quads() + sc.m->draw.snake_add_batch->quads() +
                              sc.m->draw.moving_food_batch->quads());
  EM_ASM(window.vormelHeavyQuads = $0, quads);
  EM_ASM(window.vormelHeavyMs = $0, runs[2]);
  std::printf("heavy frame: %.3f ms (median of 5 runs of 200 frames), %.0f quads\n", runs[2], quads);
  return 0;
}
