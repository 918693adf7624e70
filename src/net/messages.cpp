// The server message parser: one dispatch on the type letter, one handler per type, each reading its
// message through the layout our server writes with (proto/messages.h) and applying it to the world
// and the HUD's rows. Messages are never trusted: every read past the end gives 0. What the game does
// about a message besides (final screen, victory, sounds, controls) is reactToMessage's, right after.
#include <algorithm>
#include <charconv>
#include <cmath>

#include "core/util.h"
#include "game/main.h"
#include "proto/messages.h"
#include "proto/wire.h"
#include "rules/skins.h"

namespace vormel {

namespace {

// Foods a server may keep us holding; beyond it new pellets are dropped so a flood cannot exhaust memory.
constexpr int kMaxFoods = 1 << 17;

using proto::Reader;

std::string num(double v) {
  char buf[32];
  auto r = std::to_chars(buf, buf + sizeof buf, v);
  return std::string(buf, r.ptr);
}

Snake* findSnake(Main& m, uint32_t id) {
  auto it = m.world.os.find(static_cast<int>(id));
  return it == m.world.os.end() ? nullptr : it->second.get();
}

double spangOf(const Main& m, double sp) {
  // A setup without the divisor leaves it 0: any motion then turns at full rate.
  if (!(m.world.spangdv > 0)) return sp > 0 ? 1 : 0;
  return std::min(1.0, sp / m.world.spangdv);
}

int sectorOf(const Main& m, double v) { return m.world.sector_size > 0 ? clampFloor(v / m.world.sector_size) : 0; }

int colorOf(uint32_t cv) {
  const int* c = kColorTable[cv % kColorCount];
  return c[0] << 16 | c[1] << 8 | c[2];
}

// ---- handlers: each reads its message through its layout and applies it to the world; what the
// game must do about it besides goes into the message's events.

void onSetup(Main& m, const Reader& b, Main::MessageEvents& ev) {
  const proto::SetupMsg a = proto::readSetup(b);
  m.net.connecting = false;
  m.net.connected = true;
  m.world.playing = true;
  ev.started = true;
  m.world.grd = a.grd;
  m.world.grd98 = m.world.grd * 0.98;
  m.world.sector_size = a.sector_size;
  m.world.spangdv = a.spangdv;
  m.world.nsp1 = a.nsp1;
  m.world.nsp2 = a.nsp2;
  m.world.nsp3 = a.nsp3;
  m.world.mamu = a.mamu;
  m.world.mamu2 = a.mamu2;
  m.world.cst = a.cst;
  if (a.has_protocol) {
    m.net.protocol_version = a.protocol;
    // The very next frame already carries a 2-byte prefix.
    if (m.net.protocol_version >= 7) m.setPrefixWidth(2);
    m.netLog(Main::setup_log, "protocol_version = " + std::to_string(m.net.protocol_version));
  }
  m.net.rec.setProtocol(m.net.protocol_version);
  m.netLog(Main::setup_log, "cst = " + num(m.world.cst));
  m.netLog(Main::setup_log, "game radius = " + num(m.world.grd));
  m.setMscps(static_cast<int>(a.mscps));
}

void onRotation(Main& m, const Reader& b, uint8_t letter, size_t n) {
  const proto::RotationMsg r = proto::readRotation(b, m.net.protocol_version, letter, n);
  Snake* s = findSnake(m, r.id);
  if (!r.known || !s) return;
  const proto::Motion& v = r.motion;
  if (v.has_dir) s->dir = v.dir;
  if (v.has_ang) {
    m.correctHeading(*s, v.ang);
    s->ang = v.ang;
  }
  if (v.has_wang) {
    s->wang = v.wang;
    if (s != m.world.snake.get()) s->eang = v.wang;
  }
  if (v.has_sp) {
    s->sp = v.sp;
    s->spang = spangOf(m, v.sp);
  }
}

void onFullness(Main& m, const Reader& b) {
  const proto::FullnessMsg h = proto::readFullness(b);
  Snake* s = findSnake(m, h.id);
  if (!s) return;
  s->fam = h.fam;
  m.snl(*s);
}

void onTail(Main& m, const Reader& b, size_t n) {
  const proto::FullnessMsg r = proto::readTail(b, n);
  Snake* s = findSnake(m, r.id);
  if (!s) return;
  if (r.has_fam) s->fam = r.fam;
  if (m.retireTail(*s)) {
    s->sct--;
    m.setScale(*s);
  }
  m.snl(*s);
}

void onHead(Main& m, const Reader& b, uint8_t letter) {
  if (!m.world.playing) return;
  const proto::HeadMsg h = proto::readHead(b, m.net.protocol_version, letter);
  Snake* s = findSnake(m, h.id);
  if (!s) return;
  double x = h.x, y = h.y;
  if (h.step) {
    // From the newest point; a snake whose points are all gone steps from its head.
    double px = s->xx, py = s->yy;
    if (!s->pts.empty()) px = s->pts.back().xx, py = s->pts.back().yy;
    x = px + h.x;
    y = py + h.y;
  }
  if (h.grow) s->fam = h.fam;
  m.advanceSnake(*s, x, y, h.grow);
}

void onSnakeEnters(Main& m, const Reader& b) {
  const proto::SnakeMsg e = proto::readSnake(b);
  const proto::SnakeLayout& L = proto::kSnake;
  const int id = static_cast<int>(e.id);

  // Points run from the tail to the head; only whole records count, and a message without a body
  // gives the snake one point at its head so that it can still move.
  SnakeBody pts = m.takeBody();
  size_t o = e.body_at;
  double px = e.x, py = e.y;
  if (o + L.tail_size <= b.n) {
    px = proto::get(b, L.tail_x, o);
    py = proto::get(b, L.tail_y, o);
    o += L.tail_size;
  }
  const size_t deltas = o <= b.n ? (b.n - o) / L.step_size : 0;
  pts.reserve(deltas + 1);
  auto add = [&](double dx, double dy) {
    SnakePoint& p = pts.push_back();
    p.xx = px;
    p.yy = py;
    p.ebx = dx;
    p.eby = dy;
  };
  add(0, 0);
  for (size_t i = 0; i < deltas; i++, o += L.step_size) {
    const double dx = proto::get(b, L.step_x, o), dy = proto::get(b, L.step_y, o);
    px += dx;
    py += dy;
    add(dx, dy);
  }

  // A snake sent again under a known id replaces the old one instead of piling up unreachable copies.
  if (Snake* old = findSnake(m, e.id)) {
    if (old == m.world.snake.get()) m.world.snake.reset();  // it stays the player's
    m.removeSnakeNow(*old);
    m.world.os.erase(id);
  }

  SnakePtr sp_new = m.newSnake(id, e.x, e.y, static_cast<int>(e.skin), e.ang, &pts);
  Snake& s = *sp_new;
  if (!m.world.snake) {
    m.world.snake = sp_new;
    s.nick = m.net.my_nick;
    const SnakePoint& last = s.pts.back();
    m.setCameraStart(last.xx, last.yy);
    m.input.twang = e.ang;
  } else {
    s.nick = m.gdnm(e.name) ? std::string(e.name) : std::string();
  }
  s.wang = s.eang = e.wang;
  s.sp = e.sp;
  s.spang = spangOf(m, e.sp);
  s.fam = e.fam;
  m.setScale(s);
  s.sep = s.wsep;
  m.snl(s);
}

void onSnakeLeaves(Main& m, const Reader& b) {
  const proto::SnakeGoneMsg g = proto::readSnakeGone(b);
  const int id = static_cast<int>(g.id);
  for (size_t i = m.world.snakes.size(); i-- > 0;) {
    Snake& s = *m.world.snakes[i];
    if (s.id != id) continue;
    if (g.died) m.killSnake(s);
    else m.removeSnakeNow(s);
    return;
  }
}

void onPong(Main& m) {
  m.net.wfpr = false;
  if (m.clock.lagging) {
    m.clock.etm *= m.clock.lag_mult;
    m.clock.lagging = false;
  }
}

// A sector left the client's area: its food goes.
void onSectorLeaves(Main& m, const Reader& b) {
  const proto::SectorGoneMsg w = proto::readSectorGone(b, m.net.protocol_version);
  if (w.skip) return;
  const int sx = static_cast<int>(w.sx), sy = static_cast<int>(w.sy);
  for (int i = m.world.foods_cm1; i >= 0; i--) {
    Food& f = *m.world.foods[i];
    if (f.sx != sx || f.sy != sy) continue;
    if (f.food_batch) m.unlinkFood(f);
    m.removeFoodAt(i);
  }
}

Food* addFood(Main& m, double x, double y, double sz, bool fast, uint32_t cv) {
  if (m.world.foods_cm1 + 1 >= kMaxFoods) return nullptr;
  return &m.placeFood(x, y, sz, fast, static_cast<int>(cv));
}

void onSectorFood(Main& m, const Reader& b) {
  int sx = 0, sy = 0;
  for (size_t o = proto::kFieldsAt; o + proto::kFood.size <= b.n; o += proto::kFood.size) {
    const proto::FoodMsg r = proto::readFood(b, o);
    const double x = r.x, y = r.y;
    if (o == proto::kFieldsAt) sx = sectorOf(m, x), sy = sectorOf(m, y);
    Food* f = addFood(m, x, y, r.sz, true, r.cv);
    if (!f) return;
    f->sx = sx;
    f->sy = sy;
  }
}

void onFood(Main& m, const Reader& b, bool fast, size_t n) {
  if (n < proto::kFood.one_from) return;
  const proto::FoodMsg r = proto::readFood(b);
  const double x = r.x, y = r.y;
  Food* f = addFood(m, x, y, r.sz, fast, r.cv);
  if (!f) return;
  f->sx = sectorOf(m, x);
  f->sy = sectorOf(m, y);
}

void onFoodEaten(Main& m, const Reader& b, size_t n, Main::MessageEvents& ev) {
  const proto::EatenMsg c = proto::readEaten(b, n);
  // A pellet already on its way into a mouth is not eaten twice; the next one at the spot is.
  const int i = m.findFoodAt(c.x, c.y);
  if (i < 0) return;
  Food& f = *m.world.foods[i];
  f.eaten = true;
  if (f.food_batch) m.unlinkFood(f);
  if (c.has_eater) {
    auto it = m.world.os.find(static_cast<int>(c.eater));
    f.eaten_by = it == m.world.os.end() ? nullptr : it->second;
    f.eaten_fr = 0;
    if (f.eaten_by && f.eaten_by == m.world.snake) ev.ate = true, ev.eat_size = f.sz;
  } else {
    m.removeFoodAt(i);
  }
}

int findPrey(Main& m, uint32_t id) {
  for (int i = m.world.preys_cm1; i >= 0; i--)
    if (m.world.preys[i]->id == static_cast<int>(id)) return i;
  return -1;
}

void onPreyMoves(Main& m, const Reader& b, size_t n) {
  const proto::PreyMoveMsg j = proto::readPreyMove(b, n);
  int i = findPrey(m, j.id);
  if (i < 0) return;
  Prey& p = *m.world.preys[i];
  const proto::Motion& v = j.motion;
  if (v.has_dir) p.dir = v.dir;
  if (v.has_ang) p.ang = v.ang;
  if (v.has_wang) p.wang = v.wang;
  // The correction extrapolates by the old speed along the new heading; the new speed is stored after.
  m.correctPreyPosition(p, j.x, j.y);
  if (v.has_sp) p.sp = v.sp;
}

void onPrey(Main& m, const Reader& b, size_t n, Main::MessageEvents& ev) {
  const uint32_t id = proto::readPreyId(b);
  if (n == proto::kPrey.gone_size) {
    m.removePreyAt(findPrey(m, id));
    return;
  }
  if (n == proto::kPrey.eaten_size) {
    int i = findPrey(m, id);
    if (i < 0) return;
    Prey& p = *m.world.preys[i];
    auto it = m.world.os.find(static_cast<int>(proto::readPreyEater(b)));
    p.eaten = true;
    if (it == m.world.os.end()) {
      m.removePreyAt(i);
    } else {
      p.eaten_by = it->second;
      p.eaten_fr = 0;
      if (p.eaten_by == m.world.snake) ev.ate = true, ev.eat_size = 24;  // prey: the biggest bite
    }
    return;
  }
  // An id sent again replaces the prey, so no unreachable copy stays behind.
  const proto::PreyMsg y = proto::readPrey(b);
  m.removePreyAt(findPrey(m, id));
  m.newPrey(static_cast<int>(id), y.x, y.y, y.sz, static_cast<int>(y.cv), y.dir, y.wang, y.ang, y.sp);
}

void onLeaderboard(Main& m, const Reader& b) {
  const proto::BoardMsg l = proto::readBoard(b);
  Main::HudRows& h = m.hud.rows;
  h.board_count = 0;
  h.board_changed = true;
  m.marks.wumsts = true;
  m.hud.rank = static_cast<int>(l.rank);
  m.hud.snake_count = static_cast<int>(l.count);
  size_t o = l.rows_at;
  proto::BoardRowMsg r;
  for (int place = 1; proto::readBoardRow(b, o, r); place++) {
    Main::HudRow& row = h.addRow();
    row.n = place;
    row.length = clampTrunc64(m.displayedLength(static_cast<int>(r.sct), r.fam));
    row.color = colorOf(static_cast<uint32_t>(r.cv));
    row.own = place == l.own;
    if (row.own) {
      row.name = m.net.my_nick;
    } else if (m.gdnm(r.name)) {
      row.name = r.name;
    } else {
      row.name.clear();
      m.netLog(Main::filtered_log, "filtered " + std::string(r.name));
    }
  }
}

void onRecord(Main& m, const Reader& b) {
  const proto::RecordMsg r = proto::readRecord(b);
  Main::HudRows& h = m.hud.rows;
  h.record_length = clampFloor64(m.displayedLength(static_cast<int>(r.sct), r.fam));
  h.record_name.assign(m.gdnm(r.name) ? r.name : std::string_view());
  h.record_message.assign(m.gdnm(r.message) ? r.message : std::string_view());
  h.record_changed = true;
}

void onDeath(Main& m, const Reader& b, Main::MessageEvents& ev) {
  // Also before the server described our snake: the game ends all the same, with length 0.
  ev.died = true;
  ev.death_code = proto::readDeath(b);
}

}  // namespace

void Main::gotPacket(const uint8_t* data, size_t len) {
  if (net.rec.on) net.rec.add(rec::server, pf.clock->now(), data, len);
  if (len < 2) return;
  const Reader b{data, len};
  clock.lptm = clock.cptm;
  clock.cptm = pf.clock->now();
  double local = clock.lptm == 0 ? 0 : clock.cptm - clock.lptm;
  clock.etm += std::clamp(local - static_cast<double>(b.u16(0)), -90.0, 90.0);
  if (len < 3) return;
  const uint8_t t = data[2];
  const size_t n = len - 3;
  MessageEvents ev;
  switch (t) {
    case 'a': onSetup(*this, b, ev); break;
    case 'e': case 'E': case '3': case '4': case '5': onRotation(*this, b, t, n); break;
    case 'h': onFullness(*this, b); break;
    case 'r': onTail(*this, b, n); break;
    case 'g': case 'G': case 'n': case 'N': onHead(*this, b, t); break;
    case 's':
      if (n > proto::kSnake.gone_max) onSnakeEnters(*this, b);
      else onSnakeLeaves(*this, b);
      break;
    case 'l': onLeaderboard(*this, b); break;
    case 'm': onRecord(*this, b); break;
    case 'v': onDeath(*this, b, ev); break;
    case 'p': onPong(*this); break;
    case 'w': onSectorLeaves(*this, b); break;
    case 'F': onSectorFood(*this, b); break;
    case 'b': onFood(*this, b, true, n); break;
    case 'f': onFood(*this, b, false, n); break;
    case 'c': onFoodEaten(*this, b, n, ev); break;
    case 'j': onPreyMoves(*this, b, n); break;
    case 'y': onPrey(*this, b, n, ev); break;
    default: break;  // "W" and unknown letters
  }
  // Most messages only change the world.
  if (ev.started || ev.ate || ev.died) reactToMessage(ev);
}

}  // namespace vormel
