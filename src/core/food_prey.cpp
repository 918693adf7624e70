// Food and prey animation: growing, fading, swimming, and being eaten.
#include <cmath>

#include "core/model.h"
#include "core/motion_internal.h"
#include "core/smoothing.h"
#include "core/util.h"

namespace vormel {

// Maps progress 0..1 onto 0..1 with soft ends. A half-cosine gives r, then moving 66% of the way
// to the half-cosine of r steepens the middle: 0.25 gives r of about 0.146 and a result near
// 0.084, while 0, 0.5 and 1 stay where they are.
double Model::growthCurve(double p) {
  const double r = 0.5 * (1 - std::cos(kPi * p));
  return r + (0.5 * (1 - std::cos(kPi * r)) - r) * 0.66;
}

namespace {
// Lead of the eating target ahead of the eater's mouth at squared progress k.
inline double eatLead(double k) { return (43 - 24 * k) * (1 - k); }
}  // namespace

// Being eaten pulls the eased position towards a point ahead of the eater by the squared progress
// k. At eaten_fr 0.5, k is 0.25, the lead is 37 * 0.75 = 27.75 and the prey has gone a quarter of
// the way; at k = 1 the lead is 0.
void Model::preyDrawnPosition(const Prey& p, double& x, double& y) const {
  x = p.xx + p.fx;
  y = p.yy + p.fy;
  if (!p.eaten || !p.eaten_by) return;
  const Snake& e = *p.eaten_by;
  const double k = p.eaten_fr * p.eaten_fr;
  const double a = e.ang + e.fa, lead = eatLead(k);
  const double tx = e.xx + e.fx + std::cos(a) * lead, ty = e.yy + e.fy + std::sin(a) * lead;
  x += (tx - x) * k;
  y += (ty - y) * k;
}

void Model::correctPreyPosition(Prey& p, double x, double y) {
  // The travel of a step in updatePreys with etm / 8 in place of vfr: sp 2, etm 80 and lag_mult 1
  // put the prey 5 units further along ang.
  const double e = p.sp * (clock.etm / 8) / 4 * clock.lag_mult;
  const double ox = p.xx, oy = p.yy;
  p.xx = x + std::cos(p.ang) * e;
  p.yy = y + std::sin(p.ang) * e;
  double* slots[2] = {p.fxs.data(), p.fys.data()};
  double d[2] = {p.xx - ox, p.yy - oy};
  double* offs[2] = {&p.fx, &p.fy};
  ringAdd(slots, d, 2, tables.rfc, tables.rfas.data(), p.fpos, p.ftg, offs, true);
}

void Model::updatePreys() {
  const double* ax = tables.angx.data();
  const double* ay = tables.angy.data();
  const double mang = world.mamu2 * clock.vfr;
  for (int i = world.preys_cm1; i >= 0; i--) {
    Prey& p = *world.preys[i];
    const double step = p.sp * clock.vfr / 4;
    if (clock.vfrb > 0) {
      double* slots[2] = {p.fxs.data(), p.fys.data()};
      double* offs[2] = {&p.fx, &p.fy};
      ringAdvance(slots, 2, tables.rfc, clock.vfrb, p.fpos, p.ftg, offs, true);
    }
    turnToward(p.ang, p.wang, p.dir, mang);
    const int a = angIndex(p.ang);
    p.xx += ax[a] * step;
    p.yy += ay[a] * step;
    if (p.eaten) {
      p.fr = std::min(1.5, p.fr + clock.vfr / 150);
      p.eaten_fr += clock.vfr / 41;
      if (p.eaten_fr >= 1 || !p.eaten_by) {
        removePreyAt(i);
        continue;
      }
      const double f = p.eaten_fr;
      p.rad = 1 - f * f * f;
    } else if (p.fr != 1) {
      // Progress is set to exactly 1 at the end, so the != 1 test above skips grown prey from then
      // on.
      p.fr += clock.vfr / 150;
      if (p.fr >= 1) {
        p.fr = 1;
        p.rad = 1;
      } else {
        p.rad = growthCurve(p.fr);
      }
    }
  }
}

void Model::updateFoods() {
  // A frame's marks; the drawing takes them right after this update.
  marks.moving_foods.clear();
  marks.grown_foods.clear();
  marks.left_batches.clear();
  const double* ax = tables.angx.data();
  const double* ay = tables.angy.data();
  // Walks down because removeFoodAt puts the last pellet into the freed slot, and that one has
  // already been updated.
  for (int i = world.foods_cm1; i >= 0; i--) {
    Food& f = *world.foods[i];
    if (f.eaten) {
      f.eaten_fr += clock.vfr / 41;
      if (f.eaten_fr >= 1 || !f.eaten_by) {
        // Note the batch before the removal: afterwards f may be freed or waiting in the pool for
        // reuse.
        if (f.food_batch) {
          marks.left_batches.push_back(f.food_batch);
          f.food_batch = nullptr;
        }
        removeFoodAt(i);
        continue;
      }
      const Snake& e = *f.eaten_by;
      const double ef = f.eaten_fr, k = ef * ef;
      // lrrad keeps the radius reached before the eating began, so a pellet caught at 0.6 shrinks
      // from 0.6 and not from full size.
      f.rad = f.lrrad * (1 - ef * ef * ef);
      const int a = angIndex(e.ang + e.fa);
      const double lead = eatLead(k);
      const double tx = e.xx + e.fx + ax[a] * lead, ty = e.yy + e.fy + ay[a] * lead;
      f.rx = f.xx + (tx - f.xx) * k;
      f.ry = f.yy + (ty - f.yy) * k;
      marks.moving_foods.push_back(&f);
    } else {
      f.rx = f.xx;
      f.ry = f.yy;
      if (f.fr != 1) {
        f.fr += f.rsp * clock.vfr / 150;
        if (f.fr >= 1) {
          f.fr = 1;
          f.rad = 1;
          f.lrrad = 1;
          marks.grown_foods.push_back(&f);
        } else {
          f.rad = growthCurve(f.fr);
          f.lrrad = f.rad;
          marks.moving_foods.push_back(&f);
        }
      }
    }
  }
}

}  // namespace vormel
