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
  buildBackground();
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
}

void Main::drawFingers() {}

}  // namespace vormel
