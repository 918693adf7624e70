#pragma once
// Retained 2D display list: the game writes plain structs, the backend rasterises them on present().
//
//   Display& d = ...;                          // window or headless backend (display_sdl.h)
//   Texture* t = d.createTexture(bitmap);      // premultiplied ARGB32 (cairo's format); converted inside
//   Layer* world = d.addLayer(d.root());       // children draw in order, first at the back
//   world->x = 100; world->sx = world->sy = 0.5; world->alpha = 0.8; world->visible = true;
//   Image* logo = d.addImage(world, Region{t, 0, 0, t->w, t->h});   // standalone sprite
//   logo->px = t->w / 2.0; logo->py = t->h / 2.0; logo->rot = 0.3; logo->tint = 0xFF8080;
//   QuadBatch* b = d.addBatch(world, t, Blend::additive);          // one draw call
//   b->clear(); b->add(*proto);                // proto: an Image used as a stamp, never attached
//   b->quad(region, x, y, w, h, pivx, pivy, cos_r, sin_r, 0xRRGGBB, alpha);
//   d.present();                               // once per frame; headless rasterises only when capturing
//   d.screenshot("out.png");                   // rasterises the current list now and writes a PNG
//
// Transforms: a node's point p shows at parent(T(x, y) · R(rot) · S(sx, sy) · p). Alpha multiplies down
// the tree. Colours are 0xRRGGBB, tints multiply the texture colour. A batch draws from one texture with
// one blend mode; its quads are kept (vertices in the batch's own units) until clear(), and clear()
// keeps the capacity, so a frame that refills the same quads allocates nothing.
#include <cmath>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace vormel {

// Premultiplied ARGB, one uint32 per pixel in native order, rows tightly packed (cairo's ARGB32).
struct Bitmap {
  int w = 0, h = 0;
  std::vector<uint32_t> px;
};

enum class Blend : uint8_t { normal, additive };

// A GPU texture, owned by the Display that made it.
struct Texture {
  int w = 0, h = 0;
  float iw = 0, ih = 0;  // 1 / w, 1 / h
  void* native = nullptr;
};

// A rectangle of a texture in texture pixels.
struct Region {
  Texture* tex = nullptr;
  double x = 0, y = 0, w = 0, h = 0;
};

// Same layout as the backend's vertex, so batches are handed over without conversion.
struct Vertex {
  float x, y;
  uint8_t r, g, b, a;
  float u, v;
};

// A sprite: attached to a layer it is drawn by itself; used as a prototype it is stamped into batches.
struct Image {
  Region region;
  double px = 0, py = 0;  // pivot in texture pixels
  double x = 0, y = 0, rot = 0, sx = 1, sy = 1;
  uint32_t tint = 0xFFFFFF;
  double alpha = 1;
  Blend blend = Blend::normal;
  bool visible = true;
};

struct QuadBatch {
  double x = 0, y = 0, sx = 1, sy = 1, rot = 0, alpha = 1;
  bool visible = true;
  Blend blend = Blend::normal;
  Texture* tex = nullptr;      // set by the first quad when null
  std::vector<Vertex> verts;  // 4 per quad: top-left, top-right, bottom-right, bottom-left

  void clear() { verts.clear(); }
  size_t quads() const { return verts.size() / 4; }
  // A quad of w × h units whose point (pivx, pivy) (in those units, before rotation) lands on (x, y).
  void quad(const Region& r, double x, double y, double w, double h, double pivx, double pivy, double cs,
            double sn, uint32_t rgb, double alpha);
  // A copy of the image at its current placement; the second form takes the rotation's cosine and sine.
  void add(const Image& im) {
    if (im.rot == 0)
      add(im, 1, 0);
    else
      add(im, std::cos(im.rot), std::sin(im.rot));
  }
  void add(const Image& im, double cs, double sn) {
    quad(im.region, im.x, im.y, im.region.w * im.sx, im.region.h * im.sy, im.px * im.sx, im.py * im.sy, cs,
         sn, im.tint, im.alpha);
  }
};

struct Layer;
struct Node {
  enum Kind : uint8_t { layer, image, batch } kind;
  void* p;
};

struct Layer {
  double x = 0, y = 0, sx = 1, sy = 1, rot = 0, alpha = 1;
  bool visible = true;
  Layer* parent = nullptr;
  std::vector<Node> children;  // back to front
};

// The platform service. The tree lives here; backends create textures and rasterise.
struct Display {
  virtual ~Display();
  int w = 1280, h = 720;          // stage size in pixels; the window backend keeps it current
  uint32_t clear_rgb = 0x000000;  // what shows where nothing is drawn

