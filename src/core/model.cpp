// The model's own start-up pieces, the frame clock and the settings store.
#include "core/model.h"

#include <algorithm>
#include <cmath>

#include "core/util.h"
#include "rules/skins.h"

namespace vormel {

namespace {
// Half-cosine easing weights, 1 at entry 0 and 0 at the last entry.
template <size_t N>
void fillEase(std::array<double, N>& t) {
  for (size_t i = 0; i < N; i++) t[i] = 0.5 * (1 - std::cos(kPi * double(N - 1 - i) / double(N - 1)));
}
}  // namespace

Model::Model(Platform& platform) : pf(platform) {
  // The model's steps of the start-up, in their order (Main's constructor runs the others after).
  clock.ltm = pf.clock->now();
  // Containers: the angle tables and the colour table.
  tables.angx.assign(65536, 0);
  tables.angy.assign(65536, 0);
  for (int i = 0; i < kColorCount; i++) {
    tables.rrs.push_back(kColorTable[i][0]);
    tables.ggs.push_back(kColorTable[i][1]);
    tables.bbs.push_back(kColorTable[i][2]);
  }
  // isPhone needs is_mac.
  is_mac = pf.os_version.rfind("MAC", 0) == 0;
  if (!isPhone()) bsep = 6.5;
  // The settings store.
  if (pf.stores) settings.sso = pf.stores->open("game");
  // The angle tables, the skin patterns, the easing tables.
  for (int i = 0; i < 65536; i++) {
    tables.angx[i] = std::cos(i * kPi2 / 65536);
    tables.angy[i] = std::sin(i * kPi2 / 65536);
  }
  tables.rbcs_pre = buildSkinPatterns();
  buildTables();
}

bool Model::isPhone() const {
  if (is_mac) return false;
  double longer = std::max(pf.screen_w, pf.screen_h);
  double dpi = pf.dpi > 0 ? pf.dpi : 160;
  return longer / dpi < 7;
}

void Model::buildTables() {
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

void Model::buildShortTables() {
  tables.at2lt.assign(65536, 0);
  tables.dist16t.assign(65536, 0);
  for (int y = 0; y < 256; y++)
    for (int x = 0; x < 256; x++) {
      tables.at2lt[y * 256 + x] = std::atan2(y - 128.0, x - 128.0);
      tables.dist16t[y * 256 + x] = std::sqrt(((x + 0.5) * (x + 0.5) + (y + 0.5) * (y + 0.5)) / 256.0);
    }
}

void Model::log(const std::string& line) {
  if (pf.log) pf.log->line(logText(line));
}

// ---- frame clock

void Model::frameClock() {
  if (clock.ccfr != 8) clock.ccfr++;
  clock.ctm = pf.clock->now();
  if (clock.ctm < clock.ltm) clock.ctm = clock.ltm;
  clock.vfr = (clock.ctm - clock.ltm) / 8;
  if (clock.vfr < 1.56) clock.vfr = 1.56;
  if (clock.vfr > 5) clock.vfr = 5;
  if (world.single_player) clock.vfr *= 1.3;
  clock.ltm = clock.ctm;
}

void Model::lagFactor(bool skin_chooser_open, bool ping_outstanding, double ping_mtm) {
  if (!skin_chooser_open) {
    if (!clock.lagging && ping_outstanding && clock.ctm - ping_mtm > 500) clock.lagging = true;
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

void Model::tickCounters() {
  clock.lfr = clock.fr;
  clock.fr += clock.vfr;
  clock.vfrb = static_cast<int>(std::floor(clock.fr) - std::floor(clock.lfr));
  clock.lfr2 = clock.fr2;
  clock.fr2 += 2 * clock.vfr;
  clock.vfrb2 = static_cast<int>(std::floor(clock.fr2) - std::floor(clock.lfr2));
}

void Model::flushSettings() {
  if (settings.sso_lsmtm != -1 && clock.ctm - settings.sso_lsmtm > 1000) {
    // A save that failed (a full disk) is tried again a second later rather than left until the next write.
    const bool saved = !settings.sso || settings.sso->flush();
    settings.sso_lsmtm = saved ? -1 : clock.ctm;
  }
}

void Model::etmDecay() { clock.etm *= tables.etm_mults[std::clamp(clock.vfrb, 0, 79)]; }

// ---- settings store

std::string Model::getSo(const std::string& key) {
  if (!settings.sso) return "";
  auto v = settings.sso->get(key);
  if (!v || v->empty()) return "";
  return *v;
}

void Model::setSo(const std::string& key, const std::string& value) {
  if (!settings.sso) return;
  settings.sso->set(key, value);
  if (settings.sso_lsmtm == -1) settings.sso_lsmtm = pf.clock->now();
}

bool Model::isNumericText(const std::string& s) {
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

bool Model::isSkinText(const std::string& s) {
  return isNumericText(s) && s[0] != '-' && s.find('.') == std::string::npos;
}

}  // namespace vormel
