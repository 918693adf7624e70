#pragma once
// Outline font read with stb_truetype; text becomes canvas paths, so it shares the shapes' antialiasing.
#include <cstdint>
#include <memory>
#include <string_view>
#include <vector>

namespace vormel {

class Canvas;
struct FontInfo;

struct Font {
  std::vector<uint8_t> data;
  std::shared_ptr<FontInfo> info;
  double ascent = 0, descent = 0, line_gap = 0;  // per pixel of size (descent negative)
  bool ok() const { return info != nullptr; }
};

// False (and the font left empty) when the bytes are not a usable TrueType font.
bool loadFont(Font& f, std::vector<uint8_t> bytes);
// Width of the laid-out text at a size in pixels, kerning included.
double textWidth(const Font& f, double size, std::string_view text);
// Ascent minus descent: the height of one line of text.
double textHeight(const Font& f, double size);
// Appends the outlines of the text to the current path; `top` is the top of the line, x the pen start.
void textPath(Canvas& cv, const Font& f, double size, double x, double top, std::string_view text);

}  // namespace vormel
