/*
 * Draws the program's pictures in code with cairo and keeps the results by name. A request goes
 * through Assets::master, which calls drawAsset once per name and stores the bitmap; bitmap hands
 * out a copy of it, while getTexture uploads it to the display and remembers the pointer.
 * drawAsset picks a drawing function by name, and that function paints on its own Canvas, takes
 * the Bitmap out and in some cases finishes it with a halo. Stored pictures are not redrawn, so
 * loadFonts has to run before the first request for a picture with lettering.
 */
#include "render/assets.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "render/pictures.h"
#include "render/skins.h"

namespace vormel {

// The order here means nothing to drawAsset, which compares names. A name added to this list also
// needs a branch there, or it yields an empty bitmap.
const char* const kAssetNames[] = {
    "ImageBgee", "ImageLogin", "Minimap", "ImageBoost", "ImageFlip", "kmc_ts0", "kmc_ts1", "kmc_ts2", "kmc_ts3",
    "kmc_ts4", "kmc_ts5", "kmc_ts6", "kmc_ts7", "kmc_ts8", "kmc_ts9", "kmc_ts10", "kmc_ts11", "kmc_ts12",
    "kmc_ts13", "kmc_ts14", "kmc_ts15", "kmc_ts16", "kmc_ts17", "kmc_ts18", "kmc_ts19", "kmc_ts20", "kmc_ts21",
    "kmc_ts22", "kmc_ts23", "kmc_ts24", "kmc_ts25", "ImageTitle", "ButtonOnline", "ButtonOffline",
    "BtnChangeSkin", "ButtonRate", "ButtonOK", "ImageNext", "BtnSteer1", "BtnSteer2", "BtnSteer3",
    "BtnSteer4", "ButtonSound", "ButtonMuted", "HudPanel"};
const int kAssetCount = int(sizeof kAssetNames / sizeof kAssetNames[0]);

namespace {

// Deterministic scatter for the art, so every start draws the same pictures.
struct Lcg {
  uint32_t s;
  double next() {
    // Unsigned arithmetic wraps at 32 bits, which serves as the modulus of the generator.
    s = s * 1664525u + 1013904223u;
    // The low bits of such a generator repeat after short cycles, so the lowest 8 are dropped. The
    // remaining 24 bits over 2^24 give a value from 0 up to but not including 1, so next() * 9 cut
    // to int is at most 8.
    return (s >> 8) / 16777216.0;
  }
};

// Packs a table row as 0xRRGGBB. There is no range check: drawLogin passes 0 to 8 and drawAsset 0
// to 25.
uint32_t colorOf(int i) {
  return uint32_t(kColorTable[i][0]) << 16 | uint32_t(kColorTable[i][1]) << 8 | uint32_t(kColorTable[i][2]);
}

// Blends channel by channel: t = 0 gives a, t = 1 gives b. Adding 0.5 before the cut to integer
// rounds to nearest. For example, 0x1F8A4C mixed 0.45 towards black has red 31 * 0.55 = 17.05, so
// 17, and the whole comes to 0x114C2A.
uint32_t mixRgb(uint32_t a, uint32_t b, double t) {
  auto ch = [&](int sh) {
    double v = ((a >> sh) & 255) * (1 - t) + ((b >> sh) & 255) * t;
    return uint32_t(std::clamp(v + 0.5, 0.0, 255.0)) << sh;
  };
  return ch(16) | ch(8) | ch(0);
}

void stop(cairo_pattern_t* p, double at, uint32_t rgb, double alpha = 1) {
  cairo_pattern_add_color_stop_rgba(p, at, ((rgb >> 16) & 255) / 255.0, ((rgb >> 8) & 255) / 255.0,
                                    (rgb & 255) / 255.0, alpha);
}

// A hexagon standing on a point: hw is half its width and r the distance from centre to tip. The
// upright sides run from cy - r/2 to cy + r/2. It adds only the path; the caller fills or strokes
// it.
void hexPath(cairo_t* cr, double cx, double cy, double hw, double r) {
  cairo_move_to(cr, cx, cy - r);
  cairo_line_to(cr, cx + hw, cy - r / 2);
  cairo_line_to(cr, cx + hw, cy + r / 2);
  cairo_line_to(cr, cx, cy + r);
  cairo_line_to(cr, cx - hw, cy + r / 2);
  cairo_line_to(cr, cx - hw, cy - r / 2);
  cairo_close_path(cr);
}

// Seamless hexagon mosaic: 10 columns and 10 rows fit the 599 × 519 period almost regularly.
Bitmap drawBgee() {
  const int W = 599, H = 519, cols = 10, rows = 10;
  // The cells are 59.9 wide and the rows 51.9 apart, so r is 34.6. Rows spaced 1.5 r apart let the
  // points of one row fit between those of the next. A regular hexagon with this r would be 59.93
  // wide, hence almost regular. The row count must stay even, or the half-cell shift of odd rows
  // would not match across the top and bottom seam.
  const double pw = double(W) / cols, ph = double(H) / rows, r = ph / 1.5;
  Canvas c(W, H);
  cairo_t* cr = c.cr;
  setRgb(cr, 0x0E1119);
  cairo_paint(cr);
  Lcg rnd{7};
  for (int j = 0; j < rows; j++)
    for (int i = 0; i < cols; i++) {
      // Drawn once per cell, outside the wrapping loops, so that the copies of a cell on opposite
      // edges share one shade and the seam stays invisible.
      double shade = rnd.next();
      double cx0 = i * pw + (j & 1) * pw / 2, cy0 = j * ph;
      // A cell that crosses an edge is drawn again one period away, which fills in its cut-off
      // part on the other side. The test below skips copies that lie outside the canvas.
      for (int oy = -1; oy <= 1; oy++)
        for (int ox = -1; ox <= 1; ox++) {
          double cx = cx0 + ox * W, cy = cy0 + oy * H;
          if (cx < -pw || cx > W + pw || cy < -r || cy > H + r) continue;
          // The insets leave the dark ground visible as joints between cells, 2 * 2.2 = 4.4 pixels
          // wide between neighbours in a row.
          double hw = pw / 2 - 2.2, rr = r - 2.5;
          cairo_save(cr);
          hexPath(cr, cx, cy, hw, rr);
          cairo_pattern_t* g = cairo_pattern_create_linear(0, cy - rr, 0, cy + rr);
          uint32_t top = mixRgb(0x3A4562, 0x44506E, shade), bottom = mixRgb(0x262D42, 0x2C3449, shade);
          stop(g, 0, top);
          stop(g, 1, bottom);
          cairo_set_source(cr, g);
          cairo_fill_preserve(cr);
          cairo_pattern_destroy(g);
          // Bevel: light along the upper edges, shade along the lower ones, kept inside the cell.
          cairo_clip_preserve(cr);
          g = cairo_pattern_create_linear(0, cy - rr, 0, cy + rr);
          stop(g, 0, 0x8898C8, 0.55);
          stop(g, 0.45, 0x6070A0, 0.08);
          stop(g, 0.55, 0x000000, 0.05);
          stop(g, 1, 0x000000, 0.45);
          cairo_set_source(cr, g);
          cairo_set_line_width(cr, 6);
          cairo_set_line_join(cr, CAIRO_LINE_JOIN_ROUND);
          cairo_stroke(cr);
          cairo_pattern_destroy(g);
          // A soft sheen in the upper middle of the cell.
          g = cairo_pattern_create_radial(cx - 4, cy - rr * 0.35, 0, cx - 4, cy - rr * 0.35, rr * 0.9);
          stop(g, 0, 0xA0B0E0, 0.10);
          stop(g, 1, 0xA0B0E0, 0);
          cairo_set_source(cr, g);
          // The clip is still in force, so painting the whole surface touches just this hexagon.
          // The restore after it lifts the clip; without that the next cell could not be drawn.
          cairo_paint(cr);
          cairo_pattern_destroy(g);
          cairo_restore(cr);
        }
    }
  return c.take();
}

Bitmap drawLogin() {
  const int W = 800, H = 450;
  Canvas c(W, H);
  cairo_t* cr = c.cr;
  cairo_pattern_t* g = cairo_pattern_create_linear(0, 0, 0, H);
  stop(g, 0, 0x07061A);
  stop(g, 0.55, 0x1A0C3A);
  stop(g, 1, 0x2B0F45);
  cairo_set_source(cr, g);
  cairo_paint(cr);
  cairo_pattern_destroy(g);
  g = cairo_pattern_create_radial(W / 2.0, H * 0.42, 0, W / 2.0, H * 0.42, W * 0.55);
  stop(g, 0, 0x5A3AA0, 0.35);
  stop(g, 1, 0x5A3AA0, 0);
  cairo_set_source(cr, g);
  cairo_paint(cr);
  cairo_pattern_destroy(g);
  // Faint glowing pellets scattered over the backdrop.
  Canvas dots(W, H);
  Lcg rnd{2024};
  for (int i = 0; i < 140; i++) {
    // The order of these draws is part of the picture: swapping them or adding one moves the later
    // dots. Radii run from 1.5 to below 5 and alphas from 0.25 to below 0.7.
    double x = rnd.next() * W, y = rnd.next() * H, rad = 1.5 + rnd.next() * 3.5, a = 0.25 + rnd.next() * 0.45;
    int ci = int(rnd.next() * 9);
    cairo_arc(dots.cr, x, y, rad, 0, 2 * M_PI);
    setRgb(dots.cr, colorOf(ci), a);
    cairo_fill(dots.cr);
  }
  Bitmap d = dots.take();
  // The blur works on a copy, because the sharp dots are drawn over their own glow afterwards.
  Bitmap glow = d;
  boxBlur(glow, 10, 10, 2);
  // Adding brightens the backdrop instead of covering it, and drawing the glow twice doubles its
  // strength. The operator must go back to OVER before the dots are composited.
  cairo_set_operator(cr, CAIRO_OPERATOR_ADD);
  drawBitmap(cr, glow, 0, 0);
  drawBitmap(cr, glow, 0, 0);
  cairo_set_operator(cr, CAIRO_OPERATOR_OVER);
  // The group collects the dots as one layer, which is then painted at 60 percent opacity on top
  // of the alpha each dot already has.
  cairo_push_group(cr);
  drawBitmap(cr, d, 0, 0);
  cairo_pop_group_to_source(cr);
  cairo_paint_with_alpha(cr, 0.6);
  return c.take();
}

Bitmap drawMinimap() {
  Canvas c(94, 94);
  cairo_t* cr = c.cr;
  cairo_arc(cr, 47, 47, 46, 0, 2 * M_PI);
  cairo_pattern_t* g = cairo_pattern_create_radial(47, 47, 0, 47, 47, 46);
  stop(g, 0, 0x1A2140, 0.55);
  stop(g, 1, 0x070A18, 0.8);
  cairo_set_source(cr, g);
  cairo_fill(cr);
  cairo_pattern_destroy(g);
  cairo_set_line_width(cr, 1);
  cairo_arc(cr, 47, 47, 45.5, 0, 2 * M_PI);
  setRgb(cr, 0xFFFFFF, 0.18);
  cairo_stroke(cr);
  cairo_set_line_width(cr, 0.75);
  setRgb(cr, 0xB0C0FF, 0.12);
  // The cross reaches 35 pixels from the centre at 47, so it ends just short of the ring, whose
  // inner edge is at 37 - 0.8 = 36.2.
  cairo_move_to(cr, 47, 12), cairo_line_to(cr, 47, 82);
  cairo_move_to(cr, 12, 47), cairo_line_to(cr, 82, 47);
  cairo_stroke(cr);
  cairo_set_line_width(cr, 1.6);
  cairo_arc(cr, 47, 47, 37, 0, 2 * M_PI);
  setRgb(cr, 0xC8D2FF, 0.75);
  cairo_stroke(cr);
  return c.take();
}

// A round control: translucent dark disc and a white ring, with the symbol drawn by `inner`.
template <class F>
Bitmap roundControl(F inner) {
  Canvas c(128, 128);
  cairo_t* cr = c.cr;
  cairo_arc(cr, 64, 64, 56, 0, 2 * M_PI);
  setRgb(cr, 0x000000, 0.35);
  cairo_fill_preserve(cr);
  cairo_set_line_width(cr, 6);
  setRgb(cr, 0xFFFFFF);
  cairo_stroke(cr);
  // The stroke above has used up the path, so the symbol starts with an empty one. The colour is
  // still white and the line width still 6 unless `inner` changes them. The halo comes after it
  // and so takes the symbol into account. The ring ends at 56 + 3 = 59 from the centre, which
  // leaves 5 pixels around it.
  inner(cr);
  Bitmap bm = c.take();
  halo(bm, 0x000000, 6, 6, 0.8, 2);
  return bm;
}

Bitmap drawBoost() {
  return roundControl([](cairo_t* cr) {
    // Lightning bolt.
    const double p[][2] = {{72, 22}, {40, 70}, {60, 70}, {52, 106}, {88, 54}, {67, 54}, {78, 22}};
    cairo_move_to(cr, p[0][0], p[0][1]);
    for (auto& q : p) cairo_line_to(cr, q[0], q[1]);
    cairo_close_path(cr);
    setRgb(cr, 0xFFFFFF);
    cairo_set_line_join(cr, CAIRO_LINE_JOIN_ROUND);
    cairo_set_line_width(cr, 3);
    // The fill keeps the path so the stroke can follow it; the 3 pixel line with round joins
    // softens the bolt's corners.
    cairo_fill_preserve(cr);
    cairo_stroke(cr);
  });
}

Bitmap drawFlip() {
  return roundControl([](cairo_t* cr) {
    cairo_set_line_width(cr, 7);
    cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
    cairo_set_line_join(cr, CAIRO_LINE_JOIN_ROUND);
    setRgb(cr, 0xFFFFFF);
    // Upper arrow to the right, lower arrow to the left.
    cairo_move_to(cr, 34, 48), cairo_line_to(cr, 90, 48);
    cairo_move_to(cr, 76, 34), cairo_line_to(cr, 92, 48), cairo_line_to(cr, 76, 62);
    // The lower arrow is the upper one turned half way round the centre (64, 64): x = 34 becomes
    // 128 - 34 = 94, and y = 48 becomes 80.
    cairo_move_to(cr, 94, 80), cairo_line_to(cr, 38, 80);
    cairo_move_to(cr, 52, 66), cairo_line_to(cr, 36, 80), cairo_line_to(cr, 52, 94);
    cairo_stroke(cr);
  });
}

// A glossy bead of the colour: 64 pixels across, lit from the middle, darker at the rim.
Bitmap drawSegment(uint32_t rgb) {
  // Radius 32 around 33 leaves one pixel on each side for the smoothed edge.
  Canvas c(66, 66);
  cairo_t* cr = c.cr;
  cairo_arc(cr, 33, 33, 32, 0, 2 * M_PI);
  cairo_pattern_t* g = cairo_pattern_create_radial(33, 33, 0, 33, 33, 32);
  stop(g, 0, mixRgb(rgb, 0xFFFFFF, 0.35));
  stop(g, 0.45, rgb);
  stop(g, 0.82, mixRgb(rgb, 0x000000, 0.28));
  stop(g, 1, mixRgb(rgb, 0x000000, 0.55));
  cairo_set_source(cr, g);
  cairo_fill(cr);
  cairo_pattern_destroy(g);
  // Specular highlight, centred so it stays in place as the segment turns.
  cairo_save(cr);
  cairo_translate(cr, 33, 33);
  // The stretch turns the circle of radius 12 into an ellipse 36 wide and 24 high. The gradient is
  // set as source before the restore, so it is stretched in the same way and fades out right at
  // the ellipse's edge.
  cairo_scale(cr, 1.5, 1);
  cairo_arc(cr, 0, 0, 12, 0, 2 * M_PI);
  g = cairo_pattern_create_radial(0, 0, 0, 0, 0, 12);
  stop(g, 0, 0xFFFFFF, 0.45);
  stop(g, 1, 0xFFFFFF, 0);
  cairo_set_source(cr, g);
  cairo_fill(cr);
  cairo_pattern_destroy(g);
  cairo_restore(cr);
  return c.take();
}

// Baseline offset that centres capitals vertically on cy.
double capTop(const Font& f, double size, double cy) { return cy + 0.36 * size - f.ascent * size; }

Bitmap drawTitle(const Font& bold) {
  const int W = 800, H = 250;
  Canvas c(W, H);
  cairo_t* cr = c.cr;
  const char* text = "Vormel";
  double size = 190;
  double tw = textWidth(bold, size, text);
  // Lettering wider than 700 pixels is scaled down in proportion, then measured again, since the
  // centring below uses the new width.
  if (tw > W - 100) size *= (W - 100) / tw, tw = textWidth(bold, size, text);
  double x = (W - tw) / 2, top = capTop(bold, size, H / 2.0);
  cairo_set_line_join(cr, CAIRO_LINE_JOIN_ROUND);
  cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
  // Glow and outline first, so the face sits on them.
  Canvas glow(W, H);
  textPath(glow.cr, bold, size, x, top, text);
  cairo_set_line_join(glow.cr, CAIRO_LINE_JOIN_ROUND);
  cairo_set_line_width(glow.cr, 30);
  setRgb(glow.cr, 0x5CFF9A);
  cairo_fill_preserve(glow.cr);
  cairo_stroke(glow.cr);
  Bitmap gb = glow.take();
  boxBlur(gb, 28, 28, 3);
  // Two passes strengthen the glow, which the blur has thinned out.
  for (int i = 0; i < 2; i++) drawBitmap(cr, gb, 0, 0);
  textPath(cr, bold, size, x, top, text);
  // This line reaches 11 pixels out from the letter edge and the face's own 9 pixel line reaches
  // 4.5, so a dark rim of 6.5 pixels stays visible.
  cairo_set_line_width(cr, 22);
  setRgb(cr, 0x0A2418);
  cairo_stroke_preserve(cr);
  cairo_pattern_t* g = cairo_pattern_create_linear(0, top + 0.15 * size, 0, top + 0.95 * size);
  stop(g, 0, 0xD8FFB0);
  stop(g, 0.45, 0x5EDB7E);
  stop(g, 1, 0x1C8A55);
  cairo_set_source(cr, g);
  cairo_set_line_width(cr, 9);
  cairo_fill_preserve(cr);
  // The path is kept once more because the clip for the gloss is made from it. cairo_clip then
  // clears it, so the rectangle below starts afresh.
  cairo_stroke_preserve(cr);
  cairo_pattern_destroy(g);
  // Gloss over the upper half of the letters.
  cairo_clip(cr);
  // This undoes capTop: top plus ascent is the baseline, and 0.36 of the size above it is the
  // middle of the capitals. The result is H / 2 = 125 whatever the font or size.
  double mid = top + (bold.ascent - 0.36) * size;
  g = cairo_pattern_create_linear(0, top, 0, mid);
  stop(g, 0, 0xFFFFFF, 0.55);
  stop(g, 1, 0xFFFFFF, 0.12);
  cairo_set_source(cr, g);
  cairo_rectangle(cr, 0, 0, W, mid);
  cairo_fill(cr);
  cairo_pattern_destroy(g);
  cairo_reset_clip(cr);
  return c.take();
}

void pillPath(cairo_t* cr, double x, double y, double w, double h) {
  double r = h / 2;
  // Without a new sub-path cairo would draw a line from the current point to the first arc. The
  // two half circles are joined by the bottom edge, and closing the path adds the top one. The
  // width must be at least the height, or the ends would cross.
  cairo_new_sub_path(cr);
  cairo_arc(cr, x + w - r, y + r, r, -M_PI / 2, M_PI / 2);
  cairo_arc(cr, x + r, y + r, r, M_PI / 2, 3 * M_PI / 2);
  cairo_close_path(cr);
}

Bitmap drawPill(int W, int H, const char* label, uint32_t top_rgb, uint32_t bottom_rgb, const Font& bold) {
  Canvas c(W, H);
  cairo_t* cr = c.cr;
  // The pill sits 2 pixels above the middle, with 4 pixels free above and 8 below.
  double m = 6, x = m, y = m - 2, w = W - 2 * m, h = H - 2 * m;
  pillPath(cr, x, y, w, h);
  cairo_pattern_t* g = cairo_pattern_create_linear(0, y, 0, y + h);
  stop(g, 0, top_rgb);
  stop(g, 1, bottom_rgb);
  cairo_set_source(cr, g);
  cairo_fill_preserve(cr);
  cairo_pattern_destroy(g);
  cairo_set_line_width(cr, 3);
  setRgb(cr, mixRgb(bottom_rgb, 0x000000, 0.45));
  cairo_stroke(cr);
  // Gloss on the upper half.
  pillPath(cr, x + 5, y + 3, w - 10, h * 0.5);
  g = cairo_pattern_create_linear(0, y + 3, 0, y + 3 + h * 0.5);
  stop(g, 0, 0xFFFFFF, 0.5);
  stop(g, 1, 0xFFFFFF, 0.08);
  cairo_set_source(cr, g);
  cairo_fill(cr);
  cairo_pattern_destroy(g);
  // The label size follows the height, and long labels shrink to fit between the round ends. For a
  // 296 by 96 pill, h is 84 and w is 284, so the size starts at 38.64 and the room is 284 - 50.4 =
  // 233.6.
  double size = h * 0.46;
  double tw = textWidth(bold, size, label);
  double room = w - h * 0.6;
  if (tw > room) size *= room / tw, tw = textWidth(bold, size, label);
  double tx = (W - tw) / 2, top = capTop(bold, size, y + h / 2);
  // The dark copy, 2 pixels lower, has to come first so the white label covers it except for a
  // thin shadow.
  textPath(cr, bold, size, tx, top + 2, label);
  setRgb(cr, mixRgb(bottom_rgb, 0x000000, 0.6), 0.7);
  cairo_fill(cr);
  textPath(cr, bold, size, tx, top, label);
  setRgb(cr, 0xFFFFFF);
  cairo_fill(cr);
  Bitmap bm = c.take();
  halo(bm, 0x000000, 8, 8, 0.5, 2);
  return bm;
}

Bitmap drawNext() {
  Canvas c(96, 128);
  cairo_t* cr = c.cr;
  cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
  cairo_set_line_join(cr, CAIRO_LINE_JOIN_ROUND);
  // Stroking clears the path, so the shape is laid down twice: 30 wide in dark, then 18 wide in
  // the gradient, which leaves a 6 pixel outline.
  auto chevron = [&] {
    cairo_move_to(cr, 32, 22);
    cairo_line_to(cr, 70, 64);
    cairo_line_to(cr, 32, 106);
  };
  chevron();
  cairo_set_line_width(cr, 30);
  setRgb(cr, 0x1A1033);
  cairo_stroke(cr);
  chevron();
  cairo_pattern_t* g = cairo_pattern_create_linear(0, 16, 0, 112);
  stop(g, 0, 0xFFFFFF);
  stop(g, 1, 0xB9A4FF);
  cairo_set_source(cr, g);
  cairo_set_line_width(cr, 18);
  cairo_stroke(cr);
  cairo_pattern_destroy(g);
  Bitmap bm = c.take();
  halo(bm, 0x000000, 10, 10, 0.7, 2);
  return bm;
}

// A round glossy button with a speaker; muted, the waves give way to a cross.
Bitmap drawSoundButton(bool muted) {
  const int W = 76;
  Canvas c(W, W);
  cairo_t* cr = c.cr;
  const double cx = W / 2.0, cy = W / 2.0 - 2, r = 31;
  cairo_arc(cr, cx, cy, r, 0, 2 * M_PI);
  cairo_pattern_t* g = cairo_pattern_create_linear(0, cy - r, 0, cy + r);
  stop(g, 0, muted ? 0xB0B4C8 : 0x7FD8FF);
  stop(g, 1, muted ? 0x4A4E66 : 0x1F6FB8);
  cairo_set_source(cr, g);
  cairo_fill_preserve(cr);
  cairo_pattern_destroy(g);
  cairo_set_line_width(cr, 3);
  setRgb(cr, mixRgb(muted ? 0x4A4E66 : 0x1F6FB8, 0x000000, 0.45));
  cairo_stroke(cr);
  // Gloss on the upper half.
  cairo_save(cr);
  // A unit circle is scaled to an ellipse about 24.2 by 14.9 in half axes. Cairo fixes path points
  // when they are added, so restoring before the fill keeps the ellipse while the gradient below
  // uses plain coordinates.
  cairo_translate(cr, cx, cy - r * 0.42);
  cairo_scale(cr, r * 0.78, r * 0.48);
  cairo_arc(cr, 0, 0, 1, 0, 2 * M_PI);
  cairo_restore(cr);
  g = cairo_pattern_create_linear(0, cy - r, 0, cy);
  stop(g, 0, 0xFFFFFF, 0.5);
  stop(g, 1, 0xFFFFFF, 0.06);
  cairo_set_source(cr, g);
  cairo_fill(cr);
  cairo_pattern_destroy(g);
  // The speaker.
  const double sx = cx - 13, sy = cy;
  cairo_move_to(cr, sx - 6, sy - 6);
  cairo_line_to(cr, sx + 1, sy - 6);
  cairo_line_to(cr, sx + 10, sy - 14);
  cairo_line_to(cr, sx + 10, sy + 14);
  cairo_line_to(cr, sx + 1, sy + 6);
  cairo_line_to(cr, sx - 6, sy + 6);
  cairo_close_path(cr);
  setRgb(cr, 0xFFFFFF);
  cairo_fill(cr);
  cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
  cairo_set_line_width(cr, 3.5);
  if (muted) {
    cairo_move_to(cr, sx + 17, sy - 8);
    cairo_line_to(cr, sx + 31, sy + 8);
    cairo_move_to(cr, sx + 31, sy - 8);
    cairo_line_to(cr, sx + 17, sy + 8);
  } else {
    cairo_arc(cr, sx + 10, sy, 9, -0.9, 0.9);
    // Keeps cairo from joining the end of the inner wave to the start of the outer one.
    cairo_new_sub_path(cr);
    cairo_arc(cr, sx + 10, sy, 17, -0.9, 0.9);
  }
  cairo_stroke(cr);
  Bitmap bm = c.take();
  halo(bm, 0x000000, 8, 8, 0.5, 2);
  return bm;
}

// The heads-up backdrop: a white rounded square, cut in nine and tinted by the drawing.
Bitmap drawHudPanel() {
  Canvas c(48, 48);
  cairo_t* cr = c.cr;
  // With corners of 14 the straight middle is 48 - 28 = 20 pixels, so the cuts must lie at least
  // 14 from the edges for the corners to keep their shape. Cairo links the four arcs with the
  // straight sides.
  const double r = 14;
  cairo_new_sub_path(cr);
  cairo_arc(cr, 48 - r, r, r, -M_PI / 2, 0);
  cairo_arc(cr, 48 - r, 48 - r, r, 0, M_PI / 2);
  cairo_arc(cr, r, 48 - r, r, M_PI / 2, M_PI);
  cairo_arc(cr, r, r, r, M_PI, 3 * M_PI / 2);
  cairo_close_path(cr);
  setRgb(cr, 0xFFFFFF);
  cairo_fill(cr);
  return c.take();
}

}  // namespace

Bitmap drawAsset(const std::string& name, const Font& regular, const Font& bold) {
  if (name == "ImageBgee") return drawBgee();
  if (name == "ImageLogin") return drawLogin();
  if (name == "Minimap") return drawMinimap();
  if (name == "ImageBoost") return drawBoost();
  if (name == "ImageFlip") return drawFlip();
  // rfind with position 0 tests for the prefix alone. What follows must be one or two digits,
  // which also keeps the number from overflowing: "kmc_ts25" passes, while "kmc_ts", "kmc_ts26"
  // and "kmc_ts100" give an empty bitmap.
  if (name.rfind("kmc_ts", 0) == 0) {
    const char* digits = name.c_str() + 6;
    if (!*digits || std::strlen(digits) > 2) return {};
    int i = 0;
    for (const char* p = digits; *p; p++) {
      if (*p < '0' || *p > '9') return {};
      i = i * 10 + (*p - '0');
    }
    if (i > 25) return {};
    return drawSegment(colorOf(i));
  }
  // Labels fall back to the regular face when the bold one did not load.
  const Font& b = bold.ok() ? bold : regular;
  if (name == "ImageTitle") return drawTitle(b);
  if (name == "ButtonOnline") return drawPill(296, 96, "Play Online", 0x74E89A, 0x1F8A4C, b);
  if (name == "ButtonOffline") return drawPill(296, 96, "Play Offline", 0x78BDFF, 0x2857C0, b);
  if (name == "BtnChangeSkin") return drawPill(296, 96, "Change Skin", 0xD09AFF, 0x6A2DB8, b);
  if (name == "ButtonRate") return drawPill(180, 76, "Rate", 0xFFCF70, 0xD0701A, b);
  if (name == "ButtonOK") return drawPill(150, 64, "OK", 0x76DCA1, 0x387155, b);
  if (name == "ImageNext") return drawNext();
  // The control mode choice on the title: one pill per mode.
  if (name == "BtnSteer1") return drawPill(296, 96, "Steer: Finger", 0x7FE3D6, 0x1C7F86, b);
  if (name == "BtnSteer2") return drawPill(296, 96, "Steer: Arrow", 0x7FE3D6, 0x1C7F86, b);
  if (name == "BtnSteer3") return drawPill(296, 96, "Steer: Joystick", 0x7FE3D6, 0x1C7F86, b);
  if (name == "BtnSteer4") return drawPill(296, 96, "Steer: Pointer", 0x7FE3D6, 0x1C7F86, b);
  if (name == "ButtonSound") return drawSoundButton(false);
  if (name == "ButtonMuted") return drawSoundButton(true);
  if (name == "HudPanel") return drawHudPanel();
  return {};
}

bool Assets::loadFonts(std::vector<uint8_t> regular, std::vector<uint8_t> bold_face) {
  // The bold result is ignored on purpose of the fallback in drawAsset; the return value speaks
  // for the regular face alone.
  loadFont(bold, std::move(bold_face));
  return loadFont(font, std::move(regular));
}

// The reference stays valid as more pictures are added, because std::map does not move its
// elements. Unknown names are stored too, as empty bitmaps.
const Bitmap& Assets::master(const std::string& name) {
  auto it = drawn.find(name);
  if (it == drawn.end()) it = drawn.emplace(name, drawAsset(name, font, bold)).first;
  return it->second;
}

Bitmap Assets::bitmap(const std::string& name) { return master(name); }

Texture* Assets::getTexture(const std::string& name) {
  auto it = textures.find(name);
  if (it != textures.end()) return it->second;
  const Bitmap& bm = master(name);
  // A null result is remembered like a texture, so display must be set before a name is first
  // asked for here.
  Texture* t = display && bm.w ? display->createTexture(bm) : nullptr;
  textures[name] = t;
  return t;
}

}  // namespace vormel