  Layer* root() { return &root_layer; }
  // New nodes go on top of their parent's children, or at index `at` when it is within them.
  Layer* addLayer(Layer* parent, int at = -1);
  Image* addImage(Layer* parent, const Region& r, int at = -1);
  QuadBatch* addBatch(Layer* parent, Texture* tex = nullptr, Blend blend = Blend::normal, int at = -1);
  // An image owned by the display but in no layer yet: a prototype, or one to attach later.
  Image* newImage(const Region& r);
  // Takes a node out of its parent; it stays owned by the display and may be re-attached with attach().
  void detach(Layer* parent, void* node);
  void attach(Layer* parent, Layer* child, int at = -1);
  void attach(Layer* parent, Image* im, int at = -1);

  virtual Texture* createTexture(const Bitmap& bm) = 0;
  // Replaces the pixels; the bitmap must have the texture's size.
  virtual void updateTexture(Texture* t, const Bitmap& bm) = 0;
  virtual void releaseTexture(Texture* t) = 0;
  virtual bool headless() const = 0;
  // End of a frame: shows it (window) or rasterises it only if a capture is pending (headless).
  virtual void present() = 0;
  // Rasterises the current list now and writes it as PNG; false when the file cannot be written.
  virtual bool screenshot(const std::string& path) = 0;
  // Rasterises the current list now into an opaque bitmap of the stage.
  virtual bool capture(Bitmap& out) = 0;
  // Writes a PNG of the next present()ed frame.
  void captureNextFrame(const std::string& path) { pending_capture = path; }
  // Window: the player closed it (seen at present()).
  bool quit_requested = false;
  // Window: full screen on the desktop's own resolution, or back to the window; offscreen: nothing.
  virtual void toggleFullScreen() {}

  // Frames rasterised so far (tests and diagnostics).
  long rasterised = 0;

 protected:
  Layer root_layer;
  std::string pending_capture;
  std::vector<std::unique_ptr<Layer>> layers;
  std::vector<std::unique_ptr<Image>> images;
  std::vector<std::unique_ptr<QuadBatch>> batches;
};

inline void QuadBatch::quad(const Region& r, double x, double y, double w, double h, double pivx, double pivy,
                     double cs, double sn, uint32_t rgb, double alpha) {
  if (!tex) tex = r.tex;
  // Corners relative to the pivot, rotated, then moved to (x, y).
  double x0 = -pivx, y0 = -pivy, x1 = w - pivx, y1 = h - pivy;
  float u0 = 0, v0 = 0, u1 = 0, v1 = 0;
  if (r.tex) {
    u0 = float(r.x * r.tex->iw);
    v0 = float(r.y * r.tex->ih);
    u1 = float((r.x + r.w) * r.tex->iw);
    v1 = float((r.y + r.h) * r.tex->ih);
  }
  double a = alpha < 0 ? 0 : alpha > 1 ? 1 : alpha;
  uint8_t cr = uint8_t(rgb >> 16), cg = uint8_t(rgb >> 8), cb = uint8_t(rgb), ca = uint8_t(a * 255 + 0.5);
  const double ax0 = x0 * cs, ax1 = x1 * cs, ay0 = x0 * sn, ay1 = x1 * sn;
  const double by0 = y0 * sn, by1 = y1 * sn, cy0 = y0 * cs, cy1 = y1 * cs;
  const Vertex v[4] = {
      {float(x + ax0 - by0), float(y + ay0 + cy0), cr, cg, cb, ca, u0, v0},
      {float(x + ax1 - by0), float(y + ay1 + cy0), cr, cg, cb, ca, u1, v0},
      {float(x + ax1 - by1), float(y + ay1 + cy1), cr, cg, cb, ca, u1, v1},
      {float(x + ax0 - by1), float(y + ay0 + cy1), cr, cg, cb, ca, u0, v1}};
  verts.insert(verts.end(), v, v + 4);  // one capacity check; clear() keeps the capacity
}

// Region of the whole texture.
inline Region wholeRegion(Texture* t) { return Region{t, 0, 0, double(t->w), double(t->h)}; }

// Straight (non-premultiplied) RGBA bytes, rows packed, as PNG wants them.
std::vector<uint8_t> toStraightRgba(const Bitmap& bm);
bool writePng(const std::string& path, const Bitmap& bm);
bool writePngRgba(const std::string& path, int w, int h, const uint8_t* rgba);

}  // namespace vormel
