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
#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace vormel {

// Premultiplied ARGB, one uint32 per pixel in native order, rows tightly packed (cairo's ARGB32).
struct Bitmap {
  int w = 0, h = 0;
  std::vector<uint32_t> px;
};

// A bitmap placed at (x, y) of a texture being made.
struct TexturePiece {
  const Bitmap* bm = nullptr;
  int x = 0, y = 0;
};

enum class Blend : uint8_t { normal, additive };

// A GPU texture, owned by the Display that made it.
struct Texture {
  int w = 0, h = 0;
  float iw = 0, ih = 0;  // 1 / w, 1 / h
  void* native = nullptr;
};

// A rectangle of a texture in texture pixels. Its texture coordinates are worked out once here, not
// for every quad stamped from it, so set a region as a whole rather than field by field.
struct Region {
  Texture* tex = nullptr;
  double x = 0, y = 0, w = 0, h = 0;
  float uv[8] = {};  // (u, v) of the corners: top-left, top-right, bottom-right, bottom-left
  Region() = default;
  Region(Texture* t, double x_, double y_, double w_, double h_) : tex(t), x(x_), y(y_), w(w_), h(h_) {
    if (!t) return;
    const float u0 = float(x * t->iw), v0 = float(y * t->ih), u1 = float((x + w) * t->iw),
                v1 = float((y + h) * t->ih);
    const float c[8] = {u0, v0, u1, v0, u1, v1, u0, v1};
    std::copy(c, c + 8, uv);
  }
};

// Same layout as the backend's vertex, so batches are handed over without conversion.
struct Vertex {
  float x, y;
  uint8_t r, g, b, a;
  float u, v;
};

// A batch's vertices: clear() keeps the storage, and append() hands out room for more without filling it
// first, so a refilled frame writes each vertex once and allocates nothing.
class VertexList {
 public:
  VertexList() = default;
  VertexList(const VertexList& o) { *this = o; }
  VertexList& operator=(const VertexList& o) {
    if (this != &o) {
      clear();
      std::copy(o.begin(), o.end(), append(o.size()));
    }
    return *this;
  }
  size_t size() const { return len; }
  bool empty() const { return len == 0; }
  size_t capacity() const { return cap; }
  void clear() { len = 0; }
  Vertex* data() { return buf.get(); }
  const Vertex* data() const { return buf.get(); }
  Vertex& operator[](size_t i) { return buf[i]; }
  const Vertex& operator[](size_t i) const { return buf[i]; }
  const Vertex& back() const { return buf[len - 1]; }
  Vertex* begin() { return buf.get(); }
  Vertex* end() { return buf.get() + len; }
  const Vertex* begin() const { return buf.get(); }
  const Vertex* end() const { return buf.get() + len; }
  void reserve(size_t n) {
    if (n > cap) grow(n);
  }
  // Room for n more vertices at the end, left for the caller to write.
  Vertex* append(size_t n) {
    if (cap - len < n) grow(std::max(len + n, cap * 2 > 64 ? cap * 2 : size_t(64)));
    Vertex* p = buf.get() + len;
    len += n;
    return p;
  }

 private:
  void grow(size_t n);  // out of line: the hot append stays small
  std::unique_ptr<Vertex[]> buf;
  size_t len = 0, cap = 0;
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
  VertexList verts;  // 4 per quad: top-left, top-right, bottom-right, bottom-left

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
  // A w × h texture made of bitmaps placed at their corners (they must not overlap), transparent black
  // elsewhere: a packed sheet is never held whole.
  virtual Texture* createTexture(const std::vector<TexturePiece>& pieces, int w, int h) = 0;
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
  // Presenting waits for the display's refresh.
  virtual bool vsynced() const { return false; }
  // The refresh rate of the display the window is on, in Hz; 0 when unknown (offscreen).
  virtual double refreshHz() const { return 0; }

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
  // Corner k lands at (x, y) + xk (cos, sin) + yk (-sin, cos), where (xk, yk) is the corner relative to the
  // pivot; a corner's x and y are worked out side by side. Double until the end: world coordinates are
  // large, and a float sum would move edges by a pixel now and then.
  using D2 = double __attribute__((vector_size(16)));
  using F2 = float __attribute__((vector_size(8)));
  const double x0 = -pivx, y0 = -pivy, x1 = w - pivx, y1 = h - pivy;
  const D2 base = {x, y}, along = {cs, sn}, across = {-sn, cs};
  const D2 p0 = base + x0 * along, p1 = base + x1 * along;
  const F2 c0 = __builtin_convertvector(p0 + y0 * across, F2), c1 = __builtin_convertvector(p1 + y0 * across, F2),
           c2 = __builtin_convertvector(p1 + y1 * across, F2), c3 = __builtin_convertvector(p0 + y1 * across, F2);
  // Written so the compiler can use min/max instructions; NaN ends up as 0.
  double a = alpha > 0 ? alpha : 0;
  a = a < 1 ? a : 1;
  // r, g, b, a in memory order (little-endian, as every target is).
  static_assert(std::endian::native == std::endian::little);
  const uint32_t rgba = ((rgb >> 16) & 255) | (rgb & 0xFF00) | (rgb & 255) << 16 | uint32_t(int(a * 255 + 0.5)) << 24;
  Vertex* v = verts.append(4);
  std::memcpy(&v[0].x, &c0, 8);
  std::memcpy(&v[1].x, &c1, 8);
  std::memcpy(&v[2].x, &c2, 8);
  std::memcpy(&v[3].x, &c3, 8);
  for (int k = 0; k < 4; k++) {
    std::memcpy(&v[k].r, &rgba, 4);
    std::memcpy(&v[k].u, &r.uv[2 * k], 8);
  }
}

// Region of the whole texture.
inline Region wholeRegion(Texture* t) { return Region{t, 0, 0, double(t->w), double(t->h)}; }

// Straight (non-premultiplied) RGBA bytes, rows packed, as PNG wants them.
std::vector<uint8_t> toStraightRgba(const Bitmap& bm);
bool writePng(const std::string& path, const Bitmap& bm);
bool writePngRgba(const std::string& path, int w, int h, const uint8_t* rgba);

}  // namespace vormel
