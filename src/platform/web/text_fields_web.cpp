// The text fields as <input> elements above the canvas. Each frame the inputs follow their fields'
// rectangles (stage pixels to the page's CSS pixels), and what the player did in them (focus, typing,
// Enter) goes back into the fields, filtered as typed keys are on the desktop.
#include <emscripten.h>

#include <algorithm>
#include <cmath>
#include <map>

#include "platform/text_fields.h"
#include "platform/web/web.h"

namespace vormel {
namespace {

// Line height of the fields' sans face (ascent plus descent of Liberation Sans, which the desktop's
// "Arial" is), so the fields lay out as on the desktop.
constexpr double kLineHeight = 1.1171875;

// Reads what happened to input `i` since the last look: bit 0 focus came, bit 1 focus went, bit 2 the
// value changed (then written to `buf`), bit 3 Enter.
EM_JS(int, vormel_input_poll, (int i, char* buf, int cap), {
  var f = Module.vormelInputs && Module.vormelInputs[i];
  if (!f) return 0;
  var r = f.flags;
  f.flags = 0;
  if (r & 4) stringToUTF8(f.el.value, buf, cap);
  return r;
});

EM_JS(void, vormel_input_place,
      (int i, double x, double y, double w, double h, double font_px, int rgb, double alpha, int shown,
       int focused, const char* text, int text_changed),
      {
        var inputs = Module.vormelInputs || (Module.vormelInputs = []);
        var f = inputs[i];
        if (!f) {
          var el = document.createElement("input");
          el.type = "text";
          el.className = "vormel-field";
          el.autocomplete = "off";
          el.spellcheck = false;
          el.setAttribute("autocapitalize", "off");
          el.setAttribute("enterkeyhint", "done");
          el.id = "vormel-field-" + i;
          f = inputs[i] = {el : el, flags : 0};
          el.addEventListener("focus", function() { f.flags |= 1; });
          el.addEventListener("blur", function() { f.flags |= 2; });
          el.addEventListener("input", function() { f.flags |= 4; });
          el.addEventListener("keydown", function(e) {
            if (e.key === "Enter") { f.flags |= 8; el.blur(); }
            e.stopPropagation();
          });
          (document.getElementById("stage") || document.body).appendChild(el);
        }
        var el = f.el;
        var canvas = Module.canvas;
        // Stage pixels to CSS pixels of the page.
        var k = canvas && canvas.width ? canvas.getBoundingClientRect().width / canvas.width : 1;
        var st = el.style;
        st.display = shown ? "block" : "none";
        st.left = (x * k) + "px";
        st.top = (y * k) + "px";
        st.width = (w * k) + "px";
        st.height = (h * k) + "px";
        st.fontSize = (font_px * k) + "px";
        st.color = "#" + (0x1000000 + rgb).toString(16).slice(1);
        st.opacity = alpha;
        if (text_changed) {
          var t = UTF8ToString(text);
          if (el.value !== t) el.value = t;
        }
        if (!shown && document.activeElement === el) el.blur();
        if (shown && !focused && document.activeElement === el && !(f.flags & 1)) el.blur();
      });

struct InputRenderer final : TextFieldRenderer {
  InputRenderer(Display* d, TextFields* tfs) : d(d), tfs(tfs) {}
  Display* d;
  TextFields* tfs;
  Layer* layer = nullptr;
  struct Slot {
    int index = 0;
    Texture* back = nullptr;
    Image* back_im = nullptr;
    int back_version = -1;
    std::string shown_text;
    bool placed = false;
  };
  std::map<TextField*, Slot> slots;

  double lineHeight(const std::string&, double size) override { return size * kLineHeight; }

  Slot& slotOf(TextField* f) {
    auto it = slots.find(f);
    if (it != slots.end()) return it->second;
    Slot& s = slots[f];
    s.index = int(slots.size()) - 1;
    return s;
  }

  // What the player did in the input, into the field.
  void takeInput(TextField& f, Slot& s) {
    char buf[1024];
    const int flags = vormel_input_poll(s.index, buf, sizeof buf);
    if ((flags & 1) && !f.focused) tfs->setFocus(&f);
    if (flags & 4) {
      std::string typed;
      for (const char* p = buf; *p; p++)
        if (f.allows(static_cast<unsigned char>(*p))) typed += *p;
      f.text = typed;
      // A character the field refuses is taken out of the input again.
      if (typed != buf) s.shown_text.clear();
      else s.shown_text = typed;
    }
    if ((flags & 8) && f.focused) tfs->enter();
    else if ((flags & 2) && f.focused && !(flags & 1)) tfs->setFocus(nullptr);
  }

  void drawBackdrop(TextField& f, Slot& s) {
    if (f.backdrop.w <= 0) return;
    if (s.back_version != f.backdrop_version || !s.back) {
      if (s.back) d->releaseTexture(s.back);
      s.back = d->createTexture(f.backdrop);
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

  void render(const std::vector<TextField*>& overlay, double) override {
    if (!d) return;
    if (!layer) layer = d->addLayer(d->root());
    d->attach(d->root(), layer);
    Layer* root = d->root();
    layer->sx = root->sx != 0 ? 1 / root->sx : 1;
    layer->sy = root->sy != 0 ? 1 / root->sy : 1;
    for (auto& [f, s] : slots)
      if (s.back_im) s.back_im->visible = false;
    std::vector<TextField*> shown;
    for (TextField* fp : overlay) {
      TextField& f = *fp;
      Slot& s = slotOf(fp);
      takeInput(f, s);
      if (!f.visible || !f.on_overlay) continue;
      shown.push_back(fp);
      drawBackdrop(f, s);
      const bool changed = !s.placed || s.shown_text != f.text;
      s.shown_text = f.text;
      s.placed = true;
      vormel_input_place(s.index, f.x + f.tx * f.scale, f.y + f.ty * f.scale, f.tw * f.scale, f.th * f.scale,
                         f.size * f.scale, int(f.color & 0xFFFFFF), f.alpha * f.text_alpha, 1, f.focused,
                         f.text.c_str(), changed);
    }
    // Fields off the overlay or hidden: their inputs go too.
    for (auto& [f, s] : slots)
      if (std::find(shown.begin(), shown.end(), f) == shown.end() && s.placed)
        vormel_input_place(s.index, 0, 0, 0, 0, 0, 0, 0, 0, 0, "", 0);
  }
};

}  // namespace

std::unique_ptr<TextFieldRenderer> makeInputRenderer(Display* display, TextFields* fields) {
  return std::make_unique<InputRenderer>(display, fields);
}

}  // namespace vormel
