// Camera and view: zoom, the smoothed camera centre, the background offset and the view rectangles.
#include <algorithm>
#include <cmath>

#include "core/main.h"
#include "core/smoothing.h"

namespace vormel {

void Main::buildLayers() {
  // First screen size from the stage; the layout recomputes it on every resize.
  const double ww = pf.screen_w * force_game_scale, hh = pf.screen_h * force_game_scale;
  mww = std::ceil(ww);
  mhh = std::ceil(hh);
  mww2 = std::ceil(mww / 2);
  mhh2 = std::ceil(mhh / 2);
  all_layer_x = mww2;
  all_layer_y = mhh2;
  bgw = 599;
  bgh = 519;
  bgw2 = 299;
  bgh2 = 259;
  gameholder_layer_scale = gsc;
}

void Main::setCameraStart(double x, double y) {
  view_xx = lvx = x;
  view_yy = lvy = y;
}

void Main::updateCamera() {
  if (!snake) return;
  const Snake& s = *snake;
  // 1, 2: zoom out slowly as the snake grows; a zoom above 1 (fresh game) jumps to the wanted one.
  dgsc = 0.35 + 0.35 / std::max(1.0, (s.sct + 16) / 36.0);
  if (gsc != dgsc) {
    if (gsc > 1) gsc = dgsc;
    else if (gsc < dgsc) gsc = std::min(dgsc, gsc + 0.0002);
    else gsc = std::max(dgsc, gsc - 0.0002);
    gameholder_layer_scale = gsc;
  }
  // 3: one slot per drawn frame; the offset stays at the last slot read.
  {
    double* slots[2] = {fvxs.data(), fvys.data()};
    double* offs[2] = {&fvx, &fvy};
    ringAdvance(slots, 2, vfc, 1, fvpos, fvtg, offs, false);
  }
  // 4
  lvx = view_xx;
  lvy = view_yy;
  view_xx = s.xx + s.fx + fvx;
  view_yy = s.yy + s.fy + fvy;
  // 5: the skin chooser shows its snake right of centre at full size.
  if (choosing_skin) {
    view_xx -= 104;
    gsc = dgsc = 1;
    gameholder_layer_scale = gsc;
  }
  // 6
  game_layer_x = -view_xx;
  game_layer_y = -view_yy;
  // 7: the background moves with the world and stays within about half a tile of the origin.
  bgx -= view_xx - lvx;
  bgy -= view_yy - lvy;
  if (bgx > bgw2) bgx -= bgw;
  else if (bgx < -bgw2) bgx += bgw;
  if (bgy > bgh2) bgy -= bgh;
  else if (bgy < -bgh2) bgy += bgh;
  bg_layer_x = bgx;
  bg_layer_y = bgy;
  // 8
  const double dx = view_xx - grd, dy = view_yy - grd;
  view_ang = std::atan2(dy, dx);
  view_dist = std::sqrt(dx * dx + dy * dy);
  // 9
  const double hw = mww2 / gsc, hh = mhh2 / gsc;
  bpx1 = view_xx - (hw + 84);
  bpy1 = view_yy - (hh + 84);
  bpx2 = view_xx + (hw + 84);
  bpy2 = view_yy + (hh + 84);
  fpx1 = view_xx - (hw + 24);
  fpy1 = view_yy - (hh + 24);
  fpx2 = view_xx + (hw + 24);
  fpy2 = view_yy + (hh + 24);
  spx1 = view_xx - (hw + 1500);
  spy1 = view_yy - (hh + 1500);
  spx2 = view_xx + (hw + 1500);
  spy2 = view_yy + (hh + 1500);
}

void Main::cameraCorrection(double old_x, double old_y) {
  if (!snake) return;
  lvx = view_xx;
  lvy = view_yy;
  view_xx = snake->xx + snake->fx;
  view_yy = snake->yy + snake->fy;
  bgx -= view_xx - lvx;
  bgy -= view_yy - lvy;
  double* slots[2] = {fvxs.data(), fvys.data()};
  double d[2] = {view_xx - old_x, view_yy - old_y};
  double* offs[2] = {&fvx, &fvy};
  // The offset is picked up by the next camera step.
  ringAdd(slots, d, 2, vfc, vfas.data(), fvpos, fvtg, offs, false);
}

}  // namespace vormel
