/*
 * Keeps the text fields' focus and contents, and draws them as cairo-rasterised images in a
 * display layer. Taps, enter and removal all change focus through setFocus, and typed bytes go to
 * the focused field's text. Those calls draw nothing: render passes the overlay to the renderer,
 * which compares each shown field with its cached slot and uploads only what changed. Fields are
 * owned by `all`, while the overlay, the focus and the slots hold plain pointers to them.
 */
#include "platform/text_fields.h"

#include <cairo.h>

#include <algorithm>
#include <cmath>
#include <map>

namespace vormel {

// With no restriction, bytes from 128 up pass too, so UTF-8 text gets through byte by byte. The
// unsigned type matters here, as a signed char would make those bytes negative.
bool TextField::allows(unsigned char c) const {
  if (restrict_chars.empty()) return c >= 32 && c != 127;
  const std::string& r = restrict_chars;
  for (size_t i = 0; i < r.size(); i++) {
    unsigned char lo = static_cast<unsigned char>(r[i]);
    // A '-' makes a range only with a character on both sides; at the start or end of the list it
    // stands for itself. In "a-z0-9" the first range ends at index 2, and the skip plus the loop's
    // own step continue at '0'.
    if (i + 2 < r.size() && r[i + 1] == '-') {
      unsigned char hi = static_cast<unsigned char>(r[i + 2]);
      if (c >= lo && c <= hi) return true;
      i += 2;
    } else if (c == lo) {
      return true;
    }
  }
  return false;
}

// The pointer stays valid as `all` grows, since only the owning pointers move. The field is
// neither drawn nor touchable until it is added.
TextField* TextFields::create() {
  all.push_back(std::make_unique<TextField>());
  return all.back().get();
}

void TextFields::add(TextField* f) {
  if (!f) return;
  // Adding a field again moves it to the top instead of listing it twice.
  overlay.erase(std::remove(overlay.begin(), overlay.end(), f), overlay.end());
  overlay.push_back(f);
  f->on_overlay = true;
}

void TextFields::remove(TextField* f) {
  if (!f) return;
  if (focused == f) setFocus(nullptr);
  overlay.erase(std::remove(overlay.begin(), overlay.end(), f), overlay.end());
  f->on_overlay = false;
}

void TextFields::setFocus(TextField* f) {
  if (f == focused) return;
  TextField* old = focused;
  // Focus is cleared before the callback runs, so focusOut already sees no focused field.
  focused = nullptr;
  if (old) {
    old->focused = false;
    if (old->focusOut) old->focusOut();
  }
  if (f && f->editable) {
    focused = f;
    f->focused = true;
    if (f->focusIn) f->focusIn();
  }
  // Told only when editing as a whole starts or stops; moving straight from one field to another
  // leaves the keyboard as it is.
  if (editing && (old != nullptr) != (focused != nullptr)) editing(focused != nullptr);
}

bool TextFields::touch(double x, double y) {
  // Front to back, so the topmost of overlapping fields takes the touch.
  for (size_t i = overlay.size(); i-- > 0;) {
    TextField* f = overlay[i];
    if (!f->visible || !f->editable) continue;
    double x0 = f->tx, y0 = f->ty, x1 = f->tx + f->tw, y1 = f->ty + f->th;
    if (f->backdrop.w > 0) {
      double hw = f->backdrop.w * f->backdrop_scale / 2, hh = f->backdrop.h * f->backdrop_scale / 2;
      // A backdrop widens the target beyond the text box. With tx -96 and tw 192, a backdrop 440
      // pixels wide at scale 0.5 extends it to -110..110, so a tap 100 units right of the origin
      // still hits.
      x0 = std::min(x0, -hw), x1 = std::max(x1, hw), y0 = std::min(y0, -hh), y1 = std::max(y1, hh);
    }
    double s = f->scale > 0 ? f->scale : 1;
    double lx = (x - f->x) / s, ly = (y - f->y) / s;
    if (lx >= x0 && lx <= x1 && ly >= y0 && ly <= y1) {
      setFocus(f);
      return true;
    }
  }
  setFocus(nullptr);
  return false;
}

void TextFields::typeText(const std::string& bytes) {
  if (!focused) return;
  for (unsigned char c : bytes)
    if (focused->allows(c)) focused->text.push_back(static_cast<char>(c));
}

void TextFields::backspace() {
  if (focused && !focused->text.empty()) focused->text.pop_back();
}

void TextFields::enter() { setFocus(nullptr); }

double TextFields::lineHeight(const std::string& font, double size) const {
  return renderer ? renderer->lineHeight(font, size) : size * 1.15;
}

void TextFields::render(double now_ms) {
  if (renderer) renderer->render(overlay, now_ms);
}

namespace {

// A cairo context over a fresh transparent bitmap (premultiplied ARGB, as textures take it).
struct Paint {
  Bitmap bm;
  cairo_surface_t* s = nullptr;
  cairo_t* cr = nullptr;
  Paint(int w, int h) {
    bm.w = std::max(1, w), bm.h = std::max(1, h);
    bm.px.assign(size_t(bm.w) * bm.h, 0);
    // The surface draws straight into bm.px, so the pixels must be allocated first and not resized
    // while it is in use.
    s = cairo_image_surface_create_for_data(reinterpret_cast<unsigned char*>(bm.px.data()), CAIRO_FORMAT_ARGB32,
                                            bm.w, bm.h, bm.w * 4);
    cr = cairo_create(s);
  }
  ~Paint() {
    cairo_destroy(cr);
    cairo_surface_destroy(s);
  }
  Bitmap take() {
    // Flushing completes pending drawing before the pixels are moved out. Nothing may be painted
    // afterwards, because the buffer then belongs to the caller.
    cairo_surface_flush(s);
    return std::move(bm);
  }
};

struct OverlayRenderer final : TextFieldRenderer {
  explicit OverlayRenderer(Display* d) : d(d) {}
  Display* d;
  Layer* layer = nullptr;
  Texture* white = nullptr;
  // What one field has on the display, kept between frames. text_w and shift are in container
  // units, raster_scale in bitmap pixels per unit.
  struct Slot {
    Texture* back = nullptr;
    int back_version = -1;
    Image* back_im = nullptr;
    Texture* text = nullptr;
    std::string text_key;
    double raster_scale = 1, text_w = 0, shift = 0;
    Image* text_im = nullptr;
    Image* caret = nullptr;
  };
  std::map<TextField*, Slot> slots;
  std::map<std::pair<std::string, double>, double> line_heights;

