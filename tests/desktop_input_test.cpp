// The desktop additions: pointer mode, keys, the title's steer and mute buttons, the mixer, and the
// heads-up scale by screen density.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "audio/sounds.h"
#include "platform/audio.h"
#include "platform/touch.h"
#include "test_platform.h"

using namespace vormel;
using vormel::test::HeadlessGame;
using vormel::test::TestGame;

namespace {

// 800 x 480: one game unit a pixel, the centre at (400, 240).
struct DeskGame : TestGame {
  // With false the base leaves rootCreated to the test, so the screen size is in place before the
  // layout is made.
  explicit DeskGame(int mode) : TestGame(false) {
    tp.pf.screen_w = 800;
    tp.pf.screen_h = 480;
    m->rootCreated();
    m->input.control_mode = mode;
    for (int i = 0; i < 8; i++) frame(16);
  }
  // Puts the game into the playing state by hand, with no server and no start animation; online
  // and offline differ just in these two flags.
  void play(bool offline = false) {
    m->world.snake = m->newSnake(1, 1000, 1000, 0, 0, nullptr);
    m->world.snakes.push_back(m->world.snake);
    m->world.single_player = offline;
    m->net.connected = !offline;
    m->world.playing = true;
  }
  double wanted() { return m->wantedAngle(); }
};

// Brings a difference of angles into -pi to pi, so that 3 pi / 2 and -pi / 2 compare as equal.
double wrap(double a) { return std::remainder(a, 2 * M_PI); }

// Angles grow clockwise on the screen because y points down: right of the centre is 0, below is pi
// / 2, above is 3 pi / 2. Touch 0 is the mouse button, other numbers are fingers.
TEST(Desktop, PointerModeSteersByTheHoverAndTheButtonBoosts) {
  DeskGame g(Main::pointer_mode);
  g.play();
  g.m->pointerMoved(400, 40);
  EXPECT_NEAR(wrap(g.wanted() - 3 * M_PI / 2), 0, 0.01);
  g.m->startTouch(0, 700, 240);  // the mouse button: boost, and it still points
  EXPECT_TRUE(g.m->net.snake_wmd);
  EXPECT_NEAR(wrap(g.wanted()), 0, 0.01);
  g.m->trackTouch(0, 400, 40);
  g.m->pointerMoved(400, 40);
  EXPECT_NEAR(wrap(g.wanted() - 3 * M_PI / 2), 0, 0.01);
  g.m->endTouch(0, 400, 40);
  EXPECT_FALSE(g.m->net.snake_wmd);
  // A finger (not the mouse) steers as in mode 1 and does not boost.
  g.m->startTouch(3, 400, 440);
  EXPECT_FALSE(g.m->net.snake_wmd);
  EXPECT_NEAR(wrap(g.wanted() - M_PI / 2), 0, 0.01);
}

TEST(Desktop, PointerOnTheTitleOnlyRemembers) {
  DeskGame g(Main::pointer_mode);
  g.m->pointerMoved(700, 240);
  // On the title the pointer must not steer yet. Once a game starts, 700 - 400 = 300 units to the
  // right are stored as 299 after the rounding.
  EXPECT_EQ(g.m->input.xm, 0);
  g.m->playOffline();  // starts toward where the pointer is (rounded to 3 units)
  EXPECT_EQ(g.m->input.xm, 299);
  EXPECT_EQ(g.m->input.ym, 0);
}

TEST(Desktop, TurnKeysTurnHalfATurnASecondInEveryMode) {
  // Offline the game runs 1.3 times as fast, the turn keys with it.
  const double turn = 1.3 * M_PI / 2;
  for (int mode : {1, 2, 3, Main::pointer_mode}) {
    DeskGame g(mode);
    g.m->playOffline();
    // A known heading to start from, so the same expectations hold for each mode.
    g.m->steerAt(1.0);
    EXPECT_NEAR(g.wanted(), 1.0, 1e-9) << mode;
    g.m->keyEvent("Left", true);
    for (int i = 0; i < 25; i++) g.frame(20);  // 0.5 s at 2.5 ticks a frame
    EXPECT_NEAR(wrap(g.wanted() - (1.0 - turn)), 0, 0.02) << mode;
    g.m->keyEvent("Left", false);
    // Turning the other way for the same time must lead back to the start, which shows that both
    // directions run at one speed.
    g.m->keyEvent("D", true);
    for (int i = 0; i < 25; i++) g.frame(20);
    g.m->keyEvent("D", false);
    g.frame(20);
    EXPECT_NEAR(wrap(g.wanted() - 1.0), 0, 0.02) << mode;
  }
}

TEST(Desktop, BoostKeysAndEscape) {
  DeskGame g(2);
  g.m->keyEvent("Space", true);  // on the title: nothing to boost
  EXPECT_FALSE(g.m->net.snake_wmd);
  // Released again before the game starts, so the boost seen below comes from the keys pressed
  // there.
  g.m->keyEvent("Space", false);
  g.m->playOffline();
  for (const char* k : {"Up", "W", "Space"}) {
    g.m->keyEvent(k, true);
    EXPECT_TRUE(g.m->net.snake_wmd) << k;
    g.m->keyEvent(k, false);
    EXPECT_FALSE(g.m->net.snake_wmd) << k;
  }
  g.m->keyEvent("Escape", true);
  // Escape removes the snake at once, but playing ends later, with the way back to the title; 400
  // frames of 16 ms allow 6.4 s for it.
  EXPECT_FALSE(g.m->world.snake);
  EXPECT_FALSE(g.m->world.single_player);
  for (int i = 0; i < 400; i++) g.frame(16);
  EXPECT_FALSE(g.m->world.playing);
  EXPECT_TRUE(g.m->draw.login_layer->visible);
  EXPECT_FALSE(g.m->screens.playbtn->disabled);
}

// Pointer mode is the default just for a mouse without a touch screen, and a stored mode wins over
// both.
TEST(Desktop, DefaultModeAndTheSteerButton) {
  struct Case {
    bool mouse, touch;
    const char* stored;
    int mode;
  } cases[] = {{true, false, "", 4}, {true, true, "", 2}, {false, false, "", 2}, {true, false, "3", 3}};
  for (auto c : cases) {
    TestGame g(false);
    g.tp.pf.has_mouse = c.mouse;
    g.tp.pf.has_touch = c.touch;
    // Stored before rootCreated, which is where the mode is read.
    if (*c.stored) g.m->setSo("control_mode", c.stored);
    g.m->rootCreated();
    EXPECT_EQ(g.m->input.control_mode, c.mode) << c.mouse << c.touch << c.stored;
  }
  for (bool mouse : {true, false}) {
    TestGame g(false);
    g.tp.pf.has_mouse = mouse;
    g.m->rootCreated();
    std::vector<int> seen;
    for (int i = 0; i < 4; i++) {
      g.m->steerClicked();
      seen.push_back(g.m->input.control_mode);
    }
    // Both runs start in mode 2. With a mouse the button goes on through 3, 4, 1 and 2; without
    // one it skips mode 4.
    EXPECT_EQ(seen, mouse ? std::vector<int>({3, 4, 1, 2}) : std::vector<int>({3, 1, 2, 3}));
    EXPECT_EQ(g.m->getSo("control_mode"), std::to_string(seen.back()));
  }
}

TEST(Desktop, MuteIsStored) {
  TestGame g;
  EXPECT_FALSE(g.m->sound.muted);
  g.m->muteClicked();
  EXPECT_EQ(g.m->getSo("sound"), "off");
  // A second game with the setting already stored shows that start-up applies it, not just the
  // click.
  TestGame again(false);
  again.m->setSo("sound", "off");
  again.m->rootCreated();
  EXPECT_TRUE(again.m->sound.muted);
}

TEST(Mixer, AStormOfPelletsNeverClipsAndEnds) {
  Mixer mx;
  int eat = mx.addClip(sounds::eat());
  std::vector<int16_t> out(Audio::kRate);
  // Far more sounds at once than would fit if simply added up. The peak must stay below full
  // scale, yet above 20000, so the limiting may not just turn everything down.
  for (int i = 0; i < 200; i++) mx.play(eat, 0.6, 0.8 + i * 0.005);
  mx.render(out.data(), static_cast<int>(out.size()));
  int peak = 0;
  for (int16_t s : out) peak = std::max(peak, std::abs(int(s)));
  EXPECT_GT(peak, 20000);
  EXPECT_LT(peak, 32767);
  // 0.075 s clips: after a second every voice is free again and the output silent.
  EXPECT_TRUE(std::all_of(mx.voices.begin(), mx.voices.end(), [](const Mixer::Voice& v) { return v.clip < 0; }));
  EXPECT_EQ(out.back(), 0);
}

TEST(Mixer, LoopFadesAndMuteSilences) {
  Mixer mx;
  int loop = mx.addClip(sounds::boost());
  std::vector<int16_t> out(Audio::kRate * 2);
  mx.setLoop(loop, 0.5);
  mx.render(out.data(), static_cast<int>(out.size()));  // plays past its end and wraps
  EXPECT_NE(*std::max_element(out.end() - 1000, out.end()), 0);
  // Setting the loop to 0 fades it out and then frees its voice, within the half second rendered
  // here.
  mx.setLoop(loop, 0);
  mx.render(out.data(), Audio::kRate / 2);
  EXPECT_TRUE(std::all_of(mx.voices.begin(), mx.voices.end(), [](const Mixer::Voice& v) { return v.clip < 0; }));
  mx.setLoop(loop, 0.5);
  mx.setMuted(true);
  mx.render(out.data(), Audio::kRate / 2);
  // The first 4000 samples are left out because the sound may still be fading there.
  EXPECT_EQ(*std::max_element(out.begin() + 4000, out.begin() + Audio::kRate / 2), 0);
}

TEST(Hud, CapitalsAboutTwoMillimetresByDensity) {
  struct Case {
    int w, h;
    double dpi;
    double min_mm;  // the smallest board text's capitals
    bool phone;     // where the board keeps to a quarter of the width instead
  } cases[] = {{2400, 1080, 420, 1.2, true}, {2048, 1536, 264, 1.95, false}, {1334, 750, 326, 0.9, true},
               {1280, 720, 160, 1.8, false}};
  for (auto c : cases) {
    HeadlessGame hg(c.w, c.h);
    hg.tp.pf.dpi = c.dpi;
    hg.m->resize();
    const double mm_per_unit = c.h / 480.0 / c.dpi * 25.4;
    const double cap = hg.m->hud.cap_frac * 11 * hg.m->hud.scale * mm_per_unit;
    EXPECT_EQ(hg.m->isPhone(), c.phone) << c.w;
    EXPECT_GT(hg.m->hud.cap_frac, 0.6) << c.w;
    EXPECT_GE(cap, c.min_mm) << c.w;
    EXPECT_LE(cap, 2.4) << c.w;
    // The board's backdrop spans 217 units at scale 1, its smallest on a screen of this shape.
    if (c.phone) EXPECT_LE(217 * hg.m->hud.scale, std::max(217.0, 0.25 * hg.m->cam.mww) + 1e-9) << c.w;
    EXPECT_NEAR(hg.m->hud.highscore_batch->sx, hg.m->hud.scale, 1e-12);
  }
}

TEST(Desktop, HandlersRegisterWithThePlatform) {
  TestGame g(false);
  TouchInput ti;
  g.tp.pf.touch = &ti;
  g.tp.pf.screen_w = 800, g.tp.pf.screen_h = 480;
  // The touch input was set after TestGame had built its Main, so a new Main is made that finds it
  // and registers its handlers.
  g.m = std::make_unique<Main>(g.tp.pf, nullptr, nullptr, true, false, false, true);
  g.m->rootCreated();
  ASSERT_TRUE(ti.hovered && ti.key);
  ti.hovered(10, 20);
  EXPECT_TRUE(g.m->input.has_pointer);
  ti.key("Left", true);
  EXPECT_TRUE(g.m->input.key_left);
}

}  // namespace
