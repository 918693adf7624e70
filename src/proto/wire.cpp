#include "proto/wire.h"

#include <algorithm>
#include <cstring>

namespace vormel::proto {

namespace {

// Version 6 on: columns "e", "E", "4", "3", "5"; rows n = 3, 4, 5.
constexpr const char* kCellsV6[] = {
    "a",    "1w",   "2w",   "s",    "",
    "as",   "1ws",  "2ws",  "1aw",  "2aw",
    "1aws", "2aws", "2aws", "2aws", "2aws",
};
// Versions 3 to 5: columns "3", "e", "E" (and every other letter as "E"); rows n = 3 to 7.
constexpr const char* kCellsV3[] = {
    "s",   "s",    "s",
    "a",   "1w",   "2w",
    "as",  "1ws",  "2ws",
    "aw",  "1aw",  "2aw",
    "aws", "1aws", "2aws",
};
// Version 2: one column for every letter; rows n = 4 to 11.
constexpr const char* kCellsV2[] = {"s", "a", "dw", "as", "dws", "daw", nullptr, "daws"};

constexpr MotionTable kRotV6{kAngle8, kSpeed18, 3, 3, "eE435", kCellsV6};
constexpr MotionTable kRotV3{kAngle16, kSpeed18, 3, 5, "3eE", kCellsV3};
constexpr MotionTable kRotV2{kAngle24, kSpeed1000, 4, 8, "e", kCellsV2};
constexpr MotionTable kPreyMove{kAngle24, kSpeed1000, 4 + kPreyMoveExtra, 8, "j", kCellsV2};

size_t columns(const MotionTable& t) { return std::strlen(t.letters); }

}  // namespace

const MotionTable& rotationTable(int version) {
  if (version >= 6) return kRotV6;
  if (version >= 3) return kRotV3;
  return kRotV2;
}

const MotionTable& preyMoveTable() { return kPreyMove; }

const char* motionRow(const MotionTable& t, uint8_t letter, size_t n) {
  if (n < t.min_n || n - t.min_n >= t.rows) return nullptr;
  const size_t cols = columns(t);
  const char* c = letter ? std::strchr(t.letters, letter) : nullptr;
  const size_t col = c ? static_cast<size_t>(c - t.letters) : cols - 1;
  return t.cells[(n - t.min_n) * cols + col];
}

Motion readMotion(const Reader& b, size_t o, const char* row, const MotionTable& t) {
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

int motionBits(const char* row) {
  int bits = 0;
  for (const char* c = row; c && *c; c++) {
    switch (*c) {
      case '1': case '2': case 'd': bits |= kMotionDir; break;
      case 'a': bits |= kMotionAng; break;
      case 'w': bits |= kMotionWang; break;
      case 's': bits |= kMotionSp; break;
    }
  }
  return bits;
}

int motionDir(const char* row) {
  for (const char* c = row; c && *c; c++)
    if (*c == '1' || *c == '2') return *c - '0';
  return -1;
}

MotionForm shortestForm(const MotionTable& t, int bits, int dir) {
  const size_t cols = columns(t);
  for (size_t r = 0; r < t.rows; r++) {
    for (size_t c = 0; c < cols; c++) {
      const char* row = t.cells[r * cols + c];
      if (!row) continue;
      const int has = motionBits(row);
      if ((has & bits) != bits) continue;
      // A form that fixes a direction must fix the snake's own.
      const int d = motionDir(row);
      if ((has & kMotionDir) && d >= 0 && d != dir) continue;
      return {static_cast<uint8_t>(t.letters[c]), row, t.min_n + r};
    }
  }
  return {};
}

void writeMotion(Writer& w, const char* row, const MotionTable& t, int dir, double ang, double wang,
                 double sp) {
  for (const char* c = row; c && *c; c++) {
    switch (*c) {
      case 'd': w.u8('0' + std::clamp(dir, 0, 9)); break;
      case 'a': w.uint(t.ang.encode(ang), t.ang.bytes); break;
      case 'w': w.uint(t.ang.encode(wang), t.ang.bytes); break;
      case 's': w.uint(t.sp.encode(sp), t.sp.bytes); break;
    }
  }
}

int encodeSteer(int version, double a) {
  if (version >= 5) return std::clamp(clampTrunc(kSteerSteps * a / kPi2), 0, kSteerSteps - 1);
  const int top = static_cast<int>(kAngle24.mask);
  return std::clamp(clampTrunc(kAngle24.steps * a / kPi2), 0, top);
}

}  // namespace vormel::proto
