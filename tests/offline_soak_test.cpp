// Whole frames of offline play: the local body step, the end of a game, and a ten-minute seeded soak.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <fstream>

#include "core/util.h"
#include "test_platform.h"

using namespace vormel;
using vormel::test::TestGame;

namespace {

constexpr double kFrame = 1000.0 / 60;

long residentKb() {
  std::ifstream f("/proc/self/statm");
  long size = 0, res = 0;
  f >> size >> res;
  return res * 4;
}

// Steers the player's snake toward angle a the way the arrow control does: the input layer moves the
// control point and sets the arrow's angle.
void steer(Main& m, double a) {
  a = wrap2pi(a);
  m.input.control_mode = 2;
  m.input.twang = a;
  if (m.world.snake) m.world.snake->wang = a;  // what the arrow mode's wanted angle comes to
  m.input.xm = std::cos(a) * 100;
  m.input.ym = std::sin(a) * 100;
}

}  // namespace

TEST(OfflineFrames, BodyFollowsTheHeadAndGrowsFromFood) {
  TestGame g;
  Main& m = *g.m;
  m.playOffline();
  while (m.world.foods_cm1 >= 0) m.removeFoodAt(m.world.foods_cm1);
  m.offline.last_fake_snake_creation_tm = 1e18;  // no computer snakes here
  Snake& s = *m.world.snake;
  for (int i = 0; i < 120; i++) g.frame(kFrame);
  EXPECT_FALSE(s.dead);
  EXPECT_EQ(s.sct, 2);  // no food: every new point retires one at the tail
  int live = 0;
  for (auto& p : s.pts) live += !p.dying;
  EXPECT_EQ(live, 2);
  const SnakePoint& newest = s.pts.back();
  EXPECT_LT(std::hypot(s.xx - newest.xx, s.yy - newest.yy), 42 + 10);
  // Spacing of the live points stays at one point spacing.
  for (size_t k = 1; k < s.pts.size(); k++)
    if (!s.pts[k - 1].dying)
      EXPECT_NEAR(std::hypot(s.pts[k].xx - s.pts[k - 1].xx, s.pts[k].yy - s.pts[k - 1].yy), 42, 8);
  s.fam = 2.5;
  m.snl(s);
  for (int i = 0; i < 120 && s.sct < 4; i++) g.frame(kFrame);
  EXPECT_EQ(s.sct, 4);
  EXPECT_NEAR(s.fam, 0.5, 1e-9);
  EXPECT_GT(m.cam.gsc, 0);
}

TEST(OfflineFrames, WorldRunsUnderTheFinalScreenThenResets) {
  TestGame g;
  Main& m = *g.m;
  m.playOffline();
  Snake& me = *m.world.snake;
  for (int i = 0; i < 300 && m.world.snakes.size() < 2; i++) g.frame(kFrame);  // the first bot appears
  ASSERT_GT(m.world.snakes.size(), 1u);
  ASSERT_FALSE(me.dead);
  me.xx = m.world.grd + m.world.grd98 + 50;  // over the edge
  g.frame(kFrame);
  EXPECT_TRUE(me.dead);
  EXPECT_EQ(m.world.dead_mtm, m.clock.ctm);
  EXPECT_EQ(m.world.final_score, std::floor(m.displayedLength(me.sct, me.fam)));
  // The world goes on: bots keep moving and the food supply goes on around the last position.
  SnakePtr bot;
  for (auto& s : m.world.snakes)
    if (s != m.world.snake && !s->dead) bot = s;
  ASSERT_TRUE(bot);
  double bx = bot->xx;
  long made = m.offline.off_counts.foods_made;
  for (int i = 0; i < 150; i++) g.frame(kFrame);  // past the 1600 ms wait, the final screen fading in
  EXPECT_NE(bot->xx, bx);
  EXPECT_GT(m.offline.off_counts.foods_made, made);
  EXPECT_TRUE(m.world.single_player);
  // The end of the final-screen fade resets the world.
  for (int i = 0; i < 100 && m.world.playing; i++) g.frame(kFrame);
  EXPECT_FALSE(m.world.playing);
  EXPECT_FALSE(m.world.single_player);
  EXPECT_TRUE(m.world.snakes.empty());
  for (int i = 0; i < 10; i++) g.frame(kFrame);
  EXPECT_TRUE(m.world.snakes.empty());
  EXPECT_EQ(m.world.foods_cm1, -1);
}

