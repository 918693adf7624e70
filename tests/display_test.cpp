#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>

#include "platform/display.h"
#include "platform/display_sdl.h"
#include "platform/host.h"

namespace vormel {
namespace {

Bitmap solid(int w, int h, uint32_t argb_premul) {
  Bitmap b;
  b.w = w, b.h = h;
  b.px.assign(size_t(w) * h, argb_premul);
  return b;
}

struct DisplayTest : ::testing::Test {
  std::unique_ptr<Display> d = makeHeadlessDisplay(64, 64);
  Bitmap frame;
  uint32_t at(int x, int y) { return frame.px[size_t(y) * frame.w + x] & 0xFFFFFF; }
  void shoot() { ASSERT_TRUE(d->capture(frame)); }
};

int ch(uint32_t c, int shift) { return int((c >> shift) & 255); }

TEST_F(DisplayTest, TintAlphaAndPremultipliedInput) {
  ASSERT_TRUE(d);
  Texture* white = d->createTexture(solid(8, 8, 0xFFFFFFFF));
  // Premultiplied half-transparent white: must show as 50 % white, not 25 %.
  Texture* half = d->createTexture(solid(8, 8, 0x80808080));
  Image* tinted = d->addImage(d->root(), wholeRegion(white));
  tinted->tint = 0xFF8000;
  Image* faded = d->addImage(d->root(), wholeRegion(white));
  faded->x = 16, faded->alpha = 0.5;
  Image* soft = d->addImage(d->root(), wholeRegion(half));
  soft->x = 32;
  shoot();
  EXPECT_EQ(at(4, 4), 0xFF8000u);
  EXPECT_NEAR(ch(at(20, 4), 8), 128, 2);
  EXPECT_NEAR(ch(at(36, 4), 0), 128, 2);
  EXPECT_EQ(at(12, 4), 0u);
}

TEST_F(DisplayTest, AdditiveBatchAddsAndNormalCovers) {
  Texture* white = d->createTexture(solid(8, 8, 0xFFFFFFFF));
  d->clear_rgb = 0x202020;
  QuadBatch* add = d->addBatch(d->root(), white, Blend::additive);
  QuadBatch* norm = d->addBatch(d->root(), white, Blend::normal);
  Image proto;
  proto.region = wholeRegion(white);
  proto.tint = 0x404040;
  add->add(proto);
  add->add(proto);
  proto.x = 16;
  norm->add(proto);
  norm->add(proto);
  shoot();
  EXPECT_NEAR(ch(at(4, 4), 16), 0x20 + 0x80, 2);
  EXPECT_NEAR(ch(at(20, 4), 16), 0x40, 2);
}

TEST_F(DisplayTest, NestedTransformsAndVisibility) {
  Texture* white = d->createTexture(solid(8, 8, 0xFFFFFFFF));
  Layer* outer = d->addLayer(d->root());
  outer->x = 10, outer->y = 10, outer->sx = 2, outer->sy = 2, outer->alpha = 0.5;
  Layer* inner = d->addLayer(outer);
  inner->x = 4, inner->y = 2;  // at (18, 14) on the stage, 16 pixels wide
  QuadBatch* b = d->addBatch(inner, white);
  b->x = 1;  // the batch itself adds 2 stage pixels: (20, 14) .. (36, 30)
  Image proto;
  proto.region = wholeRegion(white);
  b->add(proto);
  shoot();
  EXPECT_EQ(at(19, 20), 0u);
  EXPECT_NEAR(ch(at(21, 15), 0), 128, 2);
  EXPECT_NEAR(ch(at(35, 29), 0), 128, 2);
  EXPECT_EQ(at(37, 20), 0u);

  inner->visible = false;
  shoot();
  EXPECT_EQ(at(28, 22), 0u);
  inner->visible = true;
  b->visible = false;
  shoot();
  EXPECT_EQ(at(28, 22), 0u);
}

TEST_F(DisplayTest, PivotRotationAndScale) {
  Texture* white = d->createTexture(solid(4, 2, 0xFFFFFFFF));
  Image* im = d->addImage(d->root(), wholeRegion(white));
  // 4 × 2 pivoted at its centre, scaled 4 and turned a quarter: 8 wide, 16 high about (32, 32).
  im->px = 2, im->py = 1, im->x = 32, im->y = 32, im->sx = im->sy = 4, im->rot = M_PI / 2;
  shoot();
  EXPECT_EQ(at(32, 25), 0xFFFFFFu);
  EXPECT_EQ(at(29, 38), 0xFFFFFFu);
  EXPECT_EQ(at(32, 22), 0u);
  EXPECT_EQ(at(26, 32), 0u);
}

TEST_F(DisplayTest, RefilledBatchKeepsItsBuffersAndDrawOrderHolds) {
  Texture* white = d->createTexture(solid(8, 8, 0xFFFFFFFF));
  QuadBatch* b = d->addBatch(d->root(), white);
  Image* top = d->addImage(d->root(), wholeRegion(white));
  top->tint = 0x00FF00;
  Image* below = d->addImage(d->root(), wholeRegion(white), 0);  // inserted at the back
  below->tint = 0xFF0000;
  Image proto;
  proto.region = wholeRegion(white);
  proto.tint = 0x0000FF;
  auto fill = [&] {
    b->clear();
    for (int i = 0; i < 50; i++) b->add(proto);
  };
  fill();
  d->present();
  const Vertex* data = b->verts.data();
  fill();
  d->present();
  EXPECT_EQ(b->verts.data(), data);
  EXPECT_EQ(b->quads(), 50u);
  EXPECT_EQ(d->rasterised, 0);  // headless presents rasterise nothing unless asked
  shoot();
  EXPECT_EQ(at(4, 4), 0x00FF00u);
}

// What a texture gets, worked out in bands, equals the whole bitmap converted at once: straight alpha,
// and transparent pixels in the colour of a neighbour with some alpha (left, right, up, down), also
// across the bands' edges and just below the bitmap when the texture is taller.
TEST(TexturePixels, BandsMatchTheWholeBitmap) {
  auto reference = [](const Bitmap& bm, int w, int h) {
    std::vector<uint32_t> out(size_t(w) * h, 0);
    for (int y = 0; y < bm.h; y++)
      for (int x = 0; x < bm.w; x++) {
        uint32_t p = bm.px[size_t(y) * bm.w + x], a = p >> 24;
        auto st = [&](int sh) { return a ? std::min(255u, (((p >> sh) & 255) * 255 + a / 2) / a) : 0; };
        out[size_t(y) * w + x] = a ? a << 24 | st(16) << 16 | st(8) << 8 | st(0) : 0;
      }
    std::vector<uint32_t> lit = out;
    for (int y = 0; y < h; y++)
      for (int x = 0; x < w; x++) {
        uint32_t& o = out[size_t(y) * w + x];
        if (o >> 24) continue;
        auto at = [&](int xx, int yy) { return lit[size_t(yy) * w + xx]; };
        uint32_t c = x > 0 && at(x - 1, y) >> 24       ? at(x - 1, y)
                     : x + 1 < w && at(x + 1, y) >> 24 ? at(x + 1, y)
                     : y > 0 && at(x, y - 1) >> 24     ? at(x, y - 1)
                     : y + 1 < h && at(x, y + 1) >> 24 ? at(x, y + 1)
                                                       : 0;
        o = c & 0xFFFFFF;
      }
    return out;
  };
  Bitmap bm = solid(40, 128, 0);
  auto rect = [&](int x0, int y0, int x1, int y1, uint32_t c) {
    for (int y = y0; y < y1; y++)
      for (int x = x0; x < x1; x++) bm.px[size_t(y) * 40 + x] = c;
  };
  rect(2, 50, 10, 64, 0xFF204080u);    // ends on the first band's last row
  rect(14, 64, 20, 70, 0x80402010u);   // starts on the second band's first row
  rect(24, 126, 30, 128, 0x40102030u); // on the bitmap's last rows
  auto one = [&](int h) { return texturePixels({{&bm, 0, 0}}, 40, h); };
  for (int h : {128, 129, 200, 300}) EXPECT_EQ(one(h), reference(bm, 40, h)) << h;
  EXPECT_EQ(one(300)[size_t(128) * 40 + 26], 0x004080BFu);  // below the bitmap
  EXPECT_EQ(one(300)[size_t(129) * 40 + 26], 0u);
  // Pieces placed apart make what one bitmap holding them makes.
  Bitmap left = bm, right = bm;
  left.w = right.w = 20;
  left.px.clear(), right.px.clear();
  for (int y = 0; y < 128; y++)
    for (int x = 0; x < 40; x++) (x < 20 ? left : right).px.push_back(bm.px[size_t(y) * 40 + x]);
  EXPECT_EQ(texturePixels({{&right, 20, 0}, {&left, 0, 0}}, 40, 200), one(200));
  bm.h = 64;  // a bitmap ending on a band's edge
  bm.px.resize(size_t(40) * 64);
  EXPECT_EQ(one(256), reference(bm, 40, 256));
  EXPECT_EQ(one(256)[size_t(64) * 40 + 5], 0x00204080u);
}

// Alpha is clamped to 0..1 and NaN draws nothing; texture coordinates come from the region.
TEST(QuadBatch, AlphaClampAndCoordinates) {
  Texture t;
  t.w = 200, t.h = 100, t.iw = 1.0f / 200, t.ih = 1.0f / 100;
  Region r(&t, 50, 25, 100, 50);
  const struct {
    double alpha;
    int a;
  } cases[] = {{-1, 0}, {0, 0}, {0.5, 128}, {1, 255}, {7, 255}, {std::nan(""), 0}};
  QuadBatch b;
  for (auto& c : cases) {
    b.clear();
    b.quad(r, 10, 20, 4, 2, 0, 0, 1, 0, 0x102030, c.alpha);
    ASSERT_EQ(b.quads(), 1u);
    EXPECT_EQ(b.verts[0].a, c.a) << c.alpha;
    EXPECT_EQ(b.verts[3].r, 0x10);
    EXPECT_EQ(b.verts[3].b, 0x30);
  }
  EXPECT_FLOAT_EQ(b.verts[0].u, 0.25f);
  EXPECT_FLOAT_EQ(b.verts[2].u, 0.75f);
  EXPECT_FLOAT_EQ(b.verts[2].v, 0.75f);
  EXPECT_EQ(b.verts[2].x, 14);
  EXPECT_EQ(b.verts[2].y, 22);
  // Growing keeps what was written.
  for (int i = 0; i < 1000; i++) b.quad(r, i, 0, 1, 1, 0, 0, 1, 0, 0, 1);
  EXPECT_EQ(b.quads(), 1001u);
  EXPECT_EQ(b.verts[2].x, 14);
  EXPECT_EQ(b.verts[4000].x, 999);
}

TEST_F(DisplayTest, CapturedFrameIsWrittenAsPng) {
  std::string path = ::testing::TempDir() + "display_capture.png";
  std::remove(path.c_str());
  d->captureNextFrame(path);
  d->present();
  EXPECT_EQ(d->rasterised, 1);
  FILE* f = std::fopen(path.c_str(), "rb");
  ASSERT_TRUE(f);
  unsigned char sig[8] = {};
  EXPECT_EQ(std::fread(sig, 1, 8, f), 8u);
  std::fclose(f);
  EXPECT_EQ(sig[1], 'P');
  EXPECT_FALSE(d->screenshot("/nonexistent-dir/x.png"));
}

}  // namespace
}  // namespace vormel

