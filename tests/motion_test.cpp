#include <gtest/gtest.h>

#include <cmath>
#include <random>

#include "core/smoothing.h"
#include "core/util.h"
#include "test_platform.h"

using namespace vormel;
using vormel::test::TestGame;

namespace {

// A snake of n points laid back from the head along -ang, 42 apart, tail first.
Snake& makeSnake(Main& m, int id, int n, double x = 10000, double y = 10000, double ang = 0) {
  // Counts down so that the farthest point comes first and the last one lies 42 behind the head;
  // the head itself is not a point. With n = 2 at x = 10000 and angle 0, the points are at 9916
  // and 9958.
  SnakeBody pts;
  for (int i = n; i >= 1; i--) {
    SnakePoint& p = pts.push_back();
    p.xx = x - std::cos(ang) * 42 * i;
    p.yy = y - std::sin(ang) * 42 * i;
    p.ebx = std::cos(ang) * 42;
    p.eby = std::sin(ang) * 42;
  }
  SnakePtr s = m.newSnake(id, x, y, 0, ang, &pts);
  s->sp = 4.75;
  // Turn rate factor, capped at 1 once the speed reaches spangdv. It is derived from sp, so a test
  // that changes sp and cares about turning has to set it again.
  s->spang = std::min(1.0, s->sp / m.world.spangdv);
  m.setScale(*s);
  m.snl(*s);
  // The local pointer ends here, so the reference is good only while something else holds the
  // snake. The world's list does so until removal; a test that reads a snake after that must keep
  // its own SnakePtr.
  return *s;
}

// One simulated frame of `vfr` ticks through the snake update.
void snakeFrame(Main& m, double vfr) {
  // The order matters: tickCounters turns vfr into whole ticks crossed (vfrb), and the smoothing
  // buffers advance by those, so the counters must be current before the update.
  m.clock.vfr = vfr;
  m.tickCounters();
  m.updateSnakes();
}

void foodFrame(Main& m, double vfr) {
  m.clock.vfr = vfr;
  m.tickCounters();
  m.updatePreys();
  m.updateFoods();
  m.takeFoodMarks();
}

// Compares addresses, not ids, because killing a snake overwrites its id with -1234 while it is
// still in the list.
bool inSnakes(Main& m, const Snake& s) {
  for (auto& o : m.world.snakes)
    if (o.get() == &s) return true;
  return false;
}

}  // namespace

// ---- turning and stepping

TEST(SnakeUpdate, TurnPastWantedAngleSnapsAcrossZero) {
  TestGame g;
  Main& m = *g.m;
  Snake& s = makeSnake(m, 1, 2);  // scale 1
  s.dir = 2;
  s.ang = 6.2;
  s.wang = 0.1;
  // mang = mamu * vfr * scang * spang = 0.1
  s.spang = 1;
  m.world.mamu = 0.1;
  snakeFrame(m, 1);
  // 6.2 + 0.1 = 6.3 is past a full turn, so the heading wraps to about 0.0168, still short of 0.1,
  // and dir stays set. The second frame would reach 0.1168, beyond the wanted angle, so it lands
  // on 0.1 exactly and clears dir.
  EXPECT_NEAR(s.ang, 6.3 - kPi2, 1e-12);
  EXPECT_EQ(s.dir, 2);
  snakeFrame(m, 1);
  EXPECT_DOUBLE_EQ(s.ang, 0.1);
  EXPECT_EQ(s.dir, 0);

  // Not turning: the heading is the wanted heading in every frame.
  s.wang = 2.5;
  snakeFrame(m, 1);
  EXPECT_DOUBLE_EQ(s.ang, 2.5);
}

// One frame of 2.08 ticks per row. The step is sp * 2.08 / 4, so 4.75 gives 2.47 and 9 gives 4.68;
// a speed of 1000 would give 520 and is cut to 42.
TEST(SnakeUpdate, TurnAndStepLimitsByScale) {
  struct Case {
    int points;
    double sp, max_turn, step;
  } cases[] = {
      {2, 4.75, 0.0679, 2.47},   // scale 1
      {532, 4.8, 0.0106, 2.496},  // scale 6
      {532, 9.0, 0.0106, 4.68},   // faster than spangdv: full turn rate, no more
      {2, 1000, 0.0679, 42},      // the step never exceeds one point spacing
  };
  for (auto c : cases) {
    TestGame g;
    Main& m = *g.m;
    Snake& s = makeSnake(m, 1, 2);
    // The scale follows the count in sct, not the points actually held, so two real points are
    // enough to test a long snake.
    s.sct = c.points;
    m.setScale(s);
    s.sp = c.sp;
    s.spang = std::min(1.0, c.sp / m.world.spangdv);
    // Puts back the factor of the first row, so this row tests the step limit alone and expects
    // the same turn as 4.75.
    if (c.sp == 1000) s.spang = 4.75 / 4.8;
    s.ang = 1;
    // Two radians away, far more than one frame can turn, so the heading cannot snap and the
    // change seen is the turn limit itself.
    s.wang = 3;
    s.dir = 2;
    const double x0 = s.xx, y0 = s.yy;
    snakeFrame(m, 2.08);
    EXPECT_NEAR(s.ang - 1, c.max_turn, 2e-4) << c.points << " points, speed " << c.sp;
    EXPECT_NEAR(std::hypot(s.xx - x0, s.yy - y0), c.step, 1e-3) << c.points << " points, speed " << c.sp;
  }
}

// ---- smoothing buffers

