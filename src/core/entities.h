#pragma once
// World records. Ownership: every Snake, Food and Prey is held by std::shared_ptr; the lists, the id map and
// `snake` own them, and any other reference (an eater, a target, the current finger) is a shared_ptr too, so
// a record lives while anything still refers to it. Removal and resetGame clear back references, so no cycle
// outlives the world. A body's point records belong to one place at a time: a snake's `pts` or the pool.
#include <algorithm>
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
  double fx = 0, fy = 0;  // drawing offset: the sum of the active easing entries
  // eiu and dying sit next to the position: the frame loop reads them for every point.
  int eiu = 0;         // easing entries in use
  bool dying = false;  // retiring: it has left the tail and no longer counts in sct
  double da = 0;       // retirement progress; dropped past 1
  double ebx = 0, eby = 0;  // the step it made: its position minus the newest point's when it was added
  // Easing entries 0..eiu-1, one record each so a point's entries share cache lines; the list only
  // grows and is reused when the point is recycled.
  std::vector<Ease> es;
};
// A snake's body points, tail first, in one block of records: the points live in a window of it, so
// every walk over a body reads memory in order. Dropping tail points moves the window's start; records
// outside the window are spare and keep their easing lists, so a body in steady play allocates nothing.
//
// The body can also hold back tightening passes (tighten below) and run them later, several in one
// walk: each pass waits on the one before it point by point, so one pass at a time is a chain of
// dependent arithmetic, while several side by side overlap. Every access to the points runs what is
// held back first, so no reader ever sees a body without them; only flags() and back() (the newest
// point, which no pass moves) look without.
class SnakeBody {
 public:
  static constexpr int max_held = 8;  // tightening passes held back at most
  SnakeBody() = default;
  SnakeBody(const SnakeBody&) = default;
  SnakeBody& operator=(const SnakeBody&) = default;
  // A body moved from is left empty, never with points and no records.
  SnakeBody(SnakeBody&& o) noexcept { *this = std::move(o); }
  SnakeBody& operator=(SnakeBody&& o) noexcept {
    if (this == &o) return *this;
    recs_ = std::move(o.recs_);
    first_ = o.first_;
    n_ = o.n_;
    held_ = o.held_;
    std::copy(o.held_cst_, o.held_cst_ + max_held, held_cst_);
    std::copy(o.held_at_, o.held_at_ + max_held, held_at_);
    pushes_ = o.pushes_;
    o.recs_.clear();
    o.first_ = o.n_ = 0;
    o.held_ = 0;
    return *this;
  }
  size_t size() const { return n_; }
  bool empty() const { return n_ == 0; }
  SnakePoint* data() { return settled(); }
  const SnakePoint* data() const { return settled(); }
  SnakePoint* begin() { return data(); }
  SnakePoint* end() { return data() + n_; }
  const SnakePoint* begin() const { return data(); }
  const SnakePoint* end() const { return data() + n_; }
  SnakePoint& operator[](size_t i) { return settled()[i]; }
  const SnakePoint& operator[](size_t i) const { return settled()[i]; }
  SnakePoint& front() { return settled()[0]; }
  const SnakePoint& front() const { return settled()[0]; }
  SnakePoint& back() { return recs_[first_ + n_ - 1]; }
  const SnakePoint& back() const { return recs_[first_ + n_ - 1]; }
  // A point for its flags (dying, da, eiu) only: its position may still lack held-back passes.
  SnakePoint& flags(size_t i) { return recs_[first_ + i]; }
  SnakePoint& push_back();  // a cleared point at the head end
  void pop_front(size_t k = 1) {
    k = k < n_ ? k : n_;
    first_ += k;
    n_ -= k;
  }
  // Drops the retiring points that ran out (da past 1), keeping the others in order.
  void dropFaded();
  void clear() {
    first_ = n_ = 0;
    held_ = 0;
  }
  void reserve(size_t n);
  size_t records() const { return recs_.size(); }  // live and spare
  int held() const { return held_; }
  // The tightening of a new point, held back: every point from the fourth newest down moves toward
  // its newer neighbour by cst (by cst / 4, 2/4, 3/4 for the first three behind the anchor).
  void tighten(double cst);

 private:
  SnakePoint* settled() const {
    if (held_ > 0) settle();
    return const_cast<SnakePoint*>(recs_.data()) + first_;
  }
  void settle() const;
  std::vector<SnakePoint> recs_;
  size_t first_ = 0, n_ = 0;
  // Held-back passes, oldest first: strength, and the points added before each (anchors count from
  // the newest point, which points dropped at the tail leave in place).
  mutable int held_ = 0;
  double held_cst_[max_held] = {};
  uint64_t held_at_[max_held] = {};
  uint64_t pushes_ = 0;
};

