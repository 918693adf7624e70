// Computer-driven snakes: the offline behaviour, with "the player" being the nearest player.
#include <algorithm>
#include <cmath>

#include "rules/bots.h"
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
  Pt head = botStart(th);
  double phi0 = 0;
  std::vector<Pt> laid;
  if (!layBot(head, th, phi0, laid) || crowded(laid)) return;
  std::reverse(laid.begin(), laid.end());
  Snake* s = addSnake(id, head.x, head.y, skin, normAngle(phi0 + kPi), std::move(laid));
  s->bot = true;
  s->nick = bot_names.empty() ? std::string() : bot_names[static_cast<size_t>(rnd() * bot_names.size()) % bot_names.size()];
  s->cowardice = 84 * (1.5 + rnd() * 4);
}

// Half of them appear out of sight near a player, so players meet company.
Pt World::botStart(double th) {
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
  return {quantHeadCoord(p.protocol, std::trunc(sx)), quantHeadCoord(p.protocol, std::trunc(sy))};
}

// The body from the head backwards, bending a little; false when it would leave the arena.
bool World::layBot(Pt head, double th, double& phi0, std::vector<Pt>& laid) {
  double rn = rnd();
  int n = 2 + static_cast<int>(std::floor(70 * rn * rn));
  phi0 = th + rnd() * 0.9 - 0.45;
  double phi = phi0;
  double x = head.x, y = head.y;
  const double c = p.grd;
  for (int k = 0; k < n; ++k) {
    if (k > 0) {
      x += std::cos(phi) * kMsl;
      y += std::sin(phi) * kMsl;
      phi += 3 * (rnd() - 0.5) / n;
    }
    if ((x - c) * (x - c) + (y - c) * (y - c) > grd98 * grd98) return false;
    laid.push_back({x, y});
  }
  return true;
}

// Whether a body lies within 160 units of any of the points.
bool World::crowded(const std::vector<Pt>& laid) {
  for (const Pt& q : laid) {
    bool near = false;
    forCells(q.x - 160, q.y - 160, q.x + 160, q.y + 160, [&](const GridItem& it) {
      double ix = it.pt < 0 ? snakes[it.snake]->xx : it.x, iy = it.pt < 0 ? snakes[it.snake]->yy : it.y;
      if (std::abs(ix - q.x) < 160 && std::abs(iy - q.y) < 160) near = true;
    });
    if (near) return true;
  }
  return false;
}

namespace {

bool foodAt(const std::vector<Food>& v, double x, double y) {
  for (const Food& f : v)
    if (f.x == x && f.y == y) return true;
  return false;
}

// The world as the shared behaviour sees it: body points from the grid, food from the sectors around
// the head, the nearest player as "the player", and a turn back well before the edge.
struct ServerBots {
  World& w;
  int self;
  double now;
  double& allow_violence_after;
  const rules::BotPlayer* player;

  double rnd() { return w.rnd(); }
  int sct(const Snake& s) const { return s.sct(); }
  template <class F>
  void forBodies(const Snake& s, double b, F&& visit) const {
    w.forCells(s.xx - b, s.yy - b, s.xx + b, s.yy + b, [&](const GridItem& it) {
      if (it.pt < 0 || it.snake == self) return;
      const Snake& o = *w.snakes[it.snake];
      if (o.dead) return;
      visit(it.x, it.y, o.sct() - it.pt, !o.bot);
    });
  }
  bool targetGone(const Snake& s) const {
    return s.has_target && !foodAt(w.sectors[w.sectorOf(s.target_x, s.target_y)], s.target_x, s.target_y);
  }
  bool pickNearestFood(Snake& s) const {
    s.has_target = false;
    double bd = 1e18;
    int cx = w.sectorX(w.sectorOf(s.xx, s.yy)), cy = w.sectorY(w.sectorOf(s.xx, s.yy));
    for (int sy = std::max(0, cy - 1); sy <= std::min(w.ns - 1, cy + 1); ++sy)
      for (int sx = std::max(0, cx - 1); sx <= std::min(w.ns - 1, cx + 1); ++sx) {
        const auto& v = w.sectors[sy * w.ns + sx];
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
    return s.has_target;
  }
  bool target(const Snake& s, double& x, double& y) const {
    x = s.target_x;
    y = s.target_y;
    return s.has_target;
  }
  bool awayFromEdge(const Snake& s, double& a) const {
    double ex = s.xx - w.p.grd, ey = s.yy - w.p.grd;
    double m = w.grd98 - 500;
    if (!(ex * ex + ey * ey > m * m)) return false;
    a = std::atan2(-ey, -ex);
    return true;
  }
};

}  // namespace

void World::botBehaviour(Snake& s, int self) {
  Snake* pl = nearestPlayer(s, 2500);
  rules::BotPlayer player;
  if (pl) player = {pl->xx, pl->yy, pl->xx + std::cos(pl->ang) * 95, pl->yy + std::sin(pl->ang) * 95, pl->sct()};
  // Without a player near, it looks for food at once.
  if (!pl && !s.has_change_target_after_mtm) {
    s.change_target_after_mtm = static_cast<double>(now_ms);
    s.has_change_target_after_mtm = true;
  }
  ServerBots view{*this, self, static_cast<double>(now_ms), allow_violence_after_tm, pl ? &player : nullptr};
  std::optional<double> a = rules::botBehaviour(s, view);
  if (!a) return;
  double q = quantRotAngle(p.protocol, normAngle(*a));
  if (q == s.wang) return;
  double v = angleDiff(q - s.ang);
  if (v == 0) return;
  s.dir = v < 0 ? 1 : 2;
  s.wang = q;
  s.rot_dirty = true;
}

}  // namespace vormel::srv
