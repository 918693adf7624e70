#include "platform/display_sdl.h"

#include <SDL2/SDL.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>


namespace vormel {

static_assert(sizeof(Vertex) == sizeof(SDL_Vertex));
static_assert(offsetof(Vertex, r) == offsetof(SDL_Vertex, color));
static_assert(offsetof(Vertex, u) == offsetof(SDL_Vertex, tex_coord));

namespace {

// Affine transform x' = a x + c y + tx, y' = b x + d y + ty, with the alpha reached so far.
struct Xf {
  double a = 1, b = 0, c = 0, d = 1, tx = 0, ty = 0, alpha = 1;
  Xf then(double x, double y, double rot, double sx, double sy, double al) const {
    double cs = 1, sn = 0;
    if (rot != 0) cs = std::cos(rot), sn = std::sin(rot);
    double la = cs * sx, lb = sn * sx, lc = -sn * sy, ld = cs * sy;
    Xf o;
    o.a = a * la + c * lb;
    o.b = b * la + d * lb;
    o.c = a * lc + c * ld;
    o.d = b * lc + d * ld;
    o.tx = a * x + c * y + tx;
    o.ty = b * x + d * y + ty;
    o.alpha = alpha * al;
    return o;
  }
};

// Straight alpha for SDL's blend modes; fully transparent pixels take their neighbours' colour so
// that filtering at soft edges does not pull in black. Done in bands of rows, so no copy of a whole
// sheet is ever held: the texture is w × h, the bitmap its top-left corner, transparent elsewhere.
// `band(y0, rows, pixels)` takes each band, rows packed.
constexpr int kBand = 64;

// (c * 255 + a / 2) / a by a multiply with ceil(2^32 / a): exact, as the numerator stays below 2^16 and
// the reciprocal's error below 2^8. Soft edges and glows are mostly partly transparent pixels.
struct Unpremultiply {
  uint64_t m[256] = {};
  Unpremultiply() {
    for (uint32_t a = 1; a < 256; a++) m[a] = ((uint64_t(1) << 32) + a - 1) / a;
  }
  uint32_t operator()(uint32_t c, uint32_t a) const {
    return std::min(255u, uint32_t((uint64_t(c * 255 + a / 2) * m[a]) >> 32));
  }
};

void straighten(const uint32_t* src, uint32_t* out, int n) {
  static const Unpremultiply div;
  for (int i = 0; i < n; i++) {
    uint32_t p = src[i];
    uint32_t a = p >> 24;
    if (a == 0) {
      out[i] = 0;
    } else if (a == 255) {
      out[i] = p;
    } else {
      uint32_t r = div((p >> 16) & 255, a), g = div((p >> 8) & 255, a), b = div(p & 255, a);
      out[i] = a << 24 | r << 16 | g << 8 | b;
    }
  }
}

// Rows below every piece (and their lower neighbours) are transparent black.
int rowsWithPieces(const std::vector<TexturePiece>& pieces, int h) {
  int rows = 0;
  for (const TexturePiece& p : pieces)
    if (p.bm && p.bm->w > 0 && p.bm->h > 0 && p.bm->px.size() >= size_t(p.bm->w) * p.bm->h)
      rows = std::max(rows, std::min(h, p.y + p.bm->h));
  return rows;
}

// Row y of the texture, straightened: the pieces that cross it, transparent black elsewhere.
void convertRow(const std::vector<TexturePiece>& pieces, int w, int rows, int y, uint32_t* out) {
  std::fill(out, out + w, 0u);
  if (y < 0 || y >= rows) return;
  for (const TexturePiece& p : pieces) {
    const Bitmap* bm = p.bm;
    if (!bm || y < p.y || y >= p.y + bm->h || bm->px.size() < size_t(bm->w) * bm->h) continue;
    const int x0 = std::max(0, p.x), x1 = std::min(w, p.x + bm->w);
    if (x0 < x1) straighten(&bm->px[size_t(y - p.y) * bm->w + (x0 - p.x)], out + x0, x1 - x0);
  }
}

// The first of the left, right, upper and lower neighbours with some alpha, or 0.
inline uint32_t opaqueNeighbour(const uint32_t* row, int x, int y, int w, int h) {
  if (x > 0 && row[x - 1] >> 24) return row[x - 1];
  if (x + 1 < w && row[x + 1] >> 24) return row[x + 1];
  if (y > 0 && row[x - w] >> 24) return row[x - w];
  if (y + 1 < h && row[x + w] >> 24) return row[x + w];
  return 0;
}

// Rows y0 to y1 of a band whose first row is y0 - 1: transparent pixels take a neighbour's colour.
// Only pixels with some alpha lend their colour, and those never change here, so the order in which
// the band is filled does not matter.
void bleedIntoClear(uint32_t* band, int w, int h, int y0, int y1) {
  for (int y = y0; y < y1; y++) {
    uint32_t* row = band + size_t(y - y0 + 1) * w;
    for (int x = 0; x < w; x++) {
      if (row[x] >> 24) continue;
      if (uint32_t c = opaqueNeighbour(row, x, y, w, h)) row[x] = c & 0xFFFFFF;
    }
  }
}

template <class Band>
void convertInBands(const std::vector<TexturePiece>& pieces, int w, int h, Band band_out) {
  if (w <= 0 || h <= 0) return;
  const int rows = rowsWithPieces(pieces, h);
  // Rows y0 - 1 to y1 of the band (the outer two only as neighbours), converted.
  std::vector<uint32_t> band(size_t(std::min(kBand, h) + 2) * w);
  bool zeroed = false;
  for (int y0 = 0; y0 < h; y0 += kBand) {
    const int y1 = std::min(h, y0 + kBand);
    // Rows whose upper neighbour is already past the pieces stay transparent black.
    if (y0 > rows) {
      if (!zeroed) std::fill(band.begin(), band.end(), 0u);
      zeroed = true;
    } else {
      for (int y = y0 - 1; y <= y1; y++) convertRow(pieces, w, rows, y, &band[size_t(y - y0 + 1) * w]);
      bleedIntoClear(band.data(), w, h, y0, y1);
    }
    band_out(y0, y1 - y0, &band[size_t(w)]);
  }
}

struct SdlDisplay final : Display {
  SDL_Window* window = nullptr;
  SDL_Renderer* renderer = nullptr;
  SDL_Surface* surface = nullptr;  // headless target
  uint32_t* target_px = nullptr;   // its pixels
  bool offscreen = false;
  bool vsync = false;       // the renderer presents on the display's refresh
  double display_hz = 0;    // the current mode's rate of the window's display; 0 when SDL does not know
  // Headless frames are drawn this many times larger and averaged down: the software renderer samples
  // textures without filtering, and small text would break up otherwise.
  int ss = 1;
  std::vector<std::unique_ptr<Texture>> textures;
  std::vector<SDL_Vertex> scratch;
  std::vector<int> indices;
  std::vector<SDL_Vertex> split_verts;  // software path: big quads cut into pieces
  std::vector<int> split_indices;
  QuadBatch one;  // a standalone image goes through this

