// Online steering: the wanted angle by control mode, its encoding, pacing and the boost state.
#include <gtest/gtest.h>

#include <cmath>

#include "core/util.h"
#include "test_platform.h"
#include "wire.h"

using namespace vormel;
using vormel::test::Msg;

namespace {

struct Steer : ::testing::Test {
  vormel::test::TestGame g;
  Main& m = *g.m;
  Steer() {
    g.tp.clock.t = 10000;
    auto a = vormel::test::setupMsg(8);
    m.gotPacket(a.b.data(), a.b.size());
    auto s = vormel::test::snakeMsg(1, "", 1000, 1000, 990, 1000);
    m.gotPacket(s.b.data(), s.b.size());
  }
};

TEST(SteerEncoding, AngleCodesByVersion) {
  struct Case {
    int version;
    double a;
    int code;
  } cases[] = {{5, kPi, 125},          {8, std::nextafter(kPi2, 0), 250}, {8, 0, 0}, {6, kPi / 2, 62},
               {4, kPi, 0x7FFFFF},     {2, std::nextafter(kPi2, 0), 16777214},     {4, 0, 0}};
  vormel::test::TestGame g;
  for (auto c : cases) {
    g.m->net.protocol_version = c.version;
    EXPECT_EQ(g.m->encodeAngle(c.a), c.code) << c.version << " " << c.a;
  }
}

TEST_F(Steer, WantedAngleByControlMode) {
  Snake& s = *m.world.snake;
  s.wang = 1.0;
  s.eang = 0.5;
  struct Case {
    int mode;
    double xm, ym, jsx, jsy, twang;
    double a;     // expected, in [0, 2pi)
    double eang;  // expected afterwards
  } cases[] = {
      {1, 15, 0, 0, 0, 0, 1.0, 0.5},                   // 225 <= 256: the server's wanted angle, eang kept
      {1, 0, -17, 0, 0, 0, 1.5 * kPi, -kPi / 2},       // far enough: the direction of the point
      {2, 50, 50, 0, 0, 2.5, 2.5, 2.5},                // the arrow's target angle
      {2, 0, 0, 0, 0, -1, kPi2 - 1, -1},
      {3, 100, 100, 100, 50, 0, kPi / 2, kPi / 2},     // from the joystick centre to the point
  };
  for (auto c : cases) {
    s.eang = 0.5;
    m.input.control_mode = c.mode;
    m.input.xm = c.xm, m.input.ym = c.ym, m.input.jsx = c.jsx, m.input.jsy = c.jsy, m.input.twang = c.twang;
    EXPECT_NEAR(m.wantedAngle(), c.a, 1e-12) << c.mode;
    EXPECT_NEAR(s.eang, c.eang, 1e-12) << c.mode;
  }
}

TEST_F(Steer, AngleWorkedOutAtMostEvery100msAndOnlyAfterAMove) {
  m.input.control_mode = 1;
  int computations = 0;
  double last = m.net.last_e_mtm;
  auto frame = [&](double ms) {
    g.frame(ms);
    if (m.net.last_e_mtm != last) computations++, last = m.net.last_e_mtm;
  };
  m.input.xm = 100;
  frame(8);
  EXPECT_EQ(computations, 1);
  EXPECT_EQ(m.net.lsang, 0);
  for (int i = 1; i <= 10; i++) {  // ten moves within 100 ms
    m.input.ym = i * 10;
    frame(9);
  }
  EXPECT_EQ(computations, 1);
  EXPECT_TRUE(m.net.want_e);
  frame(20);  // more than 100 ms since the last computation
  EXPECT_EQ(computations, 2);
  EXPECT_EQ(m.net.lsxm, 100);
  EXPECT_EQ(m.net.lsym, 100);
  EXPECT_EQ(m.net.lsang, m.encodeAngle(std::atan2(100, 100)));
  frame(200);  // no move: nothing worked out
  EXPECT_EQ(computations, 2);
}

TEST_F(Steer, BoostStateComparedAtMost150msApart) {
  m.net.snake_wmd = true;
  g.frame(16);
  EXPECT_TRUE(m.net.snake_md);
  double sent = m.net.last_accel_mtm;
  EXPECT_EQ(sent, g.tp.clock.t);
  // Released and pressed again within 150 ms: the state matches again, nothing goes out.
  m.net.snake_wmd = false;
  g.frame(50);
  m.net.snake_wmd = true;
  g.frame(120);
  EXPECT_EQ(m.net.last_accel_mtm, sent);
  // A release that lasts goes out once 150 ms have passed.
  m.net.snake_wmd = false;
  g.frame(16);
  EXPECT_FALSE(m.net.snake_md);
  EXPECT_EQ(m.net.last_accel_mtm, g.tp.clock.t);
}

TEST_F(Steer, LastSentAngleSurvivesAReset) {
  m.input.control_mode = 2;
  m.input.twang = kPi;
  m.input.xm = 1;
  g.frame(16);
  EXPECT_EQ(m.net.lsang, 125);
  m.net.snake_wmd = m.net.snake_md = true;
  m.resetGame();
  EXPECT_EQ(m.net.lsang, 125);
  EXPECT_FALSE(m.net.snake_md);
  EXPECT_FALSE(m.net.snake_wmd);
  g.frame(16);  // no snake: the step does nothing
  EXPECT_EQ(m.net.lsang, 125);
}

}  // namespace
