// The skin chooser: a waving preview snake, previous and next, and OK storing the choice.
#include <charconv>
#include <cmath>

#include "core/main.h"

namespace vormel {

void Main::changeSkinClicked() {
  if (want_hide_victory != 0 || playing || dead_mtm != -1) return;
  // 1
  resetGame();
  choosing_skin = true;
  stats_layer->visible = false;
  // 2
  if (mscps == 0) setMscps(300);
  // 3
  std::vector<PointPtr> pts;
  for (int i = 22; i >= 1; i--) {
    auto p = std::make_unique<SnakePoint>();
    p->xx = grd / 2 - 10 * i;
    p->yy = grd / 2;
    p->fx = p->fy = 0;
    p->eiu = 0;
    p->da = 0;
    p->ebx = 10;
    p->eby = 0;
    pts.push_back(std::move(p));
  }
  // 4
  int skin = 0;
  const std::string stored = getSo("snakercv");
  if (isNumericText(stored)) {
    double d = 0;
    std::from_chars(stored.data(), stored.data() + stored.size(), d);
    if (d >= 0 && d <= max_skin_cv) skin = static_cast<int>(d);
  }
  // 5
  snake = newSnake(1, grd / 2, grd / 2, skin, 0, &pts);
  Snake& s = *snake;
  s.nick.clear();
  s.wang = s.eang = s.ehang = s.wehang = s.ang;
  s.sp = 4.8;
  s.spang = std::min(1.0, s.sp / spangdv);
  s.sc = s.sc13 = 1;
  s.lsz = 29;
  s.normal_speed = s.ssp = nsp1 + nsp2 * s.sc;
  s.fsp = s.ssp + 0.1;
  s.sep = s.wsep = std::max(bsep, 4.5 / gsc);
  snl(s);
  s.alive_amt = 1;
  // 6
  setCameraStart(grd / 2 - 105, grd / 2);
  // 7
  connected = true;
  playing = true;
  joystick_base.visible = joystick_knob.visible = boost_pad.visible = flip_marker.visible = false;
  // 8
  showGame();
  if (minimap_ii) minimap_ii->visible = false;
  if (myloc_ii) myloc_ii->visible = false;
}

void Main::skinChooserFade() {
  if (choosing_skin && !ending_skin && cska < 1) {
    if (cska == 0) {
      skin_layer->visible = true;
      skin_layer->alpha = 0;
      for (Btn* b : {prevskinbtn, nextskinbtn, skinokbtn}) enable(b);
    }
    cska = std::min(1.0, cska + vfr / 100);
    skin_layer->alpha = cska;
  }
  if (ending_skin && cska > 0) {
    cska -= vfr / 100;
    skin_layer->alpha = std::max(0.0, cska);
    if (cska <= 0) {
      cska = 0;
      skin_layer->visible = false;
      for (Btn* b : {prevskinbtn, nextskinbtn, skinokbtn}) disable(b);
      ending_skin = false;
      choosing_skin = false;
      stats_layer->visible = true;
      resetGame();
    }
  }
}

void Main::skinChooserWave() {
  if (!choosing_skin) return;
  for (auto& sp : snakes) {
    const int n = static_cast<int>(sp->pts.size());
    for (int j = 0; j < n; j++)
      sp->pts[j]->yy = grd / 2 + std::cos(j / 4.0 + fr / 19) * 15 * (1 - double(j) / n);
  }
  view_xx -= vfr;
}

void Main::stepSkin(int d) {
  if (!choosing_skin || !playing || !snake) return;
  int skin = snake->rcv + d;
  if (skin < 0) skin = max_skin_cv;
  if (skin > max_skin_cv) skin = 0;
  setSkin(*snake, skin);
}

void Main::skinOkClicked() {
  if (!choosing_skin || ending_skin) return;
  ending_skin = true;
  if (playing) {
    if (snake) setSo("snakercv", std::to_string(snake->rcv));
    connected = false;
    playing = false;
    dead_mtm = pf.clock->now() - 5000;
  }
  if (jcfr == 1) titleBack();
}

}  // namespace vormel