// Ten minutes of virtual play at 60 frames per second: circling, boosting and darting at bots, with a
// new game after every death.
TEST(OfflineSoak, TenMinutesOfScriptedPlay) {
  TestGame g;
  Main& m = *g.m;
  g.tp.random.gen.seed(20240901);
  m.playOffline();
  const long frames = 10 * 60 * 60;
  long food_sum = 0, food_max = 0, snakes_max = 0, games = 1, pts_max = 0;
  long rss_1min = 0;
  double death_at = -1;
  bool boosting = false;
  for (long f = 0; f < frames; f++) {
    double t = g.tp.clock.t / 1000;
    if (m.world.snake && !m.world.snake->dead) {
      Snake& s = *m.world.snake;
      double phase = std::fmod(t, 30);
      double cx = s.xx - m.world.grd, cy = s.yy - m.world.grd;
      // The nearest body point of a bot ahead of the head.
      double near = 1e18, nx = 0, ny = 0;
      for (auto& o : m.world.snakes)
        if (o != m.world.snake && !o->dead)
          for (auto& p : o->pts) {
            double d = std::max(std::abs(p.xx - s.xx), std::abs(p.yy - s.yy));
            if (d < near) {
              near = d;
              nx = p.xx;
              ny = p.yy;
            }
          }
      if (cx * cx + cy * cy > 12000.0 * 12000.0) {
        steer(m, std::atan2(-cy, -cx));  // back toward the middle
      } else if (near < 90 && phase < 12) {
        steer(m, std::atan2(s.yy - ny, s.xx - nx));  // out of the way
      } else if (phase < 8) {
        steer(m, s.ang + 0.12);  // circling
      } else if (phase < 12) {
        steer(m, s.ang + 0.02);  // a wide boosting arc
      } else if (phase >= 24) {
        steer(m, s.ang);  // a straight run that leaves bots behind
      } else {
        // Darting across the nearest bot's way, a little ahead of its head.
        double best = 1e18, a = s.ang;
        for (auto& o : m.world.snakes)
          if (o != m.world.snake && !o->dead) {
            double d = std::hypot(o->xx - s.xx, o->yy - s.yy);
            if (d < best) {
              best = d;
              double ax = o->xx + std::cos(o->ang) * 250, ay = o->yy + std::sin(o->ang) * 250;
              a = std::atan2(ay - s.yy, ax - s.xx);
            }
          }
        steer(m, a);
      }
      bool want = (phase >= 8 && phase < 12) || (phase >= 18 && phase < 20) || phase >= 24;
      if (want != boosting) {
        boosting = want;
        m.setAcceleration(want);
      }
    } else if (death_at < 0) {
      death_at = g.tp.clock.t;
    } else if (g.tp.clock.t - death_at > 1600 + 280 * 8 / 1.3) {
      // The final screen has faded in: the game ends and a new one starts.
      m.world.playing = false;
      m.resetGame();
      m.playOffline();
      games++;
      death_at = -1;
      boosting = false;
    }
    g.frame(kFrame);
    long nf = m.world.foods_cm1 + 1;
    food_sum += nf;
    food_max = std::max(food_max, nf);
    snakes_max = std::max<long>(snakes_max, static_cast<long>(m.world.snakes.size()));
    if (f % 600 == 0) {
      // Point records held, by the snakes and by the pool.
      long pts = 0;
      for (int k = 0; k < m.world.points_dp.end_pos; k++) pts += static_cast<long>(m.world.points_dp.os[k].records());
      for (auto& s : m.world.snakes) pts += static_cast<long>(s->pts.records());
      pts_max = std::max(pts_max, pts);
      ASSERT_TRUE(std::isfinite(m.cam.view_xx) && std::isfinite(m.cam.view_yy)) << f;
    }
    if (f == 3600) rss_1min = residentKb();
  }
  long rss_end = residentKb();
  const auto& c = m.offline.off_counts;
  double food_mean = double(food_sum) / frames;
  std::printf(
      "soak: games %ld, bots created %ld (attempts %ld), bot deaths %ld (edge %ld), dropped %ld, player deaths %ld,"
      " pellets eaten %ld, hunts %ld, food mean %.1f max %ld, snakes max %ld, points max %ld, rss %ld -> %ld kB\n",
      games, c.bots_created, c.bot_attempts, c.bot_deaths, c.edge_deaths, c.bots_dropped, c.player_deaths,
      c.pellets_eaten, c.hunts, food_mean, food_max, snakes_max, pts_max, rss_1min, rss_end);
  EXPECT_GT(c.bots_created, 50);
  EXPECT_GT(c.bot_deaths, 5);
  EXPECT_GT(c.bots_dropped, 5);
  EXPECT_GT(c.pellets_eaten, 500);
  EXPECT_GT(food_mean, 100);
  EXPECT_LT(food_mean, 260);
  EXPECT_LT(food_max, 800);
  EXPECT_LE(snakes_max, 15 + Main::max_dead_snakes);
  EXPECT_LT(pts_max, 20000);
  EXPECT_LT(rss_end - rss_1min, 16 * 1024);
}
