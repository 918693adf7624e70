/*
 * Drives the game's screens through a headless platform: touches, typed text and stepped frames go
 * in, and the tests read back button, text field, fade and saved-setting state. ScreenGame builds
 * a started game whose advert, rating and share hooks only append to a list, while RecordingHost
 * sits one level lower and logs what the app entry asks of the host. Time moves only when a test
 * steps it, so frame counts stand for exact tick counts: 16 ms is 2 ticks, or 2.6 while the
 * offline game runs. Screen size, hooks and host must be in place before the game or app entry is
 * started.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "app/game_snake.h"
#include "build_config.h"
#include "platform/host.h"
#include "test_platform.h"

using namespace vormel;
using vormel::test::TestGame;

namespace {

// An 800 × 480 stage: one game unit per pixel, the screen centre at (400, 240).
struct ScreenGame : TestGame {
  // Entries read "ad", "rate <text>" or "<first>|<second>" for a share, in the order the hooks
  // fired, so a test can check both the count and the exact texts.
  std::vector<std::string> calls;  // hooks that ran
  // The base is told not to start the game by itself, because the screen size has to be set before
  // rootCreated lays out the stage. The closing 8 frames (16 ticks) let the title settle before a
  // test touches it.
  explicit ScreenGame(int w = 800, int h = 480) : TestGame(false) {
    tp.pf.screen_w = w;
    tp.pf.screen_h = h;
    m->showAd = [this] { calls.push_back("ad"); };
    m->rateMe = [this](const std::string& what) { calls.push_back("rate " + what); };
    m->share = [this](const std::string& a, const std::string& b) { calls.push_back(a + "|" + b); };
    m->rootCreated();
    for (int i = 0; i < 8; i++) frame(16);
  }
  // A tap on the middle of a button (stage pixels are game units here).
  void tap(Main::Btn* b) {
    // The bounds are read at the moment of the tap and neither visibility nor the disabled flag is
    // looked at here. Tapping a hidden or disabled button therefore tests the game's own handling
    // of it.
    auto r = m->btnBounds(*b);
    tapAt(r.x + r.w / 2, r.y + r.h / 2);
  }
  void tapAt(double x, double y) {
    // Press and release happen at one point with no frame between them, so any effect seen right
    // after a tap comes from the touch handlers, not from a tick.
    m->startTouch(0, x, y);
    m->endTouch(0, x, y);
  }
  void frames(int n, double ms = 16) {
    // Count in ticks when choosing n: 50 default frames are 100 ticks online but 130 offline,
    // which is why the fade tests use different numbers.
    for (int i = 0; i < n; i++) frame(ms);
  }
  // The running game counts as online from here; no socket, so no liveness pings go out (and none lag).
  void online() {
    // Leaving single-player mode also drops the 1.3 times offline speed, so frames after this call
    // are worth 2 ticks again.
    m->world.single_player = false;
    m->net.connected = true;
    m->net.last_ping_mtm = 1e15;
  }
  // The player's snake dies offline with a given point count.
  void dieOffline(int sct) {
    // The values are set straight on the snake, so it must exist: a game has to be running before
    // this is called. With fam at 0 the final score is the floor of displayedLength(sct, 0).
    m->world.snake->sct = sct;
    m->world.snake->fam = 0;
    m->showFinalScreen();
  }
};

// Host services that record what the app entry asks of them.
struct RecordingHost : HostServices {
  // Tests flip these before building the app entry, as the no-rating-service case does with rate.
  bool rate = true, can_share = true, version_rated = false;
  std::vector<std::string> log;
  bool rateSupported() override { return rate; }
  void ratePrompt(const std::string& title, const std::string&, const std::array<std::string, 3>& l) override {
    // Logs the title and the three button labels but not the message body, so rewording the body
    // breaks no test. The rating request becomes "prompt Rate Me Rate/Okay/Later".
    log.push_back("prompt " + title + " " + l[0] + "/" + l[1] + "/" + l[2]);
  }
  void rateNow() override { log.push_back("rate now"); }
  bool rateVersionRated() override { return version_rated; }
  bool shareSupported() override { return can_share; }
  void shareText(const std::string& t) override { log.push_back("share " + t); }
  // Reports success before returning, so no test has to wait for the adverts to be set up.
  void adsInit(std::function<void(bool)> done) override { done(true); }
  bool adReady(int) override { return true; }
  void adShow(int n) override { log.push_back(n == 0 ? "ad A" : "ad B"); }
  void rateOnInvoke() override { log.push_back("invoke"); }
};

}  // namespace

// Height decides the scale: 1080 pixels become 480 units, a factor of 0.444, and 2400 pixels
// become 1066.67 units. Whole-number sizes come from rounding that to 1067 and its half, 533.5, to
// 534.
TEST(Layout, PhoneScreenInGameUnits) {
  ScreenGame g(2400, 1080);
  Main& m = *g.m;
  EXPECT_NEAR(m.cam.force_game_scale, 0.4444444444, 1e-9);
  EXPECT_NEAR(m.screens.ww, 1066.6666666, 1e-6);
  EXPECT_EQ(m.cam.mww, 1067);
  EXPECT_EQ(m.cam.mww2, 534);
  EXPECT_EQ(m.cam.mhh, 480);
  EXPECT_EQ(m.cam.mhh2, 240);
  // Control positions are measured from the screen centre, so they follow from the half sizes: 414
  // is 534 - 120, and -444 is -534 + 90.
  EXPECT_EQ(m.input.bsx, 414);
  EXPECT_EQ(m.input.bsy, 120);
  EXPECT_EQ(m.input.jsx, -444);
  EXPECT_EQ(m.input.jsy, 150);
  // Text fields: stage pixels, centred, 20 units above the middle.
  EXPECT_NEAR(m.screens.nick_tf->x, 1200, 1e-6);
  EXPECT_NEAR(m.screens.nick_tf->y, (240 - 20) * 2.25, 1e-6);
  EXPECT_NEAR(m.screens.nick_tf->scale, 2.25, 1e-9);
  // Setting the flag alone moves nothing; repositionControls has to run afterwards. The x checked
  // next is then counted from the left edge, at -534.
  m.input.flipped_controls = true;
  m.repositionControls();
  EXPECT_EQ(m.input.mmx, -534 + 2);
  EXPECT_EQ(m.input.mmy, 240 - 124);
}

// On this stage the centre is (400, 240), so each sum reads as centre plus offset. Play and
// offline mirror each other 78 units to the right and left of the middle.
TEST(Layout, TitleButtonsAndTextButtonRectangle) {
  ScreenGame g;
  Main& m = *g.m;
  auto play = m.btnBounds(*m.screens.playbtn);
  EXPECT_DOUBLE_EQ(play.x, 400 + 78 - play.w / 2);
  EXPECT_DOUBLE_EQ(play.y, 240 + 100);
  auto off = m.btnBounds(*m.screens.offlinebtn);
  EXPECT_DOUBLE_EQ(off.x + off.w / 2, 400 - 78);
  auto rate = m.btnBounds(*m.screens.ratebtn);
  EXPECT_DOUBLE_EQ(rate.x, 8);
  EXPECT_DOUBLE_EQ(rate.y, 8);
  // The share button's pill is tw × 44 units; its touch rectangle has 10 more on every side.
  auto share = m.btnBounds(*m.screens.sharebtn);
  double pill_h = 44;
  EXPECT_DOUBLE_EQ(share.h, pill_h + 20);
  EXPECT_DOUBLE_EQ(share.y + share.h / 2, 240 + 205);
  EXPECT_DOUBLE_EQ(share.x + share.w / 2, 400 + 400 - 78);
  // Previous extends leftwards from its x, next rightwards from its x.
  auto prev = m.btnBounds(*m.screens.prevskinbtn), next = m.btnBounds(*m.screens.nextskinbtn);
  EXPECT_DOUBLE_EQ(prev.x + prev.w, 400 - 400 + 146);
  EXPECT_DOUBLE_EQ(next.x, 400 + 400 - 146);
  EXPECT_DOUBLE_EQ(prev.y + prev.h / 2, 240);
}

// Brightness has a target, wuv, that jumps between 0.4 and 1 with the touch, and a shown value,
// uv, that follows it by ticks. The test checks the two separately.
TEST(Buttons, PressSlideReleaseAndBrightness) {
  ScreenGame g;
  Main& m = *g.m;
  int clicks = 0;
  m.screens.ratebtn->clicked = [&] { clicks++; };
  auto r = m.btnBounds(*m.screens.ratebtn);
  double cx = r.x + r.w / 2, cy = r.y + r.h / 2;
  m.startTouch(0, cx, cy);
  EXPECT_TRUE(m.screens.ratebtn->down);
  EXPECT_EQ(m.screens.ratebtn->wuv, 0.4);
  m.trackTouch(0, 700, 400);  // off the button: lightens back
  EXPECT_EQ(m.screens.ratebtn->wuv, 1);
  m.trackTouch(0, cx, cy);
  EXPECT_EQ(m.screens.ratebtn->wuv, 0.4);
  // The last tracked position was back on the button, so this shows that the release point itself
  // decides whether a click counts.
  m.endTouch(0, 700, 400);  // released outside: no click
  EXPECT_EQ(clicks, 0);
  EXPECT_FALSE(m.screens.ratebtn->down);
  g.frames(30);
  EXPECT_EQ(m.screens.ratebtn->uv, 1);
  // A button leaves this list once its brightness has settled; one that stayed would be animated
  // for nothing on later frames.
  EXPECT_TRUE(m.screens.down_btns.empty());

  // A click darkens at once and brightens over 24 ticks.
  g.tapAt(cx, cy);
  EXPECT_EQ(clicks, 1);
  EXPECT_EQ(m.screens.ratebtn->uv, 0.4);
  g.frame(16);  // 2 ticks
  // Going from 0.4 to 1 in 24 ticks is 0.025 a tick, so 2 ticks give 0.45. The 11 frames after
  // this one complete the 24 ticks.
  EXPECT_NEAR(m.screens.ratebtn->uv, 0.45, 1e-12);
  EXPECT_EQ(m.screens.ratebtn->ii->tint, 0x737373u);  // round(0.45 × 256) = 115
  g.frames(11);
  EXPECT_EQ(m.screens.ratebtn->uv, 1);
  EXPECT_EQ(m.screens.ratebtn->ii->tint, 0xFFFFFFu);
}

TEST(Buttons, DisabledLookDimmed) {
  ScreenGame g;
  Main& m = *g.m;
  Main::Btn* title[] = {m.screens.playbtn, m.screens.offlinebtn, m.screens.skinbtn, m.screens.ratebtn};
  for (auto* b : title) EXPECT_EQ(b->ii->tint, 0xFFFFFFu);
  g.tap(m.screens.playbtn);  // no list: the request waits, every title button disabled
  g.frames(30);
  for (auto* b : title) EXPECT_EQ(b->ii->tint, 0x737373u);  // round(0.45 × 256) = 115
  m.enable(m.screens.offlinebtn);
  g.frame(16);
  EXPECT_EQ(m.screens.offlinebtn->ii->tint, 0xFFFFFFu);
  EXPECT_TRUE(m.screens.down_btns.empty());
}

// Hiding and disabling are separate states: a hidden button still clicks, so code that hides one
// must also disable it if taps are to be ignored.
TEST(Buttons, HiddenTakesTapsDisabledNever) {
  ScreenGame g;
  Main& m = *g.m;
  int clicks = 0;
  m.screens.ratebtn->clicked = [&] { clicks++; };
  m.showBtn(m.screens.ratebtn, false);
  g.tap(m.screens.ratebtn);
  EXPECT_EQ(clicks, 1);
  m.showBtn(m.screens.ratebtn, true);
  m.disable(m.screens.ratebtn);
  g.tap(m.screens.ratebtn);
  EXPECT_EQ(clicks, 1);
}

// Disabling between press and release must leave no stale state behind: after enabling, one full
// tap has to give exactly one click, neither zero nor two.
TEST(Buttons, DisabledMidPressWorksOnceEnabledAgain) {
  ScreenGame g;
  Main& m = *g.m;
  int clicks = 0;
  m.screens.ratebtn->clicked = [&] { clicks++; };
  auto r = m.btnBounds(*m.screens.ratebtn);
  m.startTouch(0, r.x + 5, r.y + 5);
  m.disable(m.screens.ratebtn);
  m.endTouch(0, r.x + 5, r.y + 5);  // the release never reaches it
  EXPECT_EQ(clicks, 0);
  m.enable(m.screens.ratebtn);
  g.tap(m.screens.ratebtn);
  EXPECT_EQ(clicks, 1);
}

TEST(TextFields, PlaceholdersFilterAndCut) {
  ScreenGame g;
  Main& m = *g.m;
  TextFields& t = *m.screens.tfs;
  EXPECT_EQ(m.screens.nick_tf->text, "Nickname");
  EXPECT_EQ(m.screens.nick_tf->text_alpha, 0.5);
  // Focus swaps the half-transparent placeholder for an empty, fully opaque field, so typed text
  // never gets appended to "Nickname".
  t.setFocus(m.screens.nick_tf);
  EXPECT_EQ(m.screens.nick_tf->text, "");
  EXPECT_EQ(m.screens.nick_tf->text_alpha, 1);
  t.typeText("ab\xC3\xA9\x07~c");  // é and BEL are not in " -~"
  EXPECT_EQ(m.screens.nick_tf->text, "ab~c");
  // The field already holds 4 characters, so 34 are offered and 24 remain. The length is read
  // after a frame has run.
  t.typeText(std::string(30, 'x'));
  g.frame(16);
  EXPECT_EQ(m.screens.nick_tf->text.size(), 24u);
  // Tapping play ends the editing; an emptied field shows the placeholder and logs in with "".
  m.screens.nick_tf->text.clear();
  g.tap(m.screens.playbtn);
  EXPECT_FALSE(m.screens.nick_tf->focused);
  EXPECT_EQ(m.screens.nick_tf->text, "Nickname");
  EXPECT_EQ(m.screens.nick_tf->text_alpha, 0.5);
  // The field shows "Nickname" at this point, so nickText has to tell a placeholder from a typed
  // name instead of returning the visible text.
  EXPECT_EQ(m.nickText(), "");
}

TEST(TextFields, TapFocusesAndTapElsewhereEnds) {
  TextFields t;
  TextField* f = t.create();
  // The touch rectangle is relative to the field's position: x from 304 to 496 and y from 209 to
  // 231. The first tap hits its middle and the second, at (100, 100), misses it.
  f->x = 400, f->y = 220, f->tx = -96, f->ty = -11, f->tw = 192, f->th = 22;
  t.add(f);
  int ins = 0, outs = 0;
  f->focusIn = [&] { ins++; };
  f->focusOut = [&] { outs++; };
  EXPECT_TRUE(t.touch(400, 220));
  EXPECT_TRUE(f->focused);
  EXPECT_FALSE(t.touch(100, 100));
  EXPECT_FALSE(f->focused);
  EXPECT_EQ(ins, 1);
  EXPECT_EQ(outs, 1);
  f->visible = false;
  EXPECT_FALSE(t.touch(400, 220));
}

TEST(PlayFlow, OfflineGameFadesOutInHundredTicks) {
  ScreenGame g;
  Main& m = *g.m;
  g.tap(m.screens.offlinebtn);
  EXPECT_TRUE(m.world.single_player);
  EXPECT_TRUE(m.world.playing);
  EXPECT_TRUE(m.screens.playbtn->disabled && m.screens.skinbtn->disabled && m.screens.ratebtn->disabled && m.screens.sharebtn->disabled);
  EXPECT_TRUE(m.draw.connect_spinner_ii->visible);
  // Offline runs 1.3 times faster: 16 ms frames are 2.6 ticks, so 39 frames reach 101.4 ticks.
  g.frames(38);
  EXPECT_LT(m.screens.jcfr, 1);
  EXPECT_TRUE(m.draw.login_layer->visible);
  g.frame(16);
  EXPECT_EQ(m.screens.jcfr, 1);
  EXPECT_FALSE(m.draw.login_layer->visible);
  EXPECT_FALSE(m.screens.nick_tf->on_overlay);
}

TEST(PlayFlow, TapsDuringTheWaitAndTheFadeDoNothing) {
  ScreenGame g;
  Main& m = *g.m;
  g.tap(m.screens.offlinebtn);
  // 60 offline frames are 156 ticks, enough for the 100-tick fade-out to finish before the snake
  // dies.
  g.frames(60);
  g.dieOffline(10);
  EXPECT_NE(m.world.dead_mtm, -1);
  // The button is already enabled here, so the disabled flag cannot be what stops the taps below;
  // the pending death has to.
  EXPECT_FALSE(m.screens.playbtn->disabled);
  // A tap while the final screen waits: the game is not started again, nothing connects.
  auto snake_before = m.world.snake;
  g.tap(m.screens.offlinebtn);
  g.tap(m.screens.playbtn);
  g.tap(m.screens.skinbtn);
  g.tap(m.screens.ratebtn);
  EXPECT_EQ(m.world.snake, snake_before);
  EXPECT_FALSE(m.screens.choosing_skin);
  EXPECT_TRUE(g.calls.empty());
  // 1600 ms later the ad hook runs once and the fade starts; taps still do nothing.
  g.frames(101);
  ASSERT_EQ(g.calls.size(), 1u);
  EXPECT_EQ(g.calls[0], "ad");
  EXPECT_LT(m.screens.jcfr, 1);
  EXPECT_GT(m.screens.jcfr, 0);
  g.tap(m.screens.offlinebtn);
  EXPECT_EQ(m.world.snake, snake_before);
  // 280 ticks: the title is back, the offline world reset.
  g.frames(120);
  // 120 frames at the offline 2.6 ticks are 312 ticks, enough for the fade of 280. Only then is
  // the world cleared and a new game allowed to start.
  EXPECT_EQ(m.screens.jcfr, 0);
  EXPECT_EQ(m.world.dead_mtm, -1);
  EXPECT_FALSE(m.world.playing);
  EXPECT_FALSE(m.world.snake);
  EXPECT_EQ(g.calls.size(), 1u);
  g.tap(m.screens.offlinebtn);
  EXPECT_TRUE(m.world.playing);
}

// In each case a null "after" means the new score must replace the stored text. Unreadable, oddly
// written or lower values all give way to the new score, and only a higher one survives.
TEST(FinalScreen, BestLengthRules) {
  struct Case {
    const char* stored;
    int sct;
    const char* line2;
    const char* after;
  } cases[] = {
      {"", 10, "That is your best score so far!", nullptr},
      {"abc", 10, "That is your best score so far!", nullptr},
      {"012", 10, "That is your best score so far!", nullptr},
      {"1", 10, "That is your best score so far!", nullptr},
      {"100000", 10, "Your best length ever was 100000", "100000"},
  };
  for (const Case& c : cases) {
    ScreenGame g;
    Main& m = *g.m;
    // For the empty case nothing is written at all, so it covers a player without any saved best
    // score.
    if (*c.stored) m.setSo("best_score", c.stored);
    g.tap(m.screens.offlinebtn);
    g.dieOffline(c.sct);
    const std::string score = std::to_string(static_cast<long long>(m.world.final_score));
    EXPECT_EQ(m.world.final_score, std::floor(m.displayedLength(c.sct, 0))) << c.stored;
    EXPECT_EQ(m.getSo("best_score"), c.after ? c.after : score) << c.stored;
    EXPECT_EQ(m.screens.final_line1, "Your final length was " + score + "!");
    EXPECT_EQ(m.screens.final_line2, c.line2) << c.stored;
  }
  // An equal length is not better: the stored text stays and is named.
  ScreenGame g;
  Main& m = *g.m;
  g.tap(m.screens.offlinebtn);
  g.dieOffline(10);
  const std::string first = m.getSo("best_score");
  // Waiting out the 1600 ms pause and the fade back takes about 208 frames; 400 leaves room, and
  // the title must be back or the next tap would be ignored.
  g.frames(400);
  // Serves as a marker: saving a setting would overwrite this time, so finding -1 afterwards
  // proves that the equal score was not written.
  m.settings.sso_lsmtm = -1;
  g.tap(m.screens.offlinebtn);
  g.dieOffline(10);
  EXPECT_EQ(m.getSo("best_score"), first);
  EXPECT_EQ(m.settings.sso_lsmtm, -1);  // not rewritten
  EXPECT_EQ(m.screens.final_line2, "Your best length ever was " + first);
  EXPECT_TRUE(m.screens.logo_small);
  EXPECT_EQ(m.screens.logo_ii->sx, 0.5);
  EXPECT_EQ(m.screens.logo_ii->y, -120);
}

// Skins run from 0 to 38. Stored text that is not a plain non-negative whole number opens on 0,
// and the two numbers above the range fold back into it: 300 to 4 and 39 to 7.
TEST(SkinChooser, WrapStoredValuesAndOkOnce) {
  struct Case {
    const char* stored;
    int opens_on;
  } cases[] = {{"12", 12}, {"abc", 0}, {"", 0}, {"38", 38}, {"300", 4}, {"39", 7}, {"-1", 0}, {"2.5", 0}, {"1e2", 0}};
  for (const Case& c : cases) {
    ScreenGame g;
    if (*c.stored) g.m->setSo("snakercv", c.stored);
    g.tap(g.m->screens.skinbtn);
    ASSERT_TRUE(g.m->world.snake) << c.stored;
    EXPECT_EQ(g.m->world.snake->rcv, c.opens_on) << c.stored;
    EXPECT_EQ(g.m->world.snake->pts.size(), 22u);
  }
  ScreenGame g;
  Main& m = *g.m;
  g.tap(m.screens.skinbtn);
  EXPECT_TRUE(m.screens.choosing_skin);
  EXPECT_FALSE(m.draw.stats_layer->visible);
  g.frame(16);  // the chooser's buttons come on with its first fade frame
  g.tap(m.screens.prevskinbtn);
  // Stepping wraps at both ends: back from 0 gives 38, forward from 38 gives 0, and two steps back
  // from there give 37.
  EXPECT_EQ(m.world.snake->rcv, 38);
  g.tap(m.screens.nextskinbtn);
  EXPECT_EQ(m.world.snake->rcv, 0);
  g.tap(m.screens.prevskinbtn);
  g.tap(m.screens.prevskinbtn);
  EXPECT_EQ(m.world.snake->rcv, 37);
  g.frames(100);  // title fully gone
  EXPECT_EQ(m.screens.jcfr, 1);
  g.tap(m.screens.skinokbtn);
  EXPECT_EQ(m.getSo("snakercv"), "37");
  EXPECT_TRUE(m.screens.ending_skin);
  EXPECT_TRUE(m.draw.login_layer->visible);
  EXPECT_FALSE(m.screens.playbtn->disabled);
  // A second OK while the chooser fades out is ignored; so is stepping.
  m.setSo("snakercv", "5");
  g.tap(m.screens.nextskinbtn);
  g.tap(m.screens.skinokbtn);
  EXPECT_EQ(m.getSo("snakercv"), "5");
  // The chooser closes and the title comes back without an advert.
  g.frames(200);
  EXPECT_FALSE(m.screens.choosing_skin);
  EXPECT_FALSE(m.screens.ending_skin);
  EXPECT_EQ(m.screens.jcfr, 0);
  EXPECT_FALSE(m.world.playing);
  EXPECT_FALSE(m.world.snake);
  EXPECT_TRUE(m.draw.stats_layer->visible);
  EXPECT_TRUE(g.calls.empty());
  EXPECT_TRUE(m.screens.prevskinbtn->disabled && m.screens.nextskinbtn->disabled && m.screens.skinokbtn->disabled);
}

// Covers turning back halfway: OK must not make the fade jump to either end, so jcfr is compared
// just before and just after the tap, then once more after a frame.
TEST(SkinChooser, OkBeforeTheTitleHasGoneLeavesItsControls) {
  ScreenGame g;
  Main& m = *g.m;
  g.tap(m.screens.skinbtn);
  g.frames(10);
  double j = m.screens.jcfr;
  EXPECT_GT(j, 0);
  EXPECT_LT(j, 1);
  g.tap(m.screens.skinokbtn);
  EXPECT_TRUE(m.draw.login_layer->visible);
  EXPECT_NEAR(m.screens.jcfr, j, 1e-12);
  g.frame(16);
  EXPECT_LT(m.screens.jcfr, j);  // zooms back from where it stood
  // Nothing was stored beforehand, so the chooser opened on 0, and OK saves that even though the
  // player never stepped.
  EXPECT_EQ(m.getSo("snakercv"), "0");
}

// The cases sit at the limit: 140 characters pass whole, 141 lose the last one, and with nothing
// typed the placeholder sentence itself is what gets sent.
TEST(Victory, SaveOnceCutAndPlaceholder) {
  struct Case {
    std::string typed;
    std::string expect;
  } cases[] = {{"", "You are today's champion! Enter your victory message for all to see!"},
               {std::string(140, 'a'), std::string(140, 'a')},
               {std::string(141, 'b'), std::string(140, 'b')}};
  for (const Case& c : cases) {
    ScreenGame g;
    Main& m = *g.m;
    // An online game: the player's snake, connected, then the death message with code 1.
    g.tap(m.screens.offlinebtn);
    g.online();
    g.frames(60);
    m.showFinalScreen(true, 1);
    EXPECT_TRUE(m.screens.want_victory_message);
    // The connection has to outlive the death here, because the victory message still has to go
    // out over it.
    EXPECT_FALSE(m.net.want_close_socket);
    for (Main::Btn* b : {m.screens.playbtn, m.screens.offlinebtn, m.screens.skinbtn, m.screens.ratebtn})
      EXPECT_FALSE(b->ii->visible);
    // Text buttons such as share and save are shown and hidden through their holder, picture
    // buttons through ii, so each kind is checked on its own object.
    EXPECT_FALSE(m.screens.sharebtn->holder->visible);
    EXPECT_TRUE(m.screens.savemsgbtn->holder->visible);
    EXPECT_TRUE(m.screens.victory_tf->on_overlay && m.screens.victory_tf->visible);
    EXPECT_FALSE(m.screens.nick_tf->visible);
    if (!c.typed.empty()) {
      m.screens.tfs->setFocus(m.screens.victory_tf);
      m.screens.tfs->typeText(c.typed);
      g.frame(16);
      EXPECT_EQ(m.screens.victory_tf->text, c.expect);  // cut in the field itself
      m.screens.tfs->setFocus(nullptr);
    }
    g.frames(400);
    g.tap(m.screens.savemsgbtn);
    EXPECT_EQ(m.screens.victory_sent, c.expect);
    EXPECT_EQ(m.screens.victory_sends, 1);
    g.tap(m.screens.savemsgbtn);
    // Calling the handler directly bypasses the button, so the single send must be guarded in the
    // handler too, not just by disabling the button.
    m.saveMessageClicked();
    EXPECT_EQ(m.screens.victory_sends, 1);
  }
}

// Each phase lasts 50 ticks: the victory field fades out first, then the title's controls fade in.
// want_hide_victory counts 1, 2 and back to 0 along the way.
TEST(Victory, ConfirmationHidesInTwoPhases) {
  ScreenGame g;
  Main& m = *g.m;
  m.screens.tfs->setFocus(m.screens.nick_tf);
  m.screens.tfs->typeText("Zed");
  m.screens.tfs->setFocus(nullptr);
  g.tap(m.screens.offlinebtn);
  g.online();
  g.frames(60);
  m.showFinalScreen(true, 1);
  g.frames(400);  // the final-screen fade has ended; the victory screen waits
  EXPECT_TRUE(m.screens.want_victory_message);
  m.saveMessageClicked();
  m.victoryConfirmed();
  EXPECT_TRUE(m.net.want_close_socket);
  EXPECT_EQ(m.screens.want_hide_victory, 1);
  g.frames(24);  // 48 ticks
  EXPECT_EQ(m.screens.want_hide_victory, 1);
  // At 0.02 a tick, 48 ticks leave an alpha of 0.04. The next frame reaches 50 ticks and switches
  // to the second phase.
  EXPECT_NEAR(m.screens.victory_tf->alpha, 1 - 0.96, 1e-9);
  g.frames(1);
  EXPECT_EQ(m.screens.want_hide_victory, 2);
  EXPECT_TRUE(m.screens.nick_tf->on_overlay);
  EXPECT_FALSE(m.screens.victory_tf->on_overlay);
  EXPECT_FALSE(m.screens.playbtn->disabled);
  g.frames(25);
  EXPECT_EQ(m.screens.want_hide_victory, 0);
  EXPECT_EQ(m.screens.nick_tf->alpha, 1);
  // The nickname typed before the game must survive the swap of the two text fields.
  EXPECT_EQ(m.screens.nick_tf->text, "Zed");
  EXPECT_EQ(m.screens.playbtn->ii->alpha, 1);
  EXPECT_TRUE(m.screens.savemsgbtn->disabled);
}

TEST(Share, TextsAreExact) {
  ScreenGame g;
  Main& m = *g.m;
  m.screens.has_generic_share = true;
  g.tap(m.screens.offlinebtn);
  g.dieOffline(10);
  g.frames(400);
  // Drops the "ad" entry left by the death, so that the share is the only call counted.
  g.calls.clear();
  g.tap(m.screens.sharebtn);
  ASSERT_EQ(g.calls.size(), 1u);
  EXPECT_EQ(g.calls[0], "I just played Vormel|I just played Vormel and got a length of " +
                            std::to_string(static_cast<long long>(m.world.final_score)) + "! Can you beat that? " +
                            VORMEL_SITE_LINK);
  // The app entry joins the two texts and the store link with single blanks.
  vormel::test::TestPlatform tp;
  // Declared before the app entry so that it outlives it, and assigned to the platform first
  // because the launch notification is sent during construction.
  RecordingHost host;
  tp.pf.host = &host;
  GameSnake app(tp.pf);
  app.main->share("one", "two");
  ASSERT_EQ(host.log.size(), 2u);  // the launch notification, then the share
  EXPECT_EQ(host.log[1], std::string("share one two ") + VORMEL_STORE_LINK);
}

TEST(AppEntry, RatingRequestAbove100Once) {
  // The limit is strict: a score of 100 asks for nothing and 101 asks. The second showAd must not
  // ask again, which the saved "dshrb" flag records.
  for (int score : {100, 101}) {
    vormel::test::TestPlatform tp;
    RecordingHost host;
    tp.pf.host = &host;
    GameSnake app(tp.pf);
    app.main->world.final_score = score;
    app.main->showAd();
    app.main->showAd();
    int prompts = 0;
    // Adverts land in the same log, so only lines equal to the rating prompt are counted.
    for (auto& l : host.log) prompts += l == "prompt Rate Me Rate/Okay/Later";
    EXPECT_EQ(prompts, score > 100 ? 1 : 0) << score;
    EXPECT_EQ(app.main->getSo("dshrb"), score > 100 ? "1" : "") << score;
  }
}

TEST(AppEntry, AdPacingAndFlags) {
  vormel::test::TestPlatform tp;
  RecordingHost host;
  tp.pf.host = &host;
  GameSnake app(tp.pf);
  host.log.clear();
  for (int i = 0; i < 3; i++) app.main->showAd();
  // Three calls yield four adverts, so one of the calls shows two. The comparison fixes their
  // order as well as their number.
  EXPECT_EQ(host.log, (std::vector<std::string>{"ad B", "ad A", "ad B", "ad B"}));

  // Without ads: no adverts and no rating request, but the tutorial still shows.
  vormel::test::TestPlatform tp2;
  RecordingHost host2;
  tp2.pf.host = &host2;
  GameSnake plain(tp2.pf, true, false, false, false);
  plain.main->ready();
  plain.main->world.final_score = 500;
  plain.main->showAd();
  EXPECT_EQ(host2.log, (std::vector<std::string>{"invoke", "prompt Tutorial! 5 Stars for this guide/Okay/Later"}));
}

TEST(AppEntry, ChoosingToRateEndsPromptsForGood) {
  vormel::test::TestPlatform tp;
  RecordingHost host;
  tp.pf.host = &host;
  {
    // The inner scope ends the first run of the app. The second run shares the same platform, so
    // the player's choice can only reach it through what was saved there.
    GameSnake app(tp.pf);
    app.main->ready();
    ASSERT_TRUE(host.rated);
    host.rated();
    EXPECT_TRUE(app.did_rate_prompt);
  }
  host.log.clear();
  GameSnake again(tp.pf);
  again.main->ready();
  again.main->world.final_score = 500;
  again.main->showAd();
  for (auto& l : host.log) EXPECT_EQ(l.find("prompt"), std::string::npos) << l;
  // No rating service: no prompts at all.
  vormel::test::TestPlatform tp2;
  RecordingHost none;
  none.rate = false;
  tp2.pf.host = &none;
  GameSnake bare(tp2.pf);
  bare.main->ready();
  EXPECT_TRUE(bare.did_rate_prompt);
  // With rating unsupported even the launch notification is left out, so the log stays completely
  // empty.
  EXPECT_TRUE(none.log.empty());
}

TEST(Lifecycle, BackgroundPausesFrames) {
  vormel::test::TestPlatform tp;
  HostServices host;
  tp.pf.host = &host;
  Main m(tp.pf, nullptr, nullptr, true, false, false, true);
  m.rootCreated();
  ASSERT_TRUE(host.deactivated);
  host.deactivated();
  EXPECT_TRUE(m.clock.rendering_paused);
  double fr = m.clock.fr;
  // No ScreenGame here, so the test moves the fake clock and runs the frame handler by hand.
  tp.clock.t += 16;
  m.oef();
  EXPECT_GT(m.clock.fr, fr);  // the clock runs up to the gate
  host.activated();
  EXPECT_FALSE(m.clock.rendering_paused);
}

// A first offline game is played to its end only to fill the final-score lines; otherwise the
// later check that they were cleared would prove nothing.
TEST(PlayFlow, GameEndingWithoutDeathBringsTheTitleBack) {
  ScreenGame g;
  Main& m = *g.m;
  g.tap(m.screens.offlinebtn);
  g.frames(60);
  g.dieOffline(10);
  g.frames(300);
  ASSERT_FALSE(m.screens.final_line1.empty());
  g.tap(m.screens.offlinebtn);
  g.online();
  g.frames(80);
  EXPECT_EQ(m.screens.jcfr, 1);
  // No death was recorded for this game, so the way back to the title cannot rely on the
  // final-screen timer, and no advert may be shown.
  m.resetGame();  // what the session does when the connection closes mid-game
  g.frames(5);
  EXPECT_TRUE(m.draw.login_layer->visible);
  EXPECT_FALSE(m.screens.playbtn->disabled);
  EXPECT_TRUE(m.screens.nick_tf->on_overlay);
  // The title tells what happened instead of the last game's final texts.
  EXPECT_EQ(m.screens.title_message, "Connection lost");
  EXPECT_EQ(m.screens.final_line1, "");
  EXPECT_EQ(m.screens.final_line2, "");
  g.frames(300);
  EXPECT_EQ(m.screens.jcfr, 0);
  EXPECT_EQ(m.world.dead_mtm, -1);
  EXPECT_FALSE(m.world.playing);
  EXPECT_EQ(g.calls, std::vector<std::string>{"ad"});  // the offline death's; none for the lost game
  g.tap(m.screens.offlinebtn);
  EXPECT_TRUE(m.world.playing);
}

TEST(Victory, TapOnTheFieldFocusesIt) {
  ScreenGame g;
  Main& m = *g.m;
  g.tap(m.screens.offlinebtn);
  g.online();
  g.frames(60);
  m.showFinalScreen(true, 1);
  g.frames(300);
  EXPECT_TRUE(m.screens.tfs->touch(m.screens.victory_tf->x, m.screens.victory_tf->y));
  EXPECT_TRUE(m.screens.victory_tf->focused);
  // Focusing removed the champion placeholder, so the field must hold just these two letters.
  m.screens.tfs->typeText("GG");
  EXPECT_EQ(m.screens.victory_tf->text, "GG");
}
