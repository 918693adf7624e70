// Snake motion: the per-frame update, the server body step, heading correction, retirement and death.
#include <algorithm>
#include <cmath>

#include "core/model.h"
#include "core/motion_internal.h"
#include "core/smoothing.h"
#include "core/util.h"

namespace vormel {

namespace {

// A snake that leaves the world gives its body back to the pool, so the snakes that come next
// take its records instead of allocating.
void releasePoints(Model& m, Snake& s) {
  m.world.points_dp.add(std::move(s.pts));
  s.pts = SnakeBody{};
  s.first_live = 0;
}

// Adds an easing entry; the common case (room in the point's list) without the call.
inline void easeFast(Model& m, SnakePoint& p, double dx, double dy, int kind) {
  const int i = p.eiu;
  if (i < Model::max_point_eases && static_cast<size_t>(i) < p.es.size()) {
    p.fx += dx;
    p.fy += dy;
    p.es[static_cast<size_t>(i)] = Ease{dx, dy, 0, kind};
    p.eiu = i + 1;
  } else {
    m.addEasing(p, dx, dy, kind);
  }
}

// Pulls each older point toward its newer neighbour, from the point three behind the newest on; in view,
// each moved point keeps being drawn where it was and glides to its new place. Every step depends on
// the one before, so the walk stays one pass over the points, with nothing else in the loop.
void tightenFrom(Model& m, SnakePoint* pts, int j, double ax, double ay, double f) {
  for (; j >= 0; j--) {
    SnakePoint& p = pts[j];
    const double ox = p.xx, oy = p.yy;
    p.xx += (ax - p.xx) * f;
    p.yy += (ay - p.yy) * f;
    easeFast(m, p, ox - p.xx, oy - p.yy, 2);
    ax = p.xx;
    ay = p.yy;
  }
}

void tightenBody(Model& m, Snake& s) {
  const int k = static_cast<int>(s.pts.size()) - 3;
  if (k < 1) return;
  // Past 1 each pull overshoots its anchor and the body runs off to infinity within a few hundred
  // points; no server means more than "all the way".
  const double cst = std::clamp(m.world.cst, 0.0, 1.0);
  // Out of view nothing eases, so the pass can wait and run beside the next ones.
  if (!s.iiv) {
    s.pts.tighten(cst);
    return;
  }
  SnakePoint* pts = s.pts.data();
  double ax = pts[k].xx, ay = pts[k].yy;
  int j = k - 1;
  // The four points right behind the anchor are pulled gently, all older ones with the full strength.
  for (int c = 1; c <= 4 && j >= 0; c++, j--) {
    SnakePoint& p = pts[j];
    const double f = cst * c / 4;
    const double ox = p.xx, oy = p.yy;
    p.xx += (ax - p.xx) * f;
    p.yy += (ay - p.yy) * f;
    easeFast(m, p, ox - p.xx, oy - p.yy, 2);
    ax = p.xx;
    ay = p.yy;
  }
  tightenFrom(m, pts, j, ax, ay, cst);
}

// Appends a point from the pool at (x, y), remembering the step from the previous newest point.
SnakePoint& appendPoint(Snake& s, double x, double y) {
  const bool first = s.pts.empty();
  const double lx = first ? x : s.pts.back().xx, ly = first ? y : s.pts.back().yy;
  SnakePoint& np = s.pts.push_back();
  np.xx = x;
  np.yy = y;
  np.ebx = x - lx;
  np.eby = y - ly;
  return np;
}

}  // namespace

void Model::addEasing(SnakePoint& p, double dx, double dy, int kind) {
  p.fx += dx;
  p.fy += dy;
  if (p.eiu >= max_point_eases) {
    // Full (only when frames stand still while messages arrive): restart the youngest entry with its
    // present contribution plus the new jump, so the drawn point stays put and still eases out.
    int y = 0;
    for (int i = 1; i < p.eiu; i++)
      if (p.es[i].efs < p.es[y].efs) y = i;
    Ease& e = p.es[y];
    const double w = tables.hfas[std::clamp(e.efs, 0, tables.hfc - 1)];
    e.exs = e.exs * w + dx;
    e.eys = e.eys * w + dy;
    e.efs = 0;
    e.ems = kind;
    return;
  }
  const size_t i = static_cast<size_t>(p.eiu);
  if (i < p.es.size()) {
    p.es[i] = Ease{dx, dy, 0, kind};
  } else {
    if (p.es.capacity() == 0) p.es.reserve(8);  // what normal play needs at once
    p.es.push_back(Ease{dx, dy, 0, kind});
  }
  p.eiu++;
}

namespace {
// A drawn head offset beyond this is let go at a bounded rate: no correction of ordinary play (lag
// included) comes near it, only the backlog of a stall, which the ring alone lets go at up to 1.7 units a
// tick, faster than any snake.
constexpr double kHoldBackFrom = 15;
constexpr double kLetGoShare = 0.4;  // of the snake's own step per frame
constexpr double kLetGoLeastSp = 1;  // a standing snake still lets its backlog go, slowly
}  // namespace

void Model::addHeadCorrection(Snake& s, double dx, double dy, double dchl) {
  double* slots[3] = {s.fxs.data(), s.fys.data(), s.fchls.data()};
  double d[3] = {dx, dy, dchl};
  double* offs[3] = {&s.fx, &s.fy, &s.fchl};
  const double px = s.fx, py = s.fy;
  ringAdd(slots, d, 3, tables.rfc, tables.rfas.data(), s.fpos, s.ftg, offs, true);
  if (s.hbx == 0 && s.hby == 0 && px * px + py * py <= kHoldBackFrom * kHoldBackFrom) return;
  // Held back, the drawn head stays exactly where it was: the ring's own step to its next slot (up to
  // 1.7 units on a large offset) is held back too.
  s.hbx = px - dx - s.fx, s.hby = py - dy - s.fy;
  s.fx = px - dx, s.fy = py - dy;
}

bool Model::retireTail(Snake& s) {
  auto& pts = s.pts;
  const int n = static_cast<int>(pts.size());
  // Retiring points are the oldest ones, so the walk starts at the first live point; a mark left
  // stale by a change elsewhere starts it from the tail again.
  int i = std::clamp(s.first_live, 0, n);
  if (i > 0 && !pts.flags(i - 1).dying) i = 0;
  while (i < n && pts.flags(i).dying) i++;
  s.first_live = i;
  if (i == n) return false;
  pts.flags(i).dying = true;
  s.first_live = i + 1;
  // Retiring points leave only with frames; keep their number finite while frames stand still.
  if (i + 1 > max_dying_pts) {
    pts.pop_front();
    s.first_live = i;
  }
  return true;
}

void Model::advanceSnake(Snake& s, double x, double y, bool grow) {
  // Growing past the bound would only add memory, never anything a player can see.
  if (grow && s.sct >= max_live_pts) grow = false;
  if (grow) s.sct++;
  else retireTail(s);
  SnakePoint& np = appendPoint(s, x, y);
  if (s.iiv) addEasing(np, s.xx + s.fx - x, s.yy + s.fy - y, 1);
  tightenBody(*this, s);

  setScale(s);
  if (grow) snl(s);
  const bool mine = world.snake.get() == &s;
  const double ohx = s.xx + s.fx, ohy = s.yy + s.fy;

  // Head placement ahead of the new point by the distance covered in the time excess.
  const double e = s.sp * (clock.etm / 8) / 4 * clock.lag_mult;
  const double old_chl = s.chl - 1;
  const double oxx = s.xx, oyy = s.yy;
  s.chl = e / s.msl;
  s.xx = x + std::cos(s.ang) * e;
  s.yy = y + std::sin(s.ang) * e;
  if (s.iiv) addHeadCorrection(s, s.xx - oxx, s.yy - oyy, s.chl - old_chl);
  s.ehl = 0;
  if (mine) cameraCorrection(ohx, ohy);
}

void Model::insertLocalPoint(Snake& s) {
  // The growth decision of the offline body step: a whole point of food grows the snake.
  bool grow = false;
  if (s.fam >= 1 && s.sct < max_live_pts) {
    s.fam -= 1;
    s.sct++;
    grow = true;
  } else {
    retireTail(s);
  }
  appendPoint(s, s.xx, s.yy);
  tightenBody(*this, s);

  setScale(s);
  if (grow) snl(s);
  const bool mine = world.snake.get() == &s;
  const double ohx = s.xx + s.fx, ohy = s.yy + s.fy;
  const double old_chl = s.chl - 1;
  s.chl = 0;
  if (s.iiv) {
    double d = 0 - old_chl;
    ringAdd1(s.fchls.data(), d, tables.rfc, tables.rfas.data(), s.fpos, s.ftg, s.fchl, true);
  }
  s.ehl = 0;
  if (mine) cameraCorrection(ohx, ohy);
}

void Model::correctHeading(Snake& s, double a) {
  if (!s.iiv) return;
  const double d = wrapPi(a - s.ang);
  double dummy = 0;
  // The drawn heading picks the new offset up at the next advance, before the next drawing.
  ringAdd1(s.fas.data(), d, tables.afc, tables.afas.data(), s.fapos, s.fatg, dummy, false);
}

void Model::killSnake(Snake& s) {
  auto it = world.os.find(s.id);
  if (it != world.os.end() && it->second.get() == &s) world.os.erase(it);
  s.id = -1234;
  s.dead = true;
  s.dead_amt = 0;
  s.edir = 0;
  if (world.updating_snakes) return;
  // Dying snakes leave only with frames; keep their number finite while frames stand still.
  int dead = 0;
  for (auto& o : world.snakes) dead += o->dead;
  if (dead <= max_dead_snakes) return;
  int pick = -1;
  for (int i = static_cast<int>(world.snakes.size()) - 1; i >= 0; i--)
    if (world.snakes[i]->dead && world.snakes[i].get() != &s && (pick < 0 || world.snakes[i]->dead_amt > world.snakes[pick]->dead_amt))
      pick = i;
  if (pick >= 0) {
    world.snakes[pick]->target_food.reset();
    world.snakes.erase(world.snakes.begin() + pick);
  }
}

void Model::removeSnakeNow(Snake& s) {
  auto it = world.os.find(s.id);
  if (it != world.os.end() && it->second.get() == &s) world.os.erase(it);
  s.id = -1234;
  s.target_food.reset();
  for (size_t i = 0; i < world.snakes.size(); i++)
    if (world.snakes[i].get() == &s) {
      if (world.updating_snakes) {
        // Taken out by the loop itself, which holds the index.
        s.dead = true;
        s.dead_amt = 1;
      } else {
        releasePoints(*this, s);
        world.snakes.erase(world.snakes.begin() + static_cast<long>(i));
      }
      break;
    }
}

void Model::ownNameFade() {
  if (!world.snake) return;
  Snake& s = *world.snake;
  if (s.na > 0) {
    s.fnfr += clock.vfrb;
    if (s.fnfr > 500) s.na = std::max(0.0, s.na - 0.001 * clock.vfr);
  }
}

// The steps of one snake's update, in the order updateSnakes runs them.
namespace {

// Shown speed, boost glow phase and drawn length; a snake out of view just takes its length.
inline void shownSpeedAndLength(Model& m, Snake& s) {
  if (s.dead) return;
  if (!s.iiv) {
    s.cfl = s.tl;
    return;
  }
  const double vfr = m.clock.vfr;
  approach(s.tsp, s.sp, 0.3 * vfr);
  if (s.tsp > s.fsp) s.sfr += (s.tsp - s.fsp) * vfr * 0.021;
  ringAdvance1(s.fls.data(), Model::Tables::lfc, m.clock.vfrb, s.flpos, s.fltg, s.fl, true);
  s.cfl = s.tl + s.fl;
}

// Dead snakes turn too.
inline void turnHeading(const Model& m, Snake& s) {
  const double mang = m.world.mamu * m.clock.vfr * s.scang * s.spang;
  turnToward(s.ang, s.wang, s.dir, mang);
}

inline void blendEyes(const Model& m, Snake& s) {
  if (s.ehl != 1) s.ehl = std::min(1.0, s.ehl + 0.03 * m.clock.vfr);
}

// The eyes look from the newest point, blended from the step before it, to the drawn head.
inline void aimEyes(Snake& s) {
  if (s.pts.empty()) return;
  const SnakePoint& p = s.pts.back();
  const double px = p.xx + p.fx - p.ebx * (1 - s.ehl);
  const double py = p.yy + p.fy - p.eby * (1 - s.ehl);
  s.wehang = std::atan2(s.yy + s.fy - py, s.xx + s.fx - px);
}

inline void turnEyes(const Model& m, Snake& s) {
  if (!s.dead && s.ehang != s.wehang) {
    const double v = wrapPi(s.wehang - s.ehang);
    if (v < 0) s.edir = 1;
    else if (v > 0) s.edir = 2;
  }
  if (s.edir == 1) {
    s.ehang = wrap2pi(s.ehang - 0.1 * m.clock.vfr);
    if (wrapPi(s.wehang - s.ehang) > 0) {
      s.ehang = s.wehang;
      s.edir = 0;
    }
  } else if (s.edir == 2) {
    s.ehang = wrap2pi(s.ehang + 0.1 * m.clock.vfr);
    if (wrapPi(s.wehang - s.ehang) < 0) {
      s.ehang = s.wehang;
      s.edir = 0;
    }
  }
}

// The head moves along its heading (offline, the snake's own collision, edge and body step follow,
// driven by the offline world); a dead snake's head stays.
inline bool moveHead(Model& m, Snake& s) {
  if (s.dead) return false;
  const double csp = std::min<double>(s.sp * m.clock.vfr / 4, s.msl);
  const int i = angIndex(s.ang);
  s.xx += m.tables.angx[i] * csp;
  s.yy += m.tables.angy[i] * csp;
  s.chl += csp / s.msl;
  return true;
}

// Sums a point's easing entries after ageing them (kind 2 by vfrb2 ticks, kind 1 by vfrb); entries that
// ran out are dropped.
inline void agePointEases(SnakePoint& p, int vfrb, int vfrb2, const double* hfas) {
  double sx = 0, sy = 0;
  Ease* es = p.es.data();
  for (int e = p.eiu - 1; e >= 0; e--) {
    const int age = es[e].efs + (es[e].ems == 2 ? vfrb2 : vfrb);
    if (age >= Model::Tables::hfc) {
      // The last entry moves in; it was handled already in this pass.
      es[e] = es[--p.eiu];
      continue;
    }
    es[e].efs = age;
    const double w = hfas[age];
    sx += es[e].exs * w;
    sy += es[e].eys * w;
  }
  p.fx = sx;
  p.fy = sy;
}

// Retiring points fade and are dropped; every point's easing entries age.
inline void agePoints(Model& m, Snake& s) {
  SnakePoint* pts = s.pts.data();
  const int n = static_cast<int>(s.pts.size());
  int removed = 0;
  const double dstep = 0.0015 * m.clock.vfr;
  // Locals: the entries' int stores could otherwise alias the tick counts.
  const int vfrb = m.clock.vfrb, vfrb2 = m.clock.vfrb2;
  const double* hfas = m.tables.hfas.data();
  for (int j = n - 1; j >= 0; j--) {
    SnakePoint& p = pts[j];
    if (p.dying) {
      p.da += dstep;
      if (p.da > 1) {
        removed++;
        continue;
      }
    }
    if (p.eiu > 0) agePointEases(p, vfrb, vfrb2, hfas);
  }
  if (removed) {
    s.pts.dropFaded();
    // Only retiring points go, and they all lie before the first live one.
    s.first_live = std::max(0, s.first_live - removed);
  }
}

inline void movePupils(const Model& m, Snake& s) {
  const int i = angIndex(s.eang);
  const double step = m.clock.vfr / 6;
  approach(s.rex, m.tables.angx[i] * s.pma, step);
  approach(s.rey, m.tables.angy[i] * s.pma, step);
}


// While held back, the drawn offset (the ring's plus the held-back part) moves by at most the let-go
// share of the snake's step per frame, toward where the ring's offset and the fading held-back part put
// it; once the held-back part is gone, the drawn offset is the ring's exactly.
inline void holdBackHead(const Model& m, Snake& s, double px, double py, double ox, double oy) {
  const double r = kLetGoShare * std::max(kLetGoLeastSp, s.sp) * m.clock.vfr / 4;
  double hx = s.hbx, hy = s.hby;
  const double h = std::sqrt(hx * hx + hy * hy);
  if (h <= r) hx = hy = 0;
  else hx *= (h - r) / h, hy *= (h - r) / h;
  double dx = ox + hx, dy = oy + hy;
  const double mx = dx - px, my = dy - py, moved = std::sqrt(mx * mx + my * my);
  if (moved > r) {
    dx = px + mx * (r / moved), dy = py + my * (r / moved);
    hx = dx - ox, hy = dy - oy;
  }
  s.hbx = hx, s.hby = hy;
  s.fx = dx, s.fy = dy;
}

inline void advanceHeadBuffers(const Model& m, Snake& s) {
  double* slots[3] = {s.fxs.data(), s.fys.data(), s.fchls.data()};
  const double px = s.fx, py = s.fy;
  double ox = s.fx - s.hbx, oy = s.fy - s.hby;  // the ring's own offsets
  double* offs[3] = {&ox, &oy, &s.fchl};
  ringAdvance(slots, 3, Model::Tables::rfc, m.clock.vfrb, s.fpos, s.ftg, offs, true);
  ringAdvance1(s.fas.data(), Model::Tables::afc, m.clock.vfrb, s.fapos, s.fatg, s.fa, true);
  if (s.hbx == 0 && s.hby == 0 && px * px + py * py <= kHoldBackFrom * kHoldBackFrom) {
    s.fx = ox, s.fy = oy;  // ordinary play: the ring's offsets as they are
    return;
  }
  holdBackHead(m, s, px, py, ox, oy);
}

// A dying snake fades out and leaves `snakes` at the end (at index si unless the offline step moved it);
// a new one fades in.
inline void advanceLife(Model& m, Snake& s, int si, const SnakePtr& hold) {
  if (s.dead) {
    s.dead_amt += 0.02 * m.clock.vfr;
    if (s.dead_amt < 1) return;
    s.target_food.reset();
    auto& snakes = m.world.snakes;
    auto it = si < static_cast<int>(snakes.size()) && snakes[si] == hold
                  ? snakes.begin() + si
                  : std::find(snakes.begin(), snakes.end(), hold);
    if (it != snakes.end()) {
      releasePoints(m, s);
      snakes.erase(it);
    }
  } else if (s.alive_amt != 1) {
    s.alive_amt = std::min(1.0, s.alive_amt + 0.015 * m.clock.vfr);
  }
}

}  // namespace

bool Model::moveSnake(Snake& s) {
  shownSpeedAndLength(*this, s);
  turnHeading(*this, s);
  blendEyes(*this, s);
  aimEyes(s);
  turnEyes(*this, s);
  return moveHead(*this, s);
}

void Model::finishSnakeUpdate(Snake& s, int si, const SnakePtr& hold) {
  if (clock.vfrb > 0) agePoints(*this, s);
  movePupils(*this, s);
  if (clock.vfrb > 0) advanceHeadBuffers(*this, s);
  advanceLife(*this, s, si, hold);
}

void Model::updateSnakes() {
  updateSnakesWith([](Snake&) {});
}

}  // namespace vormel
