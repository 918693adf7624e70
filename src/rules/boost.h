#pragma once
// Boosting costs length: paid from fullness in steps, with a pellet left at the tail.

namespace vormel::rules {

// What one boost step asks of the snake besides its new fullness.
struct BoostStep {
  bool due = false;   // a step was taken
  bool drop = false;  // a pellet goes at the oldest point
  bool shed = false;  // fullness ran out: the oldest point goes
};

// At most one step per 150 ms while boosting. A snake with length to spare leaves a pellet; every step
// pays 0.16 of the fullness table's entry (`fmlt`, called with sct + fam before paying). When fullness
// runs out a point goes and fullness is refilled to just under one, but a two-point snake stops boosting.
template <class Time, class Fmlt>
BoostStep boostStep(Time now, Time& last, bool& accelerating, int sct, double& fam, Fmlt&& fmlt) {
  BoostStep b;
  if (!accelerating || !(now - last > 150)) return b;
  b.due = true;
  last = now;
  b.drop = sct > 2 || fam >= 0.14;
  fam -= 0.16 * fmlt(sct + fam);
  if (fam <= 0) {
    if (sct <= 2) {
      fam = 0;
      accelerating = false;
    } else {
      fam += 0.999999999;
      b.shed = true;
    }
  }
  return b;
}

}  // namespace vormel::rules
