#include <gtest/gtest.h>

#include <cmath>

#include "core/util.h"
#include "platform/display.h"
#include "platform/display_sdl.h"
#include "rules/skins.h"
#include "test_platform.h"

using namespace vormel;
using vormel::test::TestGame;

namespace {

// An offline game just started, the clock well past the start so every timer is due.
struct OfflineGame : TestGame {
  // Hides the base class's m, which is a pointer, behind a reference to the same object, so tests
  // can write m.world without dereferencing.
  Main& m;
  OfflineGame() : m(*TestGame::m) {
    // The platform clock and both clock fields are set before playOffline, so the game starts at
    // 100000 with no elapsed time between them.
    tp.clock.t = 100000;
    m.clock.ctm = tp.clock.t;
    m.clock.ltm = tp.clock.t;
    m.playOffline();
  }
  // Jumps the platform clock and ctm together without running a frame. ltm stays behind, so this
  // suits routines called directly, which compare their own stored times with ctm.
  void at(double ms) {
    tp.clock.t = ms;
    m.clock.ctm = ms;
  }
  // A snake heading `ang` with n points trailing behind its head, 42 apart.
  SnakePtr line(int id, double x, double y, double ang, int n) {
    SnakeBody pts;
    // Counts down so that the farthest point is stored first: the body list runs oldest to newest,
    // and back() lies 42 behind the head. With n = 2 the points are 84 and then 42 behind.
    for (int k = n; k >= 1; k--) {
      SnakePoint& p = pts.push_back();
      p.xx = x - std::cos(ang) * 42 * k;
      p.yy = y - std::sin(ang) * 42 * k;
    }
    SnakePtr s = m.newSnake(id, x, y, 0, ang, &pts);
    // The fields below are filled in after creation because tests need fixed values. A set
    // cowardice keeps a bot's reach the same from run to run. setScale and snl come last, so the
    // derived size and length match the points just given.
    s->sp = m.world.nsp1;
    s->spang = std::min(1.0, s->sp / m.world.spangdv);
    s->cowardice = 200;
    m.setScale(*s);
    m.snl(*s);
    return s;
  }
  // foods_cm1 is the index of the last pellet and is -1 when there are none. Removing from the end
  // finishes when the index reaches -1, and does nothing on an empty list.
  void clearFood() {
    while (m.world.foods_cm1 >= 0) m.removeFoodAt(m.world.foods_cm1);
  }
  int foodCount() const { return m.world.foods_cm1 + 1; }
};

}  // namespace

TEST(OfflineStart, ArenaPlayerFoodAndBoard) {
  TestGame g;
  Main& m = *g.m;
  // The name and the stored skin must be in place before playOffline, which copies them into the
  // snake and into the player's leaderboard entry.
  m.net.my_nick = "zed";
  m.setSo("snakercv", "21");
  m.playOffline();
  EXPECT_TRUE(m.world.playing);
  EXPECT_TRUE(m.world.single_player);
  EXPECT_EQ(m.world.grd, 21600);
  EXPECT_DOUBLE_EQ(m.world.grd98, 21168);
  EXPECT_EQ(m.world.sector_size, 450);
  EXPECT_EQ(m.world.nsp1, 5.39);
  EXPECT_EQ(m.world.nsp3, 14);
  EXPECT_EQ(m.world.mscps, 411);
  EXPECT_EQ(m.hud.rank, 500);
  EXPECT_GE(m.hud.snake_count, 484);
  EXPECT_LE(m.hud.snake_count, 515);
  ASSERT_TRUE(m.world.snake);
  const Snake& s = *m.world.snake;
  EXPECT_EQ(m.world.snakes.size(), 1u);
  EXPECT_EQ(s.id, 1);
  EXPECT_EQ(s.rcv, 21);
  EXPECT_EQ(s.nick, "zed");
  EXPECT_EQ(s.xx, 21600);
  EXPECT_EQ(s.yy, 21600);
  EXPECT_EQ(s.sp, 5.39);
  EXPECT_EQ(s.sct, 2);
  ASSERT_EQ(s.pts.size(), 2u);
  double c = std::cos(s.ang), sn = std::sin(s.ang);
  // The two points check different axes and different distances: the oldest is 2 x 42 = 84 behind
  // along x, the newest 42 behind along y. Swapped order or swapped sine and cosine would show up
  // for nearly any start angle.
  EXPECT_NEAR(s.pts[0].xx, 21600 - 84 * c, 1e-9);  // oldest first
  EXPECT_NEAR(s.pts[1].yy, 21600 - 42 * sn, 1e-9);
  EXPECT_EQ(s.wang, s.ang);
  EXPECT_EQ(m.cam.view_xx, 21600);
  EXPECT_EQ(m.input.twang, s.ang);
  // These bounds are on the last index, so they stand for 92 to 100 pellets.
  EXPECT_GT(m.world.foods_cm1, 90);
  EXPECT_LE(m.world.foods_cm1, 99);
  for (int i = 0; i <= m.world.foods_cm1; i++) {
    const Food& f = *m.world.foods[i];
    EXPECT_LE(std::abs(f.xx - 21600), 800);
    EXPECT_EQ(f.xx, std::trunc(f.xx));
    EXPECT_GE(f.sz, 2);
    EXPECT_LE(f.sz, 16.5);
    EXPECT_EQ(f.rsp, 1);
    EXPECT_LE(f.cv, 8);
    // The sector column is the coordinate divided by the 450 sector size and cut to an integer; a
    // pellet at x = 21600 is in column 48.
    EXPECT_EQ(f.sx, static_cast<int>(f.xx / 450));
  }
  EXPECT_EQ(m.offline.fake_top[m.offline.fake_me].n, "zed");
  EXPECT_EQ(m.offline.fake_top[m.offline.fake_me].cv, 3);  // skin 21 mod 9
  EXPECT_TRUE(m.input.boost_pad.visible);  // control mode 2
  EXPECT_FALSE(m.input.joystick_base.visible);
}

