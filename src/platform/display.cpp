/*
 * Builds and rearranges the display tree, and turns bitmaps into PNG files. Each node is owned
 * through a unique_ptr in its type's list, so the raw pointers held by callers and by the tree
 * stay valid as those lists grow. Detaching only unlinks a node and frees nothing. For a PNG,
 * writePng checks the bitmap, toStraightRgba undoes the premultiplied alpha, and writePngRgba
 * encodes the bytes.
 */
#include "platform/display.h"

#include <algorithm>

#define STB_IMAGE_WRITE_STATIC
#define STB_IMAGE_WRITE_IMPLEMENTATION
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"
#pragma GCC diagnostic ignored "-Wunused-function"
#include <stb/stb_image_write.h>
#pragma GCC diagnostic pop

namespace vormel {

Display::~Display() = default;

void VertexList::grow(size_t n) {
  std::unique_ptr<Vertex[]> more(new Vertex[n]);
  // Only the vertices in use are copied; pointers from an earlier append() or data() dangle once
  // buf is replaced.
  if (len) std::copy(buf.get(), buf.get() + len, more.get());
  buf = std::move(more);
  cap = n;
}

static void insertChild(Layer* parent, Node n, int at) {
  auto& c = parent->children;
  if (at >= 0 && size_t(at) < c.size())
    c.insert(c.begin() + at, n);
  else
    c.push_back(n);
}

Layer* Display::addLayer(Layer* parent, int at) {
  layers.push_back(std::make_unique<Layer>());
  Layer* l = layers.back().get();
  l->parent = parent;
  insertChild(parent, Node{Node::layer, l}, at);
  return l;
}

Image* Display::addImage(Layer* parent, const Region& r, int at) {
  images.push_back(std::make_unique<Image>());
  Image* im = images.back().get();
  im->region = r;
  insertChild(parent, Node{Node::image, im}, at);
  return im;
}

QuadBatch* Display::addBatch(Layer* parent, Texture* tex, Blend blend, int at) {
  batches.push_back(std::make_unique<QuadBatch>());
  QuadBatch* b = batches.back().get();
  b->tex = tex;
  b->blend = blend;
  insertChild(parent, Node{Node::batch, b}, at);
  return b;
}

Image* Display::newImage(const Region& r) {
  images.push_back(std::make_unique<Image>());
  images.back()->region = r;
  return images.back().get();
}

void Display::attach(Layer* parent, Image* im, int at) {
  // Unlinking first keeps the image from appearing twice here, and `at` then counts without it:
  // moving A to 1 in A, B, C gives B, A, C. An image has no parent pointer, so other layers are
  // not searched.
  detach(parent, im);
  insertChild(parent, Node{Node::image, im}, at);
}

void Display::detach(Layer* parent, void* node) {
  auto& c = parent->children;
  c.erase(std::remove_if(c.begin(), c.end(), [&](const Node& n) { return n.p == node; }), c.end());
}

void Display::attach(Layer* parent, Layer* child, int at) {
  if (child->parent) detach(child->parent, child);
  child->parent = parent;
  insertChild(parent, Node{Node::layer, child}, at);
}

std::vector<uint8_t> toStraightRgba(const Bitmap& bm) {
  std::vector<uint8_t> out(size_t(bm.w) * bm.h * 4);
  for (size_t i = 0; i < bm.px.size() && i * 4 < out.size(); i++) {
    uint32_t p = bm.px[i];
    uint32_t a = p >> 24, r = (p >> 16) & 255, g = (p >> 8) & 255, b = p & 255;
    // Division with rounding: alpha 128 and red 64 give (16320 + 64) / 128 = 128. Alpha 0 would
    // divide by zero and 255 changes nothing, so both skip it; min caps a channel larger than its
    // alpha.
    if (a && a < 255) {
      r = std::min(255u, (r * 255 + a / 2) / a);
      g = std::min(255u, (g * 255 + a / 2) / a);
      b = std::min(255u, (b * 255 + a / 2) / a);
    }
    out[i * 4] = uint8_t(r);
    out[i * 4 + 1] = uint8_t(g);
    out[i * 4 + 2] = uint8_t(b);
    out[i * 4 + 3] = uint8_t(a);
  }
  return out;
}

bool writePng(const std::string& path, const Bitmap& bm) {
  if (bm.w <= 0 || bm.h <= 0 || bm.px.size() < size_t(bm.w) * bm.h) return false;
  auto rgba = toStraightRgba(bm);
  return writePngRgba(path, bm.w, bm.h, rgba.data());
}

bool writePngRgba(const std::string& path, int w, int h, const uint8_t* rgba) {
  return stbi_write_png(path.c_str(), w, h, 4, rgba, w * 4) != 0;
}

}  // namespace vormel
