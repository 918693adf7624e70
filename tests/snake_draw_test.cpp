#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>
#include <vector>

#include "core/util.h"
#include "test_platform.h"

using namespace vormel;
using vormel::test::TestGame;

namespace {
// A straight snake heading to -x: head at the origin, n points behind it every 42 units along +x.
SnakePtr straightSnake(Main& m, int n, double chl, double cfl) {
  SnakeBody pts;
  for (int i = n; i >= 1; i--) {  // tail first
    SnakePoint& p = pts.push_back();
    p.xx = 42.0 * i;
    p.yy = 0;
  }
  auto s = m.newSnake(1, 0, 0, 0, kPi, &pts);
  s->chl = chl;
  s->fchl = 0;
  s->cfl = cfl;
  // Equal sep and wsep keep the layout from easing the spacing, so positions follow from 8.5
  // alone.
  s->sep = s->wsep = 8.5;
  return s;
}

void wideView(Main& m) {
  m.cam.bpx1 = m.cam.bpy1 = -1e6;
  m.cam.bpx2 = m.cam.bpy2 = 1e6;
}
}  // namespace

TEST(SnakeDrawing, StraightSnakeSegments) {
  struct Case {
    double c;
    int count;
    double end;
  } cases[] = {{0, 53, 441}, {0.5, 52, 430.5}, {0.1, -1, 436.8}};
  // The curve runs from midpoint to midpoint, so ten pieces end at 399 and the eleventh spans 399
  // to 441. With c 0.5 the last sample falls at 0.75 of that piece, 399 + 42 * 0.75 = 430.5; with
  // 0.1 it falls at 0.9, giving 436.8. For c 0, 441 / 8.5 allows 51 spaced segments, plus head and
  // tail end: 53. A count of -1 is not checked.
  for (auto c : cases) {
    TestGame g;
    Main& m = *g.m;
    wideView(m);
    auto s = straightSnake(m, 11, c.c, 10);
    int count = m.layoutSnake(*s);
    if (c.count > 0) EXPECT_EQ(count, c.count) << c.c;
    EXPECT_NEAR(m.draw.segs[count - 1].x, c.end, 1e-9) << c.c;
    EXPECT_EQ(m.draw.segs[0].x, 0);
    // Body segments follow at the spacing (the short-distance table is exact to 1/16 unit).
    for (int k = 1; k < count - 1; k++) EXPECT_NEAR(m.draw.segs[k].x, 8.5 * k, 0.05 * k + 0.1) << k;
    EXPECT_NEAR(m.draw.segs[5].ang, 0, 1e-9);  // facing the tail
  }
}

TEST(SnakeDrawing, SegmentPoolGrowsOnlyWhenNeeded) {
  TestGame g;
  Main& m = *g.m;
  wideView(m);
  auto s = straightSnake(m, 11, 0, 10);
  m.layoutSnake(*s);
  int made = m.draw.sgc;
  // The pool outlives a layout: the same snake again, then a shorter one, has to reuse the
  // existing segments.
  m.layoutSnake(*s);
  EXPECT_EQ(m.draw.sgc, made);
  auto small = straightSnake(m, 3, 0, 2);
  m.layoutSnake(*small);
  EXPECT_EQ(m.draw.sgc, made);
}


