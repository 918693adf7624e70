/*
 * Runs the game's core without a window: a TestGame holds a Main on a hand-driven clock, and each
 * test either moves that clock and runs frames or calls one Main method, then reads the public
 * state groups (clock, world, net, tables). The tests cover frame timing, lookup tables, the
 * key-value store, snakes and food, reset, skins, correction smoothing, startup requests and the
 * automation script. Expected numbers are worked out by hand, so a changed constant in the game
 * shows up here as a failed comparison. Tests that need a special store or HTTP object put it into
 * the platform before they construct Main.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <deque>
#include <fstream>

#include "app/automation.h"
#include "core/smoothing.h"
#include "core/util.h"
#include "rules/skins.h"
#include "test_platform.h"

using namespace vormel;
using vormel::test::TestGame;

TEST(FrameClock, StepLimitsOnlineAndOffline) {
  struct Case {
    double ms;
    bool offline;
    double vfr;
  } cases[] = {{5, false, 1.56}, {100, false, 5}, {5, true, 2.028}, {100, true, 6.5}, {16, false, 2}};
  for (auto c : cases) {
    TestGame g;
    g.m->world.single_player = c.offline;
    // The last frame time is set to now first, so the measured gap is exactly c.ms, whatever
    // construction did to the clock.
    g.m->clock.ltm = g.tp.clock.t;
    g.tp.clock.t += c.ms;
    g.m->frameClock();
    EXPECT_NEAR(g.m->clock.vfr, c.vfr, 1e-12) << c.ms << " ms offline " << c.offline;
  }
}

// With the clock 100 ms behind the last frame, the step is the smallest one, not negative, and ltm
// keeps the later time, so the stretch up to 1000 is not counted twice.
TEST(FrameClock, ClockGoingBackCountsAsMinimumStep) {
  TestGame g;
  g.m->clock.ltm = 1000;
  g.tp.clock.t = 900;
  g.m->frameClock();
  EXPECT_DOUBLE_EQ(g.m->clock.vfr, 1.56);
  EXPECT_EQ(g.m->clock.ltm, 1000);
}

// vfrb counts the whole numbers passed when vfr is added to fr, and vfrb2 does the same on a
// counter running twice as fast. From 3.9, adding 1.56 gives 5.46, which passes 4 and 5, so 2;
// doubled, 7.8 becomes 10.92 and passes 8, 9 and 10, so 3. Starting on 4.0 counts only 5, because
// the starting number itself was counted before.
TEST(FrameClock, WholeTicksCrossed) {
  TestGame g;
  struct Case {
    double fr, vfr;
    int vfrb, vfrb2;
  } cases[] = {{3.9, 1.56, 2, 3}, {4.0, 1.56, 1, 3}, {0, 6.5, 6, 13}, {0.5, 6.5, 7, 13}, {0.25, 0.3, 0, 1}};
  for (auto c : cases) {
    g.m->clock.fr = c.fr;
    // fr2 must be kept at double fr by hand here, or the second count would start from the wrong
    // fraction.
    g.m->clock.fr2 = 2 * c.fr;
    g.m->clock.vfr = c.vfr;
    g.m->tickCounters();
    EXPECT_EQ(g.m->clock.vfrb, c.vfrb) << c.fr << " + " << c.vfr;
    EXPECT_EQ(g.m->clock.vfrb2, c.vfrb2) << c.fr << " + " << c.vfr;
    EXPECT_DOUBLE_EQ(g.m->clock.lfr, c.fr);
    EXPECT_DOUBLE_EQ(g.m->clock.fr, c.fr + c.vfr);
  }
}

// While lagging, each frame multiplies lag_mult by 0.85 down to a floor of 0.01; otherwise each
// frame adds 0.05 up to 1. Lagging starts once more than 500 ms have passed since the last ping
// with wfpr set.
TEST(FrameClock, LagFactorFallsAndRecovers) {
  TestGame g;
  Main& m = *g.m;
  m.net.wfpr = true;
  m.net.last_ping_mtm = g.tp.clock.t;
  g.frame(400);
  EXPECT_FALSE(m.clock.lagging);
  g.frame(101);  // 501 ms since the ping
  EXPECT_TRUE(m.clock.lagging);
  EXPECT_NEAR(m.clock.lag_mult, 0.85, 1e-12);
  for (int i = 2; i <= 10; i++) g.frame(16);
  EXPECT_NEAR(m.clock.lag_mult, std::pow(0.85, 10), 1e-12);
  // 0.85 to the 28th is about 0.0106, still above the floor; the 29th factor would give about
  // 0.0090, so the value is held at 0.01.
  for (int i = 11; i <= 28; i++) g.frame(16);
  EXPECT_GT(m.clock.lag_mult, 0.01);
  g.frame(16);  // 29th lagging frame
  EXPECT_DOUBLE_EQ(m.clock.lag_mult, 0.01);
  // Both flags are cleared, since with wfpr still set and the ping this old the next frame would
  // turn lagging on again.
  m.clock.lagging = false;
  m.net.wfpr = false;
  g.frame(16);
  EXPECT_NEAR(m.clock.lag_mult, 0.06, 1e-12);
  // 0.06 plus 19 steps of 0.05 would be 1.01, so the last step also checks the cap at 1.
  for (int i = 0; i < 19; i++) g.frame(16);
  EXPECT_DOUBLE_EQ(m.clock.lag_mult, 1);
  // The simulation slows by the factor.
  m.clock.lagging = true;
  // A 16 ms online frame is a step of 2, and one lagging frame brings the factor from 1 to 0.85,
  // so the simulation moves by 1.7.
  g.frame(16);
  EXPECT_NEAR(m.clock.trace_vfr, 2 * 0.85, 1e-12);
  // While a skin is being chosen the factor stands still, even though lagging is still set.
  m.screens.choosing_skin = true;
  double before = m.clock.lag_mult;
  g.frame(16);
  EXPECT_EQ(m.clock.lag_mult, before);
}

// etm shrinks by 0.993 for each whole tick crossed, not for each frame, so the result does not
// depend on how ticks are split over frames.
TEST(FrameClock, EtmDecay) {
  TestGame g;
  g.m->clock.etm = 90;
  g.m->clock.vfrb = 7;
  g.m->etmDecay();
  EXPECT_NEAR(g.m->clock.etm, 90 * std::pow(0.993, 7), 1e-9);
  EXPECT_NEAR(g.m->clock.etm, 85.7, 0.05);
}

// Spot checks at the ends and at a few inner entries, where an index shifted by one would show.
// rfas falls along a half cosine from 1 at index 0 to 0 at index 41.
TEST(Tables, EasingTables) {
  TestGame g;
  Main& m = *g.m;
  EXPECT_DOUBLE_EQ(m.tables.rfas[0], 1);
  EXPECT_NEAR(m.tables.rfas[1], 0.9985, 1e-4);
  EXPECT_NEAR(m.tables.rfas[3], 0.9868, 1e-4);
  EXPECT_NEAR(m.tables.rfas[41], 0, 1e-15);
  EXPECT_NEAR(m.tables.rfas[40], 0.0015, 1e-4);
  EXPECT_DOUBLE_EQ(m.tables.hfas[0], 1);
  EXPECT_NEAR(m.tables.lfas[127], 0, 1e-15);
  // afas counts from its far end: entry 10 has 15 of 25 steps left, which gives about 0.65.
  double d = m.tables.afas[10];
  EXPECT_NEAR(d, 0.5 * (1 - std::cos(kPi * 15 / 25)), 1e-12);
  // vfas blends two curves: e is the plain cosine ease with 30 of 61 steps left, and the entry
  // lies halfway between e and the same ease applied to e again.
  double e = 0.5 * (1 - std::cos(kPi * 30 / 61));
  EXPECT_NEAR(m.tables.vfas[31], e + (0.5 * (1 - std::cos(kPi * e)) - e) * 0.5, 1e-12);
  EXPECT_NEAR(m.tables.etm_mults[79], std::pow(0.993, 79), 1e-12);
  // A full turn is 65536 entries, so 16384 is a quarter turn, where the cosine is 0 and the sine
  // 1.
  EXPECT_NEAR(m.tables.angx[16384], 0, 1e-12);
  EXPECT_NEAR(m.tables.angy[16384], 1, 1e-12);
  // The row is y and the column x, both with 128 standing for zero: x at its largest with y zero
  // is angle 0, and the reverse is a quarter turn.
  EXPECT_NEAR(m.tables.at2lt[128 * 256 + 255], 0, 1e-12);
  EXPECT_NEAR(m.tables.at2lt[255 * 256 + 128], kPi / 2, 1e-12);
  // Indices are in sixteenths of a unit with y in the row, so 3 and 4 units give the 3-4-5
  // triangle's 5.
  EXPECT_NEAR(m.tables.dist16t[(3 * 16) * 256 + 4 * 16], 5, 0.05);
}

TEST(Tables, AngleIndexWrapsAndIsSafe) {
  EXPECT_EQ(angIndex(0), 0);
  EXPECT_EQ(angIndex(-1e-9), 0);  // truncates toward zero
  // -0.001 of a radian is -10.43 steps of 65536 to the turn; truncation makes it -10, which wraps
  // to 65526.
  EXPECT_EQ(angIndex(-0.001), 65536 - 10);
  EXPECT_EQ(angIndex(kPi2), 0);
  EXPECT_EQ(angIndex(kPi), 32768);
  EXPECT_EQ(angIndex(NAN), 0);
  EXPECT_EQ(angIndex(INFINITY), 0);
  EXPECT_EQ(angIndex(-INFINITY), 0);
  // Huge finite angles wrap modulo 2^32 exactly.
  EXPECT_EQ(wrapTrunc32(4294967296.0 + 5.7), 5u);
  EXPECT_EQ(wrapTrunc32(-1.0), 0xFFFFFFFFu);
  // A direct cast of 1e300 to an integer is undefined in C++, so the expected value comes from
  // fmod, which is exact.
  EXPECT_EQ(wrapTrunc32(1e300), static_cast<uint32_t>(std::fmod(1e300, 4294967296.0)));
  EXPECT_EQ(clampTrunc(NAN), 0);
  EXPECT_EQ(clampTrunc(1e20), 2147483647);
}

// The wrapping shared with our server: always inside its range, even for a remainder that rounds up to
// a full turn or for values that are not numbers.
TEST(Tables, AngleWrappingStaysInRange) {
  // -1e-17 is the awkward one: doubles near a full turn are too coarse to hold the difference, so
  // adding a turn gives exactly kPi2, which the range 0 to kPi2 excludes. It has to come out as 0.
  const double cases[] = {0, -1e-17, kPi2, -kPi2, 7 * kPi2 + 0.25, -0.25, 1e300, NAN, INFINITY, -INFINITY};
  for (double a : cases) {
    const double w = wrap2pi(a), d = wrapPi(a);
    EXPECT_GE(w, 0) << a;
    EXPECT_LT(w, kPi2) << a;
    EXPECT_GT(d, -kPi) << a;
    EXPECT_LE(d, kPi) << a;
  }
  EXPECT_EQ(wrap2pi(-1e-17), 0);
  EXPECT_NEAR(wrap2pi(-0.25), kPi2 - 0.25, 1e-12);
  EXPECT_NEAR(wrapPi(kPi2 - 0.25), -0.25, 1e-12);
  EXPECT_EQ(wrap2pi(NAN), 0);
  EXPECT_EQ(wrapPi(INFINITY), 0);
}

// A change is written to disk by a frame that comes more than 1000 ms later. Two frames of 500 ms
// are not enough; the third makes it 1016 ms, writes the file and sets sso_lsmtm to -1, meaning
// nothing is waiting.
TEST(Store, RoundTripAndOneSecondFlush) {
  TestGame g;
  Main& m = *g.m;
  EXPECT_EQ(m.getSo("snakercv"), "");
  m.setSo("snakercv", "12");
  EXPECT_EQ(m.getSo("snakercv"), "12");
  std::string file = g.tp.dir + "/game.store";
  g.frame(500);
  g.frame(500);  // exactly 1000 ms: not yet
  EXPECT_FALSE(std::filesystem::exists(file));
  g.frame(16);
  ASSERT_TRUE(std::filesystem::exists(file));
  EXPECT_EQ(m.settings.sso_lsmtm, -1);
  // A new run reads it back.
  FileStoreProvider again(g.tp.dir);
  // A second provider is needed to read the disk, because handles of one provider share their data
  // in memory.
  auto s = again.open("game");
  EXPECT_EQ(s->get("snakercv").value_or(""), "12");
}

TEST(Store, HandlesOfOneNameShareData) {
  vormel::test::TestPlatform tp;
  auto a = tp.stores.open("game");
  auto b = tp.stores.open("game");
  a->set("best_score", "40");
  b->set("did_rate_prompt", "1");
  // Flushing one handle must write the other's keys too; with separate copies, a flush through b
  // would lose best_score.
  ASSERT_TRUE(b->flush());
  FileStoreProvider fresh(tp.dir);
  auto c = fresh.open("game");
  EXPECT_EQ(c->get("best_score").value_or(""), "40");
  EXPECT_EQ(c->get("did_rate_prompt").value_or(""), "1");
}

TEST(Store, DamagedFilesAreNotTrustedWhole) {
  // The second pair carries the characters that separate keys, values and lines, so it comes back
  // intact only if both sides are escaped.
  std::map<std::string, std::string> data = {{"best_score", "123"}, {"k=\n\\", "v\r=\\n"}};
  std::string good = FileStore::serialize(data);
  std::map<std::string, std::string> out;
  ASSERT_TRUE(FileStore::parse(good, out));
  EXPECT_EQ(out, data);
  // No cut short file verifies, and what it gives is whole lines of the data, never a cut value.
  for (size_t n = 0; n < good.size(); n++) {
    EXPECT_FALSE(FileStore::parse(good.substr(0, n), out)) << n;
    for (auto& [k, v] : out) EXPECT_TRUE(data.count(k) && data.at(k) == v) << n;
  }
  std::string flipped = good;
  // One changed digit makes parse return false, yet the readable lines are still handed out, here
  // with 923 for 123. A caller has to look at the return value before relying on the contents.
  flipped[flipped.find("123")] = '9';
  EXPECT_FALSE(FileStore::parse(flipped, out));
  EXPECT_EQ(out.at("best_score"), "923");
  // A store whose folder cannot be made: open fails and Main carries on without one.
  vormel::test::TestPlatform tp;
  // A plain file stands where a folder is needed, so neither the folder below it nor a store file
  // can be made.
  std::ofstream(tp.dir + "/file") << "x";
  FileStoreProvider bad(tp.dir + "/file/sub");
  EXPECT_EQ(bad.open("game"), nullptr);
  // The store must be swapped before Main is constructed, and bad is declared before m so that it
  // outlives it.
  tp.pf.stores = &bad;
  Main m(tp.pf, nullptr, nullptr, true, false, false, true);
  m.setSo("a", "b");
  EXPECT_EQ(m.getSo("a"), "");
  // A store file that cannot be replaced: flush reports failure, nothing crashes.
  FileStore blocked(tp.dir + "/file/game.store");
  blocked.set("a", "b");
  EXPECT_FALSE(blocked.flush());
}

TEST(Store, NumericTextRule) {
  // numeric: the decimal form of a number; skin: also whole and not negative, as a stored skin must be
  struct Case {
    const char* s;
    bool numeric, skin;
  } cases[] = {{"12", true, true},     {"0", true, true},      {"-3", true, false},    {"1.5", true, false},
               {"2.5", true, false},   {"-1", true, false},    {"012", false, false},  {"12a", false, false},
               {"", false, false},     {"abc", false, false},  {"1.50", false, false}, {" 1", false, false},
               {"+1", false, false},   {"1e3", false, false},  {"1e2", false, false},  {"Infinity", false, false},
               {"-0", false, false},   {"1.", false, false},   {"-", false, false},    {"300", true, true},
               {"100000000000000000000", true, true},          {"0100000000000000000000", false, false}};
  // Text counts as numeric only in the plain form a number would be printed in, which rules out
  // leading zeros, a plus sign, exponents, trailing zeros and -0. The 21-digit case is larger than
  // a 64-bit integer can hold, so the rule cannot rest on converting to one.
  for (auto c : cases) {
    EXPECT_EQ(Main::isNumericText(c.s), c.numeric) << '"' << c.s << '"';
    EXPECT_EQ(Main::isSkinText(c.s), c.skin) << '"' << c.s << '"';
  }
}

// The length table has mscps + 2049 entries, and those past the last computed one repeat it, so a
// snake somewhat longer than mscps still finds a value.
TEST(Entities, LengthTables) {
  TestGame g;
  Main& m = *g.m;
  m.setMscps(411);
  EXPECT_DOUBLE_EQ(m.world.fmlts[0], 1);
  EXPECT_EQ(m.world.fmlts[411], m.world.fmlts[410]);
  EXPECT_EQ(m.world.fmlts[2000], m.world.fmlts[410]);
  EXPECT_EQ(m.world.fmlts.size(), 411u + 2049);
  EXPECT_DOUBLE_EQ(m.world.fpsls[1], 1);
  const double* data = m.world.fmlts.data();
  m.setMscps(411);
  EXPECT_EQ(m.world.fmlts.data(), data);  // nothing rebuilt
  struct Case {
    int sct;
    double fam;
    int len;
  } cases[] = {{2, 0, 10}, {10, 0, 133}, {20, 0, 296}, {100, 0, 2029}, {2, 0.5, 17}};
  for (auto c : cases) EXPECT_EQ(static_cast<int>(m.displayedLength(c.sct, c.fam)), c.len) << c.sct;
  m.setMscps(300);
  EXPECT_EQ(static_cast<int>(m.displayedLength(2, 0)), 10);
  // Beyond the tables the last entry holds.
  EXPECT_EQ(m.displayedLength(300 + 5000, 0), m.displayedLength(300 + 2048, 0));
  // With mscps at 0 nearly every length lies outside the computed part, and -5 lies below the
  // table; both must still give a finite number.
  m.setMscps(0);  // a short setup message
  EXPECT_TRUE(std::isfinite(m.displayedLength(50, 0.5)));
  EXPECT_TRUE(std::isfinite(m.displayedLength(-5, 0)));
}

// New snakes go to the front of the list and into the id map. A skin number beyond the known
// patterns is reduced: 45 becomes 5, its remainder by 8.
TEST(Entities, NewSnakeAndScale) {
  TestGame g;
  Main& m = *g.m;
  auto s = m.newSnake(7, 100, 200, 45, 1.0, nullptr);
  EXPECT_EQ(s->rcv, 5);
  EXPECT_EQ(m.world.os.at(7), s);
  EXPECT_EQ(m.world.snakes.front(), s);
  EXPECT_GE(s->rr, 255 == m.tables.rrs[s->cv] ? 255 : m.tables.rrs[s->cv]);
  // Each snake's red lies between its colour's table value and 19 above that, never past 255, and
  // cs packs the three channels into one number.
  EXPECT_LE(s->rr, std::min(255, m.tables.rrs[s->cv] + 19));
  EXPECT_EQ(s->cs, s->rr * 65536 + s->gg * 256 + s->bb);
  SnakeBody pts;
  for (int i = 0; i < 3; i++) pts.push_back();
  // One of the three points is already dying, and the snake's sct comes out as 2.
  pts[0].dying = true;
  auto t = m.newSnake(8, 0, 0, 3, 0, &pts);
  EXPECT_EQ(t->sct, 2);
  EXPECT_EQ(m.world.snakes.front(), t);
  struct Case {
    int sct;
    double sc, lsz, scang;
  } cases[] = {{2, 1, 29, 1}, {532, 6, 174, 0.13 + 0.87 / 36}, {900, 6, 174, 0.13 + 0.87 / 36},
               {100, 1 + 98 / 106.0, 29 * (1 + 98 / 106.0), -1}};
  // Scale is 1 + (sct - 2) / 106, capped at 6: 532 gives 1 + 530 / 106 = 6 exactly, and 900 stays
  // there. lsz is 29 times the scale, and scang at scale 6 is 0.13 + 0.87 times (1/6) squared. The
  // entry with -1 has to stay last, because its scang is checked after the loop from the state it
  // leaves.
  for (auto c : cases) {
    t->sct = c.sct;
    m.setScale(*t);
    EXPECT_NEAR(t->sc, c.sc, 1e-12);
    EXPECT_NEAR(t->lsz, c.lsz, 1e-9);
    if (c.scang >= 0) EXPECT_NEAR(t->scang, c.scang, 1e-12);
  }
  EXPECT_NEAR(t->scang, 0.13 + 0.87 * std::pow((7 - t->sc) / 6, 2), 1e-12);
  EXPECT_NEAR(t->sc, 1.9245, 1e-4);
  m.bsep = 8.5;
  m.cam.gsc = 0.5;
  t->sct = 2;
  m.setScale(*t);
  EXPECT_DOUBLE_EQ(t->wsep, 9);
  t->sct = 10;
  t->fam = 1.7;
  m.snl(*t);
  // The fraction counts for at most one whole part, so 10 with 1.7 gives 11 and not 11.7.
  EXPECT_DOUBLE_EQ(t->tl, 11);
}

TEST(Entities, LengthChangeEasesOnlyInView) {
  TestGame g;
  Main& m = *g.m;
  auto s = m.newSnake(1, 0, 0, 0, 0, nullptr);
  s->sct = 10;
  m.snl(*s);
  EXPECT_EQ(s->fl, 0);  // off screen it jumps
  s->iiv = true;
  s->sct = 12;
  m.snl(*s);
  // The target length moves to 12 at once and fl takes up the opposite difference, so 12 - 2 still
  // draws 10; the offset then has 128 ticks to ease out.
  EXPECT_DOUBLE_EQ(s->tl, 12);
  EXPECT_DOUBLE_EQ(s->fl, -2);  // drawn length stands still at first
  EXPECT_EQ(s->fltg, 128);
}

TEST(Entities, FoodPreyAndSwapRemoval) {
  TestGame g;
  Main& m = *g.m;
  // Plain pointers that own nothing: they serve for comparing, and made[3] must not be followed
  // once that pellet is removed.
  std::vector<Food*> made;
  for (int i = 0; i < 8; i++) made.push_back(m.newFood(i, i, 10, i == 1, 27 + i).get());
  EXPECT_EQ(m.world.foods_cm1, 7);
  EXPECT_EQ(made[0]->cv, 1);  // colour modulo 26
  EXPECT_EQ(made[1]->rsp, 2);
  EXPECT_EQ(made[0]->cv2, 0);
  EXPECT_EQ(made[0]->rad, 0.000001);
  // Removal moves the last pellet into the gap and empties its old slot, so order is not kept.
  // foods_cm1 is the index of the last pellet, one less than the count, and -1 when there are
  // none.
  m.removeFoodAt(3);
  EXPECT_EQ(m.world.foods_cm1, 6);
  EXPECT_EQ(m.world.foods[3].get(), made[7]);
  EXPECT_EQ(m.world.foods[7], nullptr);
  auto p = m.newPrey(5, 1, 2, 9, 30, 2, 1.5, 0.5, 3);
  EXPECT_EQ(p->cv, 4);
  EXPECT_EQ(m.world.preys_cm1, 0);
  EXPECT_EQ(p->wang, 1.5);
  EXPECT_EQ(p->ang, 0.5);
}

// end_pos is the number of bodies waiting and len the number of slots ever made. Taking a body
// lowers only end_pos, so adding one afterwards fills a slot that already exists.
TEST(Entities, BodyPoolIsLastInFirstOut) {
  SnakePointDeadpool pool;
  EXPECT_EQ(pool.get().records(), 0u);
  SnakeBody a, b;
  a.push_back();
  b.push_back();
  const SnakePoint* pa = a.data();
  const SnakePoint* pb = b.data();
  pool.add(std::move(a));
  pool.add(std::move(b));
  EXPECT_TRUE(a.empty() && b.empty());  // moved from: no points left pointing into records it lost
  EXPECT_EQ(a.records(), 0u);
  EXPECT_EQ(pool.len, 2);
  SnakeBody got = pool.get();
  EXPECT_TRUE(got.empty());  // handed out empty, records kept
  // A reused record is reset as it is pushed, so nothing of the former snake shows; the equal data
  // pointers prove that the storage is the same.
  EXPECT_EQ(got.push_back().xx, 0);
  EXPECT_EQ(got.data(), pb);
  SnakeBody back = pool.get();
  EXPECT_EQ(back.push_back().yy, 0);
  EXPECT_EQ(back.data(), pa);
  EXPECT_EQ(pool.end_pos, 0);
  pool.add(std::move(back));
  EXPECT_EQ(pool.len, 2);  // slot reused
  EXPECT_EQ(pool.end_pos, 1);
  pool.add(SnakeBody{});  // nothing to keep
  EXPECT_EQ(pool.end_pos, 1);
}

// The body as a sliding window: points keep their order through every move of the window, and a body
// that adds one point for each one it drops settles on a fixed set of records and easing lists.
TEST(Entities, BodyWindowKeepsOrderAndRecords) {
  SnakeBody b;
  std::deque<double> want;
  double next = 0;
  size_t records = 0;
  const Ease* eases = nullptr;
  for (int step = 0; step < 5000; step++) {
    SnakePoint& p = b.push_back();
    EXPECT_EQ(p.eiu, 0);
    EXPECT_FALSE(p.dying);
    p.xx = next;
    if (p.es.empty()) p.es.resize(4);  // as addEasing leaves it
    want.push_back(next++);
    // From step 300 on each push is matched by a pop, so the window peaks at 301 points and rests
    // at 300.
    if (step >= 300) {
      b.pop_front();
      want.pop_front();
    }
    // By step 1000 the window has settled, so the record count and one easing list's address are
    // noted for comparison after 4000 more steps.
    if (step == 1000) {
      records = b.records();
      eases = b.front().es.data();
    }
    ASSERT_EQ(b.size(), want.size());
    if (step % 97 != 0) continue;
    for (size_t i = 0; i < b.size(); i++) ASSERT_EQ(b[i].xx, want[i]) << step << " " << i;
  }
  EXPECT_EQ(b.records(), records);
  EXPECT_LE(b.records(), 2 * 301u);
  // The easing list met at step 1000 still belongs to one of the records.
  bool found = false;
  // The window may begin partway into the storage, where counting records() onward from its start
  // would run past the end; moving it to the front makes the loop below valid.
  b.reserve(b.records());  // the window to the front, all records before the end
  for (size_t i = 0; i < b.records(); i++) found |= (i < b.size() ? b[i] : b.data()[i]).es.data() == eases;
  EXPECT_TRUE(found);
  for (size_t i = 0; i < b.size(); i++) ASSERT_EQ(b[i].xx, want[i]);

  // Faded retiring points go wherever they are; the rest keep their order.
  for (size_t i = 0; i < b.size(); i++) {
    // Only points that are dying and have da above 1 are dropped: indices 0 to 9 and the multiples
    // of 14 from 14 to 294, 31 of the 300. Multiples of 7 that are not multiples of 14 are dying
    // but unfaded and must stay.
    b[i].dying = i < 20 || i % 7 == 0;
    b[i].da = i < 10 || i % 14 == 0 ? 1.5 : 0.5;
  }
  std::vector<double> left;
  for (size_t i = 0; i < b.size(); i++)
    if (!(b[i].dying && b[i].da > 1)) left.push_back(b[i].xx);
  b.dropFaded();
  ASSERT_EQ(b.size(), left.size());
  for (size_t i = 0; i < b.size(); i++) EXPECT_EQ(b[i].xx, left[i]);
}

TEST(Entities, ResetGameClearsTheWorld) {
  TestGame g;
  Main& m = *g.m;
  auto s = m.newSnake(3, 0, 0, 0, 0, nullptr);
  m.world.snake = s;
  auto f = m.newFood(1, 1, 5, false, 0);
  f->eaten_by = s;
  s->target_food = f;
  // Snake and pellet hold each other by shared pointers, so dropping the world's references alone
  // would never free them. The weak pointers watch this, and the local handles are released first
  // so that they don't keep either alive.
  std::weak_ptr<Snake> ws = s;
  std::weak_ptr<Food> wf = f;
  s.reset();
  f.reset();
  m.cam.gsc = 0.5;
  m.clock.lag_mult = 0.3;
  m.world.playing = m.net.connected = m.world.single_player = true;
  m.resetGame();
  EXPECT_TRUE(ws.expired());  // the eater/target cycle does not survive
  // The pellet's record waits in the pool for the next game's pellets, holding nothing.
  ASSERT_FALSE(wf.expired());
  EXPECT_EQ(wf.lock()->eaten_by, nullptr);
  EXPECT_EQ(wf.use_count(), 1);
  ASSERT_EQ(m.world.food_pool.size(), 1u);
  EXPECT_EQ(m.world.food_pool[0], wf.lock());
  EXPECT_EQ(m.cam.gsc, 1.01);
  EXPECT_EQ(m.clock.lag_mult, 1);
  EXPECT_EQ(m.world.foods_cm1, -1);
  EXPECT_TRUE(m.world.os.empty());
  EXPECT_FALSE(m.world.playing || m.net.connected || m.world.single_player);
}

// Every group's per-game part, compared whole: a field added to a part is covered without a word here.
bool perGameEqual(const Main& a, const Main& b, std::string& which) {
  // Each cast narrows a group to its per-game base, so that part's own comparison is used and the
  // fields meant to outlive a game are left out.
  const std::pair<const char*, bool> parts[] = {
      {"net", static_cast<const Main::NetPerGame&>(a.net) == b.net},
      {"input", static_cast<const Main::InputPerGame&>(a.input) == b.input},
      {"world", static_cast<const Model::WorldPerGame&>(a.world) == b.world},
      {"hud", static_cast<const Main::HudPerGame&>(a.hud) == b.hud},
      {"clock", static_cast<const Model::ClockPerGame&>(a.clock) == b.clock},
      {"cam", static_cast<const Model::CameraPerGame&>(a.cam) == b.cam},
  };
  which.clear();
  for (auto [name, same] : parts)
    if (!same) which += std::string(which.empty() ? "" : " ") + name;
  return which.empty();
}

TEST(Reset, PerGameStateStartsAfreshAndTheRestIsKept) {
  TestGame fresh, g;
  Main& m = *g.m;
  std::string which;
  ASSERT_TRUE(perGameEqual(m, *fresh.m, which)) << which;
  m.playOffline();
  for (int i = 0; i < 150; i++) g.frame(16);
  m.startTouch(7, 900, 300);  // a finger down, boosting, an online session's flags
  m.setAcceleration(true);
  m.net.connected = m.net.wfpr = m.net.snake_md = m.net.want_close_socket = true;
  m.net.lsang = 77;
  m.clock.lagging = true;
  m.clock.lag_mult = 0.4;
  // Makes sure playing really changed the per-game state; otherwise the equality after the reset
  // would prove nothing.
  ASSERT_FALSE(perGameEqual(m, *fresh.m, which));
  ASSERT_GT(m.world.snakes.size(), 1u);
  ASSERT_FALSE(m.input.fingers.empty());

  // What must survive a reset, as it was before.
  auto kept = [](const Main& k) {
    // make_tuple copies the values, so the tuple taken before the reset is not altered by it.
    return std::make_tuple(k.net.lsang, k.net.sang, k.net.lsxm, k.net.lsym, k.net.last_e_mtm, k.net.last_accel_mtm,
                           k.net.protocol_version, k.net.my_nick, k.clock.etm, k.clock.fr, k.clock.lptm,
                           k.cam.view_xx, k.cam.view_yy, k.cam.fvpos, k.world.grd, k.world.fmlts,
                           k.world.final_score, k.input.control_mode, k.input.ltxx, k.settings.sso.get());
  };
  const auto before = kept(m);
  size_t bodies = 0;
  // Only bodies that own records are counted, because the pool turns away empty ones.
  for (auto& s : m.world.snakes) bodies += s->pts.records() > 0;
  const int pooled = m.world.points_dp.end_pos;

  m.resetGame();
  EXPECT_TRUE(perGameEqual(m, *fresh.m, which)) << which;
  EXPECT_TRUE(kept(m) == before);
  EXPECT_EQ(m.world.points_dp.end_pos, pooled + static_cast<int>(bodies));  // every body waits in the pool
}

TEST(Skins, PatternsAndColours) {
  TestGame g;
  Main& m = *g.m;
  EXPECT_EQ(m.newSnake(1, 0, 0, 39, 0, nullptr)->cv, 7);
  EXPECT_EQ(m.newSnake(2, 0, 0, 255, 0, nullptr)->rcv, 7);
  EXPECT_EQ(m.tables.rbcs_pre[19], std::vector<int>{9});
  EXPECT_EQ(m.tables.rbcs_pre[21].size(), 26u);
  EXPECT_EQ(m.tables.rbcs_pre[9].size(), 20u);
  EXPECT_EQ(m.tables.rbcs_pre[34].size(), 18u);
  // Pattern lengths for skins 9 to 38 in order, so skin i is at i - 9.
  int lens[] = {20, 15, 15, 15, 15, 14, 9, 14, 14, 14, 1, 10, 26, 21, 21, 18, 21, 1, 1, 21, 10, 8, 2, 2, 3, 18, 8, 8, 1, 1};
  for (int i = 9; i <= 38; i++) EXPECT_EQ(static_cast<int>(m.tables.rbcs_pre[i].size()), lens[i - 9]) << i;
  auto s = m.newSnake(3, 0, 0, 38, 0, nullptr);
  int shade = s->cs;
  // Changing the skin replaces the pattern and the arrow colour but leaves the shade chosen at
  // creation.
  m.setSkin(*s, 0);
  EXPECT_EQ(s->rbcs, std::vector<int>{0});
  EXPECT_EQ(s->arrow_color, 0xD0A0FF);
  EXPECT_EQ(s->cs, shade);
  EXPECT_EQ(arrowColorOf(9), 0xFFFFFF);  // 64 + 191.25 = 255.25 -> 255
}

// A correction is entered as a negative offset that fades over the 42 entries of rfas, and later
// corrections add to what is left of earlier ones. After 21 ticks about 4.81 of the first 10
// remains, so a second 10 makes -14.81.
TEST(Smoothing, CorrectionsAddUpAndEaseOut) {
  TestGame g;
  Main& m = *g.m;
  std::array<double, 42> ring{};
  int p = 0, t = 0;
  double off = 0;
  ringAdd1(ring.data(), 10, 42, m.tables.rfas.data(), p, t, off, true);
  EXPECT_DOUBLE_EQ(off, -10);
  for (int i = 0; i < 21; i++) ringAdvance1(ring.data(), 42, 1, p, t, off);
  ringAdd1(ring.data(), 10, 42, m.tables.rfas.data(), p, t, off, true);
  EXPECT_NEAR(off, -10 * m.tables.rfas[21] - 10, 1e-9);
  EXPECT_NEAR(off, -14.8, 0.1);
  for (int i = 0; i < 41; i++) ringAdvance1(ring.data(), 42, 1, p, t, off);
  EXPECT_NE(off, 0);
  // The 42nd tick brings the count to 0, but the offset is cleared and the count set to -1 only by
  // the next call, even one with no ticks.
  ringAdvance1(ring.data(), 42, 1, p, t, off);
  EXPECT_EQ(t, 0);
  ringAdvance1(ring.data(), 42, 0, p, t, off);  // a frame without ticks ends it
  EXPECT_EQ(t, -1);
  EXPECT_EQ(off, 0);
  // Advancing by 3 reads the third slot.
  std::array<double, 42> r2{};
  int p2 = 0, t2 = 0;
  double o2 = 0;
  ringAdd1(r2.data(), 1, 42, m.tables.rfas.data(), p2, t2, o2, true);
  double third = r2[2];
  ringAdvance1(r2.data(), 42, 3, p2, t2, o2);
  EXPECT_EQ(o2, third);
  // Three ticks in one call move the position to 3 and leave 42 - 3 = 39, skipping the two slots
  // between.
  EXPECT_EQ(p2, 3);
  EXPECT_EQ(t2, 39);
}

TEST(Startup, MadeUpLeaderboardAndBotNames) {
  TestGame g;
  Main& m = *g.m;
  // Fifty invented entries plus the player's own, which has an empty name and score 0. As the
  // first fifty must score at least 75, the player's is the last.
  ASSERT_EQ(m.offline.fake_top.size(), 51u);
  EXPECT_EQ(m.offline.fake_top[m.offline.fake_me].n, "");
  EXPECT_EQ(m.offline.fake_top[m.offline.fake_me].v, 0);
  // Names given to the leaderboard are taken out of the pool, so the two together make 2390 and no
  // bot can share a listed name.
  EXPECT_EQ(m.offline.fake_names.size() + 50, 2390u);
  for (int i = 0; i < 50; i++) {
    auto& e = m.offline.fake_top[i];
    EXPECT_GE(e.v, 75);
    EXPECT_LT(e.v, 325);
    EXPECT_GE(e.cv, 0);
    EXPECT_LE(e.cv, 7);
    EXPECT_EQ(std::count(m.offline.fake_names.begin(), m.offline.fake_names.end(), e.n), 0) << e.n;
  }
  for (auto& n : m.offline.fake_names) {
    EXPECT_GE(n.size(), 1u);
    EXPECT_LE(n.size(), 24u);
    for (unsigned char c : n) EXPECT_TRUE(c >= 32 && c <= 126 && c != '`') << n;
  }
}

TEST(Startup, FiltersAtOnceServerListAfter666ms) {
  // Notes each address and never answers, so startup is seen as it runs before any reply. The
  // returned ids start at 1.
  struct RecordingHttp : Http {
    std::vector<std::string> urls;
    uint64_t get(const std::string& url, Done, Failed, size_t) override {
      urls.push_back(url);
      return urls.size();
    }
    void cancel(uint64_t) override {}
    void poll() override {}
  } http;
  test::TestPlatform tp;
  tp.pf.http = &http;
  Main m(tp.pf, nullptr, nullptr, true, false, false, true);
  ASSERT_EQ(http.urls.size(), 1u);
  EXPECT_NE(http.urls[0].find("/filters.txt"), std::string::npos);
  // One millisecond short of 666 the timer must do nothing; the next one brings the second
  // request.
  tp.clock.t += 665;
  tp.timer.fire();
  EXPECT_EQ(http.urls.size(), 1u);
  tp.clock.t += 1;
  tp.timer.fire();
  ASSERT_EQ(http.urls.size(), 2u);
  EXPECT_NE(http.urls[1].find("/servers.txt"), std::string::npos);
}

TEST(Automation, ScriptAndDump) {
  std::vector<std::string> errors;
  // Five kinds of line: a plain command, a comment, a blank, a bad time that gives the single
  // error, and one ending in a carriage return that must not stick to the verb. The text after
  // type stays one argument with both its spaces.
  auto cmds = parseScript("at 100 tap 5 6\n# note\n\nat 2x dump a\nat 300 type hello  world\nat 400 quit\r\n", errors);
  ASSERT_EQ(cmds.size(), 3u);
  EXPECT_EQ(cmds[0].verb, "tap");
  EXPECT_EQ(cmds[0].args, (std::vector<std::string>{"5", "6"}));
  EXPECT_EQ(cmds[1].args[0], "hello  world");
  EXPECT_EQ(cmds[2].verb, "quit");
  EXPECT_EQ(errors.size(), 1u);
  TestGame g;
  auto s = g.m->newSnake(1, 0.1, 2, 0, 0, nullptr);
  s->nick = std::string("a\"\\\x01\xff", 5);
  g.m->world.snake = s;
  std::string j = dumpJson(*g.m);
  // Quotes, backslashes and control characters are escaped, and the lone byte 0xFF is read as
  // Latin-1 and written as the two UTF-8 bytes C3 BF, which keeps the output valid.
  EXPECT_NE(j.find("\"nick\":\"a\\\"\\\\\\u0001\xc3\xbf\""), std::string::npos) << j;
  EXPECT_NE(j.find("\"xx\":0.1,"), std::string::npos);
  EXPECT_NE(j.find("\"own\":true"), std::string::npos);
}