  ~SdlDisplay() override {
    for (auto& t : textures)
      if (t->native) SDL_DestroyTexture(static_cast<SDL_Texture*>(t->native));
    if (renderer) SDL_DestroyRenderer(renderer);
    if (surface) SDL_FreeSurface(surface);
    std::free(target_px);
    if (window) SDL_DestroyWindow(window);
  }

  bool headless() const override { return offscreen; }

  void upload(SDL_Texture* st, const std::vector<TexturePiece>& pieces, int w, int h) {
    convertInBands(pieces, w, h, [&](int y0, int rows, const uint32_t* px) {
      SDL_Rect r{0, y0, w, rows};
      SDL_UpdateTexture(st, &r, px, w * 4);
    });
  }

  Texture* createTexture(const Bitmap& bm) override { return createTexture({{&bm, 0, 0}}, bm.w, bm.h); }

  Texture* createTexture(const std::vector<TexturePiece>& pieces, int w, int h) override {
    auto t = std::make_unique<Texture>();
    t->w = w;
    t->h = h;
    t->iw = w ? 1.0f / w : 0;
    t->ih = h ? 1.0f / h : 0;
    SDL_Texture* st = SDL_CreateTexture(renderer, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STATIC,
                                        std::max(1, w), std::max(1, h));
    if (st) {
      SDL_SetTextureScaleMode(st, SDL_ScaleModeLinear);
      t->native = st;
      upload(st, pieces, w, h);
    } else {
      std::fprintf(stderr, "texture %dx%d: %s\n", w, h, SDL_GetError());
    }
    textures.push_back(std::move(t));
    return textures.back().get();
  }

