// The heads-up display: the leaderboard and the day's record laid out from their rows, length and
// rank, the minimap marker, and the boards' sizes and backdrops.
#include <algorithm>
#include <charconv>
#include <cmath>
#include <string>

#include "core/util.h"
#include "game/main.h"
#include "render/contrast.h"

namespace vormel {

namespace {

// Records are filled in place, so a board laid out again keeps its strings' room.
void setText(Main::HudText& t, std::string_view text, double x, double y, int color, double alpha, int align,
             double max_w) {
  t.text.assign(text);
  t.x = x;
  t.y = y;
  t.size = 11;
  t.color = color;
  t.alpha = alpha;
  t.align = align;
  t.max_w = max_w;
  t.wrap = false;
}

// What the board's text is read against: its backdrop (0x080A14 at 0.72) over the playfield's lighter
// cells.
constexpr uint32_t kBoardBackdrop = 0x181B2A;
// Every row stands at least this far from the backdrop, as the game's own white texts do.
constexpr double kRowContrast = 3.2;

// A row's fade by place: the lower, the fainter, but never below what a lifted colour can still read at.
double rowAlpha(int place) {
  const double q = 1 - place / 10.0;
  const double fade = 0.9 * (0.2 + 0.8 * q * q);  // 0.18 to 0.9
  return std::min(1.0, 0.5 + 0.5 * fade / 0.9);
}

// Rows 14 units apart, each "#place", the name and the length in the row's colour (lifted where it is
// too dark to read on the backdrop); rows below the player's fade with their place.
void layOutBoard(Main& m) {
  const Main::HudRows& rows = m.hud.rows;
  std::vector<Main::HudText>& texts = m.hud.highscore_texts;
  texts.resize(3 * static_cast<size_t>(rows.board_count));
  for (int i = 0; i < rows.board_count; i++) {
    const Main::HudRow& r = rows.board[static_cast<size_t>(i)];
    const double y = 5 + 14 * i;
    const double alpha = r.own ? 1 : rowAlpha(r.n);
    const int color = static_cast<int>(liftForContrast(static_cast<uint32_t>(r.color), alpha, kBoardBackdrop, kRowContrast));
    Main::HudText* t = &texts[3 * static_cast<size_t>(i)];
    setText(t[0], "#" + std::to_string(r.n), -28, y, color, alpha, 0, 2147483647);
    setText(t[1], r.name, 0, y, color, alpha, 0, 125);
    setText(t[2], std::to_string(r.length), 173, y, color, alpha, 2, 2147483647);
  }
}

// The owner's message in quotes, then who and how long, each line below the one before.
void layOutRecord(Main& m) {
  const Main::HudRows& rows = m.hud.rows;
  std::vector<Main::HudText>& texts = m.hud.victor_texts;
  texts.clear();
  if (rows.record_length <= 0) return;
  const std::string ls = std::to_string(rows.record_length);
  const std::string &name = rows.record_name, &msg = rows.record_message;
  double y = 10;
  auto add = [&](Main::HudText t) {
    const double h = m.drawText(t.text, nullptr, t.x, t.y, t.size, t.color, t.alpha, t.align, t.max_w, t.wrap).second;
    texts.push_back(std::move(t));
    return h;
  };
  if (!msg.empty()) y += add({"\"" + msg + "\"", 10, y, 12, 0xFFFFFF, 0.75, 0, 230, true}) + 8;
  auto line = [&](std::string t, double w) { y += add({std::move(t), 13, y, 11, 0xFFFFFF, 0.35, 0, w, true}); };
  if (!name.empty() && !msg.empty()) {
    line("- " + name + ", today's longest", 240);
    line("with a length of " + ls, 240);
  } else if (!name.empty()) {
    line("Today's longest was " + name, 240);
    line("with a length of " + ls, 240);
  } else if (!msg.empty()) {
    line("- today's longest", 200);
    line("with a length of " + ls, 240);
  } else {
    line("Today's longest: " + ls, 240);
  }
}

void drawTexts(Main& m, const std::vector<Main::HudText>& texts, QuadBatch* q) {
  // Without its batch (before the layout exists) nothing is drawn.
  if (!q) return;
  q->clear();
  for (const Main::HudText& t : texts) m.drawText(t.text, q, t.x, t.y, t.size, t.color, t.alpha, t.align, t.max_w, t.wrap);
}

}  // namespace

void Main::layOutHudBoards() {
  // Once a frame, however many boards the server sent since the last.
  if (hud.rows.board_changed) {
    hud.rows.board_changed = false;
    layOutBoard(*this);
    drawTexts(*this, hud.highscore_texts, hud.highscore_batch);
  }
  if (hud.rows.record_changed) {
    hud.rows.record_changed = false;
    layOutRecord(*this);
    drawTexts(*this, hud.victor_texts, hud.victor_batch);
  }
}

void Main::clearLeaderboard() {
  hud.rows.board_count = 0;
  hud.rows.board_changed = false;
  hud.highscore_texts.clear();
  if (hud.highscore_batch) hud.highscore_batch->clear();
}

void Main::drawLengthAndRank() {
  // Without the batch (no display) the texts are still made, as the leaderboard's are.
  if (!marks.wumsts || hud.rank <= 0 || hud.snake_count <= 0) return;
  marks.wumsts = false;
  if (hud.length_batch) hud.length_batch->clear();
  if (!world.snake) return;
  const int64_t len = clampTrunc64(displayedLength(world.snake->sct, world.snake->fam));
  // Written into the texts' own storage: the length changes often, and a new string each time allocates.
  auto put = [](std::string& s, std::initializer_list<std::string_view> words, std::initializer_list<int64_t> nums) {
    s.clear();
    auto n = nums.begin();
    for (std::string_view w : words) {
      s += w;
      if (n == nums.end()) continue;
      char buf[24];
      s.append(buf, static_cast<size_t>(std::to_chars(buf, buf + sizeof buf, *n++).ptr - buf));
    }
  };
  put(hud.length_text, {"Your length: "}, {len});
  put(hud.rank_text, {"Your rank: ", " of "}, {hud.rank, hud.snake_count});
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

bool Main::isPhone() const {
  // The screen's short side under 3.5 inches: a phone in landscape, not a tablet or a monitor.
  const double dpi = pf.dpi > 0 ? pf.dpi : 160;
  const double short_px = std::min(pf.screen_w, pf.screen_h);
  return short_px > 0 && short_px / dpi < 3.5;
}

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
  double s = std::max(1.0, std::min(hudScale(), (cam.mww2 - 48) / 217));
  // The record shares the top edge with the leaderboard (250 units for the record's lines): on a
  // narrow screen it gives way rather than run under the board or the flip button.
  double vs = std::max(1.0, std::min(s, std::min(cam.mww - 217 * s - 12, cam.mww2 - 48) / 250));
  // A phone's screen is small in the hand: each board keeps to about a quarter of its width, however
  // large the text would grow for the density.
  if (isPhone()) {
    s = std::max(1.0, std::min(s, kPhoneBoardShare * cam.mww / 217));
    vs = std::max(1.0, std::min(vs, kPhoneBoardShare * cam.mww / 250));
  }
  // Narrower than the boards at their smallest (a square window): smaller still, clear of the flip
  // button's 26 units either side of the centre.
  s = std::min(s, (cam.mww2 - 30) / 217);
  vs = std::min(vs, (cam.mww2 - 30) / 250);
  hud.scale = s;
  hud.victor_scale = vs;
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