namespace {

// The walk as first written, four samples a piece with every weight worked out again: the reference the
// drawing's layout must match.
std::vector<Segment> referenceLayout(Main& m, Snake& s) {
  std::vector<Segment> out;
  auto inside = [&](double x, double y) {
    return x >= m.cam.bpx1 && y >= m.cam.bpy1 && x <= m.cam.bpx2 && y <= m.cam.bpy2;
  };
  const double hx = s.xx + s.fx, hy = s.yy + s.fy;
  out.push_back({hx, hy, s.ang + s.fa, inside(hx, hy)});
  // The walk moves the spacing 0.003 towards wsep and writes it back to the snake, so comparing
  // two walks needs a copy. The min and max prevent an overshoot.
  if (s.sep != s.wsep) {
    if (s.sep < s.wsep) s.sep = std::min(s.wsep, s.sep + 0.003);
    else s.sep = std::max(s.wsep, s.sep - 0.003);
  }
  const double sep = s.sep > 0.01 ? s.sep : 0.01;
  constexpr double q = 0.25;
  const double c = s.chl + s.fchl;
  // n is where the first sample falls in a piece, at most 0.25, so the fourth never passes 1. For
  // c = 0.1, n is 0.15 and the samples fall at 0.15, 0.4, 0.65 and 0.9.
  double rem = std::fmod(c, q);
  if (!(rem >= 0)) rem = rem < 0 ? rem + q : 0;
  const double n = q - rem;
  // r is the length still to walk, in pieces: with cfl 10 and c 0.1 it starts at 11 - 0.25 =
  // 10.75.
  double r = s.cfl + 1 - q * std::ceil(c / q);
  if (!std::isfinite(r)) r = 0;
  double px = hx, py = hy, a2x = hx, a2y = hy, ax = hx, ay = hy, lx = hx, ly = hy, dsum = 0;
  bool done = false;
  for (int i = static_cast<int>(s.pts.size()) - 1; i >= 0 && r > -q && !done; i--) {
    const SnakePoint& pt = s.pts[i];
    const double p2x = pt.xx + pt.fx, p2y = pt.yy + pt.fy;
    const double a1x = a2x, a1y = a2y;
    // A piece is a quadratic curve between the midpoints either side of px, py, its control point,
    // so neighbouring pieces join without a kink.
    a2x = (px + p2x) * 0.5;
    a2y = (py + p2y) * 0.5;
    for (int k = 0; k < 4; k++) {
      const double t = n + q * k;
      const double u = 1 - t;
      lx = ax;
      ly = ay;
      ax = u * u * a1x + 2 * u * t * px + t * t * a2x;
      ay = u * u * a1y + 2 * u * t * py + t * t * a2y;
      // A negative r means this step overshoots the tail by part of a quarter; r = -0.1 pulls the
      // sample back by 40% of the step.
      if (r < 0) {
        ax += (ax - lx) * r / q;
        ay += (ay - ly) * r / q;
      }
      const double dx = ax - lx, dy = ay - ly;
      const double d = std::sqrt(dx * dx + dy * dy);
      if (dsum + d < sep) {
        dsum += d;
      } else if (d > 0) {
        const double ang = m.shortAngle(dx, dy);
        // Spacing carries over between steps: with sep 8.5, 6 already covered and a step of 21,
        // segments land at 2.5, 11 and 19.5, and 1.5 is carried on.
        double at = sep - dsum, last = 0;
        for (; at <= d; at += sep) {
          const double x = lx + dx / d * at, y = ly + dy / d * at;
          out.push_back({x, y, ang, inside(x, y)});
          last = at;
        }
        dsum = d - last;
      }
      // Whole pieces are charged after the loop; only the last stretch is counted in quarters, so
      // that the walk can stop inside a piece.
      if (r < 1) {
        r -= q;
        if (r <= -q) {
          done = true;
          break;
        }
      }
    }
    if (!done && r >= 1) r -= 1;
    px = p2x;
    py = p2y;
  }
  out.push_back({ax, ay, m.shortAngle(ax - lx, ay - ly), inside(ax, ay)});
  return out;
}

enum class Shape { straight, coiled, wavy };

// A random well-formed snake: points about 42 apart, drawn positions off by easing, any head progress.
SnakePtr randomSnake(Main& m, std::mt19937& rng, Shape shape, bool boosting, bool dying) {
  std::uniform_real_distribution<double> u(0, 1);
  const int n = 2 + static_cast<int>(rng() % 600);
  std::vector<std::pair<double, double>> at;  // newest first
  double x = 5000 + 400 * u(rng), y = 5000 + 400 * u(rng), a = 6.28 * u(rng);
  for (int i = 0; i < n; i++) {
    if (shape == Shape::coiled) a += 0.35 + 0.2 * u(rng);
    if (shape == Shape::wavy) a += 0.6 * (u(rng) - 0.5);
    const double step = 42 * (0.6 + 0.5 * u(rng));
    x += std::cos(a) * step;
    y += std::sin(a) * step;
    at.emplace_back(x, y);
  }
  SnakeBody pts;
  for (int i = n - 1; i >= 0; i--) {
    SnakePoint& p = pts.push_back();
    p.xx = at[i].first;
    p.yy = at[i].second;
    if (u(rng) < 0.3) {
      p.fx = 6 * (u(rng) - 0.5);
      p.fy = 6 * (u(rng) - 0.5);
    }
  }
  const int retiring = dying ? static_cast<int>(rng() % std::min(n, 40)) : 0;
  for (int i = 0; i < retiring; i++) pts[static_cast<size_t>(i)].dying = true;
  const double ha = std::atan2(at[0].second - (n > 1 ? at[1].second : 5000), at[0].first - (n > 1 ? at[1].first : 5000));
  auto s = m.newSnake(1 + static_cast<int>(rng() % 60000), 5000 + 400 * u(rng), 5000 + 400 * u(rng), 0, ha, &pts);
  s->chl = 1.6 * u(rng);
  // The head lies ahead of the newest point by the fraction chl of a 42-unit step, matching the
  // progress the layout is given.
  s->xx = at[0].first + std::cos(ha) * 42 * s->chl;
  s->yy = at[0].second + std::sin(ha) * 42 * s->chl;
  s->fx = 4 * (u(rng) - 0.5);
  s->fy = 4 * (u(rng) - 0.5);
  s->fchl = 0.6 * (u(rng) - 0.5);
  s->fa = 0.2 * (u(rng) - 0.5);
  s->cfl = (n - retiring) + 2 * (u(rng) - 0.5);  // the smoothed length runs a little ahead or behind
  m.setScale(*s);
  s->sep = boosting || u(rng) < 0.2 ? s->wsep + 3 * (u(rng) - 0.5) : s->wsep;
  if (boosting) s->tsp = s->fsp + 1;
  if (dying) {
    s->dead = true;
    s->dead_amt = u(rng);
  }
  return s;
}

}  // namespace

