// The world's own intervals, in whole ticks of 8 ms: what runs every 100 ms runs on the first tick at or
// past it, so each interval shows as an exact number of ticks between two events.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>

#include "world.h"

using namespace vormel::srv;

namespace {

// Ticks between the first few times `happened` turns true, over `ticks` steps.
std::vector<int64_t> gaps(World& w, int ticks, const std::function<bool()>& happened) {
  std::vector<int64_t> at, out;
  for (int t = 0; t < ticks; ++t) {
    w.step();
    if (happened()) at.push_back(w.tick);
  }
  for (size_t i = 1; i < at.size(); ++i) out.push_back(at[i] - at[i - 1]);
  return out;
}

TEST(WorldIntervals, EachShowsAsItsExactNumberOfTicks) {
  {
    SCOPED_TRACE("a tick is 8 ms of the world");
    World w(Params{}, 42, 0);
    const int64_t t0 = w.now_ms;
    w.step();
    EXPECT_EQ(w.now_ms - t0, kTickMs);
  }
  {
    // Boost sheds when more than 150 ms have passed, checked in the 100 ms pass: passes 104 ms apart
    // (13 ticks) shed every second one, 208 ms (26 ticks) apart.
    SCOPED_TRACE("boost cost: more than 150 ms, in the 100 ms pass");
    World w(Params{}, 42, 0);
    for (auto& s : w.sectors) s.clear();
    w.food_count = 0;
    w.food_per_sector = 0;
    std::vector<Pt> pts;
    for (int i = 199; i >= 0; --i) pts.push_back({10000 - kMsl * i, 10000});
    Snake* s = w.addSnake(w.allocId(), 10000, 10000, 0, 0, pts);
    s->accelerating = true;
    auto g = gaps(w, 400, [&] {
      for (auto& e : w.food_events)
        if (e.kind == FoodEvent::kAddFast) return true;
      return false;
    });
    ASSERT_GE(g.size(), 5u);
    for (int64_t d : g) EXPECT_EQ(d, 26);
  }
  {
    SCOPED_TRACE("computer snakes are added at least 300 ms apart");
    World w(Params{}, 7, 12);  // starts with its twelve
    w.bots_wanted = 20;        // eight more wanted: added one at a time
    size_t bots = 12;
    auto g = gaps(w, 400, [&] {
      size_t n = 0;
      for (auto& s : w.snakes) n += s->bot && !s->dead;
      bool more = n > bots;
      bots = n;
      return more;
    });
    ASSERT_GE(g.size(), 5u);
    for (int64_t d : g) EXPECT_EQ(d, 38);  // 300 ms is 37.5 ticks
  }
}

}  // namespace
