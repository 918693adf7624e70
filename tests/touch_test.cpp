/*
 * Drives Main's touch handling with simulated fingers and checks what reaches steering, boosting,
 * the on-screen buttons and the control layout. Presses, moves and lifts go through startTouch,
 * trackTouch and endTouch, and their effects are read back from the shared m->input, m->net and
 * m->world state. Fades and easing advance only when frames run, while tap timing depends on the
 * clock, so the tests move the two separately. Touches count only after the first eight frames,
 * which the TouchGame fixture runs before handing over.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "platform/touch.h"
#include "test_platform.h"

using namespace vormel;
using vormel::test::TestGame;

namespace {

// An 800 × 480 stage: one game unit per pixel, the screen centre at (400, 240).
struct TouchGame : TestGame {
  // The base is told not to create the root, because the screen size must be in place before
  // rootCreated works out the layout. The mode is set afterwards, since rootCreated reads the
  // stored one.
  explicit TouchGame(int mode = 2, int w = 800, int h = 480) : TestGame(false) {
    tp.pf.screen_w = w;
    tp.pf.screen_h = h;
    m->rootCreated();
    // The title screen's own buttons stay out of these tests; they register fake ones.
    m->input.touch_buttons.clear();
    m->input.control_mode = mode;
    for (int i = 0; i < 8; i++) frame(16);
  }
  // Offline sets single_player and online sets connected; a double tap needs one of the two before
  // it boosts. The snake is listed in world.snakes as well as being the player's own.
  void play(bool offline = true) {
    m->world.snake = m->newSnake(1, 1000, 1000, 0, 0, nullptr);
    m->world.snakes.push_back(m->world.snake);
    m->world.single_player = offline;
    m->net.connected = !offline;
    m->world.playing = true;
  }
  void down(int64_t id, double x, double y) { m->startTouch(id, x, y); }
  void move(int64_t id, double x, double y) { m->trackTouch(id, x, y); }
  void up(int64_t id, double x, double y) { m->endTouch(id, x, y); }
  // Moves the clock without running a frame, so tap gaps are exact and nothing eases or fades
  // meanwhile.
  void wait(double ms) { tp.clock.t += ms; }
};

// A screen button as the registry would hold it, recording what reached it.
struct FakeButton {
  Main::TouchButton tb;
  Main::TouchRect box;
  std::vector<std::string> calls;
  // The callbacks capture this and the registry holds a pointer to tb, so a button has to stay
  // where it is while registered.
  explicit FakeButton(Main::TouchRect r) : box(r) {
    tb.bounds = [this] { return box; };
    tb.touchDown = [this](Main::TouchRegion& g) { calls.push_back(g.inside ? "down in" : "down out"); };
    tb.touchMove = [this](Main::TouchRegion& g) { calls.push_back(g.inside ? "move in" : "move out"); };
    tb.touchUp = [this](Main::TouchRegion& g) { calls.push_back(g.inside ? "up in" : "up out"); };
  }
};

}  // namespace

TEST(Touch, IgnoredDuringTheFirstEightFrames) {
  TestGame g(false);
  g.tp.pf.screen_w = 800;
  g.tp.pf.screen_h = 480;
  g.m->rootCreated();
  g.m->input.control_mode = 1;
  g.m->world.snake = g.m->newSnake(1, g.m->world.grd, g.m->world.grd, 0, 0, nullptr);  // inside the arena: offline frames kill at the edge
  g.m->world.single_player = true;
  FakeButton b({0, 0, 800, 480});
  g.m->input.touch_buttons.push_back(&b.tb);
  for (int i = 0; i < 7; i++) g.frame(16);
  g.m->startTouch(0, 500, 241);
  EXPECT_FALSE(g.m->input.control_touch_down);
  EXPECT_EQ(g.m->input.xm, 0);
  EXPECT_TRUE(b.calls.empty());
  // The ignored touch is not remembered either, so it cannot become the first half of a double
  // tap.
  EXPECT_EQ(g.m->input.ltxx, 2147483647);
  g.frame(16);
  g.m->startTouch(0, 500, 241);
  EXPECT_TRUE(g.m->input.control_touch_down);
  EXPECT_EQ(b.calls, std::vector<std::string>{"down in"});
}

TEST(Touch, StagePixelsBecomeGameUnits) {
  // 1600 × 960 pixels: half a game unit per pixel.
  TouchGame g(1, 1600, 960);
  g.play();
  EXPECT_EQ(g.m->cam.mww2, 400);
  EXPECT_EQ(g.m->cam.mhh2, 240);
  // 1000 and 482 pixels become 500 and 241 units. Positions then snap to the nearest multiple of
  // 3, here 501 and 240, before the centre is taken off, which gives 101 and 0.
  g.down(5, 1000, 482);
  EXPECT_EQ(g.m->input.xm, 101);
  EXPECT_EQ(g.m->input.ym, 0);

  // A desktop host whose version text begins with "MAC" reports half the pixels.
  test::TestPlatform tp;
  tp.pf.os_version = "MAC OS X 10.15";
  tp.pf.screen_w = 1600;
  tp.pf.screen_h = 960;
  Main mac(tp.pf, nullptr, nullptr, true, false, false, true);
  mac.rootCreated();
  mac.input.control_mode = 1;
  for (int i = 0; i < 8; i++) {
    tp.clock.t += 16;
    mac.oef();
  }
  mac.world.snake = mac.newSnake(1, 1000, 1000, 0, 0, nullptr);
  mac.startTouch(5, 500, 241);
  EXPECT_EQ(mac.input.xm, 101);
  EXPECT_EQ(mac.input.ym, 0);
}

TEST(Touch, FollowTheFingerMode) {
  TouchGame g(1);
  g.play();
  g.down(3, 500, 241);
  EXPECT_EQ(g.m->input.xm, 101);
  EXPECT_EQ(g.m->input.ym, 0);
  EXPECT_TRUE(g.m->input.control_touch_down);
  EXPECT_EQ(g.m->input.control_touch_id, 3);
  // A second finger while the first is down does not take the control point.
  g.down(4, 100, 100);
  g.move(4, 120, 100);
  EXPECT_EQ(g.m->input.xm, 101);
  g.move(3, 400, 100);
  EXPECT_EQ(g.m->input.xm, -1);  // 400 rounds to 399
  EXPECT_EQ(g.m->input.ym, -141);
  g.up(3, 400, 100);
  EXPECT_FALSE(g.m->input.control_touch_down);
  // The point stays where the finger left it.
  EXPECT_EQ(g.m->input.ym, -141);
  // Boost and flip buttons do not exist in this mode: a touch at the top centre steers upwards.
  g.down(6, 400, 32);
  EXPECT_FALSE(g.m->input.flipped_controls);
  EXPECT_EQ(g.m->input.ym, 33 - 240);
  EXPECT_FALSE(g.m->input.boosting);
}

TEST(Touch, NoSteeringWithoutALiveSnake) {
  for (int mode : {1, 2, 3}) {
    TouchGame g(mode);
    g.down(1, 500, 241);
    EXPECT_FALSE(g.m->input.control_touch_down) << mode;
    EXPECT_TRUE(g.m->input.fingers.empty()) << mode;
    g.up(1, 500, 241);
    g.play();
    // A snake that is present but dead has to block steering just as having none does.
    g.m->world.snake->dead = true;
    g.down(2, 500, 241);
    EXPECT_FALSE(g.m->input.control_touch_down) << mode;
    EXPECT_TRUE(g.m->input.fingers.empty()) << mode;
    // The boost pad does not react either.
    g.down(7, g.m->cam.mww2 + g.m->input.bsx, g.m->cam.mhh2 + g.m->input.bsy);
    EXPECT_FALSE(g.m->input.boosting) << mode;
  }
}

TEST(Touch, ArrowModeDragsTheArrowAndFliesOffWhenLifted) {
  TouchGame g(2);
  g.play();
  g.m->input.twang = 0;
  g.m->cam.gsc = 1;
  // The arrow does not start under the finger: it starts 39 units from the centre along twang,
  // while sx and sy keep the finger's own offset, 300 - 400 and 200 - 240. Later moves shift the
  // arrow by the finger's travel.
  g.down(1, 300, 200);
  ASSERT_EQ(g.m->input.finger_count, 1);
  auto f = g.m->input.cur_finger;
  ASSERT_TRUE(f);
  EXPECT_TRUE(g.m->input.had_fingers);
  EXPECT_DOUBLE_EQ(f->xx, 39);
  EXPECT_DOUBLE_EQ(f->yy, 0);
  EXPECT_EQ(f->sx, -100);
  EXPECT_EQ(f->sy, -40);
  EXPECT_EQ(g.m->input.xm, 39);
  EXPECT_EQ(g.m->input.ym, 0);
  // 50 units up from wherever the finger went down.
  g.move(1, 300, 150);
  EXPECT_DOUBLE_EQ(f->xx, 39);
  EXPECT_DOUBLE_EQ(f->yy, -50);
  EXPECT_EQ(g.m->input.xm, 39);
  // The steering point is the arrow's position snapped to multiples of 3, so -50 becomes -51, and
  // twang is taken from the snapped point.
  EXPECT_EQ(g.m->input.ym, -51);
  EXPECT_DOUBLE_EQ(g.m->input.twang, std::atan2(-51, 39));
  EXPECT_LT(g.m->input.twang, 0);
  double heading = g.m->input.twang;
  g.up(1, 300, 150);
  // Lifting marks the finger dead but keeps it listed until it has faded; avx and avy form the
  // unit vector of the last heading.
  EXPECT_TRUE(f->dead);
  EXPECT_DOUBLE_EQ(f->avx, std::cos(heading));
  EXPECT_DOUBLE_EQ(f->avy, std::sin(heading));
  EXPECT_DOUBLE_EQ(g.m->input.twang, heading);
  // It flies off along the heading and fades away; the heading stays.
  f->a = 0.85;
  f->rx = f->xx;
  f->ry = f->yy;
  double x0, y0, x1, y1, ang;
  for (int i = 0; i < 20; i++) g.frame(16);
  Main::fingerArrowPose(*f, g.m->input.twang, x0, y0, ang);
  for (int i = 0; i < 20; i++) g.frame(16);
  Main::fingerArrowPose(*f, g.m->input.twang, x1, y1, ang);
  EXPECT_DOUBLE_EQ(ang, heading);
  EXPECT_NEAR(std::atan2(y1 - y0, x1 - x0), heading, 1e-9);
  // The bound of 400 frames makes a finger that never goes away fail the test instead of hanging
  // it.
  for (int i = 0; i < 400 && g.m->input.finger_count; i++) g.frame(16);
  EXPECT_EQ(g.m->input.finger_count, 0);
  EXPECT_DOUBLE_EQ(g.m->input.twang, heading);
}

TEST(Touch, ArrowModeStartsFurtherOutForBiggerSnakes) {
  TouchGame g(2);
  g.play();
  g.m->world.snake->sc = 2;
  g.m->cam.gsc = 0.5;
  g.m->input.twang = Main::pi1;  // left
  g.down(1, 100, 100);
  EXPECT_NEAR(g.m->input.cur_finger->xx, -39, 1e-9);
  EXPECT_EQ(g.m->input.xm, -39);
  EXPECT_EQ(g.m->input.ym, 0);
  EXPECT_DOUBLE_EQ(g.m->input.twang, Main::pi1);
}

TEST(Touch, OneLiveFingerAtATime) {
  TouchGame g(2);
  g.play();
  FakeButton b({0, 0, 300, 300});
  g.m->input.touch_buttons.push_back(&b.tb);
  g.down(1, 400, 400);
  EXPECT_EQ(b.calls.size(), 0u);
  // A second finger is ignored, even on a button.
  g.down(2, 100, 100);
  EXPECT_EQ(g.m->input.finger_count, 1);
  EXPECT_TRUE(b.calls.empty());
  double twang = g.m->input.twang;
  g.move(2, 300, 300);
  EXPECT_EQ(g.m->input.twang, twang);
  g.up(2, 300, 300);
  EXPECT_FALSE(g.m->input.fingers[0]->dead);
  // ... unless it hits the boost pad or the flip marker.
  g.down(3, g.m->cam.mww2 + g.m->input.bsx + 100, g.m->cam.mhh2 + g.m->input.bsy);
  EXPECT_TRUE(g.m->input.boosting);
  EXPECT_TRUE(g.m->net.snake_wmd);
  EXPECT_TRUE(g.m->world.snake->accelerating);
  g.up(3, 0, 0);
  EXPECT_FALSE(g.m->input.boosting);
  EXPECT_FALSE(g.m->net.snake_wmd);
  g.down(4, 400 + 39, 32);
  EXPECT_TRUE(g.m->input.flipped_controls);
  // Once the first finger lifts, a new one is taken and reaches the button.
  g.up(1, 400, 400);
  g.down(5, 100, 100);
  // The lifted finger is still fading, so it counts beside the new one; only a live finger blocks
  // a newcomer.
  EXPECT_EQ(g.m->input.finger_count, 2);
  EXPECT_EQ(g.m->input.cur_finger->touch_id, 5);
  EXPECT_EQ(b.calls, std::vector<std::string>{"down in"});
}

TEST(Touch, JoystickModeSteersFromTheStickAndMovesTheKnob) {
  TouchGame g(3);
  g.play();
  g.m->showControls();
  EXPECT_TRUE(g.m->input.joystick_knob.visible);
  EXPECT_EQ(g.m->input.jsx, -310);
  EXPECT_EQ(g.m->input.jsy, 150);
  EXPECT_EQ(g.m->input.joystick_knob.x, -310);
  g.down(1, 700, 100);
  EXPECT_EQ(g.m->input.xm, 299);
  EXPECT_EQ(g.m->input.ym, -141);
  // The knob sits 24 units from the stick's centre towards the snapped touch point; the finger's
  // much greater distance does not carry it further.
  g.move(1, 200, 300);
  double a = std::atan2(g.m->input.ym - g.m->input.jsy, g.m->input.xm - g.m->input.jsx);
  EXPECT_NEAR(g.m->input.joystick_knob.x, g.m->input.jsx + 24 * std::cos(a), 1e-9);
  EXPECT_NEAR(g.m->input.joystick_knob.y, g.m->input.jsy + 24 * std::sin(a), 1e-9);
  // 390 - 240 is 150, the same as jsy, so the angle is 0. Further down, 90 - 400 is -310, the same
  // as jsx. Both are multiples of 3, so snapping leaves them alone.
  g.move(1, 400, 390);  // straight right of the stick
  EXPECT_NEAR(g.m->input.joystick_knob.x, g.m->input.jsx + 24, 1e-9);
  EXPECT_NEAR(g.m->input.joystick_knob.y, g.m->input.jsy, 1e-9);
  g.move(1, 90, 90);  // straight up
  EXPECT_NEAR(g.m->input.joystick_knob.x, g.m->input.jsx, 1e-9);
  EXPECT_NEAR(g.m->input.joystick_knob.y, g.m->input.jsy - 24, 1e-9);
  g.up(1, 90, 90);
  EXPECT_FALSE(g.m->input.control_touch_down);
}

TEST(Touch, DoubleTap) {
  // The cases sit on both sides of each limit: the gap must be under 400 ms, taps 91 units apart
  // still pair and 92 do not, and the first tap may slide 40 units but not 41.
  struct Case {
    const char* what;
    double gap_ms, dx, slide;
    bool boosts;
  } cases[] = {
      {"300 ms, 50 units apart", 300, 50, 0, true},
      {"399 ms, 91 units apart", 399, 91, 0, true},
      {"450 ms apart", 450, 50, 0, false},
      {"400 ms apart", 400, 0, 0, false},
      {"92 units apart", 100, 92, 0, false},
      {"first tap slid 40 units", 300, 0, 40, true},
      {"first tap slid 41 units", 300, 0, 41, false},
  };
  for (int mode : {1, 2, 3})
    for (auto& c : cases) {
      TouchGame g(mode);
      g.play(mode != 3);  // online with setup received, and offline
      g.down(1, 300, 200);
      if (c.slide) g.move(1, 300, 200 + c.slide);
      g.up(1, 300, 200 + c.slide);
      EXPECT_FALSE(g.m->net.snake_wmd);
      g.wait(c.gap_ms);
      g.down(2, 300 + c.dx, 200);
      EXPECT_EQ(g.m->net.snake_wmd, c.boosts) << c.what << " mode " << mode;
      EXPECT_EQ(g.m->input.double_tap_accel, c.boosts) << c.what << " mode " << mode;
      // The time limit applies to the start of the second tap only; holding it keeps the boost
      // until it lifts.
      g.wait(1000);
      g.move(2, 300 + c.dx, 202);
      EXPECT_EQ(g.m->net.snake_wmd, c.boosts) << c.what << " held, mode " << mode;
      g.up(2, 300 + c.dx, 202);
      EXPECT_FALSE(g.m->net.snake_wmd) << c.what << " lifted, mode " << mode;
      EXPECT_FALSE(g.m->input.double_tap_accel);
    }
}

TEST(Touch, DoubleTapNeedsAGameAndNoButton) {
  // On the title screen a double tap only updates the memory.
  TouchGame g(2);
  g.down(1, 300, 200);
  g.up(1, 300, 200);
  g.wait(100);
  g.down(2, 300, 200);
  EXPECT_FALSE(g.m->input.double_tap_accel);
  EXPECT_FALSE(g.m->net.snake_wmd);
  EXPECT_EQ(g.m->input.ltxx, 300);
  // Before the setup message nothing boosts; a tap on a button is no candidate at all.
  TouchGame h(1);
  // Without play() neither connected nor single_player is turned on, so two close taps have no
  // game to boost in.
  h.m->world.snake = h.m->newSnake(1, 1000, 1000, 0, 0, nullptr);
  h.down(1, 300, 200);
  h.up(1, 300, 200);
  h.wait(100);
  h.down(2, 300, 200);
  EXPECT_FALSE(h.m->input.double_tap_accel);
  h.up(2, 300, 200);
  FakeButton b({250, 150, 100, 100});
  h.m->input.touch_buttons.push_back(&b.tb);
  h.m->net.connected = true;
  h.wait(1000);
  h.down(3, 300, 200);
  h.up(3, 300, 200);  // the end of the steering touch never reaches the button
  h.wait(100);
  h.down(4, 300, 200);
  h.up(4, 300, 200);
  EXPECT_EQ(b.calls, (std::vector<std::string>{"down in", "down in"}));
  // The registry entry and its region are separate, so both are removed before the same spot is
  // tapped again.
  h.m->clearTouchRegion(b.tb);
  h.m->input.touch_buttons.clear();
  h.wait(100);
  h.down(5, 300, 200);
  // Taps 3 and 4 landed on the button and left no candidate, so tap 5 counts as a first tap and
  // tap 6 completes the pair.
  EXPECT_FALSE(h.m->input.double_tap_accel);
  h.up(5, 300, 200);
  h.wait(100);
  h.down(6, 300, 200);
  EXPECT_TRUE(h.m->input.double_tap_accel);
}

TEST(Touch, BoostPadHoldsBoostAndFades) {
  TouchGame g(2);
  g.play(false);
  double bx = g.m->cam.mww2 + g.m->input.bsx, by = g.m->cam.mhh2 + g.m->input.bsy;
  EXPECT_EQ(bx, 680);
  EXPECT_EQ(by, 360);
  g.m->input.double_tap_accel = true;
  // 139 units is just inside the pad. The pad clears double_tap_accel as it takes over, so the
  // boost now hangs on this touch alone.
  g.down(9, bx - 139, by);
  EXPECT_TRUE(g.m->input.boosting);
  EXPECT_FALSE(g.m->input.double_tap_accel);
  EXPECT_TRUE(g.m->net.snake_wmd);
  EXPECT_FALSE(g.m->world.snake->accelerating);  // online: the server decides
  EXPECT_TRUE(g.m->input.fingers.empty());
  // Moves of the boost touch steer nothing.
  g.move(9, 100, 100);
  EXPECT_EQ(g.m->input.xm, 0);
  g.m->input.boost_a = 0.3;
  // boost_a moves by 0.05 per unit of vfr, so 0.1 in this frame, climbing to 0.6 while the pad is
  // held and sinking to 0.3 after.
  g.frame(16);  // vfr 2
  EXPECT_NEAR(g.m->input.boost_a, 0.4, 1e-12);
  EXPECT_NEAR(g.m->input.boost_pad.alpha, 0.4, 1e-12);
  for (int i = 0; i < 10; i++) g.frame(16);
  EXPECT_DOUBLE_EQ(g.m->input.boost_a, 0.6);
  g.up(9, 100, 100);
  EXPECT_FALSE(g.m->input.boosting);
  EXPECT_FALSE(g.m->net.snake_wmd);
  g.frame(16);
  EXPECT_NEAR(g.m->input.boost_a, 0.5, 1e-12);
  for (int i = 0; i < 10; i++) g.frame(16);
  EXPECT_DOUBLE_EQ(g.m->input.boost_a, 0.3);
  // From the reset value it jumps to 0.3 at once.
  g.m->resetGame();
  EXPECT_EQ(g.m->input.boost_a, 0);
  g.frame(16);
  EXPECT_DOUBLE_EQ(g.m->input.boost_a, 0.3);
  // 140 units away is outside.
  g.play();
  g.down(10, bx - 140, by);
  EXPECT_FALSE(g.m->input.boosting);
}

TEST(Touch, RegionsSearchedFromTheLast) {
  TouchGame g(2);
  FakeButton a({100, 100, 100, 100}), b({150, 150, 100, 100}), hidden({0, 0, 40, 40});
  hidden.tb.disabled = true;
  for (auto* x : {&a, &b, &hidden}) g.m->input.touch_buttons.push_back(&x->tb);
  // Both regions made in the same touch start: the one registered first wins.
  g.down(0, 175, 175);
  EXPECT_EQ(a.calls, std::vector<std::string>{"down in"});
  EXPECT_TRUE(b.calls.empty());
  // Regions are made at the touch start for buttons that are not disabled, so hidden gets none.
  EXPECT_EQ(g.m->input.touch_regions.size(), 2u);
  g.move(0, 250, 250);
  g.move(0, 300, 300);
  g.up(0, 300, 300);
  EXPECT_EQ(a.calls, (std::vector<std::string>{"down in", "move out", "move out", "up out"}));
  // Disabled and enabled again, the other one is now last and wins.
  a.calls.clear();
  b.tb.disabled = true;
  // Dropping the region makes the next touch start build a new one at the end of the list, where
  // the search begins.
  g.m->clearTouchRegion(b.tb);
  b.tb.disabled = false;
  g.down(1, 250, 250);  // on the edge of the later one only
  EXPECT_TRUE(a.calls.empty());
  EXPECT_EQ(b.calls, std::vector<std::string>{"down in"});
  g.move(1, 260, 260);
  g.move(1, 250, 250);
  g.up(1, 250, 250);
  EXPECT_EQ(b.calls, (std::vector<std::string>{"down in", "move out", "move in", "up in"}));
  // The callback still sees the touch as inside on release; the flag is cleared only afterwards.
  EXPECT_FALSE(g.m->input.touch_regions.back().inside);
  EXPECT_TRUE(hidden.calls.empty());
  g.down(2, 10, 10);
  EXPECT_TRUE(hidden.calls.empty());
}

TEST(Touch, RegionTracksMovementAndPadding) {
  TouchGame g(2);
  FakeButton a({100, 100, 50, 50});
  a.tb.touch_padding = 10;
  Main::TouchRegion seen;
  a.tb.touchMove = [&](Main::TouchRegion& r) { seen = r; };
  g.m->input.touch_buttons.push_back(&a.tb);
  g.wait(123);
  // Padding widens 100..150 to 90..160, edges included, so a touch at 91, 160 lies outside the box
  // and still hits.
  g.down(4, 91, 160);
  ASSERT_EQ(a.calls.size(), 1u);
  auto& r = g.m->input.touch_regions[0];
  EXPECT_EQ(r.rect.x, 90);
  EXPECT_EQ(r.rect.w, 70);
  EXPECT_EQ(r.start_tm, g.tp.clock.t);
  EXPECT_EQ(r.id, 4);
  g.move(4, 95, 165);
  g.move(4, 100, 158);
  EXPECT_EQ(seen.xx, 100);
  EXPECT_EQ(seen.lx, 95);
  // vx and vy trail by one move: after the step from 95 to 100 they still show the first step, 95
  // - 91 and 165 - 160.
  EXPECT_EQ(seen.vx, 4);
  EXPECT_EQ(seen.vy, 5);
  EXPECT_TRUE(seen.inside);
}

TEST(Touch, ReusedTouchIdDoesNotReachAnOldButton) {
  // The mouse is always touch 0: a later press elsewhere must not move or release an earlier button.
  TouchGame g(2);
  FakeButton a({100, 100, 100, 100});
  g.m->input.touch_buttons.push_back(&a.tb);
  g.down(0, 150, 150);
  g.up(0, 150, 150);
  g.wait(1000);
  a.calls.clear();
  // This press misses the button, so the old region has to have given up id 0 even though the
  // finger later crosses it.
  g.down(0, 600, 400);
  g.move(0, 150, 150);
  g.up(0, 150, 150);
  EXPECT_TRUE(a.calls.empty());
  // In mode 2 a double tap that ends over the old button still stops boosting.
  TouchGame h(2);
  h.play();
  FakeButton b({100, 100, 100, 100});
  h.m->input.touch_buttons.push_back(&b.tb);
  h.down(0, 150, 150);
  h.up(0, 150, 150);
  h.wait(1000);
  h.down(0, 300, 300);
  h.up(0, 300, 300);
  h.wait(100);
  h.down(0, 300, 300);
  EXPECT_TRUE(h.m->net.snake_wmd);
  // The release is over the button but the touch began outside it, so it has to end as a steering
  // touch and stop the boost.
  h.up(0, 150, 150);
  EXPECT_FALSE(h.m->net.snake_wmd);
}

TEST(Touch, ButtonMayDropItsRegionFromItsOwnCallback) {
  TouchGame g(2);
  auto a = std::make_unique<FakeButton>(Main::TouchRect{100, 100, 100, 100});
  FakeButton b({0, 0, 400, 400});
  g.m->input.touch_buttons.push_back(&a->tb);
  g.m->input.touch_buttons.push_back(&b.tb);
  bool clicked = false;
  // The callback and its region are both gone before its last line runs, so endTouch has to work
  // on copies for clicked and r.inside to stay reachable.
  a->tb.touchUp = [&](Main::TouchRegion& r) {
    // Disables itself and its neighbour, then is destroyed, as a screen change may do.
    g.m->clearTouchRegion(b.tb);
    g.m->clearTouchRegion(a->tb);
    g.m->input.touch_buttons.clear();
    a.reset();
    clicked = r.inside;
  };
  g.down(1, 150, 150);
  g.up(1, 150, 150);
  EXPECT_TRUE(clicked);
  EXPECT_TRUE(g.m->input.touch_regions.empty());
}

TEST(Controls, FlipMirrorsAndPersists) {
  TouchGame g(3);
  g.play();
  g.m->input.locu_mtm = 5000;
  EXPECT_EQ(g.m->input.bsx, 280);
  EXPECT_EQ(g.m->input.jsx, -310);
  g.down(1, 400, 32);
  EXPECT_TRUE(g.m->input.flipped_controls);
  EXPECT_EQ(g.m->getSo("flipped_controls"), "yes");
  EXPECT_EQ(g.m->input.bsx, -280);
  EXPECT_EQ(g.m->input.jsx, 310);
  EXPECT_EQ(g.m->input.boost_pad.x, -280);
  EXPECT_EQ(g.m->input.joystick_base.x, 310);
  EXPECT_EQ(g.m->input.locu_mtm, 0);
  EXPECT_FALSE(g.m->input.control_touch_down);  // the flip tap steers nothing
  g.up(1, 400, 32);
  g.down(2, 400 - 39, 32);
  EXPECT_FALSE(g.m->input.flipped_controls);
  EXPECT_EQ(g.m->getSo("flipped_controls"), "no");
  g.down(3, 400, 72);  // 40 units away: a steering touch
  EXPECT_FALSE(g.m->input.flipped_controls);
  EXPECT_TRUE(g.m->input.control_touch_down);

  // The stored choice is read when the display is ready, and survives resets.
  g.m->setSo("flipped_controls", "yes");
  g.m->flushSettings();
  g.m->resetGame();
  EXPECT_FALSE(g.m->input.boosting);
  // The live flag is changed without touching the store, so the flipped state and mirrored
  // position expected below can only come from the stored value.
  g.m->input.flipped_controls = false;
  g.m->readControlSettings();
  EXPECT_TRUE(g.m->input.flipped_controls);
  EXPECT_EQ(g.m->input.bsx, -280);
}

TEST(Controls, ReadsTheStoredMode) {
  struct Case {
    const char* stored;
    int mode;
  } cases[] = {{"1", 1}, {"2", 2}, {"3", 3}, {"4", 4}, {"0", 2}, {"01", 2}, {"3.0", 2}, {"", 2}, {" 1", 2}};
  // Settings go in before rootCreated, which reads them. Only the exact strings 1 to 4 are taken;
  // the other forms here fall back to 2, and the flip setting needs a lower-case yes.
  for (auto c : cases) {
    TestGame g(false);
    g.m->setSo("control_mode", c.stored);
    g.m->setSo("flipped_controls", "YES");
    g.m->rootCreated();
    EXPECT_EQ(g.m->input.control_mode, c.mode) << '"' << c.stored << '"';
    EXPECT_FALSE(g.m->input.flipped_controls);
  }
}

TEST(Controls, PlacementOnAPhone) {
  // 1080 pixels make 480 units, 2.25 pixels each, so half of 2400 is 533.3 units, rounded up to
  // 534. The controls keep fixed distances from the edges: 534 - 120 = 414 and 534 - 90 = 444.
  TouchGame g(2, 2400, 1080);
  EXPECT_EQ(g.m->cam.mww2, 534);
  EXPECT_EQ(g.m->cam.mhh2, 240);
  EXPECT_EQ(g.m->input.bsx, 414);
  EXPECT_EQ(g.m->input.bsy, 120);
  EXPECT_EQ(g.m->input.jsx, -444);
  EXPECT_EQ(g.m->input.jsy, 150);
  EXPECT_EQ(g.m->input.mmx, 534 - 96);
  EXPECT_EQ(g.m->input.flip_marker.y, -208);
  g.m->input.flipped_controls = true;
  g.m->repositionControls();
  // The pad and joystick only change sign, but mmx goes from 96 inside the right edge to 2 inside
  // the left.
  EXPECT_EQ(g.m->input.mmx, -534 + 2);
  EXPECT_EQ(g.m->input.mmy, 240 - 124);
  EXPECT_EQ(g.m->input.bsx, -414);
  EXPECT_EQ(g.m->input.jsx, 444);
}

TEST(Controls, ShownByMode) {
  for (int mode : {1, 2, 3}) {
    TouchGame g(mode);
    // The displaced knob shows that showControls centres it again, in the modes that hide it too.
    g.m->input.joystick_knob.x = 99;
    g.m->showControls();
    EXPECT_EQ(g.m->input.joystick_base.visible, mode == 3);
    EXPECT_EQ(g.m->input.joystick_knob.visible, mode == 3);
    EXPECT_EQ(g.m->input.joystick_knob.x, g.m->input.jsx);
    EXPECT_EQ(g.m->input.boost_pad.visible, mode != 1);
    EXPECT_EQ(g.m->input.flip_marker.visible, mode != 1);
  }
}

TEST(Controls, FingerFadesAndBoostLook) {
  TouchGame g(2);
  g.play(false);
  g.down(1, 100, 100);
  auto first = g.m->input.cur_finger;
  g.frame(16);  // vfr 2
  EXPECT_NEAR(first->a, 0.06, 1e-12);
  // The finger gains 0.06 a frame, so 31 frames would carry it past 0.85, where it stops.
  for (int i = 0; i < 30; i++) g.frame(16);
  EXPECT_DOUBLE_EQ(first->a, 0.85);
  // Visibly boosting: the boost look grows and pulses.
  g.m->world.snake->tsp = g.m->world.snake->fsp + 1;
  g.frame(16);
  EXPECT_TRUE(first->accel);
  EXPECT_NEAR(first->accel_a, 0.04, 1e-12);
  EXPECT_NEAR(first->accel_fr, 0.44, 1e-12);
  // tsp has to exceed fsp for a boost. accel_fr takes one more step of 0.44 while accel_a runs
  // out, then stops.
  g.m->world.snake->tsp = g.m->world.snake->fsp;  // at the threshold: not boosting
  g.frame(16);
  EXPECT_FALSE(first->accel);
  EXPECT_NEAR(first->accel_a, 0, 1e-12);
  EXPECT_NEAR(first->accel_fr, 0.88, 1e-12);
  g.frame(16);
  EXPECT_NEAR(first->accel_fr, 0.88, 1e-12);
  // A lifted older finger fades six times faster than the current one.
  g.up(1, 100, 100);
  g.down(2, 100, 100);
  auto second = g.m->input.cur_finger;
  second->a = 0.85;
  g.up(2, 100, 100);
  g.frame(16);
  EXPECT_NEAR(first->a, 0.85 - 0.12, 1e-12);
  EXPECT_NEAR(second->a, 0.85 - 0.02, 1e-12);
  EXPECT_NEAR(second->dead_fr, 0.02, 1e-12);
  // 0.73 at 0.12 a frame runs out on the seventh frame, while the second finger still has 0.69
  // left.
  for (int i = 0; i < 7; i++) g.frame(16);
  ASSERT_EQ(g.m->input.finger_count, 1);
  EXPECT_EQ(g.m->input.fingers[0], second);
}

TEST(Controls, ArrowEasingAndDropWhenTheSnakeDies) {
  TouchGame g(2);
  g.play();
  g.m->cam.gsc = 1;
  g.down(1, 400, 240);
  auto f = g.m->input.cur_finger;
  g.move(1, 420, 240);  // gap 20: a fifth of the way
  g.m->easeFingerArrows();
  EXPECT_NEAR(f->rx, 39 + 4, 1e-12);
  // The target is 39 + 100 = 139 and the arrow stood at 43, hence the gap of 96.
  g.move(1, 500, 240);  // gap 96: 0.6 of the way
  g.m->easeFingerArrows();
  EXPECT_NEAR(f->rx, 43 + 0.6 * 96, 1e-12);
  double x, y, ang;
  Main::fingerArrowPose(*f, g.m->input.twang, x, y, ang);
  EXPECT_EQ(x, f->rx);
  EXPECT_EQ(ang, std::atan2(f->ry, f->rx));
  // A dead snake removes the fingers at once, with no fade and without waiting for a lift.
  g.m->world.snake->dead = true;
  g.m->easeFingerArrows();
  EXPECT_EQ(g.m->input.finger_count, 0);
  EXPECT_TRUE(g.m->input.fingers.empty());
}

TEST(Touch, HandlersRegisterWithThePlatform) {
  test::TestPlatform tp;
  TouchInput touch;
  // The touch source is in place before Main is built, so that Main can fill in its three
  // callbacks during start-up.
  tp.pf.touch = &touch;
  tp.pf.screen_w = 800;
  tp.pf.screen_h = 480;
  Main m(tp.pf, nullptr, nullptr, true, false, false, true);
  m.rootCreated();
  for (int i = 0; i < 8; i++) {
    tp.clock.t += 16;
    m.oef();
  }
  m.input.control_mode = 1;
  m.world.snake = m.newSnake(1, 1000, 1000, 0, 0, nullptr);
  ASSERT_TRUE(touch.began && touch.moved && touch.ended);
  touch.began(0, 500, 241);
  touch.moved(0, 503, 100);
  EXPECT_EQ(m.input.xm, 104);  // 503 rounds to 504
  EXPECT_EQ(m.input.ym, -141);
  touch.ended(0, 503, 100);
  EXPECT_FALSE(m.input.control_touch_down);
}
