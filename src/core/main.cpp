/*
 * Starts the game, runs its frames and empties the world between games. The constructor fills the
 * tables and registers the input and lifecycle handlers; rootCreated then builds layers, textures
 * and screens once the display exists. Each call of oef turns clock time into the step vfr and the
 * whole ticks vfrb and vfrb2, which the later steps share as members, then updates the world,
 * zeroes them and draws. Settings writes go to the store at once but are flushed from a later
 * frame.
 */
#include "core/main.h"

#include <algorithm>
#include <cmath>

#include "core/util.h"
#include "render/skins.h"
#include "rules/bot_names.h"

namespace vormel {

namespace {
// Half-cosine easing weights, 1 at entry 0 and 0 at the last entry.
template <size_t N>
void fillEase(std::array<double, N>& t) {
  // With N = 5, entry 1 is 0.5 * (1 - cos(3/4 pi)), about 0.854. N must be at least 2, as N - 1
  // divides.
  for (size_t i = 0; i < N; i++) t[i] = 0.5 * (1 - std::cos(kPi * double(N - 1 - i) / double(N - 1)));
}
}  // namespace

Main::Main(Platform& platform, void* stage, void* root, bool has_ads_, bool is_android_, bool is_kindle_,
           bool final_build_)
    : pf(platform) {
  ltm = pf.clock->now();
  // 1. containers
  angx.assign(65536, 0);
  angy.assign(65536, 0);
  for (int i = 0; i < kColorCount; i++) {
    rrs.push_back(kColorTable[i][0]);
    ggs.push_back(kColorTable[i][1]);
    bbs.push_back(kColorTable[i][2]);
  }
  // 2. hooks
  auto nothing = [] {};
  // rootCreated and oef call ready and external_oef without testing them, so they need a callable
  // from the start.
  external_oef = ready = showAd = nothing;
  share = [](const std::string&, const std::string&) {};
  rateMe = [](const std::string&) {};
  // 3. bot names and the made-up leaderboard
  {
    fake_names = rules::botNames();
    for (int i = 0; i < 50 && !fake_names.empty(); i++) {
      // The min keeps the index valid even if rounding brings the product up to the size. The
      // picked name is erased below, so no list entry is used twice.
      size_t k = std::min(fake_names.size() - 1, static_cast<size_t>(rnd() * fake_names.size()));
      FakeTopEntry e;
      e.n = fake_names[k];
      fake_names.erase(fake_names.begin() + static_cast<long>(k));
      // The power crowds the scores towards the low end of 75..325: a draw of 0.5 gives about 126.
      e.v = 75 + std::pow(rnd(), 2.3) * 250;
      e.cv = std::min(7, static_cast<int>(rnd() * 8));
      fake_top.push_back(e);
    }
    // The blank last entry is the one fake_me points at.
    fake_top.push_back(FakeTopEntry{});
    fake_me = static_cast<int>(fake_top.size()) - 1;
  }
  // 4. construction arguments
  stg = stage;
  root_mc = root;
  has_ads = has_ads_;
  is_android = is_android_;
  is_kindle = is_kindle_;
  final_build = final_build_;
  is_ios = !is_android && !is_kindle;
  // 6 needs is_mac for isPhone, so derive it first; nothing in between reads it.
  is_mac = pf.os_version.rfind("MAC", 0) == 0;
  if (!isPhone()) bsep = 6.5;
  // 5. settings store
  if (pf.stores) sso = pf.stores->open("game");
  // 6. touch input
  registerTouchHandlers();
  // 7. angle tables
  for (int i = 0; i < 65536; i++) {
    angx[i] = std::cos(i * kPi2 / 65536);
    angy[i] = std::sin(i * kPi2 / 65536);
  }
  // 8. stage, text fields, skin patterns
  rbcs_pre = buildSkinPatterns();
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
  // The callback holds a bare this, so the object must still exist when the timer fires.
  if (pf.timer) pf.timer->once(666, [this] { loadIPfile(); });
}

Main::~Main() = default;

// Compares the longer side in inches: 2400 pixels at 400 dpi is 6 and counts as a phone, 2560 at
// 320 is 8 and does not. An unknown dpi is taken as 160.
bool Main::isPhone() const {
  if (is_mac) return false;
  double longer = std::max(pf.screen_w, pf.screen_h);
  double dpi = pf.dpi > 0 ? pf.dpi : 160;
  return longer / dpi < 7;
}

void Main::buildTables() {
  fillEase(lfas);
  fillEase(rfas);
  fillEase(hfas);
  fillEase(afas);
  fillEase(vfas);
  // Half-way to a second half-cosine, which steepens the middle and leaves the ends at 1 and 0:
  // 0.854 becomes about 0.901.
  for (auto& v : vfas) v = v + (0.5 * (1 - std::cos(kPi * v)) - v) * 0.5;
  fvxs.fill(0);
  fvys.fill(0);
  fmlts.clear();
  fpsls.clear();
  for (int i = 0; i < 80; i++) etm_mults[i] = std::pow(0.993, i);
}

void Main::buildShortTables() {
  at2lt.assign(65536, 0);
  dist16t.assign(65536, 0);
  for (int y = 0; y < 256; y++)
    for (int x = 0; x < 256; x++) {
      at2lt[y * 256 + x] = std::atan2(y - 128.0, x - 128.0);
      // Dividing by 256 under the root scales the distance by 1/16: x = 48, y = 0 gives about
      // 3.03.
      dist16t[y * 256 + x] = std::sqrt(((x + 0.5) * (x + 0.5) + (y + 0.5) * (y + 0.5)) / 256.0);
    }
}

void Main::rootCreated() {
  ready();
  force_game_scale = pf.screen_h > 0 ? 480.0 / pf.screen_h : 1;
  buildLayers();
  buildTextures();
  buildWorldLayers();
  readControlSettings();
  buildShortTables();
  buildScreens();
  resize();
  built_game = true;
  resize();
}

void Main::log(const std::string& line) {
  if (pf.log) pf.log->line(line);
}

// ---- frame loop

void Main::frameClock() {
  if (ccfr != 8) ccfr++;
  ctm = pf.clock->now();
  // A clock that steps back counts as no time passed; the floor below then still gives a small
  // step.
  if (ctm < ltm) ctm = ltm;
  // A clock difference of 16 gives 2. The limits hold differences under 12.48 or over 40, so a
  // long stall can't make one huge step. The single-player factor comes after them, so vfr can
  // reach 6.5 there.
  vfr = (ctm - ltm) / 8;
  if (vfr < 1.56) vfr = 1.56;
  if (vfr > 5) vfr = 5;
  if (single_player) vfr *= 1.3;
  ltm = ctm;
}

// Eases motion almost to a stop when a ping stays unanswered, and back again. From 1 the factor
// reaches its floor of 0.01 in 29 frames and climbs back in 20. Must follow frameClock, which sets
// vfr afresh, and precede tickCounters, which counts the slowed step.
void Main::lagFactor() {
  if (!choosing_skin) {
    if (!lagging && wfpr && ctm - last_ping_mtm > 500) lagging = true;
    if (lagging) {
      lag_mult *= 0.85;
      if (lag_mult < 0.01) lag_mult = 0.01;
    } else if (lag_mult < 1) {
      lag_mult += 0.05;
      if (lag_mult > 1) lag_mult = 1;
    }
  }
  vfr *= lag_mult;
  etm *= lag_mult;
}

void Main::tickCounters() {
  lfr = fr;
  fr += vfr;
  // Differences of floors carry the fraction over: fr going from 10.7 to 12.26 gives 2 ticks, and
  // the 0.26 counts towards the next frame.
  vfrb = static_cast<int>(std::floor(fr) - std::floor(lfr));
  lfr2 = fr2;
  fr2 += 2 * vfr;
  vfrb2 = static_cast<int>(std::floor(fr2) - std::floor(lfr2));
}

void Main::flushSettings() {
  if (sso_lsmtm != -1 && ctm - sso_lsmtm > 1000) {
    if (sso) sso->flush();
    sso_lsmtm = -1;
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

// The clamp keeps the index inside the 80 entries of etm_mults, each holding 0.993 to the power of
// its tick count.
void Main::etmDecay() { etm *= etm_mults[std::clamp(vfrb, 0, 79)]; }

void Main::oef() {
  frameClock();
  lagFactor();
  tickCounters();
  fadeControls();
  skinChooserFade();
  flushSettings();
  // The clock has already run by here, so ltm stays current during a pause and resuming brings no
  // jump.
  if (rendering_paused) {
    trace_vfr = vfr;
    vfr = 0;
    vfrb = 0;
    vfrb2 = 0;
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
  if (!choosing_skin) {
    if (single_player) offlineStep();
    else if (snake) steeringStep();
    updateSnakes();
  }
  updatePreys();
  updateFoods();
  trace_vfr = vfr;
  // Zeroed before redraw, so camera and drawing code can't read this frame's step from vfr;
  // trace_vfr keeps it.
  vfr = 0;
  vfrb = 0;
  vfrb2 = 0;
  redraw();
}

void Main::resetGame() {
  dropConnection();
  want_close_socket = false;
  clearFoodBatches();
  clearWorldDrawing();
  clearTouchState();
  boosting = false;
  boost_a = 0;
  control_touch_down = false;
  double_tap_accel = false;
  // Break back references so no record keeps another alive after the world is gone.
  for (auto& f : foods)
    if (f) f->eaten_by.reset();
  for (auto& p : preys)
    if (p) p->eaten_by.reset();
  for (auto& s : snakes) s->target_food.reset();
  snake.reset();
  snakes.clear();
  foods.clear();
  preys.clear();
  // Index of the last entry, so -1 means empty. It has to change together with the vector, or a
  // loop starting from it would read past the end.
  foods_cm1 = -1;
  preys_cm1 = -1;
  os.clear();
  rank = 0;
  snake_count = 0;
  connected = false;
  wfpr = false;
  lagging = false;
  playing = false;
  single_player = false;
  snake_wmd = false;
  snake_md = false;
  fvxs.fill(0);
  fvys.fill(0);
  fvtg = 0;
  fvx = 0;
  fvy = 0;
  lag_mult = 1;
  cptm = 0;
  gsc = 1.01;
}

// ---- settings store

std::string Main::getSo(const std::string& key) {
  if (!sso) return "";
  auto v = sso->get(key);
  if (!v || v->empty()) return "";
  return *v;
}

void Main::setSo(const std::string& key, const std::string& value) {
  if (!sso) return;
  sso->set(key, value);
  // Only the first unflushed write sets the time, so a stream of writes can't keep putting off the
  // flush; -1 means nothing is waiting.
  if (sso_lsmtm == -1) sso_lsmtm = pf.clock->now();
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
    // Refuses "5.", "1.5x" and "1.50"; "-3.5" passes.
    if (i != s.size() || i == frac_start || s.back() == '0') return false;
  }
  if (s == "-0") return false;
  // Integers of up to 15 digits are held exactly by a double.
  return int_len <= 15;
}

}  // namespace vormel