TEST(Smoothing, HeadingCorrectionTakesTheShortWayAndAppearsAtTheNextAdvance) {
  TestGame g;
  Main& m = *g.m;
  Snake& s = makeSnake(m, 1, 4);
  // Corrections are eased only for a snake in view; the second half of this test shows the other
  // branch.
  s.iiv = true;
  s.ang = 0.1;
  // Must come before the heading is overwritten, since the difference is taken from the old s.ang.
  // Going from 0.1 to 6.2 directly is 6.1, so the way round through zero, about -0.183, is used
  // and stored with the opposite sign.
  m.correctHeading(s, 6.2);
  const double d = 6.2 - kPi2 - 0.1;  // about -0.183
  EXPECT_NEAR(s.fas[s.fapos], -d, 1e-12);
  EXPECT_EQ(s.fa, 0);  // not at once
  EXPECT_EQ(s.fatg, Main::Tables::afc);
  // The wanted heading is set too, because a snake that is not turning takes wang as its heading
  // in every frame.
  s.ang = s.wang = 6.2;
  snakeFrame(m, 1);
  EXPECT_NEAR(s.fa, -d * m.tables.afas[0], 1e-12);
  EXPECT_NEAR(s.ang + s.fa, 0.1 + kPi2, 1e-12);  // drawn heading still the old one

  // Out of view: the heading simply jumps.
  Snake& o = makeSnake(m, 2, 4);
  o.ang = 0.1;
  m.correctHeading(o, 6.2);
  EXPECT_EQ(o.fatg, 0);
  EXPECT_EQ(o.fas[o.fapos], 0);
}

TEST(Smoothing, TwoHeadCorrectionsAddUp) {
  TestGame g;
  Main& m = *g.m;
  Snake& s = makeSnake(m, 1, 4);
  s.sp = 0;  // keeps the head still; the buffers advance all the same
  m.addHeadCorrection(s, 10, 0, 0);
  // Unlike a heading correction, a head correction shows in the offset at once.
  EXPECT_DOUBLE_EQ(s.fx, -10);
  for (int i = 0; i < 21; i++) snakeFrame(m, 1);
  m.addHeadCorrection(s, 10, 0, 0);
  // After 21 ticks the next slot is 21, where the first correction is down to rfas[21], about 0.48
  // of its size. The second is laid on top from that slot on: -4.8 - 10 = -14.8.
  EXPECT_NEAR(s.fx, -10 * m.tables.rfas[21] - 10, 1e-12);
  EXPECT_NEAR(s.fx, -14.8, 0.02);
  // The second correction starts the 42 ticks afresh. After 41 of them a trace is left, the 42nd
  // reads the last slot, and one further idle step sets the offset to exactly 0 and ftg to -1.
  for (int i = 0; i < 41; i++) snakeFrame(m, 1);
  EXPECT_LT(s.fx, -1e-4);
  snakeFrame(m, 1);
  EXPECT_NEAR(s.fx, 0, 1e-12);
  EXPECT_EQ(s.ftg, 0);
  snakeFrame(m, 1);  // then idle
  EXPECT_EQ(s.ftg, -1);
  EXPECT_EQ(s.fx, 0);
}

// A stall's backlog: the drawn head lets a large offset go at no more than 0.4 of the snake's own step a
// frame (the ring alone would let it go at up to 1.7 units a tick), then ends where the ring ends.
TEST(Smoothing, ALargeHeadOffsetIsLetGoAtABoundedRate) {
  TestGame g;
  Main& m = *g.m;
  Snake& s = makeSnake(m, 1, 4);
  s.iiv = true;
  s.ang = s.wang = s.eang = 0;
  s.dir = 0;
  s.sp = 4.8;
  m.addHeadCorrection(s, 100, 0, 0);  // the head jumped 100 ahead; drawn, it stays
  EXPECT_DOUBLE_EQ(s.fx, -100);
  double drawn = s.xx + s.fx, most = 0, own = 0;
  int frames = 0;
  for (; frames < 1000 && (s.fx != 0 || s.hbx != 0); frames++) {
    const double x0 = s.xx;
    snakeFrame(m, 2.08);
    own = s.xx - x0;
    most = std::max(most, (s.xx + s.fx - drawn) / own);
    drawn = s.xx + s.fx;
  }
  EXPECT_LE(most, 1.4 + 1e-9);
  EXPECT_GT(most, 1.3);  // and it does go at that rate, not slower
  EXPECT_LT(frames, 200);
  EXPECT_EQ(s.hbx, 0);
  // From then on corrections ease out through the ring exactly.
  m.addHeadCorrection(s, 10, 0, 0);
  EXPECT_DOUBLE_EQ(s.fx, -10);
  for (int i = 0; i < 5 && s.fx == -10; i++) snakeFrame(m, 1);
  EXPECT_DOUBLE_EQ(s.fx, -10 * m.tables.rfas[1]);
}

TEST(Smoothing, AdvanceBySeveralTicksReadsTheLastSlot) {
  TestGame g;
  Main& m = *g.m;
  Snake& s = makeSnake(m, 1, 4);
  s.sp = 0;
  m.addHeadCorrection(s, 10, -4, 0.5);
  m.clock.fr = 0.5;
  snakeFrame(m, 3);  // 0.5 -> 3.5 crosses 3 ticks
  ASSERT_EQ(m.clock.vfrb, 3);
  EXPECT_EQ(s.fpos, 3);
  // The slot read is the last one passed, one behind the position: fpos is 3, the value comes from
  // slot 2.
  EXPECT_NEAR(s.fx, -10 * m.tables.rfas[2], 1e-12);
  EXPECT_NEAR(s.fy, 4 * m.tables.rfas[2], 1e-12);
  EXPECT_NEAR(s.fchl, -0.5 * m.tables.rfas[2], 1e-12);
  EXPECT_EQ(s.ftg, 42 - 3);
  // A frame without a whole tick moves nothing.
  m.clock.fr = 3.5;
  snakeFrame(m, 0.2);
  ASSERT_EQ(m.clock.vfrb, 0);
  EXPECT_EQ(s.fpos, 3);
}