  void updateTexture(Texture* t, const Bitmap& bm) override {
    if (!t->native || bm.w != t->w || bm.h != t->h || bm.px.size() < size_t(bm.w) * bm.h || bm.w == 0)
      return;
    upload(static_cast<SDL_Texture*>(t->native), {{&bm, 0, 0}}, bm.w, bm.h);
  }

  void releaseTexture(Texture* t) override {
    for (auto it = textures.begin(); it != textures.end(); ++it)
      if (it->get() == t) {
        if (t->native) SDL_DestroyTexture(static_cast<SDL_Texture*>(t->native));
        textures.erase(it);
        return;
      }
  }

  void drawBatch(const QuadBatch& b, const Xf& xf) {
    size_t n = b.verts.size();
    if (n < 4 || xf.alpha <= 0) return;
    if (scratch.size() < n) scratch.resize(n);
    size_t nq = n / 4;
    if (indices.size() < nq * 6) {
      size_t old = indices.size() / 6;
      indices.resize(nq * 6);
      for (size_t q = old; q < nq; q++) {
        int v = int(q * 4);
        int* o = &indices[q * 6];
        o[0] = v, o[1] = v + 1, o[2] = v + 2, o[3] = v + 2, o[4] = v + 3, o[5] = v;
      }
    }
    bool full = xf.alpha >= 1;
    for (size_t i = 0; i < n; i++) {
      const Vertex& v = b.verts[i];
      SDL_Vertex& o = scratch[i];
      o.position.x = float(xf.a * v.x + xf.c * v.y + xf.tx);
      o.position.y = float(xf.b * v.x + xf.d * v.y + xf.ty);
      o.color = SDL_Color{v.r, v.g, v.b, full ? v.a : uint8_t(v.a * xf.alpha + 0.5)};
      o.tex_coord.x = v.u;
      o.tex_coord.y = v.v;
    }
    SDL_Texture* t = b.tex ? static_cast<SDL_Texture*>(b.tex->native) : nullptr;
    if (t) SDL_SetTextureBlendMode(t, b.blend == Blend::additive ? SDL_BLENDMODE_ADD : SDL_BLENDMODE_BLEND);
    SDL_SetRenderDrawBlendMode(renderer, b.blend == Blend::additive ? SDL_BLENDMODE_ADD : SDL_BLENDMODE_BLEND);
    if (offscreen && splitBigQuads(nq)) {
      SDL_RenderGeometry(renderer, t, split_verts.data(), int(split_verts.size()), split_indices.data(),
                         int(split_indices.size()));
      return;
    }
    SDL_RenderGeometry(renderer, t, scratch.data(), int(n), indices.data(), int(nq * 6));
  }

