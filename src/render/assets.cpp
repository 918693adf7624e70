/*
 * Paints the game's named pictures with canvas calls and hands them out as bitmaps or textures.
 * drawAsset picks the painter for a name; Assets::master runs it on the first request, through the
 * art cache when one is set, and keeps the result. getTexture uploads that master once and
 * remembers the texture. Nothing here redraws a stored picture, so fonts, cache and display have
 * to be in place before the first request that depends on them.
 */
#include "render/assets.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "render/pictures.h"
#include "rules/skins.h"

namespace vormel {

// These names have to match the ones drawAsset tests for; a name without a branch there yields an
// empty bitmap.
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
  // The state wraps modulo 2^32. Only the upper 24 bits are used, as the low bits of such a
  // generator repeat quickly, and the result stays below 1: at most 16777215 / 16777216.
  double next() {
    s = s * 1664525u + 1013904223u;
    return (s >> 8) / 16777216.0;
  }
};

uint32_t colorOf(int i) {
  return uint32_t(kColorTable[i][0]) << 16 | uint32_t(kColorTable[i][1]) << 8 | uint32_t(kColorTable[i][2]);
}

// Blends each channel on its own, from a at t = 0 to b at t = 1, rounding to nearest. A channel of
// 200 mixed with 255 at 0.35 gives 219.25, stored as 219.
uint32_t mixRgb(uint32_t a, uint32_t b, double t) {
  auto ch = [&](int sh) {
    double v = ((a >> sh) & 255) * (1 - t) + ((b >> sh) & 255) * t;
    return uint32_t(std::clamp(v + 0.5, 0.0, 255.0)) << sh;
  };
  return ch(16) | ch(8) | ch(0);
}

// Leaves a closed path with points at top and bottom for the caller to fill, clip or stroke; hw is
// half the width, r the distance from the centre to a point.
void hexPath(Canvas& c, double cx, double cy, double hw, double r) {
  c.moveTo(cx, cy - r);
  c.lineTo(cx + hw, cy - r / 2);
  c.lineTo(cx + hw, cy + r / 2);
  c.lineTo(cx, cy + r);
  c.lineTo(cx - hw, cy + r / 2);
  c.lineTo(cx - hw, cy - r / 2);
  c.closePath();
}

// Seamless hexagon mosaic: 10 columns and 10 rows fit the 599 × 519 period almost regularly.
Bitmap drawBgee() {
  const int W = 599, H = 519, cols = 10, rows = 10;
  // Rows of pointed hexagons lie 1.5 r apart, so ph = 51.9 gives r = 34.6. A regular cell would
  // then be 59.93 wide, against pw = 59.9. Odd rows shift by half a cell, so the row count must
  // stay even for the top and bottom edges to join.
  const double pw = double(W) / cols, ph = double(H) / rows, r = ph / 1.5;
  Canvas c(W, H);
  c.setRgb(0x0E1119);
  c.paint();
  Lcg rnd{7};
  for (int j = 0; j < rows; j++)
    for (int i = 0; i < cols; i++) {
      // Taken once per cell, before the wrapped copies, so the parts of a cell cut by opposite
      // edges get the same shade.
      double shade = rnd.next();
      double cx0 = i * pw + (j & 1) * pw / 2, cy0 = j * ph;
      for (int oy = -1; oy <= 1; oy++)
        for (int ox = -1; ox <= 1; ox++) {
          double cx = cx0 + ox * W, cy = cy0 + oy * H;
          if (cx < -pw || cx > W + pw || cy < -r || cy > H + r) continue;
          // Drawing each cell slightly smaller than its place leaves the dark background visible
          // as the joints.
          double hw = pw / 2 - 2.2, rr = r - 2.5;
          c.save();
          hexPath(c, cx, cy, hw, rr);
          Gradient g = Gradient::linear(0, cy - rr, 0, cy + rr);
          uint32_t top = mixRgb(0x3A4562, 0x44506E, shade), bottom = mixRgb(0x262D42, 0x2C3449, shade);
          g.stop(0, top);
          g.stop(1, bottom);
          c.setSource(g);
          c.fillPreserve();
          // Bevel: light along the upper edges, shade along the lower ones, kept inside the cell.
          c.clipPreserve();
          g = Gradient::linear(0, cy - rr, 0, cy + rr);
          g.stop(0, 0x8898C8, 0.55);
          g.stop(0.45, 0x6070A0, 0.08);
          g.stop(0.55, 0x000000, 0.05);
          g.stop(1, 0x000000, 0.45);
          c.setSource(g);
          // The stroke is centred on the outline and the clip removes its outer half, so 3 of the
          // 6 pixels show.
          c.setLineWidth(6);
          c.setLineJoin(LineJoin::round);
          c.stroke();
          // A soft sheen in the upper middle of the cell.
          g = Gradient::radial(cx - 4, cy - rr * 0.35, 0, cx - 4, cy - rr * 0.35, rr * 0.9);
          g.stop(0, 0xA0B0E0, 0.10);
          g.stop(1, 0xA0B0E0, 0);
          c.setSource(g);
          c.paint();
          c.restore();
        }
    }
  return c.take();
}

