// Computer-driven snakes: when they appear, where they want to go, and when they are dropped.
#include <algorithm>
#include <cmath>

#include "core/util.h"
#include "game/main.h"
#include "rules/bots.h"

namespace vormel {

void Main::removeFarSnakes() {
  for (int i = static_cast<int>(world.snakes.size()) - 1; i >= 0; i--) {
    // A removal may shorten the list by more than this one entry, so the index is checked again.
    if (i >= static_cast<int>(world.snakes.size())) continue;
    // This copy keeps the snake alive while removeSnakeNow works on the reference.
    SnakePtr sp = world.snakes[i];
    if (sp == world.snake) continue;
    bool keep = false;
    for (const SnakePoint& p : sp->pts)
      if (!p.dying && cam.inKeepRect(p.xx, p.yy)) {
        keep = true;
        break;
      }
    if (keep) continue;
    // offlineFoodAt reuses a pellet only when the pool is its sole holder, so a dropped snake must
    // let go of its target.
    sp->target_food.reset();
    // Nothing draws a dropped snake again, so its points can serve the next one.
    world.points_dp.add(std::move(sp->pts));
    sp->pts = SnakeBody{};
    sp->sct = 0;
    removeSnakeNow(*sp);
    offline.off_counts.bots_dropped++;
  }
}

void Main::createFakeSnake() {
  if (world.snakes.size() >= 15 || !(clock.ctm - offline.last_fake_snake_creation_tm > 700) || !world.snake) return;
  // The time is noted before anything can fail, so an attempt that finds no room also waits out
  // the full interval.
  offline.last_fake_snake_creation_tm = clock.ctm;
  offline.off_counts.bot_attempts++;

  int id = -1;
  // Twenty draws at most, so a crowded id range cannot stall the frame. Ids start at 10, clear of
  // the player's id 1.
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
    // The min keeps the index valid should the product round up to the list's size.
    size_t k = std::min(offline.fake_names.size() - 1, static_cast<size_t>(rnd() * offline.fake_names.size()));
    name = &offline.fake_names[k];
  }

  double r = rnd();
  // Squaring r favours short snakes: 0.5 gives 2 + 17 = 19 points. The bot_px, bot_py, bot_ebx and
  // bot_eby buffers must hold the largest n, 72 if r reaches 1.
  int n = 2 + clampFloor(70 * r * r);
  // The body is laid outward from the player, within 0.45 radians of the line from the player to
  // the new head.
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
    // Each step bends by at most 1.5 / n, so the whole body turns by no more than 1.5 radians,
    // whatever its length.
    phi += 3 * (rnd() - 0.5) / n;
    double dx = x - world.grd, dy = y - world.grd;
    if (dx * dx + dy * dy > g2) fits = false;
  }
  for (int j = static_cast<int>(world.snakes.size()) - 1; j >= 0 && fits; j--) {
    const Snake& o = *world.snakes[j];
    const SnakePoint* opts = o.pts.data();
    for (int q = static_cast<int>(o.pts.size()) - 1; q >= 0 && fits; q--) {
      const SnakePoint& p = opts[q];
      if (p.dying) break;
      // Every planned point must stay outside a square reaching 160 each way from each live point.
      // The other snakes' heads are not tested themselves.
      for (int k = 0; k < n; k++)
        if (std::abs(offline.bot_px[k] - p.xx) < 160 && std::abs(offline.bot_py[k] - p.yy) < 160) {
          fits = false;
          break;
        }
    }
  }
  if (!fits) return;

  SnakeBody pts = takeBody();
  pts.reserve(static_cast<size_t>(n));
  for (int k = n - 1; k >= 0; k--) {  // the first laid is the newest, so it goes last
    SnakePoint& p = pts.push_back();
    p.xx = offline.bot_px[k];
    p.yy = offline.bot_py[k];
    p.ebx = offline.bot_ebx[k];
    p.eby = offline.bot_eby[k];
  }
  // The points run away from the head along phi0, so the snake faces the opposite way, roughly
  // towards the player.
  double w = wrap2pi(phi0 + pi1);
  SnakePtr sp = newSnake(id, sx, sy, skin, w, &pts);
  Snake& s = *sp;
  if (name) s.nick = *name;
  s.eang = s.wang = w;
  s.sp = world.nsp1;
  s.spang = std::min(1.0, s.sp / world.spangdv);
  s.fam = 0;
  // Ranges from 84 * 1.5 = 126 up to 84 * 5.5 = 462.
  s.cowardice = 84 * (1.5 + rnd() * 4);
  setScale(s);
  s.sep = s.wsep;
  snl(s);
  offline.off_counts.bots_created++;
}

