// The indexes that keep the message hot paths short: the first live point of a snake's body and the
// position index of the food list. Each is checked against the plain walk it replaces.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>

#include "test_platform.h"
#include "wire.h"

using namespace vormel;
using vormel::test::Msg;
using vormel::test::setupMsg;
using vormel::test::snakeMsg;

namespace {

// The oldest point not yet retiring, by a walk from the tail; -1 when all are.
int firstLiveByWalk(const Snake& s) {
  for (size_t i = 0; i < s.pts.size(); i++)
    if (!s.pts[i].dying) return static_cast<int>(i);
  return -1;
}

Snake& lineSnake(Main& m, int id, int n) {
  SnakeBody pts;
  for (int i = 0; i < n; i++) {
    SnakePoint& p = pts.push_back();
    p.xx = 5000 + 42 * i;
    p.yy = 5000;
  }
  return *m.newSnake(id, 5000 + 42 * n, 5000, 0, 0, &pts);
}

// Retires the tail and checks that the point marked is the one the walk from the tail finds.
void retireAndCheck(Main& m, Snake& s) {
  const int want = firstLiveByWalk(s);
  const SnakePoint* target = want >= 0 ? &s.pts[static_cast<size_t>(want)] : nullptr;
  ASSERT_EQ(m.retireTail(s), want >= 0);
  if (target) EXPECT_TRUE(target->dying);
  const int now = firstLiveByWalk(s);
  EXPECT_EQ(s.first_live, now < 0 ? static_cast<int>(s.pts.size()) : now);
}

// The last food in the list at exactly (x, y) that is not eaten, by a walk from the end.
int findByWalk(const Main& m, double x, double y) {
  for (int i = m.world.foods_cm1; i >= 0; i--) {
    const Food& f = *m.world.foods[i];
    if (!f.eaten && f.xx == x && f.yy == y) return i;
  }
  return -1;
}

}  // namespace

TEST(FirstLivePoint, MixedRetiringPointsMatchTheWalkFromTheTail) {
  vormel::test::TestGame g;
  Main& m = *g.m;
  m.clock.vfr = 2;
  Snake& s = lineSnake(m, 1, 12);
  // Some retiring points leave with the next frame, others stay, new points come at the head.
  for (int round = 0; round < 40; round++) {
    retireAndCheck(m, s);
    if (round % 3 == 0) m.advanceSnake(s, s.xx + 42, s.yy, round % 2 == 0);
    if (round % 4 == 1) {
      int k = 0;
      for (auto& p : s.pts)
        if (p.dying && (k++ % 2 == 0)) p.da = 0.9999;  // every other retiring point is about to go
      m.clock.vfr = 2;
      m.tickCounters();
      m.updateSnakes();
      ASSERT_EQ(firstLiveByWalk(s), s.first_live == static_cast<int>(s.pts.size()) ? -1 : s.first_live)
          << "round " << round;
    }
  }
  // Every point retiring: nothing more to mark until a new point arrives, which is then the one.
  while (firstLiveByWalk(s) >= 0) retireAndCheck(m, s);
  EXPECT_FALSE(m.retireTail(s));
  m.advanceSnake(s, s.xx + 42, s.yy, true);
  retireAndCheck(m, s);
  EXPECT_EQ(firstLiveByWalk(s), -1);
}

TEST(FirstLivePoint, BodyReplacedElsewhereAndLongRetiringTail) {
  vormel::test::TestGame g;
  Main& m = *g.m;
  Snake& s = lineSnake(m, 1, 6);
  retireAndCheck(m, s);
  retireAndCheck(m, s);
  // The body handed back and rebuilt by other code (as offline play drops a snake's points).
  m.world.points_dp.add(std::move(s.pts));
  s.pts = m.takeBody();
  for (int i = 0; i < 3; i++) {
    SnakePoint& p = s.pts.push_back();
    p.xx = 42 * i;
  }
  retireAndCheck(m, s);
  EXPECT_TRUE(s.pts[0].dying);
  EXPECT_FALSE(s.pts[1].dying);
  // Head messages with no frames in between: the retiring tail stays bounded and the mark stays right.
  for (int i = 0; i < Main::max_dying_pts + 50; i++) m.advanceSnake(s, 100.0 + i, 0, false);
  int dying = 0;
  for (auto& p : s.pts) dying += p.dying;
  EXPECT_LE(dying, Main::max_dying_pts);
  EXPECT_EQ(firstLiveByWalk(s), s.first_live);
}