  // SDL's software triangle filler overflows its fixed-point area on triangles of more than about a
  // thousand pixels, and drops them; a GPU draws them. Cutting such quads into pieces keeps headless
  // frames equal to what a GPU shows. Returns false (nothing to do) when every quad is small.
  bool splitBigQuads(size_t nq) {
    constexpr float kMax = 512;
    bool any = false;
    for (size_t q = 0; q < nq && !any; q++) {
      const SDL_Vertex* v = &scratch[q * 4];
      float x0 = std::min({v[0].position.x, v[1].position.x, v[2].position.x, v[3].position.x});
      float x1 = std::max({v[0].position.x, v[1].position.x, v[2].position.x, v[3].position.x});
      float y0 = std::min({v[0].position.y, v[1].position.y, v[2].position.y, v[3].position.y});
      float y1 = std::max({v[0].position.y, v[1].position.y, v[2].position.y, v[3].position.y});
      // Axis-aligned quads take SDL's rectangle path, which has no such limit.
      bool aligned = v[0].position.y == v[1].position.y && v[0].position.x == v[3].position.x;
      any = !aligned && (x1 - x0 > kMax || y1 - y0 > kMax);
    }
    if (!any) return false;
    split_verts.clear();
    split_indices.clear();
    auto lerp = [](const SDL_Vertex& a, const SDL_Vertex& b, float t) {
      SDL_Vertex o = a;
      o.position.x = a.position.x + (b.position.x - a.position.x) * t;
      o.position.y = a.position.y + (b.position.y - a.position.y) * t;
      o.tex_coord.x = a.tex_coord.x + (b.tex_coord.x - a.tex_coord.x) * t;
      o.tex_coord.y = a.tex_coord.y + (b.tex_coord.y - a.tex_coord.y) * t;
      return o;
    };
    for (size_t q = 0; q < nq; q++) {
      const SDL_Vertex* v = &scratch[q * 4];  // top-left, top-right, bottom-right, bottom-left
      if (v[0].position.y == v[1].position.y && v[0].position.x == v[3].position.x) {
        int base = int(split_verts.size());
        split_verts.insert(split_verts.end(), v, v + 4);
        split_indices.insert(split_indices.end(), {base, base + 1, base + 2, base + 2, base + 3, base});
        continue;
      }
      float w = std::max(std::hypot(v[1].position.x - v[0].position.x, v[1].position.y - v[0].position.y),
                         std::hypot(v[2].position.x - v[3].position.x, v[2].position.y - v[3].position.y));
      float h = std::max(std::hypot(v[3].position.x - v[0].position.x, v[3].position.y - v[0].position.y),
                         std::hypot(v[2].position.x - v[1].position.x, v[2].position.y - v[1].position.y));
      int cols = std::clamp(int(std::ceil(w / (kMax / 2))), 1, 64);
      int rows = std::clamp(int(std::ceil(h / (kMax / 2))), 1, 64);
      int base = int(split_verts.size());
      for (int r = 0; r <= rows; r++) {
        SDL_Vertex left = lerp(v[0], v[3], float(r) / rows), right = lerp(v[1], v[2], float(r) / rows);
        for (int c = 0; c <= cols; c++) split_verts.push_back(lerp(left, right, float(c) / cols));
      }
      for (int r = 0; r < rows; r++)
        for (int c = 0; c < cols; c++) {
          int i0 = base + r * (cols + 1) + c, i1 = i0 + 1, i3 = i0 + cols + 1, i2 = i3 + 1;
          split_indices.insert(split_indices.end(), {i0, i1, i2, i2, i3, i0});
        }
    }
    return true;
  }

  void drawLayer(const Layer& l, const Xf& parent) {
    Xf xf = parent.then(l.x, l.y, l.rot, l.sx, l.sy, l.alpha);
    if (xf.alpha <= 0) return;
    for (const Node& n : l.children) {
      switch (n.kind) {
        case Node::layer: {
          auto* c = static_cast<const Layer*>(n.p);
          if (c->visible) drawLayer(*c, xf);
          break;
        }
        case Node::image: {
          auto* im = static_cast<const Image*>(n.p);
          if (!im->visible || !im->region.tex) break;
          one.clear();
          one.tex = im->region.tex;
          one.blend = im->blend;
          one.add(*im);
          drawBatch(one, xf);
          break;
        }
        case Node::batch: {
          auto* b = static_cast<const QuadBatch*>(n.p);
          if (b->visible) drawBatch(*b, xf.then(b->x, b->y, b->rot, b->sx, b->sy, b->alpha));
          break;
        }
      }
    }
  }