TEST(OfflineStart, SkinWithoutStoredNumberIsRandomAndNameEmpty) {
  for (const char* stored : {"", "abc", "012", "-1", "-40", "2.5"}) {
    TestGame g;
    Main& m = *g.m;
    if (*stored) m.setSo("snakercv", stored);
    m.playOffline();
    EXPECT_LE(m.world.snake->rcv, 8) << stored;
    EXPECT_EQ(m.world.snake->nick, "");
    EXPECT_EQ(m.offline.fake_top[m.offline.fake_me].cv, m.world.snake->rcv % 9);
  }
  TestGame g;  // out-of-range stored skins go through the factory's reduction
  g.m->setSo("snakercv", "1000000000000");
  g.m->playOffline();
  EXPECT_LE(g.m->world.snake->rcv, 38);
}

TEST(OfflineEating, MouthPointRadiusAndGrowth) {
  OfflineGame g;
  Main& m = g.m;
  Snake& s = *m.world.snake;
  s.ang = 0;
  s.sp = 5.39;
  // The mouth lies ahead of the head by (0.36 x 29 + 31) x 5.39 / 4.8, which is 41.44 x 1.123 =
  // 46.53 at scale 1 and normal speed. Pellets are measured from this point, and the reach is 40.
  double mouth = (0.36 * 29 + 31) * 5.39 / 4.8;
  EXPECT_NEAR(mouth, 46.53, 0.01);
  // The diagonal pair shows that the reach is a circle: (28, 28) is 39.6 from the mouth and is
  // eaten, (28.5, 28.5) is 40.3 away and is not. A square test of 40 per axis would take both.
  struct Case {
    double dx, dy;
    bool eaten;
  } cases[] = {{mouth + 39.9, 0, true}, {mouth + 40.1, 0, false}, {mouth, 39.9, true},
               {mouth, -40.1, false}, {mouth + 28, 28, true},     {mouth + 28.5, 28.5, false},
               {0, 0, false}};  // the head itself is 46 units behind the mouth
  for (auto c : cases) {
    g.clearFood();
    // Fullness goes back to zero for each case, so the gain can be compared with the formula
    // directly and never adds up to a new point.
    s.fam = 0;
    auto f = m.newFood(s.xx + c.dx, s.yy + c.dy, 16, false, 0);
    m.offlineEat(m.world.snake);
    EXPECT_EQ(f->eaten, c.eaten) << c.dx << "," << c.dy;
    if (c.eaten) {
      EXPECT_EQ(f->eaten_by, m.world.snake);
      EXPECT_NEAR(s.fam, m.world.fmlts[2] * 6400 / 7845, 1e-12);
      // tl is the whole points plus the fullness, here 2 + fam, and has to be refreshed together
      // with fam.
      EXPECT_DOUBLE_EQ(s.tl, 2 + s.fam);
    } else {
      EXPECT_EQ(s.fam, 0);
    }
  }
  // A food already being eaten is not eaten twice.
  g.clearFood();
  s.fam = 0;
  auto f = m.newFood(s.xx + mouth, s.yy, 16, false, 0);
  f->eaten = true;
  m.offlineEat(m.world.snake);
  EXPECT_EQ(s.fam, 0);
}

TEST(OfflineEating, BiggerSnakeReachesFurther) {
  OfflineGame g;
  Main& m = g.m;
  Snake& s = *m.world.snake;
  s.ang = 0;
  // Scale is 1 + (sct - 2) / 106, so 214 points give 1 + 212 / 106 = 3. setScale has to run before
  // mouth and r are worked out, so that lsz and sc13 belong to the new length.
  s.sct = 214;  // scale 3
  m.setScale(s);
  double mouth = (0.36 * s.lsz + 31) * s.sp / 4.8;
  double r = 40 * std::sqrt(s.sc13);
  g.clearFood();
  auto in = m.newFood(s.xx + mouth + r - 0.5, s.yy, 4, false, 0);
  auto out = m.newFood(s.xx + mouth + r + 0.5, s.yy, 4, false, 0);
  m.offlineEat(m.world.snake);
  EXPECT_TRUE(in->eaten);
  EXPECT_FALSE(out->eaten);
}

// Two points is the shortest a snake can get by boosting. When the cost exceeds the fullness there
// is no point to give up, so fullness stops at 0, the boost is switched off and no pellet is
// dropped.
TEST(OfflineBoost, TwoPointSnakeCannotBoost) {
  OfflineGame g;
  Main& m = g.m;
  Snake& s = *m.world.snake;
  g.clearFood();
  s.accelerating = true;
  s.fam = 0.1;
  m.offlineBoostCost(s);
  EXPECT_EQ(g.foodCount(), 0);
  EXPECT_EQ(s.fam, 0);
  EXPECT_FALSE(s.accelerating);
  EXPECT_EQ(s.sct, 2);
}

