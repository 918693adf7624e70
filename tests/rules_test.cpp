// The shared rules where the two worlds deliberately differ.
#include <gtest/gtest.h>

#include "rules/collision.h"

using namespace vormel::rules;

// A short step of 4 units toward a body point just beyond its end: the server's sweep covers the whole
// path and hits, the offline sweep spreads its probes as if the step were 10 long and stops short.
TEST(Rules, ShortStepSweeps) {
  Body b = bodyFor(1, 1);  // deadly within 14.1375
  struct Case {
    double cx;
    bool whole, within;
  } cases[] = {
      {4 + 14.0, true, false},   // near the tip only
      {1.6 + 14.0, true, true},  // within both sweeps' probes
      {4 + 14.2, false, false},  // out of reach of the tip
  };
  for (const Case& c : cases) {
    EXPECT_EQ(sweepWhole(0, 0, 4, 0).touches(b, c.cx, 0), c.whole) << c.cx;
    EXPECT_EQ(sweepWithin(0, 0, 4, 0, 4).touches(b, c.cx, 0), c.within) << c.cx;
  }
}