Bitmap drawLogin() {
  const int W = 800, H = 450;
  Canvas c(W, H);
  Gradient g = Gradient::linear(0, 0, 0, H);
  g.stop(0, 0x07061A);
  g.stop(0.55, 0x1A0C3A);
  g.stop(1, 0x2B0F45);
  c.setSource(g);
  c.paint();
  g = Gradient::radial(W / 2.0, H * 0.42, 0, W / 2.0, H * 0.42, W * 0.55);
  g.stop(0, 0x5A3AA0, 0.35);
  g.stop(1, 0x5A3AA0, 0);
  c.setSource(g);
  c.paint();
  // Faint glowing pellets scattered over the backdrop.
  Canvas dots(W, H);
  Lcg rnd{2024};
  for (int i = 0; i < 140; i++) {
    // The order of these draws fixes the picture: an extra or swapped call to next() moves or
    // recolours the pellets after it.
    double x = rnd.next() * W, y = rnd.next() * H, rad = 1.5 + rnd.next() * 3.5, a = 0.25 + rnd.next() * 0.45;
    // As next() stays below 1, the index runs from 0 to 8.
    int ci = int(rnd.next() * 9);
    dots.arc(x, y, rad, 0, 2 * M_PI);
    dots.setRgb(colorOf(ci), a);
    dots.fill();
  }
  Bitmap d = dots.take();
  // The blur works in place, so it gets a copy and d stays sharp for the last layer.
  Bitmap glow = d;
  boxBlur(glow, 10, 10, 2);
  c.setCompose(Compose::add);
  c.drawBitmap(glow, 0, 0);
  c.drawBitmap(glow, 0, 0);
  c.setCompose(Compose::over);
  c.pushGroup();
  c.drawBitmap(d, 0, 0);
  c.popGroupToSource();
  c.paintWithAlpha(0.6);
  return c.take();
}

Bitmap drawMinimap() {
  Canvas c(94, 94);
  c.arc(47, 47, 46, 0, 2 * M_PI);
  Gradient g = Gradient::radial(47, 47, 0, 47, 47, 46);
  g.stop(0, 0x1A2140, 0.55);
  g.stop(1, 0x070A18, 0.8);
  c.setSource(g);
  c.fill();
  c.setLineWidth(1);
  // A one-pixel line at radius 45.5 covers 45 to 46 and so ends exactly at the edge of the disc.
  c.arc(47, 47, 45.5, 0, 2 * M_PI);
  c.setRgb(0xFFFFFF, 0.18);
  c.stroke();
  c.setLineWidth(0.75);
  c.setRgb(0xB0C0FF, 0.12);
  c.moveTo(47, 12), c.lineTo(47, 82);
  c.moveTo(12, 47), c.lineTo(82, 47);
  c.stroke();
  c.setLineWidth(1.6);
  c.arc(47, 47, 37, 0, 2 * M_PI);
  c.setRgb(0xC8D2FF, 0.75);
  c.stroke();
  return c.take();
}

// A round control: translucent dark disc and a white ring, with the symbol drawn by `inner`.
template <class F>
Bitmap roundControl(F inner) {
  Canvas c(128, 128);
  c.arc(64, 64, 56, 0, 2 * M_PI);
  c.setRgb(0x000000, 0.35);
  c.fillPreserve();
  c.setLineWidth(6);
  c.setRgb(0xFFFFFF);
  c.stroke();
  inner(c);
  Bitmap bm = c.take();
  // Comes after the symbol, so the halo follows both ring and symbol. The ring reaches radius 59,
  // which leaves 5 pixels to the canvas edge.
  halo(bm, 0x000000, 6, 6, 0.8, 2);
  return bm;
}

Bitmap drawBoost() {
  return roundControl([](Canvas& c) {
    // Lightning bolt.
    const double p[][2] = {{72, 22}, {40, 70}, {60, 70}, {52, 106}, {88, 54}, {67, 54}, {78, 22}};
    c.moveTo(p[0][0], p[0][1]);
    for (auto& q : p) c.lineTo(q[0], q[1]);
    c.closePath();
    c.setRgb(0xFFFFFF);
    c.setLineJoin(LineJoin::round);
    c.setLineWidth(3);
    c.fillPreserve();
    c.stroke();
  });
}