TEST(OfflineBoost, CostPerStepDropAndPacing) {
  OfflineGame g;
  Main& m = g.m;
  auto b = g.line(77, 21000, 21000, 0, 10);
  Snake& s = *b;
  g.clearFood();
  s.accelerating = true;
  s.fam = 0.5;
  // A boost step is charged when more than 150 ms have passed since last_poop_tm; 151 makes the
  // first call due. The cost is 0.16 times the fmlts entry for the current point count.
  s.last_poop_tm = m.clock.ctm - 151;
  m.offlineBoostCost(s);
  EXPECT_NEAR(s.fam, 0.5 - 0.16 * m.world.fmlts[10], 1e-12);
  ASSERT_EQ(g.foodCount(), 1);
  const Food& f = *m.world.foods[0];
  EXPECT_EQ(f.xx, std::trunc(s.pts[0].xx));  // at the oldest live point
  EXPECT_EQ(f.yy, std::trunc(s.pts[0].yy));
  EXPECT_EQ(f.rsp, 2);
  EXPECT_GE(f.sz, 3);
  EXPECT_LE(f.sz, 4);
  double fam = s.fam;
  g.at(m.clock.ctm + 150);  // not more than 150 ms later: no cost
  m.offlineBoostCost(s);
  EXPECT_EQ(s.fam, fam);
  // One more millisecond makes 151 since the first charge. The refused call at 150 must not have
  // moved last_poop_tm, or this one would be refused too.
  g.at(m.clock.ctm + 1);
  m.offlineBoostCost(s);
  EXPECT_NEAR(s.fam, fam - 0.16 * m.world.fmlts[10], 1e-12);
  EXPECT_EQ(g.foodCount(), 2);
}

TEST(OfflineBoost, PointLostWhenFullnessRunsOut) {
  OfflineGame g;
  Main& m = g.m;
  auto b = g.line(77, 21000, 21000, 0, 10);
  Snake& s = *b;
  s.accelerating = true;
  // Less than the cost of one step, so fullness would go negative. The snake gives up a point and
  // gets 0.999999999 back, which keeps fullness below 1 and so avoids growing the point again at
  // once.
  s.fam = 0.05;
  s.last_poop_tm = 0;
  double f10 = m.world.fmlts[10];
  m.offlineBoostCost(s);
  EXPECT_EQ(s.sct, 9);
  EXPECT_NEAR(s.fam, 0.05 - 0.16 * f10 + 0.999999999, 1e-12);
  EXPECT_NEAR(s.sc, 1 + 7 / 106.0, 1e-12);
  EXPECT_DOUBLE_EQ(s.tl, 9 + s.fam);
  EXPECT_TRUE(s.accelerating);
  // The lost point is the oldest one. It is flagged as retiring and stays in the list, so sct can
  // be smaller than pts.size().
  EXPECT_TRUE(s.pts[0].dying);
}

TEST(OfflineSpeed, AccelerationRampAndSpeed) {
  OfflineGame g;
  Main& m = g.m;
  Snake& s = *m.world.snake;
  // The ramp is scaled by frame time: up by 0.015 x 2.6 = 0.039 a call, down by 0.02 x 2.6 = 0.052
  // a call. A hundred calls would overshoot either end, so the loops also check that the amount is
  // held at exactly 1 and 0.
  m.clock.vfr = 2.6;
  m.offlineSpeed(s);
  EXPECT_EQ(s.sp, 5.39);  // never boosted: keeps its start speed
  s.accelerating = true;
  m.offlineSpeed(s);
  EXPECT_NEAR(s.acceleration_amount, 0.039, 1e-12);
  EXPECT_NEAR(s.sp, s.normal_speed + (14 - s.normal_speed) * 0.039, 1e-12);
  for (int i = 0; i < 100; i++) m.offlineSpeed(s);
  EXPECT_EQ(s.acceleration_amount, 1);
  EXPECT_EQ(s.sp, 14);
  EXPECT_EQ(s.spang, 1);
  s.accelerating = false;
  s.sct = 108;  // scale 2 slows the ramp by 1.305
  m.setScale(s);
  m.offlineSpeed(s);
  EXPECT_NEAR(s.acceleration_amount, 1 - 0.052 / 1.305, 1e-12);
  for (int i = 0; i < 100; i++) m.offlineSpeed(s);
  EXPECT_EQ(s.acceleration_amount, 0);
  EXPECT_EQ(s.sp, s.normal_speed);
}

TEST(OfflineCollision, DistanceAtScaleOne) {
  // The tip (14.5 ahead of the head at scale 1) dies within 0.975 x 14.5 of a head or live point.
  struct Case {
    bool head;  // against the other snake's head, else its oldest point
    double gap;
    bool hit;
  } cases[] = {{true, 14.1, true}, {true, 14.2, false}, {false, 14.1, true}, {false, 14.2, false}};
  for (auto c : cases) {
    OfflineGame g;
    Main& m = g.m;
    auto o = g.line(50, 20000, 20000, 0, 2);  // two points: scale 1
    // 0.975 x 14.5 is 14.1375, so gaps of 14.1 and 14.2 sit on either side of the limit. In the
    // head case the other snake's newest point is 42 behind its head, about 28 from the tip, so a
    // hit can come from the head alone.
    double cx = c.head ? o->xx : o->pts[0].xx, cy = c.head ? o->yy : o->pts[0].yy;
    // Built 300 to the side and facing away, then only the head is moved into line. The two
    // trailing points stay clear of the other snake.
    auto v = g.line(60, cx - 14.5 - c.gap, cy + 300, -Main::pih, 2);
    v->yy = cy;  // heading +x straight at the candidate
    v->ang = 0;
    g.clearFood();
    m.offlineSnakeStep(*v);
    EXPECT_EQ(m.offline.off_counts.bot_deaths, c.hit ? 1 : 0) << c.head << " " << c.gap;
    EXPECT_FALSE(v->collided);
    // A step leaves the tip position recorded, which lets the next step test the path between the
    // two tips.
    EXPECT_TRUE(v->hlt);
    // Two pellets of size 16 per live point on a collision.
    EXPECT_EQ(g.foodCount(), c.hit ? 4 : 0);
    for (int i = 0; i <= m.world.foods_cm1; i++) {
      EXPECT_EQ(m.world.foods[i]->sz, 16);
      EXPECT_EQ(m.world.foods[i]->rsp, 2);
      EXPECT_LE(m.world.foods[i]->cv, 7);
    }
    EXPECT_EQ(v->dead, c.hit);
    // A dead bot leaves the id map within the same step; v still holds the object, so its fields
    // can be read.
    EXPECT_EQ(m.world.os.count(60), c.hit ? 0u : 1u);
  }
}

