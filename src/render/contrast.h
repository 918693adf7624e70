#pragma once
// Legibility of coloured text on a dark backdrop: relative luminance and contrast ratio (WCAG 2), and a
// colour's lightness lifted, its hue kept, until it reads.
#include <cstdint>

namespace vormel {

// Relative luminance of a 24-bit sRGB colour, 0 (black) to 1 (white).
double relativeLuminance(uint32_t rgb);
// (lighter + 0.05) / (darker + 0.05): 1 for equal colours, 21 for black on white.
double contrastRatio(uint32_t a, uint32_t b);
// `rgb` drawn at `alpha` over `backdrop`, as the screen shows it.
uint32_t blendOver(uint32_t rgb, double alpha, uint32_t backdrop);
// `rgb` with its HSL lightness raised just enough that, drawn at `alpha` over `backdrop`, it stands at
// least `ratio` apart from the backdrop; white if nothing less does.
uint32_t liftForContrast(uint32_t rgb, double alpha, uint32_t backdrop, double ratio);

}  // namespace vormel
