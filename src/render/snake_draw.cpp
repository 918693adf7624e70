// Snake drawing: body points become a row of segments along a smooth curve, then shadows, bodies, glows, eyes.
#include <algorithm>
#include <cmath>
#include <limits>

#include "core/util.h"
#include "game/main.h"

namespace vormel {

// Defined here so the drawing loops inline it.
int Main::segmentColor(const Snake& s, int j) const {
  if (s.rbl <= 0 || s.rbcs.empty()) return s.cv;
  return s.rbcs[size_t(j % s.rbl)];
}

namespace {

inline bool insideRect(double x, double y, double x1, double y1, double x2, double y2) {
  return x >= x1 && y >= y1 && x <= x2 && y <= y2;
}

// Stamps a prototype centred (by its pivot) at (x, y) with a uniform scale, a rotation given by its cosine and
// sine, a tint and an alpha.
inline void stamp(QuadBatch* b, const Image* im, double x, double y, double scale, double cs, double sn,
                  uint32_t tint, double alpha) {
  b->quad(im->region, x, y, im->region.w * scale, im->region.h * scale, im->px * scale, im->py * scale, cs, sn,
          tint, alpha);
}

}  // namespace

namespace {

// The angle of (dx, dy) from the table for short vectors, exactly otherwise.
inline double tableAngle(const std::vector<double>& at2lt, double dx, double dy) {
  if (!at2lt.empty()) {
    if (dx >= -15 && dx < 15 && dy >= -15 && dy < 15)
      return at2lt[(static_cast<int>(dy * 8 + 128) << 8) | static_cast<int>(dx * 8 + 128)];
    if (dx >= -127 && dx < 127 && dy >= -127 && dy < 127)
      return at2lt[(static_cast<int>(dy + 128) << 8) | static_cast<int>(dx + 128)];
  }
  return std::atan2(dy, dx);
}

}  // namespace

double Main::shortAngle(double dx, double dy) const { return tableAngle(tables.at2lt, dx, dy); }

int Main::segmentCap(const Snake& s, double sep) {
  // The walk lays out at most one curve piece per point, plus the piece at the head and the one it
  // ends in, and never more pieces than the length budget cfl allows. A piece is no longer than the
  // two half-spacings around its point; points of a well-formed body lie about msl apart, never twice
  // that (a point is added once the head is msl past the newest, and moves at most msl a frame), so
  // 3 × msl a piece leaves room to spare.
  const double points = static_cast<double>(s.pts.size());
  const double pieces = (s.cfl >= 0 && s.cfl < points ? s.cfl : points) + 3;
  return static_cast<int>(std::ceil(pieces * 3 * std::max(s.msl, 1) / sep));
}

namespace {

constexpr double kMaxChord = std::numeric_limits<double>::max();

// Places the body segments along the chord L→A, every sep, continuing the spacing left over in dsum.
// Returns false when the cap stops it.
struct SegmentWriter {
  Segment* segs;
  int count, cap;
  double x1, y1, x2, y2;  // body rectangle
  const std::vector<double>* at2lt;
  int seen = -1;  // the last segment in the rectangle
  bool place(double lx, double ly, double dx, double dy, double d, double sep, double& dsum) {
    const double ang = tableAngle(*at2lt, dx, dy);
    const double ux = dx / d, uy = dy / d;
    double at = sep - dsum;
    double last = 0;
    for (; at <= d; at += sep) {
      if (count >= cap) return false;
      Segment& g = segs[count++];
      g.x = lx + ux * at;
      g.y = ly + uy * at;
      g.ang = ang;
      g.iiv = insideRect(g.x, g.y, x1, y1, x2, y2);
      if (g.iiv) seen = count - 1;
      last = at;
    }
    dsum = d - last;
    return true;
  }
};

}  // namespace

namespace {

// The spacing eases toward the wanted one by 0.003 a frame.
inline void easeSpacing(Snake& s) {
  if (s.sep != s.wsep) {
    if (s.sep < s.wsep) s.sep = std::min(s.wsep, s.sep + 0.003);
    else s.sep = std::max(s.wsep, s.sep - 0.003);
  }
}

inline void putSegment(SegmentWriter& w, double x, double y, double ang) {
  Segment& g = w.segs[w.count++];
  g.x = x;
  g.y = y;
  g.ang = ang;
  g.iiv = insideRect(x, y, w.x1, w.y1, w.x2, w.y2);
  if (g.iiv) w.seen = w.count - 1;
}

constexpr double kSampleStep = 0.25;  // four samples a curve piece
constexpr int kRun = 32;              // whole pieces sampled before their segments are placed

// The weights of a piece's four samples: the same for every piece of a snake, so worked out once.
struct SampleWeights {
  double w0[4], w1[4], w2[4];
};

// Where the walk along the body's curve is, and what is left of the length budget r.
struct CurveWalk {
  double px, py;    // P
  double a2x, a2y;  // end of the previous piece
  double ax, ay;    // sample A
  double lx, ly;    // previous sample L
  double dsum = 0;  // distance since the last segment
  double r;
  int i;            // the next point, from the head
  const SnakePoint* pts;
};

inline CurveWalk startWalk(const Snake& s, double hx, double hy, SampleWeights& sw) {
  CurveWalk cw;
  constexpr double q = kSampleStep;
  const double c = s.chl + s.fchl;
  double rem = std::fmod(c, q);
  if (!(rem >= 0)) rem = rem < 0 ? rem + q : 0;
  const double n = q - rem;
  cw.r = s.cfl + 1 - q * std::ceil(c / q);
  if (!std::isfinite(cw.r)) cw.r = 0;
  for (int k = 0; k < 4; k++) {
    const double t = n + q * k;
    const double u = 1 - t;
    sw.w0[k] = u * u;
    sw.w1[k] = 2 * u * t;
    sw.w2[k] = t * t;
  }
  cw.px = cw.a2x = cw.ax = cw.lx = hx;
  cw.py = cw.a2y = cw.ay = cw.ly = hy;
  cw.pts = s.pts.data();
  cw.i = static_cast<int>(s.pts.size()) - 1;
  return cw;
}

inline void chordLengths(const double* sx, const double* sy, int run, double* d, double* piece) {
  for (int k = 0; k < 4 * run; k++) {
    const double dx = sx[k + 1] - sx[k], dy = sy[k + 1] - sy[k];
    // Exact length: the 1/16-unit table is biased by up to 1/32 unit a step, which adds up to a whole
    // extra segment along a long body.
    d[k] = std::sqrt(dx * dx + dy * dy);
  }
  // Summed in pairs, so the sum along the body waits on one addition a piece, not four; that moves
  // the sum by rounding only.
  for (int k = 0; k < run; k++) piece[k] = (d[4 * k] + d[4 * k + 1]) + (d[4 * k + 2] + d[4 * k + 3]);
}

// Places the segments along a sampled run. Returns false when the cap stops it.
inline bool placeRun(SegmentWriter& w, const double* sx, const double* sy, const double* d, const double* piece,
                     int run, double sep, double& dsum) {
  for (int k = 0; k < run; k++) {
    // Lengths are never negative, so when the whole piece stays short of the next segment, so does
    // every sample on the way.
    if (dsum + piece[k] < sep) {
      dsum += piece[k];
      continue;
    }
    for (int c = 4 * k; c < 4 * k + 4; c++) {
      if (dsum + d[c] < sep) {
        dsum += d[c];
      } else if (d[c] > 0 && d[c] <= kMaxChord) {  // a piece of no finite length is not laid out
        if (!w.place(sx[c], sy[c], sx[c + 1] - sx[c], sy[c + 1] - sy[c], d[c], sep, dsum)) return false;
      }
    }
  }
  return true;
}

// Bounds of the body from a run's first point to the tail, for every run the walk may still make; worked
// out (in one pass) only once a run of a snake put no segment in the rectangle.
struct RestOfBody {
  std::vector<Main::Box>& boxes;
  int from = -1;  // the run start boxes[0] is for; -1: not worked out yet
  // Whether the curve from the walk's place (its last sample, the end of the last piece, the point P) to
  // the tail stays clear of the rectangle: every piece lies within the bounds of its three points, and
  // every segment on a chord between two samples.
  bool clear(const SnakePoint* pts, int i, const double (&at)[6], const SegmentWriter& w) {
    if (from < 0) boundRuns(pts, i);
    const size_t k = static_cast<size_t>((from - i) / kRun);
    if ((from - i) % kRun != 0 || k >= boxes.size()) return false;
    Main::Box b = boxes[k];
    for (int c = 0; c < 6; c += 2) {
      if (std::isnan(at[c]) || std::isnan(at[c + 1])) return false;
      b.x1 = std::min(b.x1, at[c]), b.x2 = std::max(b.x2, at[c]);
      b.y1 = std::min(b.y1, at[c + 1]), b.y2 = std::max(b.y2, at[c + 1]);
    }
    // A unit to spare for rounding.
    constexpr double m = 1;
    return b.x2 < w.x1 - m || b.x1 > w.x2 + m || b.y2 < w.y1 - m || b.y1 > w.y2 + m;
  }
  // Run j starts at point i - kRun j; its box bounds points 0 to that one. Tail first, a run at a time.
  void boundRuns(const SnakePoint* pts, int i) {
    from = i;
    const int runs = i / kRun + 1;
    boxes.resize(static_cast<size_t>(runs));
    constexpr double inf = std::numeric_limits<double>::infinity();
    double x1 = inf, y1 = inf, x2 = -inf, y2 = -inf;
    bool bad = false;
    for (int j = runs - 1; j >= 0; j--) {
      const int hi = i - kRun * j, lo = std::max(0, hi - kRun + 1);
      for (int k = lo; k <= hi; k++) {
        const double x = pts[k].xx + pts[k].fx, y = pts[k].yy + pts[k].fy;
        bad |= x != x || y != y;
        x1 = std::min(x1, x), x2 = std::max(x2, x);
        y1 = std::min(y1, y), y2 = std::max(y2, y);
      }
      // A point that is not a number bounds nothing: from it on to the head the bounds are everything.
      boxes[static_cast<size_t>(j)] = bad ? Main::Box{-inf, -inf, inf, inf} : Main::Box{x1, y1, x2, y2};
    }
  }
};

// Whole pieces: while the budget has a point or more left, it shrinks only between pieces. They go
// in runs: first every sample and chord length of the run, work with no decisions in it that the
// processor can overlap freely, then the walk along the chords that places the segments. Returns
// false when the cap stops it. Inlined, and on its own copies of the weights and the walk's state: the
// sampling loop keeps locals in registers, which it does not do through the references (a few per cent
// of the frame).
[[gnu::always_inline]] inline bool wholePieces(CurveWalk& cw, const SampleWeights& sw, SegmentWriter& w,
                                               double sep, RestOfBody& rest) {
  double sx[4 * kRun + 1], sy[4 * kRun + 1], d[4 * kRun], piece[kRun];
  double px = cw.px, py = cw.py, a2x = cw.a2x, a2y = cw.a2y, r = cw.r;
  int i = cw.i;
  const SnakePoint* pts = cw.pts;
  double w0[4], w1[4], w2[4];
  for (int k = 0; k < 4; k++) {
    w0[k] = sw.w0[k];
    w1[k] = sw.w1[k];
    w2[k] = sw.w2[k];
  }
  bool placed = true;
  while (i >= 0 && r >= 1 && placed) {
    int run = 0;
    sx[0] = cw.ax;
    sy[0] = cw.ay;
    for (; run < kRun && i >= 0 && r >= 1; run++, i--) {
      const SnakePoint& pt = pts[i];
      const double p2x = pt.xx + pt.fx, p2y = pt.yy + pt.fy;
      const double a1x = a2x, a1y = a2y;
      a2x = (px + p2x) * 0.5;
      a2y = (py + p2y) * 0.5;
      double* ox = sx + 4 * run + 1;
      double* oy = sy + 4 * run + 1;
      for (int k = 0; k < 4; k++) {
        ox[k] = w0[k] * a1x + w1[k] * px + w2[k] * a2x;
        oy[k] = w0[k] * a1y + w1[k] * py + w2[k] * a2y;
      }
      r -= 1;
      px = p2x;
      py = p2y;
    }
    chordLengths(sx, sy, run, d, piece);
    const int run_from = w.count;
    placed = placeRun(w, sx, sy, d, piece, run, sep, cw.dsum);
    cw.lx = sx[4 * run - 1];
    cw.ly = sy[4 * run - 1];
    cw.ax = sx[4 * run];
    cw.ay = sy[4 * run];
    // A run that showed nothing may have left the view for good: then the walk ends two segments on
    // (the drawing stamps each segment's shadow under the two in front of it), with what it draws unchanged.
    if (placed && w.seen < run_from && i >= 0 && r >= 1) {
      const double at[6] = {cw.ax, cw.ay, a2x, a2y, px, py};
      if (rest.clear(pts, i, at, w)) w.cap = std::min(w.cap, w.count + 2);
    }
  }
  cw.px = px;
  cw.py = py;
  cw.a2x = a2x;
  cw.a2y = a2y;
  cw.r = r;
  cw.i = i;
  return placed;
}

enum class EndSample { more, done, capped };

// One sample of the end piece k of the point just taken: the last sample is pulled back by what is
// left of the budget.
inline EndSample endSample(CurveWalk& cw, const SampleWeights& sw, SegmentWriter& w, int k, double a1x,
                           double a1y, double sep) {
  constexpr double q = kSampleStep;
  cw.lx = cw.ax;
  cw.ly = cw.ay;
  cw.ax = sw.w0[k] * a1x + sw.w1[k] * cw.px + sw.w2[k] * cw.a2x;
  cw.ay = sw.w0[k] * a1y + sw.w1[k] * cw.py + sw.w2[k] * cw.a2y;
  if (cw.r < 0) {
    cw.ax += (cw.ax - cw.lx) * cw.r / q;
    cw.ay += (cw.ay - cw.ly) * cw.r / q;
  }
  const double dx = cw.ax - cw.lx, dy = cw.ay - cw.ly;
  const double d = std::sqrt(dx * dx + dy * dy);  // exact, as in chordLengths
  if (cw.dsum + d < sep) cw.dsum += d;
  else if (d > 0 && d <= kMaxChord && !w.place(cw.lx, cw.ly, dx, dy, d, sep, cw.dsum)) return EndSample::capped;
  if (cw.r < 1) {
    cw.r -= q;
    if (cw.r <= -q) return EndSample::done;
  }
  return EndSample::more;
}

// The end: the budget runs out sample by sample. Returns false when the cap stops it.
inline bool endPieces(CurveWalk& cw, const SampleWeights& sw, SegmentWriter& w, double sep) {
  for (; cw.i >= 0 && cw.r > -kSampleStep; cw.i--) {
    const SnakePoint& pt = cw.pts[cw.i];
    const double p2x = pt.xx + pt.fx, p2y = pt.yy + pt.fy;
    const double a1x = cw.a2x, a1y = cw.a2y;
    cw.a2x = (cw.px + p2x) * 0.5;
    cw.a2y = (cw.py + p2y) * 0.5;
    for (int k = 0; k < 4; k++) {
      const EndSample e = endSample(cw, sw, w, k, a1x, a1y, sep);
      if (e != EndSample::more) return e == EndSample::done;
    }
    if (cw.r >= 1) cw.r -= 1;
    cw.px = p2x;
    cw.py = p2y;
  }
  return true;
}

}  // namespace

// The body is a chain of quadratic curve pieces, one per point, each sampled four times; segments
// are laid every sep along the chords between the samples.
int Main::layoutSnake(Snake& s) {
  easeSpacing(s);
  const double sep = s.sep > 0.01 ? s.sep : 0.01;  // a zero spacing would place segments without end
  // A malformed body (points far apart) gets no more segments than a well-formed one could need.
  const int cap = segmentCap(s, sep);
  if (draw.sgc < cap + 2) {
    draw.segs.resize(static_cast<size_t>(cap) + 2);
    draw.sgc = cap + 2;
  }
  SegmentWriter w{draw.segs.data(), 0, cap + 1, cam.bpx1, cam.bpy1, cam.bpx2, cam.bpy2, &tables.at2lt};
  const double hx = s.xx + s.fx, hy = s.yy + s.fy;
  putSegment(w, hx, hy, s.ang + s.fa);
  SampleWeights sw;
  CurveWalk cw = startWalk(s, hx, hy, sw);
  RestOfBody rest{draw.rest_boxes};
  const bool uncapped = wholePieces(cw, sw, w, sep, rest) && endPieces(cw, sw, w, sep);
  if (uncapped && std::isfinite(cw.ax) && std::isfinite(cw.ay))
    putSegment(w, cw.ax, cw.ay, tableAngle(tables.at2lt, cw.ax - cw.lx, cw.ay - cw.ly));
  draw.sgp = w.count;
  return w.count;
}

// The steps of drawing one snake, in the order drawSnakes runs them.
namespace {

inline void drawNameLabel(Main& m, const Snake& s) {
  if (!(s.na > 0) || s.nick.empty()) return;
  const double nx = s.xx + s.fx, ny = s.yy + s.fy + 30 + 13 * s.sc;
  if (insideRect(nx, ny, m.cam.bpx1 - 100, m.cam.bpy1, m.cam.bpx2 + 100, m.cam.bpy2))
    m.drawText(s.nick, m.draw.snake_batch, nx, ny, 16, s.cs, 0.8 * s.na * (1 - s.dead_amt), 1);
}

// Image scale and alphas of one snake's body: `a` for bodies, `f` for shadows, `sv` the speed glow's share.
struct BodyFades {
  double z = 0, a = 0, sv = 0, f = 0;
  bool speeding = false;
};

inline BodyFades bodyFades(const Snake& s) {
  BodyFades d;
  d.z = 29 * s.sc / 64;
  const double live = s.alive_amt * (1 - s.dead_amt);
  d.a = live * live;
  d.speeding = s.tsp > s.fsp;
  d.f = d.a;
  if (d.speeding) {
    const double span = s.msp - s.ssp;
    d.sv = live * std::clamp(span != 0 ? (s.tsp - s.ssp) / span : 1.0, 0.0, 1.0);
    d.f = d.a * (1 - d.sv);
  }
  return d;
}

inline void stampShadow(Main& m, const Segment& g, double z, double alpha) {
  stamp(m.draw.snake_batch, m.draw.ksmc_ii, g.x, g.y, z, 1, 0, 0xFFFFFF, alpha);
}

// Ground shadows under the head end.
inline void drawHeadShadows(Main& m, int count, const BodyFades& d) {
  for (int j = std::min(8, count - 1); j >= 0; j--) {
    const Segment& g = m.draw.segs[j];
    if (g.iiv) stampShadow(m, g, d.z, d.f * 0.4 * (1 - j / 9.0));
  }
}

// Body or glow image of segment j's pattern colour.
inline const Image* segmentImage(const Main& m, const std::array<Image*, 26>& iis, const Snake& s, int j) {
  return iis[std::clamp(m.segmentColor(s, j), 0, 25)];
}

// Stamps an image on a segment, turned to the segment's angle.
inline void stampAlong(const Main& m, QuadBatch* b, const Image* im, const Segment& g, double scale, double alpha) {
  const int ai = angIndex(g.ang);
  stamp(b, im, g.x, g.y, scale, m.tables.angx[ai], m.tables.angy[ai], 0xFFFFFF, alpha);
}

// Tail to head: each segment's shadow falls beneath the two segments in front of it.
inline void drawBodies(Main& m, const Snake& s, int count, const BodyFades& d) {
  for (int j = count - 1; j >= 0; j--) {
    if (j >= 2) {
      const int k = j - 2;
      const Segment& g = m.draw.segs[k];
      if (g.iiv) stampShadow(m, g, d.z, k < 9 ? d.f * 0.4 * k / 9 : d.f * 0.4);
    }
    const Segment& g = m.draw.segs[j];
    if (!g.iiv) continue;
    if (const Image* im = segmentImage(m, m.draw.kmc_iis, s, j)) stampAlong(m, m.draw.snake_batch, im, g, d.z, d.a);
  }
}

inline void drawSpeedGlow(Main& m, const Snake& s, int count, const BodyFades& d) {
  for (int j = count - 1; j >= 0; j--) {
    const Segment& g = m.draw.segs[j];
    if (!g.iiv || j % 3 != 0) continue;
    if (const Image* im = segmentImage(m, m.draw.kmc_add_iis, s, j))
      stampAlong(m, m.draw.snake_add_batch, im, g, 1.5 * d.z, d.a * d.sv * (0.5 + 0.5 * std::cos(j / 4.0 - s.sfr)));
  }
}

inline void drawDeathGlow(Main& m, const Snake& s, int count, const BodyFades& d) {
  const double g = (0.3 + 0.3 * std::fabs(std::sin(5 * kPi * s.dead_amt))) * std::sin(kPi * s.dead_amt);
  const Image* im = m.draw.kmc_add_iis[std::clamp(s.cv, 0, 25)];
  if (!im || !(g > 0.002)) return;  // below one 8-bit step it cannot show
  for (int j = count - 1; j >= 0; j--) {
    const Segment& sg = m.draw.segs[j];
    if (!sg.iiv || j % 3 != 0) continue;
    stampAlong(m, m.draw.snake_add_batch, im, sg, d.z, g * (0.6 + 0.4 * std::cos(j / 4.0 - 15 * s.dead_amt)));
  }
}

inline void drawEyes(Main& m, const Snake& s, const BodyFades& d) {
  const double hx = s.xx + s.fx, hy = s.yy + s.fy;
  const int ei = angIndex(s.ehang);
  const double Fx = m.tables.angx[ei], Fy = m.tables.angy[ei];
  const double Lx = Fy, Ly = -Fx;   // e - pi/2
  const double Rx = -Fy, Ry = Fx;   // e + pi/2
  const double sc = s.sc;
  const double white = 12 * sc / 32, pupil = 7 * sc / 32;
  const double fo = 6 * sc, so = 6 * sc + 0.5;
  const double a = d.a;
  QuadBatch* b = m.draw.snake_batch;
  const Image* eye = m.draw.eye_ii;
  stamp(b, eye, hx + fo * Fx + so * Lx, hy + fo * Fy + so * Ly, white, 1, 0, static_cast<uint32_t>(s.ec), 0.75 * a);
  stamp(b, eye, hx + fo * Fx + so * Rx, hy + fo * Fy + so * Ry, white, 1, 0, static_cast<uint32_t>(s.ec), 0.75 * a);
  const double bx = hx + so * Fx + sc * s.rex, by = hy + so * Fy + sc * s.rey;
  stamp(b, eye, bx + fo * Lx, by + fo * Ly, pupil, 1, 0, static_cast<uint32_t>(s.ppc), s.ppa * a);
  stamp(b, eye, bx + fo * Rx, by + fo * Ry, pupil, 1, 0, static_cast<uint32_t>(s.ppc), s.ppa * a);
}

}  // namespace

void Main::drawSnakes() {
  if (!draw.snake_batch || !draw.snake_add_batch) return;
  draw.snake_batch->clear();
  draw.snake_add_batch->clear();
  // Name labels first, so every label lies beneath every body.
  for (int i = static_cast<int>(world.snakes.size()) - 1; i >= 0; i--) drawNameLabel(*this, *world.snakes[i]);
  if (!draw.ksmc_ii || !draw.eye_ii) return;
  for (int i = static_cast<int>(world.snakes.size()) - 1; i >= 0; i--) {
    const Snake& s = *world.snakes[i];
    if (!s.iiv) continue;
    // The layout still eases the snake's segment spacing, the one thing the drawing changes.
    const int count = layoutSnake(*world.snakes[i]);
    const BodyFades d = bodyFades(s);
    drawHeadShadows(*this, count, d);
    drawBodies(*this, s, count, d);
    if (d.speeding) drawSpeedGlow(*this, s, count, d);
    if (s.dead) drawDeathGlow(*this, s, count, d);
    drawEyes(*this, s, d);
  }
}

}  // namespace vormel