TEST(Smoothing, CameraBufferHasNoIdleStep) {
  std::array<double, 62> a{};
  int p = 0, t = 0;
  double off = 5;
  // The last argument turns the idle step off. The head's buffer goes from 0 to -1 and clears its
  // offset, but here a run that has ended leaves both off and t as they are.
  ringAdvance1(a.data(), 62, 1, p, t, off, false);
  EXPECT_EQ(off, 5);
  EXPECT_EQ(t, 0);
}

// ---- easing entries

TEST(Easing, LifetimesOfBothKindsAndRemovalByMovingTheLastIn) {
  TestGame g;
  Main& m = *g.m;
  Snake& s = makeSnake(m, 1, 4);
  s.sp = 0;
  SnakePoint& p = s.pts[0];
  m.addEasing(p, 10, 0, 1);  // A
  m.addEasing(p, 0, 6, 2);   // B, expires first
  m.addEasing(p, 4, 0, 1);   // C, moves into B's slot
  EXPECT_DOUBLE_EQ(p.fx, 14);
  EXPECT_DOUBLE_EQ(p.fy, 6);
  // Kind 1 lasts 92 ticks and kind 2 half as long, 46, so B ends while A and C are halfway.
  for (int t = 1; t <= 45; t++) snakeFrame(m, 1);
  EXPECT_EQ(p.eiu, 3);
  snakeFrame(m, 1);  // tick 46
  EXPECT_EQ(p.eiu, 2);
  EXPECT_EQ(p.es[1].ems, 1);
  EXPECT_DOUBLE_EQ(p.es[1].exs, 4);
  // Removing B puts C into the slot being looked at, so that slot has to be handled again in the
  // same pass. Skipping C would give 10 * hfas[46], counting it twice 18 * hfas[46].
  EXPECT_NEAR(p.fx, 14 * m.tables.hfas[46], 1e-12);  // C counted once
  EXPECT_EQ(p.fy, 0);
  for (int t = 47; t <= 91; t++) snakeFrame(m, 1);
  EXPECT_EQ(p.eiu, 2);
  snakeFrame(m, 1);  // tick 92
  EXPECT_EQ(p.eiu, 0);
  EXPECT_EQ(p.fx, 0);
}

TEST(Easing, FullPointFoldsIntoItsYoungestEntryWithoutMovingTheDrawnPoint) {
  TestGame g;
  Main& m = *g.m;
  SnakePoint p;
  for (int i = 0; i < Main::max_point_eases; i++) {
    // Each add appends at index i, so the age set by hand on the next line belongs to the entry
    // just made.
    m.addEasing(p, 1, 0, 2);
    p.es[i].efs = 10 + i;
  }
  p.es[7].efs = 3;  // youngest
  double drawn = 0;
  // The drawn offset is the sum of each entry's size times the table value at its age, computed
  // here directly because no frame runs to refresh p.fx.
  for (int i = 0; i < p.eiu; i++) drawn += p.es[i].exs * m.tables.hfas[p.es[i].efs];
  m.addEasing(p, 5, 0, 1);
  EXPECT_EQ(p.eiu, Main::max_point_eases);
  double after = 0;
  for (int i = 0; i < p.eiu; i++) after += p.es[i].exs * m.tables.hfas[p.es[i].efs];
  // The youngest entry restarts at age 0 holding what was left of it plus the new 5. The total
  // therefore grows by exactly the new offset and no other entry is lost.
  EXPECT_NEAR(after, drawn + 5, 1e-12);
  EXPECT_EQ(p.es[7].efs, 0);
  EXPECT_EQ(p.es[7].ems, 1);
}

// ---- retirement, death and removal

TEST(SnakeLife, RetiredPointIsDroppedAfter321FramesAndItsRecordKept) {
  TestGame g;
  Main& m = *g.m;
  Snake& s = makeSnake(m, 1, 4);
  EXPECT_TRUE(m.retireTail(s));
  EXPECT_TRUE(s.pts[0].dying);
  EXPECT_TRUE(m.retireTail(s));
  EXPECT_TRUE(s.pts[1].dying);  // the oldest not yet retiring
  const size_t records = s.pts.records();
  int frames = 0;
  // Both points were retired before the first frame, so they leave in the same one and the size
  // drops from 4 straight to 2. 320 frames are 665.6 ticks and not yet enough, 321 are 667.68. The
  // 1000 limit only keeps a failure from looping forever.
  while (s.pts.size() == 4 && frames < 1000) {
    snakeFrame(m, 2.08);
    frames++;
  }
  EXPECT_EQ(frames, 321);
  EXPECT_EQ(s.pts.size(), 2u);
  EXPECT_EQ(s.pts.records(), records);  // kept for the next points
  EXPECT_FALSE(s.pts[0].dying);

  m.retireTail(s);
  m.retireTail(s);
  EXPECT_FALSE(m.retireTail(s));  // all retiring: nothing happens
}

