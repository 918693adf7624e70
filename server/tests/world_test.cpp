#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <utility>

#include "rules/bot_names.h"

#include "world.h"

using namespace vormel::srv;

namespace {

// An arena without bots; food and prey far from the test snakes are left alone.
struct Fixture {
  World w;
  Fixture() : w(Params{}, 42, 0) {
    for (auto& s : w.sectors) s.clear();
    w.food_count = 0;
    w.preys.clear();
    for (auto& v : w.prey_by_sector) v.clear();
    std::fill(w.prey_index.begin(), w.prey_index.end(), -1);
    w.prey_target = 0;
    w.food_per_sector = 0;
  }
  // A straight snake of n points ending at (x, y), heading ang.
  Snake* line(double x, double y, double ang, int n) {
    std::vector<Pt> pts;
    for (int i = n - 1; i >= 0; --i) pts.push_back({x - std::cos(ang) * kMsl * i, y - std::sin(ang) * kMsl * i});
    Snake* s = w.addSnake(w.allocId(), x, y, 0, ang, pts);
    return s;
  }
  std::vector<char> letters(const Snake& s) {
    std::vector<char> out;
    for (size_t i = 0; i + 2 < s.ev.size();) {
      size_t n = (s.ev[i] << 8) | s.ev[i + 1];
      out.push_back(static_cast<char>(s.ev[i + 2]));
      i += 2 + n;
    }
    return out;
  }
};

}  // namespace

TEST(World, SnakeMovesAQuarterOfItsSpeedPerTickAndStepsEvery42Units) {
  Fixture f;
  Snake* s = f.line(10000, 10000, 0, 5);
  const double sp = s->sp;
  EXPECT_NEAR(sp, std::round((4.25 + 0.5 * (1 + 3 / 106.0)) * 18) / 18, 1e-12);
  int steps = 0;
  double x0 = s->xx;
  for (int t = 0; t < 200; ++t) {
    f.w.step();
    s = f.w.find(s->id);
    ASSERT_NE(s, nullptr);
    for (char c : f.letters(*s)) steps += c == 'G';
  }
  // The head is put back onto each new point, which lies on whole units.
  EXPECT_NEAR(s->xx - x0, 200 * sp / 4, 1.0);
  EXPECT_EQ(steps, static_cast<int>(200 * sp / 4 / kMsl));
  EXPECT_EQ(s->sct(), 5);
  // Tightening draws older points toward newer ones, never past them.
  for (size_t i = 1; i < s->pts.size(); ++i) EXPECT_GT(s->pts[i].x, s->pts[i - 1].x);
  EXPECT_NEAR(s->pts.back().x - s->pts[s->pts.size() - 2].x, kMsl, 1.5);
}

TEST(World, SteeringTurnsAtTheTurnRateAndTellsTheClients) {
  Fixture f;
  Snake* s = f.line(10000, 10000, 0, 5);
  s->want_input = true;
  s->input_ang = kPi / 2;
  f.w.step();
  auto l = f.letters(*s);
  ASSERT_FALSE(l.empty());
  EXPECT_EQ(l.back(), '5');  // turning toward larger angles: direction 2, angle and wanted angle
  EXPECT_EQ(s->dir, 2);
  const double mang = 0.033 * s->scang * std::min(1.0, s->sp / 4.8);
  int ticks = 1;
  while (s->dir != 0 && ticks < 1000) {
    f.w.step();
    ++ticks;
  }
  EXPECT_NEAR(s->ang, quantRotAngle(8, kPi / 2), 1e-12);
  EXPECT_NEAR(ticks, (kPi / 2) / mang, 2.0);
}

