#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <set>

#include "client_model.h"
#include "view.h"

using namespace vormel::srv;
using vormel::srv::test::ClientModel;

namespace {

struct Play {
  // An arena of the default density, so the client's area holds company.
  static Params arena() {
    Params p;
    p.grd = arenaRadiusFor(kDefaultPopulation);
    return p;
  }
  World w;
  Viewer v;
  ClientModel m;
  Snake* own = nullptr;
  double ms = 0;
  explicit Play(int version, int bots = 15) : w(arena(), 99, bots) {
    w.p.protocol = version;
    own = w.spawnPlayer("Tester", 5, 1);
    viewerJoin(w, v, *own, ms);
    flush();
  }
  void flush() {
    m.feed(v.out);
    v.out.clear();
  }
  void tick() {
    ms += 8;
    w.step();
    viewerUpdate(w, v, ms, (w.tick + v.index) % 4 == 0);
    flush();
  }
};

double maxHeadError(Play& p) {
  double worst = 0;
  for (int id : p.v.snake_list) {
    const Snake* s = p.w.find(id);
    auto* ms = p.m.find(id);
    if (!s || !ms) continue;
    worst = std::max({worst, std::abs(s->xx - ms->xx), std::abs(s->yy - ms->yy)});
  }
  return worst;
}

}  // namespace

TEST(View, JoinSendsSetupThenOwnSnakeFirst) {
  Play p(8, 0);
  EXPECT_EQ(p.m.version, 8);
  EXPECT_EQ(p.m.width, 2);
  EXPECT_EQ(p.m.own, p.own->id);
  EXPECT_EQ(p.m.snakes[p.own->id].nick, "Tester");
  EXPECT_GT(p.m.foods.size(), 20u);
  EXPECT_EQ(p.m.counts['m'], 1);
  // The first frame has a 4-byte prefix, then 2 bytes.
  Viewer v2;
  Snake* s = p.w.spawnPlayer("B", 1, 2);
  viewerJoin(p.w, v2, *s, 0);
  ASSERT_GT(v2.out.size(), 40u);
  EXPECT_EQ(v2.out[0], 0);
  EXPECT_EQ(v2.out[3], 26);  // setup payload with the version byte
  EXPECT_EQ(v2.out[4 + 26], 0);
  EXPECT_EQ(v2.out[4 + 26 + 2 + 2], 's');  // own snake, after a 2-byte prefix and the time value
}

// A minute of play: steering, boosting, bots. Whatever the server holds for the snakes, food and
// prey in the client's area, the client holds too, within the smoothing tolerance.
TEST(View, ClientStateFollowsTheServerForAMinute) {
  for (int version : {8, 6, 4, 2}) {
    SCOPED_TRACE(version);
    Play p(version);
    std::mt19937 rng(5);
    double worst = 0;
    size_t most_known = 0;  // the client followed others, not only itself
    int own_id = p.own->id;
    for (int t = 0; t < 125 * 60; ++t) {
      if (Snake* s = p.w.find(own_id); s && t % 12 == 0) {
        s->want_input = true;
        s->input_ang = std::uniform_real_distribution<double>(0, kTau)(rng);
        if (t % 600 == 0) s->accelerating = !s->accelerating;
        // Stay away from the edge.
        double dx = s->xx - p.w.p.grd, dy = s->yy - p.w.p.grd;
        if (dx * dx + dy * dy > 0.5 * p.w.p.grd * p.w.p.grd) s->input_ang = normAngle(std::atan2(-dy, -dx));
      }
      p.tick();
      worst = std::max(worst, maxHeadError(p));
      most_known = std::max(most_known, p.v.snake_list.size());
      p.m.tick();
    }
    EXPECT_LT(worst, 3.0);
    RecordProperty("worst_head_error_v" + std::to_string(version), std::to_string(worst));
    // Known snakes agree, body point by body point.
    std::set<int> live;
    for (auto& [id, s] : p.m.snakes)
      if (!s.dead) live.insert(id);
    std::set<int> known(p.v.snake_list.begin(), p.v.snake_list.end());
    EXPECT_EQ(live, known);
    EXPECT_GE(most_known, 2u);
    for (int id : known) {
      const Snake* s = p.w.find(id);
      ASSERT_NE(s, nullptr);
      const auto& ms = p.m.snakes[id];
      ASSERT_EQ(ms.pts.size(), s->pts.size()) << id;
      for (size_t i = 0; i < s->pts.size(); ++i) {
        EXPECT_NEAR(ms.pts[i].x, s->pts[i].x, 0.6);
        EXPECT_NEAR(ms.pts[i].y, s->pts[i].y, 0.6);
      }
      EXPECT_NEAR(ms.fam, std::min(1.0, s->fam), 1e-5);  // the wire carries fractions up to 1
    }
    // Food: the same pellets in every known sector.
    std::multiset<std::pair<int, int>> server_food, client_food;
    for (int sec : p.v.sector_list)
      for (const Food& f : p.w.sectors[sec]) server_food.insert({f.x, f.y});
    for (const auto& f : p.m.foods) client_food.insert({static_cast<int>(f.x), static_cast<int>(f.y)});
    EXPECT_EQ(server_food, client_food);
    // Prey: the same ones, close to where the server has them.
    EXPECT_EQ(p.m.preys.size(), p.v.prey_list.size());
    for (int id : p.v.prey_list) {
      const Prey& q = p.w.preys[p.w.prey_index[id]];
      ASSERT_EQ(p.m.preys.count(id), 1u);
      EXPECT_NEAR(p.m.preys[id].xx, q.xx, 4.0);
      EXPECT_NEAR(p.m.preys[id].yy, q.yy, 4.0);
    }
    EXPECT_GT(p.m.counts['l'], 50);
    EXPECT_GT(p.m.snake_count, 1);
  }
}

TEST(View, DeathIsToldOnceAndTheAreaStaysWhereItHappened) {
  Play p(8, 0);
  int id = p.own->id;
  p.w.kill_requests.push_back(id);
  p.tick();
  EXPECT_TRUE(p.m.snakes[id].dead);
  EXPECT_EQ(p.v.snake_id, -1);
  for (int t = 0; t < 50; ++t) p.tick();
  EXPECT_EQ(p.m.counts['s'], 2);  // the long form on joining, the death
}

TEST(View, TimeValueIsTheIntervalSinceThePreviousMessage) {
  Viewer v;
  v.width = 2;
  Bytes body = {'p'};
  viewerSend(v, body, 1000);
  viewerSend(v, body, 1250);
  viewerSend(v, body, 1250);
  viewerSend(v, body, 1e9);
  ASSERT_EQ(v.out.size(), 4 * 5u);
  EXPECT_EQ((v.out[2] << 8) | v.out[3], 0);
  EXPECT_EQ((v.out[7] << 8) | v.out[8], 250);
  EXPECT_EQ((v.out[12] << 8) | v.out[13], 0);
  EXPECT_EQ((v.out[17] << 8) | v.out[18], 65535);
}
