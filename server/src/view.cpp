/*
 * Keeps each client's picture of the world in step with the real one, sending news only of things
 * that client has been told about. For sectors, snakes and preys a Viewer holds bits, which answer
 * whether an item is known, and a list to walk; both must change together. viewerJoin opens the
 * stream, then viewerUpdate sends a tick's deaths, events and moves and, when asked, has
 * viewerRefresh compare the client's area with what it knows. An AreaIndex only speeds up that
 * comparison and must be rebuilt when the world changes. All messages are framed by viewerSend
 * into v.out.
 */
#include "view.h"

#include <algorithm>
#include <cmath>

namespace vormel::srv {

void viewerSend(Viewer& v, const uint8_t* body, size_t n, double real_ms) {
  // Milliseconds since this client's previous message, 0 for the first. The cap is what the two
  // bytes written below can hold.
  int64_t tv = v.last_msg_ms < 0 ? 0 : safeRound(real_ms - v.last_msg_ms, 0, 65535);
  v.last_msg_ms = real_ms;
  size_t len = n + 2;
  // A frame the prefix cannot hold would corrupt the stream; no message comes near it.
  if (v.width < 4 && len >= (size_t{1} << (8 * v.width))) return;
  // The prefix goes high byte first and counts the two time bytes but not itself. At width 2, a
  // 300-byte body has len 302 and starts with 01 2E.
  for (int i = v.width - 1; i >= 0; --i) v.out.push_back(static_cast<uint8_t>(len >> (8 * i)));
  v.out.push_back(static_cast<uint8_t>(tv >> 8));
  v.out.push_back(static_cast<uint8_t>(tv));
  v.out.insert(v.out.end(), body, body + n);
  ++v.msgs;
}

void AreaIndex::build(const World& w) {
  const size_t n = static_cast<size_t>(w.ns) * w.ns;
  const double ss = w.p.sector_size;
  // Clamping puts whatever lies outside the grid into an edge sector, so no index leaves the
  // arrays.
  auto span = [&](double lo, double hi, int& a, int& b) {
    a = static_cast<int>(safeInt(lo / ss, 0, w.ns - 1));
    b = static_cast<int>(safeInt(hi / ss, 0, w.ns - 1));
  };
  // A counting sort that runs each twice, so it must put the same pairs both times. The first pass
  // counts, the running sum turns counts into offsets, and the second pass stores the items.
  // Counts of 2, 0 and 1 give start = 0, 2, 2, 3; sector s owns items from start[s] up to, not
  // including, start[s + 1].
  auto fill = [&](std::vector<uint32_t>& start, std::vector<int32_t>& items, size_t count, auto&& each) {
    start.assign(n + 1, 0);
    for (size_t i = 0; i < count; ++i) each(i, [&](size_t s, int32_t) { ++start[s + 1]; });
    for (size_t s = 1; s <= n; ++s) start[s] += start[s - 1];
    items.resize(start[n]);
    // The write positions advance in a copy, because start itself has to keep the beginnings.
    std::vector<uint32_t> at(start.begin(), start.end() - 1);
    for (size_t i = 0; i < count; ++i) each(i, [&](size_t s, int32_t k) { items[at[s]++] = k; });
  };
  fill(snake_start, snake_items, w.snakes.size(), [&](size_t i, auto&& put) {
    const Snake& s = *w.snakes[i];
    if (s.dead) return;
    int x0, x1, y0, y1;
    // A snake is listed in each sector its bounding box touches: columns 3 to 5 and rows 7 to 8
    // make six entries.
    span(s.minx, s.maxx, x0, x1);
    span(s.miny, s.maxy, y0, y1);
    for (int y = y0; y <= y1; ++y)
      for (int x = x0; x <= x1; ++x) put(static_cast<size_t>(y) * w.ns + x, static_cast<int32_t>(i));
  });
  fill(prey_start, prey_items, w.preys.size(), [&](size_t i, auto&& put) {
    const Prey& q = w.preys[i];
    put(static_cast<size_t>(w.sectorOf(q.xx, q.yy)), static_cast<int32_t>(i));
  });
}

static void initBits(World& w, Viewer& v) {
  // Empty bits mark a viewer not yet set up. Snake and prey ids index the bits directly, so they
  // must stay below 65536.
  if (v.snakes.w.empty()) {
    v.snakes.resize(65536);
    v.preys.resize(65536);
    v.sectors.resize(static_cast<size_t>(w.ns) * w.ns);
  }
}

void sendLongSnake(World& w, Viewer& v, const Snake& s, double real_ms) {
  Bytes b;
  LongSnake ls;
  ls.id = s.id;
  ls.ang = s.ang;
  ls.wang = s.wang;
  ls.sp = s.sp;
  ls.fam = s.fam;
  ls.dir = s.dir;
  ls.skin = s.skin;
  ls.xx = s.xx;
  ls.yy = s.yy;
  ls.nick = s.nick;
  // Borrowed, not copied: the points must stay unchanged until the message is encoded.
  ls.pts = s.pts.data();
  ls.npts = s.pts.size();
  msgSnakeLong(b, ls);
  viewerSend(v, b, real_ms);
  // A new snake starts without turning on the client; a turn under way is told at once.
  if (s.dir != 0) {
    b.clear();
    int dir = s.dir;
    msgRotation(b, w.p.protocol, s.id, kRotDir | kRotAng | kRotWang, dir, s.ang, s.wang, s.sp);
    viewerSend(v, b, real_ms);
  }
  // The bit is not tested here, so callers have to avoid a snake already known; listed twice, it
  // would have its events sent twice.
  v.snakes.set(s.id);
  v.snake_list.push_back(s.id);
}

static void sendRecord(World& w, Viewer& v, double real_ms) {
  Bytes b;
  msgRecord(b, w.record.sct, w.record.fam, w.record.name, w.record.message);
  viewerSend(v, b, real_ms);
  // Remembering the version keeps viewerUpdate from sending the same record again.
  v.record_version = w.record.version;
  v.last_record_ms = real_ms;
}

void viewerJoin(World& w, Viewer& v, const Snake& own, double real_ms) {
  // The order matters. Setup goes out first, at the initial prefix width. The own snake's id and
  // position are set before the refresh, which centres on them, and sending that snake first sets
  // its bit, so the refresh does not send it again.
  initBits(w, v);
  Bytes b;
  msgSetup(b, w.p);
  viewerSend(v, b, real_ms);
  // Everything after the setup message uses the narrow prefix.
  if (w.p.protocol >= 7) v.width = 2;
  v.version = w.p.protocol;
  v.snake_id = own.id;
  v.cx = own.xx;
  v.cy = own.yy;
  sendLongSnake(w, v, own, real_ms);
  sendRecord(w, v, real_ms);
  viewerRefresh(w, v, real_ms);
}

static void removeFrom(std::vector<int>& list, int x) {
  // The last element fills the gap, so the list's order is not kept. A missing value changes
  // nothing.
  auto it = std::find(list.begin(), list.end(), x);
  if (it != list.end()) {
    *it = list.back();
    list.pop_back();
  }
}

// The client's area: the sectors it covers and its edges in arena units.
struct Area {
  int sx0, sx1, sy0, sy1;
  double ex0, ex1, ey0, ey1;
};

// Things leave once wholly beyond the area by this much, so one on its edge does not come and go.
constexpr double kLeaveMargin = 400;

// The area follows the client's own snake and its zoom, which widens as the snake grows.
static Area followOwnSnake(World& w, Viewer& v) {
  // Once the own snake is gone, centre and size keep their last values and the client goes on
  // watching the same place.
  if (const Snake* own = w.find(v.snake_id)) {
    v.cx = own->xx;
    v.cy = own->yy;
    // Up to sct = 20 the scale is 0.7 and rx is 560 / 0.7 + 100 = 900. At sct = 128 it is 0.4375
    // and rx is 1380; rx approaches 1700 as the snake grows.
    double dgsc = 0.35 + 0.35 / std::max(1.0, (own->sct() + 16) / 36.0);
    v.rx = 560 / dgsc + 100;
    v.ry = 320 / dgsc + 100;
  }
  const double ss = w.p.sector_size;
  Area a;
  a.sx0 = static_cast<int>(safeInt((v.cx - v.rx) / ss, 0, w.ns - 1));
  a.sx1 = static_cast<int>(safeInt((v.cx + v.rx) / ss, 0, w.ns - 1));
  a.sy0 = static_cast<int>(safeInt((v.cy - v.ry) / ss, 0, w.ns - 1));
  a.sy1 = static_cast<int>(safeInt((v.cy + v.ry) / ss, 0, w.ns - 1));
  a.ex0 = v.cx - v.rx;
  a.ex1 = v.cx + v.rx;
  a.ey0 = v.cy - v.ry;
  a.ey1 = v.cy + v.ry;
  return a;
}

// Calls f with each item the index lists in the area's sectors.
template <typename F>
static void forEachIndexed(const World& w, const Area& a, const std::vector<uint32_t>& start,
                           const std::vector<int32_t>& items, F&& f) {
  for (int sy = a.sy0; sy <= a.sy1; ++sy)
    for (int sx = a.sx0; sx <= a.sx1; ++sx) {
      size_t s = static_cast<size_t>(sy) * w.ns + sx;
      for (uint32_t i = start[s]; i < start[s + 1]; ++i) f(items[i]);
    }
}

// Sectors leave one sector later than they enter, so a client on an edge does not flicker.
static void leaveSectors(World& w, Viewer& v, const Area& a, Bytes& b, double real_ms) {
  // Walking backwards makes removal simple: the entry moved into slot i comes from the end and has
  // already been checked.
  for (size_t i = v.sector_list.size(); i-- > 0;) {
    int s = v.sector_list[i];
    int sx = w.sectorX(s), sy = w.sectorY(s);
    // If the area covers columns 4 to 8, known sectors in columns 3 to 9 stay.
    if (sx >= a.sx0 - 1 && sx <= a.sx1 + 1 && sy >= a.sy0 - 1 && sy <= a.sy1 + 1) continue;
    b.clear();
    msgSectorGone(b, v.version, sx, sy);
    viewerSend(v, b, real_ms);
    v.sectors.clear(s);
    v.sector_list[i] = v.sector_list.back();
    v.sector_list.pop_back();
  }
}

static void enterSectors(World& w, Viewer& v, const Area& a, Bytes& b, double real_ms) {
  std::vector<FoodRec> recs;
  for (int sy = a.sy0; sy <= a.sy1; ++sy)
    for (int sx = a.sx0; sx <= a.sx1; ++sx) {
      int s = sy * w.ns + sx;
      if (v.sectors.get(s)) continue;
      // An empty sector is marked too, though nothing is sent, because viewerUpdate passes on food
      // events only for marked sectors.
      v.sectors.set(s);
      v.sector_list.push_back(s);
      const auto& foods = w.sectors[s];
      if (foods.empty()) continue;
      recs.clear();
      for (const Food& f : foods) recs.push_back({f.x, f.y, f.szb, f.cv});
      b.clear();
      msgSectorFood(b, recs.data(), recs.size());
      viewerSend(v, b, real_ms);
    }
}

// Snakes leave once wholly beyond the area by the margin; the own snake never does.
static void leaveSnakes(World& w, Viewer& v, const Area& a, Bytes& b, double real_ms) {
  const double m = kLeaveMargin;
  for (size_t i = v.snake_list.size(); i-- > 0;) {
    int id = v.snake_list[i];
    const Snake* s = w.find(id);
    if (!s) continue;  // deaths are told by viewerUpdate
    if (id == v.snake_id) continue;
    if (s->maxx >= a.ex0 - m && s->minx <= a.ex1 + m && s->maxy >= a.ey0 - m && s->miny <= a.ey1 + m) continue;
    b.clear();
    // The last argument is false for a snake that only left the area; viewerUpdate passes true for
    // a death.
    msgSnakeGone(b, id, false);
    viewerSend(v, b, real_ms);
    v.snakes.clear(id);
    v.snake_list[i] = v.snake_list.back();
    v.snake_list.pop_back();
  }
}

// Snakes enter when any part is in the area.
static void enterSnakes(World& w, Viewer& v, const Area& a, const AreaIndex* idx, double real_ms) {
  auto enter = [&](const Snake& s) {
    if (s.dead || v.snakes.get(s.id)) return;
    // The bounding box is compared, not the body, so a curved snake may be sent slightly early.
    if (s.maxx >= a.ex0 && s.minx <= a.ex1 && s.maxy >= a.ey0 && s.miny <= a.ey1) sendLongSnake(w, v, s, real_ms);
  };
  // A snake in several sectors is met more than once; the bit of the first visit skips the rest.
  if (idx)
    forEachIndexed(w, a, idx->snake_start, idx->snake_items, [&](int32_t k) { enter(*w.snakes[k]); });
  else
    for (auto& sp : w.snakes) enter(*sp);
}

static void leavePreys(World& w, Viewer& v, const Area& a, Bytes& b, double real_ms) {
  const double m = kLeaveMargin;
  for (size_t i = v.prey_list.size(); i-- > 0;) {
    int id = v.prey_list[i];
    int k = w.prey_index[id];
    // A negative index means the prey no longer exists; its event in viewerUpdate takes it off the
    // list.
    if (k < 0) continue;
    const Prey& q = w.preys[k];
    if (q.xx >= a.ex0 - m && q.xx <= a.ex1 + m && q.yy >= a.ey0 - m && q.yy <= a.ey1 + m) continue;
    b.clear();
    msgPreyGone(b, id);
    viewerSend(v, b, real_ms);
    v.preys.clear(id);
    v.prey_list[i] = v.prey_list.back();
    v.prey_list.pop_back();
  }
}

static void enterPreys(World& w, Viewer& v, const Area& a, const AreaIndex* idx, Bytes& b, double real_ms) {
  auto enter = [&](const Prey& q) {
    if (v.preys.get(q.id)) return;
    // Sectors reach past the area's edges, so preys found through the index still need this exact
    // test.
    if (q.xx < a.ex0 || q.xx > a.ex1 || q.yy < a.ey0 || q.yy > a.ey1) return;
    b.clear();
    PreyRec r{q.id, q.cv, q.dir, q.xx, q.yy, q.sz, q.ang, q.wang, q.sp};
    msgPreyAdd(b, r);
    viewerSend(v, b, real_ms);
    v.preys.set(q.id);
    v.prey_list.push_back(q.id);
  };
  if (idx)
    forEachIndexed(w, a, idx->prey_start, idx->prey_items, [&](int32_t k) { enter(w.preys[k]); });
  else
    for (const Prey& q : w.preys) enter(q);
}

void viewerRefresh(World& w, Viewer& v, double real_ms, const AreaIndex* idx) {
  initBits(w, v);
  // One area serves all six steps. The limits for leaving are wider than those for entering, so
  // nothing can leave and come back within one refresh.
  const Area a = followOwnSnake(w, v);
  Bytes b;
  leaveSectors(w, v, a, b, real_ms);
  enterSectors(w, v, a, b, real_ms);
  leaveSnakes(w, v, a, b, real_ms);
  enterSnakes(w, v, a, idx, real_ms);
  leavePreys(w, v, a, b, real_ms);
  enterPreys(w, v, a, idx, b, real_ms);
}

static void sendBoard(World& w, Viewer& v, double real_ms) {
  const auto& order = w.boardOrder();
  // Ranks count from 1; 0 means the client's snake is not on the board.
  int rank = 0;
  for (size_t i = 0; i < order.size(); ++i)
    if (w.snakes[order[i]]->id == v.snake_id) rank = static_cast<int>(i) + 1;
  BoardRow rows[10];
  size_t n = std::min<size_t>(10, order.size());
  for (size_t i = 0; i < n; ++i) {
    const Snake& s = *w.snakes[order[i]];
    rows[i] = {s.sct(), s.fam, s.cv, s.nick};
  }
  Bytes b;
  // The first number is the client's own row, or 0 outside the top ten: rank 14 of 40 sends 0, 14,
  // 40.
  msgLeaderboard(b, rank >= 1 && rank <= 10 ? rank : 0, rank, static_cast<int>(order.size()), rows, n);
  viewerSend(v, b, real_ms);
  v.last_board_ms = real_ms;
}

void viewerUpdate(World& w, Viewer& v, double real_ms, bool refresh, const AreaIndex* idx) {
  initBits(w, v);
  Bytes b;
  for (const Death& d : w.deaths) {
    // The view stays where the snake died, since an id of -1 stops followOwnSnake from moving it.
    if (d.id == v.snake_id) {
      v.snake_id = -1;
      v.cx = d.x;
      v.cy = d.y;
    }
    if (!v.snakes.get(d.id)) continue;
    b.clear();
    msgSnakeGone(b, d.id, true);
    viewerSend(v, b, real_ms);
    v.snakes.clear(d.id);
    removeFrom(v.snake_list, d.id);
  }
  for (int id : v.snake_list) {
    const Snake* s = w.find(id);
    if (!s || s->ev.empty()) continue;
    const Bytes& ev = s->ev;
    // Events are stored back to back, each with a two-byte length, high byte first. After 00 05
    // and five bytes the next one starts at offset 7.
    for (size_t i = 0; i + 2 <= ev.size();) {
      size_t n = (static_cast<size_t>(ev[i]) << 8) | ev[i + 1];
      viewerSend(v, ev.data() + i + 2, n, real_ms);
      i += 2 + n;
    }
  }
  for (const FoodEvent& e : w.food_events) {
    if (!v.sectors.get(e.sector)) continue;
    b.clear();
    FoodRec r{e.f.x, e.f.y, e.f.szb, e.f.cv};
    if (e.kind == FoodEvent::kEaten) msgEat(b, e.f.x, e.f.y, e.eater);
    else msgFood(b, e.kind == FoodEvent::kAddFast, r);
    viewerSend(v, b, real_ms);
  }
  for (const PreyEvent& e : w.prey_events) {
    if (!v.preys.get(e.id)) continue;
    b.clear();
    if (e.kind == PreyEvent::kEaten) msgPreyEaten(b, e.id, e.eater);
    else msgPreyGone(b, e.id);
    viewerSend(v, b, real_ms);
    v.preys.clear(e.id);
    removeFrom(v.prey_list, e.id);
  }
  for (int id : v.prey_list) {
    int k = w.prey_index[id];
    if (k < 0 || !w.preys[k].moved) continue;
    const Prey& q = w.preys[k];
    b.clear();
    PreyRec r{q.id, q.cv, q.dir, q.xx, q.yy, q.sz, q.ang, q.wang, q.sp};
    msgPreyMove(b, r);
    viewerSend(v, b, real_ms);
  }
  // This comes after the events because a newly entered sector is sent with its present food. Done
  // earlier, this tick's additions there would be sent twice.
  if (refresh) viewerRefresh(w, v, real_ms, idx);
  if (real_ms - v.last_board_ms >= 1000) sendBoard(w, v, real_ms);
  // A change within the second is not lost: the versions still differ later, and then only the
  // latest record goes out.
  if (w.record.version != v.record_version && real_ms - v.last_record_ms >= 1000) sendRecord(w, v, real_ms);
}

}  // namespace vormel::srv