TEST(World, MouthEatsFoodAndGrows) {
  Fixture f;
  Snake* s = f.line(10000, 10000, 0, 3);
  double mouth = (0.36 * s->lsz + 31) * s->sp / 4.8;
  int sec = f.w.sectorOf(10000 + mouth + 10, 10000);
  f.w.spawnFood(sec, false, 80, 2, 10000 + mouth + 10, 10000);  // size 16
  f.w.spawnFood(sec, false, 80, 2, 10000 + mouth + 10, 10200);  // out of reach
  f.w.step();
  ASSERT_EQ(f.w.food_events.size(), 1u);
  EXPECT_EQ(f.w.food_events[0].kind, FoodEvent::kEaten);
  EXPECT_EQ(f.w.food_events[0].eater, s->id);
  EXPECT_NEAR(s->fam, f.w.fmlts[3] * 256 * 25 / 7845, 1e-9);
  auto l = f.letters(*s);
  EXPECT_NE(std::find(l.begin(), l.end(), 'h'), l.end());
  s->fam = 1.2;
  int grew = 0;
  for (int t = 0; t < 60; ++t) {
    f.w.step();
    for (char c : f.letters(*s)) grew += c == 'N' || c == 'n';
  }
  EXPECT_EQ(grew, 1);
  EXPECT_EQ(s->sct(), 4);
}

TEST(World, BoostCostsLengthAndDropsFoodAtTheTail) {
  Fixture f;
  Snake* s = f.line(10000, 10000, 0, 12);
  s->accelerating = true;
  int tails = 0, drops = 0;
  for (int t = 0; t < 250; ++t) {  // 2 s
    f.w.step();
    for (char c : f.letters(*s)) tails += c == 'r';
    for (auto& e : f.w.food_events) drops += e.kind == FoodEvent::kAddFast;
  }
  EXPECT_GT(s->sp, 11.5);  // ramped up to boost speed
  EXPECT_GE(drops, 8);
  EXPECT_GE(tails, 1);
  EXPECT_EQ(s->sct(), 12 - tails);
  // A two-point snake without reserve cannot boost.
  Snake* t = f.line(12000, 12000, 0, 2);
  t->accelerating = true;
  for (int k = 0; k < 30; ++k) f.w.step();
  EXPECT_FALSE(t->accelerating);
  EXPECT_EQ(t->fam, 0);
}

TEST(World, HeadIntoABodyKillsAndLeavesFood) {
  Fixture f;
  Snake* wall = f.line(10300, 10000, kPi / 2, 20);  // vertical body around x = 10300
  wall->wang = wall->ang;
  Snake* a = f.line(10200, 9700, 0, 10);
  int a_id = a->id;
  bool died = false;
  size_t food_added = 0;
  for (int t = 0; t < 200 && !died; ++t) {
    f.w.step();
    for (auto& d : f.w.deaths) died |= d.id == a_id;
    for (auto& e : f.w.food_events) food_added += e.kind == FoodEvent::kAddFast;
  }
  ASSERT_TRUE(died);
  EXPECT_EQ(f.w.find(a_id), nullptr);
  EXPECT_GE(food_added, 15u);  // two pellets per point, fewer where a sector or the edge refuses
  EXPECT_NE(f.w.find(wall->id), nullptr);
}

TEST(World, TheEdgeKillsWithoutFood) {
  Fixture f;
  double r = f.w.grd98 - 2;
  Snake* a = f.line(f.w.p.grd + r, f.w.p.grd, 0, 4);
  int id = a->id;
  f.w.step();
  f.w.step();
  f.w.step();
  EXPECT_EQ(f.w.find(id), nullptr);
  EXPECT_EQ(f.w.food_count, 0u);
}

TEST(World, DayRecordHolderDiesWithCodeOne) {
  Fixture f;
  Snake* big = f.line(10000, 10000, 0, 30);
  big->nick = "Big";
  f.line(14000, 14000, 0, 5);
  f.w.wall_day = 5;
  f.w.step();
  EXPECT_EQ(f.w.record.holder, big->id);
  EXPECT_EQ(f.w.record.name, "Big");
  EXPECT_EQ(f.w.record.sct, 30);
  f.w.kill_requests.push_back(big->id);
  f.w.step();
  ASSERT_EQ(f.w.deaths.size(), 1u);
  EXPECT_EQ(f.w.deaths[0].code, 1);
  EXPECT_EQ(f.w.record.sct, 30);  // the record stays for the day
  f.w.wall_day = 6;
  f.w.step();
  EXPECT_EQ(f.w.record.sct, 5);  // a new day starts from the snakes alive
}

