#include "game/main.h"

namespace vormel {

namespace {

// The glyphs of one drawText call at its scale, tint and alpha, into its batch.
struct GlyphPen {
  const std::array<Char, 256>& chars;
  QuadBatch* batch;
  double s;  // glyph pixels to stage units
  int color;
  double alpha;

  bool valid(unsigned char c) const { return c >= 32 && c <= 126 && chars[c].ii; }
  double advance(unsigned char c) const { return chars[c].w * s; }
  void stampGlyph(unsigned char c, double px, double py) const {
    if (!batch) return;
    const Image& im = *chars[c].ii;
    const Region& r = im.region;
    // Twice at the same place: the second copy firms up the soft edges.
    for (int k = 0; k < 2; k++)
      batch->quad(r, px, py, r.w * s, r.h * s, im.px * s, im.py * s, 1, 0, uint32_t(color), alpha);
  }
};

// One line, aligned on x (0 left, 1 centre, 2 right) and cut before the glyph that reaches max_w;
// returns the width drawn.
double drawLine(const GlyphPen& g, std::string_view text, double x, double y, int align, double max_w) {
  double sum = 0;
  for (unsigned char c : text)
    if (g.valid(c)) sum += g.advance(c);
  double pen = align == 1 ? -sum / 2 : align == 2 ? -sum : 0;
  double drawn = 0;
  for (unsigned char c : text) {
    if (!g.valid(c)) continue;
    double adv = g.advance(c);
    if (pen + adv >= max_w) break;
    g.stampGlyph(c, x + pen, y);
    pen += adv;
    drawn += adv;
  }
  return drawn;
}

// Where wrapped lines end (the index of each next line's first character) and each line's width: a
// line breaks after its last space that keeps it within max_w, or inside a word with no space before it.
struct LineBreaks {
  std::vector<int>& at;
  std::vector<double>& widths;
  double pen = 0, pen_at_space = 0;
  int after_space = -1;

  void end(int i, double width, double new_pen) {
    at.push_back(i);
    widths.push_back(width);
    pen = new_pen;
    after_space = -1;
  }
  // Past max_w: back to the last space, else at i with the next line starting at new_pen.
  void overflow(int i, double new_pen) {
    if (after_space >= 0) end(after_space, pen, pen - pen_at_space);
    else end(i, pen, new_pen);
  }
  void scanText(const GlyphPen& g, std::string_view text, double max_w) {
    at.clear();
    widths.clear();
    for (int i = 0; i < int(text.size()); i++) {
      unsigned char c = text[i];
      if (!g.valid(c)) continue;
      double adv = g.advance(c);
      double before = pen;
      pen += adv;
      if (c != ' ') {
        if (pen > max_w) overflow(i, adv);
      } else if (before > max_w) {
        overflow(i + 1, 0);
      } else {
        after_space = i + 1;
        pen_at_space = pen;
      }
    }
  }
};

// The lines between the breaks, lh apart; returns the widest line's width and the height.
std::pair<double, double> drawLines(const GlyphPen& g, std::string_view text, double x, double y, double lh,
                                    const std::vector<int>& breaks, const std::vector<double>& widths) {
  double w = 0;
  for (double bw : widths) w = std::max(w, bw);
  double off = 0;
  double pen = 0;
  size_t next = 0;
  for (int i = 0; i < int(text.size()); i++) {
    while (next < breaks.size() && breaks[next] == i) {
      next++;
      pen = 0;
      off += lh;
    }
    unsigned char c = text[i];
    if (!g.valid(c)) continue;
    g.stampGlyph(c, x + pen, y + off);
    pen += g.advance(c);
  }
  // A break after the last character opens no empty line.
  w = std::max(w, pen);
  return {w, off + lh};
}

}  // namespace

std::pair<double, double> Main::drawText(std::string_view text, QuadBatch* batch, double x, double y, double size,
                                         int color, double alpha, int align, double max_w, bool wrap) {
  const GlyphPen g{draw.chars, batch, size / draw.chsz, color, alpha};
  const double lh = draw.chars_lh * g.s;
  if (!wrap) return {drawLine(g, text, x, y, align, max_w), lh};
  LineBreaks breaks{draw.text_breaks, draw.text_break_ws};
  breaks.scanText(g, text, max_w);
  return drawLines(g, text, x, y, lh, draw.text_breaks, draw.text_break_ws);
}

}  // namespace vormel