TEST(OfflineCollision, RetiringPointsAndDeadSnakesAreHarmless) {
  OfflineGame g;
  Main& m = g.m;
  auto o = g.line(50, 20000, 20000, 0, 6);
  o->pts[4].dying = true;  // points from here back are no longer body
  // The tip is 5 short of pts[2], well within reach, while its neighbours are 37 and 47 away.
  // pts[2] is not flagged itself: it stops counting because a newer point, pts[4], is retiring.
  auto v = g.line(60, o->pts[2].xx - 14.5 - 5, o->pts[2].yy, 0, 3);
  m.offlineSnakeStep(*v);
  EXPECT_EQ(m.offline.off_counts.bot_deaths, 0);
  o->pts[4].dying = false;
  o->dead = true;
  // Clearing hlt makes the next step test the tip where it stands, with no path from the step
  // before. The harmless cases come first because v must live through them to be used for the last
  // one.
  v->hlt = false;
  m.offlineSnakeStep(*v);
  EXPECT_EQ(m.offline.off_counts.bot_deaths, 0);
  o->dead = false;
  v->hlt = false;
  m.offlineSnakeStep(*v);
  EXPECT_EQ(m.offline.off_counts.bot_deaths, 1);
}

TEST(OfflineCollision, SweepCoversTheStepButNeverPassesTheTip) {
  // A tip that swept past a body point in one frame, neither end within reach of it: caught midway.
  struct Case {
    double side;
    int deaths;
  } cases[] = {{12, 1}, {20, 0}};
  for (auto c : cases) {
    OfflineGame g;
    Main& m = g.m;
    auto o = g.line(50, 20000, 20000, Main::pih, 4);  // a body along x = 20000
    double px = o->pts[2].xx, py = o->pts[2].yy;
    // The tip goes from 20 before the point to 20 past it, passing at the given side distance.
    // With side 12 both ends are hypot(20, 12) = 23.3 away, out of reach, but the middle is 12
    // away and inside 14.1375. With side 20 the closest approach is 20, a miss.
    auto v = g.line(60, px + 20 - 14.5, py + c.side, 0, 3);
    v->hlt = true;
    v->ltipx = px - 20;
    v->ltipy = py + c.side;
    m.offlineSnakeStep(*v);
    EXPECT_EQ(m.offline.off_counts.bot_deaths, c.deaths) << c.side;
  }
  // A long step (a slow frame while boosting) with a body point 16 units beyond the tip: no hit ahead
  // of where the tip got to.
  OfflineGame h;
  auto o2 = h.line(50, 20000, 20000, Main::pih, 4);
  double qx = o2->pts[2].xx, qy = o2->pts[2].yy;
  auto w = h.line(60, qx - 16 - 14.5, qy, 0, 3);
  w->hlt = true;
  // The path starts 36 from the point and ends 16 from it, so the nearest it gets is just outside
  // 14.1375. A sweep that ran 2 units beyond the tip would already count as a hit.
  w->ltipx = qx - 16 - 20;
  w->ltipy = qy;
  h.m.offlineSnakeStep(*w);
  EXPECT_EQ(h.m.offline.off_counts.bot_deaths, 0);
}

TEST(OfflineEdge, KillsWithoutFoodAndEndsThePlayersGame) {
  OfflineGame g;
  Main& m = g.m;
  // One unit past the limit of 21168 measured from the centre at 21600. The food is cleared first,
  // so a count of 0 proves that an edge death drops nothing, unlike a collision.
  auto b = g.line(70, 21600 + 21169, 21600, 0, 5);
  g.clearFood();
  m.offlineSnakeStep(*b);
  EXPECT_EQ(m.offline.off_counts.edge_deaths, 1);
  EXPECT_EQ(g.foodCount(), 0);
  EXPECT_EQ(m.world.dead_mtm, -1);  // a bot's death shows no final screen
  Snake& s = *m.world.snake;
  s.xx = 21600 - 21170;
  s.ang = Main::pi1;
  m.offlineSnakeStep(s);
  EXPECT_EQ(m.offline.off_counts.player_deaths, 1);
  EXPECT_EQ(m.world.dead_mtm, m.clock.ctm);
  EXPECT_EQ(g.foodCount(), 0);
  EXPECT_TRUE(b->dead);
  EXPECT_TRUE(s.dead);
}