TEST(World, BotsLiveMoveAndAreReplaced) {
  World w(Params{}, 7, 12);
  for (int t = 0; t < 125 * 30; ++t) w.step();  // 30 s
  int bots = 0;
  for (auto& s : w.snakes) bots += s->bot && !s->dead;
  EXPECT_GE(bots, 10);
  EXPECT_GT(w.food_count, w.disc_sectors.size() * 3);
  EXPECT_EQ(static_cast<int>(w.preys.size()), w.prey_target);
  for (auto& s : w.snakes) {
    double dx = s->xx - w.p.grd, dy = s->yy - w.p.grd;
    EXPECT_LT(std::sqrt(dx * dx + dy * dy), w.grd98 + 5);
    EXPECT_GE(s->sct(), 2);
  }
  // Their names come from the offline world's list.
  const std::vector<std::string> names = vormel::rules::botNames();
  for (auto& s : w.snakes)
    if (s->bot) {
      EXPECT_NE(std::find(names.begin(), names.end(), s->nick), names.end()) << s->nick;
    }
}

TEST(World, FoodSettingAndTheSmallestArena) {
  // The food setting is the level every sector of the arena starts at (pellets beyond the edge are not made).
  World rich(Params{}, 3, 0, 40), usual(Params{}, 3, 0);
  EXPECT_LE(rich.food_count, rich.disc_sectors.size() * 40);
  EXPECT_NEAR(static_cast<double>(rich.food_count) / usual.food_count, 40.0 / 7, 0.2);
  World bare(Params{}, 3, 0, 0);
  for (int t = 0; t < 125 * 3; ++t) bare.step();
  EXPECT_EQ(bare.food_count, 0u);
  // A 500 arena (below it the setting is raised): players start inside, well clear of the edge.
  Params small;
  small.grd = 100;
  World w(small, 5, 0);
  EXPECT_EQ(w.p.grd, 500);
  for (int k = 0; k < 50; ++k) {
    Snake* s = w.spawnPlayer("p", 0, k);
    ASSERT_NE(s, nullptr);
    EXPECT_LE(std::hypot(s->xx - 500, s->yy - 500), 0.6 * 500 + 1);
  }
}

namespace {
bool inView(const Snake& pl, double x, double y, double hw, double hh) {
  return std::abs(x - pl.xx) < hw && std::abs(y - pl.yy) < hh;
}
}  // namespace

// The default arena: sized to its population, full from the start, and a newcomer meets computer
// snakes at once, none of them appearing on top of it.
TEST(World, DefaultArenaIsFullAndANewPlayerGetsCompany) {
  struct { int population, radius; } sizes[] = {{0, 2800}, {10, 2800}, {50, 6300}, {500, 19900}, {5000, 32000}};
  for (auto k : sizes) EXPECT_EQ(arenaRadiusFor(k.population), k.radius) << k.population;

  Params p;
  p.grd = arenaRadiusFor(kDefaultPopulation);
  World w(p, 21, kDefaultPopulation);
  w.bots_make_way = true;
  EXPECT_EQ(w.liveBots(), kDefaultPopulation);
  w.step();
  Snake* pl = w.spawnPlayer("Newcomer", 0, 1);
  ASSERT_NE(pl, nullptr);
  int id = pl->id;
  EXPECT_GE(w.companyOf(*pl), 3);
  EXPECT_LE(w.liveBots(), kDefaultPopulation);
  EXPECT_EQ(w.botsWanted(), kDefaultPopulation - 1);
  // Out of sight of a wide phone at the start zoom (half 762 x 343 units), body and all.
  for (auto& s : w.snakes)
    if (s->bot && !s->dead) {
      EXPECT_FALSE(inView(*pl, s->xx, s->yy, 762, 343));
      for (const Pt& q : s->pts) EXPECT_FALSE(inView(*pl, q.x, q.y, 762, 343));
    }
  // ... and soon on the screen of a desktop window (half 610 x 343).
  int seen_at = -1;
  for (int t = 0; t < 125 * 5 && seen_at < 0; ++t) {
    w.step();
    pl = w.find(id);
    ASSERT_NE(pl, nullptr) << "died at tick " << t;
    for (auto& s : w.snakes)
      if (s->bot && !s->dead && inView(*pl, s->xx, s->yy, 610, 343)) seen_at = t;
  }
  EXPECT_GE(seen_at, 0) << "no computer snake came into view in 5 s";
  // Players take the places of computer snakes, down to enough for the leaderboard.
  for (int k = 0; k < 60; ++k) w.spawnPlayer("p" + std::to_string(k), 0, 2 + k);
  EXPECT_EQ(w.botsWanted(), kMinBots);
  w.bots_make_way = false;
  EXPECT_EQ(w.botsWanted(), kDefaultPopulation);
}