TEST(SnakeLife, KilledSnakeLeavesTheMapAtOnceAndTheListAfterItsFade) {
  TestGame g;
  Main& m = *g.m;
  Snake& s = makeSnake(m, 77, 4);
  // Keeps the object alive after the list lets it go, since the test still uses the reference.
  // Taking front() right after each creation relies on new snakes being put at the front.
  const SnakePtr held = m.world.snakes.front();
  Snake& other = makeSnake(m, 78, 4);
  const SnakePtr held_other = m.world.snakes.front();
  m.killSnake(s);
  // The id map and the list part ways here: the id is free for a new snake at once, while the list
  // keeps the dead one so it can fade. 24 frames of 2 ticks are 48 ticks, the 25th makes 50 and
  // drops it.
  EXPECT_EQ(m.world.os.count(77), 0u);
  EXPECT_EQ(s.id, -1234);
  EXPECT_TRUE(s.dead);
  const double x0 = s.xx;
  for (int i = 0; i < 24; i++) snakeFrame(m, 2);
  EXPECT_TRUE(inSnakes(m, s));
  EXPECT_EQ(s.xx, x0);  // no longer moves
  snakeFrame(m, 2);     // 50 ticks
  EXPECT_FALSE(inSnakes(m, s));
  EXPECT_TRUE(inSnakes(m, other));

  // No fade this time: map and list are both cleared by the call itself. Reading other.id
  // afterwards is possible only through held_other.
  m.removeSnakeNow(other);
  EXPECT_TRUE(m.world.snakes.empty());
  EXPECT_TRUE(m.world.os.empty());
  EXPECT_EQ(other.id, -1234);
}

TEST(SnakeLife, FadeInAndOwnNameFade) {
  TestGame g;
  Main& m = *g.m;
  Snake& s = makeSnake(m, 1, 4);
  m.world.snake = m.world.snakes.front();
  for (int i = 0; i < 66; i++) snakeFrame(m, 1);
  EXPECT_LT(s.alive_amt, 1);
  snakeFrame(m, 1);
  // An exact comparison, so the last step must be capped at 1 and not merely pass it.
  EXPECT_EQ(s.alive_amt, 1);

  // Calls the fade alone, without tickCounters, so both the tick length and the whole tick count
  // have to be given by hand.
  auto tick = [&m] {
    m.clock.vfr = 1;
    m.clock.vfrb = 1;
    m.ownNameFade();
  };
  for (int i = 0; i < 500; i++) tick();
  EXPECT_EQ(s.na, 1);
  tick();  // tick 501: past 500
  EXPECT_NEAR(s.na, 0.999, 1e-12);
  // Each tick past 500 takes 0.001. With one done, 998 more leave about 0.001, and the next
  // reaches zero within rounding; the ticks after that must not push the value below zero.
  for (int i = 0; i < 998; i++) tick();
  EXPECT_GT(s.na, 0);
  tick();
  EXPECT_NEAR(s.na, 0, 1e-9);
  for (int i = 0; i < 5; i++) tick();
  EXPECT_GE(s.na, 0);
}

TEST(SnakeUpdate, EyesAndPupils) {
  TestGame g;
  Main& m = *g.m;
  Snake& s = makeSnake(m, 1, 4, 10000, 10000, 0);
  s.ehang = 0.5;  // eyes look 0.5 off the body line
  s.eang = kPi / 2;
  snakeFrame(m, 2);
  EXPECT_EQ(s.edir, 1);
  // The eyes turn back 0.1 a tick, so 0.5 - 0.2 = 0.3. The next frame gives 0.1, and the one after
  // would cross to -0.1, so it snaps to 0 and clears edir.
  EXPECT_NEAR(s.ehang, 0.3, 1e-12);
  // Looking straight along y, the pupil moves by a sixth of the ticks: 2 / 6 in this frame.
  // Sixteen frames would add up to about 5.3, so the final 2.3 is the cap.
  EXPECT_NEAR(s.rey, 2 / 6.0, 1e-12);
  EXPECT_NEAR(s.rex, 0, 1e-3);
  for (int i = 0; i < 5; i++) snakeFrame(m, 2);
  EXPECT_NEAR(s.ehang, 0, 1e-9);  // snapped onto the target
  EXPECT_EQ(s.edir, 0);
  for (int i = 0; i < 10; i++) snakeFrame(m, 2);
  EXPECT_NEAR(s.rey, 2.3, 1e-12);  // at most pma
}

// ---- the server body step

TEST(AdvanceSnake, ThreePointsTightenNothing) {
  TestGame g;
  Main& m = *g.m;
  Snake& s = makeSnake(m, 1, 2);
  const double x0 = s.pts[0].xx, x1 = s.pts[1].xx;
  // The step adds one point, making three. The anchor is the third from the newest (point 5 of 8
  // in the next test), here point 0, so nothing lies behind it to be pulled. Without growth the
  // oldest point starts to retire and the count stays 2.
  m.advanceSnake(s, 10000, 10000, false);
  ASSERT_EQ(s.pts.size(), 3u);
  EXPECT_EQ(s.pts[0].xx, x0);
  EXPECT_EQ(s.pts[1].xx, x1);
  EXPECT_TRUE(s.pts[0].dying);
  EXPECT_EQ(s.sct, 2);
}