Bitmap drawFlip() {
  return roundControl([](Canvas& c) {
    c.setLineWidth(7);
    c.setLineCap(LineCap::round);
    c.setLineJoin(LineJoin::round);
    // The lower arrow is the upper one turned half way round the centre: each point (x, y) has its
    // partner at (128 - x, 128 - y). Change both together to keep the balance.
    c.setRgb(0xFFFFFF);
    // Upper arrow to the right, lower arrow to the left.
    c.moveTo(34, 48), c.lineTo(90, 48);
    c.moveTo(76, 34), c.lineTo(92, 48), c.lineTo(76, 62);
    c.moveTo(94, 80), c.lineTo(38, 80);
    c.moveTo(52, 66), c.lineTo(36, 80), c.lineTo(52, 94);
    c.stroke();
  });
}

// A glossy bead of the colour: 64 pixels across, lit from the middle, darker at the rim.
Bitmap drawSegment(uint32_t rgb) {
  // The extra two pixels leave a margin of one around the bead, so its smoothed edge is not cut
  // off.
  Canvas c(66, 66);
  c.arc(33, 33, 32, 0, 2 * M_PI);
  Gradient g = Gradient::radial(33, 33, 0, 33, 33, 32);
  g.stop(0, mixRgb(rgb, 0xFFFFFF, 0.35));
  g.stop(0.45, rgb);
  g.stop(0.82, mixRgb(rgb, 0x000000, 0.28));
  g.stop(1, mixRgb(rgb, 0x000000, 0.55));
  c.setSource(g);
  c.fill();
  // Specular highlight, centred so it stays in place as the segment turns.
  c.save();
  c.translate(33, 33);
  c.scale(1.5, 1);
  c.arc(0, 0, 12, 0, 2 * M_PI);
  g = Gradient::radial(0, 0, 0, 0, 0, 12);
  g.stop(0, 0xFFFFFF, 0.45);
  g.stop(1, 0xFFFFFF, 0);
  c.setSource(g);
  c.fill();
  c.restore();
  return c.take();
}

// Baseline offset that centres capitals vertically on cy.
double capTop(const Font& f, double size, double cy) { return cy + 0.36 * size - f.ascent * size; }

Bitmap drawTitle(const Font& bold) {
  const int W = 800, H = 250;
  Canvas c(W, H);
  const char* text = "Vormel";
  double size = 190;
  double tw = textWidth(bold, size, text);
  // Keeps 50 pixels free on each side. A text measured at 800 shrinks from size 190 to 166.25; it
  // is measured again because the centring below needs the new width.
  if (tw > W - 100) size *= (W - 100) / tw, tw = textWidth(bold, size, text);
  double x = (W - tw) / 2, top = capTop(bold, size, H / 2.0);
  c.setLineJoin(LineJoin::round);
  c.setLineCap(LineCap::round);
  // Glow and outline first, so the face sits on them.
  Canvas glow(W, H);
  textPath(glow, bold, size, x, top, text);
  glow.setLineJoin(LineJoin::round);
  glow.setLineWidth(30);
  glow.setRgb(0x5CFF9A);
  glow.fillPreserve();
  glow.stroke();
  Bitmap gb = glow.take();
  boxBlur(gb, 28, 28, 3);
  for (int i = 0; i < 2; i++) c.drawBitmap(gb, 0, 0);
  textPath(c, bold, size, x, top, text);
  // Half of this stroke lies outside the letters, 11 pixels, and the 9-pixel stroke below covers
  // 4.5 of them, leaving a dark rim of 6.5. The path is preserved from here until the clip uses
  // it.
  c.setLineWidth(22);
  c.setRgb(0x0A2418);
  c.strokePreserve();
  Gradient g = Gradient::linear(0, top + 0.15 * size, 0, top + 0.95 * size);
  g.stop(0, 0xD8FFB0);
  g.stop(0.45, 0x5EDB7E);
  g.stop(1, 0x1C8A55);
  c.setSource(g);
  c.setLineWidth(9);
  c.fillPreserve();
  c.strokePreserve();
  // Gloss over the upper half of the letters.
  c.clip();
  // Undoes capTop, so mid is the vertical centre of the picture whatever size the text ended up
  // with.
  double mid = top + (bold.ascent - 0.36) * size;
  g = Gradient::linear(0, top, 0, mid);
  g.stop(0, 0xFFFFFF, 0.55);
  g.stop(1, 0xFFFFFF, 0.12);
  c.setSource(g);
  c.rectangle(0, 0, W, mid);
  c.fill();
  c.resetClip();
  return c.take();
}

