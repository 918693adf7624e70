#include <gtest/gtest.h>

#include <cstdio>

#include "platform/display.h"
#include "platform/display_sdl.h"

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
