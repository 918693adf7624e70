#pragma once
// Collisions: the path of a head's tip since the last test is probed against other snakes' bodies.
#include <algorithm>
#include <cmath>

namespace vormel::rules {

// The tip lies half a body width ahead of the head; (ca, sa) is the heading.
inline double tipOf(double head, double ca, double sc) { return head + ca * (sc * 29 / 2); }

// Moves the remembered tip on to (t2x, t2y) and returns the previous one in (t1x, t1y); the first test
// of a snake starts at its tip.
inline void advanceTip(double& ltipx, double& ltipy, bool& hlt, double t2x, double t2y, double& t1x, double& t1y) {
  t1x = hlt ? ltipx : t2x;
  t1y = hlt ? ltipy : t2y;
  hlt = true;
  ltipx = t2x;
  ltipy = t2y;
}

// A body of another snake as the tip meets it: only points within `near` of the tip along x and y are
// probed, and a probe closer than r to a point is a hit.
struct Body {
  double near = 0, r = 0, r2 = 0;
};
inline Body bodyFor(double tip_sc, double body_sc) {
  double r = 0.975 * body_sc * 29 / 2;
  return {(tip_sc + body_sc) * 29, r, r * r};
}

// Probes at m = 0, 2, 4, ... while m <= last, probe m at t1 + (dx, dy) * (m / span).
struct TipSweep {
  double t1x = 0, t1y = 0, t2x = 0, t2y = 0, dx = 0, dy = 0;
  double last = 0, span = 1;

  bool touches(const Body& b, double cx, double cy) const {
    if (std::max(std::abs(cx - t2x), std::abs(cy - t2y)) >= b.near) return false;
    for (double m = 0; m <= last; m += 2) {
      double px = t1x + dx * (m / span), py = t1y + dy * (m / span);
      double qx = px - cx, qy = py - cy;
      if (std::abs(qx) < b.r && std::abs(qy) < b.r && qx * qx + qy * qy < b.r2) return true;
    }
    return false;
  }
};

// Every 2 units of a step of length d, spread as if it were at least 10 long: a longer step (a slow
// frame while boosting) is spread over its own length, so no probe lands beyond the tip.
inline TipSweep sweepWithin(double t1x, double t1y, double t2x, double t2y, double d) {
  return {t1x, t1y, t2x, t2y, t2x - t1x, t2y - t1y, d, std::max(d, 10.0)};
}

// The whole path in equal steps of at most 2 units, both ends included.
inline TipSweep sweepWhole(double t1x, double t1y, double t2x, double t2y) {
  double dx = t2x - t1x, dy = t2y - t1y;
  double steps = std::max(1, static_cast<int>(std::ceil(std::sqrt(dx * dx + dy * dy) / 2)));
  return {t1x, t1y, t2x, t2y, dx, dy, 2 * steps, 2 * steps};
}

// A snake that collided turns into food: two pellets per stretch of body, at its start and its middle,
// each scattered by up to half a body width. forPoints(visit) walks the body from the newest point with
// visit(x, y); the walk starts at the head (hx, hy). drop(x, y) makes a pellet.
template <class ForPoints, class Rnd, class Drop>
void scatterBody(double hx, double hy, double lsz, ForPoints&& forPoints, Rnd&& rnd, Drop&& drop) {
  double ax = hx, ay = hy;
  forPoints([&](double bx, double by) {
    for (int h = 0; h < 2; h++) {
      double x = h == 0 ? ax : (ax + bx) / 2, y = h == 0 ? ay : (ay + by) / 2;
      x += lsz * (rnd() - 0.5);
      y += lsz * (rnd() - 0.5);
      drop(x, y);
    }
    ax = bx;
    ay = by;
  });
}

}  // namespace vormel::rules