TEST(AdvanceSnake, TighteningStrengthsAndDrawnBodyStandsStillInView) {
  TestGame g;
  Main& m = *g.m;
  // Points on a zigzag, so tightening moves them.
  Snake& s = makeSnake(m, 1, 7);
  for (size_t i = 0; i < s.pts.size(); i++) s.pts[i].yy += (i % 2) ? 20 : -20;
  s.iiv = true;
  std::vector<double> ox, oy;
  for (auto& p : s.pts) {
    ox.push_back(p.xx);
    oy.push_back(p.yy);
  }
  const double hx = s.xx + s.fx, hy = s.yy + s.fy;
  m.advanceSnake(s, s.xx, s.yy, true);
  ASSERT_EQ(s.pts.size(), 8u);
  EXPECT_EQ(s.sct, 8);
  // k = 5: point 5 is the anchor and stays; 4, 3, 2 pull by cst/4, 2cst/4, 3cst/4; 1 and 0 by cst.
  EXPECT_EQ(s.pts[5].xx, ox[5]);
  const double f[] = {0.43, 0.43, 0.43 * 3 / 4, 0.43 * 2 / 4, 0.43 / 4};
  double ax = ox[5], ay = oy[5];
  // Runs from the anchor toward the tail, and each point is pulled toward the already moved
  // position of its neighbour. Using the old neighbour positions would give different results.
  for (int j = 4; j >= 0; j--) {
    const double ex = ox[j] + (ax - ox[j]) * f[j], ey = oy[j] + (ay - oy[j]) * f[j];
    EXPECT_NEAR(s.pts[j].xx, ex, 1e-9) << j;
    EXPECT_NEAR(s.pts[j].yy, ey, 1e-9) << j;
    ax = ex;
    ay = ey;
  }
  // Drawn where they were: every point, the new one at the drawn head, and the head itself.
  for (int j = 0; j < 7; j++) {
    EXPECT_NEAR(s.pts[j].xx + s.pts[j].fx, ox[j], 1e-9) << j;
    EXPECT_NEAR(s.pts[j].yy + s.pts[j].fy, oy[j], 1e-9) << j;
  }
  EXPECT_NEAR(s.pts[7].xx + s.pts[7].fx, hx, 1e-9);
  EXPECT_NEAR(s.xx + s.fx, hx, 1e-9);
  EXPECT_NEAR(s.yy + s.fy, hy, 1e-9);
  EXPECT_EQ(s.ehl, 0);
  EXPECT_NEAR(s.tl, 8, 1e-12);
}

// Out of view the tightening passes wait and run together; the body they leave is bit for bit the one
// the passes leave one after the other (as they run in view), whatever comes between: growth, tail
// retirement, points dropped at the tail, a new strength, reads at any time.
TEST(AdvanceSnake, HeldBackTighteningEndsWhereOnePassAtATimeDoes) {
  TestGame g;
  Main& m = *g.m;
  Snake& seen = makeSnake(m, 1, 40);
  Snake& unseen = makeSnake(m, 2, 40);
  seen.iiv = true;
  unseen.iiv = false;
  // A fixed seed makes every run take the same steps, so a failure can be repeated.
  std::mt19937 rng(3);
  double x = 10000, y = 10000, a = 0;
  // Reading the points runs the passes that wait, so each call ends a held stretch. A failing
  // ASSERT leaves only this lambda, and the loop goes on.
  auto same = [&](int step) {
    ASSERT_EQ(seen.pts.size(), unseen.pts.size()) << step;
    for (size_t i = 0; i < seen.pts.size(); i++) {
      ASSERT_EQ(seen.pts[i].xx, unseen.pts[i].xx) << step << " point " << i;
      ASSERT_EQ(seen.pts[i].yy, unseen.pts[i].yy) << step << " point " << i;
      ASSERT_EQ(seen.pts[i].dying, unseen.pts[i].dying) << step << " point " << i;
    }
  };
  for (int step = 0; step < 1500; step++) {
    a += (static_cast<int>(rng() % 100) - 50) / 200.0;
    x += std::round(std::cos(a) * 42);
    y += std::round(std::sin(a) * 42);
    const bool grow = rng() % 7 == 0;
    // Changes the strength while passes may be waiting. Those queued before must still run with
    // the old strength, as they did at once for the snake in view.
    if (step == 700) m.world.cst = 0.9;
    if (rng() % 11 == 0) {
      m.retireTail(seen);
      m.retireTail(unseen);
    }
    m.advanceSnake(seen, x, y, grow);
    m.advanceSnake(unseen, x, y, grow);
    if (step < 3) EXPECT_EQ(unseen.pts.held(), step + 1);  // waiting, not run
    // Compared only now and then, so that stretches of waiting passes of varying length build up
    // between looks.
    if (step >= 3 && rng() % 13 == 0) same(step);
  }
  EXPECT_GT(unseen.pts.size(), static_cast<size_t>(Main::max_dying_pts));  // the tail was dropped on the way
  same(-1);
  EXPECT_EQ(unseen.pts.held(), 0);  // any look at the points runs them
}

TEST(AdvanceSnake, HeadPlacedAheadByTheTimeExcess) {
  TestGame g;
  Main& m = *g.m;
  Snake& s = makeSnake(m, 1, 4, 10000, 10000, kPi / 2);
  s.sp = 4;
  // At 8 ms a tick, 40 ms are 5 ticks. Speed 4 covers 5 units in them, and lag_mult halves that to
  // 2.5.
  m.clock.etm = 40;
  m.clock.lag_mult = 0.5;
  s.iiv = true;
  s.chl = 0.8;
  m.advanceSnake(s, 10000, 10042, false);
  EXPECT_NEAR(s.xx, 10000, 1e-9);
  EXPECT_NEAR(s.yy, 10042 + 2.5, 1e-9);  // 4 * 5 / 4 * 0.5
  EXPECT_NEAR(s.chl, 2.5 / 42, 1e-12);
  // A new point uses up one whole unit of progress, so the drawn 0.8 becomes -0.2 and moves on
  // from there without a jump.
  EXPECT_NEAR(s.chl + s.fchl, 0.8 - 1, 1e-12);  // drawn progress continues from the new point
  EXPECT_EQ(s.ftg, 42);
}

TEST(AdvanceSnake, PlayerCameraCorrectionEasesAJumpOutOfView) {
  TestGame g;
  Main& m = *g.m;
  Snake& s = makeSnake(m, 1, 4);
  m.world.snake = m.world.snakes.front();
  m.setCameraStart(s.xx, s.yy);
  m.updateCamera(false);
  const double vx = m.cam.view_xx;
  // Not yet in view: the head jumps by 30, the camera eases it over 62 frames.
  m.advanceSnake(s, s.xx + 30, s.yy, false);
  m.updateCamera(false);
  EXPECT_NEAR(m.cam.view_xx, vx, 1e-9);
  for (int i = 0; i < 61; i++) m.updateCamera(false);
  EXPECT_NEAR(m.cam.view_xx, s.xx, 1e-9);
  EXPECT_EQ(m.cam.fvtg, 0);
}