TEST(OfflineBoard, RankWhenLastAndInTheList) {
  OfflineGame g;
  Main& m = g.m;
  Snake& s = *m.world.snake;
  struct Case {
    double v;
    int rank;  // -1: the formula for the last place
  } cases[] = {{30, -1}, {74, -1}, {10000, 1}};
  for (auto c : cases) {
    s.sct = static_cast<int>(c.v);
    s.fam = c.v - s.sct;
    m.hud.snake_count = 500;
    m.offlineBoard();
    if (c.rank < 0)
      EXPECT_EQ(m.hud.rank, 51 + static_cast<int>(std::floor((m.hud.snake_count - 51) * (1 - c.v / 75)))) << c.v;
    else
      EXPECT_EQ(m.hud.rank, c.rank);
    EXPECT_GE(m.hud.snake_count, 499);
    EXPECT_LE(m.hud.snake_count, 501);
  }
  // v = 30 with 500 players is rank 320 (an update that leaves the player count at 500).
  s.sct = 30;
  s.fam = 0;
  for (int tries = 0; tries < 100; tries++) {
    m.hud.snake_count = 500;
    m.offlineBoard();
    if (m.hud.snake_count == 500) break;
  }
  ASSERT_EQ(m.hud.snake_count, 500);
  EXPECT_EQ(m.hud.rank, 320);
  // In the middle: 51 minus the number of entries below.
  s.sct = 200;
  s.fam = 0;
  m.offlineBoard();
  int below = 0;
  for (int i = 0; i < 51; i++)
    if (i != m.offline.fake_me && m.offline.fake_top[i].v < 200) below++;
  EXPECT_EQ(m.hud.rank, 51 - below);
  for (auto& e : m.offline.fake_top)
    if (&e != &m.offline.fake_top[m.offline.fake_me]) {
      EXPECT_GE(e.v, 75);
      EXPECT_LE(e.v, 325);
    }
}

TEST(OfflineBoard, RowsLargestFirstWithThePlayersColour) {
  TestGame tg;
  Main& m = *tg.m;
  m.setSo("snakercv", "21");
  m.net.my_nick = "me";
  m.playOffline();
  m.world.snake->sct = 400;
  m.offlineBoard();
  ASSERT_EQ(m.hud.rows.board_count, 10);
  EXPECT_TRUE(m.hud.rows.board_changed);
  const auto& me = m.hud.rows.board[0];
  EXPECT_EQ(me.n, 1);
  EXPECT_EQ(me.name, "me");
  EXPECT_TRUE(me.own);
  EXPECT_EQ(me.color, kColorTable[3][0] * 65536 + kColorTable[3][1] * 256 + kColorTable[3][2]);
  EXPECT_EQ(me.length, static_cast<int>(m.displayedLength(400, 0)));
  EXPECT_TRUE(m.marks.wumsts);
  // Laid out with the frame, as a server's board is: a row's alpha is that of its texts.
  m.layOutHudBoards();
  ASSERT_EQ(m.hud.highscore_texts.size(), 30u);
  auto alpha = [&](int n) { return m.hud.highscore_texts[3 * size_t(n - 1)].alpha; };
  EXPECT_EQ(alpha(1), 1);
  for (int n = 2; n <= 10; n++) {
    const auto& r = m.hud.rows.board[size_t(n - 1)];
    EXPECT_EQ(r.n, n);
    EXPECT_FALSE(r.own);
    EXPECT_NEAR(alpha(n), 0.5 + 0.5 * (0.2 + 0.8 * std::pow(1 - n / 10.0, 2)), 1e-12);
    EXPECT_LE(r.length, m.hud.rows.board[size_t(n - 2)].length);
  }
  EXPECT_NEAR(alpha(10), 0.6, 1e-12);
}

TEST(OfflineBoard, PlayerCountDriftsTowardItsBand) {
  OfflineGame g;
  Main& m = g.m;
  m.hud.snake_count = 400;
  m.hud.rank = 450;
  for (int i = 0; i < 200; i++) {
    m.world.snake->sct = 2;
    m.offlineBoard();
  }
  EXPECT_GT(m.hud.snake_count, 440);  // about 66 steps up
  EXPECT_LE(m.hud.snake_count, 480);
  m.hud.snake_count = 600;
  m.offlineBoard();
  EXPECT_GE(m.hud.snake_count, 599);
  EXPECT_LE(m.hud.snake_count, 600);
}

TEST(OfflineWorldStep, FarFoodDroppedAndSupplyKeepsItsAim) {
  OfflineGame g;
  Main& m = g.m;
  g.clearFood();
  Snake& s = *m.world.snake;
  // The keep area is a square around the head, tested per axis. This pellet is about 2261 away in
  // a straight line and still stays, while the two at exactly 1600 on one axis go.
  auto near = m.newFood(s.xx + 1599, s.yy - 1599, 5, false, 0);
  m.newFood(s.xx + 1600, s.yy, 5, false, 0);
  m.newFood(s.xx, s.yy - 1600, 5, false, 0);
  m.offline.lspfmtm = 0;
  m.offline.lcfsbtm = m.offline.lfhsutm = m.offline.last_fake_snake_creation_tm = m.clock.ctm;  // only the 100 ms step
  m.offlineStep();
  // At least one, not exactly one, because the same step may also add new pellets. The loop looks
  // for the original by identity.
  ASSERT_GE(g.foodCount(), 1);
  bool kept = false;
  for (int i = 0; i <= m.world.foods_cm1; i++) {
    if (m.world.foods[i] == near) kept = true;
    EXPECT_LT(std::abs(m.world.foods[i]->xx - s.xx), 1600);
    EXPECT_LT(std::abs(m.world.foods[i]->yy - s.yy), 1600);
  }
  EXPECT_TRUE(kept);
  // The supply stops above 150 pellets and spawns 300 to 1250 from the head.
  g.clearFood();
  // A call need not add a pellet, hence the many repeats. The limit is checked before adding, so a
  // count of 150 still lets one more in and the total settles at 151.
  for (int i = 0; i < 5000; i++) m.offlineFoodSupply();
  EXPECT_EQ(g.foodCount(), 151);
  for (int i = 0; i <= m.world.foods_cm1; i++) {
    double d = std::hypot(m.world.foods[i]->xx - s.xx, m.world.foods[i]->yy - s.yy);
    // The 2 units of slack on both bounds cover coordinates being cut to whole numbers.
    EXPECT_GE(d, 298);
    EXPECT_LE(d, 1252);
    EXPECT_EQ(m.world.foods[i]->rsp, 1);
  }
}

