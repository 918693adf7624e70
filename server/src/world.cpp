// The authoritative world's rules and its tick (the computer snakes' behaviour is in bots.cpp).
//
// Index of this file:
//   set-up              a skin's first colour; the arena: tables, sectors, the first food, prey and snakes
//   sizes and ids       sector of a point, displayed length, scale, snake ids, a new player's snake
//   food and prey       pellets placed and topped up, prey spawned, turned and moved
//   collisions          the grid of body points and the tip's sweep against it
//   a snake's step      its messages of the tick, eating, boost cost, the body step, rotations
//   death and record    a snake killed into food, the dead removed, the day's longest snake
//   the tick            step() and its steps in the order they run
//   leaderboard         live snakes by length, once a tick
#include "world.h"

#include <algorithm>
#include <cmath>

#include "rules/boost.h"
#include "rules/bot_names.h"
#include "rules/collision.h"
#include "rules/eating.h"
#include "rules/skins.h"

namespace vormel::srv {

// ---- set-up ----

// The first colour of the skin's pattern, from the client's own table.
int skinColour(int skin) {
  // Built on the first call and kept. A skin number outside the table falls back to the first or
  // last pattern.
  static const std::vector<std::vector<int>> patterns = buildSkinPatterns();
  return patterns[static_cast<size_t>(std::clamp(skin, 0, static_cast<int>(patterns.size()) - 1))][0];
}

World::World(const Params& params, uint64_t seed, int bots, int food)
    : p(params), rng(seed), food_per_sector(std::clamp(food, 0, 100)) {
  p.grd = std::clamp(p.grd, 500, 32000);
  // "w" of version 8 carries one-byte sector numbers, so a side has at most 255 sectors.
  p.sector_size = std::max(p.sector_size, (2 * p.grd + 254) / 255);
  grd98 = p.grd * 0.98;
  ns = (2 * p.grd + p.sector_size - 1) / p.sector_size;
  bots_wanted = std::max(0, bots);

  buildTables();
  by_id.assign(65536, -1);
  prey_index.assign(65536, -1);
  findDiscSectors();
  prey_by_sector.assign(sectors.size(), {});
  seedFood();
  seedPrey();
  gn = static_cast<int>(std::ceil(2 * p.grd / cell));
  cell_start.assign(static_cast<size_t>(gn) * gn, 0);
  cell_count.assign(static_cast<size_t>(gn) * gn, 0);

  bot_names = rules::botNames();
  seedBots();
}

int arenaRadiusFor(int population) {
  // Solves population * area = pi * r * r for r, then rounds to hundreds. A population of 50 gives
  // about 6308, so 6300; anything below kMinBots is sized as kMinBots.
  double r = std::sqrt(std::max(population, kMinBots) * kAreaPerSnake / kPi);
  return static_cast<int>(std::clamp(std::round(r / 100) * 100, 500.0, 32000.0));
}

// The fullness and length tables the clients build from mscps.
void World::buildTables() {
  // At least 1, because the tables divide by m and read entry m - 1.
  int m = std::max(1, p.mscps);
  // The 2049 entries from m onward are flat, so point counts past mscps still find a value.
  fmlts.assign(m + 2049, 0);
  fpsls.assign(m + 2049, 0);
  // Falls from 1 toward 0: with m = 4 the entries are 1, 0.523, 0.210 and 0.044.
  for (int i = 0; i < m; ++i) fmlts[i] = std::pow(1 - static_cast<double>(i) / m, 2.25);
  // The formula would give 0 at m, and lengthOf() divides by this table, so the last positive
  // value is repeated instead.
  fmlts[m] = fmlts[m - 1];
  for (int i = m + 1; i < m + 2049; ++i) fmlts[i] = fmlts[m];
  // Running sum of 1 / fmlts, so each further point adds more length than the one before. With m =
  // 4, fpsls[2] is 1 + 1 / 0.523, about 2.91.
  for (int i = 1; i <= m; ++i) fpsls[i] = fpsls[i - 1] + 1 / fmlts[i - 1];
  for (int i = m + 1; i < m + 2049; ++i) fpsls[i] = fpsls[m];
}

void World::findDiscSectors() {
  sectors.assign(static_cast<size_t>(ns) * ns, {});
  const double c = p.grd, ss = p.sector_size;
  for (int sy = 0; sy < ns; ++sy)
    for (int sx = 0; sx < ns; ++sx) {
      // Clamping the centre into the sector's square gives the square's nearest point to the
      // centre; the sector counts if that point lies inside grd98. The sector holding the centre
      // has distance 0, so disc_sectors is never empty.
      double nx = std::clamp(c, sx * ss, (sx + 1) * ss), ny = std::clamp(c, sy * ss, (sy + 1) * ss);
      if ((nx - c) * (nx - c) + (ny - c) * (ny - c) < grd98 * grd98) disc_sectors.push_back(sy * ns + sx);
    }
}

// The start is no news: nobody is connected yet.
void World::seedFood() {
  // Sectors cut by the edge can start with fewer pellets, since spawnFood() drops points that fall
  // outside the circle.
  for (int s : disc_sectors)
    for (int k = 0; k < food_per_sector; ++k) spawnPelletIn(s);
  food_events.clear();
}

void World::seedPrey() {
  // One prey per twelve arena sectors, rounded down, so an arena with fewer than twelve gets none.
  prey_target = static_cast<int>(disc_sectors.size() / 12);
  for (int i = 0; i < prey_target; ++i) spawnPrey();
  prey_events.clear();
}

// ---- sizes and ids ----

int World::sectorOf(double x, double y) const {
  // Row-major numbering. Positions outside the square are counted in the nearest edge sector, so
  // the result is a valid index into sectors.
  int sx = static_cast<int>(safeInt(x / p.sector_size, 0, ns - 1));
  int sy = static_cast<int>(safeInt(y / p.sector_size, 0, ns - 1));
  return sy * ns + sx;
}

double World::lengthOf(int sct, double fam) const {
  // The clamp keeps oversized counts on the last table entry. fam is the part of the next point
  // already earned, weighted like that point: with a large mscps, 2 points and fam 0 give a length
  // of about 10.
  int i = std::clamp(sct, 0, static_cast<int>(fmlts.size()) - 1);
  return (fpsls[i] + fam / fmlts[i] - 1) * 15 - 5;
}

void World::setScale(Snake& s) {
  // Everything here follows from the point count, so this must run again whenever points are added
  // or removed. Two points give sc 1, lsz 29 and scang 1; the cap of 6 is reached at 532 points,
  // where scang has dropped to about 0.15 and the snake turns far more slowly.
  s.sc = std::min(6.0, 1 + (s.sct() - 2) / 106.0);
  s.sc13 = std::pow(s.sc, 1.3);
  s.lsz = 29 * s.sc;
  s.scang = 0.13 + 0.87 * ((7 - s.sc) / 6) * ((7 - s.sc) / 6);
  s.normal_speed = p.nsp1 + p.nsp2 * s.sc;
}

int World::allocId() {
  // Ids rotate through the whole range, so a freed id is not handed out again at once.
  for (int k = 0; k < 65535; ++k) {
    int id = next_id;
    next_id = next_id >= 65535 ? 1 : next_id + 1;
    // The id is not reserved here: it stays free until addSnake() writes by_id, so the two must
    // not be separated by another allocation.
    if (by_id[id] < 0) return id;
  }
  // All ids from 1 to 65535 were tried and are held by live snakes.
  return kNoId;
}

// Expects a free id from allocId(). The returned pointer survives growth of the snakes vector,
// because the vector holds owning pointers; it ends when removeDead() drops the snake.
Snake* World::addSnake(int id, double x, double y, int skin, double ang, std::vector<Pt> pts) {
  auto sp = std::make_unique<Snake>();
  Snake& s = *sp;
  s.id = id;
  // Numbers above 38 wrap into the first eight skins, so 45 becomes 5; negative ones become 0.
  s.skin = skin > 38 ? skin % 8 : std::max(0, skin);
  s.cv = skinColour(s.skin);
  s.xx = x;
  s.yy = y;
  s.ang = s.wang = quantRotAngle(p.protocol, ang);
  s.pts = std::move(pts);
  setScale(s);
  s.sp = quantSpeed(p.protocol, s.normal_speed);
  // The sent values start equal to the real ones, so emitRotation() stays silent until something
  // changes.
  s.sent_ang = s.ang;
  s.sent_wang = s.wang;
  s.sent_sp = s.sp;
  setBounds(s);
  // Taken before the push, when the size is still the index the new snake will get.
  by_id[id] = static_cast<int32_t>(snakes.size());
  snakes.push_back(std::move(sp));
  return &s;
}

// How far (along x or y, whichever is more) the nearest body is from (x, y), up to `most`, from the
// collision grid: a login costs the cells around a spot, not every point of every snake. Heads are read
// live; points are those of the last grid build, and snakes added since then are checked point by point.
double World::clearance(double x, double y, double most) {
  double d = most;
  auto near = [&](double px, double py) { d = std::min(d, std::max(std::abs(px - x), std::abs(py - y))); };
  if (gn > 0 && !cell_count.empty())
    forCells(x - most, y - most, x + most, y + most, [&](const GridItem& it) {
      const Snake& o = *snakes[it.snake];
      if (o.dead) return;
      if (it.pt < 0) near(o.xx, o.yy);
      else near(it.x, it.y);
    });
  // Snakes laid since the build (a computer snake that just came) are not in it: all their points count.
  for (size_t i = grid_snakes; i < snakes.size(); ++i) {
    const Snake& o = *snakes[i];
    if (o.dead) continue;
    near(o.xx, o.yy);
    for (const Pt& q : o.pts) near(q.x, q.y);
  }
  return d;
}

Snake* World::spawnPlayer(const std::string& nick, int skin, int owner) {
  int id = allocId();
  if (id == kNoId) return nullptr;
  double best_x = p.grd, best_y = p.grd, best_d = -1;
  for (int tries = 0; tries < 24; ++tries) {
    double a = rnd() * kTau, r = std::sqrt(rnd()) * p.grd * 0.6;
    double x = p.grd + std::cos(a) * r, y = p.grd + std::sin(a) * r;
    double d = clearance(x, y, kSpawnClear);
    if (d > best_d) { best_d = d; best_x = x; best_y = y; }
    if (d >= kSpawnClear) break;
  }
  double th = rnd() * kTau;
  double hx = quantHeadCoord(p.protocol, best_x), hy = quantHeadCoord(p.protocol, best_y);
  std::vector<Pt> pts = {{quantHeadCoord(p.protocol, hx - std::cos(th) * kMsl),
                          quantHeadCoord(p.protocol, hy - std::sin(th) * kMsl)},
                         {hx, hy}};
  Snake* s = addSnake(id, hx, hy, skin, th, std::move(pts));
  s->nick = nick;
  s->owner = owner;
  welcome(*s);
  return s;
}

// ---- food and prey ----

void World::spawnFood(int sector, bool fast, uint8_t szb, uint8_t cv, double x, double y) {
  double c = p.grd;
  if ((x - c) * (x - c) + (y - c) * (y - c) >= grd98 * grd98) return;
  int s = sector >= 0 ? sector : sectorOf(x, y);
  auto& v = sectors[s];
  if (v.size() >= max_sector_food) return;
  Food f;
  f.x = static_cast<uint16_t>(safeInt(x, 0, 65535));
  f.y = static_cast<uint16_t>(safeInt(y, 0, 65535));
  f.szb = szb;
  f.cv = cv;
  v.push_back(f);
  ++food_count;
  // The event carries a copy of the pellet, as its place in the sector vector can change within
  // the same tick.
  food_events.push_back({fast ? FoodEvent::kAddFast : FoodEvent::kAdd, s, f, -1});
}

void World::topUpFood() {
  // Every sector of the arena is looked at about once a second and refilled by one pellet.
  size_t n = std::max<size_t>(1, disc_sectors.size() / 125);
  // 1000 arena sectors give 8 picks a tick. Picks are random and may repeat, so the refill rate of
  // a single sector is an average, not a guarantee.
  for (size_t k = 0; k < n; ++k) {
    int s = disc_sectors[static_cast<size_t>(rnd() * disc_sectors.size()) % disc_sectors.size()];
    if (static_cast<int>(sectors[s].size()) >= food_per_sector) continue;
    spawnPelletIn(s);
  }
}

// A pellet of random size and colour somewhere in sector s.
void World::spawnPelletIn(int s) {
  // Column and row come from undoing sy * ns + sx. The power of 2.5 favours small pellets: sizes
  // run from 2 to 16.5, but a middling draw of 0.5 gives only about 4.6.
  double x = (s % ns + rnd()) * p.sector_size, y = (s / ns + rnd()) * p.sector_size;
  spawnFood(s, false, static_cast<uint8_t>(proto::kSize5.encode(2 + std::pow(rnd(), 2.5) * 14.5)),
            static_cast<uint8_t>(rnd() * 9), x, y);
}

void World::spawnPrey() {
  Prey q;
  // An id still in use is skipped: the index holds one prey per id.
  for (int k = 0; k < 65535 && prey_index[next_prey_id] >= 0; ++k)
    next_prey_id = next_prey_id >= 65535 ? 1 : next_prey_id + 1;
  if (prey_index[next_prey_id] >= 0) return;
  q.id = next_prey_id;
  next_prey_id = next_prey_id >= 65535 ? 1 : next_prey_id + 1;
  double a = rnd() * kTau, r = std::sqrt(rnd()) * p.grd * 0.9;
  q.xx = quantCoord5(p.grd + std::cos(a) * r);
  q.yy = quantCoord5(p.grd + std::sin(a) * r);
  const proto::AngleCode& a24 = proto::kAngle24;
  q.ang = q.wang = normAngle(a24.decode(static_cast<uint32_t>(safeRound(rnd() * a24.steps, 0, a24.mask))));
  q.sp = proto::kSpeed1000.quant(3.5 + rnd() * 2);
  q.sz = proto::kSize5.quant(6 + rnd() * 5);
  q.cv = static_cast<int>(rnd() * 26) % 26;
  q.next_turn_ms = now_ms + 500 + static_cast<int64_t>(rnd() * 2000);
  q.sector = -1;
  preyToSector(q, sectorOf(q.xx, q.yy));
  prey_index[q.id] = static_cast<int32_t>(preys.size());
  preys.push_back(q);
}

void World::stepPrey() {
  for (Prey& q : preys) {
    movePrey(q);
    if (now_ms >= q.next_turn_ms) newPreyHeading(q);
    int sec = sectorOf(q.xx, q.yy);
    if (sec != q.sector) preyToSector(q, sec);
  }
  if (static_cast<int>(preys.size()) < prey_target) spawnPrey();
}

// One tick of turning by mang toward the wanted heading; the turn ends where it would overshoot.
static void turnToward(double& ang, double wang, int& dir, double mang) {
  // dir 1 lowers the angle, 2 raises it, anything else snaps to the wanted one. With dir 2, ang
  // 1.0, wang 1.05 and mang 0.1, the angle reaches 1.1, has passed the target, and is set to 1.05
  // with dir back at 0.
  if (dir == 1) {
    ang = normAngle(ang - mang);
    if (angleDiff(wang - ang) > 0) { ang = wang; dir = 0; }
  } else if (dir == 2) {
    ang = normAngle(ang + mang);
    if (angleDiff(wang - ang) < 0) { ang = wang; dir = 0; }
  } else {
    ang = wang;
  }
}

void World::movePrey(Prey& q) {
  turnToward(q.ang, q.wang, q.dir, p.mamu2);
  // A quarter of sp is the distance per tick, the same scale advanceHead() uses for snakes.
  q.xx += std::cos(q.ang) * q.sp / 4;
  q.yy += std::sin(q.ang) * q.sp / 4;
}

// Now and then a prey picks a new heading, back inward when it strays far out.
void World::newPreyHeading(Prey& q) {
  double dx = q.xx - p.grd, dy = q.yy - p.grd;
  // Compares squares to avoid a root. Beyond 80% of the radius the heading points at the centre,
  // give or take half a radian; elsewhere it is any direction.
  double w = (dx * dx + dy * dy > 0.8 * 0.8 * p.grd * p.grd) ? std::atan2(-dy, -dx) + (rnd() - 0.5) : rnd() * kTau;
  q.wang = proto::kAngle24.quant(w);
  double v = angleDiff(q.wang - q.ang);
  // A difference of exactly 0 becomes 2, which turnToward() ends on its next call by overshooting
  // and snapping back.
  q.dir = v < 0 ? 1 : 2;
  // The position and heading go out exactly as the clients will hold them.
  q.xx = quantPreyMoveCoord(q.xx);
  q.yy = quantPreyMoveCoord(q.yy);
  q.ang = proto::kAngle24.quant(q.ang);
  q.moved = true;
  q.next_turn_ms = now_ms + 1000 + static_cast<int64_t>(rnd() * 2000);
}

// ---- collisions ----

size_t World::gridCellOf(double x, double y) const {
  int cx = static_cast<int>(safeInt(x / cell, 0, gn - 1)), cy = static_cast<int>(safeInt(y / cell, 0, gn - 1));
  return static_cast<size_t>(cy) * gn + cx;
}

// Within a cell, items keep the order of the walk (snake by snake, head first, tail to head), and
// forCells visits cells in raster order, so what a lookup meets does not depend on how cells are laid out.
void World::buildGrid() {
  for (uint32_t c : occupied) cell_count[c] = 0;
  occupied.clear();
  item_cell.clear();
  auto count = [&](double x, double y) {
    auto c = static_cast<uint32_t>(gridCellOf(x, y));
    if (cell_count[c]++ == 0) occupied.push_back(c);
    item_cell.push_back(c);
  };
  for (auto& s : snakes) {
    if (s->dead) continue;
    count(s->xx, s->yy);
    for (const Pt& q : s->pts) count(q.x, q.y);
  }
  uint32_t at = 0;
  for (uint32_t c : occupied) {
    cell_start[c] = at;
    at += cell_count[c];
  }
  cell_items.resize(at);
  grid_snakes = snakes.size();
  grid_fill.resize(cell_start.size());
  for (uint32_t c : occupied) grid_fill[c] = cell_start[c];
  size_t k = 0;
  for (size_t si = 0; si < snakes.size(); ++si) {
    Snake& s = *snakes[si];
    if (s.dead) continue;
    cell_items[grid_fill[item_cell[k++]]++] = {static_cast<int32_t>(si), -1, 0, 0};
    for (size_t j = 0; j < s.pts.size(); ++j)
      cell_items[grid_fill[item_cell[k++]]++] = {static_cast<int32_t>(si), static_cast<int32_t>(j),
                                                 static_cast<float>(s.pts[j].x), static_cast<float>(s.pts[j].y)};
  }
}

bool World::collides(Snake& s, int self) {
  double t2x = rules::tipOf(s.xx, std::cos(s.ang), s.sc), t2y = rules::tipOf(s.yy, std::sin(s.ang), s.sc);
  double t1x, t1y;
  rules::advanceTip(s.ltipx, s.ltipy, s.hlt, t2x, t2y, t1x, t1y);
  rules::TipSweep sweep = rules::sweepWhole(t1x, t1y, t2x, t2y);
  // Covers the snake's own scale plus the largest another can have, 6, at 29 units each, with 8 to
  // spare. For sc 1 that is 211.
  double reach = (s.sc + 6) * 29 + 8;
  bool hit = false;
  forCells(t2x - reach, t2y - reach, t2x + reach, t2y + reach, [&](const GridItem& it) {
    // forCells() cannot stop early, so a hit turns the remaining calls into no-ops. A snake's own
    // points are skipped: it cannot run into itself.
    if (hit || it.snake == self) return;
    const Snake& o = *snakes[it.snake];
    // Snakes killed earlier in this tick are still in the grid but no longer block anyone.
    if (o.dead) return;
    hit = sweep.touches(rules::bodyFor(s.sc, o.sc), it.pt < 0 ? o.xx : it.x, it.pt < 0 ? o.yy : it.y);
  });
  return hit;
}

// ---- a snake's step ----

void World::emit(Snake& s, const Bytes& body) {
  // High byte first: a 300-byte body is prefixed with 1, 44. A body must stay below 65536 bytes
  // for the length to hold.
  s.ev.push_back(static_cast<uint8_t>(body.size() >> 8));
  s.ev.push_back(static_cast<uint8_t>(body.size()));
  s.ev.insert(s.ev.end(), body.begin(), body.end());
}

void World::eat(Snake& s) {
  rules::Mouth m = rules::mouthOf(s.xx, s.yy, std::cos(s.ang), std::sin(s.ang), s.lsz, s.sp, s.sc13);
  int sx0 = static_cast<int>(safeInt((m.x - m.box) / p.sector_size, 0, ns - 1));
  int sx1 = static_cast<int>(safeInt((m.x + m.box) / p.sector_size, 0, ns - 1));
  int sy0 = static_cast<int>(safeInt((m.y - m.box) / p.sector_size, 0, ns - 1));
  int sy1 = static_cast<int>(safeInt((m.y + m.box) / p.sector_size, 0, ns - 1));
  auto gain = [&](double sz) {
    s.fam += rules::pelletGain(fmlts[safeInt(s.sct() + s.fam, 0, p.mscps - 1)], sz);
    s.fam_dirty = true;
  };
  for (int sy = sy0; sy <= sy1; ++sy)
    for (int sx = sx0; sx <= sx1; ++sx) {
      int sec = sy * ns + sx;
      auto& v = sectors[sec];
      for (size_t i = v.size(); i-- > 0;) {
        if (!m.reaches(v[i].x, v[i].y)) continue;
        food_events.push_back({FoodEvent::kEaten, sec, v[i], s.id});
        gain(v[i].sz());
        v[i] = v.back();
        v.pop_back();
        --food_count;
      }
    }
  eatPrey(s, m);
}

// Prey by sector, as pellets: the reached ones go in falling index order, as a walk over every prey
// from the back would take them, so the world is the same as with the walk.
void World::eatPrey(Snake& s, const rules::Mouth& m) {
  int sx0 = static_cast<int>(safeInt((m.x - m.box) / p.sector_size, 0, ns - 1));
  int sx1 = static_cast<int>(safeInt((m.x + m.box) / p.sector_size, 0, ns - 1));
  int sy0 = static_cast<int>(safeInt((m.y - m.box) / p.sector_size, 0, ns - 1));
  int sy1 = static_cast<int>(safeInt((m.y + m.box) / p.sector_size, 0, ns - 1));
  std::vector<int32_t>& got = prey_got;
  got.clear();
  for (int sy = sy0; sy <= sy1; ++sy)
    for (int sx = sx0; sx <= sx1; ++sx)
      for (int32_t id : prey_by_sector[sy * ns + sx]) {
        int32_t i = prey_index[id];
        if (i >= 0 && static_cast<size_t>(i) < preys.size() && m.reaches(preys[i].xx, preys[i].yy)) got.push_back(i);
      }
  std::sort(got.begin(), got.end(), [](int32_t a, int32_t b) { return a > b; });
  for (int32_t i : got) {
    Prey& q = preys[i];
    prey_events.push_back({PreyEvent::kEaten, q.id, s.id});
    s.fam += rules::pelletGain(fmlts[safeInt(s.sct() + s.fam, 0, p.mscps - 1)], q.sz * 2);  // four pellets' worth
    s.fam_dirty = true;
    removePrey(i);
  }
}

void World::removePrey(size_t i) {
  Prey& q = preys[i];
  preyToSector(q, -1);
  prey_index[q.id] = -1;
  if (i + 1 != preys.size()) {
    preys[i] = preys.back();
    prey_index[preys[i].id] = static_cast<int32_t>(i);
  }
  preys.pop_back();
}

// Moves a prey's id to another sector's list; -1 takes it out.
void World::preyToSector(Prey& q, int sector) {
  if (q.sector >= 0) {
    auto& v = prey_by_sector[q.sector];
    auto it = std::find(v.begin(), v.end(), q.id);
    if (it != v.end()) {
      *it = v.back();
      v.pop_back();
    }
  }
  q.sector = sector;
  if (sector >= 0) prey_by_sector[sector].push_back(q.id);
}

void World::boostCost(Snake& s) {
  rules::BoostStep b = rules::boostStep(now_ms, s.last_poop_ms, s.accelerating, s.sct(), s.fam,
                                        [&](double v) { return fmlts[safeInt(v, 0, p.mscps - 1)]; });
  if (!b.due) return;
  // Dropped before the tail point is erased, so the pellet appears where the tail was.
  if (b.drop && !s.pts.empty())
    spawnFood(-1, true, static_cast<uint8_t>(proto::kSize5.encode(3 + std::pow(rnd(), 2.5))),
              static_cast<uint8_t>(rnd() * 9), s.pts[0].x, s.pts[0].y);
  if (b.shed) {
    s.pts.erase(s.pts.begin());
    setScale(s);
    Bytes msg;
    msgTail(msg, s.id, s.fam);
    emit(s, msg);
    // The tail message already carries fam, so a separate fullness message would be redundant.
    s.fam_dirty = false;
    return;
  }
  // No point was lost, but fam may have changed; emitChanges() sends it at the end of the tick.
  s.fam_dirty = true;
}

void World::bodyStep(Snake& s) {
  const Pt& nw = s.pts.back();
  double dx = s.xx - nw.x, dy = s.yy - nw.y;
  if (dx * dx + dy * dy < kMsl * kMsl) return;
  Pt prev = nw;
  // Past kMaxPoints a snake stops growing, so its long form always fits a 2-byte frame.
  bool grow = s.fam >= 1 && s.sct() < kMaxPoints && !(s.max_len > 0 && lengthOf(s.sct() + 1, 0) > s.max_len);
  if (grow) s.fam -= 1;
  else s.pts.erase(s.pts.begin());
  if (s.fam >= 1 && !grow) s.fam = 0.999;
  // The new point is where the head is, on the grid of the head messages; the head is put on
  // it, as every client does on receipt.
  Pt q{quantHeadCoord(p.protocol, s.xx), quantHeadCoord(p.protocol, s.yy)};
  s.pts.push_back(q);
  s.xx = q.x;
  s.yy = q.y;
  int k = static_cast<int>(s.pts.size()) - 3;
  if (k >= 1) {
    Pt a = s.pts[k];
    for (int j = k - 1, c = 1; j >= 0; --j, ++c) {
      double f = c <= 4 ? p.cst * c / 4 : p.cst;
      s.pts[j].x += (a.x - s.pts[j].x) * f;
      s.pts[j].y += (a.y - s.pts[j].y) * f;
      a = s.pts[j];
    }
  }
  setScale(s);
  Bytes b;
  msgHead(b, p.protocol, s.id, grow, q.x, q.y, prev.x, prev.y, s.fam);
  emit(s, b);
  if (grow) s.fam_dirty = false;
}

void World::emitRotation(Snake& s) {
  // New input sends direction and both angles; a speed change alone sends only the speed.
  int bits = 0;
  if (s.rot_dirty) bits |= kRotDir | kRotAng | kRotWang;
  if (s.sp != s.sent_sp) bits |= kRotSp;
  s.rot_dirty = false;
  if (!bits) return;
  // The server takes over the rounded angle it sends, so later turning starts from the same value
  // on both sides.
  if (bits & kRotAng) s.ang = quantRotAngle(p.protocol, s.ang);
  // Not turning is told as a turn that ends at once: the client snaps onto the wanted angle.
  int dir = (p.protocol < 3 || s.dir != 0) ? s.dir : 2;
  Bytes b;
  msgRotation(b, p.protocol, s.id, bits, dir, s.ang, s.wang, s.sp);
  emit(s, b);
  s.sent_sp = s.sp;
  s.sent_ang = s.ang;
  s.sent_wang = s.wang;
  s.sent_dir = dir;
}

// ---- death and record ----

void World::killSnake(Snake& s, bool drop_food) {
  // Makes a second kill in the same tick harmless: no second death entry and no second load of
  // food.
  if (s.dead) return;
  if (drop_food) {
    auto body = [&](auto&& visit) {
      // Visits the body from the newest point back to the tail.
      for (size_t i = s.pts.size(); i-- > 0;) visit(s.pts[i].x, s.pts[i].y);
    };
    rules::scatterBody(s.xx, s.yy, s.lsz, body, [&] { return rnd(); },
                       [&](double x, double y) { spawnFood(-1, true, 80, static_cast<uint8_t>(rnd() * 8), x, y); });
  }
  // Read before the holder is cleared on the next line, or the code would never be 1.
  int code = record.holder == s.id ? 1 : 0;
  if (record.holder == s.id) record.holder = -1;
  deaths.push_back({s.id, s.owner, code, s.xx, s.yy});
  s.dead = true;
  // Frees the id at once, so find() no longer returns the snake, while the object itself stays
  // until removeDead().
  by_id[s.id] = -1;
}

void World::removeDead() {
  for (size_t i = snakes.size(); i-- > 0;) {
    if (!snakes[i]->dead) continue;
    // The last snake fills the gap and gets its new index. The dead one's by_id entry is left
    // alone: killSnake() cleared it, and the id may belong to a new snake by now.
    if (i != snakes.size() - 1) {
      snakes[i] = std::move(snakes.back());
      by_id[snakes[i]->id] = static_cast<int32_t>(i);
    }
    snakes.pop_back();
  }
}

void World::updateRecord() {
  // A new day drops the old record, so the longest snake alive sets a fresh one in this same call.
  if (record.day != wall_day) {
    record = Record{};
    record.day = wall_day;
    record.version = 1;
  }
  for (auto& sp : snakes) {
    Snake& s = *sp;
    if (s.dead) continue;
    double len = lengthOf(s.sct(), s.fam);
    // Must be strictly longer, so a tie leaves the record with its holder.
    if (len <= record.len) continue;
    // The message belongs to the previous holder and must not appear under a new name.
    if (record.holder != s.id) record.message.clear();
    record.len = len;
    record.sct = s.sct();
    record.fam = s.fam;
    record.name = s.nick;
    record.holder = s.id;
    ++record.version;
  }
}

// ---- the tick ----

// One tick, 8 ms of the world.
void World::step() {
  // Leavers die before the grid is built, so they are not in it. Changes are emitted after all
  // movement, which lets one message cover the whole tick, and the record comes last so that it
  // sees final lengths.
  startTick();
  killLeavers();
  buildGrid();
  takeInput();
  // Ticks are 8 ms, so the condition is first met at 104 ms, after 13 ticks.
  if (now_ms - last_slow_ms >= 100) behaviourAndBoost();
  moveSnakes();
  emitChanges();
  topUpFood();
  stepPrey();
  topUpBots();
  updateRecord();
}

void World::startTick() {
  // Indices into snakes may change here, so none may be kept from one tick to the next.
  removeDead();
  for (auto& s : snakes) s->ev.clear();
  food_events.clear();
  prey_events.clear();
  deaths.clear();
  for (Prey& q : preys) q.moved = false;
  ++tick;
  now_ms = tick * kTickMs;
}

void World::killLeavers() {
  for (int id : kill_requests)
    if (Snake* s = find(id)) killSnake(*s, true);
  kill_requests.clear();
}

void World::takeInput() {
  for (auto& sp : snakes) {
    Snake& s = *sp;
    if (!s.want_input) continue;
    s.want_input = false;
    // Only the latest angle is stored between ticks, so several inputs in one tick count as one.
    s.wang = quantRotAngle(p.protocol, s.input_ang);
    double v = angleDiff(s.wang - s.ang);
    // The sign picks the shorter way round: facing 1.5 and wanting 1.0 gives -0.5, so dir 1.
    s.dir = v < 0 ? 1 : v > 0 ? 2 : 0;
    s.rot_dirty = true;
  }
}

// Every 100 ms: computer snakes decide, and every boosting snake pays.
void World::behaviourAndBoost() {
  last_slow_ms = now_ms;
  for (size_t i = snakes.size(); i-- > 0;) {
    Snake& s = *snakes[i];
    if (s.dead) continue;
    if (s.bot && agedOut(s)) {
      killSnake(s, true);
      continue;
    }
    if (s.bot) botBehaviour(s, static_cast<int>(i));
    boostCost(s);
  }
}

void World::moveSnakes() {
  // Each snake finishes its whole move before the next starts, so list order decides a head-on
  // meeting: if the earlier one dies, the later one passes through.
  for (size_t i = 0; i < snakes.size(); ++i) {
    Snake& s = *snakes[i];
    if (s.dead) continue;
    rampSpeed(s);
    turn(s);
    advanceHead(s);
    if (beyondEdge(s)) {
      // Death at the edge leaves no food, unlike a collision.
      killSnake(s, false);
    } else if (collides(s, static_cast<int>(i))) {
      killSnake(s, true);
    } else {
      bodyStep(s);
      eat(s);
    }
  }
}

void World::rampSpeed(Snake& s) {
  // Bigger snakes change speed more slowly. At sc 1 a full boost builds in about 67 ticks and
  // fades in about 50; at sc 6 both take about 2.5 times as long.
  double div = 1 + 0.305 * (s.sc - 1);
  if (s.accelerating) s.acceleration_amount = std::min(1.0, s.acceleration_amount + 0.015 / div);
  else s.acceleration_amount = std::max(0.0, s.acceleration_amount - 0.02 / div);
  double want = s.normal_speed + (p.nsp3 - s.normal_speed) * s.acceleration_amount;
  double q = quantSpeed(p.protocol, want);
  // Speed changes go out in a few steps, not one per tick of a boost ramp.
  if (q != s.sp && (std::abs(q - s.sp) >= 0.25 || s.acceleration_amount <= 0 || s.acceleration_amount >= 1 ||
                    tick - s.sp_sent_tick >= 12)) {
    // Movement uses this held value rather than the exact one, so the server travels at the speed
    // the clients were told.
    s.sp = q;
    s.sp_sent_tick = tick;
  }
}

void World::turn(Snake& s) {
  // Below spangdv the turning rate shrinks in proportion to speed; above it, speed adds nothing
  // more.
  double spang = std::min(1.0, s.sp / p.spangdv);
  double mang = p.mamu * s.scang * spang;
  turnToward(s.ang, s.wang, s.dir, mang);
}

void World::advanceHead(Snake& s) {
  // The cap keeps a step within one point spacing, as bodyStep() adds at most one point per tick.
  double csp = std::min(s.sp / 4, kMsl);
  s.xx += std::cos(s.ang) * csp;
  s.yy += std::sin(s.ang) * csp;
}

bool World::beyondEdge(const Snake& s) const {
  double ex = s.xx - p.grd, ey = s.yy - p.grd;
  return ex * ex + ey * ey > grd98 * grd98;
}

// What changed this tick goes out to the clients; the bounds decide who sees the snake.
void World::emitChanges() {
  for (auto& sp : snakes) {
    Snake& s = *sp;
    if (s.dead) continue;
    // Sent once after all eating is done, however many pellets were taken.
    if (s.fam_dirty) {
      Bytes b;
      msgFam(b, s.id, s.fam);
      emit(s, b);
      s.fam_dirty = false;
    }
    emitRotation(s);
    setBounds(s);
  }
}

void World::setBounds(Snake& s) {
  // Starting from the head covers the stretch beyond the newest point, and gives valid bounds even
  // with no points.
  s.minx = s.maxx = s.xx;
  s.miny = s.maxy = s.yy;
  for (const Pt& q : s.pts) {
    s.minx = std::min(s.minx, q.x); s.maxx = std::max(s.maxx, q.x);
    s.miny = std::min(s.miny, q.y); s.maxy = std::max(s.maxy, q.y);
  }
}

void World::topUpBots() {
  if (now_ms - last_company_ms >= 1000) keepCompany();
  if (now_ms - last_bot_spawn_ms < 300) return;
  int bots = 0;
  for (auto& s : snakes) bots += (s->bot && !s->dead);
  if (bots < botsWanted()) {
    // Set before the attempt, so a spawn that finds no place also waits out the 300 ms.
    last_bot_spawn_ms = now_ms;
    spawnBot();
  }
}

// ---- leaderboard ----

const std::vector<int>& World::boardOrder() {
  // The order is fixed by the first call of a tick; snakes added or killed after it show up only
  // in the next tick.
  if (board_tick == tick) return board;
  board_tick = tick;
  board.clear();
  for (size_t i = 0; i < snakes.size(); ++i)
    if (!snakes[i]->dead) board.push_back(static_cast<int>(i));
  // Indexed by snake, not by rank, so the sort can look lengths up while it reorders board. Equal
  // lengths go to the lower index, which keeps the order definite.
  std::vector<double> len(snakes.size());
  for (int i : board) len[i] = lengthOf(snakes[i]->sct(), snakes[i]->fam);
  std::sort(board.begin(), board.end(), [&](int a, int b) { return len[a] > len[b] || (len[a] == len[b] && a < b); });
  return board;
}

}  // namespace vormel::srv
