#pragma once
// The values of the game protocol as both ends see them: how each number is scaled into its bytes,
// and the motion layouts that differ by protocol version. The client's parser reads with these and
// our server writes with them, so the two cannot drift apart.
#include <cstddef>
#include <cstdint>
#include <string>

#include "proto/bytes.h"
#include "proto/numeric.h"

namespace vormel::proto {

constexpr uint32_t maxOfBytes(int bytes) { return bytes >= 4 ? 0xFFFFFFFFu : (1u << (8 * bytes)) - 1; }

// An unsigned integer of `bytes` bytes carrying value × per_unit, rounded and clamped on the way out.
struct Fixed {
  int bytes;
  double per_unit;
  constexpr double decode(uint32_t v) const { return v / per_unit; }
  uint32_t encode(double v) const {
    return static_cast<uint32_t>(safeRound(v * per_unit, 0, maxOfBytes(bytes)));
  }
  double quant(double v) const { return decode(encode(v)); }
};

constexpr Fixed kFraction{3, maxOfBytes(3)};  // fullness and other fractions 0..1
constexpr Fixed kSpeed18{1, 18};          // speed in one byte (version 3 on)
constexpr Fixed kSpeed1000{2, 1000};      // speed in two bytes
constexpr Fixed kCoord5{3, 5};            // coordinate × 5
constexpr Fixed kCoordWhole{2, 1};        // whole coordinate
constexpr Fixed kSize5{1, 5};             // food and prey size × 5
// Setup parameters.
constexpr Fixed kSetupSpangdv{1, 10}, kSetupNsp{2, 100}, kSetupMamu{2, 1000}, kSetupCst{2, 1000};

// A pellet in the wire's own units, as our server keeps them.
struct FoodRec {
  uint16_t x = 0, y = 0;
  uint8_t szb = 0;  // size × 5
  uint8_t cv = 0;
};

// Head positions: whole units from version 3 on, coordinate × 5 before.
constexpr const Fixed& headCoord(int version) { return version >= 3 ? kCoordWhole : kCoord5; }

// A full turn in `steps` steps; the top value of the 65535 and 16777215 grids is a full turn itself.
struct AngleCode {
  int bytes;
  double steps;
  double unit;  // radians per step
  uint32_t mask;
  constexpr double decode(uint32_t v) const { return v * unit; }
  uint32_t encode(double a) const {
    return static_cast<uint32_t>(safeRound(wrap2pi(a) * steps / kPi2, 0, 0xFFFFFFFF)) & mask;
  }
  // The angle as a client will read it, brought back into [0, 2*pi).
  double quant(double a) const { return wrap2pi(decode(encode(a))); }
};

constexpr AngleCode kAngle8{1, 256, kPi2 / 256, 0xFF};
constexpr AngleCode kAngle16{2, maxOfBytes(2), kPi2 / maxOfBytes(2), maxOfBytes(2)};
constexpr AngleCode kAngle24{3, maxOfBytes(3), kPi2 / maxOfBytes(3), maxOfBytes(3)};

// Relative head steps: a byte of 128 + whole units; body points of the long snake message: a byte of
// 127 + half units per axis (the codes kHeadStep and kBodyStep of messages.h).
constexpr int kHeadStepBias = 128;
constexpr int kBodyStepBias = 127;

// ---- motion layouts: rotation messages by version, letter and body length

// Field codes of a layout cell, read in order: '1'/'2' set the direction without a byte, 'd' carries it
// as an ASCII digit, 'a' the angle, 'w' the wanted angle, 's' the speed.
struct MotionTable {
  AngleCode ang;
  Fixed sp;
  size_t min_n;         // body length after the letter of the first row
  size_t rows;
  const char* letters;  // one column each; any other rotation letter reads as the last column
  size_t cols;          // the number of letters
  const char* const* cells;  // rows × columns, row-major; nullptr: no such form
};

// Prey movement "j" uses the version 2 fields after a head this much longer (the position).
constexpr size_t kPreyMoveExtra = 4;

// Version 6 on: columns "e", "E", "4", "3", "5"; rows n = 3, 4, 5.
inline constexpr const char* kCellsV6[] = {
    "a",    "1w",   "2w",   "s",    "",
    "as",   "1ws",  "2ws",  "1aw",  "2aw",
    "1aws", "2aws", "2aws", "2aws", "2aws",
};
// Versions 3 to 5: columns "3", "e", "E" (and every other letter as "E"); rows n = 3 to 7.
inline constexpr const char* kCellsV3[] = {
    "s",   "s",    "s",
    "a",   "1w",   "2w",
    "as",  "1ws",  "2ws",
    "aw",  "1aw",  "2aw",
    "aws", "1aws", "2aws",
};
// Version 2: one column for every letter; rows n = 4 to 11.
inline constexpr const char* kCellsV2[] = {"s", "a", "dw", "as", "dws", "daw", nullptr, "daws"};

inline constexpr MotionTable kRotV6{kAngle8, kSpeed18, 3, 3, "eE435", 5, kCellsV6};
inline constexpr MotionTable kRotV3{kAngle16, kSpeed18, 3, 5, "3eE", 3, kCellsV3};
inline constexpr MotionTable kRotV2{kAngle24, kSpeed1000, 4, 8, "e", 1, kCellsV2};
inline constexpr MotionTable kPreyMove{kAngle24, kSpeed1000, 4 + kPreyMoveExtra, 8, "j", 1, kCellsV2};

// Each table's column count is its number of letters.
static_assert(std::char_traits<char>::length(kRotV6.letters) == kRotV6.cols);
static_assert(std::char_traits<char>::length(kRotV3.letters) == kRotV3.cols);
static_assert(std::char_traits<char>::length(kRotV2.letters) == kRotV2.cols);
static_assert(std::char_traits<char>::length(kPreyMove.letters) == kPreyMove.cols);

inline const MotionTable& rotationTable(int version) {
  if (version >= 6) return kRotV6;
  if (version >= 3) return kRotV3;
  return kRotV2;
}

inline const MotionTable& preyMoveTable() { return kPreyMove; }

inline const char* motionRow(const MotionTable& t, uint8_t letter, size_t n) {
  if (n < t.min_n || n - t.min_n >= t.rows) return nullptr;
  size_t col = 0;
  while (col + 1 < t.cols && static_cast<uint8_t>(t.letters[col]) != letter) col++;
  return t.cells[(n - t.min_n) * t.cols + col];
}

enum MotionBits { kMotionDir = 1, kMotionAng = 2, kMotionWang = 4, kMotionSp = 8 };

struct Motion {
  bool has_dir = false, has_ang = false, has_wang = false, has_sp = false;
  int dir = 0;
  double ang = 0, wang = 0, sp = 0;
};

// Reads the fields of `row` (nullptr reads nothing) from offset o.
inline Motion readMotion(const Reader& b, size_t o, const char* row, const MotionTable& t) {
  Motion r;
  if (!row) return r;
  for (const char* c = row; *c; c++) {
    switch (*c) {
      case '1': case '2': r.has_dir = true; r.dir = *c - '0'; break;
      case 'd': r.has_dir = true; r.dir = static_cast<int>(b.b(o)) - '0'; o += 1; break;
      case 'a':
      case 'w': {
        const double v = t.ang.decode(b.uint(o, t.ang.bytes));
        o += static_cast<size_t>(t.ang.bytes);
        if (*c == 'a') r.has_ang = true, r.ang = v;
        else r.has_wang = true, r.wang = v;
        break;
      }
      case 's':
        r.has_sp = true;
        r.sp = t.sp.decode(b.uint(o, t.sp.bytes));
        o += static_cast<size_t>(t.sp.bytes);
        break;
    }
  }
  return r;
}

// What a layout cell carries, and the direction it fixes (-1: any, carried as a digit).
int motionBits(const char* row);
int motionDir(const char* row);

struct MotionForm {
  uint8_t letter = 0;
  const char* row = nullptr;
  size_t n = 0;
};
// The shortest form of the table that carries at least `bits` with this direction; row is nullptr if
// none does.
MotionForm shortestForm(const MotionTable& t, int bits, int dir);

// Writes the fields of `row`.
void writeMotion(Writer& w, const char* row, const MotionTable& t, int dir, double ang, double wang,
                 double sp);

// ---- client messages

// The wanted heading: one byte of 251 steps from version 5 on, else "e" and a 24-bit value.
constexpr int kSteerSteps = 251;
constexpr uint8_t kSteerOld = 'e';
int encodeSteer(int version, double a);
inline double decodeSteerByte(uint32_t c) { return c * kPi2 / kSteerSteps; }
inline double decodeSteer24(uint32_t v) { return wrap2pi(v * kPi2 / kAngle24.steps); }

// One-byte codes from version 5 on; the older forms before.
constexpr uint8_t kPing = 251, kBoostOn = 253, kBoostOff = 254, kLongPrefix = 255;
constexpr uint8_t kPingOld = 112, kBoostOld = 'm';
constexpr uint8_t kVictory = 'v', kLogin = 's';
constexpr size_t kMaxVictoryText = 140;

}  // namespace vormel::proto