TEST(OfflineWorldStep, SteeringOnlyWhenTheControlPointMoves) {
  OfflineGame g;
  Main& m = g.m;
  Snake& s = *m.world.snake;
  s.ang = 1;
  s.wang = 1;
  s.dir = 0;
  m.offlineSteer();  // control point unchanged since the start
  EXPECT_EQ(s.dir, 0);
  // Moving xm away from the remembered value is what makes the next call steer; off_lsxm then
  // takes the new value, so the same control point does not steer again. dir 2 turns toward larger
  // angles, here from 1 to 2.
  m.input.xm = 10;
  m.input.control_mode = 2;
  m.input.twang = 2;
  s.wang = 2;
  m.offlineSteer();
  EXPECT_EQ(s.dir, 2);
  EXPECT_EQ(s.wang, 2);
  EXPECT_EQ(m.offline.off_lsxm, 10);
}

TEST(ComputerSnakes, CreationShapeAndPlacement) {
  OfflineGame g;
  Main& m = g.m;
  int made = 0;
  for (int i = 0; i < 300; i++) {
    // Attempts must be more than 700 ms apart. The time is stamped even when no snake could be
    // placed, which is why it is checked before the size comparison.
    g.at(m.clock.ctm + 701);
    size_t before = m.world.snakes.size();
    m.createFakeSnake();
    EXPECT_EQ(m.offline.last_fake_snake_creation_tm, m.clock.ctm);
    if (m.world.snakes.size() == before) continue;
    made++;
    SnakePtr b = m.world.snakes.front();
    const Snake& me = *m.world.snake;
    // Ids start at 10, so a bot never takes the player's id 1.
    EXPECT_GE(b->id, 10);
    EXPECT_LE(b->id, 65009);
    EXPECT_EQ(m.world.os.at(b->id), b);
    // The spawn point is on a circle of 1200 around the player; the slack allows for rounding of
    // the coordinates.
    EXPECT_NEAR(std::hypot(b->xx - me.xx, b->yy - me.yy), 1200, 1.5);
    EXPECT_GE(b->pts.size(), 2u);
    EXPECT_LE(b->pts.size(), 71u);
    EXPECT_EQ(b->sct, static_cast<int>(b->pts.size()));
    const SnakePoint& newest = b->pts.back();
    EXPECT_NEAR(std::hypot(newest.xx - b->xx, newest.yy - b->yy), 42, 1e-9);
    for (size_t k = 1; k < b->pts.size(); k++)
      EXPECT_NEAR(std::hypot(b->pts[k].xx - b->pts[k - 1].xx, b->pts[k].yy - b->pts[k - 1].yy), 42, 1e-9);
    // The head faces back along its body, toward the player's side.
    double body = std::atan2(newest.yy - b->yy, newest.xx - b->xx);
    EXPECT_NEAR(std::abs(wrapPi(b->ang - body)), Main::pi1, 1e-9);
    EXPECT_EQ(b->wang, b->ang);
    EXPECT_EQ(b->sp, 5.39);
    EXPECT_GE(b->cowardice, 126);
    EXPECT_LE(b->cowardice, 462);
    EXPECT_FALSE(b->nick.empty());
    for (auto& e : m.offline.fake_top) EXPECT_NE(b->nick, e.n);
    EXPECT_FALSE(b->has_change_target_after_mtm);
    // Clear the way for the next attempt.
    m.world.snakes.erase(m.world.snakes.begin());
    m.world.os.erase(b->id);
  }
  EXPECT_GT(made, 250);
}

TEST(ComputerSnakes, CapPacingAndRoom) {
  OfflineGame g;
  Main& m = g.m;
  // With the player these make 14, one below the limit. They are far from the player, so they do
  // not take up room on the spawn circle, and no step is run that would kill them at the edge.
  for (int i = 0; i < 13; i++) g.line(100 + i, 1000 + 500 * i, 1000, 0, 2);
  EXPECT_EQ(m.world.snakes.size(), 14u);
  g.at(m.clock.ctm + 701);
  m.createFakeSnake();
  EXPECT_EQ(m.world.snakes.size(), 15u);
  m.createFakeSnake();  // 700 ms apart: nothing yet
  g.at(m.clock.ctm + 5000);
  m.createFakeSnake();  // 15 in the list, the player's included
  EXPECT_EQ(m.world.snakes.size(), 15u);
  m.world.snakes.back()->dead = true;  // dying snakes still count
  g.at(m.clock.ctm + 5000);
  m.createFakeSnake();
  EXPECT_EQ(m.world.snakes.size(), 15u);

}