  void rasterise() {
    // The offscreen stage keeps the size it was made with.
    if (offscreen) w = surface->w / ss, h = surface->h / ss;
    if (!renderer) return;
    SDL_SetRenderDrawBlendMode(renderer, SDL_BLENDMODE_NONE);
    SDL_SetRenderDrawColor(renderer, Uint8(clear_rgb >> 16), Uint8(clear_rgb >> 8), Uint8(clear_rgb), 255);
    SDL_RenderClear(renderer);
    Xf top;
    top.a = top.d = ss;
    if (root_layer.visible) drawLayer(root_layer, top);
    rasterised++;
  }

  void toggleFullScreen() override {
    if (!window) return;
    const bool full = SDL_GetWindowFlags(window) & SDL_WINDOW_FULLSCREEN_DESKTOP;
    SDL_SetWindowFullscreen(window, full ? 0 : SDL_WINDOW_FULLSCREEN_DESKTOP);
  }

  bool vsynced() const override { return vsync; }
  double refreshHz() const override { return display_hz; }

  // The window may have moved to another display, or the mode changed (full screen).
  void readRefresh() {
    SDL_DisplayMode mode{};
    const int at = SDL_GetWindowDisplayIndex(window);
    display_hz = at >= 0 && SDL_GetCurrentDisplayMode(at, &mode) == 0 ? mode.refresh_rate : 0;
  }

  void present() override {
    if (offscreen) {
      if (!pending_capture.empty()) {
        std::string p;
        p.swap(pending_capture);
        screenshot(p);
      }
      return;
    }
    // Queue the window's events for whoever polls them; only look for a close here.
    SDL_PumpEvents();
    SDL_Event e;
    if (SDL_PeepEvents(&e, 1, SDL_PEEKEVENT, SDL_QUIT, SDL_QUIT) > 0) quit_requested = true;
    int ow = 0, oh = 0;
    if (SDL_GetRendererOutputSize(renderer, &ow, &oh) == 0 && ow > 0 && oh > 0) w = ow, h = oh;
    readRefresh();
    rasterise();
    if (!pending_capture.empty()) {
      std::string p;
      p.swap(pending_capture);
      writeTarget(p);
    }
    SDL_RenderPresent(renderer);
  }

  // Reads what was last rasterised (opaque ARGB).
  bool readTarget(Bitmap& out) {
    if (offscreen) {
      out.w = w, out.h = h;
      out.px.resize(size_t(w) * h);
      const int n = ss * ss;
      for (int y = 0; y < h; y++)
        for (int x = 0; x < w; x++) {
          uint32_t r = 0, g = 0, b = 0;
          for (int j = 0; j < ss; j++) {
            const uint32_t* row = reinterpret_cast<const uint32_t*>(static_cast<const uint8_t*>(surface->pixels) +
                                                                    size_t(y * ss + j) * surface->pitch);
            for (int i = 0; i < ss; i++) {
              uint32_t p = row[x * ss + i];
              r += (p >> 16) & 255, g += (p >> 8) & 255, b += p & 255;
            }
          }
          out.px[size_t(y) * w + x] = 0xFF000000u | (r + n / 2) / n << 16 | (g + n / 2) / n << 8 | (b + n / 2) / n;
        }
      return true;
    }
    int ow = w, oh = h;
    if (SDL_GetRendererOutputSize(renderer, &ow, &oh) != 0) return false;
    out.w = ow;
    out.h = oh;
    out.px.resize(size_t(ow) * oh);
    if (SDL_RenderReadPixels(renderer, nullptr, SDL_PIXELFORMAT_ARGB8888, out.px.data(), ow * 4) != 0)
      return false;
    for (auto& p : out.px) p |= 0xFF000000u;
    return true;
  }

