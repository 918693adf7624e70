// The server message parser: one dispatch on the type letter, one handler per type.
// Messages are never trusted: every read past the end gives 0, and layouts that differ by protocol
// version are tables from the body length to the fields it carries.
#include <algorithm>
#include <charconv>
#include <cmath>

#include "core/main.h"
#include "core/util.h"
#include "render/skins.h"

namespace vormel {

namespace {

// Foods a server may keep us holding; beyond it new pellets are dropped so a flood cannot exhaust memory.
constexpr int kMaxFoods = 1 << 17;

struct Bytes {
  const uint8_t* p;
  size_t n;
  uint32_t b(size_t o) const { return o < n ? p[o] : 0u; }
  uint32_t u16(size_t o) const { return b(o) << 8 | b(o + 1); }
  uint32_t u24(size_t o) const { return b(o) << 16 | b(o + 1) << 8 | b(o + 2); }
  // Texts stop at the end of the message rather than filling up with zero characters.
  std::string text(size_t o, size_t k) const {
    if (o >= n) return {};
    return std::string(reinterpret_cast<const char*>(p + o), std::min(k, n - o));
  }
};

constexpr double kAng256 = kPi2 / 256, kAng16 = kPi2 / 65535, kAng24 = kPi2 / 16777215;
inline double frac24(uint32_t v) { return v / 16777215.0; }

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

// ---- rotation and prey movement: value layouts by body length

// Field codes of a layout row, read in order: '1'/'2' set the direction without a byte, 'd' reads it as
// an ASCII digit, 'a' current angle, 'w' wanted angle, 's' speed.
struct Family {
  int ang_bytes;
  double ang_scale;
  int sp_bytes;
  double sp_div;
};
constexpr Family kV6{1, kAng256, 1, 18}, kV3{2, kAng16, 1, 18}, kV2{3, kAng24, 2, 1000};

// Version 6 and later: columns "e", "E", "4", "3", "5"; rows n = 3, 4, 5.
constexpr const char* kRotV6[3][5] = {
    {"a", "1w", "2w", "s", ""},
    {"as", "1ws", "2ws", "1aw", "2aw"},
    {"1aws", "2aws", "2aws", "2aws", "2aws"},
};
// Versions 3 to 5, rows n = 3..7; 'D' is the direction the letter carries.
constexpr const char* kRotV3[5] = {"s", "Dw", "Dws", "Daw", "Daws"};
constexpr const char* kRotV3Three[5] = {"s", "a", "as", "aw", "aws"};
// Version 2 rotations (n - 4) and prey movement (n - 8): the same fields after a 4-byte longer head.
constexpr const char* kRotV2[8] = {"s", "a", "dw", "as", "dws", "daw", nullptr, "daws"};

struct Motion {
  bool has_dir = false, has_ang = false, has_wang = false, has_sp = false;
  int dir = 0;
  double ang = 0, wang = 0, sp = 0;
};

Motion readMotion(const Bytes& b, size_t o, const char* row, const Family& f, int letter_dir) {
  Motion r;
  if (!row) return r;
  for (const char* c = row; *c; c++) {
    switch (*c) {
      case '1': case '2': r.has_dir = true; r.dir = *c - '0'; break;
      case 'D':
        if (letter_dir) r.has_dir = true, r.dir = letter_dir;
        break;
      case 'd': r.has_dir = true; r.dir = static_cast<int>(b.b(o)) - 48; o += 1; break;
      case 'a':
      case 'w': {
        uint32_t v = f.ang_bytes == 1 ? b.b(o) : f.ang_bytes == 2 ? b.u16(o) : b.u24(o);
        o += f.ang_bytes;
        if (*c == 'a') r.has_ang = true, r.ang = v * f.ang_scale;
        else r.has_wang = true, r.wang = v * f.ang_scale;
        break;
      }
      case 's':
        r.has_sp = true;
        r.sp = (f.sp_bytes == 1 ? b.b(o) : b.u16(o)) / f.sp_div;
        o += f.sp_bytes;
        break;
    }
  }
  return r;
}

const char* rotationRow(int version, uint8_t letter, size_t n, const Family*& fam, int& letter_dir) {
  letter_dir = 0;
  if (version >= 6) {
    fam = &kV6;
    static constexpr char cols[] = "eE435";
    const char* c = std::find(cols, cols + 5, static_cast<char>(letter));
    if (n < 3 || n > 5 || c == cols + 5) return nullptr;
    return kRotV6[n - 3][c - cols];
  }
  if (version >= 3) {
    fam = &kV3;
    if (n < 3 || n > 7) return nullptr;
    if (letter == '3') return kRotV3Three[n - 3];
    letter_dir = letter == 'e' ? 1 : 2;
    return kRotV3[n - 3];
  }
  fam = &kV2;
  if (n < 4 || n > 11) return nullptr;
  return kRotV2[n - 4];
}

// ---- handlers

void onSetup(Main& m, const Bytes& b) {
  m.net.connecting = false;
  m.net.connected = true;
  m.world.playing = true;
  m.showControls();
  m.world.grd = b.u24(3);
  m.world.grd98 = m.world.grd * 0.98;
  int mscps = static_cast<int>(b.u16(6));
  m.world.sector_size = b.u16(8);
  m.world.spangdv = b.b(12) / 10.0;
  m.world.nsp1 = b.u16(13) / 100.0;
  m.world.nsp2 = b.u16(15) / 100.0;
  m.world.nsp3 = b.u16(17) / 100.0;
  m.world.mamu = b.u16(19) / 1000.0;
  m.world.mamu2 = b.u16(21) / 1000.0;
  m.world.cst = b.u16(23) / 1000.0;
  if (b.n > 25) {
    m.net.protocol_version = static_cast<int>(b.b(25));
    // The very next frame already carries a 2-byte prefix.
    if (m.net.protocol_version >= 7) m.setPrefixWidth(2);
    m.log("protocol_version = " + std::to_string(m.net.protocol_version));
  }
  m.log("cst = " + num(m.world.cst));
  m.log("game radius = " + num(m.world.grd));
  m.setMscps(mscps);
}

void onRotation(Main& m, const Bytes& b, uint8_t letter, size_t n) {
  const Family* fam = nullptr;
  int letter_dir = 0;
  const char* row = rotationRow(m.net.protocol_version, letter, n, fam, letter_dir);
  Snake* s = findSnake(m, b.u16(3));
  if (!row || !s) return;
  Motion v = readMotion(b, 5, row, *fam, letter_dir);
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

void onFullness(Main& m, const Bytes& b) {
  Snake* s = findSnake(m, b.u16(3));
  if (!s) return;
  s->fam = frac24(b.u24(5));
  m.snl(*s);
}

void onTail(Main& m, const Bytes& b, size_t n) {
  Snake* s = findSnake(m, b.u16(3));
  if (!s) return;
  if (n >= 4) s->fam = frac24(b.u24(5));
  if (m.retireTail(*s)) {
    s->sct--;
    m.setScale(*s);
  }
  m.snl(*s);
}

void onHead(Main& m, const Bytes& b, uint8_t letter) {
  if (!m.world.playing) return;
  Snake* s = findSnake(m, b.u16(3));
  if (!s) return;
  bool grow = letter == 'n' || letter == 'N';
  double x, y;
  size_t fo;  // offset of the fullness
  if (m.net.protocol_version < 3) {
    x = b.u24(5) / 5.0;
    y = b.u24(8) / 5.0;
    fo = 11;
  } else if (letter == 'g' || letter == 'n') {
    x = b.u16(5);
    y = b.u16(7);
    fo = 9;
  } else {
    // Relative to the newest point; a snake whose points are all gone steps from its head.
    double px = s->xx, py = s->yy;
    if (!s->pts.empty()) px = s->pts.back()->xx, py = s->pts.back()->yy;
    x = px + (static_cast<double>(b.b(5)) - 128);
    y = py + (static_cast<double>(b.b(6)) - 128);
    fo = 7;
  }
  if (grow) s->fam = frac24(b.u24(fo));
  m.advanceSnake(*s, x, y, grow);
}

void onSnakeEnters(Main& m, const Bytes& b) {
  int id = static_cast<int>(b.u16(3));
  double ang = b.u24(5) * kAng24;
  double wang = b.u24(9) * kAng24;
  double sp = b.u16(12) / 1000.0;
  double fam = frac24(b.u24(14));
  int skin = static_cast<int>(b.b(17));
  double hx = b.u24(18) / 5.0, hy = b.u24(21) / 5.0;
  size_t k = b.b(24);
  std::string name = b.text(25, k);

  // Points run from the tail to the head; only whole records count, and a message without a body
  // gives the snake one point at its head so that it can still move.
  std::vector<PointPtr> pts;
  size_t o = 25 + k;
  double px = hx, py = hy;
  if (o + 6 <= b.n) {
    px = b.u24(o) / 5.0;
    py = b.u24(o + 3) / 5.0;
    o += 6;
  }
  const size_t deltas = o <= b.n ? (b.n - o) / 2 : 0;
  pts.reserve(deltas + 1);
  auto add = [&](double dx, double dy) {
    auto p = m.takePoint();
    p->xx = px;
    p->yy = py;
    p->ebx = dx;
    p->eby = dy;
    pts.push_back(std::move(p));
  };
  add(0, 0);
  for (size_t i = 0; i < deltas; i++, o += 2) {
    double dx = (static_cast<double>(b.b(o)) - 127) / 2, dy = (static_cast<double>(b.b(o + 1)) - 127) / 2;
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
    const SnakePoint& last = *s.pts.back();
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

void onSnakeLeaves(Main& m, const Bytes& b) {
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
void onSectorLeaves(Main& m, const Bytes& b) {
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

void onSectorFood(Main& m, const Bytes& b) {
  int sx = 0, sy = 0;
  for (size_t o = 3; o + 6 <= b.n; o += 6) {
    double x = b.u16(o + 1), y = b.u16(o + 3);
    if (o == 3) sx = sectorOf(m, x), sy = sectorOf(m, y);
    Food* f = addFood(m, x, y, b.b(o + 5) / 5.0, true, b.b(o));
    if (!f) return;
    f->sx = sx;
    f->sy = sy;
  }
}

void onFood(Main& m, const Bytes& b, bool fast, size_t n) {
  if (n <= 4) return;
  double x = b.u16(4), y = b.u16(6);
  Food* f = addFood(m, x, y, b.b(8) / 5.0, fast, b.b(3));
  if (!f) return;
  f->sx = sectorOf(m, x);
  f->sy = sectorOf(m, y);
}

void onFoodEaten(Main& m, const Bytes& b, size_t n) {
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
  } else {
    m.removeFoodAt(i);
  }
}

int findPrey(Main& m, uint32_t id) {
  for (int i = m.world.preys_cm1; i >= 0; i--)
    if (m.world.preys[i]->id == static_cast<int>(id)) return i;
  return -1;
}

void onPreyMoves(Main& m, const Bytes& b, size_t n) {
  int i = findPrey(m, b.u16(3));
  if (i < 0) return;
  Prey& p = *m.world.preys[i];
  double x = 1 + 3.0 * b.u16(5), y = 1 + 3.0 * b.u16(7);
  Motion v = readMotion(b, 9, n >= 8 && n <= 15 ? kRotV2[n - 8] : nullptr, kV2, 0);
  if (v.has_dir) p.dir = v.dir;
  if (v.has_ang) p.ang = v.ang;
  if (v.has_wang) p.wang = v.wang;
  // The correction extrapolates by the old speed along the new heading; the new speed is stored after.
  m.correctPreyPosition(p, x, y);
  if (v.has_sp) p.sp = v.sp;
}

void onPrey(Main& m, const Bytes& b, size_t n) {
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
    }
    return;
  }
  // An id sent again replaces the prey, so no unreachable copy stays behind.
  m.removePreyAt(findPrey(m, id));
  m.newPrey(static_cast<int>(id), b.u24(6) / 5.0, b.u24(9) / 5.0, b.b(12) / 5.0, static_cast<int>(b.b(5)),
            static_cast<int>(b.b(13)) - 48, b.u24(14) * kAng24, b.u24(17) * kAng24, b.u16(20) / 1000.0);
}

void onLeaderboard(Main& m, const Bytes& b) {
  uint32_t own = b.b(3);
  m.clearHudBoard(Main::highscore_board);
  m.hud.wumsts = true;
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
    int len = clampTrunc(m.displayedLength(count, fam));
    double alpha = 1;
    if (r == own) {
      name = m.net.my_nick;
    } else {
      double q = 1 - r / 10.0;
      alpha = 0.9 * (0.2 + 0.8 * q * q);
      if (!m.gdnm(name)) {
        m.log("filtered " + name);
        name.clear();
      }
    }
    m.hudText(Main::highscore_board, {"#" + std::to_string(r), -28, y, 11, color, alpha, 0});
    m.hudText(Main::highscore_board, {std::move(name), 0, y, 11, color, alpha, 0, 125});
    m.hudText(Main::highscore_board, {std::to_string(len), 173, y, 11, color, alpha, 2});
  }
}

void onRecord(Main& m, const Bytes& b) {
  int len = clampFloor(m.displayedLength(static_cast<int>(b.u24(3)), frac24(b.u24(6))));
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

void onDeath(Main& m, const Bytes& b) {
  int code = static_cast<int>(b.b(3));
  if (code == 2) {
    m.victoryTaken();
    return;
  }
  // A death before the server described our snake has no length to show.
  if (m.world.snake) m.onlineDeath(code);
}

}  // namespace

void Main::clearHudBoard(HudBoard board) {
  (board == highscore_board ? hud.highscore_texts : hud.victor_texts).clear();
  if (QuadBatch* q = board == highscore_board ? hud.highscore_batch : hud.victor_batch) q->clear();
}

double Main::hudText(HudBoard board, HudText t) {
  // Without its batch (before the layout exists) the text is still measured, so the rows stay placed.
  QuadBatch* q = board == highscore_board ? hud.highscore_batch : hud.victor_batch;
  double h = drawText(t.text, q, t.x, t.y, t.size, t.color, t.alpha, t.align, t.max_w, t.wrap).second;
  (board == highscore_board ? hud.highscore_texts : hud.victor_texts).push_back(std::move(t));
  return h;
}

void Main::gotPacket(const uint8_t* data, size_t len) {
  if (len < 2) return;
  const Bytes b{data, len};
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
