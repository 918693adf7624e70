/*
 * Measures how far apart two colours stand and lightens one until it reads. liftForContrast drives
 * the rest: it blends the colour over the backdrop, takes the contrast ratio and, if that is too
 * low, steps the lightness up in HSL and tries again. Functions take colours as 0xRRGGBB and keep
 * no state.
 */
#include "render/contrast.h"

#include <algorithm>
#include <cmath>

namespace vormel {

namespace {
// Undoes the sRGB curve for a channel from 0 to 1.
double linear(double c) { return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4); }

// Hue runs from 0 to 6, one unit per sextant; s and l run from 0 to 1.
struct Hsl {
  double h, s, l;
};

Hsl toHsl(uint32_t rgb) {
  const double r = ((rgb >> 16) & 255) / 255.0, g = ((rgb >> 8) & 255) / 255.0, b = (rgb & 255) / 255.0;
  const double mx = std::max({r, g, b}), mn = std::min({r, g, b}), d = mx - mn;
  Hsl o{0, 0, (mx + mn) / 2};
  // Greys have no hue; leaving here also avoids dividing by zero below, for black and white too.
  if (d <= 0) return o;
  o.s = d / (1 - std::fabs(2 * o.l - 1));
  // Adding 6 keeps the hue positive: -0.5 becomes 5.5.
  if (mx == r) o.h = std::fmod((g - b) / d + 6, 6);
  else if (mx == g) o.h = (b - r) / d + 2;
  else o.h = (r - g) / d + 4;
  return o;
}

uint32_t fromHsl(const Hsl& c) {
  const double ch = (1 - std::fabs(2 * c.l - 1)) * c.s, x = ch * (1 - std::fabs(std::fmod(c.h, 2) - 1)), m = c.l - ch / 2;
  double r = 0, g = 0, b = 0;
  switch (static_cast<int>(c.h) % 6) {
    case 0: r = ch, g = x; break;
    case 1: r = x, g = ch; break;
    case 2: g = ch, b = x; break;
    case 3: g = x, b = ch; break;
    case 4: r = x, b = ch; break;
    default: r = ch, b = x; break;
  }
  auto byte = [](double v) { return static_cast<uint32_t>(std::clamp(std::lround(v * 255), 0L, 255L)); };
  return byte(r + m) << 16 | byte(g + m) << 8 | byte(b + m);
}
}  // namespace

double relativeLuminance(uint32_t rgb) {
  return 0.2126 * linear(((rgb >> 16) & 255) / 255.0) + 0.7152 * linear(((rgb >> 8) & 255) / 255.0) +
         0.0722 * linear((rgb & 255) / 255.0);
}

double contrastRatio(uint32_t a, uint32_t b) {
  const double la = relativeLuminance(a), lb = relativeLuminance(b);
  return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

uint32_t blendOver(uint32_t rgb, double alpha, uint32_t backdrop) {
  const double a = std::clamp(alpha, 0.0, 1.0);
  uint32_t out = 0;
  for (int sh : {16, 8, 0}) {
    const double v = a * ((rgb >> sh) & 255) + (1 - a) * ((backdrop >> sh) & 255);
    out |= static_cast<uint32_t>(std::clamp(std::lround(v), 0L, 255L)) << sh;
  }
  return out;
}

uint32_t liftForContrast(uint32_t rgb, double alpha, uint32_t backdrop, double ratio) {
  rgb &= 0xFFFFFF;
  if (contrastRatio(blendOver(rgb, alpha, backdrop), backdrop) >= ratio) return rgb;
  Hsl c = toHsl(rgb);
  // Lightness only grows, so the first step that reads is the least change.
  for (double l = c.l; l < 1; l += 0.01) {
    c.l = l;
    const uint32_t lifted = fromHsl(c);
    if (contrastRatio(blendOver(lifted, alpha, backdrop), backdrop) >= ratio) return lifted;
  }
  // Also the answer when white itself misses the ratio, as at alpha 0, where the blend equals the
  // backdrop.
  return 0xFFFFFF;
}

}  // namespace vormel