TEST(AdvanceSnake, LocalInsertionGrowsByFullness) {
  TestGame g;
  Main& m = *g.m;
  Snake& s = makeSnake(m, 1, 4);
  s.iiv = true;
  s.fam = 1.25;
  s.chl = 1.1;
  // With fullness 1.25 the point counts as growth and one whole unit is spent, leaving 0.25.
  // Progress 1.1 becomes 0 with an offset of 0.1, again exactly one less when drawn.
  m.insertLocalPoint(s);
  EXPECT_EQ(s.sct, 5);
  EXPECT_NEAR(s.fam, 0.25, 1e-12);
  EXPECT_EQ(s.pts.back().xx, s.xx);
  EXPECT_EQ(s.pts.back().eiu, 0);  // no kind-1 entry
  EXPECT_EQ(s.chl, 0);
  EXPECT_NEAR(s.fchl, 0.1, 1e-12);
  // Fullness 0.25 does not pay for growth, so the count stays 5 and the oldest point retires
  // instead.
  m.insertLocalPoint(s);
  EXPECT_EQ(s.sct, 5);
  EXPECT_TRUE(s.pts[0].dying);
}

// ---- what messages add while frames stand still

TEST(Bounds, BackgroundStayWithAnOpenConnectionStaysBounded) {
  TestGame g;
  Main& m = *g.m;
  Snake& s = makeSnake(m, 1, 50);
  s.iiv = true;
  m.clock.rendering_paused = true;
  // No frame runs here, so nothing fades or expires and the limits have to hold at the moment of
  // adding. 20000 growing steps less 5000 tail messages would otherwise leave some 15000 more
  // points.
  for (int i = 0; i < 20000; i++) {
    m.advanceSnake(s, s.xx + 42, s.yy, true);
    // retireTail only marks the point, so the caller lowers sct, and only when a point was really
    // marked.
    if (i % 4 == 0 && m.retireTail(s)) s.sct--;  // the tail message
  }
  for (int i = 0; i < 200; i++) {
    Snake& o = makeSnake(m, 1000 + i, 2);
    m.killSnake(o);
  }
  g.frame(16);  // the pause gate stops it
  size_t dying = 0;
  int most = 0;
  for (auto& p : s.pts) {
    dying += p.dying;
    most = std::max(most, p.eiu);
  }
  EXPECT_EQ(dying, static_cast<size_t>(Main::max_dying_pts));
  EXPECT_LE(s.sct, Main::max_live_pts);
  EXPECT_GE(s.sct, Main::max_live_pts - 1);
  // Each point is either counted in sct or retiring, never both; this has to hold even after
  // points were forced out by the limits.
  EXPECT_EQ(s.pts.size(), static_cast<size_t>(s.sct) + dying);
  EXPECT_LE(most, Main::max_point_eases);
  int dead = 0;
  for (auto& o : m.world.snakes) dead += o->dead;
  EXPECT_EQ(dead, Main::max_dead_snakes);
  // Only dead snakes may be dropped to keep to their limit; the living one, older than all 200,
  // must survive.
  EXPECT_TRUE(inSnakes(m, s));
}

TEST(Bounds, NormalBoostingPlayStaysBelowEveryBound) {
  TestGame g;
  Main& m = *g.m;
  m.world.single_player = false;
  Snake& s = makeSnake(m, 1, 600);
  s.iiv = true;
  s.sp = 14;
  size_t most_dying = 0;
  int most_eases = 0;
  double moved = 0;
  for (int f = 0; f < 3000; f++) {
    snakeFrame(m, 2.08);
    moved += 14 * 2.08 / 4;
    // 7.28 units a frame give a new point about every sixth frame. Taking off 42 rather than
    // clearing carries the rest over, so the average rate stays right.
    if (moved >= 42) {
      moved -= 42;
      m.advanceSnake(s, s.xx, s.yy, false);
      if (f % 2) m.retireTail(s);  // shedding while boosting
      s.sct = std::max(2, s.sct - (f % 2));
    }
    size_t dying = 0;
    for (auto& p : s.pts) {
      dying += p.dying;
      most_eases = std::max(most_eases, p.eiu);
    }
    most_dying = std::max(most_dying, dying);
  }
  // A retired point lasts 321 frames at this tick length, in which about 56 steps retire at most
  // two points each, some 112 at a time. 3000 frames cover over nine such spans, so the number has
  // levelled off.
  EXPECT_LT(most_dying, static_cast<size_t>(Main::max_dying_pts));
  EXPECT_LT(most_eases, Main::max_point_eases);
}

// ---- food and prey

TEST(Food, GrowthCurveValues) {
  EXPECT_NEAR(Main::growthCurve(0), 0, 1e-15);
  EXPECT_NEAR(Main::growthCurve(0.5), 0.5, 1e-12);
  // The curve is symmetric about one half: its values at 0.25 and 0.75 add up to 1.
  EXPECT_NEAR(Main::growthCurve(0.25), 0.0841, 1e-4);
  EXPECT_NEAR(Main::growthCurve(0.75), 0.9159, 1e-4);
}

