#pragma once
// Small steps shared by the snake and prey updates.
#include <algorithm>

#include "core/util.h"

namespace vormel {

// Turns `ang` toward `wang` by up to `mang` in the direction `dir` (1 smaller, 2 larger angles) and snaps
// to `wang` once it is passed; any other `dir` takes `wang` at once.
inline void turnToward(double& ang, double wang, int& dir, double mang) {
  if (dir == 1) {
    ang = wrap2pi(ang - mang);
    if (wrapPi(wang - ang) > 0) {
      ang = wang;
      dir = 0;
    }
  } else if (dir == 2) {
    ang = wrap2pi(ang + mang);
    if (wrapPi(wang - ang) < 0) {
      ang = wang;
      dir = 0;
    }
  } else {
    ang = wang;
  }
}

// Moves v toward target by at most step, without passing it.
inline void approach(double& v, double target, double step) {
  if (v < target) v = std::min(target, v + step);
  else if (v > target) v = std::max(target, v - step);
}

}  // namespace vormel