  bool writeTarget(const std::string& path) {
    Bitmap bm;
    return readTarget(bm) && writePng(path, bm);
  }

  bool capture(Bitmap& out) override {
    rasterise();
    return readTarget(out);
  }

  bool screenshot(const std::string& path) override {
    rasterise();
    return writeTarget(path);
  }
};

}  // namespace

std::vector<uint32_t> texturePixels(const std::vector<TexturePiece>& pieces, int w, int h) {
  std::vector<uint32_t> out(size_t(std::max(w, 0)) * std::max(h, 0));
  convertInBands(pieces, w, h, [&](int y0, int rows, const uint32_t* px) {
    std::copy(px, px + size_t(rows) * w, &out[size_t(y0) * w]);
  });
  return out;
}

std::unique_ptr<Display> makeHeadlessDisplay(int w, int h) {
  auto d = std::make_unique<SdlDisplay>();
  d->offscreen = true;
  d->w = std::max(1, w);
  d->h = std::max(1, h);
  d->ss = d->w * d->h <= 4096 * 4096 / 4 ? 2 : 1;
  // Our own zeroed pixels rather than SDL's, which it clears by hand: fresh pages from calloc cost no
  // memory until a frame is first rasterised, and most headless runs never capture one.
  const int sw = d->w * d->ss, sh = d->h * d->ss;
  d->target_px = static_cast<uint32_t*>(std::calloc(size_t(sw) * sh, 4));
  if (d->target_px)
    d->surface = SDL_CreateRGBSurfaceWithFormatFrom(d->target_px, sw, sh, 32, sw * 4, SDL_PIXELFORMAT_ARGB8888);
  if (d->surface) d->renderer = SDL_CreateSoftwareRenderer(d->surface);
  if (!d->renderer) {
    std::fprintf(stderr, "headless display: %s\n", SDL_GetError());
    return nullptr;
  }
  return d;
}

std::unique_ptr<Display> makeWindowDisplay(int w, int h, const std::string& title) {
#ifdef __EMSCRIPTEN__
  // Keys from the canvas only: the page's text fields take their own.
  SDL_SetHint(SDL_HINT_EMSCRIPTEN_KEYBOARD_ELEMENT, "#canvas");
#endif
  if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) {
    std::fprintf(stderr, "video: %s\n", SDL_GetError());
    return nullptr;
  }
  SDL_SetHint(SDL_HINT_RENDER_SCALE_QUALITY, "1");
  auto d = std::make_unique<SdlDisplay>();
  d->w = w;
  d->h = h;
#ifdef __EMSCRIPTEN__
  // The page sizes the canvas in CSS pixels; the stage is that at the device's pixel ratio.
  const Uint32 flags = SDL_WINDOW_RESIZABLE | SDL_WINDOW_ALLOW_HIGHDPI;
#else
  const Uint32 flags = SDL_WINDOW_RESIZABLE;
#endif
  d->window = SDL_CreateWindow(title.c_str(), SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, w, h, flags);
  if (!d->window) {
    std::fprintf(stderr, "window: %s\n", SDL_GetError());
    return nullptr;
  }
  d->renderer = SDL_CreateRenderer(d->window, -1, SDL_RENDERER_ACCELERATED | SDL_RENDERER_PRESENTVSYNC);
  if (!d->renderer) d->renderer = SDL_CreateRenderer(d->window, -1, SDL_RENDERER_SOFTWARE);
  if (!d->renderer) {
    std::fprintf(stderr, "renderer: %s\n", SDL_GetError());
    return nullptr;
  }
  SDL_RendererInfo info{};
  d->vsync = SDL_GetRendererInfo(d->renderer, &info) == 0 && (info.flags & SDL_RENDERER_PRESENTVSYNC);
  d->readRefresh();
  return d;
}

}  // namespace vormel
