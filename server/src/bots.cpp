// Computer-driven snakes: the offline behaviour, with "the player" being the nearest player.
#include <algorithm>
#include <cmath>

#include "world.h"

namespace vormel::srv {

Snake* World::nearestPlayer(const Snake& s, double range) {
  Snake* best = nullptr;
  double bd = range;
  for (auto& o : snakes) {
    if (o->bot || o->dead || o.get() == &s) continue;
    double d = std::max(std::abs(o->xx - s.xx), std::abs(o->yy - s.yy));
    if (d < bd) {
      bd = d;
      best = o.get();
    }
  }
  return best;
}

void World::spawnBot() {
  int id = allocId();
  if (id == kNoId) return;
  double th = rnd() * kTau;
  int skin = static_cast<int>(rnd() * 9);
  if (rnd() < 0.3) skin = static_cast<int>(rnd() * 39) % 39;
  // Half of them appear out of sight near a player, so players meet company.
  std::vector<Snake*> players;
  for (auto& o : snakes)
    if (!o->bot && !o->dead) players.push_back(o.get());
  double sx, sy;
  if (!players.empty() && rnd() < 0.5) {
    Snake* pl = players[static_cast<size_t>(rnd() * players.size()) % players.size()];
    sx = pl->xx + std::cos(th) * (1400 + rnd() * 600);
    sy = pl->yy + std::sin(th) * (1400 + rnd() * 600);
  } else {
    double a = rnd() * kTau, r = std::sqrt(rnd()) * p.grd * 0.85;
    sx = p.grd + std::cos(a) * r;
    sy = p.grd + std::sin(a) * r;
  }
  sx = quantHeadCoord(p.protocol, std::trunc(sx));
  sy = quantHeadCoord(p.protocol, std::trunc(sy));
  double rn = rnd();
  int n = 2 + static_cast<int>(std::floor(70 * rn * rn));
  double phi0 = th + rnd() * 0.9 - 0.45, phi = phi0;
  std::vector<Pt> laid;
  double x = sx, y = sy;
  const double c = p.grd;
  for (int k = 0; k < n; ++k) {
    if (k > 0) {
      x += std::cos(phi) * kMsl;
      y += std::sin(phi) * kMsl;
      phi += 3 * (rnd() - 0.5) / n;
    }
    if ((x - c) * (x - c) + (y - c) * (y - c) > grd98 * grd98) return;
    laid.push_back({x, y});
  }
  for (const Pt& q : laid) {
    bool near = false;
    forCells(q.x - 160, q.y - 160, q.x + 160, q.y + 160, [&](const GridItem& it) {
      double ix = it.pt < 0 ? snakes[it.snake]->xx : it.x, iy = it.pt < 0 ? snakes[it.snake]->yy : it.y;
      if (std::abs(ix - q.x) < 160 && std::abs(iy - q.y) < 160) near = true;
    });
    if (near) return;
  }
  std::reverse(laid.begin(), laid.end());
  Snake* s = addSnake(id, sx, sy, skin, normAngle(phi0 + kPi), std::move(laid));
  s->bot = true;
  s->nick = bot_names.empty() ? std::string() : bot_names[static_cast<size_t>(rnd() * bot_names.size()) % bot_names.size()];
  s->cowardice = 84 * (1.5 + rnd() * 4);
}

static bool foodAt(const std::vector<Food>& v, double x, double y) {
  for (const Food& f : v)
    if (f.x == x && f.y == y) return true;
  return false;
}

void World::botBehaviour(Snake& s, int self) {
  Snake* pl = nearestPlayer(s, 2500);
  // 1. The nearest body point within reach is a threat; a player's two newest points never are.
  double b = s.cowardice * (s.accelerating ? 2 : 1);
  bool threat = false, first = true;
  double tx = 0, ty = 0;
  forCells(s.xx - b, s.yy - b, s.xx + b, s.yy + b, [&](const GridItem& it) {
    if (it.pt < 0 || it.snake == self) return;
    const Snake& o = *snakes[it.snake];
    if (o.dead) return;
    int cnum = o.sct() - it.pt;
    if (!o.bot && cnum < 3) return;
    double t = std::max(std::abs(it.x - s.xx), std::abs(it.y - s.yy));
    if (t >= b) return;
    if (first) {
      s.change_target_ms = now_ms + 1000 + static_cast<int64_t>(rnd() * 500);
      first = false;
    }
    b = t;
    threat = true;
    tx = it.x;
    ty = it.y;
  });
  // 2. Food: the nearest pellet around the head. Without a player near, it looks at once.
  if (!pl && s.change_target_ms < 0) s.change_target_ms = now_ms;
  bool eaten = s.has_target && !foodAt(sectors[sectorOf(s.target_x, s.target_y)], s.target_x, s.target_y);
  if ((s.change_target_ms >= 0 && now_ms > s.change_target_ms) || eaten) {
    s.has_target = false;
    double bd = 1e18;
    int cx = sectorX(sectorOf(s.xx, s.yy)), cy = sectorY(sectorOf(s.xx, s.yy));
    for (int sy = std::max(0, cy - 1); sy <= std::min(ns - 1, cy + 1); ++sy)
      for (int sx = std::max(0, cx - 1); sx <= std::min(ns - 1, cx + 1); ++sx) {
        const auto& v = sectors[sy * ns + sx];
        for (size_t i = v.size(); i-- > 0;) {
          double d = std::max(std::abs(v[i].x - s.xx), std::abs(v[i].y - s.yy));
          if (d < bd) {
            bd = d;
            s.has_target = true;
            s.target_x = v[i].x;
            s.target_y = v[i].y;
          }
        }
      }
    if (s.has_target) s.change_target_ms = now_ms + 3000 + static_cast<int64_t>(rnd() * 500);
  }
  // 3. Hunting, kept about 16 s apart across the whole world.
  if (s.violent) {
    if (now_ms > s.stop_violence_ms || !pl) s.violent = false;
  } else if (pl && s.sct() > 10 && pl->sct() > 7 && now_ms > allow_violence_after_ms && rnd() < 0.3) {
    allow_violence_after_ms = now_ms + 16000 - (pl->sct() - 7) * 25;
    s.violent = true;
    s.stop_violence_ms = now_ms + 4000 + static_cast<int64_t>(std::floor(rnd() * 7500));
  }
  // 4. Excitement.
  if (s.excited) {
    if (now_ms > s.stop_excitement_ms) s.excited = false;
  } else if (s.sct() > 10 && rnd() < 0.001) {
    s.excited = true;
    s.stop_excitement_ms = now_ms + 500 + static_cast<int64_t>(std::floor(rnd() * 3000));
  }
  s.accelerating = s.violent || s.excited;
  // 6. Where to go.
  double a;
  double ex = s.xx - p.grd, ey = s.yy - p.grd;
  bool near_edge = ex * ex + ey * ey > (grd98 - 500) * (grd98 - 500);
  if (threat) a = std::atan2(s.yy - ty, s.xx - tx) - 0.26;
  else if (near_edge) a = std::atan2(-ey, -ex);
  else if (s.violent && pl) a = std::atan2(pl->yy + std::sin(pl->ang) * 95 - s.yy, pl->xx + std::cos(pl->ang) * 95 - s.xx);
  else if (s.has_target) a = std::atan2(s.target_y - s.yy, s.target_x - s.xx);
  else if (pl) a = std::atan2(pl->yy - s.yy, pl->xx - s.xx);
  else return;
  double q = quantRotAngle(p.protocol, normAngle(a));
  if (q == s.wang) return;
  double v = angleDiff(q - s.ang);
  if (v == 0) return;
  s.dir = v < 0 ? 1 : 2;
  s.wang = q;
  s.rot_dirty = true;
}

}  // namespace vormel::srv
