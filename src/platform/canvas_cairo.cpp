// The canvas on cairo: every call is the cairo call of the same name, on an image surface over the
// bitmap's own pixels (cairo's ARGB32 is the bitmap's premultiplied ARGB).
#include <cairo.h>

#include <algorithm>

#include "platform/canvas.h"

namespace vormel {

// Runs each drawing call straight through a cairo context whose image surface writes into the
// canvas's own pixel vector, so nothing is copied while drawing. Both constructors fill the bitmap
// first and then attach cairo to it. Path, source, clip and transform live in the context, not in
// the canvas. Taking the pixels detaches cairo for good, and no drawing call may follow, since
// each one dereferences the back end.
struct CanvasBackend {
  cairo_surface_t* surface = nullptr;
  cairo_t* cr = nullptr;
};

Canvas::Canvas(int w, int h) {
  bm_.w = std::max(1, w);
  bm_.h = std::max(1, h);
  // Widening to size_t before multiplying keeps a large area from overflowing int.
  bm_.px.assign(size_t(bm_.w) * bm_.h, 0);
  open();
}

Canvas::Canvas(Bitmap&& start) : bm_(std::move(start)) { open(); }

Canvas::~Canvas() { close(); }

// The surface borrows the storage of bm_.px, which must hold w * h pixels and must not be resized
// or moved until close().
void Canvas::open() {
  be_ = new CanvasBackend;
  be_->surface = cairo_image_surface_create_for_data(reinterpret_cast<unsigned char*>(bm_.px.data()),
                                                     CAIRO_FORMAT_ARGB32, bm_.w, bm_.h, bm_.w * 4);
  be_->cr = cairo_create(be_->surface);
}

void Canvas::close() {
  // Null after take(), so the destructor then has nothing left to release.
  if (!be_) return;
  cairo_destroy(be_->cr);
  cairo_surface_destroy(be_->surface);
  delete be_;
  be_ = nullptr;
}

Bitmap Canvas::take() {
  // Cairo may hold back drawing; the flush brings it into the pixels before they leave.
  if (be_) cairo_surface_flush(be_->surface);
  close();
  return std::move(bm_);
}

Bitmap Canvas::snapshot() {
  if (be_) cairo_surface_flush(be_->surface);
  return bm_;
}

void Canvas::newPath() { cairo_new_path(be_->cr); }
void Canvas::newSubPath() { cairo_new_sub_path(be_->cr); }
void Canvas::moveTo(double x, double y) { cairo_move_to(be_->cr, x, y); }
void Canvas::lineTo(double x, double y) { cairo_line_to(be_->cr, x, y); }
void Canvas::curveTo(double x1, double y1, double x2, double y2, double x3, double y3) {
  cairo_curve_to(be_->cr, x1, y1, x2, y2, x3, y3);
}
// Cairo adds full turns to a1 while it is below a0: from 3 to 1 radians it sweeps on to about
// 7.28.
void Canvas::arc(double cx, double cy, double r, double a0, double a1) { cairo_arc(be_->cr, cx, cy, r, a0, a1); }
void Canvas::rectangle(double x, double y, double w, double h) { cairo_rectangle(be_->cr, x, y, w, h); }
void Canvas::closePath() { cairo_close_path(be_->cr); }

void Canvas::setRgb(uint32_t rgb, double alpha) {
  cairo_set_source_rgba(be_->cr, ((rgb >> 16) & 255) / 255.0, ((rgb >> 8) & 255) / 255.0, (rgb & 255) / 255.0,
                        alpha);
}
void Canvas::setRgba(double r, double g, double b, double a) { cairo_set_source_rgba(be_->cr, r, g, b, a); }

void Canvas::setSource(const Gradient& g) {
  cairo_pattern_t* p = g.is_radial ? cairo_pattern_create_radial(g.x0, g.y0, g.r0, g.x1, g.y1, g.r1)
                                   : cairo_pattern_create_linear(g.x0, g.y0, g.x1, g.y1);
  for (const Gradient::Stop& s : g.stops) cairo_pattern_add_color_stop_rgba(p, s.at, s.r, s.g, s.b, s.a);
  cairo_set_source(be_->cr, p);  // cairo keeps its own reference
  cairo_pattern_destroy(p);
}

void Canvas::setCompose(Compose c) {
  cairo_set_operator(be_->cr, c == Compose::add ? CAIRO_OPERATOR_ADD : CAIRO_OPERATOR_OVER);
}
// The width is measured in the user space current at stroke(): 3 set before scale(2, 2) strokes 6
// pixels wide.
void Canvas::setLineWidth(double w) { cairo_set_line_width(be_->cr, w); }
void Canvas::setLineJoin(LineJoin j) {
  cairo_set_line_join(be_->cr, j == LineJoin::round   ? CAIRO_LINE_JOIN_ROUND
                               : j == LineJoin::bevel ? CAIRO_LINE_JOIN_BEVEL
                                                      : CAIRO_LINE_JOIN_MITER);
}
void Canvas::setLineCap(LineCap c) {
  cairo_set_line_cap(be_->cr, c == LineCap::round    ? CAIRO_LINE_CAP_ROUND
                              : c == LineCap::square ? CAIRO_LINE_CAP_SQUARE
                                                     : CAIRO_LINE_CAP_BUTT);
}
void Canvas::setMiterLimit(double limit) { cairo_set_miter_limit(be_->cr, limit); }

void Canvas::fill() { cairo_fill(be_->cr); }
void Canvas::fillPreserve() { cairo_fill_preserve(be_->cr); }
void Canvas::stroke() { cairo_stroke(be_->cr); }
void Canvas::strokePreserve() { cairo_stroke_preserve(be_->cr); }
void Canvas::paint() { cairo_paint(be_->cr); }
void Canvas::paintWithAlpha(double alpha) { cairo_paint_with_alpha(be_->cr, alpha); }

// The context still refers to the pixels of src on return, so src must stay alive and unchanged
// until another source is set.
void Canvas::drawBitmap(const Bitmap& src, double x, double y) {
  // cairo only reads the pixels of a source surface.
  cairo_surface_t* s = cairo_image_surface_create_for_data(
      reinterpret_cast<unsigned char*>(const_cast<uint32_t*>(src.px.data())), CAIRO_FORMAT_ARGB32, src.w, src.h,
      src.w * 4);
  cairo_set_source_surface(be_->cr, s, x, y);
  cairo_paint(be_->cr);
  cairo_surface_destroy(s);
}

void Canvas::clip() { cairo_clip(be_->cr); }
void Canvas::clipPreserve() { cairo_clip_preserve(be_->cr); }
void Canvas::resetClip() { cairo_reset_clip(be_->cr); }

// The current path is not part of the saved state, so restore() leaves it as it is.
void Canvas::save() { cairo_save(be_->cr); }
void Canvas::restore() { cairo_restore(be_->cr); }
// A new transform acts on coordinates before the earlier ones: after translate(10, 0) and scale(2,
// 2), x = 1 lands at 12; in the opposite order, at 22.
void Canvas::translate(double x, double y) { cairo_translate(be_->cr, x, y); }
void Canvas::scale(double sx, double sy) { cairo_scale(be_->cr, sx, sy); }
void Canvas::rotate(double radians) { cairo_rotate(be_->cr, radians); }

// The group also saves the state, and popping restores it, so settings changed inside do not
// outlast it. Until popped, its drawing is missing from snapshot() and take().
void Canvas::pushGroup() { cairo_push_group(be_->cr); }
void Canvas::popGroupToSource() { cairo_pop_group_to_source(be_->cr); }

uint64_t canvasBackendVersion() {
  return uint64_t(uint32_t(cairo_version()));
}

}  // namespace vormel