TEST(Food, GrowthTimes) {
  struct Case {
    bool fast;
    // The counts fit 150 ticks of growth, and 75 for fast food. 72 frames give 149.76 ticks, just
    // short, so it takes 73; 36 give 74.88, so it takes 37.
    int frames;
  } cases[] = {{false, 73}, {true, 37}};
  for (auto c : cases) {
    TestGame g;
    Main& m = *g.m;
    FoodPtr f = m.newFood(100, 100, 10, c.fast, 3);
    int n = 0;
    while (f->fr != 1 && n < 500) {
      foodFrame(m, 2.08);
      n++;
      if (f->fr != 1) {
        EXPECT_NEAR(f->rad, Main::growthCurve(f->fr), 1e-12);
        // lrrad follows the size while the pellet grows, and shrinking starts from it once the
        // pellet is eaten.
        EXPECT_EQ(f->lrrad, f->rad);
      }
    }
    EXPECT_EQ(n, c.frames) << (c.fast ? "fast" : "normal");
    EXPECT_EQ(f->rad, 1);
  }
}

TEST(Food, EatenPelletIsPulledTowardTheEatersMouth) {
  TestGame g;
  Main& m = *g.m;
  Snake& s = makeSnake(m, 1, 4, 200, 100, 0);
  s.fx = 5;  // drawn head at (205, 100)
  FoodPtr f = m.newFood(100, 100, 10, false, 0);
  f->fr = 0.8;
  f->lrrad = 0.6;
  f->eaten = true;
  f->eaten_by = m.world.snakes.front();
  // Two ticks before the halfway mark at 1/41 a tick, so that the next frame lands on 0.5, where
  // the expected values are easy to work out.
  f->eaten_fr = 0.5 - 2.0 / 41;
  foodFrame(m, 2);
  ASSERT_NEAR(f->eaten_fr, 0.5, 1e-12);
  // A quarter of the way toward 27.75 units ahead of the drawn head.
  EXPECT_NEAR(f->rx, 100 + (205 + 27.75 - 100) * 0.25, 1e-6);
  EXPECT_NEAR(f->ry, 100, 1e-6);
  // At 0.5 the size factor 0.875 is 1 - 0.5 cubed, while the pull of a quarter is 0.5 squared: the
  // pellet travels early and shrinks late.
  EXPECT_NEAR(f->rad, 0.6 * 0.875, 1e-12);
  EXPECT_EQ(f->fr, 0.8);  // opacity kept
  // foods_cm1 is the number of pellets less one, so -1 means none. Ten frames bring eaten_fr to
  // about 0.988, and the eleventh takes it past 1.
  for (int i = 0; i < 10; i++) foodFrame(m, 2);
  EXPECT_EQ(m.world.foods_cm1, 0);
  foodFrame(m, 2);  // past 41 ticks
  EXPECT_EQ(m.world.foods_cm1, -1);

  // Unknown eater: gone in the next frame.
  FoodPtr h = m.newFood(100, 100, 10, false, 0);
  h->eaten = true;
  foodFrame(m, 2);
  EXPECT_EQ(m.world.foods_cm1, -1);
}

TEST(Prey, FadeSwimAndEating) {
  TestGame g;
  Main& m = *g.m;
  PreyPtr p = m.newPrey(5, 1000, 1000, 8, 2, 0, 0, 0, 4);
  foodFrame(m, 2);
  // Speed 4 over 2 ticks moves 4 * 2 / 4 = 2 units along heading 0.
  EXPECT_NEAR(p->xx, 1002, 1e-9);
  EXPECT_NEAR(p->fr, 2.0 / 150, 1e-12);
  EXPECT_NEAR(p->rad, Main::growthCurve(p->fr), 1e-12);

  Snake& s = makeSnake(m, 1, 4, 1100, 1000, 0);
  p->fr = 1;
  p->eaten = true;
  p->eaten_by = m.world.snakes.front();
  p->eaten_fr = 0.5 - 2.0 / 41;
  foodFrame(m, 2);
  EXPECT_NEAR(p->eaten_fr, 0.5, 1e-12);
  EXPECT_NEAR(p->rad, 0.875, 1e-12);
  // Unlike a pellet's, an eaten prey's fr keeps rising past 1, up to a limit of 1.5; from 1.49 the
  // step of 0.0133 would pass it.
  EXPECT_NEAR(p->fr, 1 + 2.0 / 150, 1e-12);
  double x, y;
  // The pull toward the mouth is worked out only for drawing; p->xx remains the prey's own
  // position.
  m.preyDrawnPosition(*p, x, y);
  EXPECT_NEAR(x, p->xx + (s.xx + 27.75 - p->xx) * 0.25, 1e-9);
  p->fr = 1.49;
  foodFrame(m, 2);
  EXPECT_EQ(p->fr, 1.5);
}

TEST(Prey, PositionMessageExtrapolatesAndEases) {
  TestGame g;
  Main& m = *g.m;
  PreyPtr p = m.newPrey(5, 990, 1000, 8, 2, 0, 0, 0, 4);
  m.clock.etm = 40;
  m.correctPreyPosition(*p, 1000, 1000);
  EXPECT_NEAR(p->xx, 1005, 1e-9);  // 4 * 5 / 4 ahead
  // The true position moves to 1005 at once, and an offset of -15 holds the drawn prey at 990, to
  // run out over 42 ticks.
  EXPECT_NEAR(p->xx + p->fx, 990, 1e-9);
  EXPECT_EQ(p->ftg, 42);
  for (int i = 0; i < 42; i++) {
    m.clock.vfr = 1;
    m.tickCounters();
    m.updatePreys();
  }
  EXPECT_NEAR(p->fx, 0, 1e-12);
}

// ---- camera and view