// The rating stand-in's panel follows the stage: after a resize (or full screen) it is laid out for the
// new size, centred, and takes the taps where it is drawn.
TEST(DesktopPrompt, PanelFollowsAResize) {
  auto d = vormel::makeHeadlessDisplay(1280, 720);
  auto host = vormel::makeDesktopHost(d.get(), nullptr, true, {});
  host->ratePrompt("Tutorial!", "Some words of the tutorial.", {"Five stars", "Okay", "Later"});
  host->render(0);
  // A point of the panel's left margin, beside its buttons, at a stage of w x h: the panel is 440 units
  // wide at 480 units high, centred.
  auto margin = [](int w, int h) {
    const double u = std::max(0.5, h / 480.0), pw = std::min(440 * u, w - 20.0);
    return std::pair<double, double>{std::floor((w - pw) / 2) + 5 * u, h / 2.0};
  };
  for (auto [w, h] : {std::pair{2560, 1440}, std::pair{640, 360}, std::pair{1280, 720}}) {
    SCOPED_TRACE(std::to_string(w) + "x" + std::to_string(h));
    d->w = w, d->h = h;
    host->render(0);
    const auto [x, y] = margin(w, h);
    EXPECT_TRUE(host->touch(x, y));
    EXPECT_FALSE(host->touch(4, 4));
  }
}
