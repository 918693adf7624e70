/*
 * Sits between the world's own records and the byte layouts in proto. The msg functions copy plain
 * arguments or records into proto messages and hand them to the matching writer with the caller's
 * buffer; the quant functions round a value to its wire grid. In the other direction, parseLogin
 * reads a connection's first frame and parseClientMessage the later ones. Nothing here keeps
 * state, so the protocol version comes in with each call that depends on it.
 */
#include "protocol.h"

#include <algorithm>
#include <cmath>

#include "proto/messages.h"

namespace vormel::srv {

double quantRotAngle(int version, double a) { return proto::rotationTable(version).ang.quant(a); }
double quantSpeed(int version, double sp) { return proto::rotationTable(version).sp.quant(sp); }
double quantHeadCoord(int version, double v) { return proto::headCoord(version).quant(v); }
// These two grids do not depend on the protocol version, unlike the three above.
double quantCoord5(double v) { return proto::kCoord5.quant(v); }
double quantPreyMoveCoord(double v) { return proto::kPreyGrid.quant(v); }

void msgSetup(Bytes& b, const Params& p) {
  proto::SetupMsg m;
  m.grd = static_cast<uint32_t>(p.grd);
  m.mscps = static_cast<uint32_t>(p.mscps);
  m.sector_size = static_cast<uint32_t>(p.sector_size);
  // Rounds up so that a partly covered last sector still counts: with grd 16384 and sector_size
  // 480, (32768 + 479) / 480 gives 69, while 68 sectors would end at 32640. sector_size must not
  // be zero.
  m.sectors = static_cast<uint32_t>((2 * p.grd + p.sector_size - 1) / p.sector_size);
  m.spangdv = p.spangdv;
  m.nsp1 = p.nsp1;
  m.nsp2 = p.nsp2;
  m.nsp3 = p.nsp3;
  m.mamu = p.mamu;
  m.mamu2 = p.mamu2;
  m.cst = p.cst;
  m.has_protocol = true;
  m.protocol = p.protocol;
  proto::writeSetup(b, m);
}

int msgRotation(Bytes& b, int version, int id, int bits, int dir, double ang, double wang,
                double sp) {
  proto::RotationMsg m;
  m.id = static_cast<uint32_t>(id);
  // All four values go in whatever the bits say, and must be valid, because the chosen form may
  // carry more than was asked for.
  m.motion = {(bits & kRotDir) != 0, (bits & kRotAng) != 0, (bits & kRotWang) != 0, (bits & kRotSp) != 0,
              dir, ang, wang, sp};
  return proto::writeRotation(b, version, m);
}

void msgHead(Bytes& b, int version, int id, bool grow, double x, double y, double prevx,
             double prevy, double fam) {
  proto::writeHead(b, version, proto::headForm(version, static_cast<uint32_t>(id), grow, x, y, prevx, prevy, fam));
}

void msgFam(Bytes& b, int id, double fam) { proto::writeFullness(b, 'h', {static_cast<uint32_t>(id), true, fam}); }

void msgTail(Bytes& b, int id, double fam) { proto::writeFullness(b, 'r', {static_cast<uint32_t>(id), true, fam}); }

void msgSnakeLong(Bytes& b, const LongSnake& s) {
  proto::SnakeMsg m;
  m.id = static_cast<uint32_t>(s.id);
  m.ang = s.ang;
  m.dir = s.dir;
  m.wang = s.wang;
  m.sp = s.sp;
  m.fam = s.fam;
  m.skin = static_cast<uint32_t>(s.skin);
  m.x = s.xx;
  m.y = s.yy;
  m.name = s.nick;
  proto::writeSnake(b, m, s.pts, s.npts);
}

void msgSnakeGone(Bytes& b, int id, bool died) { proto::writeSnakeGone(b, {static_cast<uint32_t>(id), died}); }

void msgSectorFood(Bytes& b, const FoodRec* f, size_t n) { proto::writeSectorFood(b, f, n); }

void msgFood(Bytes& b, bool fast, const FoodRec& f) { proto::writeFood(b, fast, f); }

void msgEat(Bytes& b, int x, int y, int eater) {
  // The sign is tested before the cast: -1 gives a false flag and the id 4294967295, which means
  // nothing without the flag. Id 0 counts as an eater.
  proto::writeEaten(b, {static_cast<uint32_t>(x), static_cast<uint32_t>(y), eater >= 0, static_cast<uint32_t>(eater)});
}

void msgSectorGone(Bytes& b, int version, int sx, int sy) {
  proto::writeSectorGone(b, version, {false, static_cast<uint32_t>(sx), static_cast<uint32_t>(sy)});
}

void msgPreyAdd(Bytes& b, const PreyRec& p) {
  proto::PreyMsg m;
  m.id = static_cast<uint32_t>(p.id);
  m.cv = static_cast<uint32_t>(p.cv);
  m.x = p.xx;
  m.y = p.yy;
  m.sz = p.sz;
  m.dir = p.dir;
  m.wang = p.wang;
  m.ang = p.ang;
  m.sp = p.sp;
  proto::writePrey(b, m);
}

void msgPreyGone(Bytes& b, int id) { proto::writePreyGone(b, static_cast<uint32_t>(id)); }

void msgPreyEaten(Bytes& b, int id, int eater) {
  // Unlike msgEat there is no flag for a missing eater, so the caller must pass a real id.
  proto::writePreyEaten(b, static_cast<uint32_t>(id), static_cast<uint32_t>(eater));
}

void msgPreyMove(Bytes& b, const PreyRec& p) {
  proto::PreyMoveMsg m;
  m.id = static_cast<uint32_t>(p.id);
  m.x = p.xx;
  m.y = p.yy;
  m.motion = {true, true, true, true, p.dir, p.ang, p.wang, p.sp};
  proto::writePreyMove(b, m);
}

void msgLeaderboard(Bytes& b, int own_pos, int rank, int count, const BoardRow* rows, size_t n) {
  proto::writeBoard(b, {own_pos, rank, count});
  // The rows follow the header in the same buffer, in the caller's order; with n 0 rows is not
  // touched.
  for (size_t i = 0; i < n; ++i) proto::writeBoardRow(b, {rows[i].sct, rows[i].fam, rows[i].cv, rows[i].name});
}

void msgRecord(Bytes& b, int sct, double fam, std::string_view name, std::string_view message) {
  proto::writeRecord(b, {sct, fam, name, message});
}

void msgDeath(Bytes& b, int code) { proto::writeDeath(b, code); }

void msgPong(Bytes& b) { proto::writePong(b); }

Login parseLogin(const uint8_t* p, size_t n) {
  Login l;
  // The length is tested first, so p[0] is not read from an empty frame; ok stays false.
  if (n < 1 || p[0] != proto::kLogin) return l;
  Reader r{p, n, 1};
  l.ok = true;
  l.client_version = static_cast<int>(r.u8());
  l.skin = static_cast<int>(r.u8());
  size_t k = std::min<size_t>(r.left(), 24);
  // The cap counts bytes, not characters: of 30 bytes left, 24 are kept. The min keeps the start
  // inside the frame should the reader's position pass its end.
  l.nick.assign(reinterpret_cast<const char*>(p) + std::min(n, r.pos), k);
  return l;
}

ClientMsg parseClientMessage(const uint8_t* p, size_t n, int version) {
  ClientMsg m;
  if (n == 0) return m;
  uint8_t c = p[0];
  if (n == 1) {
    if (version >= 5) {
      // Steering takes the whole range below kSteerSteps and is tested first, so the other
      // one-byte codes have to lie at or above it.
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
    // An unknown single byte stays kNone, which the server ignores without dropping the client.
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
    // The text starts after one type byte, or after two with the long prefix; p[1] exists because
    // n is at least 2 here.
    size_t start = c == proto::kVictory ? 1 : 2;
    m.kind = ClientMsg::kVictory;
    m.text.assign(reinterpret_cast<const char*>(p) + start, std::min(n - start, proto::kMaxVictoryText));
  }
  return m;
}

}  // namespace vormel::srv
