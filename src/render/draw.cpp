// The display layers of the world and the background tiles.
#include <cmath>

#include "game/main.h"

namespace vormel {

// Builds the layer tree once; later calls return early because all_layer is set. The textures and
// image prototypes must be ready, since the batches take the atlas texture and attachHudImages the
// images. What is added later lies on top.
void Main::buildWorldLayers() {
  Display* d = pf.display;
  if (!d || draw.all_layer) return;
  Texture* tex = atlasTexture();
  draw.all_layer = d->addLayer(d->root());
  draw.gameholder_layer = d->addLayer(draw.all_layer);
  draw.bg_layer = d->addLayer(draw.gameholder_layer);
  draw.bg_batch = d->addBatch(draw.bg_layer, tex, Blend::normal);
  draw.game_layer = d->addLayer(draw.gameholder_layer);
  draw.food_layer = d->addLayer(draw.game_layer);
  draw.moving_food_batch = d->addBatch(draw.game_layer, tex, Blend::additive);
  draw.snake_batch = d->addBatch(draw.game_layer, tex, Blend::normal);
  draw.snake_add_batch = d->addBatch(draw.game_layer, tex, Blend::additive);
  draw.stats_layer = d->addLayer(draw.all_layer);
  draw.login_layer = d->addLayer(draw.all_layer);
  draw.skin_layer = d->addLayer(draw.all_layer);
  draw.arrow_batch = d->addBatch(draw.all_layer, tex, Blend::normal);
  draw.arrow_add_batch = d->addBatch(draw.all_layer, tex, Blend::additive);
  // Backdrops first, so the boards' texts lie on them.
  if (Texture* panel = draw.assets.getTexture("HudPanel")) {
    // Both panels share a standalone texture. A batch draws from a single texture, so they cannot
    // join the atlas batches.
    hud.highscore_panel = d->addBatch(draw.stats_layer, panel, Blend::normal);
    hud.victor_panel = d->addBatch(draw.stats_layer, panel, Blend::normal);
  }
  hud.highscore_batch = d->addBatch(draw.stats_layer, tex, Blend::normal);
  hud.victor_batch = d->addBatch(draw.stats_layer, tex, Blend::normal);
  hud.length_batch = d->addBatch(draw.stats_layer, tex, Blend::normal);
  attachHudImages();  // the background tiles are laid out by resize
  applyLayers();
}

// Refills the batch with a fixed grid around the origin. It depends on the screen size in cam, so
// it has to run again when that changes; applyLayers then only moves the layer.
void Main::buildBackground() {
  if (!draw.bg_batch || !draw.bgp_t) return;
  draw.bg_batch->clear();
  const Region& r = draw.bgp_t->texture;
  // Enough tiles to cover the screen at the smallest zoom, with one spare tile of offset on every side.
  const double zoom = 0.35;
  // With mww 1000 and tiles 600 wide, 1000 / 0.35 / 600 is 4.76, rounded up to 5, plus 3 makes 8.
  // The loop then runs from -5 to 5, which is 11 columns.
  const int nx = static_cast<int>(std::ceil(cam.mww / zoom / cam.bgw)) + 3;
  const int ny = static_cast<int>(std::ceil(cam.mhh / zoom / cam.bgh)) + 3;
  for (int j = -ny / 2 - 1; j <= ny / 2 + 1; j++)
    for (int i = -nx / 2 - 1; i <= nx / 2 + 1; i++)
      draw.bg_batch->quad(r, i * cam.bgw, j * cam.bgh, r.w, r.h, 0, 0, 1, 0, 0xFFFFFF, 1);
}

// Copies the camera's state onto the layers, then places the controls.
void Main::applyLayers() {
  if (!draw.all_layer) return;
  if (pf.display) {
    Layer* root = pf.display->root();
    // The root undoes a forced game scale: 2 gives 0.5. Zero or less means none is forced.
    root->sx = root->sy = cam.force_game_scale > 0 ? 1 / cam.force_game_scale : 1;
  }
  draw.all_layer->x = cam.all_layer_x;
  draw.all_layer->y = cam.all_layer_y;
  draw.gameholder_layer->sx = draw.gameholder_layer->sy = cam.gameholder_layer_scale;
  draw.bg_layer->x = cam.bg_layer_x;
  draw.bg_layer->y = cam.bg_layer_y;
  draw.game_layer->x = cam.game_layer_x;
  draw.game_layer->y = cam.game_layer_y;
  applyHud();
}

namespace {
// Null is accepted, as images are missing when no textures were built.
inline void placeSprite(Image* im, const Main::ControlSprite& c) {
  if (!im) return;
  im->x = c.x;
  im->y = c.y;
  im->sx = im->sy = c.scale;
  im->alpha = c.alpha;
  im->visible = c.visible;
}
}  // namespace

// Hidden on attaching; applyHud decides what is shown.
void Main::attachHudImages() {
  Display* d = pf.display;
  if (!d || !draw.stats_layer) return;
  // The controls belong to the heads-up layer, under the title and the chooser, so that the screens cover
  // them and the chooser hides them with the rest of the heads-up display.
  for (Image* im : {draw.joystick_bg_ii, draw.joystick_ii, draw.boost_ii, draw.flippa_ii}) {
    if (!im) continue;
    d->attach(draw.stats_layer, im);
    im->visible = false;
  }
  for (Image* im : {draw.minimap_ii, draw.myloc_ii}) {
    if (!im) continue;
    d->attach(draw.stats_layer, im);
    im->visible = false;
  }
}

void Main::applyHud() {
  placeSprite(draw.boost_ii, input.boost_pad);
  // Too short to boost: the pad stays, greyed, so the player sees why nothing happens.
  if (draw.boost_ii) {
    const bool dim = tooShortToBoost();
    draw.boost_ii->tint = dim ? 0x8C8C8C : 0xFFFFFF;
    // This does not build up over calls, because placeSprite has just set alpha afresh: 0.3
    // becomes 0.135 each time.
    if (dim) draw.boost_ii->alpha *= 0.45;
  }
  placeSprite(draw.joystick_bg_ii, input.joystick_base);
  placeSprite(draw.joystick_ii, input.joystick_knob);
  placeSprite(draw.flippa_ii, input.flip_marker);
  const bool show_map = world.playing && !screens.choosing_skin && world.snake;
  if (draw.minimap_ii) {
    draw.minimap_ii->visible = show_map;
    draw.minimap_ii->x = input.mmx;
    draw.minimap_ii->y = input.mmy;
  }
  // Only its visibility is set here, not its position.
  if (draw.myloc_ii) draw.myloc_ii->visible = show_map;
}

// Redraws an arrow for each finger, and a pulsing glow over those that accelerate.
void Main::drawFingers() {
  if (!draw.arrow_batch || !draw.arrow_add_batch || !draw.arrow_ii || !draw.arrow_add_ii) return;
  if (input.fingers.empty()) {
    // The batches are cleared once after the last finger lifts; calls after that cost nothing.
    if (input.had_fingers) {
      draw.arrow_batch->clear();
      draw.arrow_add_batch->clear();
      input.had_fingers = false;
    }
    return;
  }
  easeFingerArrows();
  draw.arrow_batch->clear();
  draw.arrow_add_batch->clear();
  input.had_fingers = true;
  // Checked after clearing, so old arrows vanish when the snake is gone.
  if (!world.snake) return;
  const uint32_t tint = static_cast<uint32_t>(world.snake->arrow_color);
  // Runs backwards, so the first finger's arrow is added last.
  for (int i = static_cast<int>(input.fingers.size()) - 1; i >= 0; i--) {
    const Finger& f = *input.fingers[i];
    double x, y, ang;
    fingerArrowPose(f, input.twang, x, y, ang);
    // Grows from half size to three quarters as accel_a goes from 0 to 1. The pivot is scaled
    // along with the size below, which keeps the arrow anchored at the same point.
    const double sc = 0.5 + 0.25 * f.accel_a;
    const double cs = std::cos(ang), sn = std::sin(ang);
    const Image* im = draw.arrow_ii;
    draw.arrow_batch->quad(im->region, x, y, im->region.w * sc, im->region.h * sc, im->px * sc, im->py * sc, cs, sn,
                      tint, f.a);
    if (f.accel_a > 0) {
      const Image* ia = draw.arrow_add_ii;
      // The cosine term swings between 0 and 1 with accel_fr, and accel_a fades the glow in.
      draw.arrow_add_batch->quad(ia->region, x, y, ia->region.w * sc, ia->region.h * sc, ia->px * sc, ia->py * sc, cs,
                            sn, tint, f.a * f.accel_a * (0.5 + 0.5 * std::cos(f.accel_fr)));
    }
  }
}

}  // namespace vormel
