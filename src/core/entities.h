#pragma once
// World records. Ownership: every Snake, Food and Prey is held by std::shared_ptr; the lists, the id map and
// `snake` own them, and any other reference (an eater, a target, the current finger) is a shared_ptr too, so
// a record lives while anything still refers to it. Removal and resetGame clear back references, so no cycle
// outlives the world. Body points are owned by exactly one place at a time: a snake's `pts` or the pool.
#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "proto/numeric.h"  // pi for the constants of Main

namespace vormel {

struct QuadBatch;  // display list batch (platform)

// One easing entry of a body point: displacement, age in ticks, kind (1 or 2).
struct Ease {
  double exs = 0, eys = 0;
  int efs = 0, ems = 0;
};

struct SnakePoint {
  double xx = 0, yy = 0;
  double fx = 0, fy = 0;
  // eiu and dying sit next to the position: the frame loop reads them for every point.
  int eiu = 0;
  bool dying = false;
  double da = 0;
  double ebx = 0, eby = 0;
  // Easing entries 0..eiu-1, one record each so a point's entries share cache lines; the list only
  // grows and is reused when the point is recycled.
  std::vector<Ease> es;
};
using PointPtr = std::unique_ptr<SnakePoint>;

struct SnakePointDeadpool {
  std::vector<PointPtr> os;
  int len = 0;
  int end_pos = 0;
  void add(PointPtr p);
  PointPtr get();
};

struct Food;

struct Snake {
  int id = 0;
  std::string nick;
  double xx = 0, yy = 0;
  double ang = 0, wang = 0;
  int dir = 0;
  double eang = 0;
  double sp = 2, spang = 0, tsp = 0, sfr = 0;
  double ssp = 0, normal_speed = 0, fsp = 0, msp = 0;
  std::vector<PointPtr> pts;  // tail first
  // Index of the oldest point that is not retiring: retiring points are always the oldest ones, so
  // the tail retirement need not walk past them. A lower bound that retireTail checks and corrects.
  int first_live = 0;
  int sct = 0;
  double fam = 0;
  double tl = 0;
  std::array<double, 128> fls{};
  int flpos = 0, fltg = 0;
  double fl = 0;
  double cfl = 0;
  double chl = 0;
  std::array<double, 42> fxs{}, fys{}, fchls{};
  int fpos = 0, ftg = 0;
  double fx = 0, fy = 0, fchl = 0;
  std::array<double, 26> fas{};
  int fapos = 0, fatg = 0;
  double fa = 0;
  int msl = 42;
  double sc = 1, sc13 = 1, lsz = 29, scang = 1;
  double wsep = 0, sep = 0;
  double ehang = 0, wehang = 0;
  int edir = 0;
  double ehl = 1;
  double rex = 0, rey = 0;
  double pma = 2.3;
  int ec = 0xFFFFFF, ppc = 0;
  double ppa = 1;
  int rcv = 0;
  std::vector<int> rbcs;
  int rbl = 0, cv = 0;
  int rr = 0, gg = 0, bb = 0, cs = 0;
  int arrow_color = 0;
  double alive_amt = 0;
  bool dead = false;
  double dead_amt = 0;
  bool iiv = false;
  double na = 1;
  int fnfr = 0;
  // offline only
  bool accelerating = false;
  double acceleration_amount = 0;
  double last_poop_tm = 0;
  double cowardice = 0;
  bool violent = false;
  double stop_violence_after_tm = 0;
  bool excited = false;
  double stop_excitement_after_tm = 0;
  double change_target_after_mtm = 0;
  bool has_change_target_after_mtm = false;
  std::shared_ptr<Food> target_food;
  bool collided = false;
  double ltipx = 0, ltipy = 0;
  bool hlt = false;
};
using SnakePtr = std::shared_ptr<Snake>;

struct Segment {
  double x = 0, y = 0, ang = 0;
  bool iiv = false;
};

struct FoodBatch {
  QuadBatch* batch = nullptr;
  int sx = 0, sy = 0;
  int xx = 0, yy = 0, xx2 = 0, yy2 = 0;
  int count = 0;
  bool used = false, shown = false, regenerating = false;
};

struct Food {
  double xx = 0, yy = 0, rx = 0, ry = 0;
  int sx = 0, sy = 0;
  FoodBatch* food_batch = nullptr;  // batches live as long as Main
  double sz = 0;
  int cv = 0, cv2 = 0;
  double rsp = 1, fr = 0, rad = 0, lrrad = 0;
  bool eaten = false;
  SnakePtr eaten_by;
  double eaten_fr = 0;
};
using FoodPtr = std::shared_ptr<Food>;

// Where the pellets of the food list lie, for the search of an eaten pellet by position: a hash
// multiset of (position, slot) entries with linear probing, and each slot's position key. It mirrors
// the list only through newFood and removeFoodAt; `cm1` is the last slot it knows, and any other change
// of the list's length makes it rebuild itself before the next search.
struct FoodIndex {
  struct Entry {
    uint32_t key = 0;
    int slot = -1;  // -1: free
  };
  std::vector<Entry> table;    // power-of-two size, at most half full
  std::vector<uint32_t> keys;  // key of each slot, 0..cm1
  int count = 0;
  int cm1 = -1;
  bool valid = true;
  void clear();
  void insert(uint32_t key, int slot);
  void erase(uint32_t key, int slot);
  void reslot(uint32_t key, int from, int to);
};
// Whole positions 0 to 65535 (all a server can name) pack exactly; others map to a nearby key, which
// only costs a full comparison.
inline uint32_t foodKeyOf(double x, double y) {
  auto part = [](double v) -> uint32_t { return v >= 0 ? v < 65535 ? static_cast<uint32_t>(v) : 65535u : 0u; };
  return part(x) << 16 | part(y);
}
inline bool packsExactly(double x, double y) {
  return x >= 0 && x <= 65535 && y >= 0 && y <= 65535 && x == static_cast<uint32_t>(x) &&
         y == static_cast<uint32_t>(y);
}

struct Prey {
  int id = 0;
  double xx = 0, yy = 0;
  double ang = 0, wang = 0;
  int dir = 0;
  double sp = 0, sz = 0;
  int cv = 0, cv2 = 0;
  double fr = 0, rad = 0;
  std::array<double, 42> fxs{}, fys{};
  int fpos = 0, ftg = 0;
  double fx = 0, fy = 0;
  bool eaten = false;
  SnakePtr eaten_by;
  double eaten_fr = 0;
};
using PreyPtr = std::shared_ptr<Prey>;

// Dense lists: entries 0..cm1 are in use; removal moves the last entry into the gap.
template <class T>
void denseAdd(std::vector<T>& v, int& cm1, T x) {
  cm1++;
  if (cm1 < static_cast<int>(v.size())) v[cm1] = std::move(x);
  else v.push_back(std::move(x));
}
template <class T>
void denseRemove(std::vector<T>& v, int& cm1, int i) {
  if (i < 0 || i > cm1) return;
  if (i != cm1) v[i] = std::move(v[cm1]);
  v[cm1] = T{};
  cm1--;
}

}  // namespace vormel
