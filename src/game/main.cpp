#include "game/main.h"

#include <algorithm>
#include <cmath>

#include "core/util.h"
#include "rules/skins.h"
#include "rules/bot_names.h"

namespace vormel {

namespace {
// Half-cosine easing weights, 1 at entry 0 and 0 at the last entry.
template <size_t N>
void fillEase(std::array<double, N>& t) {
  for (size_t i = 0; i < N; i++) t[i] = 0.5 * (1 - std::cos(kPi * double(N - 1 - i) / double(N - 1)));
}
}  // namespace

Main::Main(Platform& platform, void* stage, void* root, bool has_ads_, bool is_android_, bool is_kindle_,
           bool final_build_)
    : pf(platform) {
  clock.ltm = pf.clock->now();
  // 1. containers
  tables.angx.assign(65536, 0);
  tables.angy.assign(65536, 0);
  for (int i = 0; i < kColorCount; i++) {
    draw.rrs.push_back(kColorTable[i][0]);
    draw.ggs.push_back(kColorTable[i][1]);
    draw.bbs.push_back(kColorTable[i][2]);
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
  draw.rbcs_pre = buildSkinPatterns();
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

bool Main::isPhone() const {
  if (is_mac) return false;
  double longer = std::max(pf.screen_w, pf.screen_h);
  double dpi = pf.dpi > 0 ? pf.dpi : 160;
  return longer / dpi < 7;
}

void Main::buildTables() {
  fillEase(tables.lfas);
  fillEase(tables.rfas);
  fillEase(tables.hfas);
  fillEase(tables.afas);
  fillEase(tables.vfas);
  for (auto& v : tables.vfas) v = v + (0.5 * (1 - std::cos(kPi * v)) - v) * 0.5;
  cam.fvxs.fill(0);
  cam.fvys.fill(0);
  world.fmlts.clear();
  world.fpsls.clear();
  for (int i = 0; i < 80; i++) tables.etm_mults[i] = std::pow(0.993, i);
}

void Main::buildShortTables() {
  tables.at2lt.assign(65536, 0);
  tables.dist16t.assign(65536, 0);
  for (int y = 0; y < 256; y++)
    for (int x = 0; x < 256; x++) {
      tables.at2lt[y * 256 + x] = std::atan2(y - 128.0, x - 128.0);
      tables.dist16t[y * 256 + x] = std::sqrt(((x + 0.5) * (x + 0.5) + (y + 0.5) * (y + 0.5)) / 256.0);
    }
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

void Main::log(const std::string& line) {
  if (pf.log) pf.log->line(logText(line));
}

namespace {
constexpr int kNetLogLinesPerSecond = 5;
constexpr const char* kNetLogNames[Main::net_log_kinds] = {"filtered", "setup", "connection"};
static_assert(sizeof(Main::Net::log_rates) / sizeof(Main::Net::LogRate) == Main::net_log_kinds);
}  // namespace

void Main::netLog(NetLogKind kind, const std::string& line) {
  Net::LogRate& r = net.log_rates[kind];
  const double now = pf.clock->now();
  if (now - r.window_mtm >= 1000) {
    netLogCounts();
    r.window_mtm = now;
    r.shown = 0;
  }
  if (r.shown < kNetLogLinesPerSecond) {
    r.shown++;
    log(line);
  } else {
    r.dropped++;
  }
}

void Main::netLogCounts() {
  const double now = pf.clock->now();
  for (int k = 0; k < net_log_kinds; k++) {
    Net::LogRate& r = net.log_rates[k];
    if (r.dropped == 0 || now - r.window_mtm < 1000) continue;
    log(std::to_string(r.dropped) + " more " + kNetLogNames[k] + " lines in that second left out");
    r.dropped = 0;
  }
}

// ---- frame loop

void Main::frameClock() {
  if (clock.ccfr != 8) clock.ccfr++;
  clock.ctm = pf.clock->now();
  if (clock.ctm < clock.ltm) clock.ctm = clock.ltm;
  clock.vfr = (clock.ctm - clock.ltm) / 8;
  if (clock.vfr < 1.56) clock.vfr = 1.56;
  if (clock.vfr > 5) clock.vfr = 5;
  if (world.single_player) clock.vfr *= 1.3;
  clock.ltm = clock.ctm;
}

void Main::lagFactor() {
  if (!screens.choosing_skin) {
    if (!clock.lagging && net.wfpr && clock.ctm - net.last_ping_mtm > 500) clock.lagging = true;
    if (clock.lagging) {
      clock.lag_mult *= 0.85;
      if (clock.lag_mult < 0.01) clock.lag_mult = 0.01;
    } else if (clock.lag_mult < 1) {
      clock.lag_mult += 0.05;
      if (clock.lag_mult > 1) clock.lag_mult = 1;
    }
  }
  clock.vfr *= clock.lag_mult;
  clock.etm *= clock.lag_mult;
}

void Main::tickCounters() {
  clock.lfr = clock.fr;
  clock.fr += clock.vfr;
  clock.vfrb = static_cast<int>(std::floor(clock.fr) - std::floor(clock.lfr));
  clock.lfr2 = clock.fr2;
  clock.fr2 += 2 * clock.vfr;
  clock.vfrb2 = static_cast<int>(std::floor(clock.fr2) - std::floor(clock.lfr2));
}

void Main::flushSettings() {
  if (settings.sso_lsmtm != -1 && clock.ctm - settings.sso_lsmtm > 1000) {
    if (settings.sso) settings.sso->flush();
    settings.sso_lsmtm = -1;
  }
}

void Main::playerMarkers() {
  moveMinimapMarker();
  ownNameFade();
}

void Main::redraw() {
  updateCamera();
  drawWorld();
}

void Main::etmDecay() { clock.etm *= tables.etm_mults[std::clamp(clock.vfrb, 0, 79)]; }

void Main::oef() {
  frameClock();
  if (net.rec.on) net.rec.add(rec::frame, clock.ctm, nullptr, 0);
  lagFactor();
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
    updateSnakes();
  }
  updatePreys();
  updateFoods();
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

// ---- settings store

std::string Main::getSo(const std::string& key) {
  if (!settings.sso) return "";
  auto v = settings.sso->get(key);
  if (!v || v->empty()) return "";
  return *v;
}

void Main::setSo(const std::string& key, const std::string& value) {
  if (!settings.sso) return;
  settings.sso->set(key, value);
  if (settings.sso_lsmtm == -1) settings.sso_lsmtm = pf.clock->now();
}

bool Main::isNumericText(const std::string& s) {
  // Exactly the decimal form of its own value: no leading zeros, signs only for negatives, no junk.
  if (s.empty()) return false;
  size_t i = 0;
  if (s[0] == '-') i = 1;
  if (i >= s.size()) return false;
  size_t int_start = i;
  while (i < s.size() && s[i] >= '0' && s[i] <= '9') i++;
  size_t int_len = i - int_start;
  if (int_len == 0) return false;
  if (int_len > 1 && s[int_start] == '0') return false;
  if (i < s.size()) {
    if (s[i] != '.') return false;
    size_t frac_start = ++i;
    while (i < s.size() && s[i] >= '0' && s[i] <= '9') i++;
    if (i != s.size() || i == frac_start || s.back() == '0') return false;
  }
  // No digit limit: a best length of 21 digits is still a number, compared as a double.
  return s != "-0";
}

}  // namespace vormel
