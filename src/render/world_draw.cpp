// World and HUD drawing: resting food in per-sector batches, moving food and prey, border, length and rank.
#include <algorithm>
#include <cmath>

#include "core/main.h"
#include "core/util.h"

namespace vormel {

namespace {
inline double foodScale(const Food& f) { return 1.35 * (f.sz / 16 + 0.2); }

inline void stampFood(QuadBatch* b, const Image* im, double x, double y, double scale, double alpha) {
  b->quad(im->region, x, y, im->region.w * scale, im->region.h * scale, im->px * scale, im->py * scale, 1, 0,
          0xFFFFFF, alpha);
}
}  // namespace

const Image* Main::foodImage(int cv) const {
  if (cv < 0 || cv >= static_cast<int>(per_color_imgs.size()) || per_color_imgs[cv].imgs.empty()) return nullptr;
  return per_color_imgs[cv].imgs[0];
}

void Main::beginMovingFood() {
  if (has_moving_food && moving_food_batch) moving_food_batch->clear();
  has_moving_food = false;
}

void Main::queueMovingFood(const Food& f) {
  if (!moving_food_batch || !inFoodRect(f.rx, f.ry)) return;
  const Image* im = foodImage(f.cv);
  if (!im) return;
  stampFood(moving_food_batch, im, f.rx, f.ry, f.rad * foodScale(f), f.fr);
  has_moving_food = true;
}

void Main::queueMovingPrey(const Prey& p) {
  if (!moving_food_batch) return;
  double x, y;
  preyDrawnPosition(p, x, y);
  if (!inFoodRect(x, y)) return;
  if (p.cv < 0 || p.cv >= static_cast<int>(per_color_imgs.size()) || per_color_imgs[p.cv].pr_imgs.empty()) return;
  const Image* im = per_color_imgs[p.cv].pr_imgs[0];
  if (!im) return;
  stampFood(moving_food_batch, im, x, y, p.rad, std::min(1.0, p.fr));
  has_moving_food = true;
}

FoodBatch* Main::batchForSector(int sx, int sy) {
  FoodBatch* free_batch = nullptr;
  for (int i = static_cast<int>(food_batches.size()) - 1; i >= 0; i--) {
    FoodBatch* b = food_batches[i].get();
    if (b->used) {
      if (b->sx == sx && b->sy == sy) return b;
    } else if (!free_batch) {
      free_batch = b;
    }
  }
  FoodBatch* b = free_batch;
  if (!b) {
    food_batches.push_back(std::make_unique<FoodBatch>());
    b = food_batches.back().get();
    if (pf.display && food_layer) {
      b->batch = pf.display->addBatch(food_layer, atlasTexture(), Blend::additive);
      b->batch->visible = false;
    }
  }
  const double ss = sector_size > 0 ? sector_size : 1;
  b->sx = sx;
  b->sy = sy;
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

void Main::addToBatch(FoodBatch& b, const Food& f) {
  const Image* im = foodImage(f.cv);
  if (b.batch && im) stampFood(b.batch, im, f.rx - b.xx, f.ry - b.yy, foodScale(f), 1);
}

void Main::settleFood(Food& f) {
  if (f.food_batch) return;
  FoodBatch* b = batchForSector(f.sx, f.sy);
  b->used = true;
  b->count++;
  f.food_batch = b;
  addToBatch(*b, f);
}

void Main::unlinkFood(Food& f) {
  FoodBatch* b = f.food_batch;
  if (!b) return;
  b->regenerating = true;
  any_regenerating = true;
  b->count--;
  f.food_batch = nullptr;
}

void Main::clearFoodBatches() {
  if (moving_food_batch) moving_food_batch->clear();
  has_moving_food = false;
  for (auto& b : food_batches) {
    if (b->batch) {
      b->batch->clear();
      b->batch->visible = false;
    }
    b->count = 0;
    b->used = false;
    b->shown = false;
    b->regenerating = false;
  }
  any_regenerating = false;
}

void Main::clearWorldDrawing() {
  if (snake_batch) snake_batch->clear();
  if (snake_add_batch) snake_add_batch->clear();
  if (highscore_batch) highscore_batch->clear();
  if (length_batch) length_batch->clear();
  clearHudBoard(highscore_board);
  length_text.clear();
  rank_text.clear();
}

void Main::foodBatchVisibility() {
  for (auto& bp : food_batches) {
    FoodBatch& b = *bp;
    if (!b.used) continue;
    b.shown = b.xx2 >= fpx1 && b.yy2 >= fpy1 && b.xx <= fpx2 && b.yy <= fpy2;
    if (b.batch) b.batch->visible = b.shown;
  }
}

void Main::rebuildFoodBatches() {
  if (!any_regenerating) return;
  any_regenerating = false;
  bool any = false;
  for (auto& bp : food_batches)
    if (bp->regenerating) {
      if (bp->batch) bp->batch->clear();
      any = true;
    }
  if (any) {
    for (int i = foods_cm1; i >= 0; i--) {
      const Food& f = *foods[i];
      if (f.fr == 1 && !f.eaten && f.food_batch && f.food_batch->regenerating) addToBatch(*f.food_batch, f);
    }
  }
  for (auto& bp : food_batches) {
    bp->regenerating = false;
    if (bp->used && bp->count <= 0) {
      bp->used = false;
      bp->count = 0;
      bp->shown = false;
      if (bp->batch) bp->batch->visible = false;
    }
  }
}

bool Main::borderInView() const { return std::fabs(grd - view_dist) < 4000; }

void Main::drawBorder() {
  if (!snake_batch || !border_ii || !borderInView() || grd <= 0) return;
  for (int j = -2000; j <= 2000; j += 100) {
    const double t = view_ang + j / grd;
    const int ai = angIndex(t);
    const Image* im = border_ii;
    snake_batch->quad(im->region, grd + angx[ai] * grd98, grd + angy[ai] * grd98, im->region.w * 20,
                      im->region.h * 20, im->px * 20, im->py * 20, angx[ai], angy[ai], 0xFFFFFF, 1);
  }
}

void Main::drawLengthAndRank() {
  if (!wumsts || rank <= 0 || snake_count <= 0 || !length_batch) return;
  wumsts = false;
  length_batch->clear();
  if (!snake) return;
  const long long len = static_cast<long long>(clampTrunc(displayedLength(snake->sct, snake->fam)));
  length_text = "Your length: " + std::to_string(len);
  rank_text = "Your rank: " + std::to_string(rank) + " of " + std::to_string(snake_count);
  drawText(length_text, length_batch, 4, -36, 14, 0xFFFFFF, 1);
  drawText(rank_text, length_batch, 4, -18, 12, 0xFFFFFF, 0.6);
}

void Main::moveMinimapMarker() {
  if (!snake || grd <= 0) return;
  if (!force_myloc_move && locu_mtm != 0 && ctm - locu_mtm < 1000) return;
  force_myloc_move = false;
  locu_mtm = ctm;
  myloc_x = 47 + mmx + 37 * (snake->xx - grd) / grd;
  myloc_y = 47 + mmy + 37 * (snake->yy - grd) / grd;
  if (myloc_ii) {
    myloc_ii->x = myloc_x;
    myloc_ii->y = myloc_y;
  }
}

void Main::drawWorld() {
  if (snake) foodBatchVisibility();
  drawFingers();
  rebuildFoodBatches();
  drawSnakes();
  drawBorder();
  drawLengthAndRank();
  applyLayers();
}

}  // namespace vormel
