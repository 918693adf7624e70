#include "game/main.h"

namespace vormel {

std::pair<double, double> Main::drawText(std::string_view text, QuadBatch* batch, double x, double y, double size,
                                         int color, double alpha, int align, double max_w, bool wrap) {
  const double s = size / draw.chsz;
  const double lh = draw.chars_lh * s;
  auto valid = [&](unsigned char c) { return c >= 32 && c <= 126 && draw.chars[c].ii; };
  auto put = [&](unsigned char c, double px, double py) {
    if (!batch) return;
    const Image& im = *draw.chars[c].ii;
    const Region& r = im.region;
    // Twice at the same place: the second copy firms up the soft edges.
    for (int k = 0; k < 2; k++)
      batch->quad(r, px, py, r.w * s, r.h * s, im.px * s, im.py * s, 1, 0, uint32_t(color), alpha);
  };

  if (!wrap) {
    double sum = 0;
    for (unsigned char c : text)
      if (valid(c)) sum += draw.chars[c].w * s;
    double pen = align == 1 ? -sum / 2 : align == 2 ? -sum : 0;
    double drawn = 0;
    for (unsigned char c : text) {
      if (!valid(c)) continue;
      double adv = draw.chars[c].w * s;
      if (pen + adv >= max_w) break;
      put(c, x + pen, y);
      pen += adv;
      drawn += adv;
    }
    return {drawn, lh};
  }

  // Find the line ends first.
  draw.text_breaks.clear();
  draw.text_break_ws.clear();
  double pen = 0, pen_at_space = 0;
  int after_space = -1;
  auto lineEnd = [&](int at, double width, double new_pen) {
    draw.text_breaks.push_back(at);
    draw.text_break_ws.push_back(width);
    pen = new_pen;
    after_space = -1;
  };
  for (int i = 0; i < int(text.size()); i++) {
    unsigned char c = text[i];
    if (!valid(c)) continue;
    double adv = draw.chars[c].w * s;
    double before = pen;
    pen += adv;
    if (c == ' ') {
      if (before > max_w) {
        if (after_space >= 0)
          lineEnd(after_space, pen, pen - pen_at_space);
        else
          lineEnd(i + 1, pen, 0);
      } else {
        after_space = i + 1;
        pen_at_space = pen;
      }
    } else if (pen > max_w) {
      if (after_space >= 0)
        lineEnd(after_space, pen, pen - pen_at_space);
      else
        lineEnd(i, pen, adv);
    }
  }
  double w = 0;
  for (double bw : draw.text_break_ws) w = std::max(w, bw);
  double off = 0;
  pen = 0;
  size_t next = 0;
  for (int i = 0; i < int(text.size()); i++) {
    while (next < draw.text_breaks.size() && draw.text_breaks[next] == i) {
      next++;
      pen = 0;
      off += lh;
    }
    unsigned char c = text[i];
    if (!valid(c)) continue;
    put(c, x + pen, y + off);
    pen += draw.chars[c].w * s;
  }
  // A break after the last character opens no empty line.
  w = std::max(w, pen);
  return {w, off + lh};
}

}  // namespace vormel
