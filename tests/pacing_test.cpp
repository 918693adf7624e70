// Frame pacing against a fake display: its rate, with and without a present that waits for vsync.
#include <gtest/gtest.h>

#include <cmath>

#include "app/pacing.h"

namespace vormel {
namespace {

struct FakeDisplay {
  double hz;
  bool vsync;         // the renderer claims vsync
  bool blocks;        // presenting really waits for the next refresh
  double work_ms = 1; // what a frame costs before it is presented
};

struct PacedRun {
  int frames = 0;
  double slept_ms = 0;
  double max_gap = 0, min_gap = 1e9;
};

// One simulated second (after a settling second) of the host loop: work, present, pace.
PacedRun runFor(const FakeDisplay& d, double seconds = 1) {
  FramePacer p;
  PacedRun r;
  double t = 0, last_start = -1;
  const double settle = 1000, end = settle + seconds * 1000;
  while (t < end) {
    const double start = t;
    if (start >= settle) {
      r.frames++;
      if (last_start >= settle) {
        r.max_gap = std::max(r.max_gap, start - last_start);
        r.min_gap = std::min(r.min_gap, start - last_start);
      }
      last_start = start;
    }
    t += d.work_ms;
    if (d.vsync && d.blocks) t = std::ceil(t * d.hz / 1000 + 1e-9) * 1000 / d.hz;  // the next refresh
    const double due = p.after(t, d.vsync, d.hz);
    if (start >= settle) r.slept_ms += due - t;
    t = due;
  }
  return r;
}

TEST(FramePacing, FollowsTheDisplaysRate) {
  struct Case {
    FakeDisplay d;
    int frames;
    bool sleeps;
  } cases[] = {
      {{120, false, false}, 120, true},   // no vsync: slept to 120 a second
      {{120, true, true}, 120, false},    // vsync: the present waits, nothing sleeps on top
      {{144, true, true}, 144, false},
      {{90, false, false}, 90, true},
      {{120, true, false}, 120, true},    // claims vsync but does not wait: found out, then slept
      {{0, false, false}, 60, true},      // unknown rate (headless): 60
      {{NAN, true, false}, 60, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "hz " << c.d.hz << " vsync " << c.d.vsync << " blocks " << c.d.blocks);
    const PacedRun r = runFor(c.d);
    EXPECT_NEAR(r.frames, c.frames, 1);
    EXPECT_EQ(r.slept_ms > 0, c.sleeps);
    const double period = 1000 / FramePacer::rateOf(c.d.hz);
    EXPECT_NEAR(r.max_gap, period, 0.01);
    EXPECT_NEAR(r.min_gap, period, 0.01);
  }
}

TEST(FramePacing, SlowFrameDoesNotRushAfterwards) {
  FramePacer p;
  double t = 0;
  for (int i = 0; i < 10; i++) t = p.after(t + 1, false, 120);
  // A 200 ms stall: the next frame starts a period later, not at once for each missed one.
  t += 200;
  double due = p.after(t, false, 120);
  EXPECT_NEAR(due, t, 1e-9);
  due = p.after(due + 1, false, 120);
  EXPECT_NEAR(due, t + 1000.0 / 120, 1e-9);
}

}  // namespace
}  // namespace vormel
