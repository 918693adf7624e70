/*
 * Loads a TrueType face and turns text into widths and canvas outlines. loadFont keeps the metrics
 * per pixel of font size, so the other functions only multiply by the size. textWidth and textPath
 * advance by the same rules, kerning included, so measured and drawn text agree. Without a loaded
 * face, widths are 0 and no path is added.
 */
#include "render/font.h"

#include "platform/canvas.h"

#define STBTT_STATIC
#define STB_TRUETYPE_IMPLEMENTATION
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wunused-function"
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"
#include <stb/stb_truetype.h>
#pragma GCC diagnostic pop

namespace vormel {

struct FontInfo {
  stbtt_fontinfo f;
  double units_per_px_em = 0;  // scale for a size of 1 pixel
};

bool loadFont(Font& f, std::vector<uint8_t> bytes) {
  f = Font{};
  if (bytes.size() < 12) return false;
  auto info = std::make_shared<FontInfo>();
  // stb_truetype keeps a pointer into these bytes, so they are in their final place before it is
  // initialised and must live as long as info.
  f.data = std::move(bytes);
  int off = stbtt_GetFontOffsetForIndex(f.data.data(), 0);
  if (off < 0 || !stbtt_InitFont(&info->f, f.data.data(), off)) {
    f.data.clear();
    return false;
  }
  info->units_per_px_em = stbtt_ScaleForMappingEmToPixels(&info->f, 1);
  int a, d, g;
  stbtt_GetFontVMetrics(&info->f, &a, &d, &g);
  f.ascent = a * info->units_per_px_em;
  f.descent = d * info->units_per_px_em;
  f.line_gap = g * info->units_per_px_em;
  f.info = std::move(info);
  return true;
}

double textWidth(const Font& f, double size, std::string_view text) {
  if (!f.ok()) return 0;
  const stbtt_fontinfo* fi = &f.info->f;
  // Summed in whole font units and scaled once: at 2048 units per em, 1139 units at size 52 are
  // about 28.9 pixels.
  int units = 0;
  for (size_t i = 0; i < text.size(); i++) {
    // Each byte is taken as one code point, so UTF-8 sequences are not decoded.
    int c = (unsigned char)text[i];
    int adv, lsb;
    stbtt_GetCodepointHMetrics(fi, c, &adv, &lsb);
    units += adv;
    if (i + 1 < text.size()) units += stbtt_GetCodepointKernAdvance(fi, c, (unsigned char)text[i + 1]);
  }
  return units * f.info->units_per_px_em * size;
}

// Descent is normally negative, so subtracting it adds the part below the baseline. The line gap
// is left out.
double textHeight(const Font& f, double size) { return (f.ascent - f.descent) * size; }

// Adds outlines to the canvas path without filling them; top is the top of the line, not the
// baseline.
void textPath(Canvas& cv, const Font& f, double size, double x, double top, std::string_view text) {
  if (!f.ok()) return;
  const stbtt_fontinfo* fi = &f.info->f;
  double s = f.info->units_per_px_em * size;
  double base = top + f.ascent * size;
  double pen = x;
  for (size_t i = 0; i < text.size(); i++) {
    int c = (unsigned char)text[i];
    stbtt_vertex* v = nullptr;
    int n = stbtt_GetCodepointShape(fi, c, &v);
    double cx = 0, cy = 0;  // current point, for lifting quadratics to cubics
    for (int k = 0; k < n; k++) {
      // Font y points up and canvas y down, hence the minus.
      double px = pen + v[k].x * s, py = base - v[k].y * s;
      switch (v[k].type) {
        case STBTT_vmove:
          cv.closePath();
          cv.moveTo(px, py);
          break;
        case STBTT_vline:
          cv.lineTo(px, py);
          break;
        case STBTT_vcurve: {
          // The cubic's control points lie two thirds of the way from each end to the quadratic's:
          // from 0 over 3 to 6 they are 2 and 4.
          double qx = pen + v[k].cx * s, qy = base - v[k].cy * s;
          cv.curveTo(cx + 2.0 / 3 * (qx - cx), cy + 2.0 / 3 * (qy - cy), px + 2.0 / 3 * (qx - px),
                     py + 2.0 / 3 * (qy - py), px, py);
          break;
        }
        case STBTT_vcubic:
          cv.curveTo(pen + v[k].cx * s, base - v[k].cy * s, pen + v[k].cx1 * s, base - v[k].cy1 * s, px, py);
          break;
      }
      cx = px, cy = py;
    }
    // Closes the last contour, since a move closes only the one before it. A space has no outline
    // and just advances the pen.
    if (n > 0) cv.closePath();
    stbtt_FreeShape(fi, v);
    int adv, lsb;
    stbtt_GetCodepointHMetrics(fi, c, &adv, &lsb);
    pen += adv * s;
    if (i + 1 < text.size()) pen += stbtt_GetCodepointKernAdvance(fi, c, (unsigned char)text[i + 1]) * s;
  }
}

}  // namespace vormel
