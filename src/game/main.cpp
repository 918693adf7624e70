// The composition root's own operations: the start-up, the frame loop `oef` with the stages of every
// subsystem in their fixed order, and the game reset.
#include "game/main.h"

#include <algorithm>
#include <cmath>

#include "rules/bot_names.h"

namespace vormel {

Main::Main(Platform& platform, void* stage, void* root, bool has_ads_, bool is_android_, bool is_kindle_,
           bool final_build_)
    : Model(platform) {
  // The model has built its part of the start-up (the clock's start, the tables, the colour table and
  // skin patterns, bsep and is_mac, the settings store); nothing here reads what it made before its
  // turn, and none of it draws random numbers, so the seed's draws below stay in their order.
  // Hooks that do nothing until the app entry sets them.
  auto nothing = [] {};
  external_oef = ready = showAd = nothing;
  share = [](const std::string&, const std::string&) {};
  rateMe = [](const std::string&) {};
  // Bot names and the made-up leaderboard: 50 entries and the player's own.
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
  // Construction arguments.
  has_ads = has_ads_;
  is_android = is_android_;
  is_kindle = is_kindle_;
  final_build = final_build_;
  // Touch input.
  registerTouchHandlers();
  // The nickname and victory text fields; their backdrops are art, so the art cache opens first.
  loadArtCache();
  buildTextFields();
  // The display.
  createDisplay();
  // Foreground and background.
  if (!is_mac) registerLifecycle();
  // rootCreated follows when the host says the display is ready.
  // The downloads: the word filters now, the server list 666 ms later; a replay asks for them only when
  // the player taps Play Online.
  net.downloads_deferred = pf.defer_downloads;
  if (!net.downloads_deferred) {
    loadWordFilters();
    if (pf.timer) pf.timer->once(666, [this] { loadIPfile(); });
  }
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
  finishArtCache();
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
  // Only while the world is drawn: without its batches the flags stay as they are (tests set them).
  if (draw.snake_batch && draw.snake_add_batch) markSnakesInView();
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
    // Offline, each snake's collision, edge and body step follow its head's move.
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

namespace {
// A group's per-game part back to its start values (the state-by-lifetime rule of core/model.h).
template <class PerGame>
void startAfresh(PerGame& part) {
  part = PerGame{};
}
}  // namespace

void Main::resetGame() {
  // The connection closes first (its recording ends with it); the drawing empties the world's batches
  // and keeps them; the world's bodies and free pellets go back to their pools. Then every group's
  // per-game part starts afresh, and everything else is kept.
  dropConnection();
  clearFoodBatches();
  clearWorldDrawing();
  releaseWorld();
  startAfresh<NetPerGame>(net);
  startAfresh<InputPerGame>(input);
  startAfresh<WorldPerGame>(world);
  startAfresh<HudPerGame>(hud);
  startAfresh<ClockPerGame>(clock);
  startAfresh<CameraPerGame>(cam);
}

}  // namespace vormel
