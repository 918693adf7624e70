/*
 * Turns the game's state into the bytes of each server message and reads the clients' messages
 * back. Each builder appends one payload to the caller's buffer, a letter first and then fields in
 * a fixed order, and adds no length prefix. Several messages share a letter or leave out a count,
 * so the reader depends on the payload's length to tell them apart. The quant functions give a
 * value as it will be after the trip over the wire, which lets the simulation keep to the same
 * numbers as its clients.
 */
#include "protocol.h"

#include <algorithm>
#include <cmath>

namespace vormel::srv {

using proto::kAngle24;
using proto::kCoord5;
using proto::kFraction;
using proto::kSpeed1000;
// The largest values that two and three bytes hold, 65535 and 16777215.
constexpr int kMax16 = static_cast<int>(proto::maxOfBytes(2)), kMax24 = static_cast<int>(proto::maxOfBytes(3));

double quantRotAngle(int version, double a) { return proto::rotationTable(version).ang.quant(a); }
double quantSpeed(int version, double sp) { return proto::rotationTable(version).sp.quant(sp); }
double quantHeadCoord(int version, double v) { return proto::headCoord(version).quant(v); }
double quantCoord5(double v) { return kCoord5.quant(v); }
double quantPreyMoveCoord(double v) { return proto::preyMoveCoord(proto::encodePreyMoveCoord(v)); }

void msgSetup(Bytes& b, const Params& p) {
  Writer w{b};
  w.u8('a');
  w.u24(p.grd);
  w.u16(p.mscps);
  w.u16(p.sector_size);
  // Rounded up so that a partial sector at the far edge counts: a radius of 1000 with sectors of
  // 300 gives 2299 / 300, which is 7.
  w.u16(static_cast<uint32_t>((2 * p.grd + p.sector_size - 1) / p.sector_size));  // sectors per side
  w.u8(proto::kSetupSpangdv.encode(p.spangdv));
  w.u16(proto::kSetupNsp.encode(p.nsp1));
  w.u16(proto::kSetupNsp.encode(p.nsp2));
  w.u16(proto::kSetupNsp.encode(p.nsp3));
  w.u16(proto::kSetupMamu.encode(p.mamu));
  w.u16(proto::kSetupMamu.encode(p.mamu2));
  w.u16(proto::kSetupCst.encode(p.cst));
  w.u8(p.protocol);
}

// Returns the fields the chosen form really carries, read from its row and not from `bits`, so the
// caller can tell what went out. When no form fits, it returns 0 and leaves the buffer untouched.
int msgRotation(Bytes& b, int version, int id, int bits, int dir, double ang, double wang,
                double sp) {
  const proto::MotionTable& t = proto::rotationTable(version);
  const proto::MotionForm f = proto::shortestForm(t, bits, dir);
  if (!f.row) return 0;
  Writer w{b};
  w.u8(f.letter);
  w.u16(id);
  proto::writeMotion(w, f.row, t, dir, ang, wang, sp);
  return proto::motionBits(f.row);
}

void msgHead(Bytes& b, int version, int id, bool grow, double x, double y, double prevx,
             double prevy, double fam) {
  Writer w{b};
  const proto::Fixed& hc = proto::headCoord(version);
  if (version >= 3) {
    int64_t ix = hc.encode(x), iy = hc.encode(y);
    // The step is taken between encoded positions, not raw ones, so adding it to the previous
    // encoded position gives exactly ix and iy.
    int64_t dx = ix - hc.encode(prevx), dy = iy - hc.encode(prevy);
    // With a bias of B, steps from -B to 255 - B become 0 to 255 and fit one byte. Both axes must
    // fit, or the full position is sent.
    const int64_t lo = -proto::kHeadStepBias, hi = 255 - proto::kHeadStepBias;
    bool rel = dx >= lo && dx <= hi && dy >= lo && dy <= hi;
    w.u8(rel ? (grow ? 'N' : 'G') : (grow ? 'n' : 'g'));
    w.u16(id);
    if (rel) {
      w.u8(dx + proto::kHeadStepBias);
      w.u8(dy + proto::kHeadStepBias);
    } else {
      w.uint(ix, hc.bytes);
      w.uint(iy, hc.bytes);
    }
  } else {
    w.u8(grow ? 'n' : 'g');
    w.u16(id);
    w.uint(hc.encode(x), hc.bytes);
    w.uint(hc.encode(y), hc.bytes);
  }
  if (grow) w.u24(kFraction.encode(fam));
}

void msgFam(Bytes& b, int id, double fam) {
  Writer w{b};
  w.u8('h');
  w.u16(id);
  w.u24(kFraction.encode(fam));
}

// Laid out like msgFam; only the letter differs.
void msgTail(Bytes& b, int id, double fam) {
  Writer w{b};
  w.u8('r');
  w.u16(id);
  w.u24(kFraction.encode(fam));
}

// The number of body points is not written: they run to the end of the payload, so nothing may be
// appended after them.
void msgSnakeLong(Bytes& b, const LongSnake& s) {
  Writer w{b};
  w.u8('s');
  w.u16(s.id);
  w.u24(kAngle24.encode(s.ang));
  w.u8('0' + std::clamp(s.dir, 0, 9));
  w.u24(kAngle24.encode(s.wang));
  w.u16(kSpeed1000.encode(s.sp));
  w.u24(kFraction.encode(s.fam));
  w.u8(s.skin);
  w.u24(kCoord5.encode(s.xx));
  w.u24(kCoord5.encode(s.yy));
  std::string_view nick = s.nick.substr(0, 255);
  w.u8(nick.size());
  w.text(nick);
  if (s.npts == 0) return;
  // Steps are half units; each is taken from the last point as the client will have it, so
  // rounding never adds up along the body.
  double cx = kCoord5.quant(s.pts[0].x), cy = kCoord5.quant(s.pts[0].y);
  w.u24(kCoord5.encode(s.pts[0].x));
  w.u24(kCoord5.encode(s.pts[0].y));
  for (size_t i = 1; i < s.npts; ++i) {
    // If a step of 10.3 goes out as 10.5, cx moves by 10.5 and the next step makes up the extra
    // 0.2.
    uint32_t bx = proto::encodeBodyStep(s.pts[i].x - cx);
    uint32_t by = proto::encodeBodyStep(s.pts[i].y - cy);
    w.u8(bx);
    w.u8(by);
    cx += proto::bodyStep(bx);
    cy += proto::bodyStep(by);
  }
}

// Shares its letter with msgSnakeLong; this one is told by its length of 4 bytes.
void msgSnakeGone(Bytes& b, int id, bool died) {
  Writer w{b};
  w.u8('s');
  w.u16(id);
  w.u8(died ? 1 : 0);
}

// Six bytes for each pellet and no count, so 7 pellets make a payload of 43 bytes.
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

// A negative eater means nobody is named, and the payload is 5 bytes instead of 7.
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

// Three messages begin with 'y' and differ in length: 20 bytes for a new prey, 3 for one that is
// gone, 5 for one that was eaten.
void msgPreyAdd(Bytes& b, const PreyRec& p) {
  Writer w{b};
  w.u8('y');
  w.u16(p.id);
  w.u8(p.cv);
  w.u24(kCoord5.encode(p.xx));
  w.u24(kCoord5.encode(p.yy));
  w.u8(proto::kSize5.encode(p.sz));
  w.u8('0' + std::clamp(p.dir, 0, 9));
  w.u24(kAngle24.encode(p.wang));
  w.u24(kAngle24.encode(p.ang));
  w.u16(kSpeed1000.encode(p.sp));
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
  w.u16(proto::encodePreyMoveCoord(p.xx));
  w.u16(proto::encodePreyMoveCoord(p.yy));
  const proto::MotionTable& t = proto::preyMoveTable();
  const int all = proto::kMotionDir | proto::kMotionAng | proto::kMotionWang | proto::kMotionSp;
  // Only the row of the form is used, since the letter 'j' is already written.
  proto::writeMotion(w, proto::shortestForm(t, all, p.dir).row, t, p.dir, p.ang, p.wang, p.sp);
}

void msgLeaderboard(Bytes& b, int own_pos, int rank, int count, const BoardRow* rows, size_t n) {
  Writer w{b};
  w.u8('l');
  w.u8(std::clamp(own_pos, 0, 255));
  // Clamping makes a value too large stop at the limit instead of wrapping: 70000 goes out as
  // 65535, not 4464.
  w.u16(std::clamp(rank, 0, kMax16));
  w.u16(std::clamp(count, 0, kMax16));
  for (size_t i = 0; i < n; ++i) {
    w.u16(std::clamp(rows[i].sct, 0, kMax16));
    w.u24(kFraction.encode(rows[i].fam));
    w.u8(rows[i].cv);
    std::string_view name = rows[i].name.substr(0, 255);
    w.u8(name.size());
    w.text(name);
  }
}

void msgRecord(Bytes& b, int sct, double fam, std::string_view name, std::string_view message) {
  Writer w{b};
  w.u8('m');
  w.u24(std::clamp(sct, 0, kMax24));
  w.u24(kFraction.encode(fam));
  name = name.substr(0, 255);
  w.u8(name.size());
  w.text(name);
  // The message has no length of its own and runs to the end of the payload, so it must stay last.
  w.text(message);
}

void msgDeath(Bytes& b, int code) {
  Writer w{b};
  w.u8('v');
  w.u8(code);
}

void msgPong(Bytes& b) { b.push_back('p'); }

// Anything but a login comes back with ok unset. The nickname is whatever follows the two leading
// fields, cut to 24 bytes.
Login parseLogin(const uint8_t* p, size_t n) {
  Login l;
  if (n < 1 || p[0] != proto::kLogin) return l;
  Reader r{p, n, 1};
  l.ok = true;
  l.client_version = static_cast<int>(r.u8());
  l.skin = static_cast<int>(r.u8());
  size_t k = std::min<size_t>(r.left(), 24);
  l.nick.assign(reinterpret_cast<const char*>(p) + std::min(n, r.pos), k);
  return l;
}

// An unknown message keeps the default kind. A single byte is read by version: from 5 on, values
// below kSteerSteps are angles and the commands are compared after them; before that, only the old
// ping is known.
ClientMsg parseClientMessage(const uint8_t* p, size_t n, int version) {
  ClientMsg m;
  if (n == 0) return m;
  uint8_t c = p[0];
  if (n == 1) {
    if (version >= 5) {
      if (c < proto::kSteerSteps) {
        m.kind = ClientMsg::kAngle;
        m.angle = proto::decodeSteerByte(c);
      } else if (c == proto::kPing) {
        m.kind = ClientMsg::kPing;
      } else if (c == proto::kBoostOn) {
        m.kind = ClientMsg::kBoostOn;
      } else if (c == proto::kBoostOff) {
        m.kind = ClientMsg::kBoostOff;
      }
    } else if (c == proto::kPingOld) {
      m.kind = ClientMsg::kPing;
    }
    return m;
  }
  Reader r{p, n, 1};
  // The longer forms cannot be mistaken for anything else, so they are taken in every version.
  if (c == proto::kSteerOld) {
    m.kind = ClientMsg::kAngle;
    m.angle = proto::decodeSteer24(r.u24());
  } else if (c == proto::kBoostOld) {
    m.kind = r.u8() ? ClientMsg::kBoostOn : ClientMsg::kBoostOff;
  } else if (c == proto::kVictory || (c == proto::kLongPrefix && p[1] == proto::kVictory)) {
    // The text starts after the letter, or after prefix and letter: 12 bytes in the prefixed form
    // leave 10 of text, subject to the cap.
    size_t start = c == proto::kVictory ? 1 : 2;
    m.kind = ClientMsg::kVictory;
    m.text.assign(reinterpret_cast<const char*>(p) + start, std::min(n - start, proto::kMaxVictoryText));
  }
  return m;
}

}  // namespace vormel::srv