TEST(ComputerSnakes, NoRoomNearBodiesOrBeyondTheEdge) {
  OfflineGame g;
  Main& m = g.m;
  // The player near the edge: about half the spawn directions fall outside.
  m.world.snake->xx = 21600 + 21100;
  int made = 0, tries = 200;
  for (int i = 0; i < tries; i++) {
    g.at(m.clock.ctm + 701);
    size_t before = m.world.snakes.size();
    m.createFakeSnake();
    if (m.world.snakes.size() == before) continue;
    made++;
    SnakePtr b = m.world.snakes.front();
    // Every body point has to be inside the limit, not just the head, since a long body could
    // reach over the edge.
    for (auto& p : b->pts) EXPECT_LE(std::hypot(p.xx - 21600, p.yy - 21600), m.world.grd98);
    m.world.snakes.erase(m.world.snakes.begin());
    m.world.os.erase(b->id);
  }
  EXPECT_GT(made, 20);
  EXPECT_LT(made, 150);
  // A ring of body points 1200 from the player, 100 apart, leaves no room at all.
  OfflineGame h;
  Main& n = h.m;
  SnakeBody ring;
  for (int a = 0; a < 76; a++) {
    SnakePoint& p = ring.push_back();
    // 76 points on a circle of radius 1200 are about 99 apart. The ring covers exactly the circle
    // on which bots are placed, so whichever direction is drawn is blocked.
    double t = a * Main::pi2 / 76;
    p.xx = n.world.snake->xx + std::cos(t) * 1200;
    p.yy = n.world.snake->yy + std::sin(t) * 1200;
  }
  n.newSnake(300, n.world.snake->xx, n.world.snake->yy - 1200, 0, 0, &ring);
  for (int i = 0; i < 50; i++) {
    h.at(n.clock.ctm + 701);
    n.createFakeSnake();
  }
  EXPECT_EQ(n.world.snakes.size(), 2u);
  // Failed tries count as attempts, which tells a spawn refused for lack of room from a call
  // turned away by the timer.
  EXPECT_EQ(n.offline.off_counts.bot_attempts, 50);
}

TEST(ComputerSnakes, FreshSnakeHeadsForThePlayer) {
  OfflineGame g;
  Main& m = g.m;
  auto b = g.line(40, m.world.snake->xx + 1000, m.world.snake->yy + 500, 0, 5);
  m.fakeSnakeBehaviour(*b);
  double want = wrap2pi(std::atan2(-500.0, -1000.0));
  EXPECT_NEAR(b->wang, want, 1e-12);
  EXPECT_EQ(b->eang, b->wang);
  EXPECT_EQ(b->dir, 1);  // from 0 to about 3.6 rad the shorter way is down through 2 pi
}

TEST(ComputerSnakes, ThreatsIgnoreThePlayersTwoNewestPoints) {
  OfflineGame g;
  Main& m = g.m;
  // The player: a straight body along +x, newest point last.
  Snake& me = *m.world.snake;
  g.clearFood();
  SnakeBody pts;
  for (int k = 6; k >= 1; k--) {
    SnakePoint& p = pts.push_back();
    p.xx = me.xx - 42 * k;
    p.yy = me.yy;
  }
  me.pts = std::move(pts);
  me.sct = 6;
  me.ang = 0;
  // A bot whose reach of 100 covers only the player's two newest points (60 and 62 away; the third is 104).
  const SnakePoint& newest = me.pts.back();
  // Distances here are the larger of the two axis differences: (20, 60), (62, 60) and (104, 60)
  // for the three newest points, so a reach of 100 stops just short of the third.
  auto b = g.line(40, newest.xx + 20, newest.yy + 60, Main::pih, 3);
  b->cowardice = 100;
  m.fakeSnakeBehaviour(*b);
  EXPECT_FALSE(b->has_change_target_after_mtm);  // no threat: the newest two never count
  EXPECT_NEAR(b->wang, wrap2pi(std::atan2(me.yy - b->yy, me.xx - b->xx)), 1e-12);
  // Boosting doubles the reach: the third newest point now counts.
  b->violent = true;
  // The stop time is put 10 seconds ahead so the violent state outlasts the call. The reach is
  // then 200 and takes in the third point at 104.
  b->stop_violence_after_tm = m.clock.ctm + 10000;
  b->accelerating = true;
  m.fakeSnakeBehaviour(*b);
  EXPECT_TRUE(b->has_change_target_after_mtm);
  const SnakePoint& third = me.pts[me.pts.size() - 3];
  // The escape direction points straight away from the threat, turned by 0.26 rad.
  EXPECT_NEAR(b->wang, wrap2pi(std::atan2(b->yy - third.yy, b->xx - third.xx) - 0.26), 1e-12);
  EXPECT_GE(b->change_target_after_mtm, m.clock.ctm + 1000);
  EXPECT_LT(b->change_target_after_mtm, m.clock.ctm + 1500);
  // Another bot's newest point counts at once.
  auto c = g.line(41, b->xx + 30, b->yy, 0, 2);
  b->accelerating = false;
  m.fakeSnakeBehaviour(*b);
  const SnakePoint& cn = c->pts.back();
  EXPECT_NEAR(b->wang, wrap2pi(std::atan2(b->yy - cn.yy, b->xx - cn.xx) - 0.26), 1e-12);
}

TEST(ComputerSnakes, FoodTargetAfterTheFirstThreat) {
  OfflineGame g;
  Main& m = g.m;
  g.clearFood();
  auto b = g.line(40, 20000, 20000, 0, 5);
  auto far = m.newFood(20300, 20000, 5, false, 0);
  auto closest = m.newFood(20000, 20200, 5, false, 0);
  m.fakeSnakeBehaviour(*b);
  EXPECT_FALSE(b->target_food);  // no threat met yet: no food chosen
  b->has_change_target_after_mtm = true;
  // Food is chosen once a first threat has set the flag and the retarget time has passed; both are
  // forced here. The nearer pellet wins, 200 against 300 away.
  b->change_target_after_mtm = m.clock.ctm - 1;
  m.fakeSnakeBehaviour(*b);
  EXPECT_EQ(b->target_food, closest);
  EXPECT_GE(b->change_target_after_mtm, m.clock.ctm + 3000);
  EXPECT_NEAR(b->wang, Main::pih, 1e-12);
  b->ang = 1;
  // The retarget time is still at least 3000 ms ahead, so the switch below comes from the eaten
  // flag and not from the timer.
  closest->eaten = true;  // an eaten target is replaced at once
  m.fakeSnakeBehaviour(*b);
  EXPECT_EQ(b->target_food, far);
  EXPECT_NEAR(b->wang, 0, 1e-12);
}

