#pragma once
// Writers for every message the server sends, through the layouts the client reads with
// (proto/messages.h), and the reader for what clients send.
// A "body" here is the type letter and what follows it; the session adds the 2-byte time
// value and the frame prefix.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "bytes.h"
#include "proto/wire.h"

namespace vormel::srv {

// The shared pi and angle wrapping under the server's names.
using proto::kPi;
constexpr double kTau = proto::kPi2;
inline double normAngle(double a) { return proto::wrap2pi(a); }   // into [0, 2π)
inline double angleDiff(double a) { return proto::wrapPi(a); }    // into (−π, π]

// Game parameters announced by the setup message.
struct Params {
  int grd = 16384;
  int mscps = 411;
  int sector_size = 480;
  double spangdv = 4.8;
  double nsp1 = 4.25, nsp2 = 0.5, nsp3 = 12;
  double mamu = 0.033, mamu2 = 0.028, cst = 0.43;
  int protocol = 8;
};

// What the wire can carry; the server keeps its own state on these grids so that every
// client's extrapolation starts from exactly the server's values.
double quantRotAngle(int version, double a);
double quantSpeed(int version, double sp);
double quantHeadCoord(int version, double v);

void msgSetup(Bytes& b, const Params& p);

// Rotation: set bits say which values the client must take.
enum RotBits {
  kRotDir = proto::kMotionDir,
  kRotAng = proto::kMotionAng,
  kRotWang = proto::kMotionWang,
  kRotSp = proto::kMotionSp
};
// Writes the shortest rotation message of the version's layout table carrying at least `bits`;
// returns the bits it actually carried (a form may carry more than asked).
int msgRotation(Bytes& b, int version, int id, int bits, int dir, double ang, double wang,
                double sp);

// Head step: absolute or relative to the previous newest point (prev), grow or move.
void msgHead(Bytes& b, int version, int id, bool grow, double x, double y, double prevx,
             double prevy, double fam);
void msgFam(Bytes& b, int id, double fam);
void msgTail(Bytes& b, int id, double fam);

struct Pt {
  double x = 0, y = 0;
};
struct LongSnake {
  int id = 0;
  double ang = 0, wang = 0, sp = 0, fam = 0;
  int dir = 0, skin = 0;
  double xx = 0, yy = 0;
  std::string_view nick;
  const Pt* pts = nullptr;  // tail first
  size_t npts = 0;
};
void msgSnakeLong(Bytes& b, const LongSnake& s);
void msgSnakeGone(Bytes& b, int id, bool died);

using FoodRec = proto::FoodRec;
void msgSectorFood(Bytes& b, const FoodRec* f, size_t n);
void msgFood(Bytes& b, bool fast, const FoodRec& f);
void msgEat(Bytes& b, int x, int y, int eater);  // eater < 0: no eater
void msgSectorGone(Bytes& b, int version, int sx, int sy);

struct PreyRec {
  int id = 0, cv = 0, dir = 0;
  double xx = 0, yy = 0, sz = 0, ang = 0, wang = 0, sp = 0;
};
void msgPreyAdd(Bytes& b, const PreyRec& p);
void msgPreyGone(Bytes& b, int id);
void msgPreyEaten(Bytes& b, int id, int eater);
void msgPreyMove(Bytes& b, const PreyRec& p);
double quantPreyMoveCoord(double v);   // "j" positions are 1 + 3 × value
double quantCoord5(double v);          // coordinate/5

struct BoardRow {
  int sct = 0;
  double fam = 0;
  int cv = 0;
  std::string_view name;
};
void msgLeaderboard(Bytes& b, int own_pos, int rank, int count, const BoardRow* rows, size_t n);
void msgRecord(Bytes& b, int sct, double fam, std::string_view name, std::string_view message);
void msgDeath(Bytes& b, int code);
void msgPong(Bytes& b);

// Client messages.
struct Login {
  bool ok = false;
  int client_version = 0;
  int skin = 0;
  std::string nick;
};
Login parseLogin(const uint8_t* p, size_t n);

struct ClientMsg {
  enum Kind { kNone, kAngle, kPing, kBoostOn, kBoostOff, kVictory } kind = kNone;
  double angle = 0;
  std::string text;
};
ClientMsg parseClientMessage(const uint8_t* p, size_t n, int version);

}  // namespace vormel::srv
