#pragma once
// Eating: a snake takes the food that its mouth point, a little ahead of its head, reaches.
#include <cmath>

namespace vormel::rules {

struct Mouth {
  double x = 0, y = 0;  // the mouth point
  double box = 0;       // reach along x and along y
  double r2 = 0;        // squared reach
  bool reaches(double fx, double fy) const {
    double dx = fx - x, dy = fy - y;
    return !(std::abs(dx) > box || std::abs(dy) > box || dx * dx + dy * dy >= r2);
  }
};

// The mouth of a snake with head (x, y) heading along (ca, sa); it reaches further at speed and with size.
inline Mouth mouthOf(double x, double y, double ca, double sa, double lsz, double sp, double sc13) {
  double reach = (0.36 * lsz + 31) * sp / 4.8;
  return {x + ca * reach, y + sa * reach, 70 * sc13, 1600 * sc13};
}

// Fullness gained from food of size sz; fmlt is the fullness table's entry at the eater's length.
inline double pelletGain(double fmlt, double sz) { return fmlt * sz * sz * 25 / 7845; }

}  // namespace vormel::rules
