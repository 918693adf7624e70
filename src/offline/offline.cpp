// The offline world: the client plays the server's part. Start, the per-frame world step, eating,
// boosting, collisions, the deadly edge and the made-up leaderboard.
#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "core/util.h"
#include "game/main.h"
#include "platform/display.h"
#include "rules/boost.h"
#include "rules/collision.h"
#include "rules/eating.h"
#include "rules/skins.h"

namespace vormel {

namespace {
// offlineFoodSupply lays pellets at most 1250 from the player's head, inside this margin; a
// smaller margin could drop them again at the next sweep.
constexpr double kMouthMargin = 1600;  // food this far from the head along x or y is dropped
}

void Main::playOffline() {
  // The reset comes first so that it cannot undo the world settings and flags set below.
  resetGame();
  world.grd = 21600;
  world.grd98 = world.grd * 0.98;
  world.sector_size = 450;
  world.spangdv = 4.8;
  world.nsp1 = 5.39;
  world.nsp2 = 0.4;
  world.nsp3 = 14;
  world.mamu = 0.033;
  world.mamu2 = 0.028;
  world.cst = 0.43;
  setMscps(411);

  world.playing = true;
  world.single_player = true;
  showControls();
  hud.rank = 500;
  // Starts between 484 and 515, inside the 470 to 530 band that offlineBoard keeps to.
  hud.snake_count = 500 + clampFloor(rnd() * 32 - 16);

  double th = rnd() * pi2;
  std::string stored = getSo("snakercv");
  int skin;
  if (isSkinText(stored)) skin = clampTrunc(std::strtod(stored.c_str(), nullptr));
  else skin = clampFloor(rnd() * 9);
  double x = world.grd, y = world.grd;
  double c = std::cos(th), sn = std::sin(th);
  SnakeBody pts = takeBody();
  // Lays the older point first, 84 behind the head, then the newer at 42, because bodies are
  // stored oldest to newest.
  for (int k = 2; k >= 1; k--) {
    SnakePoint& p = pts.push_back();
    p.xx = x - 42 * k * c;
    p.yy = y - 42 * k * sn;
    p.ebx = -42 * c;
    p.eby = -42 * sn;
  }
  SnakePtr sp = newSnake(1, x, y, skin, th, &pts);
  world.snake = sp;
  Snake& s = *sp;
  setCameraStart(x, y);
  // Control mode 2 steers by twang, so it has to start at the snake's own heading or the snake
  // would turn at once.
  input.twang = th;
  s.nick = net.my_nick;
  s.eang = s.wang = th;
  s.sp = world.nsp1;
  s.spang = std::min(1.0, s.sp / world.spangdv);
  s.fam = 0;
  setScale(s);
  s.sep = s.wsep;
  snl(s);

  double g2 = world.grd98 * world.grd98;
  for (int i = 0; i < 100; i++) {
    double fx = std::trunc(x + 1600 * (rnd() - 0.5));
    double fy = std::trunc(y + 1600 * (rnd() - 0.5));
    double dx = fx - world.grd, dy = fy - world.grd;
    if (dx * dx + dy * dy < g2) {
      // Sizes run from 2 to 16.5 and the power favours small ones: a draw of 0.5 gives about 4.6.
      double sz = 2 + std::pow(rnd(), 2.5) * 14.5;
      offlineFoodAt(fx, fy, sz, false, clampFloor(rnd() * 9));
    }
  }

  // A negative fake_me means that the player has no row on the board.
  if (offline.fake_me >= 0) {
    offline.fake_top[offline.fake_me].n = net.my_nick;
    offline.fake_top[offline.fake_me].cv = s.rcv % 9;
  }
  showGame();
}

// Pellets are recycled through off_food_pool, which keeps a pointer to each one made here. A
// position on or beyond the 98% radius makes no food, so callers need not test it first.
void Main::offlineFoodAt(double x, double y, double sz, bool fast, int cv) {
  double dx = x - world.grd, dy = y - world.grd;
  if (!(dx * dx + dy * dy < world.grd98 * world.grd98)) return;
  FoodPtr f;
  size_t n = offline.off_food_pool.size();
  for (size_t k = 0; k < n && !f; k++) {
    // The search resumes after the last pellet handed out instead of rescanning busy ones from the
    // front. The cursor may equal n, which the modulo brings back to 0.
    size_t i = (offline.off_food_cursor + k) % n;
    // A count of 1 means that only the pool still holds the pellet: it has left world.foods and no
    // snake targets it. Reusing it sooner would move food that is still in use.
    if (offline.off_food_pool[i].use_count() == 1) {
      f = offline.off_food_pool[i];
      offline.off_food_cursor = i + 1;
    }
  }
  if (f) {
    // The same start as a fresh pellet from newFood.
    *f = Food{};
    f->xx = f->rx = x;
    f->yy = f->ry = y;
    f->rsp = fast ? 2 : 1;
    // The second modulo step brings negative colours into range, so -1 becomes kColorCount - 1.
    f->cv = ((cv % kColorCount) + kColorCount) % kColorCount;
    f->sz = sz;
    f->rad = f->lrrad = 0.000001;
    // The largest ordinary size, 16.5, would give an index equal to food_size_steps, one past the
    // end, so the clamp puts it in the last step.
    f->cv2 = std::clamp(clampFloor(tables.food_size_steps * sz / 16.5), 0, tables.food_size_steps - 1);
    denseAdd(world.foods, world.foods_cm1, f);
  } else {
    f = newFood(x, y, sz, fast, cv);
    // The pool grows only when every pellet in it is in use, so its size follows the highest
    // demand so far.
    offline.off_food_pool.push_back(f);
  }
  f->sx = clampTrunc(x / world.sector_size);
  f->sy = clampTrunc(y / world.sector_size);
  offline.off_counts.foods_made++;
}

void Main::offlineSteer() {
  if (!world.snake) return;
  // Nothing happens until the pointer moves, so a steady pointer does not overwrite wang on every
  // frame.
  if (input.xm == offline.off_lsxm && input.ym == offline.off_lsym) return;
  offline.off_lsxm = input.xm;
  offline.off_lsym = input.ym;
  Snake& s = *world.snake;
  double a = wrap2pi(wantedAngle());
  double v = wrapPi(a - s.ang);
  // With no turn to make, dir and wang keep their values; otherwise dir is 1 for a negative
  // difference and 2 for a positive one.
  if (v != 0) {
    s.dir = v < 0 ? 1 : 2;
    s.wang = a;
  }
}

void Main::offlineFoodSupply() {
  if (!world.snake) return;
  double u = rnd();
  int n = world.foods_cm1 + 1;
  // The chance per call is 0.3 with up to 25 pellets and 0.1 from 26 to 150; above that none is
  // added.
  if (n > 150 || !((n <= 25 && u < 0.3) || u < 0.1)) return;
  double a = rnd() * pi2;
  // The distance runs from 300 to 1250 and the power pushes it outward: a draw of 0.5 gives about
  // 1072. New food thus never appears right at the head.
  double d = 300 + std::pow(rnd(), 0.3) * 950;
  double x = std::trunc(world.snake->xx + std::cos(a) * d);
  double y = std::trunc(world.snake->yy + std::sin(a) * d);
  double dx = x - world.grd, dy = y - world.grd;
  if (!(dx * dx + dy * dy < world.grd98 * world.grd98)) return;
  double sz = 2 + std::pow(rnd(), 2.5) * 14.5;
  offlineFoodAt(x, y, sz, false, clampFloor(rnd() * 9));
}

void Main::offlineBoard() {
  if (rnd() < 0.33) {
    // The count drifts by one at a time: it is steered back when outside 470 to 530 and moves
    // either way at random within.
    if (hud.snake_count < 470) hud.snake_count++;
    else if (hud.snake_count > 530) hud.snake_count--;
    else hud.snake_count += rnd() < 0.5 ? 1 : -1;
  }
  hud.rank = std::min(hud.rank, hud.snake_count);

  int top = static_cast<int>(offline.fake_top.size());
  for (int i = 0; i < top; i++) {
    if (i == offline.fake_me) continue;
    FakeTopEntry& e = offline.fake_top[i];
    // The drift is scaled by the growth table at the entry's own score, with the index capped at
    // the table's last usable step.
    e.v += fmltsAt(std::min(clampTrunc(e.v), world.mscps - 1)) * (rnd() - 0.5);
    e.v = std::clamp(e.v, 75.0, 325.0);
  }
  // The player's entry holds the real score and is left out of the drift and the clamp above.
  if (offline.fake_me >= 0 && world.snake) offline.fake_top[offline.fake_me].v = world.snake->sct + world.snake->fam;

  // A changed number of entries makes the stored order invalid, so it starts again as 0, 1, 2 and
  // so on.
  if (static_cast<int>(offline.fake_order.size()) != top) {
    offline.fake_order.resize(top);
    for (int i = 0; i < top; i++) offline.fake_order[i] = i;
  }
  // Insertion sort: the order barely changes between updates, and it allocates nothing.
  for (int i = 1; i < top; i++) {
    int k = offline.fake_order[i];
    double v = offline.fake_top[k].v;
    int j = i - 1;
    // Sorts ascending, so the best entry ends up last. The strict comparison leaves equal scores
    // in their previous order, which keeps rows from swapping without cause.
    while (j >= 0 && offline.fake_top[offline.fake_order[j]].v > v) {
      offline.fake_order[j + 1] = offline.fake_order[j];
      j--;
    }
    offline.fake_order[j + 1] = k;
  }
  // pos stays 0 both when the player is lowest and when there is no player row.
  int pos = 0;
  for (int i = 0; i < top; i++)
    if (offline.fake_order[i] == offline.fake_me) pos = i;
  if (pos == 0) {
    double v = offline.fake_me >= 0 ? offline.fake_top[offline.fake_me].v : 0;
    // Below the listed entries the rank is estimated from the score: 0 gives the full snake count
    // and 75 gives 51. With 500 snakes and a score of 30 it is 51 + floor(449 * 0.6) = 320.
    hud.rank = 51 + clampFloor((hud.snake_count - 51) * (1 - v / 75));
  } else {
    hud.rank = 51 - pos;
  }

  marks.wumsts = true;
  // The same rows as a server's board, so both are laid out alike.
  HudRows& rows = hud.rows;
  rows.board_count = 0;
  rows.board_changed = true;
  for (int n = 1; n <= 10 && n <= top; n++) {
    // Reads the ascending order from its end, so n = 1 is the highest score.
    const FakeTopEntry& e = offline.fake_top[offline.fake_order[top - n]];
    HudRow& row = rows.addRow();
    row.n = n;
    row.name = e.n;
    // The score splits into a whole step and a remainder: 80.4 looks up step 80 and adds 0.4 /
    // fmltsAt(80) as the part grown towards the next.
    int k = clampFloor(e.v);
    row.length = clampTrunc64((fpslsAt(k) + (e.v - k) / fmltsAt(k) - 1) * 15 - 5);
    int cv = ((e.cv % kColorCount) + kColorCount) % kColorCount;
    row.color = tables.rrs[cv] * 65536 + tables.ggs[cv] * 256 + tables.bbs[cv];
    row.own = offline.fake_order[top - n] == offline.fake_me;
  }
}

void Main::offlineEat(const SnakePtr& sp) {
  Snake& s = *sp;
  int i = angIndex(s.ang);
  // The mouth is worked out once, so growth from pellets eaten in this pass does not widen its
  // reach until the next.
  rules::Mouth mouth = rules::mouthOf(s.xx, s.yy, tables.angx[i], tables.angy[i], s.lsz, s.sp, s.sc13);
  for (int k = world.foods_cm1; k >= 0; k--) {
    Food& f = *world.foods[k];
    // Eaten pellets can still be in the list, and without the flag they would feed a snake again
    // on each pass.
    if (f.eaten || !mouth.reaches(f.xx, f.yy)) continue;
    f.eaten = true;
    if (f.food_batch) unlinkFood(f);
    f.eaten_by = sp;
    f.eaten_fr = 0;
    if (sp == world.snake) eatSound(f.sz);
    // fam rises within the loop, so each further pellet is valued at the score reached by the one
    // before.
    s.fam += rules::pelletGain(fmltsAt(std::min(clampTrunc(s.sct + s.fam), world.mscps - 1)), f.sz);
    snl(s);
    offline.off_counts.pellets_eaten++;
  }
}

void Main::offlineBoostCost(Snake& s) {
  rules::BoostStep b = rules::boostStep(clock.ctm, s.last_poop_tm, s.accelerating, s.sct, s.fam,
                                        [&](double v) { return fmltsAt(std::min(clampTrunc(v), world.mscps - 1)); });
  if (!b.due) return;
  if (b.drop) {
    // Points are stored oldest first, so the first one not retiring is the live end of the tail;
    // one pellet is dropped there.
    for (const SnakePoint& p : s.pts) {
      if (p.dying) continue;
      offlineFoodAt(std::trunc(p.xx), std::trunc(p.yy), 3 + std::pow(rnd(), 2.5), true, clampFloor(rnd() * 9));
      break;
    }
  }
  // Shedding follows the drop so that the pellet lands on the tail end as it was before it
  // retired. The scale is set after sct changes because the snake is now shorter.
  if (b.shed) {
    retireTail(s);
    s.sct -= 1;
    setScale(s);
  }
  snl(s);
}

void Main::offlineSpeed(Snake& s) {
  // Larger snakes change speed more slowly: at scale 3 the divisor is 1.61, and at scale 1 it is
  // 1.
  double slow = 1 + 0.305 * (s.sc - 1);
  double before = s.acceleration_amount;
  if (s.accelerating) {
    // At scale 1 and a vfr of 1, full boost takes 67 steps to build up and 50 to fade.
    if (s.acceleration_amount < 0.9999) s.acceleration_amount = std::min(1.0, s.acceleration_amount + 0.015 * clock.vfr / slow);
  } else if (s.acceleration_amount > 0) {
    s.acceleration_amount = std::max(0.0, s.acceleration_amount - 0.02 * clock.vfr / slow);
  }
  if (s.acceleration_amount != before) {
    // An amount of 0 gives the normal speed and 1 gives nsp3, with a straight blend between.
    s.sp = s.normal_speed + (world.nsp3 - s.normal_speed) * s.acceleration_amount;
    s.spang = std::min(1.0, s.sp / world.spangdv);
  }
}

// Steering, the food supply and the speed easing run on every call, while the costlier work waits
// for its own timer. Far snakes are removed before any loop below walks the list.
void Main::offlineStep() {
  offlineSteer();
  offlineFoodSupply();
  if (clock.ctm - offline.lcfsbtm > 1000) {
    offline.lcfsbtm = clock.ctm;
    removeFarSnakes();
  }
  if (clock.ctm - offline.lfhsutm > 1500) {
    offline.lfhsutm = clock.ctm;
    offlineBoard();
  }
  if (clock.ctm - offline.lspfmtm > 100) {
    offline.lspfmtm = clock.ctm;
    if (world.snake) {
      double hx = world.snake->xx, hy = world.snake->yy;
      // Runs backwards because removeFoodAt takes entries out of the list during the walk.
      for (int k = world.foods_cm1; k >= 0; k--) {
        Food& f = *world.foods[k];
        if (std::abs(f.xx - hx) >= kMouthMargin || std::abs(f.yy - hy) >= kMouthMargin) {
          if (f.food_batch) unlinkFood(f);
          removeFoodAt(k);
        }
      }
    }
    for (int i = static_cast<int>(world.snakes.size()) - 1; i >= 0; i--) {
      // This is a reference into world.snakes, so nothing called in the loop may add or remove
      // snakes; createFakeSnake therefore waits until the loop is done.
      const SnakePtr& sp = world.snakes[i];
      if (sp->dead || sp->collided) continue;
      offlineEat(sp);
      offlineBoostCost(*sp);
    }
    createFakeSnake();
    // Behaviour may not remove snakes, so indices stay valid.
    for (int i = static_cast<int>(world.snakes.size()) - 1; i >= 0; i--)
      if (world.snakes[i] != world.snake) fakeSnakeBehaviour(*world.snakes[i]);
  }
  for (auto& s : world.snakes) offlineSpeed(*s);
}

// ---- collisions, the edge and the local body step, right after a head moved

void Main::bodyToFood(Snake& s) {
  // Visits the live points newest first and stops at the first retiring one, so the shrinking tail
  // leaves no food.
  auto live = [&](auto&& visit) {
    for (int k = static_cast<int>(s.pts.size()) - 1; k >= 0; k--) {
      const SnakePoint& p = s.pts[k];
      if (p.dying) break;
      visit(p.xx, p.yy);
    }
  };
  rules::scatterBody(s.xx, s.yy, s.lsz, live, [&] { return rnd(); },
                     [&](double x, double y) { offlineFoodAt(x, y, 16, true, clampFloor(rnd() * 8)); });
}

// Tests the path of the snake's tip since its last step against the other snakes, then the head
// against the edge, and only a survivor goes on to grow its body.
void Main::offlineSnakeStep(Snake& s) {
  int ai = angIndex(s.ang);
  double t2x = rules::tipOf(s.xx, tables.angx[ai], s.sc), t2y = rules::tipOf(s.yy, tables.angy[ai], s.sc);
  double t1x, t1y;
  rules::advanceTip(s.ltipx, s.ltipy, s.hlt, t2x, t2y, t1x, t1y);

  double ddx = t2x - t1x, ddy = t2y - t1y;
  double adx = std::abs(ddx), ady = std::abs(ddy);
  double d;
  // Both offsets must stay below 16 so that each index fits in 8 bits; the limit of 15 ensures it.
  // Offsets of 1 across and 2.5 down read entry (40 << 8) | 16 = 10256.
  if (adx < 15 && ady < 15 && !tables.dist16t.empty())
    d = tables.dist16t[(static_cast<int>(ady * 16) << 8) | static_cast<int>(adx * 16)];
  else
    d = std::sqrt(ddx * ddx + ddy * ddy);
  rules::TipSweep sweep = rules::sweepWithin(t1x, t1y, t2x, t2y, d);

  for (int i = static_cast<int>(world.snakes.size()) - 1; i >= 0 && !s.collided; i--) {
    Snake& o = *world.snakes[i];
    // A snake cannot hit itself, and one already dead or collided no longer blocks others.
    if (&o == &s || o.collided || o.dead) continue;
    rules::Body body = rules::bodyFor(s.sc, o.sc);
    int k = static_cast<int>(o.pts.size());
    const SnakePoint* opts = o.pts.data();
    // Candidate -1 is the head, then points newest first up to the first retiring one.
    for (int c = k; c >= 0; c--) {
      double cx, cy;
      // The index one past the last point stands for the other snake's head, so the head is tried
      // before the body.
      if (c == k) {
        cx = o.xx;
        cy = o.yy;
      } else {
        const SnakePoint& p = opts[c];
        if (p.dying) break;
        cx = p.xx;
        cy = p.yy;
      }
      if (sweep.touches(body, cx, cy)) {
        s.collided = true;
        break;
      }
    }
  }
  // The food is laid before killSnake, while the body's points are still there to scatter along. A
  // snake that only crossed the edge leaves none.
  if (s.collided) bodyToFood(s);

  double ex = s.xx - world.grd, ey = s.yy - world.grd;
  bool beyond = ex * ex + ey * ey > world.grd98 * world.grd98;
  if (beyond || s.collided) {
    bool mine = world.snake.get() == &s;
    if (mine) offline.off_counts.player_deaths++;
    else offline.off_counts.bot_deaths++;
    // A snake that hits another while past the edge counts as a collision only.
    if (beyond && !s.collided) offline.off_counts.edge_deaths++;
    killSnake(s);
    s.collided = false;
    if (mine) showFinalScreen();
    // A dead snake must not reach the insertion below, which would lengthen its body.
    return;
  }

  if (s.pts.empty()) return;
  const SnakePoint& last = s.pts.back();
  // Measured from the newest point to the head, and compared as squares to spare a root.
  double hx = s.xx - last.xx, hy = s.yy - last.yy;
  // The insertion grows the snake from fam or retires the tail.
  if (hx * hx + hy * hy >= double(msl) * msl) insertLocalPoint(s);
}

}  // namespace vormel
