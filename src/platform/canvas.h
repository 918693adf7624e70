#pragma once
// Vector drawing onto a bitmap, for the art made at start-up: paths, gradients, fills and strokes,
// transforms, clip and groups, with the semantics of a PostScript-style 2D library (current path,
// current source, a state stack). One back end per platform, picked at link time: canvas_cairo.cpp.
//
//   Canvas c(66, 66);                          // transparent, premultiplied ARGB32
//   c.arc(33, 33, 32, 0, 2 * M_PI);
//   c.setSource(Gradient::radial(33, 33, 0, 33, 33, 32).stop(0, 0xFFFFFF).stop(1, 0x2040A0));
//   c.fill();                                  // the path is used up; fillPreserve() keeps it
//   c.setLineWidth(3); c.setRgb(0x000000, 0.5);
//   c.drawBitmap(other, 10, 10);               // another bitmap painted over, at (10, 10)
//   Bitmap bm = c.take();                      // drawing ends, the pixels move out
//
// A gradient lies in the user space (translate, scale, rotate) current when it is made the source;
// a path is fixed in device space as it is built, so a transform undone later leaves it in place.
#include <cstdint>
#include <vector>

#include "platform/display.h"

namespace vormel {

enum class LineJoin : uint8_t { miter, round, bevel };
enum class LineCap : uint8_t { butt, round, square };
// How the source meets the pixels under it: over them (the default) or added to them.
enum class Compose : uint8_t { over, add };

// A colour ramp along the line from (x0, y0) to (x1, y1), or between two circles.
struct Gradient {
  struct Stop {
    double at, r, g, b, a;  // colour straight, not premultiplied
  };
  bool is_radial = false;
  double x0 = 0, y0 = 0, r0 = 0, x1 = 0, y1 = 0, r1 = 0;
  std::vector<Stop> stops;  // in the order added; the ramp sorts them by `at`

  static Gradient linear(double x0, double y0, double x1, double y1) {
    Gradient g;
    g.x0 = x0, g.y0 = y0, g.x1 = x1, g.y1 = y1;
    return g;
  }
  static Gradient radial(double cx0, double cy0, double r0, double cx1, double cy1, double r1) {
    Gradient g;
    g.is_radial = true;
    g.x0 = cx0, g.y0 = cy0, g.r0 = r0, g.x1 = cx1, g.y1 = cy1, g.r1 = r1;
    return g;
  }
  Gradient& stop(double at, uint32_t rgb, double alpha = 1) {
    stops.push_back(Stop{at, ((rgb >> 16) & 255) / 255.0, ((rgb >> 8) & 255) / 255.0, (rgb & 255) / 255.0, alpha});
    return *this;
  }
};

struct CanvasBackend;

// The rasteriser's own version: the same paths may come out other pixels under another one.
uint64_t canvasBackendVersion();

class Canvas {
 public:
  Canvas(int w, int h);             // transparent, at least 1 × 1
  explicit Canvas(Bitmap&& start);  // draws over these pixels
  ~Canvas();
  Canvas(const Canvas&) = delete;
  Canvas& operator=(const Canvas&) = delete;

  // Ends drawing and hands over the pixels.
  Bitmap take();
  // A copy of the pixels drawn so far; drawing goes on.
  Bitmap snapshot();

  // The path.
  void newPath();
  void newSubPath();  // the next arc starts a subpath of its own instead of joining the last point
  void moveTo(double x, double y);
  void lineTo(double x, double y);  // with no current point, a moveTo
  void curveTo(double x1, double y1, double x2, double y2, double x3, double y3);
  void arc(double cx, double cy, double r, double a0, double a1);  // clockwise on screen, a0 to a1
  void rectangle(double x, double y, double w, double h);
  void closePath();

  // What fills, strokes and paints draw with.
  void setRgb(uint32_t rgb, double alpha = 1);
  void setRgba(double r, double g, double b, double a);
  void setSource(const Gradient& g);
  void setCompose(Compose c);
  void setLineWidth(double w);
  void setLineJoin(LineJoin j);
  void setLineCap(LineCap c);
  void setMiterLimit(double limit);

  void fill();
  void fillPreserve();
  void stroke();
  void strokePreserve();
  void paint();  // the source over the whole clip
  void paintWithAlpha(double alpha);
  // The bitmap becomes the source with its top-left corner at (x, y) and is painted.
  void drawBitmap(const Bitmap& src, double x, double y);

  // Drawing is limited to the inside of the path, intersected with the clip before.
  void clip();
  void clipPreserve();
  void resetClip();

  // save() keeps the transform, clip, source and line settings until restore().
  void save();
  void restore();
  void translate(double x, double y);
  void scale(double sx, double sy);
  void rotate(double radians);

  // Drawing goes to a transparent layer until popGroupToSource() makes that layer the source.
  void pushGroup();
  void popGroupToSource();

 private:
  Bitmap bm_;
  CanvasBackend* be_ = nullptr;
  void open();
  void close();
};

}  // namespace vormel
