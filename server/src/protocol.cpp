#include "protocol.h"

#include <algorithm>
#include <cmath>

namespace vormel::srv {

double normAngle(double a) {
  if (!std::isfinite(a)) return 0;
  a = std::fmod(a, kTau);
  if (a < 0) a += kTau;
  if (a >= kTau) a = 0;
  return a;
}

double angleDiff(double a) {
  if (!std::isfinite(a)) return 0;
  a = std::fmod(a, kTau);
  if (a < 0) a += kTau;
  if (a > kPi) a -= kTau;
  return a;
}

// Angle scalings of the wire: one step of 2π/256, 2π/65535 or 2π/16777215.
static uint32_t encAngle(double a, double steps, uint32_t mask) {
  return static_cast<uint32_t>(safeRound(normAngle(a) * steps / kTau, 0, 0xFFFFFFFF)) & mask;
}
static uint32_t enc8(double a) { return encAngle(a, 256, 0xFF); }
static uint32_t enc16(double a) { return encAngle(a, 65535, 0xFFFF); }
static uint32_t enc24(double a) { return encAngle(a, 16777215, 0xFFFFFF); }
static uint32_t encSp18(double sp) { return static_cast<uint32_t>(safeRound(sp * 18, 0, 255)); }
static uint32_t encSp1000(double sp) {
  return static_cast<uint32_t>(safeRound(sp * 1000, 0, 65535));
}
static uint32_t encFrac(double f) {
  return static_cast<uint32_t>(safeRound(f * 16777215, 0, 16777215));
}
static uint32_t encC5(double v) { return static_cast<uint32_t>(safeRound(v * 5, 0, 16777215)); }

double quantRotAngle(int version, double a) {
  if (version >= 6) return enc8(a) * kTau / 256;
  if (version >= 3) return normAngle(enc16(a) * kTau / 65535);
  return normAngle(enc24(a) * kTau / 16777215);
}
double quantSpeed(int version, double sp) {
  return version >= 3 ? encSp18(sp) / 18.0 : encSp1000(sp) / 1000.0;
}
double quantHeadCoord(int version, double v) {
  return version >= 3 ? static_cast<double>(safeRound(v, 0, 65535)) : encC5(v) / 5.0;
}
double quantCoord5(double v) { return encC5(v) / 5.0; }
double quantPreyMoveCoord(double v) {
  return 1 + 3.0 * static_cast<double>(safeRound((v - 1) / 3, 0, 65535));
}

void msgSetup(Bytes& b, const Params& p) {
  Writer w{b};
  w.u8('a');
  w.u24(p.grd);
  w.u16(p.mscps);
  w.u16(p.sector_size);
  w.u16(static_cast<uint32_t>((2 * p.grd + p.sector_size - 1) / p.sector_size));  // sectors per side
  w.u8(safeRound(p.spangdv * 10, 0, 255));
  w.u16(safeRound(p.nsp1 * 100, 0, 65535));
  w.u16(safeRound(p.nsp2 * 100, 0, 65535));
  w.u16(safeRound(p.nsp3 * 100, 0, 65535));
  w.u16(safeRound(p.mamu * 1000, 0, 65535));
  w.u16(safeRound(p.mamu2 * 1000, 0, 65535));
  w.u16(safeRound(p.cst * 1000, 0, 65535));
  w.u8(p.protocol);
}

namespace {
struct RotForm {
  char letter;
  int bits;  // which values it carries
  int dir;   // the direction it sets when it carries one
};
// Shortest first within each version's table.
constexpr RotForm kRot6[] = {
    {'e', kRotAng, 0},
    {'E', kRotDir | kRotWang, 1},
    {'4', kRotDir | kRotWang, 2},
    {'3', kRotSp, 0},
    {'e', kRotAng | kRotSp, 0},
    {'E', kRotDir | kRotWang | kRotSp, 1},
    {'4', kRotDir | kRotWang | kRotSp, 2},
    {'3', kRotDir | kRotAng | kRotWang, 1},
    {'5', kRotDir | kRotAng | kRotWang, 2},
    {'e', kRotDir | kRotAng | kRotWang | kRotSp, 1},
    {'E', kRotDir | kRotAng | kRotWang | kRotSp, 2},
};
constexpr RotForm kRot3[] = {
    {'3', kRotSp, 0},
    {'3', kRotAng, 0},
    {'e', kRotDir | kRotWang, 1},
    {'E', kRotDir | kRotWang, 2},
    {'3', kRotAng | kRotSp, 0},
    {'e', kRotDir | kRotWang | kRotSp, 1},
    {'E', kRotDir | kRotWang | kRotSp, 2},
    {'3', kRotAng | kRotWang, 0},
    {'e', kRotDir | kRotAng | kRotWang, 1},
    {'E', kRotDir | kRotAng | kRotWang, 2},
    {'3', kRotAng | kRotWang | kRotSp, 0},
    {'e', kRotDir | kRotAng | kRotWang | kRotSp, 1},
    {'E', kRotDir | kRotAng | kRotWang | kRotSp, 2},
};
// Version 2 carries the direction as a digit, so any direction fits.
constexpr RotForm kRot2[] = {
    {'e', kRotSp, -1},
    {'e', kRotAng, -1},
    {'e', kRotDir | kRotWang, -1},
    {'e', kRotAng | kRotSp, -1},
    {'e', kRotDir | kRotWang | kRotSp, -1},
    {'e', kRotDir | kRotAng | kRotWang, -1},
    {'e', kRotDir | kRotAng | kRotWang | kRotSp, -1},
};
}  // namespace

int msgRotation(Bytes& b, int version, int id, int bits, int dir, double ang, double wang,
                double sp) {
  const RotForm* forms;
  size_t nf;
  if (version >= 6) {
    forms = kRot6;
    nf = std::size(kRot6);
  } else if (version >= 3) {
    forms = kRot3;
    nf = std::size(kRot3);
  } else {
    forms = kRot2;
    nf = std::size(kRot2);
  }
  const RotForm* f = nullptr;
  for (size_t i = 0; i < nf; ++i) {
    const RotForm& c = forms[i];
    if ((c.bits & bits) != bits) continue;
    // A form that carries a direction must carry the snake's own.
    if ((c.bits & kRotDir) && c.dir >= 0 && c.dir != dir) continue;
    f = &c;
    break;
  }
  if (!f) return 0;
  Writer w{b};
  w.u8(f->letter);
  w.u16(id);
  if (version < 3 && (f->bits & kRotDir)) w.u8('0' + std::clamp(dir, 0, 9));
  if (f->bits & kRotAng) {
    if (version >= 6) w.u8(enc8(ang));
    else if (version >= 3) w.u16(enc16(ang));
    else w.u24(enc24(ang));
  }
  if (f->bits & kRotWang) {
    if (version >= 6) w.u8(enc8(wang));
    else if (version >= 3) w.u16(enc16(wang));
    else w.u24(enc24(wang));
  }
  if (f->bits & kRotSp) {
    if (version >= 3) w.u8(encSp18(sp));
    else w.u16(encSp1000(sp));
  }
  return f->bits;
}

void msgHead(Bytes& b, int version, int id, bool grow, double x, double y, double prevx,
             double prevy, double fam) {
  Writer w{b};
  if (version >= 3) {
    int64_t ix = safeRound(x, 0, 65535), iy = safeRound(y, 0, 65535);
    int64_t dx = ix - safeRound(prevx, 0, 65535), dy = iy - safeRound(prevy, 0, 65535);
    bool rel = dx >= -128 && dx <= 127 && dy >= -128 && dy <= 127;
    w.u8(rel ? (grow ? 'N' : 'G') : (grow ? 'n' : 'g'));
    w.u16(id);
    if (rel) {
      w.u8(dx + 128);
      w.u8(dy + 128);
    } else {
      w.u16(ix);
      w.u16(iy);
    }
  } else {
    w.u8(grow ? 'n' : 'g');
    w.u16(id);
    w.u24(encC5(x));
    w.u24(encC5(y));
  }
  if (grow) w.u24(encFrac(fam));
}

void msgFam(Bytes& b, int id, double fam) {
  Writer w{b};
  w.u8('h');
  w.u16(id);
  w.u24(encFrac(fam));
}

void msgTail(Bytes& b, int id, double fam) {
  Writer w{b};
  w.u8('r');
  w.u16(id);
  w.u24(encFrac(fam));
}

void msgSnakeLong(Bytes& b, const LongSnake& s) {
  Writer w{b};
  w.u8('s');
  w.u16(s.id);
  w.u24(enc24(s.ang));
  w.u8('0' + std::clamp(s.dir, 0, 9));
  w.u24(enc24(s.wang));
  w.u16(encSp1000(s.sp));
  w.u24(encFrac(s.fam));
  w.u8(s.skin);
  w.u24(encC5(s.xx));
  w.u24(encC5(s.yy));
  std::string_view nick = s.nick.substr(0, 255);
  w.u8(nick.size());
  w.text(nick);
  if (s.npts == 0) return;
  // Steps are half units; each is taken from the last point as the client will have it, so
  // rounding never adds up along the body.
  double cx = encC5(s.pts[0].x) / 5.0, cy = encC5(s.pts[0].y) / 5.0;
  w.u24(encC5(s.pts[0].x));
  w.u24(encC5(s.pts[0].y));
  for (size_t i = 1; i < s.npts; ++i) {
    int64_t bx = safeRound((s.pts[i].x - cx) * 2 + 127, 0, 255);
    int64_t by = safeRound((s.pts[i].y - cy) * 2 + 127, 0, 255);
    w.u8(bx);
    w.u8(by);
    cx += (bx - 127) / 2.0;
    cy += (by - 127) / 2.0;
  }
}

void msgSnakeGone(Bytes& b, int id, bool died) {
  Writer w{b};
  w.u8('s');
  w.u16(id);
  w.u8(died ? 1 : 0);
}

void msgSectorFood(Bytes& b, const FoodRec* f, size_t n) {
  Writer w{b};
  w.u8('F');
  for (size_t i = 0; i < n; ++i) {
    w.u8(f[i].cv);
    w.u16(f[i].x);
    w.u16(f[i].y);
    w.u8(f[i].szb);
  }
}

void msgFood(Bytes& b, bool fast, const FoodRec& f) {
  Writer w{b};
  w.u8(fast ? 'b' : 'f');
  w.u8(f.cv);
  w.u16(f.x);
  w.u16(f.y);
  w.u8(f.szb);
}

void msgEat(Bytes& b, int x, int y, int eater) {
  Writer w{b};
  w.u8('c');
  w.u16(x);
  w.u16(y);
  if (eater >= 0) w.u16(eater);
}

void msgSectorGone(Bytes& b, int version, int sx, int sy) {
  Writer w{b};
  w.u8('w');
  if (version >= 8) {
    w.u8(sx);
    w.u8(sy);
  } else {
    w.u8(0);
    w.u16(sx);
    w.u16(sy);
  }
}

void msgPreyAdd(Bytes& b, const PreyRec& p) {
  Writer w{b};
  w.u8('y');
  w.u16(p.id);
  w.u8(p.cv);
  w.u24(encC5(p.xx));
  w.u24(encC5(p.yy));
  w.u8(safeRound(p.sz * 5, 0, 255));
  w.u8('0' + std::clamp(p.dir, 0, 9));
  w.u24(enc24(p.wang));
  w.u24(enc24(p.ang));
  w.u16(encSp1000(p.sp));
}

void msgPreyGone(Bytes& b, int id) {
  Writer w{b};
  w.u8('y');
  w.u16(id);
}

void msgPreyEaten(Bytes& b, int id, int eater) {
  Writer w{b};
  w.u8('y');
  w.u16(id);
  w.u16(eater);
}

void msgPreyMove(Bytes& b, const PreyRec& p) {
  Writer w{b};
  w.u8('j');
  w.u16(p.id);
  w.u16(safeRound((p.xx - 1) / 3, 0, 65535));
  w.u16(safeRound((p.yy - 1) / 3, 0, 65535));
  w.u8('0' + std::clamp(p.dir, 0, 9));
  w.u24(enc24(p.ang));
  w.u24(enc24(p.wang));
  w.u16(encSp1000(p.sp));
}

void msgLeaderboard(Bytes& b, int own_pos, int rank, int count, const BoardRow* rows, size_t n) {
  Writer w{b};
  w.u8('l');
  w.u8(std::clamp(own_pos, 0, 255));
  w.u16(std::clamp(rank, 0, 65535));
  w.u16(std::clamp(count, 0, 65535));
  for (size_t i = 0; i < n; ++i) {
    w.u16(std::clamp(rows[i].sct, 0, 65535));
    w.u24(encFrac(rows[i].fam));
    w.u8(rows[i].cv);
    std::string_view name = rows[i].name.substr(0, 255);
    w.u8(name.size());
    w.text(name);
  }
}

void msgRecord(Bytes& b, int sct, double fam, std::string_view name, std::string_view message) {
  Writer w{b};
  w.u8('m');
  w.u24(std::clamp(sct, 0, 16777215));
  w.u24(encFrac(fam));
  name = name.substr(0, 255);
  w.u8(name.size());
  w.text(name);
  w.text(message);
}

void msgDeath(Bytes& b, int code) {
  Writer w{b};
  w.u8('v');
  w.u8(code);
}

void msgPong(Bytes& b) { b.push_back('p'); }

Login parseLogin(const uint8_t* p, size_t n) {
  Login l;
  if (n < 1 || p[0] != 's') return l;
  Reader r{p, n, 1};
  l.ok = true;
  l.client_version = static_cast<int>(r.u8());
  l.skin = static_cast<int>(r.u8());
  size_t k = std::min<size_t>(r.left(), 24);
  l.nick.assign(reinterpret_cast<const char*>(p) + std::min(n, r.pos), k);
  return l;
}

ClientMsg parseClientMessage(const uint8_t* p, size_t n, int version) {
  ClientMsg m;
  if (n == 0) return m;
  uint8_t c = p[0];
  if (n == 1) {
    if (version >= 5) {
      if (c <= 250) {
        m.kind = ClientMsg::kAngle;
        m.angle = c * kTau / 251;
      } else if (c == 251) {
        m.kind = ClientMsg::kPing;
      } else if (c == 253) {
        m.kind = ClientMsg::kBoostOn;
      } else if (c == 254) {
        m.kind = ClientMsg::kBoostOff;
      }
    } else if (c == 112) {
      m.kind = ClientMsg::kPing;
    }
    return m;
  }
  Reader r{p, n, 1};
  // The longer forms cannot be mistaken for anything else, so they are taken in every version.
  if (c == 'e') {
    m.kind = ClientMsg::kAngle;
    m.angle = normAngle(r.u24() * kTau / 16777215);
  } else if (c == 'm') {
    m.kind = r.u8() ? ClientMsg::kBoostOn : ClientMsg::kBoostOff;
  } else if (c == 118 || (c == 255 && p[1] == 118)) {
    size_t start = c == 118 ? 1 : 2;
    m.kind = ClientMsg::kVictory;
    m.text.assign(reinterpret_cast<const char*>(p) + start, std::min<size_t>(n - start, 140));
  }
  return m;
}

}  // namespace vormel::srv
