// Computer-driven snakes: the offline behaviour, with "the player" being the nearest player.
#include <algorithm>
#include <cmath>

#include "rules/bots.h"
#include "world.h"

namespace vormel::srv {

// Half the width of a wide phone's view at the start zoom, and half its height, with a margin:
// nothing appears inside it.
namespace {
constexpr double kSightX = 850, kSightY = 420;
// A computer snake this near along x and y is company: in view or a second or two from it.
constexpr double kCompanyX = kSightX + 650, kCompanyY = kSightY + 650;
constexpr int kCompany = 3;
constexpr double kFarRange = 4500;  // a computer snake this far from every player is seen by none
}  // namespace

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

int World::botsWanted() const {
  if (!bots_make_way) return bots_wanted;
  int players = 0;
  for (auto& s : snakes) players += (!s->bot && !s->dead);
  return std::max(std::min(bots_wanted, kMinBots), bots_wanted - players);
}

Snake* World::spawnBot(const Snake* near, int rank) {
  int id = allocId();
  if (id == kNoId) return nullptr;
  // Company lies along the player's path, beside it, just out of sight: it is met instead of chasing
  // the player at the same speed, and not run into head on.
  double th = near ? near->ang : rnd() * kTau;
  int skin = static_cast<int>(rnd() * 9);
  if (rnd() < 0.3) skin = static_cast<int>(rnd() * 39) % 39;
  Pt head = botStart(th, near, rank);
  double phi0 = 0;
  std::vector<Pt> laid;
  if (!layBot(head, th, near ? 0.1 : 0.45, phi0, laid) || crowded(laid)) return nullptr;
  for (const Pt& q : laid)
    if (inSight(q.x, q.y)) return nullptr;
  std::reverse(laid.begin(), laid.end());
  Snake* s = addSnake(id, head.x, head.y, skin, normAngle(phi0 + kPi), std::move(laid));
  s->bot = true;
  s->nick = freeBotName();
  s->cowardice = 84 * (1.5 + rnd() * 4);
  s->max_len = kBotLenMin + rnd() * (kBotLenMax - kBotLenMin);
  s->die_after_ms = now_ms + kBotLifeMinMs + static_cast<int64_t>(rnd() * (kBotLifeMaxMs - kBotLifeMinMs));
  if (near) {
    // It feeds where it is rather than making for the player.
    s->has_change_target_after_mtm = true;
    s->change_target_after_mtm = static_cast<double>(now_ms);
  }
  return s;
}

// The arena starts full: the leaderboard and the first player's surroundings are not left to fill
// at one snake every 300 ms.
void World::seedBots() {
  int made = 0;
  for (int tries = 0; made < bots_wanted && tries < 4 * bots_wanted + 20; ++tries) {
    // Bodies laid since the last grid build are not in it; rebuilding often keeps them apart.
    if (made % 4 == 0) buildGrid();
    if (spawnBot()) ++made;
  }
}


// Old age comes out of sight: its body turns into food that a player may come upon later.
bool World::agedOut(const Snake& s) const {
  if (s.die_after_ms <= 0 || now_ms < s.die_after_ms) return false;
  return now_ms >= s.die_after_ms + kBotLifeGraceMs || !inSight(s.xx, s.yy);
}

bool World::inSight(double x, double y) const {
  for (auto& o : snakes)
    if (!o->bot && !o->dead && std::abs(o->xx - x) < kSightX && std::abs(o->yy - y) < kSightY) return true;
  return false;
}

std::string World::freeBotName() {
  if (bot_names.empty()) return {};
  std::vector<const std::string*> used;
  for (auto& o : snakes)
    if (!o->dead && !o->nick.empty()) used.push_back(&o->nick);
  auto taken = [&](const std::string& n) {
    for (const std::string* u : used)
      if (*u == n) return true;
    return false;
  };
  size_t start = static_cast<size_t>(rnd() * bot_names.size()) % bot_names.size();
  for (size_t k = 0; k < bot_names.size(); ++k) {
    const std::string& n = bot_names[(start + k) % bot_names.size()];
    if (!taken(n)) return n;
  }
  return {};  // more snakes than names: nameless rather than a double
}

int World::liveBots() const {
  int n = 0;
  for (auto& s : snakes) n += (s->bot && !s->dead);
  return n;
}

int World::companyOf(const Snake& pl) const {
  int n = 0;
  for (auto& b : snakes)
    n += b->bot && !b->dead && std::abs(b->xx - pl.xx) < kCompanyX && std::abs(b->yy - pl.yy) < kCompanyY;
  return n;
}

// Computer snakes whose bodies are far from every player: nobody sees them come or go.
std::vector<Snake*> World::farBots() {
  std::vector<Snake*> far;
  for (auto& bp : snakes) {
    Snake* b = bp.get();
    if (!b->bot || b->dead) continue;
    bool seen = false;
    for (auto& pl : snakes) {
      if (pl->bot || pl->dead) continue;
      double dx = std::max({0.0, b->minx - pl->xx, pl->xx - b->maxx});
      double dy = std::max({0.0, b->miny - pl->yy, pl->yy - b->maxy});
      if (std::max(dx, dy) < kFarRange) {
        seen = true;
        break;
      }
    }
    if (!seen) far.push_back(b);
  }
  return far;
}

// Up to `count` computer snakes come to a player, just out of its sight; as many far away leave, so
// the number stays. Returns how many came.
int World::giveCompany(const Snake& pl, int count, std::vector<Snake*>& far) {
  int came = 0;
  for (int tries = 0; came < count && tries < 4 * count; ++tries) {
    if (far.empty() && liveBots() >= botsWanted()) break;
    if (!spawnBot(&pl, came)) continue;
    ++came;
    if (liveBots() > botsWanted() && !far.empty()) {
      killSnake(*far.back(), false);
      far.pop_back();
    }
  }
  return came;
}

void World::welcome(const Snake& pl) {
  std::vector<Snake*> far = farBots();
  // Those already near may be behind it, or leaving; these come its way.
  giveCompany(pl, kCompany, far);
}

// Once a second: a player without company gets a computer snake in place of one far away, and a
// computer snake beyond the number wanted leaves where nobody sees it.
void World::keepCompany() {
  last_company_ms = now_ms;
  bool any = false;
  for (auto& o : snakes) any = any || (!o->bot && !o->dead);
  if (!any) return;
  std::vector<Snake*> far = farBots();
  if (liveBots() > botsWanted() && !far.empty()) {
    killSnake(*far.back(), false);
    far.pop_back();
  }
  int moves = 0;
  for (size_t i = 0; i < snakes.size() && moves < 4; ++i) {
    const Snake& pl = *snakes[i];
    if (pl.bot || pl.dead || companyOf(pl) >= kCompany) continue;
    moves += giveCompany(pl, 1, far);
  }
}

// Out of every player's sight: near `near`, just beyond its view, or anywhere in the arena.
Pt World::botStart(double& th, const Snake* near, int rank) {
  double sx, sy;
  if (near) {
    // Ahead of the player and 150 to 320 to one side, a little beyond the edge of its view; a second
    // one further on the other side, and so on, apart enough not to scare each other off.
    double fx = std::cos(th), fy = std::sin(th);
    double side = (rnd() < 0.5 ? -1 : 1) * (150 + rnd() * 170) * (rank % 2 ? -1 : 1);
    double d = 0;
    while (d < 2000 && std::abs(fx * d - fy * side) < kSightX && std::abs(fy * d + fx * side) < kSightY) d += 20;
    d += 50 + rnd() * 200 + rank * 600;
    sx = near->xx + fx * d - fy * side;
    sy = near->yy + fy * d + fx * side;
    th += side > 0 ? 0.2 : -0.2;  // the body leads away from the player's path, not across it
  } else {
    double a = rnd() * kTau, r = std::sqrt(rnd()) * p.grd * 0.85;
    sx = p.grd + std::cos(a) * r;
    sy = p.grd + std::sin(a) * r;
  }
  return {quantHeadCoord(p.protocol, std::trunc(sx)), quantHeadCoord(p.protocol, std::trunc(sy))};
}

// The body from the head backwards along th, give or take spread, bending a little; false when it
// would leave the arena.
bool World::layBot(Pt head, double th, double spread, double& phi0, std::vector<Pt>& laid) {
  double rn = rnd();
  int n = 2 + static_cast<int>(std::floor(70 * rn * rn));
  phi0 = th + (rnd() * 2 - 1) * spread;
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
