// Computer-driven snakes: when they appear, where they want to go, and when they are dropped.
#include <algorithm>
#include <cmath>

#include "core/main.h"
#include "core/util.h"

namespace vormel {

void Main::removeFarSnakes() {
  for (int i = static_cast<int>(world.snakes.size()) - 1; i >= 0; i--) {
    if (i >= static_cast<int>(world.snakes.size())) continue;
    SnakePtr sp = world.snakes[i];
    if (sp == world.snake) continue;
    bool keep = false;
    for (auto& p : sp->pts)
      if (!p->dying && cam.inKeepRect(p->xx, p->yy)) {
        keep = true;
        break;
      }
    if (keep) continue;
    sp->target_food.reset();
    // Nothing draws a dropped snake again, so its points can serve the next one.
    for (auto& p : sp->pts) {
      p->dying = false;
      world.points_dp.add(std::move(p));
    }
    sp->pts.clear();
    sp->sct = 0;
    removeSnakeNow(*sp);
    offline.off_counts.bots_dropped++;
  }
}

void Main::createFakeSnake() {
  if (world.snakes.size() >= 15 || !(clock.ctm - offline.last_fake_snake_creation_tm > 700) || !world.snake) return;
  offline.last_fake_snake_creation_tm = clock.ctm;
  offline.off_counts.bot_attempts++;

  int id = -1;
  for (int k = 0; k < 20; k++) {
    int c = clampTrunc(10 + rnd() * 65000);
    if (!world.os.count(c)) {
      id = c;
      break;
    }
  }
  if (id < 0) return;

  double th = rnd() * pi2;
  int skin = clampFloor(rnd() * 9);
  if (rnd() < 0.3) skin = clampFloor(rnd() * (world.max_skin_cv + 1));
  double sx = std::trunc(world.snake->xx + std::cos(th) * 1200);
  double sy = std::trunc(world.snake->yy + std::sin(th) * 1200);
  const std::string* name = nullptr;
  if (!offline.fake_names.empty()) {
    size_t k = std::min(offline.fake_names.size() - 1, static_cast<size_t>(rnd() * offline.fake_names.size()));
    name = &offline.fake_names[k];
  }

  double r = rnd();
  int n = 2 + clampFloor(70 * r * r);
  double phi0 = th + rnd() * 0.9 - 0.45;
  double phi = phi0;
  double x = sx, y = sy;
  double g2 = world.grd98 * world.grd98;
  bool fits = true;
  for (int k = 0; k < n; k++) {
    double ex = std::cos(phi) * msl, ey = std::sin(phi) * msl;
    x += ex;
    y += ey;
    offline.bot_px[k] = x;
    offline.bot_py[k] = y;
    offline.bot_ebx[k] = ex;
    offline.bot_eby[k] = ey;
    phi += 3 * (rnd() - 0.5) / n;
    double dx = x - world.grd, dy = y - world.grd;
    if (dx * dx + dy * dy > g2) fits = false;
  }
  for (int j = static_cast<int>(world.snakes.size()) - 1; j >= 0 && fits; j--) {
    const Snake& o = *world.snakes[j];
    for (int q = static_cast<int>(o.pts.size()) - 1; q >= 0 && fits; q--) {
      const SnakePoint& p = *o.pts[q];
      if (p.dying) break;
      for (int k = 0; k < n; k++)
        if (std::abs(offline.bot_px[k] - p.xx) < 160 && std::abs(offline.bot_py[k] - p.yy) < 160) {
          fits = false;
          break;
        }
    }
  }
  if (!fits) return;

  std::vector<PointPtr> pts;
  pts.reserve(n);
  for (int k = n - 1; k >= 0; k--) {  // the first laid is the newest, so it goes last
    PointPtr p = takePoint();
    p->xx = offline.bot_px[k];
    p->yy = offline.bot_py[k];
    p->ebx = offline.bot_ebx[k];
    p->eby = offline.bot_eby[k];
    pts.push_back(std::move(p));
  }
  double w = wrap2pi(phi0 + pi1);
  SnakePtr sp = newSnake(id, sx, sy, skin, w, &pts);
  Snake& s = *sp;
  if (name) s.nick = *name;
  s.eang = s.wang = w;
  s.sp = world.nsp1;
  s.spang = std::min(1.0, s.sp / world.spangdv);
  s.fam = 0;
  s.cowardice = 84 * (1.5 + rnd() * 4);
  setScale(s);
  s.sep = s.wsep;
  snl(s);
  offline.off_counts.bots_created++;
}

void Main::fakeSnakeBehaviour(Snake& s) {
  if (!world.snake) return;
  double now = clock.ctm;
  const Snake& me = *world.snake;

  // 1. The nearest body point within reach; the player's two newest points never count.
  double b = s.cowardice * (s.accelerating ? 2 : 1);
  bool threat = false;
  double tx = 0, ty = 0;
  for (int j = static_cast<int>(world.snakes.size()) - 1; j >= 0; j--) {
    const Snake& o = *world.snakes[j];
    if (&o == &s) continue;
    bool player = &o == &me;
    int c = 0;
    for (int q = static_cast<int>(o.pts.size()) - 1; q >= 0; q--) {
      const SnakePoint& p = *o.pts[q];
      if (p.dying) break;
      c++;
      double t = std::max(std::abs(p.xx - s.xx), std::abs(p.yy - s.yy));
      if (t < b && (!player || c >= 3)) {
        if (!threat) {
          s.change_target_after_mtm = now + 1000 + std::trunc(rnd() * 500);
          s.has_change_target_after_mtm = true;
        }
        threat = true;
        b = t;
        tx = p.xx;
        ty = p.yy;
      }
    }
  }

  // 2. Food target.
  if ((s.has_change_target_after_mtm && now > s.change_target_after_mtm) || (s.target_food && s.target_food->eaten)) {
    int best = -1;
    double bd = 0;
    for (int k = world.foods_cm1; k >= 0; k--) {
      const Food& f = *world.foods[k];
      if (f.eaten) continue;
      double t = std::max(std::abs(f.xx - s.xx), std::abs(f.yy - s.yy));
      if (best < 0 || t < bd) {
        best = k;
        bd = t;
      }
    }
    if (best >= 0) {
      s.target_food = world.foods[best];
      s.change_target_after_mtm = now + 3000 + std::trunc(rnd() * 500);
      s.has_change_target_after_mtm = true;
    }
  }

  // 3. Hunting: one shared delay keeps hunts apart, shorter as the player grows.
  if (s.violent) {
    if (now > s.stop_violence_after_tm) s.violent = false;
  } else if (s.sct > 10 && me.sct > 7 && now > offline.allow_violence_after_tm && rnd() < 0.3) {
    offline.allow_violence_after_tm = now + 16000 - (me.sct - 7) * 25.0;
    s.violent = true;
    s.stop_violence_after_tm = now + 4000 + std::floor(rnd() * 7500);
    offline.off_counts.hunts++;
  }

  // 4. Excitement.
  if (s.excited) {
    if (now > s.stop_excitement_after_tm) s.excited = false;
  } else if (s.sct > 10 && rnd() < 0.001) {
    s.excited = true;
    s.stop_excitement_after_tm = now + 500 + std::floor(rnd() * 3000);
  }

  s.accelerating = s.violent || s.excited;

  double a;
  if (threat) {
    a = std::atan2(s.yy - ty, s.xx - tx) - 0.26;
  } else if (s.violent) {
    int i = angIndex(me.ang);
    a = std::atan2(me.yy + tables.angy[i] * 95 - s.yy, me.xx + tables.angx[i] * 95 - s.xx);
  } else if (s.target_food) {
    a = std::atan2(s.target_food->yy - s.yy, s.target_food->xx - s.xx);
  } else {
    a = std::atan2(me.yy - s.yy, me.xx - s.xx);
  }
  a = wrap2pi(a);
  double v = wrapPi(a - s.ang);
  if (v != 0) {
    s.dir = v < 0 ? 1 : 2;
    s.wang = s.eang = a;
  }
}

}  // namespace vormel