// No two living snakes share a name, players included, even when the names run short; and the prey
// index follows the prey as they are eaten and replaced.
TEST(World, LivingSnakesHaveNamesOfTheirOwnAndPreyStayIndexed) {
  Params p;
  p.grd = 1500;
  World w(p, 9, 24, 30);
  w.bot_names.clear();
  for (int k = 0; k < 26; ++k) w.bot_names.push_back("b" + std::to_string(k));
  w.step();
  Snake* pl = w.spawnPlayer("b3", 0, 1);
  ASSERT_NE(pl, nullptr);
  pl->fam = 0;
  for (auto& s : w.snakes)
    if (s->bot) w.killSnake(*s, true);  // their places go to bots named from the short list
  int checks = 0;
  for (int t = 0; t < 125 * 40; ++t) {
    w.step();
    if (t % 125) continue;
    std::vector<std::string> names;
    for (auto& s : w.snakes)
      if (!s->dead && !s->nick.empty()) names.push_back(s->nick);
    std::sort(names.begin(), names.end());
    EXPECT_EQ(std::adjacent_find(names.begin(), names.end()), names.end()) << "at tick " << t;
    size_t indexed = 0;
    for (size_t i = 0; i < w.preys.size(); ++i) EXPECT_EQ(w.prey_index[w.preys[i].id], static_cast<int>(i));
    for (int32_t k : w.prey_index) indexed += k >= 0;
    EXPECT_EQ(indexed, w.preys.size());
    size_t listed = 0;
    for (const auto& v : w.prey_by_sector) listed += v.size();
    EXPECT_EQ(listed, w.preys.size());
    for (const Prey& q : w.preys) {
      const auto& v = w.prey_by_sector[w.sectorOf(q.xx, q.yy)];
      EXPECT_NE(std::find(v.begin(), v.end(), q.id), v.end()) << "prey " << q.id << " is listed where it is";
    }
    ++checks;
  }
  EXPECT_EQ(checks, 40);
  EXPECT_GE(w.liveBots(), 15);  // replaced all along, out of the player's sight
}

