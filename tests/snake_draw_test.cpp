#include <gtest/gtest.h>

#include <cmath>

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
  m.layoutSnake(*s);
  EXPECT_EQ(m.draw.sgc, made);
  auto small = straightSnake(m, 3, 0, 2);
  m.layoutSnake(*small);
  EXPECT_EQ(m.draw.sgc, made);
}