// The layout of the drawing against the reference walk, segment by segment, on snakes of every kind,
// seen whole or cut by the view's edges. A walk that left the view for good may end early: what it lays
// out is the reference's, two segments past the last one in view (whose shadows fall beneath those two),
// and nothing the reference has beyond it is in view.
TEST(SnakeDrawing, LayoutMatchesTheReferenceWalk) {
  TestGame g;
  Main& m = *g.m;
  std::mt19937 rng(11);
  int compared = 0, cut = 0;
  for (int round = 0; round < 240; round++) {
    const Shape shape = static_cast<Shape>(round % 3);
    const bool boosting = round % 4 == 1, dying = round % 4 == 3;
    auto s = randomSnake(m, rng, shape, boosting, dying);
    if (round % 2) {
      m.cam.bpx1 = m.cam.bpy1 = -1e9;
      m.cam.bpx2 = m.cam.bpy2 = 1e9;
    } else {
      m.cam.bpx1 = 4000 + 1000 * (rng() % 2);
      m.cam.bpy1 = 4500;
      m.cam.bpx2 = m.cam.bpx1 + 1400;
      m.cam.bpy2 = m.cam.bpy1 + 900;
    }
    Snake copy = *s;
    const std::vector<Segment> want = referenceLayout(m, copy);
    const int count = m.layoutSnake(*s);
    ASSERT_LE(count, static_cast<int>(want.size())) << "round " << round;
    if (count < static_cast<int>(want.size())) {
      cut++;
      int seen = -1;
      for (int k = 0; k < count; k++)
        if (want[static_cast<size_t>(k)].iiv) seen = k;
      EXPECT_GE(count, seen + 3) << "round " << round;
      for (size_t k = static_cast<size_t>(count); k < want.size(); k++)
        ASSERT_FALSE(want[k].iiv) << "round " << round << " segment " << k << " is in view but not laid out";
    }
    EXPECT_EQ(s->sep, copy.sep);
    EXPECT_LT(count - 2, Main::segmentCap(*s, s->sep)) << "round " << round;  // well-formed: never capped
    for (int k = 0; k < count; k++) {
      const Segment& a = m.draw.segs[k];
      const Segment& b = want[k];
      ASSERT_NEAR(a.x, b.x, 1e-3) << "round " << round << " segment " << k;
      ASSERT_NEAR(a.y, b.y, 1e-3) << "round " << round << " segment " << k;
      ASSERT_NEAR(a.ang, b.ang, 1e-3) << "round " << round << " segment " << k;
      ASSERT_EQ(a.iiv, b.iiv) << "round " << round << " segment " << k;
    }
    compared += count;
    m.removeSnakeNow(*s);
  }
  EXPECT_GT(compared, 240 * 40);
  EXPECT_GT(cut, 10);  // bodies that leave the view are common among the cut ones
}

// Bodies no server should send: points millions of units apart, or not finite at all. Their segments
// stay within the cap, and a piece of no finite length is not laid out.
TEST(SnakeDrawing, MalformedBodiesStayWithinTheCap) {
  TestGame g;
  Main& m = *g.m;
  wideView(m);
  const double inf = std::numeric_limits<double>::infinity(), nan = std::nan("");
  struct Case {
    const char* what;
    double far;
  } cases[] = {{"far apart", 3355443}, {"huge", 1e300}, {"infinite", inf}, {"not a number", nan}};
  for (const Case& c : cases) {
    SnakeBody pts;
    for (int i = 0; i < 40; i++) {
      SnakePoint& p = pts.push_back();
      p.xx = p.yy = i % 2 ? c.far : 0;
    }
    auto s = m.newSnake(1, 0, 0, 0, 0, &pts);
    s->cfl = 40;
    s->sep = s->wsep = 8.5;
    const int cap = Main::segmentCap(*s, 8.5);
    // The bound works out at about 639 segments, while the far-apart points at a spacing of 8.5
    // would ask for hundreds of thousands in a single piece.
    EXPECT_LT(cap, 3 * 43 * 42 / 8.5 + 2) << c.what;
    const int count = m.layoutSnake(*s);
    EXPECT_LE(count, cap + 2) << c.what;
    EXPECT_LE(m.draw.sgc, cap + 2) << c.what;
    for (int k = 0; k < count; k++) {
      EXPECT_TRUE(std::isfinite(m.draw.segs[k].x) && std::isfinite(m.draw.segs[k].y)) << c.what << " " << k;
    }
    if (c.far == 3355443) EXPECT_EQ(count, cap + 1) << c.what;  // the head, then as many as the cap allows
    m.removeSnakeNow(*s);
  }
}
