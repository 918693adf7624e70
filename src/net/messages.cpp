// The server message parser: one dispatch on the type letter, one handler per type.
// Messages are never trusted: every read past the end gives 0, and layouts that differ by protocol
// version are the protocol library's tables from the body length to the fields it carries.
#include <algorithm>
#include <charconv>
#include <cmath>

#include "core/util.h"
#include "game/main.h"
#include "proto/wire.h"
#include "rules/skins.h"

namespace vormel {

namespace {

// Foods a server may keep us holding; beyond it new pellets are dropped so a flood cannot exhaust memory.
constexpr int kMaxFoods = 1 << 17;

using proto::Reader;

inline double frac24(uint32_t v) { return proto::kFraction.decode(v); }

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

// ---- handlers

void onSetup(Main& m, const Reader& b) {
  m.net.connecting = false;
  m.net.connected = true;
  m.world.playing = true;
  m.showControls();
  m.world.grd = b.u24(3);
  m.world.grd98 = m.world.grd * 0.98;
  int mscps = static_cast<int>(b.u16(6));
  m.world.sector_size = b.u16(8);
  m.world.spangdv = proto::kSetupSpangdv.decode(b.b(12));
  m.world.nsp1 = proto::kSetupNsp.decode(b.u16(13));
  m.world.nsp2 = proto::kSetupNsp.decode(b.u16(15));
  m.world.nsp3 = proto::kSetupNsp.decode(b.u16(17));
  m.world.mamu = proto::kSetupMamu.decode(b.u16(19));
  m.world.mamu2 = proto::kSetupMamu.decode(b.u16(21));
  m.world.cst = proto::kSetupCst.decode(b.u16(23));
  if (b.n > 25) {
    m.net.protocol_version = static_cast<int>(b.b(25));
    // The very next frame already carries a 2-byte prefix.
    if (m.net.protocol_version >= 7) m.setPrefixWidth(2);
    m.netLog(Main::setup_log, "protocol_version = " + std::to_string(m.net.protocol_version));
  }
  m.net.rec.setProtocol(m.net.protocol_version);
  m.netLog(Main::setup_log, "cst = " + num(m.world.cst));
  m.netLog(Main::setup_log, "game radius = " + num(m.world.grd));
  m.setMscps(mscps);
}

void onRotation(Main& m, const Reader& b, uint8_t letter, size_t n) {
  const proto::MotionTable& t = proto::rotationTable(m.net.protocol_version);
  const char* row = proto::motionRow(t, letter, n);
  Snake* s = findSnake(m, b.u16(3));
  if (!row || !s) return;
  proto::Motion v = proto::readMotion(b, 5, row, t);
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
  Snake* s = findSnake(m, b.u16(3));
  if (!s) return;
  s->fam = frac24(b.u24(5));
  m.snl(*s);
}

void onTail(Main& m, const Reader& b, size_t n) {
  Snake* s = findSnake(m, b.u16(3));
  if (!s) return;
  if (n >= 4) s->fam = frac24(b.u24(5));
  if (m.retireTail(*s)) {
    s->sct--;
    m.setScale(*s);
  }
  m.snl(*s);
}

void onHead(Main& m, const Reader& b, uint8_t letter) {
  if (!m.world.playing) return;
  Snake* s = findSnake(m, b.u16(3));
  if (!s) return;
  bool grow = letter == 'n' || letter == 'N';
  double x, y;
  size_t fo;  // offset of the fullness
  if (m.net.protocol_version < 3) {
    x = proto::kCoord5.decode(b.u24(5));
    y = proto::kCoord5.decode(b.u24(8));
    fo = 11;
  } else if (letter == 'g' || letter == 'n') {
    x = b.u16(5);
    y = b.u16(7);
    fo = 9;
  } else {
    // Relative to the newest point; a snake whose points are all gone steps from its head.
    double px = s->xx, py = s->yy;
    if (!s->pts.empty()) px = s->pts.back().xx, py = s->pts.back().yy;
    x = px + proto::headStep(b.b(5));
    y = py + proto::headStep(b.b(6));
    fo = 7;
  }
  if (grow) s->fam = frac24(b.u24(fo));
  m.advanceSnake(*s, x, y, grow);
}

void onSnakeEnters(Main& m, const Reader& b) {
  int id = static_cast<int>(b.u16(3));
  double ang = proto::kAngle24.decode(b.u24(5));
  double wang = proto::kAngle24.decode(b.u24(9));
  double sp = proto::kSpeed1000.decode(b.u16(12));
  double fam = frac24(b.u24(14));
  int skin = static_cast<int>(b.b(17));
  double hx = proto::kCoord5.decode(b.u24(18)), hy = proto::kCoord5.decode(b.u24(21));
  size_t k = b.b(24);
  std::string name = b.text(25, k);

  // Points run from the tail to the head; only whole records count, and a message without a body
  // gives the snake one point at its head so that it can still move.
  SnakeBody pts = m.takeBody();
  size_t o = 25 + k;
  double px = hx, py = hy;
  if (o + 6 <= b.n) {
    px = proto::kCoord5.decode(b.u24(o));
    py = proto::kCoord5.decode(b.u24(o + 3));
    o += 6;
  }
  const size_t deltas = o <= b.n ? (b.n - o) / 2 : 0;
  pts.reserve(deltas + 1);
  auto add = [&](double dx, double dy) {
    SnakePoint& p = pts.push_back();
    p.xx = px;
    p.yy = py;
    p.ebx = dx;
    p.eby = dy;
  };
  add(0, 0);
  for (size_t i = 0; i < deltas; i++, o += 2) {
    double dx = proto::bodyStep(b.b(o)), dy = proto::bodyStep(b.b(o + 1));
    px += dx;
    py += dy;
    add(dx, dy);
  }

  // A snake sent again under a known id replaces the old one instead of piling up unreachable copies.
  if (Snake* old = findSnake(m, id)) {
    if (old == m.world.snake.get()) m.world.snake.reset();  // it stays the player's
    m.removeSnakeNow(*old);
    m.world.os.erase(id);
  }

  SnakePtr sp_new = m.newSnake(id, hx, hy, skin, ang, &pts);
  Snake& s = *sp_new;
  if (!m.world.snake) {
    m.world.snake = sp_new;
    s.nick = m.net.my_nick;
    const SnakePoint& last = s.pts.back();
    m.setCameraStart(last.xx, last.yy);
    m.input.twang = ang;
  } else {
    s.nick = m.gdnm(name) ? name : std::string();
  }
  s.wang = s.eang = wang;
  s.sp = sp;
  s.spang = spangOf(m, sp);
  s.fam = fam;
  m.setScale(s);
  s.sep = s.wsep;
  m.snl(s);
}

void onSnakeLeaves(Main& m, const Reader& b) {
  int id = static_cast<int>(b.u16(3));
  bool died = b.b(5) == 1;
  for (size_t i = m.world.snakes.size(); i-- > 0;) {
    Snake& s = *m.world.snakes[i];
    if (s.id != id) continue;
    if (died) m.killSnake(s);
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
  int sx, sy;
  if (m.net.protocol_version >= 8) {
    sx = static_cast<int>(b.b(3));
    sy = static_cast<int>(b.b(4));
  } else {
    if (b.b(3) == 1) return;
    sx = static_cast<int>(b.u16(4));
    sy = static_cast<int>(b.u16(6));
  }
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
  for (size_t o = 3; o + 6 <= b.n; o += 6) {
    double x = b.u16(o + 1), y = b.u16(o + 3);
    if (o == 3) sx = sectorOf(m, x), sy = sectorOf(m, y);
    Food* f = addFood(m, x, y, proto::kSize5.decode(b.b(o + 5)), true, b.b(o));
    if (!f) return;
    f->sx = sx;
    f->sy = sy;
  }
}

void onFood(Main& m, const Reader& b, bool fast, size_t n) {
  if (n <= 4) return;
  double x = b.u16(4), y = b.u16(6);
  Food* f = addFood(m, x, y, proto::kSize5.decode(b.b(8)), fast, b.b(3));
  if (!f) return;
  f->sx = sectorOf(m, x);
  f->sy = sectorOf(m, y);
}

void onFoodEaten(Main& m, const Reader& b, size_t n) {
  // A pellet already on its way into a mouth is not eaten twice; the next one at the spot is.
  const int i = m.findFoodAt(b.u16(3), b.u16(5));
  if (i < 0) return;
  Food& f = *m.world.foods[i];
  f.eaten = true;
  if (f.food_batch) m.unlinkFood(f);
  if (n > 4) {
    auto it = m.world.os.find(static_cast<int>(b.u16(7)));
    f.eaten_by = it == m.world.os.end() ? nullptr : it->second;
    f.eaten_fr = 0;
    if (f.eaten_by && f.eaten_by == m.world.snake) m.eatSound(f.sz);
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
  int i = findPrey(m, b.u16(3));
  if (i < 0) return;
  Prey& p = *m.world.preys[i];
  double x = proto::preyMoveCoord(b.u16(5)), y = proto::preyMoveCoord(b.u16(7));
  const proto::MotionTable& t = proto::preyMoveTable();
  proto::Motion v = proto::readMotion(b, 9, proto::motionRow(t, 'j', n), t);
  if (v.has_dir) p.dir = v.dir;
  if (v.has_ang) p.ang = v.ang;
  if (v.has_wang) p.wang = v.wang;
  // The correction extrapolates by the old speed along the new heading; the new speed is stored after.
  m.correctPreyPosition(p, x, y);
  if (v.has_sp) p.sp = v.sp;
}

void onPrey(Main& m, const Reader& b, size_t n) {
  uint32_t id = b.u16(3);
  if (n == 2) {
    m.removePreyAt(findPrey(m, id));
    return;
  }
  if (n == 4) {
    int i = findPrey(m, id);
    if (i < 0) return;
    Prey& p = *m.world.preys[i];
    auto it = m.world.os.find(static_cast<int>(b.u16(5)));
    p.eaten = true;
    if (it == m.world.os.end()) {
      m.removePreyAt(i);
    } else {
      p.eaten_by = it->second;
      p.eaten_fr = 0;
      if (p.eaten_by == m.world.snake) m.eatSound(24);  // prey: the biggest bite
    }
    return;
  }
  // An id sent again replaces the prey, so no unreachable copy stays behind.
  m.removePreyAt(findPrey(m, id));
  m.newPrey(static_cast<int>(id), proto::kCoord5.decode(b.u24(6)), proto::kCoord5.decode(b.u24(9)),
            proto::kSize5.decode(b.b(12)), static_cast<int>(b.b(5)), static_cast<int>(b.b(13)) - '0',
            proto::kAngle24.decode(b.u24(14)), proto::kAngle24.decode(b.u24(17)),
            proto::kSpeed1000.decode(b.u16(20)));
}

void onLeaderboard(Main& m, const Reader& b) {
  uint32_t own = b.b(3);
  m.clearHudBoard(Main::highscore_board);
  m.marks.wumsts = true;
  m.hud.rank = static_cast<int>(b.u16(4));
  m.hud.snake_count = static_cast<int>(b.u16(6));
  size_t o = 8;
  double y = 5;
  for (uint32_t r = 1; o + 7 <= b.n; r++, y += 14) {
    int count = static_cast<int>(b.u16(o));
    double fam = frac24(b.u24(o + 2));
    int color = colorOf(b.b(o + 5));
    size_t k = b.b(o + 6);
    std::string name = b.text(o + 7, k);
    o += 7 + k;
    int64_t len = clampTrunc64(m.displayedLength(count, fam));
    double alpha = 1;
    if (r == own) {
      name = m.net.my_nick;
    } else {
      double q = 1 - r / 10.0;
      alpha = 0.9 * (0.2 + 0.8 * q * q);
      if (!m.gdnm(name)) {
        m.netLog(Main::filtered_log, "filtered " + name);
        name.clear();
      }
    }
    m.hudText(Main::highscore_board, {"#" + std::to_string(r), -28, y, 11, color, alpha, 0});
    m.hudText(Main::highscore_board, {std::move(name), 0, y, 11, color, alpha, 0, 125});
    m.hudText(Main::highscore_board, {std::to_string(len), 173, y, 11, color, alpha, 2});
  }
}

void onRecord(Main& m, const Reader& b) {
  int64_t len = clampFloor64(m.displayedLength(static_cast<int>(b.u24(3)), frac24(b.u24(6))));
  size_t k = b.b(9);
  std::string name = b.text(10, k);
  std::string msg = b.n > 10 + k ? b.text(10 + k, b.n - 10 - k) : std::string();
  if (!m.gdnm(name)) name.clear();
  if (!m.gdnm(msg)) msg.clear();
  m.clearHudBoard(Main::victor_board);
  if (len <= 0) return;
  const std::string ls = std::to_string(len);
  double y = 10;
  if (!msg.empty()) y += m.hudText(Main::victor_board, {"\"" + msg + "\"", 10, y, 12, 0xFFFFFF, 0.75, 0, 230, true}) + 8;
  auto line = [&](std::string t, double w) {
    y += m.hudText(Main::victor_board, {std::move(t), 13, y, 11, 0xFFFFFF, 0.35, 0, w, true});
  };
  if (!name.empty() && !msg.empty()) {
    line("- " + name + ", today's longest", 240);
    line("with a length of " + ls, 240);
  } else if (!name.empty()) {
    line("Today's longest was " + name, 240);
    line("with a length of " + ls, 240);
  } else if (!msg.empty()) {
    line("- today's longest", 200);
    line("with a length of " + ls, 240);
  } else {
    line("Today's longest: " + ls, 240);
  }
}

void onDeath(Main& m, const Reader& b) {
  int code = static_cast<int>(b.b(3));
  if (code == 2) {
    m.victoryTaken();
    return;
  }
  // Also before the server described our snake: the game ends all the same, with length 0.
  m.onlineDeath(code);
}

}  // namespace

void Main::clearHudBoard(HudBoard board) {
  (board == highscore_board ? hud.highscore_texts : hud.victor_texts).clear();
  if (QuadBatch* q = board == highscore_board ? hud.highscore_batch : hud.victor_batch) q->clear();
  (board == highscore_board ? hud.highscore_dirty : hud.victor_dirty) = false;
}

double Main::hudText(HudBoard board, HudText t) {
  // Measured now, so the rows below it can be placed; drawn with the frame, so a server sending boards
  // faster than frames costs one layout a frame.
  double h = drawText(t.text, nullptr, t.x, t.y, t.size, t.color, t.alpha, t.align, t.max_w, t.wrap).second;
  (board == highscore_board ? hud.highscore_texts : hud.victor_texts).push_back(std::move(t));
  (board == highscore_board ? hud.highscore_dirty : hud.victor_dirty) = true;
  return h;
}

void Main::layOutHudBoards() {
  auto layOut = [&](bool& dirty, const std::vector<HudText>& texts, QuadBatch* q) {
    if (!dirty) return;
    dirty = false;
    // Without its batch (before the layout exists) nothing is drawn.
    if (!q) return;
    q->clear();
    for (const HudText& t : texts) drawText(t.text, q, t.x, t.y, t.size, t.color, t.alpha, t.align, t.max_w, t.wrap);
  };
  layOut(hud.highscore_dirty, hud.highscore_texts, hud.highscore_batch);
  layOut(hud.victor_dirty, hud.victor_texts, hud.victor_batch);
}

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
  switch (t) {
    case 'a': onSetup(*this, b); break;
    case 'e': case 'E': case '3': case '4': case '5': onRotation(*this, b, t, n); break;
    case 'h': onFullness(*this, b); break;
    case 'r': onTail(*this, b, n); break;
    case 'g': case 'G': case 'n': case 'N': onHead(*this, b, t); break;
    case 's':
      if (n > 6) onSnakeEnters(*this, b);
      else onSnakeLeaves(*this, b);
      break;
    case 'l': onLeaderboard(*this, b); break;
    case 'm': onRecord(*this, b); break;
    case 'v': onDeath(*this, b); break;
    case 'p': onPong(*this); break;
    case 'w': onSectorLeaves(*this, b); break;
    case 'F': onSectorFood(*this, b); break;
    case 'b': onFood(*this, b, true, n); break;
    case 'f': onFood(*this, b, false, n); break;
    case 'c': onFoodEaten(*this, b, n); break;
    case 'j': onPreyMoves(*this, b, n); break;
    case 'y': onPrey(*this, b, n); break;
    default: break;  // "W" and unknown letters
  }
}

}  // namespace vormel
