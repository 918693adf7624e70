/*
 * Picks and writes motion layouts, strings whose characters are field codes, and packs a heading
 * into an integer. shortestForm filters a table's cells with motionBits and motionDir, and
 * writeMotion turns a chosen row into bytes.
 */
#include "proto/wire.h"

#include <algorithm>

namespace vormel::proto {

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
  const size_t cols = t.cols;
  // Rows ascend in body length, so the first match is the shortest. In version 6, both angles with
  // direction 2 skip "1aw" and give "2aw", letter '5', n = 4.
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
  // Fields go out in row order, as readMotion takes them; '1' and '2' cost no byte.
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
  // The clamp holds a full turn at 250, since 251 is the ping code.
  if (version >= 5) return std::clamp(clampTrunc(kSteerSteps * a / kPi2), 0, kSteerSteps - 1);
  const int top = static_cast<int>(kAngle24.mask);
  return std::clamp(clampTrunc(kAngle24.steps * a / kPi2), 0, top);
}

}  // namespace vormel::proto
