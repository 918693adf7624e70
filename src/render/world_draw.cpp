// World and HUD drawing: resting food in per-sector batches, moving food and prey, border, length and rank.
#include <algorithm>
#include <cmath>

#include "core/util.h"
#include "game/main.h"

namespace vormel {

namespace {
inline double foodScale(const Food& f) { return 1.35 * (f.sz / 16 + 0.2); }

inline void stampFood(QuadBatch* b, const Image* im, double x, double y, double scale, double alpha) {
  b->quad(im->region, x, y, im->region.w * scale, im->region.h * scale, im->px * scale, im->py * scale, 1, 0,
          0xFFFFFF, alpha);
}
}  // namespace

const Image* Main::foodImage(int cv) const {
  if (cv < 0 || cv >= static_cast<int>(draw.per_color_imgs.size()) || draw.per_color_imgs[cv].imgs.empty()) return nullptr;
  return draw.per_color_imgs[cv].imgs[0];
}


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

FoodBatch* Main::batchForSector(int sx, int sy) {
  FoodBatch* free_batch = nullptr;
  for (int i = static_cast<int>(draw.food_batches.size()) - 1; i >= 0; i--) {
    FoodBatch* b = draw.food_batches[i].get();
    if (b->used) {
      if (b->sx == sx && b->sy == sy) return b;
    } else if (!free_batch) {
      free_batch = b;
    }
  }
  FoodBatch* b = free_batch;
  if (!b) {
    draw.food_batches.push_back(std::make_unique<FoodBatch>());
    b = draw.food_batches.back().get();
    if (pf.display && draw.food_layer) {
      b->batch = pf.display->addBatch(draw.food_layer, atlasTexture(), Blend::additive);
      b->batch->visible = false;
    }
  }
  const double ss = world.sector_size > 0 ? world.sector_size : 1;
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

namespace {
// A pellet left the batch: it is laid out again without it.
inline void leaveBatch(bool& any_regenerating, FoodBatch& b) {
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
  marks.left_batches.clear();
  marks.grown_foods.clear();
  marks.moving_foods.clear();
}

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
  if (hud.highscore_batch) hud.highscore_batch->clear();
  if (hud.length_batch) hud.length_batch->clear();
  clearHudBoard(highscore_board);
  hud.length_text.clear();
  hud.rank_text.clear();
}

void Main::foodBatchVisibility() {
  for (auto& bp : draw.food_batches) {
    FoodBatch& b = *bp;
    if (!b.used) continue;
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
      if (f.fr == 1 && !f.eaten && f.food_batch && f.food_batch->regenerating) addToBatch(*f.food_batch, f);
    }
  }
  for (auto& bp : draw.food_batches) {
    bp->regenerating = false;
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
    const double t = cam.view_ang + j / world.grd;
    const int ai = angIndex(t);
    const Image* im = draw.border_ii;
    draw.snake_batch->quad(im->region, world.grd + tables.angx[ai] * world.grd98, world.grd + tables.angy[ai] * world.grd98, im->region.w * 20,
                      im->region.h * 20, im->px * 20, im->py * 20, tables.angx[ai], tables.angy[ai], 0xFFFFFF, 1);
  }
}

void Main::drawLengthAndRank() {
  // Without the batch (no display) the texts are still made, as the leaderboard's are.
  if (!marks.wumsts || hud.rank <= 0 || hud.snake_count <= 0) return;
  marks.wumsts = false;
  if (hud.length_batch) hud.length_batch->clear();
  if (!world.snake) return;
  const int64_t len = clampTrunc64(displayedLength(world.snake->sct, world.snake->fam));
  hud.length_text = "Your length: " + std::to_string(len);
  hud.rank_text = "Your rank: " + std::to_string(hud.rank) + " of " + std::to_string(hud.snake_count);
  drawText(hud.length_text, hud.length_batch, 4, -36, 14, 0xFFFFFF, 1);
  drawText(hud.rank_text, hud.length_batch, 4, -18, 12, 0xFFFFFF, 0.6);
}

void Main::moveMinimapMarker() {
  if (!world.snake || world.grd <= 0) return;
  if (!hud.force_myloc_move && input.locu_mtm != 0 && clock.ctm - input.locu_mtm < 1000) return;
  hud.force_myloc_move = false;
  input.locu_mtm = clock.ctm;
  hud.myloc_x = 47 + input.mmx + 37 * (world.snake->xx - world.grd) / world.grd;
  hud.myloc_y = 47 + input.mmy + 37 * (world.snake->yy - world.grd) / world.grd;
  if (draw.myloc_ii) {
    draw.myloc_ii->x = hud.myloc_x;
    draw.myloc_ii->y = hud.myloc_y;
  }
}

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

// ---- heads-up readability

double Main::hudScale() const {
  // The smallest heads-up text is size 11; its capitals are cap_frac of that in game units.
  const double frac = hud.cap_frac > 0 ? hud.cap_frac : 0.69;
  const double dpi = pf.dpi > 0 ? pf.dpi : 160;
  const double mm_per_unit = (pf.screen_h > 0 ? pf.screen_h : 480) / 480.0 / dpi * 25.4;
  const double cap_mm = frac * 11 * mm_per_unit;
  return cap_mm > 0 ? std::clamp(2.0 / cap_mm, 1.0, 4.0) : 1;
}

void Main::layoutHud() {
  if (hud.cap_frac == 0 && draw.chars['H'].bm.w > 0) {
    // Rows of the capital's glyph that hold ink, over the glyph cell's size.
    const Bitmap& bm = draw.chars['H'].bm;
    int rows = 0;
    for (int y = 0; y < bm.h; y++)
      for (int x = 0; x < bm.w; x++)
        if ((bm.px[size_t(y) * bm.w + x] >> 24) >= 128) {
          rows++;
          break;
        }
    hud.cap_frac = double(rows) / draw.chsz;
  }
  // The leaderboard's backdrop spans 217 units left of its anchor; it stops short of the flip button at
  // the top centre (40 units around it), so on a narrow phone it grows a little less.
  const double s = hud.scale = std::max(1.0, std::min(hudScale(), (cam.mww2 - 48) / 217));
  // The record shares the top edge with the leaderboard (250 units for the record's lines): on a
  // narrow screen it gives way rather than run under the board or the flip button.
  hud.victor_scale = std::max(1.0, std::min(s, std::min(cam.mww - 217 * s - 12, cam.mww2 - 48) / 250));
  auto place = [](QuadBatch* b, double x, double y, double sc) {
    if (!b) return;
    b->x = x, b->y = y;
    b->sx = b->sy = sc;
  };
  place(hud.victor_batch, -cam.mww2, -cam.mhh2, hud.victor_scale);
  place(hud.victor_panel, -cam.mww2, -cam.mhh2, hud.victor_scale);
  place(hud.highscore_batch, cam.mww2 - 183 * s, -cam.mhh2, s);
  place(hud.highscore_panel, cam.mww2 - 183 * s, -cam.mhh2, s);
  place(hud.length_batch, -cam.mww2, cam.mhh2, s);
  hud.panel_boxes[0] = hud.panel_boxes[1] = {};
}

void Main::drawHudPanels() {
  // The record belongs to online play.
  const bool online = !world.single_player;
  if (hud.victor_batch) hud.victor_batch->visible = online;
  if (hud.victor_panel) hud.victor_panel->visible = online;
  QuadBatch* texts[2] = {hud.highscore_batch, hud.victor_batch};
  QuadBatch* panels[2] = {hud.highscore_panel, hud.victor_panel};
  for (int k = 0; k < 2; k++) {
    QuadBatch *t = texts[k], *p = panels[k];
    if (!t || !p || !p->tex) continue;
    // The box of the texts' glyphs, in the board's units; nothing is redone while it stays the same.
    std::array<float, 4> box{};
    if (!t->verts.empty()) {
      box = {t->verts[0].x, t->verts[0].y, t->verts[0].x, t->verts[0].y};
      for (const Vertex& v : t->verts) {
        box[0] = std::min(box[0], v.x), box[1] = std::min(box[1], v.y);
        box[2] = std::max(box[2], v.x), box[3] = std::max(box[3], v.y);
      }
    }
    if (box == hud.panel_boxes[k] && (box[2] > box[0]) == (p->quads() > 0)) continue;
    hud.panel_boxes[k] = box;
    p->clear();
    if (!(box[2] > box[0])) continue;
    // The leaderboard keeps its columns' width whatever the names; the glyph cells carry 6 units of
    // margin, which the backdrop takes back in part.
    double x0 = k == 0 ? -34 : box[0] + 2, x1 = k == 0 ? 180 : box[2] + 2;
    double y0 = 2, y1 = box[3] - 1;
    const Region& r = wholeRegion(p->tex);
    // Corner in board units; a one-row board gets rounder ends rather than none.
    const double c = std::min({14.0, (x1 - x0) / 2, (y1 - y0) / 2});
    const double tc = 14;  // corner in texture pixels
    const uint32_t tint = 0x080A14;
    const double alpha = 0.72;
    const double xs[4] = {x0, x0 + c, x1 - c, x1}, ys[4] = {y0, y0 + c, y1 - c, y1};
    const double us[4] = {0, tc, r.w - tc, r.w}, vs[4] = {0, tc, r.h - tc, r.h};
    if (!(c > 0)) continue;
    for (int j = 0; j < 3; j++)
      for (int i = 0; i < 3; i++) {
        Region part{r.tex, us[i], vs[j], us[i + 1] - us[i], vs[j + 1] - vs[j]};
        p->quad(part, xs[i], ys[j], xs[i + 1] - xs[i], ys[j + 1] - ys[j], 0, 0, 1, 0, tint, alpha);
      }
  }
}

}  // namespace vormel