// Two half circles, joined by the straight edges that arc and closePath add. The width must be at
// least h, or the ends would cross.
void pillPath(Canvas& c, double x, double y, double w, double h) {
  double r = h / 2;
  c.newSubPath();
  c.arc(x + w - r, y + r, r, -M_PI / 2, M_PI / 2);
  c.arc(x + r, y + r, r, M_PI / 2, 3 * M_PI / 2);
  c.closePath();
}

Bitmap drawPill(int W, int H, const char* label, uint32_t top_rgb, uint32_t bottom_rgb, const Font& bold) {
  Canvas c(W, H);
  // The body sits 2 pixels above the middle, leaving more room below than above: with H = 96 it
  // covers y = 4 to 88.
  double m = 6, x = m, y = m - 2, w = W - 2 * m, h = H - 2 * m;
  pillPath(c, x, y, w, h);
  Gradient g = Gradient::linear(0, y, 0, y + h);
  g.stop(0, top_rgb);
  g.stop(1, bottom_rgb);
  c.setSource(g);
  c.fillPreserve();
  c.setLineWidth(3);
  c.setRgb(mixRgb(bottom_rgb, 0x000000, 0.45));
  c.stroke();
  // Gloss on the upper half.
  pillPath(c, x + 5, y + 3, w - 10, h * 0.5);
  g = Gradient::linear(0, y + 3, 0, y + 3 + h * 0.5);
  g.stop(0, 0xFFFFFF, 0.5);
  g.stop(1, 0xFFFFFF, 0.08);
  c.setSource(g);
  c.fill();
  double size = h * 0.46;
  double tw = textWidth(bold, size, label);
  // Keeps the label clear of the round ends: a 296 × 96 pill has w = 284 and h = 84, so the text
  // may take 233.6 pixels before it is shrunk.
  double room = w - h * 0.6;
  if (tw > room) size *= room / tw, tw = textWidth(bold, size, label);
  double tx = (W - tw) / 2, top = capTop(bold, size, y + h / 2);
  // The dark copy goes first and 2 pixels lower, so it shows as a shadow under the white label.
  textPath(c, bold, size, tx, top + 2, label);
  c.setRgb(mixRgb(bottom_rgb, 0x000000, 0.6), 0.7);
  c.fill();
  textPath(c, bold, size, tx, top, label);
  c.setRgb(0xFFFFFF);
  c.fill();
  Bitmap bm = c.take();
  halo(bm, 0x000000, 8, 8, 0.5, 2);
  return bm;
}

Bitmap drawNext() {
  Canvas c(96, 128);
  c.setLineCap(LineCap::round);
  c.setLineJoin(LineJoin::round);
  // Called once per stroke, since stroke uses up the path. The dark line is 30 wide and the light
  // one 18, which leaves a 6-pixel border.
  auto chevron = [&] {
    c.moveTo(32, 22);
    c.lineTo(70, 64);
    c.lineTo(32, 106);
  };
  chevron();
  c.setLineWidth(30);
  c.setRgb(0x1A1033);
  c.stroke();
  chevron();
  Gradient g = Gradient::linear(0, 16, 0, 112);
  g.stop(0, 0xFFFFFF);
  g.stop(1, 0xB9A4FF);
  c.setSource(g);
  c.setLineWidth(18);
  c.stroke();
  Bitmap bm = c.take();
  halo(bm, 0x000000, 10, 10, 0.7, 2);
  return bm;
}