// Bodies of snakes that left, with their records, so the snakes that come next take them instead of
// allocating.
struct SnakePointDeadpool {
  std::vector<SnakeBody> os;  // pooled bodies
  int len = 0;
  int end_pos = 0;
  void add(SnakeBody b);
  SnakeBody get();  // an empty body; one with records when any was pooled
};

struct Food;

struct Snake {
  int id = 0;                // the server's id; -1234 once dying or removed
  std::string nick;
  double xx = 0, yy = 0;     // simulated head position
  double ang = 0, wang = 0;  // heading and wanted heading
  int dir = 0;               // turning: 0 not, 1 toward smaller angles, 2 toward larger
  double eang = 0;           // where the pupils look
  // Speed, turning factor from speed, shown speed, boost glow phase.
  double sp = 2, spang = 0, tsp = 0, sfr = 0;
  // Base speed (twice), boosting threshold of the shown speed, boost speed.
  double ssp = 0, normal_speed = 0, fsp = 0, msp = 0;
  SnakeBody pts;
  // Index of the oldest point that is not retiring: retiring points are always the oldest ones, so
  // the tail retirement need not walk past them. A lower bound that retireTail checks and corrects.
  int first_live = 0;
  int sct = 0;      // counted points: those not retiring
  double fam = 0;   // fullness: growth toward the next point, normally 0 to 1
  double tl = 0;    // target length in points
  std::array<double, 128> fls{};  // length smoothing ring, its read position and countdown, and offset
  int flpos = 0, fltg = 0;
  double fl = 0;
  double cfl = 0;   // drawn length in points
  double chl = 0;   // how far the head is past the newest point, in point spacings
  std::array<double, 42> fxs{}, fys{}, fchls{};  // head position and chl smoothing rings
  int fpos = 0, ftg = 0;
  double fx = 0, fy = 0, fchl = 0;  // their current offsets (fx, fy with the held-back part below)
  // What the drawn head offset keeps beyond the ring's after a stall's backlog: fx, fy are the ring's
  // offsets plus this, so the backlog reaches the screen at a bounded rate. Zero in ordinary play.
  double hbx = 0, hby = 0;
  std::array<double, 26> fas{};     // heading smoothing ring; the drawn heading is ang + fa
  int fapos = 0, fatg = 0;
  double fa = 0;
  int msl = 42;     // point spacing
  double sc = 1, sc13 = 1, lsz = 29, scang = 1;  // scale, scale^1.3, body width, turning factor from size
  double wsep = 0, sep = 0;  // wanted and current drawn segment spacing
  // Drawn eye heading, its target, its turning state and the blend after a new point.
  double ehang = 0, wehang = 0;
  int edir = 0;
  double ehl = 1;
  double rex = 0, rey = 0;  // pupil offset, at most pma each way
  double pma = 2.3;
  int ec = 0xFFFFFF, ppc = 0;  // eye and pupil colours
  double ppa = 1;              // pupil opacity
  int rcv = 0;                 // skin number
  std::vector<int> rbcs;       // the skin's colour pattern, its length, and its first colour
  int rbl = 0, cv = 0;
  int rr = 0, gg = 0, bb = 0, cs = 0;  // own colour by channel, and as 24 bits
  int arrow_color = 0;
  double alive_amt = 0;  // fade-in, 0 to 1
  bool dead = false;
  double dead_amt = 0;   // death fade, 0 to 1
  bool iiv = false;      // in view this frame
  double na = 1;         // name label opacity
  int fnfr = 0;          // ticks since the player's own snake appeared
  // offline only
  bool accelerating = false;
  double acceleration_amount = 0;
  double last_poop_tm = 0;  // last pellet shed while boosting
  double cowardice = 0;
  bool violent = false;
  double stop_violence_after_tm = 0;
  bool excited = false;
  double stop_excitement_after_tm = 0;
  double change_target_after_mtm = 0;
  bool has_change_target_after_mtm = false;
  std::shared_ptr<Food> target_food;
  bool collided = false;
  double ltipx = 0, ltipy = 0;  // the tip's last position, for the collision sweep
  bool hlt = false;             // ltipx, ltipy hold a position
};
using SnakePtr = std::shared_ptr<Snake>;

struct Segment {
  double x = 0, y = 0, ang = 0;
  bool iiv = false;  // inside the drawn area
};

struct FoodBatch {
  QuadBatch* batch = nullptr;
  int sx = 0, sy = 0;
  int xx = 0, yy = 0, xx2 = 0, yy2 = 0;
  int count = 0;
  bool used = false, shown = false, regenerating = false;
};

struct Food {
  double xx = 0, yy = 0, rx = 0, ry = 0;  // position; drawn position (moves while eaten)
  int sx = 0, sy = 0;                     // sector
  FoodBatch* food_batch = nullptr;  // batches live as long as Main
  double sz = 0;
  int cv = 0, cv2 = 0;  // colour index, size step of the images
  // Growth rate, growth progress (also the opacity), scale, scale when eating began.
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
