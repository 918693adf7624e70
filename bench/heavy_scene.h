// The heavy online scene the frame benchmarks draw, shared by the native benchmark and the page that
// times the same frame in the browser: snakes coiled in the view, pellets in a sunflower spiral.
#pragma once

#include <cmath>
#include <memory>
#include <string>

#include "game/main.h"
#include "platform/display_sdl.h"
#include "platform/services.h"

namespace vormel::bench {
struct Scene {
  VirtualClock clock;
  QueueTimer timer{clock};
  SeededRandom random{7};
  FileLog log{"/dev/null"};
  std::unique_ptr<Display> display = makeHeadlessDisplay(1280, 720);
  Platform pf;
  std::unique_ptr<Main> m;
  // still: snakes keep their places, so every iteration draws the same scene
  Scene(int snakes, int points, int pellets, bool still = false) {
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
      // Bodies coiled in the view so every point is drawn.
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
      s->sp = still ? 0 : k % 5 == 0 ? 12 : 4.8;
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
      if (i % 10) f->fr = 0.999999;  // most settle at once, the rest keep growing
    }
    for (int i = 0; i < 100; i++) frame();
  }
  void frame() {
    clock.t += 16;
    m->oef();
  }
};
}  // namespace vormel::bench
