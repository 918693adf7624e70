#include "game/main.h"

#include <algorithm>
#include <cmath>

#include "core/util.h"
#include "rules/bot_names.h"
#include "rules/skins.h"

namespace vormel {

Main::Main(Platform& platform, void* stage, void* root, bool has_ads_, bool is_android_, bool is_kindle_,
           bool final_build_)
    : Model(platform) {
  clock.ltm = pf.clock->now();
  // 1. containers
  tables.angx.assign(65536, 0);
  tables.angy.assign(65536, 0);
  for (int i = 0; i < kColorCount; i++) {
    tables.rrs.push_back(kColorTable[i][0]);
    tables.ggs.push_back(kColorTable[i][1]);
    tables.bbs.push_back(kColorTable[i][2]);
  }
  // 2. hooks
  auto nothing = [] {};
  external_oef = ready = showAd = nothing;
  share = [](const std::string&, const std::string&) {};
  rateMe = [](const std::string&) {};
  // 3. bot names and the made-up leaderboard
  {
    offline.fake_names = rules::botNames();
    for (int i = 0; i < 50 && !offline.fake_names.empty(); i++) {
      size_t k = std::min(offline.fake_names.size() - 1, static_cast<size_t>(rnd() * offline.fake_names.size()));
      FakeTopEntry e;
      e.n = offline.fake_names[k];
      offline.fake_names.erase(offline.fake_names.begin() + static_cast<long>(k));
      e.v = 75 + std::pow(rnd(), 2.3) * 250;
      e.cv = std::min(7, static_cast<int>(rnd() * 8));
      offline.fake_top.push_back(e);
    }
    offline.fake_top.push_back(FakeTopEntry{});
    offline.fake_me = static_cast<int>(offline.fake_top.size()) - 1;
  }
  // 4. construction arguments
  has_ads = has_ads_;
  is_android = is_android_;
  is_kindle = is_kindle_;
  final_build = final_build_;
  // 6 needs is_mac for isPhone, so derive it first; nothing in between reads it.
  is_mac = pf.os_version.rfind("MAC", 0) == 0;
  if (!isPhone()) bsep = 6.5;
  // 5. settings store
  if (pf.stores) settings.sso = pf.stores->open("game");
  // 6. touch input
  registerTouchHandlers();
  // 7. angle tables
  for (int i = 0; i < 65536; i++) {
    tables.angx[i] = std::cos(i * kPi2 / 65536);
    tables.angy[i] = std::sin(i * kPi2 / 65536);
  }
  // 8. stage, text fields, skin patterns
  tables.rbcs_pre = buildSkinPatterns();
  buildTextFields();
  // 9. display
  createDisplay();
  // 10. lifecycle
  if (!is_mac) registerLifecycle();
  // 11. easing tables
  buildTables();
  // 12. rootCreated is called by the host when the display is ready.
  // 13. downloads
  loadWordFilters();
  if (pf.timer) pf.timer->once(666, [this] { loadIPfile(); });
}

Main::~Main() {
  endRecording();
  if (replay.host) pf.clock = replay.host;  // the host's Platform outlives the replay's clock
}

void Main::rootCreated() {
  ready();
  cam.force_game_scale = pf.screen_h > 0 ? 480.0 / pf.screen_h : 1;
  buildLayers();
  buildTextures();
  buildWorldLayers();
  readControlSettings();
  buildShortTables();
  buildSounds();
  buildScreens();
  resize();
  clock.built_game = true;
  resize();
}

// ---- frame loop

void Main::playerMarkers() {
  moveMinimapMarker();
  ownNameFade();
}

void Main::redraw() {
  updateCamera(screens.choosing_skin);
  drawWorld();
}

void Main::oef() {
  frameClock();
  if (net.rec.on) net.rec.add(rec::frame, clock.ctm, nullptr, 0);
  lagFactor(screens.choosing_skin, net.wfpr, net.last_ping_mtm);
  tickCounters();
  fadeControls();
  skinChooserFade();
  flushSettings();
  netLogCounts();
  if (clock.rendering_paused) {
    clock.trace_vfr = clock.vfr;
    clock.vfr = 0;
    clock.vfrb = 0;
    clock.vfrb2 = 0;
    return;
  }
  connectionWaits();
  skinChooserWave();
  external_oef();
  buttonFades();
  textLimits();
  victoryHiding();
  livenessPing();
  titleFadeOut();
  deathTransition();
  deferredClose();
  playerMarkers();
  etmDecay();
  keySteer();
  if (!screens.choosing_skin) {
    if (world.single_player) offlineStep();
    else if (world.snake) steeringStep();
    updateSnakesWith([this](Snake& s) {
      if (world.single_player) offlineSnakeStep(s);
    });
  }
  updatePreys();
  updateFoods();
  takeFoodMarks();
  soundStep();
  clock.trace_vfr = clock.vfr;
  clock.vfr = 0;
  clock.vfrb = 0;
  clock.vfrb2 = 0;
  redraw();
}

void Main::resetGame() {
  dropConnection();
  net.want_close_socket = false;
  clearFoodBatches();
  clearWorldDrawing();
  clearTouchState();
  input.boosting = false;
  input.boost_a = 0;
  input.control_touch_down = false;
  input.double_tap_accel = false;
  // Break back references so no record keeps another alive after the world is gone.
  for (auto& f : world.foods)
    if (f) f->eaten_by.reset();
  for (auto& p : world.preys)
    if (p) p->eaten_by.reset();
  for (auto& s : world.snakes) {
    s->target_food.reset();
    world.points_dp.add(std::move(s->pts));  // the next game's snakes take these records
  }
  world.snake.reset();
  world.snakes.clear();
  // Pellets nobody else holds serve the next game's sector refills.
  for (int i = 0; i <= world.foods_cm1 && i < static_cast<int>(world.foods.size()); i++)
    if (world.foods[i] && world.foods[i].use_count() == 1) world.food_pool.push_back(std::move(world.foods[i]));
  world.foods.clear();
  world.preys.clear();
  world.foods_cm1 = -1;
  world.preys_cm1 = -1;
  world.os.clear();
  hud.rank = 0;
  hud.snake_count = 0;
  net.connected = false;
  net.wfpr = false;
  clock.lagging = false;
  world.playing = false;
  world.single_player = false;
  net.snake_wmd = false;
  net.snake_md = false;
  cam.fvxs.fill(0);
  cam.fvys.fill(0);
  cam.fvtg = 0;
  cam.fvx = 0;
  cam.fvy = 0;
  clock.lag_mult = 1;
  clock.cptm = 0;
  cam.gsc = 1.01;
}

}  // namespace vormel