TEST(FoodIndex, DuplicatesAtOneSpotAreEatenFromTheEndAfterSwapRemoval) {
  vormel::test::TestGame g;
  Main& m = *g.m;
  auto feed = [&](const Msg& b) { m.gotPacket(b.b.data(), b.b.size()); };
  feed(setupMsg(8));
  feed(snakeMsg(1, "me", 1000, 1000, 990, 1000));
  auto food = [&](int x, int y, int cv) { feed(Msg('b').u8(cv).u16(x).u16(y).u8(50)); };
  food(70, 80, 1);
  food(300, 300, 2);
  food(70, 80, 3);
  food(70, 80, 4);
  // The pellet at (300, 300) goes; the last pellet moves into its slot, so the list is now 1, 4, 3.
  feed(Msg('c').u16(300).u16(300));
  ASSERT_EQ(m.world.foods_cm1, 2);
  EXPECT_EQ(m.world.foods[1]->cv, 4);
  std::vector<int> order;
  for (int k = 0; k < 4; k++) {
    feed(Msg('c').u16(70).u16(80).u16(1));
    for (int i = 0; i <= m.world.foods_cm1; i++)
      if (m.world.foods[i]->eaten && std::find(order.begin(), order.end(), m.world.foods[i]->cv) == order.end())
        order.push_back(m.world.foods[i]->cv);
  }
  EXPECT_EQ(order, (std::vector<int>{3, 4, 1}));  // and the fourth finds nothing
}

// Random adds, removals and eating on a few crowded spots, with the list also changed behind the
// index's back (a reset, pellets added directly as offline play does): every search agrees with the
// walk from the end.
TEST(FoodIndex, AgreesWithTheWalkFromTheEnd) {
  vormel::test::TestGame g;
  Main& m = *g.m;
  std::mt19937 rng(3);
  auto pick = [&](int n) { return static_cast<int>(rng() % static_cast<unsigned>(n)); };
  auto spot = [&]() { return std::pair<double, double>(100 + pick(6), 200 + pick(5)); };
  for (int step = 0; step < 6000; step++) {
    const int op = pick(100);
    if (op < 45) {
      auto [x, y] = spot();
      if (pick(20) == 0) x += 0.5;  // a position no server message can name
      m.newFood(x, y, 3, true, 1);
    } else if (op < 70 && m.world.foods_cm1 >= 0) {
      m.removeFoodAt(pick(m.world.foods_cm1 + 1));
    } else if (op < 95) {
      auto [x, y] = spot();
      const int want = findByWalk(m, x, y);
      ASSERT_EQ(m.findFoodAt(x, y), want) << "step " << step;
      if (want >= 0 && pick(2)) m.world.foods[want]->eaten = true;
    } else if (op < 98) {
      auto f = std::make_shared<Food>();
      auto [x, y] = spot();
      f->xx = x;
      f->yy = y;
      denseAdd(m.world.foods, m.world.foods_cm1, f);
    } else if (pick(4) == 0) {
      m.resetGame();
    }
  }
  EXPECT_EQ(m.findFoodAt(100.5, 200), findByWalk(m, 100.5, 200));
  EXPECT_EQ(m.findFoodAt(-1, 200), -1);
}

// Image steps of pellets come from a table for the sizes a server can send; every size, and one no
// message can carry, gets the step of the formula, also after the number of steps changes.
TEST(FoodIndex, ImageStepOfEverySize) {
  vormel::test::TestGame g;
  Main& m = *g.m;
  for (int steps : {m.tables.food_size_steps, 7}) {
    m.tables.food_size_steps = steps;
    for (int b = 0; b <= 256; b++) {
      const double sz = b == 256 ? 12.345 : b / 5.0;
      const int want = std::clamp(static_cast<int>(std::floor(steps * sz / 16.5)), 0, steps - 1);
      EXPECT_EQ(m.placeFood(10, 10, sz, true, 0).cv2, want) << "steps " << steps << " size " << sz;
    }
  }
}
