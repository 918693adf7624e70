#include <gtest/gtest.h>

#include "platform/canvas.h"

namespace vormel {
namespace {

uint32_t at(const Bitmap& b, int x, int y) { return b.px[size_t(y) * b.w + x]; }

// What the art relies on and another back end must keep.
TEST(Canvas, DrawsOverGivenPixelsAddsAndSnapshotsWhileDrawingGoesOn) {
  Bitmap start;
  start.w = 8, start.h = 4;
  start.px.assign(32, 0x40400000u);  // red at a quarter, premultiplied
  Canvas c(std::move(start));
  c.setCompose(Compose::add);
  c.rectangle(0, 0, 4, 4);
  c.setRgb(0xFF0000, 0x40 / 255.0);
  c.fill();
  Bitmap mid = c.snapshot();
  EXPECT_EQ(at(mid, 1, 1), 0x80800000u);  // added channel by channel
  EXPECT_EQ(at(mid, 6, 1), 0x40400000u);  // untouched pixels are the given ones
  c.setCompose(Compose::over);
  c.rectangle(4, 0, 4, 4);
  c.setRgb(0x00FF00);
  c.fill();
  Bitmap end = c.take();
  EXPECT_EQ(at(end, 6, 1), 0xFF00FF00u);
  EXPECT_EQ(at(end, 1, 1), 0x80800000u);
}

TEST(Canvas, GradientsTakeTheTransformOfSetSourceAndPathsTheTransformOfBuilding) {
  Canvas c(40, 20);
  c.translate(10, 0);
  c.setSource(Gradient::linear(0, 0, 10, 0).stop(0, 0x000000).stop(1, 0xFFFFFF));
  c.translate(-10, 0);
  c.scale(2, 1);
  c.rectangle(5, 0, 10, 10);  // device x 10 to 30
  c.scale(0.5, 1);
  c.fill();
  Bitmap b = c.take();
  EXPECT_EQ(at(b, 5, 5), 0u);             // outside the path
  EXPECT_EQ(at(b, 11, 5) >> 24, 255u);    // inside it
  EXPECT_LT(at(b, 11, 5) & 255, 40u);     // the ramp starts at device x 10
  EXPECT_EQ(at(b, 25, 5), 0xFFFFFFFFu);   // and is white from x 20 on
  EXPECT_EQ(at(b, 35, 5), 0u);
}

}  // namespace
}  // namespace vormel
