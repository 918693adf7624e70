// The heavy online frame of the native benchmark (bench/draw_bench.cpp, BM_HeavyOnlineFrame) built for
// the browser: the same scene, 100 coiled snakes of 500 points in view and 5000 pellets, its frames
// timed inside the page (web/heavy.html) so the browser's figure sits beside the native one.
#include <emscripten.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <memory>
#include <vector>

#include "game/main.h"
#include "platform/display_sdl.h"
#include "platform/services.h"

using namespace vormel;

namespace {
struct Scene {
  VirtualClock clock;
  QueueTimer timer{clock};
  SeededRandom random{7};
  FileLog log{"/dev/null"};
  std::unique_ptr<Display> display = makeHeadlessDisplay(1280, 720);
  Platform pf;
  std::unique_ptr<Main> m;
  Scene(int snakes, int points, int pellets) {
    pf.clock = &clock;
    pf.timer = &timer;
    pf.random = &random;
    pf.log = &log;
    pf.display = display.get();
    m = std::make_unique<Main>(pf, nullptr, nullptr, true, false, false, true);
    m->rootCreated();
    m->setMscps(411);
    const double cx = m->world.grd, cy = m->world.grd;
    for (int k = 0; k < snakes; k++) {
      SnakeBody pts;
      for (int i = points; i >= 1; i--) {
        SnakePoint& p = pts.push_back();
        double a = i * 0.09 + k;
        double r = 60 + i * 1.1;
        p.xx = cx + std::cos(a) * r * 0.6 + (k % 10 - 5) * 60;
        p.yy = cy + std::sin(a) * r * 0.4 + (k / 10 - 5) * 40;
      }
      const double hx = pts.back().xx + 10, hy = pts.back().yy;
      auto s = m->newSnake(k, hx, hy, k % 39, 0, &pts);
      s->nick = "snake" + std::to_string(k);
      s->sp = 0;  // still, as the benchmark's: every frame draws the same scene
      s->spang = 1;
      m->setScale(*s);
      s->sep = s->wsep;
      m->snl(*s);
      s->alive_amt = 1;
      if (k == 0) m->world.snake = s;
    }
    m->world.playing = true;
    for (int i = 0; i < pellets; i++) {
      double a = i * 2.3999632, r = 20 * std::sqrt(double(i));
      auto f = m->newFood(cx + std::cos(a) * r, cy + std::sin(a) * r, 5 + i % 10, i % 7 == 0, i % 26);
      f->sx = static_cast<int>(f->xx / m->world.sector_size);
      f->sy = static_cast<int>(f->yy / m->world.sector_size);
      if (i % 10) f->fr = 0.999999;
    }
    for (int i = 0; i < 100; i++) frame();
  }
  void frame() {
    clock.t += 16;
    m->oef();
  }
};
}  // namespace

int main() {
  Scene sc(100, 500, 5000);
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
