// The skin chooser: a waving preview snake, previous and next, and OK storing the choice.
#include <charconv>
#include <cmath>

#include "core/util.h"
#include "game/main.h"

namespace vormel {

void Main::changeSkinClicked() {
  if (screens.want_hide_victory != 0 || world.playing || world.dead_mtm != -1) return;
  // An empty world with the stats hidden: the chooser is a game of one snake.
  resetGame();
  screens.choosing_skin = true;
  draw.stats_layer->visible = false;
  // Length tables for the preview when no setup has made them yet.
  if (world.mscps == 0) setMscps(300);
  // A straight body of 22 points, 10 units apart, behind the head at (grd / 2, grd / 2).
  SnakeBody pts = takeBody();
  for (int i = 22; i >= 1; i--) {
    SnakePoint& p = pts.push_back();
    p.xx = world.grd / 2 - 10 * i;
    p.yy = world.grd / 2;
    p.ebx = 10;
    p.eby = 0;
  }
  // The stored skin, or the first one.
  int skin = 0;
  const std::string stored = getSo("snakercv");
  if (isSkinText(stored)) {
    double d = 0;
    std::from_chars(stored.data(), stored.data() + stored.size(), d);
    skin = clampTrunc(d);  // newSnake brings it into range as for any snake: "300" is skin 4
  }
  // The preview snake, at a steady speed and scale 1, nameless.
  world.snake = newSnake(1, world.grd / 2, world.grd / 2, skin, 0, &pts);
  Snake& s = *world.snake;
  s.nick.clear();
  s.wang = s.eang = s.ehang = s.wehang = s.ang;
  s.sp = 4.8;
  s.spang = std::min(1.0, s.sp / world.spangdv);
  s.sc = s.sc13 = 1;
  s.lsz = 29;
  s.normal_speed = s.ssp = world.nsp1 + world.nsp2 * s.sc;
  s.fsp = s.ssp + 0.1;
  s.sep = s.wsep = std::max(bsep, 4.5 / cam.gsc);
  snl(s);
  s.alive_amt = 1;
  // The camera starts where the chooser keeps it, left of the snake, so nothing slides in.
  setCameraStart(world.grd / 2 - 105, world.grd / 2);
  // Played as a game, so the frame loop moves and draws it; no on-screen controls.
  net.connected = true;
  world.playing = true;
  input.joystick_base.visible = input.joystick_knob.visible = input.boost_pad.visible = input.flip_marker.visible = false;
  // The game view without the minimap.
  showGame();
  if (draw.minimap_ii) draw.minimap_ii->visible = false;
  if (draw.myloc_ii) draw.myloc_ii->visible = false;
}

void Main::skinChooserFade() {
  if (screens.choosing_skin && !screens.ending_skin && screens.cska < 1) {
    // Exactly 0 marks the first step of the fade in, so this setup runs once; the fade out
    // restores an exact 0 for the next visit.
    if (screens.cska == 0) {
      draw.skin_layer->visible = true;
      draw.skin_layer->alpha = 0;
      for (Btn* b : {screens.prevskinbtn, screens.nextskinbtn, screens.skinokbtn}) enable(b);
    }
    screens.cska = std::min(1.0, screens.cska + clock.vfr / 100);
    draw.skin_layer->alpha = screens.cska;
  }
  if (screens.ending_skin && screens.cska > 0) {
    screens.cska -= clock.vfr / 100;
    draw.skin_layer->alpha = std::max(0.0, screens.cska);
    if (screens.cska <= 0) {
      screens.cska = 0;
      draw.skin_layer->visible = false;
      for (Btn* b : {screens.prevskinbtn, screens.nextskinbtn, screens.skinokbtn}) disable(b);
      // The flags hold until the layer is gone, so deathTransition() can use its faster zoom in
      // the meantime.
      screens.ending_skin = false;
      screens.choosing_skin = false;
      draw.stats_layer->visible = true;
      resetGame();
    }
  }
}

void Main::skinChooserWave() {
  if (!screens.choosing_skin) return;
  for (auto& sp : world.snakes) {
    const int n = static_cast<int>(sp->pts.size());
    // The swing is 15 at the first point, the tail, 7.5 halfway and close to nothing at the head.
    for (int j = 0; j < n; j++)
      sp->pts[j].yy = world.grd / 2 + std::cos(j / 4.0 + clock.fr / 19) * 15 * (1 - double(j) / n);
  }
  cam.view_xx -= clock.vfr;
}

void Main::stepSkin(int d) {
  if (!screens.choosing_skin || !world.playing || !world.snake) return;
  int skin = world.snake->rcv + d;
  // The choice wraps round: one back from 0 gives max_skin_cv, one past that gives 0.
  if (skin < 0) skin = world.max_skin_cv;
  if (skin > world.max_skin_cv) skin = 0;
  setSkin(*world.snake, skin);
}

void Main::skinOkClicked() {
  if (!screens.choosing_skin || screens.ending_skin) return;
  screens.ending_skin = true;
  if (world.playing) {
    if (world.snake) setSo("snakercv", std::to_string(world.snake->rcv));
    net.connected = false;
    world.playing = false;
    // Set 5000 back, past the wait of 1600 in deathTransition(), so the title starts returning at
    // once.
    world.dead_mtm = pf.clock->now() - 5000;
  }
  // A title still fading out has its layer and name field in place, so it is put back just when it
  // was fully gone.
  if (screens.jcfr == 1) titleBack();
}

}  // namespace vormel
