// The display layers of the world and the background tiles.
#include <cmath>

#include "core/main.h"

namespace vormel {

void Main::buildWorldLayers() {
  Display* d = pf.display;
  if (!d || all_layer) return;
  Texture* tex = atlasTexture();
  all_layer = d->addLayer(d->root());
  gameholder_layer = d->addLayer(all_layer);
  bg_layer = d->addLayer(gameholder_layer);
  bg_batch = d->addBatch(bg_layer, tex, Blend::normal);
  game_layer = d->addLayer(gameholder_layer);
  food_layer = d->addLayer(game_layer);
  moving_food_batch = d->addBatch(game_layer, tex, Blend::additive);
  snake_batch = d->addBatch(game_layer, tex, Blend::normal);
  snake_add_batch = d->addBatch(game_layer, tex, Blend::additive);
  stats_layer = d->addLayer(all_layer);
  login_layer = d->addLayer(all_layer);
  skin_layer = d->addLayer(all_layer);
  arrow_batch = d->addBatch(all_layer, tex, Blend::normal);
  arrow_add_batch = d->addBatch(all_layer, tex, Blend::additive);
  highscore_batch = d->addBatch(stats_layer, tex, Blend::normal);
  victor_batch = d->addBatch(stats_layer, tex, Blend::normal);
  length_batch = d->addBatch(stats_layer, tex, Blend::normal);
  attachHudImages();  // the background tiles are laid out by resize
  applyLayers();
}

void Main::buildBackground() {
  if (!bg_batch || !bgp_t) return;
  bg_batch->clear();
  const Region& r = bgp_t->texture;
  // Enough tiles to cover the screen at the smallest zoom, with one spare tile of offset on every side.
  const double zoom = 0.35;
  const int nx = static_cast<int>(std::ceil(mww / zoom / bgw)) + 3;
  const int ny = static_cast<int>(std::ceil(mhh / zoom / bgh)) + 3;
  for (int j = -ny / 2 - 1; j <= ny / 2 + 1; j++)
    for (int i = -nx / 2 - 1; i <= nx / 2 + 1; i++)
      bg_batch->quad(r, i * bgw, j * bgh, r.w, r.h, 0, 0, 1, 0, 0xFFFFFF, 1);
}

void Main::applyLayers() {
  if (!all_layer) return;
  if (pf.display) {
    Layer* root = pf.display->root();
    root->sx = root->sy = force_game_scale > 0 ? 1 / force_game_scale : 1;
  }
  all_layer->x = all_layer_x;
  all_layer->y = all_layer_y;
  gameholder_layer->sx = gameholder_layer->sy = gameholder_layer_scale;
  bg_layer->x = bg_layer_x;
  bg_layer->y = bg_layer_y;
  game_layer->x = game_layer_x;
  game_layer->y = game_layer_y;
  applyHud();
}

namespace {
inline void placeSprite(Image* im, const Main::ControlSprite& c) {
  if (!im) return;
  im->x = c.x;
  im->y = c.y;
  im->sx = im->sy = c.scale;
  im->alpha = c.alpha;
  im->visible = c.visible;
}
}  // namespace

void Main::attachHudImages() {
  Display* d = pf.display;
  if (!d || !stats_layer) return;
  // The controls belong to the heads-up layer, under the title and the chooser, so that the screens cover
  // them and the chooser hides them with the rest of the heads-up display.
  for (Image* im : {joystick_bg_ii, joystick_ii, boost_ii, flippa_ii}) {
    if (!im) continue;
    d->attach(stats_layer, im);
    im->visible = false;
  }
  for (Image* im : {minimap_ii, myloc_ii}) {
    if (!im) continue;
    d->attach(stats_layer, im);
    im->visible = false;
  }
}

void Main::applyHud() {
  placeSprite(boost_ii, boost_pad);
  placeSprite(joystick_bg_ii, joystick_base);
  placeSprite(joystick_ii, joystick_knob);
  placeSprite(flippa_ii, flip_marker);
  const bool show_map = playing && !choosing_skin && snake;
  if (minimap_ii) {
    minimap_ii->visible = show_map;
    minimap_ii->x = mmx;
    minimap_ii->y = mmy;
  }
  if (myloc_ii) myloc_ii->visible = show_map;
}

void Main::drawFingers() {
  if (!arrow_batch || !arrow_add_batch || !arrow_ii || !arrow_add_ii) return;
  if (fingers.empty()) {
    if (had_fingers) {
      arrow_batch->clear();
      arrow_add_batch->clear();
      had_fingers = false;
    }
    return;
  }
  easeFingerArrows();
  arrow_batch->clear();
  arrow_add_batch->clear();
  had_fingers = true;
  if (!snake) return;
  const uint32_t tint = static_cast<uint32_t>(snake->arrow_color);
  for (int i = static_cast<int>(fingers.size()) - 1; i >= 0; i--) {
    const Finger& f = *fingers[i];
    double x, y, ang;
    fingerArrowPose(f, twang, x, y, ang);
    const double sc = 0.5 + 0.25 * f.accel_a;
    const double cs = std::cos(ang), sn = std::sin(ang);
    const Image* im = arrow_ii;
    arrow_batch->quad(im->region, x, y, im->region.w * sc, im->region.h * sc, im->px * sc, im->py * sc, cs, sn,
                      tint, f.a);
    if (f.accel_a > 0) {
      const Image* ia = arrow_add_ii;
      arrow_add_batch->quad(ia->region, x, y, ia->region.w * sc, ia->region.h * sc, ia->px * sc, ia->py * sc, cs,
                            sn, tint, f.a * f.accel_a * (0.5 + 0.5 * std::cos(f.accel_fr)));
    }
  }
}

}  // namespace vormel