namespace {

// The offline world as the shared behaviour sees it: every point of every snake, all food, and the
// player's snake as "the player".
struct OfflineBots {
  // fakeSnakeBehaviour fills these fields by position, so their order must match its initialiser.
  Main& m;
  double now;
  // A reference, so a change made by the shared behaviour outlasts this short-lived object.
  double& allow_violence_after;
  const rules::BotPlayer* player;

  double rnd() { return m.rnd(); }
  int sct(const Snake& s) const { return s.sct; }
  // The number argument is ignored and no distance filter applies. Points come newest first,
  // numbered from 1 for each snake, and the walk ends at the first retiring one, since older
  // points lie behind it.
  template <class F>
  void forBodies(const Snake& s, double, F&& visit) const {
    for (int j = static_cast<int>(m.world.snakes.size()) - 1; j >= 0; j--) {
      const Snake& o = *m.world.snakes[j];
      if (&o == &s) continue;
      bool player = &o == m.world.snake.get();
      int c = 0;
      const SnakePoint* opts = o.pts.data();
      for (int q = static_cast<int>(o.pts.size()) - 1; q >= 0; q--) {
        const SnakePoint& p = opts[q];
        if (p.dying) break;
        visit(p.xx, p.yy, ++c, player);
      }
    }
  }
  bool targetGone(const Snake& s) const { return s.target_food && s.target_food->eaten; }
  // Distance is the larger of the two axis offsets, so a pellet 30 across and 40 down counts as
  // 40. When no food is left the old target stays and the result is false.
  bool pickNearestFood(Snake& s) const {
    int best = -1;
    double bd = 0;
    for (int k = m.world.foods_cm1; k >= 0; k--) {
      const Food& f = *m.world.foods[k];
      if (f.eaten) continue;
      double t = std::max(std::abs(f.xx - s.xx), std::abs(f.yy - s.yy));
      if (best < 0 || t < bd) {
        best = k;
        bd = t;
      }
    }
    if (best >= 0) s.target_food = m.world.foods[best];
    return best >= 0;
  }
  bool target(const Snake& s, double& x, double& y) const {
    if (!s.target_food) return false;
    x = s.target_food->xx;
    y = s.target_food->yy;
    return true;
  }
  bool awayFromEdge(const Snake&, double&) const { return false; }  // offline bots may die at the edge
};

}  // namespace

void Main::fakeSnakeBehaviour(Snake& s) {
  if (!world.snake) return;
  const Snake& me = *world.snake;
  int i = angIndex(me.ang);
  rules::BotPlayer pl{me.xx, me.yy, me.xx + tables.angx[i] * 95, me.yy + tables.angy[i] * 95, me.sct};
  // This local hides Main::world for the rest of the method, so anything needed from the real
  // world must be read above.
  OfflineBots world{*this, clock.ctm, offline.allow_violence_after_tm, &pl};
  // Remembered before the call so that hunts counts only the change to violent, not every step of
  // a hunt.
  bool hunting = s.violent;
  std::optional<double> want = rules::botBehaviour(s, world);
  if (!hunting && s.violent) offline.off_counts.hunts++;
  if (!want) return;
  double a = wrap2pi(*want);
  double v = wrapPi(a - s.ang);
  if (v != 0) {
    s.dir = v < 0 ? 1 : 2;
    s.wang = s.eang = a;
  }
}

}  // namespace vormel
