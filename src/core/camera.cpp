// Camera and view: zoom, the smoothed camera centre, the background offset, the view rectangles and
// which snakes they show.
#include <algorithm>
#include <cmath>

#include "core/model.h"
#include "core/smoothing.h"

namespace vormel {

void Model::buildLayers() {
  // First screen size from the stage; the layout recomputes it on every resize.
  const double ww = pf.screen_w * cam.force_game_scale, hh = pf.screen_h * cam.force_game_scale;
  cam.mww = std::ceil(ww);
  cam.mhh = std::ceil(hh);
  cam.mww2 = std::ceil(cam.mww / 2);
  cam.mhh2 = std::ceil(cam.mhh / 2);
  cam.all_layer_x = cam.mww2;
  cam.all_layer_y = cam.mhh2;
  cam.bgw = 599;
  cam.bgh = 519;
  cam.bgw2 = 299;
  cam.bgh2 = 259;
  cam.gameholder_layer_scale = cam.gsc;
}

void Model::setCameraStart(double x, double y) {
  cam.view_xx = cam.lvx = x;
  cam.view_yy = cam.lvy = y;
}

void Model::markSnakesInView() {
  const double x1 = cam.bpx1, y1 = cam.bpy1, x2 = cam.bpx2, y2 = cam.bpy2;
  for (const SnakePtr& sp : world.snakes) {
    Snake& s = *sp;
    s.iiv = false;
    const SnakePoint* pts = s.pts.data();
    for (int k = static_cast<int>(s.pts.size()) - 1; k >= 0; k--) {
      const double x = pts[k].xx + pts[k].fx, y = pts[k].yy + pts[k].fy;
      if (x >= x1 && y >= y1 && x <= x2 && y <= y2) {
        s.iiv = true;
        break;
      }
    }
  }
}

void Model::updateCamera(bool skin_chooser_open) {
  if (!world.snake) return;
  const Snake& s = *world.snake;
  // Zoom out slowly as the snake grows; a zoom above 1 (fresh game) jumps to the wanted one.
  cam.dgsc = 0.35 + 0.35 / std::max(1.0, (s.sct + 16) / 36.0);
  if (cam.gsc != cam.dgsc) {
    if (cam.gsc > 1) cam.gsc = cam.dgsc;
    else if (cam.gsc < cam.dgsc) cam.gsc = std::min(cam.dgsc, cam.gsc + 0.0002);
    else cam.gsc = std::max(cam.dgsc, cam.gsc - 0.0002);
    cam.gameholder_layer_scale = cam.gsc;
  }
  // The smoothing ring: one slot per drawn frame; the offset stays at the last slot read.
  {
    double* slots[2] = {cam.fvxs.data(), cam.fvys.data()};
    double* offs[2] = {&cam.fvx, &cam.fvy};
    ringAdvance(slots, 2, tables.vfc, 1, cam.fvpos, cam.fvtg, offs, false);
  }
  // Follow the player's drawn head, plus the ring's offset.
  cam.lvx = cam.view_xx;
  cam.lvy = cam.view_yy;
  cam.view_xx = s.xx + s.fx + cam.fvx;
  cam.view_yy = s.yy + s.fy + cam.fvy;
  // The skin chooser shows its snake right of centre at full size.
  if (skin_chooser_open) {
    cam.view_xx -= 104;
    cam.gsc = cam.dgsc = 1;
    cam.gameholder_layer_scale = cam.gsc;
  }
  // The world layer moves opposite the camera.
  cam.game_layer_x = -cam.view_xx;
  cam.game_layer_y = -cam.view_yy;
  // The background moves with the world and stays within about half a tile of the origin.
  cam.bgx -= cam.view_xx - cam.lvx;
  cam.bgy -= cam.view_yy - cam.lvy;
  if (cam.bgx > cam.bgw2) cam.bgx -= cam.bgw;
  else if (cam.bgx < -cam.bgw2) cam.bgx += cam.bgw;
  if (cam.bgy > cam.bgh2) cam.bgy -= cam.bgh;
  else if (cam.bgy < -cam.bgh2) cam.bgy += cam.bgh;
  cam.bg_layer_x = cam.bgx;
  cam.bg_layer_y = cam.bgy;
  // Direction and distance from the arena's centre: where the border is drawn.
  const double dx = cam.view_xx - world.grd, dy = cam.view_yy - world.grd;
  cam.view_ang = std::atan2(dy, dx);
  cam.view_dist = std::sqrt(dx * dx + dy * dy);
  // The view in arena units, widened by a margin: bodies drawn (84), food drawn (24), and offline the
  // snakes kept (1500).
  const double hw = cam.mww2 / cam.gsc, hh = cam.mhh2 / cam.gsc;
  cam.bpx1 = cam.view_xx - (hw + 84);
  cam.bpy1 = cam.view_yy - (hh + 84);
  cam.bpx2 = cam.view_xx + (hw + 84);
  cam.bpy2 = cam.view_yy + (hh + 84);
  cam.fpx1 = cam.view_xx - (hw + 24);
  cam.fpy1 = cam.view_yy - (hh + 24);
  cam.fpx2 = cam.view_xx + (hw + 24);
  cam.fpy2 = cam.view_yy + (hh + 24);
  cam.spx1 = cam.view_xx - (hw + 1500);
  cam.spy1 = cam.view_yy - (hh + 1500);
  cam.spx2 = cam.view_xx + (hw + 1500);
  cam.spy2 = cam.view_yy + (hh + 1500);
}

void Model::cameraCorrection(double old_x, double old_y) {
  if (!world.snake) return;
  cam.lvx = cam.view_xx;
  cam.lvy = cam.view_yy;
  cam.view_xx = world.snake->xx + world.snake->fx;
  cam.view_yy = world.snake->yy + world.snake->fy;
  cam.bgx -= cam.view_xx - cam.lvx;
  cam.bgy -= cam.view_yy - cam.lvy;
  double* slots[2] = {cam.fvxs.data(), cam.fvys.data()};
  double d[2] = {cam.view_xx - old_x, cam.view_yy - old_y};
  double* offs[2] = {&cam.fvx, &cam.fvy};
  // The offset is picked up by the next camera step.
  ringAdd(slots, d, 2, tables.vfc, tables.vfas.data(), cam.fvpos, cam.fvtg, offs, false);
}

}  // namespace vormel
