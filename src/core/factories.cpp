#include <algorithm>
#include <array>
#include <cmath>

#include "core/model.h"
#include "core/smoothing.h"
#include "core/util.h"
#include "proto/wire.h"
#include "rules/skins.h"

namespace vormel {

SnakePoint& SnakeBody::push_back() {
  if (first_ + n_ == recs_.size()) {
    if (first_ >= n_ && first_ > 0) {
      // The window reached the end with at least its own length free before it: move it to the front.
      // Rotating swaps records, so every one keeps its easing list, live or spare.
      std::rotate(recs_.begin(), recs_.begin() + static_cast<long>(first_), recs_.end());
      first_ = 0;
    } else {
      // Twice the points (more than now, as first_ < n_): the window then slides its own length before
      // it moves again.
      recs_.resize(std::max<size_t>(16, 2 * n_));
    }
  }
  pushes_++;
  SnakePoint& p = recs_[first_ + n_++];
  p.xx = p.yy = p.fx = p.fy = 0;
  p.eiu = 0;
  p.dying = false;
  p.da = 0;
  p.ebx = p.eby = 0;
  return p;
}

void SnakeBody::reserve(size_t n) {
  if (first_ + n <= recs_.size()) return;
  std::rotate(recs_.begin(), recs_.begin() + static_cast<long>(first_), recs_.end());
  first_ = 0;
  if (n > recs_.size()) recs_.resize(n);
}

void SnakeBody::tighten(double cst) {
  if (n_ < 4) return;  // no point behind the anchor
  held_cst_[held_] = cst;
  held_at_[held_] = pushes_;
  if (++held_ == max_held) settle();
}

void SnakeBody::settle() const {
  const int held = held_;
  held_ = 0;
  SnakePoint* pts = const_cast<SnakePoint*>(recs_.data()) + first_;
  const long n = static_cast<long>(n_);
  long anchor[max_held];
  double ax[max_held], ay[max_held], cst[max_held];
  long top = 0;
  int passes = 0;
  for (int p = 0; p < held; p++) {
    // The anchor is the third point behind the newest when the pass was made.
    const long a = n - 3 - static_cast<long>(pushes_ - held_at_[p]);
    if (a < 1) continue;  // everything it moved has left at the tail
    // No earlier pass moves an anchor: a pass moves only points below its own, older anchor.
    anchor[passes] = a;
    ax[passes] = pts[a].xx;
    ay[passes] = pts[a].yy;
    cst[passes] = held_cst_[p];
    top = std::max(top, a);
    passes++;
  }
  // Point by point from the head end, each pass in the order they were made, so every pass sees each
  // point as the passes before it left it: the same arithmetic as one pass after the other.
  for (long j = top - 1; j >= 0; j--) {
    SnakePoint& pt = pts[j];
    double x = pt.xx, y = pt.yy;
    for (int p = 0; p < passes; p++) {
      const long c = anchor[p] - j;
      if (c < 1) continue;
      const double f = c <= 4 ? cst[p] * static_cast<int>(c) / 4 : cst[p];
      x += (ax[p] - x) * f;
      y += (ay[p] - y) * f;
      ax[p] = x;
      ay[p] = y;
    }
    pt.xx = x;
    pt.yy = y;
  }
}

void SnakeBody::dropFaded() {
  auto gone = [](const SnakePoint& p) { return p.dying && p.da > 1; };
  SnakePoint* pts = data();
  size_t k = 0;
  while (k < n_ && gone(pts[k])) k++;
  // Retiring points fade in the order they retired, so the faded ones normally lead.
  size_t keep = k;
  for (size_t i = k; i < n_; i++)
    if (!gone(pts[i])) {
      if (i != keep) std::swap(pts[i], pts[keep]);
      keep++;
    }
  n_ = keep;
  pop_front(k);
}

void SnakePointDeadpool::add(SnakeBody b) {
  if (b.records() == 0) return;
  b.clear();
  if (end_pos == len) {
    os.push_back(std::move(b));
    len++;
  } else {
    os[end_pos] = std::move(b);
  }
  end_pos++;
}

SnakeBody SnakePointDeadpool::get() {
  if (end_pos < 1) return SnakeBody{};
  end_pos--;
  return std::move(os[end_pos]);
}

namespace {

// The middle bits of a 64-bit product depend on every bit of the key (x and y alike).
inline size_t homeOf(uint32_t key, size_t mask) {
  return static_cast<size_t>((uint64_t{key} * 0x9E3779B97F4A7C15ull) >> 32) & mask;
}

}  // namespace

void FoodIndex::clear() {
  std::fill(table.begin(), table.end(), Entry{});
  keys.clear();
  count = 0;
  cm1 = -1;
  valid = true;
}

void FoodIndex::insert(uint32_t key, int slot) {
  if (static_cast<size_t>(count + 1) * 2 > table.size()) {
    // Grow and put every entry back, from the slots' keys.
    std::vector<Entry> old = std::move(table);
    table.assign(std::max<size_t>(256, old.size() * 2), Entry{});
    count = 0;
    for (const Entry& e : old)
      if (e.slot >= 0) insert(e.key, e.slot);
  }
  const size_t mask = table.size() - 1;
  size_t i = homeOf(key, mask);
  while (table[i].slot >= 0) i = (i + 1) & mask;
  table[i] = Entry{key, slot};
  count++;
}

void FoodIndex::erase(uint32_t key, int slot) {
  if (table.empty()) return;
  const size_t mask = table.size() - 1;
  size_t i = homeOf(key, mask);
  while (table[i].slot >= 0 && !(table[i].slot == slot && table[i].key == key)) i = (i + 1) & mask;
  if (table[i].slot < 0) return;
  count--;
  // Close the gap: entries further along whose home lies at or before it move up.
  for (size_t j = i;;) {
    j = (j + 1) & mask;
    if (table[j].slot < 0) break;
    const size_t h = homeOf(table[j].key, mask);
    if (((j - h) & mask) >= ((j - i) & mask)) {
      table[i] = table[j];
      i = j;
    }
  }
  table[i] = Entry{};
}

void FoodIndex::reslot(uint32_t key, int from, int to) {
  if (table.empty()) return;
  const size_t mask = table.size() - 1;
  for (size_t i = homeOf(key, mask); table[i].slot >= 0; i = (i + 1) & mask)
    if (table[i].slot == from && table[i].key == key) {
      table[i].slot = to;
      return;
    }
}

SnakeBody Model::takeBody() { return world.points_dp.get(); }

void Model::setMscps(int m) {
  if (m == world.mscps && !world.fmlts.empty()) return;
  if (m < 0) m = 0;
  world.mscps = m;
  world.fmlts.assign(static_cast<size_t>(m) + 2049, 0);
  world.fpsls.assign(static_cast<size_t>(m) + 2049, 0);
  for (int i = 0; i < m; i++) world.fmlts[i] = std::pow(1 - double(i) / m, 2.25);
  // With no growth table at all (m = 0) every point costs one unit of food.
  double last = m > 0 ? world.fmlts[m - 1] : 1;
  for (int i = m; i < m + 2049; i++) world.fmlts[i] = last;
  world.fpsls[0] = 0;
  for (int i = 1; i <= m; i++) world.fpsls[i] = world.fpsls[i - 1] + 1 / world.fmlts[i - 1];
  for (int i = m + 1; i < m + 2049; i++) world.fpsls[i] = world.fpsls[m];
}

double Model::fmltsAt(int i) const {
  if (world.fmlts.empty()) return 1;
  return world.fmlts[std::clamp<long>(i, 0, static_cast<long>(world.fmlts.size()) - 1)];
}

double Model::fpslsAt(int i) const {
  if (world.fpsls.empty()) return std::max(0, i);
  return world.fpsls[std::clamp<long>(i, 0, static_cast<long>(world.fpsls.size()) - 1)];
}

double Model::displayedLength(int sct, double fam) const {
  return (fpslsAt(sct) + fam / fmltsAt(sct) - 1) * 15 - 5;
}

void Model::setSkin(Snake& s, int skin) {
  if (skin < 0 || skin >= static_cast<int>(tables.rbcs_pre.size())) skin = ((skin % 8) + 8) % 8;
  s.rcv = skin;
  s.pma = 2.3;
  s.ec = 0xFFFFFF;
  s.ppa = 1;
  s.ppc = 0;
  s.rbcs = tables.rbcs_pre[skin];
  s.rbl = static_cast<int>(s.rbcs.size());
  s.cv = s.rbcs.empty() ? 0 : s.rbcs[0];
  s.arrow_color = arrowColorOf(s.cv);
}

SnakePtr Model::newSnake(int id, double x, double y, int skin, double ang, SnakeBody* pts) {
  auto sp = std::make_shared<Snake>();
  Snake& s = *sp;
  s.id = id;
  s.xx = x;
  s.yy = y;
  if (skin > world.max_skin_cv || skin < 0) skin = ((skin % 8) + 8) % 8;
  setSkin(s, skin);
  s.fnfr = 0;
  s.na = 1;
  s.chl = 0;
  s.tsp = 0;
  s.sfr = 0;
  auto shade = [this](int base) { return std::min(255, base + static_cast<int>(std::floor(rnd() * 20))); };
  s.rr = shade(tables.rrs[s.cv]);
  s.gg = shade(tables.ggs[s.cv]);
  s.bb = shade(tables.bbs[s.cv]);
  s.cs = s.rr * 65536 + s.gg * 256 + s.bb;
  s.sc = 1;
  s.sc13 = 1;
  s.lsz = 29;
  s.ssp = world.nsp1 + world.nsp2 * s.sc;
  s.fsp = s.ssp + 0.1;
  s.msp = world.nsp3;
  s.sep = s.wsep = bsep;
  s.ehang = s.wehang = s.ang = s.eang = s.wang = ang;
  s.ehl = 1;
  s.msl = 42;
  s.fam = 0;
  s.rex = s.rey = 0;
  s.sp = 2;
  if (pts) {
    s.pts = std::move(*pts);
    s.sct = static_cast<int>(s.pts.size());
    if (!s.pts.empty() && s.pts[0].dying) s.sct--;
    while (s.first_live < static_cast<int>(s.pts.size()) && s.pts[s.first_live].dying) s.first_live++;
  } else {
    s.pts = takeBody();
  }
  s.tl = s.sct + s.fam;
  s.cfl = s.tl;
  s.scang = 1;
  s.normal_speed = world.nsp1 + world.nsp2 * s.sc;
  world.snakes.insert(world.snakes.begin(), sp);
  world.os[id] = sp;
  return sp;
}

namespace {

// sc^1.3 for every point count up to where the scale stops growing: size messages come by the thousand,
// and pow costs more than the rest of the scale.
constexpr int kScaleCounts = 533;  // 1 + (532 - 2) / 106 = 6
const std::array<double, kScaleCounts>& scalePowers() {
  static const std::array<double, kScaleCounts> t = [] {
    std::array<double, kScaleCounts> a{};
    for (int c = 0; c < kScaleCounts; c++) a[size_t(c)] = std::pow(std::min(6.0, 1 + (c - 2) / 106.0), 1.3);
    return a;
  }();
  return t;
}

}  // namespace

void Model::setScale(Snake& s) {
  s.sc = std::min(6.0, 1 + (s.sct - 2) / 106.0);
  s.sc13 = s.sct >= 0 ? scalePowers()[size_t(std::min(s.sct, kScaleCounts - 1))] : std::pow(s.sc, 1.3);
  s.lsz = 29 * s.sc;
  double q = (7 - s.sc) / 6;
  s.scang = 0.13 + 0.87 * q * q;
  s.normal_speed = s.ssp = world.nsp1 + world.nsp2 * s.sc;
  s.fsp = s.ssp + 0.1;
  s.wsep = s.sc * bsep;
  if (cam.gsc > 0 && s.wsep < 4.5 / cam.gsc) s.wsep = 4.5 / cam.gsc;
}

void Model::snl(Snake& s) {
  double old = s.tl;
  s.tl = s.sct + std::min(1.0, s.fam);
  if (s.iiv) {
    ringAdd1(s.fls.data(), s.tl - old, tables.lfc, tables.lfas.data(), s.flpos, s.fltg, s.fl, true);
    s.fltg = tables.lfc;
  }
  if (world.snake.get() == &s) marks.wumsts = true;
}

namespace {

int foodStepOf(int steps, double sz) { return std::clamp(clampFloor(steps * sz / 16.5), 0, steps - 1); }

// The sizes of server pellets (byte / 5) from a table: the division and floor cost more than the rest
// of making a pellet.
int foodStep(Model& m, double sz) {
  if (m.world.food_cv2_steps != m.tables.food_size_steps) {
    for (int b = 0; b < 256; b++) m.world.food_cv2_of[b] = foodStepOf(m.tables.food_size_steps, proto::kSize5.decode(b));
    m.world.food_cv2_steps = m.tables.food_size_steps;
  }
  static constexpr auto kSizes = [] {
    std::array<double, 256> a{};
    for (int b = 0; b < 256; b++) a[b] = proto::kSize5.decode(b);
    return a;
  }();
  const double b5 = sz * proto::kSize5.per_unit;
  if (b5 >= 0 && b5 <= 255) {
    const int b = static_cast<int>(b5 + 0.5);
    if (kSizes[b] == sz) return m.world.food_cv2_of[b];
  }
  return foodStepOf(m.tables.food_size_steps, sz);
}

}  // namespace

Food& Model::placeFood(double x, double y, double sz, bool fast, int cv) {
  // Sector refills bring pellets by the hundred: reuse records instead of allocating each.
  FoodPtr fp;
  if (!world.food_pool.empty()) {
    fp = std::move(world.food_pool.back());
    world.food_pool.pop_back();
    if (!world.food_pool.empty()) __builtin_prefetch(world.food_pool.back().get(), 1);
    *fp = Food{};
  } else {
    fp = std::make_shared<Food>();
  }
  Food& f = *fp;
  f.xx = f.rx = x;
  f.yy = f.ry = y;
  f.rsp = fast ? 2 : 1;
  f.cv = ((cv % kColorCount) + kColorCount) % kColorCount;
  f.sz = sz;
  f.rad = 0.000001;
  f.lrrad = f.rad;
  f.cv2 = foodStep(*this, sz);
  f.fr = 0;
  f.eaten_fr = 0;
  FoodIndex& ix = world.food_index;
  if (ix.cm1 != world.foods_cm1) ix.valid = false;
  denseAdd(world.foods, world.foods_cm1, std::move(fp));
  if (ix.valid) {
    const uint32_t key = foodKeyOf(x, y);
    ix.keys.push_back(key);
    ix.insert(key, world.foods_cm1);
    ix.cm1 = world.foods_cm1;
  }
  return f;
}

FoodPtr Model::newFood(double x, double y, double sz, bool fast, int cv) {
  placeFood(x, y, sz, fast, cv);
  return world.foods[world.foods_cm1];
}

PreyPtr Model::newPrey(int id, double x, double y, double sz, int cv, int dir, double wang, double ang, double sp) {
  auto p = std::make_shared<Prey>();
  p->id = id;
  p->xx = x;
  p->yy = y;
  p->rad = 0.00001;
  p->sz = sz;
  p->cv = ((cv % kColorCount) + kColorCount) % kColorCount;
  p->dir = dir;
  p->wang = wang;
  p->ang = ang;
  p->sp = sp;
  p->fr = 0;
  p->cv2 = std::clamp(clampFloor(tables.prey_size_steps * cam.gsc * sz / 9), 0, tables.prey_size_steps - 1);
  denseAdd(world.preys, world.preys_cm1, p);
  return p;
}

void Model::removeFoodAt(int i) {
  if (i < 0 || i > world.foods_cm1) return;
  FoodIndex& ix = world.food_index;
  if (ix.cm1 != world.foods_cm1) ix.valid = false;
  if (ix.valid) {
    const int last = world.foods_cm1;
    ix.erase(ix.keys[i], i);
    if (i != last) {
      ix.reslot(ix.keys[last], last, i);
      ix.keys[i] = ix.keys[last];
    }
    ix.keys.pop_back();
    ix.cm1 = last - 1;
  }
  FoodPtr gone = std::move(world.foods[i]);
  if (gone) gone->eaten_by.reset();
  denseRemove(world.foods, world.foods_cm1, i);
  // Only a record nobody else holds (no target, no pool of offline play) can be handed out again.
  if (gone && gone.use_count() == 1) world.food_pool.push_back(std::move(gone));
}

int Model::findFoodAt(double x, double y) {
  auto matches = [&](int i) {
    const Food& f = *world.foods[i];
    return !f.eaten && f.xx == x && f.yy == y;
  };
  if (!packsExactly(x, y)) {
    for (int i = world.foods_cm1; i >= 0; i--)
      if (matches(i)) return i;
    return -1;
  }
  FoodIndex& ix = world.food_index;
  if (!ix.valid || ix.cm1 != world.foods_cm1) {
    // The list was changed elsewhere (a reset, offline play): index it afresh.
    ix.clear();
    for (int i = 0; i <= world.foods_cm1; i++) {
      const uint32_t key = foodKeyOf(world.foods[i]->xx, world.foods[i]->yy);
      ix.keys.push_back(key);
      ix.insert(key, i);
    }
    ix.cm1 = world.foods_cm1;
  }
  if (ix.table.empty()) return -1;
  // Of all pellets at the spot, the one nearest the end of the list, as a search from the end finds.
  const uint32_t key = foodKeyOf(x, y);
  const size_t mask = ix.table.size() - 1;
  int best = -1;
  for (size_t k = homeOf(key, mask); ix.table[k].slot >= 0; k = (k + 1) & mask) {
    const FoodIndex::Entry& e = ix.table[k];
    if (e.key == key && e.slot > best && matches(e.slot)) best = e.slot;
  }
  return best;
}

void Model::releaseWorld() {
  for (auto& f : world.foods)
    if (f) f->eaten_by.reset();
  for (auto& p : world.preys)
    if (p) p->eaten_by.reset();
  for (auto& s : world.snakes) {
    s->target_food.reset();
    world.points_dp.add(std::move(s->pts));  // the next game's snakes take these records
  }
  // Pellets nobody else holds serve the next game's sector refills.
  for (int i = 0; i <= world.foods_cm1 && i < static_cast<int>(world.foods.size()); i++)
    if (world.foods[i] && world.foods[i].use_count() == 1) world.food_pool.push_back(std::move(world.foods[i]));
}

void Model::removePreyAt(int i) {
  if (i < 0 || i > world.preys_cm1) return;
  if (world.preys[i]) world.preys[i]->eaten_by.reset();
  denseRemove(world.preys, world.preys_cm1, i);
}

}  // namespace vormel
