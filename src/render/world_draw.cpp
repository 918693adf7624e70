// World drawing: resting food in per-sector batches, moving food and prey, the border; the frame's drawing order.
#include <algorithm>
#include <cmath>

#include "core/util.h"
#include "game/main.h"

namespace vormel {

namespace {
// The added 0.2 keeps even the smallest pellet visible: sz 16 gives 1.35 * (1 + 0.2) = 1.62, and
// sz 0 still gives 0.27.
inline double foodScale(const Food& f) { return 1.35 * (f.sz / 16 + 0.2); }

inline void stampFood(QuadBatch* b, const Image* im, double x, double y, double scale, double alpha) {
  b->quad(im->region, x, y, im->region.w * scale, im->region.h * scale, im->px * scale, im->py * scale, 1, 0,
          0xFFFFFF, alpha);
}
}  // namespace

// Null for a colour index outside the table or a colour without images; callers then draw nothing.
const Image* Main::foodImage(int cv) const {
  if (cv < 0 || cv >= static_cast<int>(draw.per_color_imgs.size()) || draw.per_color_imgs[cv].imgs.empty()) return nullptr;
  return draw.per_color_imgs[cv].imgs[0];
}


// Quads here use world coordinates, unlike the sector batches, whose quads are relative to the
// sector corner.
void Main::queueMovingFood(const Food& f) {
  if (!draw.moving_food_batch || !cam.inFoodRect(f.rx, f.ry)) return;
  const Image* im = foodImage(f.cv);
  if (!im) return;
  stampFood(draw.moving_food_batch, im, f.rx, f.ry, f.rad * foodScale(f), f.fr);
  draw.has_moving_food = true;
}

void Main::queueMovingPrey(const Prey& p) {
  if (!draw.moving_food_batch) return;
  double x, y;
  preyDrawnPosition(p, x, y);
  if (!cam.inFoodRect(x, y)) return;
  if (p.cv < 0 || p.cv >= static_cast<int>(draw.per_color_imgs.size()) || draw.per_color_imgs[p.cv].pr_imgs.empty()) return;
  const Image* im = draw.per_color_imgs[p.cv].pr_imgs[0];
  if (!im) return;
  stampFood(draw.moving_food_batch, im, x, y, p.rad, std::min(1.0, p.fr));
  draw.has_moving_food = true;
}

// Returns the batch already in use for the sector, else a free one, else a new one. It does not
// mark the batch used: the caller must, or the next call could hand the same batch to another
// sector.
FoodBatch* Main::batchForSector(int sx, int sy) {
  FoodBatch* free_batch = nullptr;
  for (int i = static_cast<int>(draw.food_batches.size()) - 1; i >= 0; i--) {
    FoodBatch* b = draw.food_batches[i].get();
    if (b->used) {
      if (b->sx == sx && b->sy == sy) return b;
    } else if (!free_batch) {
      // Only remembered, not returned yet, because a batch in use for this very sector may still
      // follow at a lower index.
      free_batch = b;
    }
  }
  FoodBatch* b = free_batch;
  if (!b) {
    // Each batch is its own heap object, so the pointers kept in Food::food_batch survive growth
    // of this vector.
    draw.food_batches.push_back(std::make_unique<FoodBatch>());
    b = draw.food_batches.back().get();
    if (pf.display && draw.food_layer) {
      b->batch = pf.display->addBatch(draw.food_layer, atlasTexture(), Blend::additive);
      // Stays hidden until foodBatchVisibility has tested it against the view.
      b->batch->visible = false;
    }
  }
  const double ss = world.sector_size > 0 ? world.sector_size : 1;
  b->sx = sx;
  b->sy = sy;
  // With a sector size of 300, sx = 2 covers x from 600 to 900, and a pellet at 650 is stored at
  // 50.
  b->xx = clampTrunc(sx * ss);
  b->yy = clampTrunc(sy * ss);
  b->xx2 = clampTrunc(sx * ss + ss);
  b->yy2 = clampTrunc(sy * ss + ss);
  if (b->batch) {
    b->batch->x = b->xx;
    b->batch->y = b->yy;
  }
  return b;
}

// Leaves count and links alone, so rebuildFoodBatches can lay out a pellet again without counting
// it twice.
void Main::addToBatch(FoodBatch& b, const Food& f) {
  const Image* im = foodImage(f.cv);
  if (b.batch && im) stampFood(b.batch, im, f.rx - b.xx, f.ry - b.yy, foodScale(f), 1);
}

// A pellet that already has a batch is skipped, which keeps count equal to the pellets linked. It
// is counted even when it has no image to draw.
void Main::settleFood(Food& f) {
  if (f.food_batch) return;
  FoodBatch* b = batchForSector(f.sx, f.sy);
  b->used = true;
  b->count++;
  f.food_batch = b;
  addToBatch(*b, f);
}

namespace {
// A pellet left the batch: it is laid out again without it.
inline void leaveBatch(bool& any_regenerating, FoodBatch& b) {
  // The pellet's quad stays in the batch until rebuildFoodBatches clears and refills it; the
  // shared flag lets that pass return at once when nothing changed.
  b.regenerating = true;
  any_regenerating = true;
  b.count--;
}
}  // namespace

void Main::unlinkFood(Food& f) {
  FoodBatch* b = f.food_batch;
  if (!b) return;
  leaveBatch(draw.any_regenerating, *b);
  f.food_batch = nullptr;
}

void Main::takeFoodMarks() {
  // Right after the food update, before the camera moves: the moving batch is cut to the view the
  // update saw. Each kind of mark touches its own batches, and each keeps the update's order.
  if (draw.has_moving_food && draw.moving_food_batch) draw.moving_food_batch->clear();
  draw.has_moving_food = false;
  for (FoodBatch* b : marks.left_batches) leaveBatch(draw.any_regenerating, *b);
  for (Food* f : marks.grown_foods) settleFood(*f);
  for (const Food* f : marks.moving_foods) queueMovingFood(*f);
  // Prey share the moving batch and are drawn over the pellets.
  for (int i = world.preys_cm1; i >= 0; i--) queueMovingPrey(*world.preys[i]);
  // Emptied once applied, since a mark handled twice would lower a batch's count twice.
  marks.left_batches.clear();
  marks.grown_foods.clear();
  marks.moving_foods.clear();
}

// Batches are kept for reuse, but the foods' own food_batch links are not reset here, and
// settleFood skips a food whose link is still set.
void Main::clearFoodBatches() {
  if (draw.moving_food_batch) draw.moving_food_batch->clear();
  draw.has_moving_food = false;
  for (auto& b : draw.food_batches) {
    if (b->batch) {
      b->batch->clear();
      b->batch->visible = false;
    }
    b->count = 0;
    b->used = false;
    b->shown = false;
    b->regenerating = false;
  }
  draw.any_regenerating = false;
}

void Main::clearWorldDrawing() {
  if (draw.snake_batch) draw.snake_batch->clear();
  if (draw.snake_add_batch) draw.snake_add_batch->clear();
  if (hud.length_batch) hud.length_batch->clear();
  clearLeaderboard();
  hud.length_text.clear();
  hud.rank_text.clear();
}

void Main::foodBatchVisibility() {
  for (auto& bp : draw.food_batches) {
    FoodBatch& b = *bp;
    if (!b.used) continue;
    // Overlap of the sector's rectangle with the view, edges included.
    b.shown = b.xx2 >= cam.fpx1 && b.yy2 >= cam.fpy1 && b.xx <= cam.fpx2 && b.yy <= cam.fpy2;
    if (b.batch) b.batch->visible = b.shown;
  }
}

void Main::rebuildFoodBatches() {
  if (!draw.any_regenerating) return;
  draw.any_regenerating = false;
  bool any = false;
  for (auto& bp : draw.food_batches)
    if (bp->regenerating) {
      if (bp->batch) bp->batch->clear();
      any = true;
    }
  if (any) {
    for (int i = world.foods_cm1; i >= 0; i--) {
      const Food& f = *world.foods[i];
      // Only fully grown, uneaten pellets still linked to a cleared batch go back. This reads the
      // regenerating flags, so they may be reset only after this loop.
      if (f.fr == 1 && !f.eaten && f.food_batch && f.food_batch->regenerating) addToBatch(*f.food_batch, f);
    }
  }
  for (auto& bp : draw.food_batches) {
    bp->regenerating = false;
    // An emptied batch becomes free for any sector here; its quads were cleared above, as every
    // drop in count also sets regenerating.
    if (bp->used && bp->count <= 0) {
      bp->used = false;
      bp->count = 0;
      bp->shown = false;
      if (bp->batch) bp->batch->visible = false;
    }
  }
}

bool Main::borderInView() const { return std::fabs(world.grd - cam.view_dist) < 4000; }

void Main::drawBorder() {
  if (!draw.snake_batch || !draw.border_ii || !borderInView() || world.grd <= 0) return;
  for (int j = -2000; j <= 2000; j += 100) {
    // j is a distance along the border, turned into an angle by dividing by the radius: at grd
    // 20000, j = 2000 is 0.1 radians from the view's angle. The grd check above also guards this
    // division.
    const double t = cam.view_ang + j / world.grd;
    const int ai = angIndex(t);
    const Image* im = draw.border_ii;
    draw.snake_batch->quad(im->region, world.grd + tables.angx[ai] * world.grd98, world.grd + tables.angy[ai] * world.grd98, im->region.w * 20,
                      im->region.h * 20, im->px * 20, im->py * 20, tables.angx[ai], tables.angy[ai], 0xFFFFFF, 1);
  }
}

// Visibility comes before the rebuild, which then hides the batches it finds empty. The border
// shares snake_batch with the snakes, so the order of those two calls decides the order of their
// quads.
void Main::drawWorld() {
  if (world.snake) foodBatchVisibility();
  drawFingers();
  rebuildFoodBatches();
  drawSnakes();
  drawBorder();
  layOutHudBoards();
  drawLengthAndRank();
  drawHudPanels();
  applyLayers();
}

}  // namespace vormel