  double lineHeight(const std::string& font, double size) override {
    auto key = std::make_pair(font, size);
    auto it = line_heights.find(key);
    if (it != line_heights.end()) return it->second;
    Paint p(1, 1);
    cairo_select_font_face(p.cr, font.c_str(), CAIRO_FONT_SLANT_NORMAL, CAIRO_FONT_WEIGHT_NORMAL);
    cairo_set_font_size(p.cr, size);
    cairo_font_extents_t fe;
    cairo_font_extents(p.cr, &fe);
    double h = fe.ascent + fe.descent;
    line_heights[key] = h;
    return h;
  }

  // Reuses the texture when the size is unchanged, otherwise releases it. The caller must store
  // the result and renew the image's region, since the old pointer may be gone.
  Texture* replace(Texture* old, const Bitmap& bm) {
    if (old && old->w == bm.w && old->h == bm.h) {
      d->updateTexture(old, bm);
      return old;
    }
    if (old) d->releaseTexture(old);
    return d->createTexture(bm);
  }

  void drawText(TextField& f, Slot& s) {
    // Rasterised at the container's current scale; later zooms scale the picture.
    double rs = std::max(0.25, f.scale);
    // Focus is part of the key because it changes which end of a long text shows. The separator
    // keeps digits in the text from running into the scale.
    const std::string key = f.text + '\x01' + std::to_string(rs) + (f.focused ? "f" : "");
    if (key == s.text_key && s.text) return;
    s.text_key = key;
    s.raster_scale = rs;
    int w = int(std::ceil(f.tw * rs)), h = int(std::ceil(f.th * rs));
    Paint p(w, h);
    cairo_select_font_face(p.cr, f.font.c_str(), CAIRO_FONT_SLANT_NORMAL, CAIRO_FONT_WEIGHT_NORMAL);
    cairo_set_font_size(p.cr, f.size * rs);
    cairo_font_extents_t fe;
    cairo_font_extents(p.cr, &fe);
    cairo_text_extents_t te;
    cairo_text_extents(p.cr, f.text.c_str(), &te);
    const double gutter = 2 * rs;
    // The advance, unlike the inked width, counts trailing spaces, so the caret moves when a space
    // is typed.
    double tw = te.x_advance;
    // A long text shows its end while it is edited, its start otherwise, as native fields do.
    double shift = 0;
    // The shift moves the text left of the gutter. At scale 1 in a box 200 wide, a centred text of
    // 100 gets -48 and starts at 50; a focused text of 250 gets 54 and ends at 198, just inside
    // the right gutter.
    if (f.centred) shift = -(w - tw) / 2 + gutter;
    else if (f.focused && tw > w - 2 * gutter) shift = tw - (w - 2 * gutter);
    s.shift = shift / rs;
    s.text_w = tw / rs;
    cairo_rectangle(p.cr, 0, 0, w, h);
    cairo_clip(p.cr);
    cairo_move_to(p.cr, gutter - shift, gutter + fe.ascent);
    cairo_set_source_rgb(p.cr, ((f.color >> 16) & 255) / 255.0, ((f.color >> 8) & 255) / 255.0,
                         (f.color & 255) / 255.0);
    cairo_show_text(p.cr, f.text.c_str());
    s.text = replace(s.text, p.take());
    if (!s.text_im) s.text_im = d->addImage(layer, wholeRegion(s.text));
    s.text_im->region = wholeRegion(s.text);
  }

