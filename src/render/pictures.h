#pragma once
// Start-up bitmap work: filters on bitmaps and the generated atlas pictures (drawn on the canvas).
#include <cstdint>

#include "platform/canvas.h"
#include "platform/display.h"

namespace vormel {

// Box blur of every channel, `passes` times; blur is the box width in pixels, zero outside the bitmap.
void boxBlur(Bitmap& bm, double blur_x, double blur_y, int passes);
// The same on the alpha alone, for pictures whose colour channels are all zero.
void boxBlurAlpha(Bitmap& bm, double blur_x, double blur_y, int passes);
// A glow of the shape's own alpha beneath it: blurred alpha × strength (capped at 1) in the colour.
void halo(Bitmap& bm, uint32_t rgb, double blur_x, double blur_y, double strength, int passes);
// Red, green and blue become mul × value + add (alpha kept); for opaque bitmaps.
void colourTransform(Bitmap& bm, double mul, double add);
// A picture redrawn with a one-pixel transparent margin, scaled (canvas rounded up as for clips).
Bitmap withMargin(const Bitmap& src, double scale = 1);

Bitmap makeArrow();
Bitmap makeBorder();
Bitmap makeSegmentShadow();
Bitmap makeBodyGlow(const Bitmap& body);
Bitmap makeEye();
// The 599 × 519 tile plus 8 pixels of wrap-around, darkened: 607 × 527.
Bitmap makeBackgroundTile(const Bitmap& bgee);
Bitmap makeFood(uint32_t rgb);
Bitmap makePrey(uint32_t rgb);
Bitmap makeJoystickBg();
Bitmap makeJoystick();
Bitmap makeMyloc();
Bitmap makeSpinner();

}  // namespace vormel