TEST(Camera, ZoomJumpsOnAFreshGameThenApproachesByFrames) {
  TestGame g;
  Main& m = *g.m;
  Snake& s = makeSnake(m, 1, 2);
  m.world.snake = m.world.snakes.front();
  EXPECT_DOUBLE_EQ(m.cam.gsc, 1.01);
  m.updateCamera(false);
  EXPECT_DOUBLE_EQ(m.cam.gsc, 0.7);
  EXPECT_DOUBLE_EQ(m.cam.gameholder_layer_scale, 0.7);
  s.sct = 20;
  m.updateCamera(false);
  EXPECT_DOUBLE_EQ(m.cam.gsc, 0.7);
  s.sct = 100;
  m.updateCamera(false);
  EXPECT_NEAR(m.cam.dgsc, 0.459, 5e-4);
  s.sct = 56;
  m.updateCamera(false);
  EXPECT_NEAR(m.cam.dgsc, 0.525, 1e-12);
  m.cam.gsc = 0.7;
  for (int i = 0; i < 874; i++) m.updateCamera(false);
  EXPECT_GT(m.cam.gsc, 0.525 + 1e-4);
  m.updateCamera(false);
  EXPECT_NEAR(m.cam.gsc, 0.525, 1e-9);
  // Reset: the next game starts at its wanted zoom again.
  m.resetGame();
  EXPECT_DOUBLE_EQ(m.cam.gsc, 1.01);
}

TEST(Camera, RectanglesForTheStatedScreen) {
  TestGame g;
  Main& m = *g.m;
  Snake& s = makeSnake(m, 1, 68);  // wanted zoom 0.5
  m.world.snake = m.world.snakes.front();
  m.cam.mww2 = 400;
  m.cam.mhh2 = 240;
  m.setCameraStart(s.xx, s.yy);
  m.updateCamera(false);
  ASSERT_NEAR(m.cam.gsc, 0.5, 1e-9);
  EXPECT_NEAR(m.cam.bpx2 - m.cam.view_xx, 884, 1e-6);
  EXPECT_NEAR(m.cam.view_xx - m.cam.bpx1, 884, 1e-6);
  EXPECT_NEAR(m.cam.bpy2 - m.cam.view_yy, 564, 1e-6);
  EXPECT_NEAR(m.cam.fpx2 - m.cam.view_xx, 824, 1e-6);
  EXPECT_NEAR(m.cam.view_yy - m.cam.fpy1, 504, 1e-6);
  EXPECT_NEAR(m.cam.spx2 - m.cam.view_xx, 800 + 1500, 1e-6);
  EXPECT_TRUE(m.cam.inFoodRect(m.cam.fpx2, m.cam.fpy1));  // edges count
  EXPECT_FALSE(m.cam.inFoodRect(m.cam.fpx2 + 1e-6, m.cam.view_yy));
  // The view from the arena centre.
  EXPECT_NEAR(m.cam.view_dist, std::hypot(s.xx - m.world.grd, s.yy - m.world.grd), 1e-9);
  EXPECT_NEAR(m.cam.view_ang, std::atan2(s.yy - m.world.grd, s.xx - m.world.grd), 1e-12);

  // Without a snake nothing moves.
  m.world.snake.reset();
  const double f1 = m.cam.fpx1;
  s.xx += 500;
  m.updateCamera(false);
  EXPECT_EQ(m.cam.fpx1, f1);
}

TEST(Camera, BackgroundMovesWithTheWorldAndWraps) {
  TestGame g;
  Main& m = *g.m;
  Snake& s = makeSnake(m, 1, 4, 5000, 5000);
  m.world.snake = m.world.snakes.front();
  m.setCameraStart(5000, 5000);
  m.cam.bgx = m.cam.bgy = 0;
  m.updateCamera(false);
  EXPECT_EQ(m.cam.bgx, 0);
  s.xx += 700;
  s.yy -= 300;
  m.updateCamera(false);
  EXPECT_NEAR(m.cam.bgx, -101, 1e-9);
  EXPECT_NEAR(m.cam.bgy, 300 - 519, 1e-9);
  EXPECT_EQ(m.cam.bg_layer_x, m.cam.bgx);
  EXPECT_EQ(m.cam.game_layer_x, -m.cam.view_xx);
}

TEST(Camera, SkinChooserView) {
  TestGame g;
  Main& m = *g.m;
  m.setCameraStart(m.world.grd / 2 - 105, m.world.grd / 2);
  EXPECT_EQ(m.cam.lvx, m.world.grd / 2 - 105);
  Snake& s = makeSnake(m, 1, 4, 3000, 2000);
  m.world.snake = m.world.snakes.front();
  m.screens.choosing_skin = true;
  m.cam.gsc = 0.6;
  m.updateCamera(true);
  EXPECT_EQ(m.cam.gsc, 1);
  EXPECT_EQ(m.cam.gameholder_layer_scale, 1);
  EXPECT_NEAR(s.xx - m.cam.view_xx, 104, 1e-9);
}

TEST(Camera, FrameLoopMovesTheSnakeAndTheCameraFollows) {
  TestGame g;
  Main& m = *g.m;
  Snake& s = makeSnake(m, 1, 10, 8000, 8000, 0);
  m.world.snake = m.world.snakes.front();
  m.world.playing = m.net.connected = true;
  m.setCameraStart(s.xx, s.yy);
  // Runs the whole frame loop: 16.64 ms at 8 ms a tick are 2.08 ticks, so the head moves 2.47.
  g.frame(16.64);
  EXPECT_NEAR(s.xx, 8000 + 4.75 * 2.08 / 4, 1e-9);
  // Exact equality holds only if the camera is updated after the snake within the same frame; the
  // other order would leave the view one step behind.
  EXPECT_EQ(m.cam.view_xx, s.xx + s.fx);
  EXPECT_NEAR(m.cam.bgx, -(s.xx - 8000), 1e-9);
  EXPECT_DOUBLE_EQ(m.cam.gsc, 0.7);
}
