// The real client parser reads what our real server's encoder writes: every message type the server
// sends, in every protocol version, lands in the client's state as it was meant, up to the wire's
// quantisation step.
#ifdef VORMEL_TESTS_OWN_SERVER

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "core/util.h"
#include "protocol.h"
#include "test_platform.h"

namespace vormel {
namespace {

using srv::Bytes;

// Half a step of each quantity's grid in the given version.
double angleTol(int v) { return kPi / (v >= 6 ? 256 : v >= 3 ? 65535 : 16777215) + 1e-12; }
// From version 3 on a speed travels in steps of 1/18, before that in thousandths. The tiny extra
// term absorbs floating-point rounding when an error is exactly half a step.
double speedTol(int v) { return (v >= 3 ? 0.5 / 18 : 0.5 / 1000) + 1e-12; }
double headTol(int v) { return (v >= 3 ? 0.5 : 0.1) + 1e-9; }
// A 24-bit value has 16777215 steps. An angle step is 2π divided by that, so half of one is π
// divided by it.
constexpr double kFracTol = 0.5 / 16777215 + 1e-12, kAng24Tol = kPi / 16777215 + 1e-12;
constexpr double kCoord5Tol = 0.1 + 1e-9;

// The difference is wrapped before its size is taken, so two angles just either side of a full
// turn count as close instead of nearly 2π apart.
double angleGap(double a, double b) { return std::abs(wrapPi(a - b)); }

// gtest builds a new fixture for each test and version, so client state never carries over from
// one case to the next.
struct ServerWire : ::testing::TestWithParam<int> {
  test::TestGame g;
  // This binds to the game owned by g, so g has to be declared first.
  Main& m = *g.m;
  const int v = GetParam();
  srv::Params params;