// A round glossy button with a speaker; muted, the waves give way to a cross.
Bitmap drawSoundButton(bool muted) {
  const int W = 76;
  Canvas c(W, W);
  const double cx = W / 2.0, cy = W / 2.0 - 2, r = 31;
  c.arc(cx, cy, r, 0, 2 * M_PI);
  Gradient g = Gradient::linear(0, cy - r, 0, cy + r);
  g.stop(0, muted ? 0xB0B4C8 : 0x7FD8FF);
  g.stop(1, muted ? 0x4A4E66 : 0x1F6FB8);
  c.setSource(g);
  c.fillPreserve();
  c.setLineWidth(3);
  c.setRgb(mixRgb(muted ? 0x4A4E66 : 0x1F6FB8, 0x000000, 0.45));
  c.stroke();
  // Gloss on the upper half.
  c.save();
  c.translate(cx, cy - r * 0.42);
  c.scale(r * 0.78, r * 0.48);
  c.arc(0, 0, 1, 0, 2 * M_PI);
  // Restoring before the fill keeps the ellipse already built but returns to canvas coordinates,
  // which the gradient below is written in.
  c.restore();
  g = Gradient::linear(0, cy - r, 0, cy);
  g.stop(0, 0xFFFFFF, 0.5);
  g.stop(1, 0xFFFFFF, 0.06);
  c.setSource(g);
  c.fill();
  // The speaker.
  const double sx = cx - 13, sy = cy;
  c.moveTo(sx - 6, sy - 6);
  c.lineTo(sx + 1, sy - 6);
  c.lineTo(sx + 10, sy - 14);
  c.lineTo(sx + 10, sy + 14);
  c.lineTo(sx + 1, sy + 6);
  c.lineTo(sx - 6, sy + 6);
  c.closePath();
  c.setRgb(0xFFFFFF);
  c.fill();
  c.setLineCap(LineCap::round);
  c.setLineWidth(3.5);
  if (muted) {
    c.moveTo(sx + 17, sy - 8);
    c.lineTo(sx + 31, sy + 8);
    c.moveTo(sx + 31, sy - 8);
    c.lineTo(sx + 17, sy + 8);
  } else {
    c.arc(sx + 10, sy, 9, -0.9, 0.9);
    // Without a new subpath, a line would join the end of the inner wave to the start of the outer
    // one.
    c.newSubPath();
    c.arc(sx + 10, sy, 17, -0.9, 0.9);
  }
  c.stroke();
  Bitmap bm = c.take();
  halo(bm, 0x000000, 8, 8, 0.5, 2);
  return bm;
}

// The heads-up backdrop: a white rounded square, cut in nine and tinted by the drawing.
Bitmap drawHudPanel() {
  Canvas c(48, 48);
  // The straight part of each side is 48 - 2 × 14 = 20 pixels, so cuts that keep the corners whole
  // must lie between 14 and 34.
  const double r = 14;
  c.newSubPath();
  c.arc(48 - r, r, r, -M_PI / 2, 0);
  c.arc(48 - r, 48 - r, r, 0, M_PI / 2);
  c.arc(r, 48 - r, r, M_PI / 2, M_PI);
  c.arc(r, r, r, M_PI, 3 * M_PI / 2);
  c.closePath();
  c.setRgb(0xFFFFFF);
  c.fill();
  return c.take();
}

}  // namespace

Bitmap drawAsset(const std::string& name, const Font& regular, const Font& bold) {
  if (name == "ImageBgee") return drawBgee();
  if (name == "ImageLogin") return drawLogin();
  if (name == "Minimap") return drawMinimap();
  if (name == "ImageBoost") return drawBoost();
  if (name == "ImageFlip") return drawFlip();
  if (name.rfind("kmc_ts", 0) == 0) {
    const char* digits = name.c_str() + 6;
    // One or two digits only, which also keeps i small; the range test below then protects the
    // colour table. A leading zero is accepted, so "kmc_ts07" draws the same bead as "kmc_ts7".
    if (!*digits || std::strlen(digits) > 2) return {};
    int i = 0;
    for (const char* p = digits; *p; p++) {
      if (*p < '0' || *p > '9') return {};
      i = i * 10 + (*p - '0');
    }
    if (i > 25) return {};
    return drawSegment(colorOf(i));
  }
  // Text falls back to the regular face when the bold one did not load.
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

// The result speaks for the regular face alone; a bold face that fails to load is not reported.
bool Assets::loadFonts(std::vector<uint8_t> regular, std::vector<uint8_t> bold_face) {
  loadFont(bold, std::move(bold_face));
  return loadFont(font, std::move(regular));
}

const Bitmap& Assets::master(const std::string& name) {
  auto it = drawn.find(name);
  if (it == drawn.end()) {
    auto draw = [&] { return drawAsset(name, font, bold); };
    // With a cache, the picture may come from its file without drawing. A freshly drawn one is
    // only lent: the writer holds its name, and the pixels must be handed back through keep before
    // the file is written, or the picture is left out.
    it = drawn.emplace(name, cache ? cachedArt(*cache, name, draw, true) : draw()).first;
  }
  return it->second;
}

// Returns by value, so the caller can change or move its copy while the master stays for later
// requests.
Bitmap Assets::bitmap(const std::string& name) { return master(name); }

Texture* Assets::getTexture(const std::string& name) {
  auto it = textures.find(name);
  if (it != textures.end()) return it->second;
  const Bitmap& bm = master(name);
  // A null result is stored as well, so a request made before display is set keeps returning null
  // for that name afterwards.
  Texture* t = display && bm.w ? display->createTexture(bm) : nullptr;
  textures[name] = t;
  return t;
}

}  // namespace vormel