  void render(const std::vector<TextField*>& overlay, double now_ms) override {
    if (!d) return;
    if (!layer) {
      layer = d->addLayer(d->root());
      Bitmap wb;
      wb.w = wb.h = 2;
      wb.px.assign(4, 0xFFFFFFFFu);
      white = d->createTexture(wb);
    }
    // Above whatever the game added since, in stage pixels.
    d->attach(d->root(), layer);
    Layer* root = d->root();
    layer->sx = root->sx != 0 ? 1 / root->sx : 1;
    layer->sy = root->sy != 0 ? 1 / root->sy : 1;
    // Slots outlive a field's time on the overlay, so everything is hidden first and only fields
    // drawn this frame are shown again.
    for (auto& [f, s] : slots) {
      if (s.back_im) s.back_im->visible = false;
      if (s.text_im) s.text_im->visible = false;
      if (s.caret) s.caret->visible = false;
    }
    for (TextField* fp : overlay) {
      TextField& f = *fp;
      if (!f.visible) continue;
      Slot& s = slots[fp];
      // Keep the overlay's own order: re-attach back to front.
      if (f.backdrop.w > 0) {
        if (s.back_version != f.backdrop_version || !s.back) {
          s.back = replace(s.back, f.backdrop);
          s.back_version = f.backdrop_version;
          if (!s.back_im) s.back_im = d->addImage(layer, wholeRegion(s.back));
          s.back_im->region = wholeRegion(s.back);
        }
        Image& b = *s.back_im;
        d->attach(layer, &b);
        b.visible = true;
        b.px = f.backdrop.w / 2.0, b.py = f.backdrop.h / 2.0;
        b.x = f.x, b.y = f.y;
        b.sx = b.sy = f.backdrop_scale * f.scale;
        b.alpha = f.alpha;
      }
      drawText(f, s);
      Image& t = *s.text_im;
      d->attach(layer, &t);
      t.visible = true;
      t.px = t.py = 0;
      // Differs from 1 when the raster scale hit its floor: a field at scale 0.1 is rasterised at
      // 0.25 and drawn at 0.4.
      double k = f.scale / s.raster_scale;
      t.x = f.x + f.tx * f.scale, t.y = f.y + f.ty * f.scale;
      t.sx = t.sy = k;
      t.alpha = f.alpha * f.text_alpha;
      // The caret shows for the first half of each 1060 ms period.
      if (f.focused && std::fmod(now_ms, 1060) < 530) {
        if (!s.caret) s.caret = d->addImage(layer, wholeRegion(white));
        Image& c = *s.caret;
        d->attach(layer, &c);
        c.visible = true;
        double cx = std::min(f.tw - 2, 2 + s.text_w - s.shift);
        c.x = f.x + (f.tx + cx) * f.scale;
        c.y = f.y + (f.ty + 2) * f.scale;
        c.sx = 0.6 * f.scale;
        // Divided by 2 because the white tile is 2 pixels high: a 22-unit box gets an 18-unit
        // caret.
        c.sy = (f.th - 4) * f.scale / 2;
        c.tint = f.color;
        c.alpha = f.alpha;
      }
    }
  }
};

}  // namespace

// The display is borrowed and must outlive the renderer. With a null one render does nothing,
// while line heights still work.
std::unique_ptr<TextFieldRenderer> makeOverlayRenderer(Display* display) {
  return std::make_unique<OverlayRenderer>(display);
}

}  // namespace vormel
