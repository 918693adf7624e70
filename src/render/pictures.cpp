/*
 * Blurs, tints and composites bitmaps in memory, and draws small pictures such as discs, arrows
 * and shadows with those filters. Pixels are 32-bit with alpha in the top byte and premultiplied
 * colour. The blurs all go through blurBytes, which alternates a row pass and a column pass over
 * chosen byte planes. A typical picture is drawn on a Canvas, taken out as a Bitmap and then
 * finished by halo, which needs the final shape because it derives the shadow from its alpha.
 */
#include "render/pictures.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <vector>

namespace vormel {

namespace {

// (n + w / 2) / w for the box sums below, by a multiply: exact while n < 256 w and w < 4096, since
// the rounding error of the reciprocal, below w, then stays under one step.
struct BoxDivide {
  // Adding half the width first rounds to the nearest value: for w = 7, a full window of 255s sums
  // to 1785 and divides back to exactly 255.
  uint32_t half;
  uint64_t m;
  explicit BoxDivide(uint32_t w) : half(w / 2), m(((uint64_t(1) << 32) + w - 1) / w) {}
  uint8_t operator()(uint32_t sum) const { return uint8_t((uint64_t(sum + half) * m) >> 32); }
};

// The window is 2r + 1 wide, so a blur of 12 gives r = 6 and 13 pixels. A blur below 2 gives 0,
// which makes blurBytes skip that direction.
int radiusOf(double blur) { return std::max(0, int(blur / 2)); }

// One horizontal box pass over `count` interleaved planes of every row, zero outside the row.
void blurRows(uint8_t* data, int w, int h, int chans, int first, int count, int r, std::vector<uint8_t>& row) {
  const size_t stride = size_t(w) * chans;
  // The divisor stays the full window width even where the window hangs over an edge, so edges
  // fade: with r = 2, a row of 255s starts at 3 × 255 / 5 = 153.
  const BoxDivide div(2 * r + 1);
  row.resize(stride);
  for (int y = 0; y < h; y++) {
    uint8_t* p = data + stride * y;
    // The output overwrites the row in place while the window still has to subtract old values
    // behind it, so the sums read from this copy.
    std::copy(p, p + stride, row.data());
    for (int k = first; k < first + count; k++) {
      const uint8_t* t = row.data() + k;
      uint8_t* out = p + k;
      auto at = [&](int i) { return uint32_t(t[size_t(i) * chans]); };
      uint32_t sum = 0;
      for (int i = 0; i <= r && i < w; i++) sum += at(i);
      // The window enters from the left edge, slides, then leaves at the right edge.
      const int grow_end = std::min(r, w), slide_end = std::max(grow_end, w - r - 1);
      // With w = 10 and r = 2, pixels 0 to 1 only gain values, 2 to 6 gain one and lose one, and 7
      // to 9 only lose.
      int i = 0;
      for (; i < grow_end; i++) {
        out[size_t(i) * chans] = div(sum);
        if (i + r + 1 < w) sum += at(i + r + 1);
      }
      for (; i < slide_end; i++) {
        out[size_t(i) * chans] = div(sum);
        sum += at(i + r + 1);
        sum -= at(i - r);
      }
      for (; i < w; i++) {
        out[size_t(i) * chans] = div(sum);
        if (i + r + 1 < w) sum += at(i + r + 1);
        sum -= at(i - r);
      }
    }
  }
}

// One vertical box pass over every column at once, row by row, so memory is read in order.
void blurColumns(uint8_t* data, int w, int h, int chans, int first, int count, int r, std::vector<uint32_t>& sums,
                 std::vector<uint8_t>& orig) {
  const size_t row = size_t(w) * chans;
  // Rows above the current one are already blurred in data, yet must leave the sums with their old
  // values, so both additions and subtractions read this copy.
  orig.assign(data, data + row * h);
  sums.assign(size_t(w) * count, 0);
  const BoxDivide div(2 * r + 1);
  // Loads rows 0 to r, the window centred on row 0; rows above the bitmap count as zero.
  for (int y = 0; y <= r && y < h; y++) {
    const uint8_t* src = orig.data() + row * y;
    for (int x = 0; x < w; x++)
      for (int k = 0; k < count; k++) sums[size_t(x) * count + k] += src[size_t(x) * chans + first + k];
  }
  for (int y = 0; y < h; y++) {
    uint8_t* out = data + row * y + first;
    // Null marks a row outside the bitmap. Each step below writes the output before moving its
    // sum, so row y gets the window centred on y.
    const uint8_t* add = y + r + 1 < h ? orig.data() + row * (y + r + 1) + first : nullptr;
    const uint8_t* sub = y - r >= 0 ? orig.data() + row * (y - r) + first : nullptr;
    uint32_t* sum = sums.data();
    auto pass = [&](auto step) {
      // Here the sums have the same layout as the row's bytes, so one index serves both; this
      // relies on first being 0.
      if (count == chans) {  // every plane: one run of bytes
        for (size_t i = 0; i < row; i++) step(i, sum[i]);
      } else {
        for (int x = 0; x < w; x++)
          for (int k = 0; k < count; k++) step(size_t(x) * chans + k, sum[size_t(x) * count + k]);
      }
    };
    // Choosing the case once per row keeps the edge tests out of the inner loops.
    if (add && sub)
      pass([&](size_t i, uint32_t& s) {
        out[i] = div(s);
        s += add[i];
        s -= sub[i];
      });
    else if (add)
      pass([&](size_t i, uint32_t& s) {
        out[i] = div(s);
        s += add[i];
      });
    else if (sub)
      pass([&](size_t i, uint32_t& s) {
        out[i] = div(s);
        s -= sub[i];
      });
    else
      pass([&](size_t i, uint32_t& s) { out[i] = div(s); });
  }
}

// Blurs `count` interleaved byte planes starting at `first`, `chans` bytes per pixel.
void blurBytes(uint8_t* data, int w, int h, int chans, int first, int count, double bx, double by, int passes) {
  std::vector<uint32_t> sums;
  std::vector<uint8_t> row, orig;
  int rx = radiusOf(bx), ry = radiusOf(by);
  // Repeated box passes approach a Gaussian, and each pass extends the reach by the radius: three
  // passes at radius 6 spread 18 pixels.
  for (int pass = 0; pass < passes; pass++) {
    if (rx > 0) blurRows(data, w, h, chans, first, count, rx, row);
    if (ry > 0) blurColumns(data, w, h, chans, first, count, ry, sums, orig);
  }
}

}  // namespace

void boxBlur(Bitmap& bm, double bx, double by, int passes) {
  // Blurring alpha together with the premultiplied colours keeps the two in step.
  blurBytes(reinterpret_cast<uint8_t*>(bm.px.data()), bm.w, bm.h, 4, 0, 4, bx, by, passes);
}

void boxBlurAlpha(Bitmap& bm, double bx, double by, int passes) {
  static_assert(std::endian::native == std::endian::little);  // alpha is the pixel's last byte
  blurBytes(reinterpret_cast<uint8_t*>(bm.px.data()), bm.w, bm.h, 4, 3, 1, bx, by, passes);
}

void halo(Bitmap& bm, uint32_t rgb, double bx, double by, double strength, int passes) {
  // The blur runs on a separate alpha plane, since the unblurred shape is still needed for
  // compositing.
  std::vector<uint8_t> a(bm.px.size());
  for (size_t i = 0; i < a.size(); i++) a[i] = uint8_t(bm.px[i] >> 24);
  blurBytes(a.data(), bm.w, bm.h, 1, 0, 1, bx, by, passes);
  uint32_t cr = (rgb >> 16) & 255, cg = (rgb >> 8) & 255, cb = rgb & 255;
  for (size_t i = 0; i < a.size(); i++) {
    uint32_t sa = std::min(255u, uint32_t(a[i] * strength + 0.5));
    if (!sa) continue;
    uint32_t p = bm.px[i];
    uint32_t k = 255 - (p >> 24);  // how much of the shadow shows through the shape
    // The shadow is premultiplied by sa, then weighted by k. For a shape alpha of 128 and sa =
    // 200, k is 127, the shadow adds 100 and the result is 228. Opaque pixels have k = 0 and stay
    // unchanged. The cap keeps a sum from spilling into the neighbouring channel.
    auto mix = [&](uint32_t src, uint32_t shadow) { return std::min(255u, src + (shadow * sa / 255 * k + 127) / 255); };
    uint32_t oa = mix(p >> 24, 255);
    uint32_t orr = mix((p >> 16) & 255, cr), og = mix((p >> 8) & 255, cg), ob = mix(p & 255, cb);
    bm.px[i] = oa << 24 | orr << 16 | og << 8 | ob;
  }
}

void colourTransform(Bitmap& bm, double mul, double add) {
  uint8_t lut[256];
  // Results are clamped, then truncated: with mul 0.6 and add 4, a value of 8 becomes 8.8 and is
  // stored as 8.
  for (int v = 0; v < 256; v++) lut[v] = uint8_t(std::clamp(mul * v + add, 0.0, 255.0));
  for (auto& p : bm.px) p = (p & 0xFF000000u) | lut[(p >> 16) & 255] << 16 | lut[(p >> 8) & 255] << 8 | lut[p & 255];
}

Bitmap withMargin(const Bitmap& src, double scale) {
  // Fractions round up: a width of 31 at scale 0.5 gives ceil(33 × 0.5) = 17.
  int w = int(std::ceil(std::ceil(src.w + 2.0) * scale)), h = int(std::ceil(std::ceil(src.h + 2.0) * scale));
  Canvas c(w, h);
  c.translate(1, 1);
  if (scale != 1) c.scale(scale, scale);
  c.drawBitmap(src, 0, 0);
  return c.take();
}

Bitmap makeArrow() {
  Canvas c(84, 84);
  const double s = 64;
  const double pts[7][2] = {{6, 0.33 * s},       {6, 0.67 * s},       {0.5 * s, 0.62 * s}, {0.5 * s, 0.9 * s},
                            {s - 6, 0.5 * s},    {0.5 * s, 0.1 * s},  {0.5 * s, 0.38 * s}};
  auto path = [&] {
    c.moveTo(10 + pts[0][0], 10 + pts[0][1]);
    for (int i = 1; i < 7; i++) c.lineTo(10 + pts[i][0], 10 + pts[i][1]);
    c.closePath();
  };
  path();
  c.setRgb(0xFFFFFF);
  // Keeps the path so that the stroke below can follow the same outline.
  c.fillPreserve();
  c.setLineWidth(9);
  c.setLineJoin(LineJoin::miter);
  c.setMiterLimit(16);
  c.setRgb(0x000000);
  c.stroke();
  // The stroke straddles the outline, so filling again covers its inner half and leaves about 4.5
  // of its 9 pixels as a black rim.
  path();
  c.setRgb(0xFFFFFF);
  c.fill();
  Bitmap bm = c.take();
  halo(bm, 0x000000, 12, 12, 1, 3);
  return bm;
}

Bitmap makeBorder() {
  Bitmap bm;
  bm.w = 64, bm.h = 16;
  bm.px.assign(64 * 16, 0xFF440000u);
  return bm;
}

Bitmap makeSegmentShadow() {
  Bitmap bm;
  bm.w = bm.h = 110;
  bm.px.resize(110 * 110);
  for (int y = 0; y < 110; y++)
    for (int x = 0; x < 110; x++) {
      // A soft ring centred 5 pixels below the middle: alpha peaks at distance 29 and reaches zero
      // 20 pixels to either side. At distance 39 it is 127. The ring ends at 60 + 49 = 109, just
      // inside the bitmap.
      double d = std::hypot(x - 55.0, y - 60.0);
      uint32_t a = uint32_t(255 * (1 - std::min(1.0, std::abs(d - 29) * 0.05)));
      bm.px[y * 110 + x] = a << 24;  // black, premultiplied
    }
  return bm;
}

Bitmap makeBodyGlow(const Bitmap& body) {
  // Leaves 16 pixels on every side for the blur to spread into.
  Canvas c(body.w + 32, body.h + 32);
  c.drawBitmap(body, 16, 16);
  Bitmap bm = c.take();
  boxBlur(bm, 24, 24, 3);
  return bm;
}

static Bitmap disc(int w, int h, double cx, double cy, double r, uint32_t rgb) {
  Canvas c(w, h);
  c.arc(cx, cy, r, 0, 2 * M_PI);
  c.setRgb(rgb);
  c.fill();
  return c.take();
}

Bitmap makeEye() { return disc(32, 32, 16, 16, 16, 0xFFFFFF); }

Bitmap makeBackgroundTile(const Bitmap& bgee) {
  Canvas c(607, 527);
  c.setRgb(0x080808);
  c.paint();
  // Bit 0 of i picks the column and bit 1 the row, so the copies at 599 and 519 fill the last 8
  // columns and rows with the tile's beginning.
  for (int i = 0; i < 4; i++) c.drawBitmap(bgee, (i & 1) * 599, (i >> 1) * 519);
  Bitmap bm = c.take();
  // Needs the opaque base painted above, because the added 4 ignores alpha.
  colourTransform(bm, 0.6, 4);
  return bm;
}

Bitmap makeFood(uint32_t rgb) {
  Bitmap bm = disc(70, 70, 35, 35, 11.5, rgb);
  // The glow reaches 18 pixels past the disc, to 35 + 11.5 + 18 = 64.5, inside the 70-pixel
  // canvas. Strength 2 doubles the blurred alpha before the cap.
  halo(bm, rgb, 12, 12, 2, 3);
  return bm;
}

Bitmap makePrey(uint32_t rgb) {
  Bitmap bm = disc(80, 80, 40, 40, 14, rgb);
  halo(bm, rgb, 12, 12, 2, 3);
  return bm;
}

Bitmap makeJoystickBg() {
  Bitmap bm = disc(168, 168, 84, 84, 64, 0x808080);
  halo(bm, 0x000000, 14, 14, 1, 3);
  return bm;
}

Bitmap makeJoystick() {
  Bitmap bm = disc(128, 128, 64, 64, 48, 0xFFFFFF);
  halo(bm, 0x000000, 14, 14, 1, 3);
  return bm;
}

Bitmap makeMyloc() { return disc(10, 10, 5, 5, 3, 0xFFFFFF); }

Bitmap makeSpinner() {
  Canvas c(170, 170);
  auto at = [&](int k, double r) {
    // The 200 steps cover 0.8π, or 144 degrees, so two arrows leave gaps of 36 degrees between
    // them.
    double a = 0.8 * M_PI * k / 200;
    return std::pair<double, double>{85 + std::cos(a) * r, 85 + std::sin(a) * r};
  };
  // Half the band's width: it grows from 0 to nearly 6 by step 149, jumps to 17 at step 150 to
  // form the arrowhead's barbs, then narrows to a point at step 200.
  auto half = [](int k) { return k < 150 ? 8.0 * k / 200 : 17.0 * (200 - k) / 50; };
  for (int k = 0; k <= 200; k++) {
    auto [x, y] = at(k, 50 + half(k));
    k ? c.lineTo(x, y) : c.moveTo(x, y);
  }
  // Returns along the inner edge, so both edges make one closed outline.
  for (int k = 200; k >= 0; k--) {
    auto [x, y] = at(k, 50 - half(k));
    c.lineTo(x, y);
  }
  c.closePath();
  c.setRgb(0xFFFFFF);
  c.fill();
  // The second arrow: the canvas drawn onto itself turned half a circle.
  Bitmap first = c.snapshot();
  // Moving the centre to the origin and back makes the turn pivot on (85, 85): a point at (135,
  // 85) lands at (35, 85).
  c.translate(85, 85);
  c.rotate(M_PI);
  c.translate(-85, -85);
  c.drawBitmap(first, 0, 0);
  Bitmap bm = c.take();
  // Comes after both arrows are in place, so they share one shadow that lies beneath them.
  halo(bm, 0x000000, 4, 4, 1, 3);
  return bm;
}

}  // namespace vormel