// The lookups by cell and by sector meet exactly what a walk over everything meets, in the same order:
// the grid against every snake's points, eating prey against every prey, a login's clearance against
// every body.
TEST(World, LookupsMatchTheAllPairsForms) {
  Params p;
  p.grd = 2500;
  World w(p, 5, 60, 10);
  w.prey_target = 400;
  for (int i = 0; i < 400; ++i) w.spawnPrey();
  std::mt19937 rng(11);
  auto uni = [&](double a, double b) { return std::uniform_real_distribution<double>(a, b)(rng); };
  int eaten = 0, met = 0;
  for (int t = 0; t < 600; ++t) {
    w.step();
    if (t % 20) continue;
    w.buildGrid();
    for (int k = 0; k < 20; ++k) {
      // The grid, against the old walk: cells in raster order, within a cell snake by snake, head first.
      double x0 = uni(0, 2 * p.grd), y0 = uni(0, 2 * p.grd), x1 = x0 + uni(0, 900), y1 = y0 + uni(0, 900);
      std::vector<std::pair<int32_t, int32_t>> got, want;
      w.forCells(x0, y0, x1, y1, [&](const GridItem& it) { got.push_back({it.snake, it.pt}); });
      auto cellOf = [&](double x, double y) { return w.gridCellOf(x, y); };
      auto c0 = cellOf(x0, y0), c1 = cellOf(x1, y1);
      for (size_t cy = c0 / w.gn; cy <= c1 / w.gn; ++cy)
        for (size_t cx = c0 % w.gn; cx <= c1 % w.gn; ++cx)
          for (size_t si = 0; si < w.snakes.size(); ++si) {
            const Snake& o = *w.snakes[si];
            if (o.dead) continue;
            size_t c = cy * w.gn + cx;
            if (cellOf(o.xx, o.yy) == c) want.push_back({static_cast<int32_t>(si), -1});
            for (size_t j = 0; j < o.pts.size(); ++j)
              if (cellOf(o.pts[j].x, o.pts[j].y) == c) want.push_back({static_cast<int32_t>(si), static_cast<int32_t>(j)});
          }
      EXPECT_EQ(got, want) << "at tick " << t;
      met += static_cast<int>(got.size());
      // A login's clearance, against every live head and point.
      double cx = uni(0, 2 * p.grd), cy = uni(0, 2 * p.grd), d = kSpawnClear;
      for (auto& o : w.snakes) {
        if (o->dead) continue;
        d = std::min(d, std::max(std::abs(o->xx - cx), std::abs(o->yy - cy)));
        for (const Pt& q : o->pts) d = std::min(d, std::max(std::abs(q.x - cx), std::abs(q.y - cy)));
      }
      EXPECT_NEAR(w.clearance(cx, cy, kSpawnClear), d, 1e-3) << "at tick " << t;  // points are kept as floats
    }
    // Eating prey, against the walk over every prey from the back, on a copy.
    for (int k = 0; k < 10 && !w.preys.empty(); ++k) {
      Snake& s = *w.snakes[static_cast<size_t>(uni(0, static_cast<double>(w.snakes.size())))];
      const Prey& aim = w.preys[static_cast<size_t>(uni(0, static_cast<double>(w.preys.size())))];
      vormel::rules::Mouth m{aim.xx + uni(-80, 80), aim.yy + uni(-80, 80), uni(20, 300), 0};
      m.r2 = m.box * m.box * uni(0.3, 1.2);
      std::vector<Prey> old = w.preys;
      std::vector<int> want_ids;
      for (size_t i = old.size(); i-- > 0;) {
        if (!m.reaches(old[i].xx, old[i].yy)) continue;
        want_ids.push_back(old[i].id);
        old[i] = old.back();
        old.pop_back();
      }
      size_t e0 = w.prey_events.size();
      w.eatPrey(s, m);
      std::vector<int> got_ids;
      for (size_t i = e0; i < w.prey_events.size(); ++i) got_ids.push_back(w.prey_events[i].id);
      EXPECT_EQ(got_ids, want_ids) << "at tick " << t;
      ASSERT_EQ(w.preys.size(), old.size());
      for (size_t i = 0; i < old.size(); ++i) EXPECT_EQ(w.preys[i].id, old[i].id);
      eaten += static_cast<int>(got_ids.size());
    }
  }
  EXPECT_GT(eaten, 20);  // the cases reached something
  EXPECT_GT(met, 1000);
}

// A login between ticks sees the bodies laid since the grid was built (a computer snake that just came),
// not only their heads: nobody starts inside a body.
TEST(World, ALoginSeesBodiesLaidSinceTheGrid) {
  Fixture f;
  f.w.buildGrid();
  Snake* s = f.line(5000, 5000, 0, 40);  // from x 3362 to 5000
  EXPECT_LT(f.w.clearance(4000, 5000, kSpawnClear), 22) << "on its body, far from its head";
  EXPECT_EQ(f.w.clearance(4000, 5300, kSpawnClear), 300);
  f.w.buildGrid();
  EXPECT_EQ(f.w.clearance(4000, 5300, kSpawnClear), 300) << "the same from the grid";
  (void)s;
}