TEST(ComputerSnakes, HuntingNeedsSizeOnBothSidesAndSharesItsDelay) {
  struct Case {
    int bot, player;
    bool hunts;
  } cases[] = {{11, 7, false}, {10, 30, false}, {11, 8, true}, {40, 647, true}};
  for (auto c : cases) {
    OfflineGame g;
    Main& m = g.m;
    auto b = g.line(40, m.world.snake->xx + 3000, m.world.snake->yy, 0, c.bot);
    m.world.snake->sct = c.player;
    bool hunted = false, excited = false;
    // A hunt starts by chance, so the bot gets up to 400 tries 100 ms apart. Stopping at the first
    // hunt leaves ctm at the moment it began, which the time checks below depend on.
    for (int i = 0; i < 400 && !hunted; i++) {
      g.at(m.clock.ctm + 100);
      m.fakeSnakeBehaviour(*b);
      hunted = hunted || b->violent;
      excited = excited || b->excited;
    }
    EXPECT_EQ(hunted, c.hunts) << c.bot << " vs " << c.player;
    if (c.bot <= 10) EXPECT_FALSE(excited);
    if (hunted) {
      EXPECT_EQ(m.offline.allow_violence_after_tm, m.clock.ctm + 16000 - (c.player - 7) * 25);
      EXPECT_TRUE(b->accelerating);
      EXPECT_GE(b->stop_violence_after_tm, m.clock.ctm + 4000);
      EXPECT_LT(b->stop_violence_after_tm, m.clock.ctm + 11500);
      // It aims 95 units ahead of the player's head.
      const Snake& me = *m.world.snake;
      double ax = me.xx + std::cos(me.ang) * 95, ay = me.yy + std::sin(me.ang) * 95;
      EXPECT_NEAR(b->wang, wrap2pi(std::atan2(ay - b->yy, ax - b->xx)), 1e-4);  // the angle tables step by 1e-4 rad
      // A second bot must wait for the shared delay (none at 647 points).
      auto d = g.line(41, m.world.snake->xx - 3000, m.world.snake->yy, 0, 20);
      bool other = false;
      // Thirty tries cover 3 seconds, far inside the 15975 ms delay of the 8-point case, so a
      // second hunt there would mean the delay is not shared.
      for (int i = 0; i < 30; i++) {
        g.at(m.clock.ctm + 100);
        m.fakeSnakeBehaviour(*d);
        other = other || d->violent;
      }
      EXPECT_EQ(other, c.player >= 647);
    }
  }
}

TEST(ComputerSnakes, FarSnakesAreDropped) {
  OfflineGame g;
  Main& m = g.m;
  m.updateCamera(false);  // zoom 0.7: the keep rectangle reaches 427 / 0.7 + 1500 = 2110 beyond the centre
  auto nearby = g.line(40, m.cam.view_xx + 2000, m.cam.view_yy, 0, 5);
  auto gone = g.line(41, m.cam.view_xx + 5000, m.cam.view_yy, 0, 5);
  m.removeFarSnakes();
  EXPECT_EQ(m.world.snakes.size(), 2u);
  EXPECT_EQ(m.world.os.count(41), 0u);
  EXPECT_EQ(m.world.os.count(40), 1u);
  EXPECT_EQ(m.offline.off_counts.bots_dropped, 1);
  (void)nearby;
  (void)gone;
}

TEST(OfflineBoard, RowsDrawnWithTheOnlineLayout) {
  test::TestPlatform tp;
  auto display = makeHeadlessDisplay(1280, 720);
  tp.pf.display = display.get();
  Main m(tp.pf, nullptr, nullptr, true, false, false, true);
  m.rootCreated();
  m.playOffline();
  m.world.snake->sct = 400;  // the player tops the board
  m.offlineBoard();
  QuadBatch b;
  m.hud.highscore_batch = &b;
  m.layOutHudBoards();
  ASSERT_GT(b.quads(), 30u);
  // The first row is the player's: full alpha, its colour; the last row is fainter, but still reads.
  const Vertex& first = b.verts[0];
  int c = m.hud.rows.board[0].color;
  EXPECT_EQ(first.r, (c >> 16) & 255);
  EXPECT_EQ(first.b, c & 255);
  EXPECT_EQ(first.a, 255);
  EXPECT_LT(b.verts.back().a, 160);
  EXPECT_GE(b.verts.back().a, 127);
  float minx = 1e9, maxx = -1e9, maxy = -1e9;
  for (auto& v : b.verts) {
    minx = std::min(minx, v.x);
    maxx = std::max(maxx, v.x);
    maxy = std::max(maxy, v.y);
  }
  EXPECT_GE(minx, -30.5);  // "#1" starts at -28 (glyph quads carry a little padding)
  EXPECT_LE(maxx, 175.5);  // lengths end at 173
  EXPECT_LT(maxy, 5 + 14 * 9 + 16);
  size_t before = b.verts.size();
  m.hud.rows.board_changed = true;
  m.layOutHudBoards();  // redrawing replaces the rows
  EXPECT_EQ(b.verts.size(), before);
  m.hud.highscore_batch = nullptr;
}