  ServerWire() {
    g.tp.clock.t = 10000;
    params.protocol = v;
  }
  // The session's envelope: a time value of 0 at an unchanged clock keeps etm at 0, so nothing is
  // extrapolated and what is read can be compared as it is.
  void feed(const Bytes& body) {
    // The encoders write from the type letter on, so the two time bytes are put in front here and
    // tests can still read b[0] as the letter.
    Bytes e = {0, 0};
    e.insert(e.end(), body.begin(), body.end());
    m.gotPacket(e.data(), e.size());
  }
  template <class Write>
  void send(Write&& write) {
    Bytes b;
    write(b);
    feed(b);
  }
  // Setup, then the player's snake (id 1) and another (id 2) described by the server.
  void start() {
    send([&](Bytes& b) { srv::msgSetup(b, params); });
    // Has to be set before the first snake arrives: the client takes that one as the player's and
    // shows this name instead of the one on the wire.
    m.net.my_nick = "me";
    sendSnake(1, "server name", 3000, 3000);
    sendSnake(2, "Noodle", 6000, 6000);
  }
  // Whole points with whole steps, so the client's newest point is the server's too.
  std::vector<srv::Pt> body(double x, double y) {
    std::vector<srv::Pt> pts;
    // Points run from oldest to newest. body(6000, 6000) starts at (5538, 6000) and ends at (6000,
    // 6002), because 11 % 3 is 2.
    for (int i = 0; i < 12; i++) pts.push_back({x - 42.0 * (11 - i), y + (i % 3)});
    return pts;
  }
  // LongSnake holds a bare pointer into this vector, so the points must outlive the local struct.
  // The next sendSnake replaces them, after which pts in an earlier returned struct must not be
  // used.
  std::vector<srv::Pt> keep;
  srv::LongSnake sendSnake(int id, std::string_view nick, double x, double y) {
    keep = body(x, y);
    srv::LongSnake s;
    s.id = id;
    s.ang = 1.2345;
    s.wang = 5.4321;
    s.sp = 5.78;
    s.fam = 0.3141;
    s.dir = 0;
    s.skin = 21;
    // The head is set off from the newest point by amounts that are not multiples of 0.2, so the
    // coordinate rounding is really exercised.
    s.xx = keep.back().x + 7.3;
    s.yy = keep.back().y - 3.3;
    s.nick = nick;
    s.pts = keep.data();
    s.npts = keep.size();
    send([&](Bytes& b) { srv::msgSnakeLong(b, s); });
    return s;
  }
  Snake& other() { return *m.world.os.at(2); }
};

TEST_P(ServerWire, SetupCarriesEveryParameter) {
  params.grd = 21600;
  params.mscps = 300;
  params.sector_size = 300;
  params.spangdv = 4.83;
  params.nsp1 = 4.251;
  params.nsp2 = 0.49;
  params.nsp3 = 11.99;
  params.mamu = 0.0331;
  params.mamu2 = 0.0279;
  params.cst = 0.4304;
  // Set beforehand so that the check below proves the setup message cleared it.
  m.net.connecting = true;
  send([&](Bytes& b) { srv::msgSetup(b, params); });
  EXPECT_TRUE(m.net.connected && m.world.playing);
  EXPECT_FALSE(m.net.connecting);
  EXPECT_EQ(m.net.protocol_version, v);
  EXPECT_EQ(m.world.grd, 21600);
  EXPECT_EQ(m.world.mscps, 300);
  EXPECT_EQ(m.world.sector_size, 300);
  const struct {
    const char* name;
    double got, want, step;
  } fields[] = {
      {"spangdv", m.world.spangdv, params.spangdv, 0.1}, {"nsp1", m.world.nsp1, params.nsp1, 0.01},
      {"nsp2", m.world.nsp2, params.nsp2, 0.01},          {"nsp3", m.world.nsp3, params.nsp3, 0.01},
      {"mamu", m.world.mamu, params.mamu, 0.001},         {"mamu2", m.world.mamu2, params.mamu2, 0.001},
      {"cst", m.world.cst, params.cst, 0.001},
  };
  // Several values lie off their grid on purpose. spangdv 4.83 has a step of 0.1, so it may arrive
  // as 4.8: 0.03 off, within the allowed 0.05.
  for (const auto& f : fields) EXPECT_NEAR(f.got, f.want, f.step / 2 + 1e-12) << f.name;
}

TEST_P(ServerWire, LongSnakeAndItsBody) {
  send([&](Bytes& b) { srv::msgSetup(b, params); });
  m.net.my_nick = "me";
  sendSnake(1, "server name", 3000, 3000);
  ASSERT_TRUE(m.world.snake);
  EXPECT_EQ(m.world.snake->id, 1);
  EXPECT_EQ(m.world.snake->nick, "me");
  const std::vector<srv::Pt> pts = body(6000, 6000);
  const srv::LongSnake s = sendSnake(2, "Noodle", 6000, 6000);
  const Snake& c = other();
  // A later snake must not take over as the player's own.
  EXPECT_EQ(m.world.snake->id, 1);
  EXPECT_EQ(c.nick, "Noodle");
  EXPECT_EQ(c.rcv, s.skin);
  // The long snake message uses the fine 24-bit angles in all tested versions, hence the fixed
  // tolerance here and not angleTol(v).
  EXPECT_LE(angleGap(c.ang, s.ang), kAng24Tol);
  EXPECT_LE(angleGap(c.wang, s.wang), kAng24Tol);
  EXPECT_NEAR(c.sp, s.sp, 0.5 / 1000 + 1e-12);
  EXPECT_NEAR(c.fam, s.fam, kFracTol);
  EXPECT_NEAR(c.xx, s.xx, kCoord5Tol);
  EXPECT_NEAR(c.yy, s.yy, kCoord5Tol);
  ASSERT_EQ(c.pts.size(), pts.size());
  for (size_t i = 0; i < pts.size(); i++) {
    // The limit holds for each point by itself, so an error that builds up along the body would
    // fail.
    EXPECT_NEAR(c.pts[i].xx, pts[i].x, 0.25 + 1e-9) << i;
    EXPECT_NEAR(c.pts[i].yy, pts[i].y, 0.25 + 1e-9) << i;
  }
}

// Every combination of changed values and both directions, in the version's rotation forms.
TEST_P(ServerWire, RotationsCarryWhatChanged) {
  start();
  const double ang = 2.2, wang = 0.7, sp = 7.3;
  for (int bits = 0; bits < 16; bits++) {
    for (int dir : {1, 2}) {
      Snake& s = other();
      // Marker values that the message never sends: a field it doesn't carry must still hold them
      // afterwards. They are restored on each pass because the previous one may have overwritten
      // them.
      s.dir = 9;
      s.ang = s.wang = 0.5;
      s.sp = 0.25;
      Bytes b;
      // bits asks for the changed values. The result tells which ones were really written, which
      // may be more when no form carries exactly that set.
      const int carried = srv::msgRotation(b, v, 2, bits, dir, ang, wang, sp);
      const std::string what = "bits " + std::to_string(bits) + " dir " + std::to_string(dir) +
                               " letter " + std::string(1, b.empty() ? '?' : char(b[0]));
      ASSERT_EQ(carried & bits, bits) << what;
      feed(b);
      EXPECT_EQ(s.dir, carried & srv::kRotDir ? dir : 9) << what;
      if (carried & srv::kRotAng) {
        EXPECT_LE(angleGap(s.ang, ang), angleTol(v)) << what;
      } else {
        EXPECT_EQ(s.ang, 0.5) << what;
      }
      if (carried & srv::kRotWang) {
        EXPECT_LE(angleGap(s.wang, wang), angleTol(v)) << what;
        EXPECT_EQ(s.eang, s.wang) << what;
      } else {
        EXPECT_EQ(s.wang, 0.5) << what;
      }
      if (carried & srv::kRotSp) {
        // From version 3 on, 7.3 * 18 = 131.4 goes out as 131 and comes back as about 7.278, some
        // 0.022 off with 0.028 allowed.
        EXPECT_NEAR(s.sp, sp, speedTol(v)) << what;
        // Derived from the speed as decoded, not as sent, so exact equality holds.
        EXPECT_EQ(s.spang, std::min(1.0, s.sp / m.world.spangdv)) << what;
      } else {
        EXPECT_EQ(s.sp, 0.25) << what;
      }
    }
  }
}

// Head steps: near ones go relative from version 3 on, far ones absolute; growing ones carry the
// fullness.
TEST_P(ServerWire, HeadStepsMovesAndGrowth) {
  start();
  const struct {
    double dx, dy;
    bool grow;
  } cases[] = {{30.4, -12.6, false}, {-127.2, 126.8, true}, {400.3, 2.2, false}, {-3.3, -900.7, true}};
  // Rises by 0.2 per case, so the growing steps send 0.5 and 0.9 and a value left from an earlier
  // step can't pass.
  double fam = 0.1;
  for (const auto& c : cases) {
    Snake& s = other();
    const SnakePoint& last = s.pts.back();
    // Copied before feeding, since last refers into the list that the message extends. Starting
    // from the client's own newest point also keeps rounding errors from adding up across cases.
    const double px = last.xx, py = last.yy, x = px + c.dx, y = py + c.dy;
    const int sct = s.sct;
    const size_t npts = s.pts.size();
    fam += 0.2;
    Bytes b;
    srv::msgHead(b, v, 2, c.grow, x, y, px, py, fam);
    const std::string what = std::string(1, char(b[0])) + " dx " + std::to_string(c.dx);
    feed(b);
    ASSERT_EQ(s.pts.size(), npts + 1) << what;
    EXPECT_NEAR(s.pts.back().xx, x, headTol(v)) << what;
    EXPECT_NEAR(s.pts.back().yy, y, headTol(v)) << what;
    EXPECT_EQ(s.sct, sct + c.grow) << what;
    if (c.grow) {
      EXPECT_NEAR(s.fam, fam, kFracTol) << what;
    }
  }
}

TEST_P(ServerWire, FullnessTailAndSnakeLeaving) {
  start();
  send([&](Bytes& b) { srv::msgFam(b, 2, 0.8125); });
  EXPECT_NEAR(other().fam, 0.8125, kFracTol);
  const int sct = other().sct;
  send([&](Bytes& b) { srv::msgTail(b, 2, 0.0625); });
  EXPECT_NEAR(other().fam, 0.0625, kFracTol);
  EXPECT_EQ(other().sct, sct - 1);
  // Holding a reference keeps the snake readable after the message has taken it out of os.
  std::shared_ptr<Snake> dying = m.world.os.at(2);
  send([&](Bytes& b) { srv::msgSnakeGone(b, 2, true); });  // died: stays listed for its fade
  EXPECT_TRUE(dying->dead);
  EXPECT_EQ(m.world.os.count(2), 0u);
  EXPECT_NE(std::find(m.world.snakes.begin(), m.world.snakes.end(), dying), m.world.snakes.end());
  sendSnake(3, "gone", 9000, 9000);
  std::shared_ptr<Snake> leaving = m.world.os.at(3);
  send([&](Bytes& b) { srv::msgSnakeGone(b, 3, false); });  // left the view: gone at once
  EXPECT_EQ(m.world.os.count(3), 0u);
  EXPECT_FALSE(leaving->dead);
  EXPECT_EQ(std::find(m.world.snakes.begin(), m.world.snakes.end(), leaving), m.world.snakes.end());
}

TEST_P(ServerWire, FoodSectorsAndEating) {
  start();
  const srv::FoodRec recs[] = {{1000, 1000, 50, 1}, {1010, 1003, 77, 2}, {1500, 1000, 255, 25}};
  send([&](Bytes& b) { srv::msgSectorFood(b, recs, 3); });
  // foods_cm1 is the index of the last food, one less than the count, so 2 means three foods.
  ASSERT_EQ(m.world.foods_cm1, 2);
  for (int i = 0; i < 3; i++) {
    const Food& f = *m.world.foods[i];
    EXPECT_EQ(f.xx, recs[i].x) << i;
    EXPECT_EQ(f.yy, recs[i].y) << i;
    // Sizes travel as fifths in one byte: 77 gives 15.4, and 255 gives the largest, 51.
    EXPECT_EQ(f.sz, recs[i].szb / 5.0) << i;
    EXPECT_EQ(f.cv, recs[i].cv) << i;
    EXPECT_EQ(f.sx, 1000 / params.sector_size) << i;  // filed under the first record's sector
  }
  for (bool fast : {true, false}) {
    const srv::FoodRec one{uint16_t(fast ? 3000 : 3300), 2000, 40, 7};
    send([&](Bytes& b) { srv::msgFood(b, fast, one); });
    const Food& f = *m.world.foods[m.world.foods_cm1];
    EXPECT_EQ(f.xx, one.x);
    EXPECT_EQ(f.yy, 2000);
    EXPECT_EQ(f.sz, 8);
    EXPECT_EQ(f.cv, 7);
    EXPECT_EQ(f.sx, one.x / params.sector_size);
    EXPECT_EQ(f.sy, 2000 / params.sector_size);
  }
  ASSERT_EQ(m.world.foods_cm1, 4);
  const Food& flying = *m.world.foods[m.findFoodAt(3000, 2000)];
  send([&](Bytes& b) { srv::msgEat(b, 3000, 2000, 2); });  // eaten by a known snake: flies to it
  EXPECT_TRUE(flying.eaten);
  EXPECT_EQ(flying.eaten_by, m.world.os.at(2));
  send([&](Bytes& b) { srv::msgEat(b, 1500, 1000, -1); });  // no eater: gone at once
  // The food flying to snake 2 still counts; only the one without an eater has left the list.
  EXPECT_EQ(m.world.foods_cm1, 3);
  send([&](Bytes& b) { srv::msgSectorGone(b, v, 1000 / params.sector_size, 1000 / params.sector_size); });
  // Four foods were left. The two filed under the first record's sector go with it, leaving those
  // at x 3000 and 3300.
  ASSERT_EQ(m.world.foods_cm1, 1);
  for (int i = 0; i <= m.world.foods_cm1; i++) EXPECT_GE(m.world.foods[i]->xx, 3000) << i;
}

TEST_P(ServerWire, PreyAddedMovedEatenAndGone) {
  start();
  srv::PreyRec q{9, 4, 2, 3000.4, 4000.2, 8.6, 1.5, 3.0, 4.567};
  send([&](Bytes& b) { srv::msgPreyAdd(b, q); });
  ASSERT_EQ(m.world.preys_cm1, 0);
  {
    const Prey& p = *m.world.preys[0];
    EXPECT_EQ(p.id, 9);
    EXPECT_EQ(p.cv, 4);
    EXPECT_EQ(p.dir, 2);
    EXPECT_NEAR(p.xx, q.xx, kCoord5Tol);
    EXPECT_NEAR(p.yy, q.yy, kCoord5Tol);
    EXPECT_NEAR(p.sz, q.sz, 0.1 + 1e-9);
    EXPECT_LE(angleGap(p.ang, q.ang), kAng24Tol);
    EXPECT_LE(angleGap(p.wang, q.wang), kAng24Tol);
    EXPECT_NEAR(p.sp, q.sp, 0.5 / 1000 + 1e-12);
  }
  // Elapsed time would move the prey on from the received position and spoil the comparison.
  m.clock.etm = 0;
  q = {9, 4, 1, 3100.9, 3900.1, 8.6, 0.25, 6.0, 2.5};
  send([&](Bytes& b) { srv::msgPreyMove(b, q); });
  {
    const Prey& p = *m.world.preys[0];
    EXPECT_NEAR(p.xx, q.xx, 1.5 + 1e-9);  // positions on a grid of 3
    EXPECT_NEAR(p.yy, q.yy, 1.5 + 1e-9);
    // The server's helper must give exactly what the client ends up with, not just something
    // within tolerance.
    EXPECT_EQ(p.xx, srv::quantPreyMoveCoord(q.xx));
    EXPECT_EQ(p.dir, 1);
    EXPECT_LE(angleGap(p.ang, q.ang), kAng24Tol);
    EXPECT_LE(angleGap(p.wang, q.wang), kAng24Tol);
    EXPECT_NEAR(p.sp, q.sp, 0.5 / 1000 + 1e-12);
  }
  send([&](Bytes& b) { srv::msgPreyEaten(b, 9, 2); });
  // Eaten prey stays listed, marked with its eater, until it is replaced or removed; -1 would mean
  // an empty list.
  ASSERT_EQ(m.world.preys_cm1, 0);
  EXPECT_TRUE(m.world.preys[0]->eaten);
  EXPECT_EQ(m.world.preys[0]->eaten_by, m.world.os.at(2));
  send([&](Bytes& b) { srv::msgPreyAdd(b, q); });  // the same id again replaces it
  ASSERT_EQ(m.world.preys_cm1, 0);
  EXPECT_FALSE(m.world.preys[0]->eaten);
  send([&](Bytes& b) { srv::msgPreyGone(b, 9); });
  EXPECT_EQ(m.world.preys_cm1, -1);
}

TEST_P(ServerWire, LeaderboardAndRecord) {
  start();
  const srv::BoardRow rows[] = {{120, 0.75, 3, "Alpha"}, {80, 0.5, 7, "server name"}, {20, 0, 25, "Zed"}};
  send([&](Bytes& b) { srv::msgLeaderboard(b, 2, 2, 1234, rows, 3); });
  EXPECT_EQ(m.hud.rank, 2);
  EXPECT_EQ(m.hud.snake_count, 1234);
  // The texts are built from the received rows by this call, so it must come before they are read:
  // three per row, for place, name and length.
  m.layOutHudBoards();
  ASSERT_EQ(m.hud.highscore_texts.size(), 9u);
  const char* names[] = {"Alpha", "me", "Zed"};  // the own row shows the player's name
  for (int r = 0; r < 3; r++) {
    EXPECT_EQ(m.hud.highscore_texts[3 * r].text, "#" + std::to_string(r + 1));
    EXPECT_EQ(m.hud.highscore_texts[3 * r + 1].text, names[r]);
    // The client knows just the quantised fullness. Using the raw one could tip the whole-number
    // length to its neighbour.
    const double fam = proto::kFraction.quant(rows[r].fam);
    EXPECT_EQ(m.hud.highscore_texts[3 * r + 2].text, std::to_string(clampTrunc(m.displayedLength(rows[r].sct, fam))));
  }
  send([&](Bytes& b) { srv::msgRecord(b, 500, 0.5, "Zed", "hello there"); });
  const std::string len = std::to_string(clampFloor(m.displayedLength(500, proto::kFraction.quant(0.5))));
  m.layOutHudBoards();
  ASSERT_EQ(m.hud.victor_texts.size(), 3u);
  EXPECT_EQ(m.hud.victor_texts[0].text, "\"hello there\"");
  EXPECT_EQ(m.hud.victor_texts[1].text, "- Zed, today's longest");
  EXPECT_EQ(m.hud.victor_texts[2].text, "with a length of " + len);
}

TEST_P(ServerWire, PongAndDeath) {
  start();
  // Both are set as if a ping were overdue, so the answer has something to clear.
  m.net.wfpr = true;
  m.clock.lagging = true;
  send([&](Bytes& b) { srv::msgPong(b); });
  EXPECT_FALSE(m.net.wfpr);
  EXPECT_FALSE(m.clock.lagging);
  send([&](Bytes& b) { srv::msgDeath(b, 1); });  // the one code that keeps the connection
  // -1 stands for no death in progress.
  EXPECT_NE(m.world.dead_mtm, -1);
  EXPECT_FALSE(m.net.want_close_socket);
  EXPECT_EQ(m.world.final_score, std::floor(m.displayedLength(m.world.snake->sct, m.world.snake->fam)));
}

// The upper end is excluded, so versions 2 to 8 run, named v2 to v8.
INSTANTIATE_TEST_SUITE_P(Versions, ServerWire, ::testing::Range(2, 9),
                         [](const ::testing::TestParamInfo<int>& i) { return "v" + std::to_string(i.param); });

}  // namespace
}  // namespace vormel

#endif  // VORMEL_TESTS_OWN_SERVER
