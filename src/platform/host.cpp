/*
 * Stands in for a phone's rating, sharing and advert services on the desktop, mostly by writing to
 * the log what would happen. The rating prompt is the one part with a picture: ratePrompt stores
 * the labels, drawPanel paints the panel with cairo and records the button boxes in stage pixels,
 * render places it each frame, and touch tests taps against the same boxes. drawPanel runs again
 * from render when the stage size changes, so picture and boxes stay in step.
 */
#include "platform/host.h"

#include <cairo.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "platform/display.h"
#include "platform/platform.h"

namespace vormel {

namespace {

// Takes 0xRRGGBB: 0x3E8E62 becomes about 0.24, 0.56 and 0.38.
void rgb(cairo_t* cr, uint32_t c, double a = 1) {
  cairo_set_source_rgba(cr, ((c >> 16) & 255) / 255.0, ((c >> 8) & 255) / 255.0, (c & 255) / 255.0, a);
}

void roundRect(cairo_t* cr, double x, double y, double w, double h, double r) {
  // Without a new sub-path, cairo would draw a line from the current point, such as the end of the
  // last text, to the first arc.
  cairo_new_sub_path(cr);
  cairo_arc(cr, x + w - r, y + r, r, -M_PI / 2, 0);
  cairo_arc(cr, x + w - r, y + h - r, r, 0, M_PI / 2);
  cairo_arc(cr, x + r, y + h - r, r, M_PI / 2, M_PI);
  cairo_arc(cr, x + r, y + r, r, M_PI, 3 * M_PI / 2);
  cairo_close_path(cr);
}

// Greedy word wrap of one paragraph per line feed.
std::vector<std::string> wrapLines(cairo_t* cr, const std::string& text, double max_w) {
  std::vector<std::string> out;
  size_t start = 0;
  // The <= keeps empty paragraphs: "a\n\nb" gives three lines, and an empty text gives one empty
  // line. The caller's panel height counts them all.
  while (start <= text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    std::string para = text.substr(start, end - start), line;
    size_t i = 0;
    while (i <= para.size()) {
      size_t sp = para.find(' ', i);
      if (sp == std::string::npos) sp = para.size();
      std::string word = para.substr(i, sp - i);
      std::string trial = line.empty() ? word : line + " " + word;
      cairo_text_extents_t te;
      cairo_text_extents(cr, trial.c_str(), &te);
      // A single word wider than max_w is not split; it gets a line of its own and sticks out.
      // Widths depend on the font set on cr, which must match the one used for drawing.
      if (te.x_advance > max_w && !line.empty()) {
        out.push_back(line);
        line = word;
      } else {
        line = trial;
      }
      i = sp + 1;
    }
    out.push_back(line);
    start = end + 1;
  }
  return out;
}

struct DesktopHost final : HostServices {
  DesktopHost(Display* d, Log* log, bool prompts, std::function<bool(const std::string&)> clip)
      : d(d), log(log), prompts(prompts), clipboard(std::move(clip)) {}
  Display* d;
  Log* log;
  bool prompts;
  std::function<bool(const std::string&)> clipboard;
  bool version_rated = false;
  // Indexed by network number, 0 or 1.
  bool ads_ready[2] = {false, false};
  // The prompt panel, stage pixels.
  bool prompt_up = false;
  std::array<std::string, 3> labels;
  double px = 0, py = 0, pw = 0, ph = 0;
  struct Box { double x, y, w, h; };
  std::array<Box, 3> boxes{};
  // The display makes these on the first drawPanel; until then they are null and render does
  // nothing.
  Layer* layer = nullptr;
  Image* panel = nullptr;
  Texture* panel_tex = nullptr;
  Image* shade = nullptr;
  Texture* white = nullptr;
  std::string shown_title, shown_message;  // the prompt up, drawn again when the stage changes size
  int drawn_w = 0, drawn_h = 0;

  void say(const std::string& s) {
    if (log) log->line(s);
  }

  bool rateSupported() override { return prompts; }
  void rateCreate(const std::string& store_id, const std::string& title, const std::string& message) override {
    say("rating: prompt created, \"" + title + "\"");
  }
  void rateTestMode() override { say("rating: test mode"); }
  void rateAutoPromptOff() override {}
  void rateOnInvoke() override {}
  void rateNow() override { say("rating: a phone would open the store's rating page now"); }
  bool rateVersionRated() override { return version_rated; }

  void ratePrompt(const std::string& title, const std::string& message,
                  const std::array<std::string, 3>& l) override {
    std::string text = message;
    std::replace(text.begin(), text.end(), '\n', ' ');
    say("rating: prompt \"" + title + "\" shown: " + text);
    // The labels must be stored before drawPanel, which reads them. Line feeds are flattened for
    // the log alone; the panel gets the message with its breaks.
    labels = l;
    prompt_up = true;
    if (d) drawPanel(title, message);
  }

  void drawPanel(const std::string& title, const std::string& message) {
    shown_title = title, shown_message = message;
    drawn_w = d->w, drawn_h = d->h;
    // A stage 480 high gives 1, 960 gives 2, and anything under 240 stays at 0.5.
    const double u = std::max(0.5, d->h / 480.0);  // one unit as the game's, so it reads alike at any size
    pw = std::min(440 * u, d->w - 20.0);
    const double pad = 18 * u, bh = 34 * u, gap = 8 * u;
    // Text can be measured only with a cairo context, and the bitmap's height depends on the
    // number of lines, so a one-pixel surface serves for wrapping first.
    cairo_surface_t* probe = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 1, 1);
    cairo_t* pc = cairo_create(probe);
    cairo_select_font_face(pc, "Arial", CAIRO_FONT_SLANT_NORMAL, CAIRO_FONT_WEIGHT_NORMAL);
    cairo_set_font_size(pc, 14 * u);
    auto lines = wrapLines(pc, message, pw - 2 * pad);
    cairo_destroy(pc);
    cairo_surface_destroy(probe);
    const double title_h = 30 * u, line_h = 19 * u;
    // On an 800 by 480 stage with two lines: 18 + 30 + 38 + 18 + 102 + 16 + 18 = 240 high, 440
    // wide, placed at 180, 120.
    ph = pad + title_h + lines.size() * line_h + pad + 3 * bh + 2 * gap + pad;
    px = std::floor((d->w - pw) / 2), py = std::floor((d->h - ph) / 2);
    Bitmap bm;
    bm.w = int(std::ceil(pw)), bm.h = int(std::ceil(ph));
    bm.px.assign(size_t(bm.w) * bm.h, 0);
    // Cairo draws straight into bm's pixels, which must not be resized while the surface lives.
    // Zeroed pixels leave the corners outside the rounding transparent.
    cairo_surface_t* s = cairo_image_surface_create_for_data(reinterpret_cast<unsigned char*>(bm.px.data()),
                                                             CAIRO_FORMAT_ARGB32, bm.w, bm.h, bm.w * 4);
    cairo_t* cr = cairo_create(s);
    roundRect(cr, 1, 1, pw - 2, ph - 2, 14 * u);
    cairo_pattern_t* g = cairo_pattern_create_linear(0, 0, 0, ph);
    cairo_pattern_add_color_stop_rgba(g, 0, 0.16, 0.18, 0.27, 0.97);
    cairo_pattern_add_color_stop_rgba(g, 1, 0.08, 0.09, 0.15, 0.97);
    cairo_set_source(cr, g);
    // Keeps the path, so the outline below follows the same shape.
    cairo_fill_preserve(cr);
    cairo_pattern_destroy(g);
    rgb(cr, 0x8C9BD6, 0.8);
    cairo_set_line_width(cr, 2 * u);
    cairo_stroke(cr);
    cairo_select_font_face(cr, "Arial", CAIRO_FONT_SLANT_NORMAL, CAIRO_FONT_WEIGHT_BOLD);
    cairo_set_font_size(cr, 20 * u);
    cairo_text_extents_t te;
    cairo_text_extents(cr, title.c_str(), &te);
    rgb(cr, 0xFFFFFF);
    cairo_move_to(cr, (pw - te.x_advance) / 2, pad + 20 * u);
    cairo_show_text(cr, title.c_str());
    cairo_select_font_face(cr, "Arial", CAIRO_FONT_SLANT_NORMAL, CAIRO_FONT_WEIGHT_NORMAL);
    cairo_set_font_size(cr, 14 * u);
    rgb(cr, 0xDDE3FF);
    double y = pad + title_h;
    for (auto& l : lines) {
      cairo_move_to(cr, pad, y + 14 * u);
      cairo_show_text(cr, l.c_str());
      y += line_h;
    }
    y += pad;
    for (int i = 0; i < 3; i++) {
      Box b{pad, y + i * (bh + gap), pw - 2 * pad, bh};
      // Drawing uses panel coordinates, touch uses stage ones, hence the added px and py. In the
      // example above the first button is drawn at 18, 104 and tapped at 198, 224.
      boxes[i] = Box{px + b.x, py + b.y, b.w, b.h};
      roundRect(cr, b.x, b.y, b.w, b.h, bh / 2);
      rgb(cr, i == 0 ? 0x3E8E62 : 0x3A4562);
      cairo_fill(cr);
      cairo_set_font_size(cr, 15 * u);
      cairo_text_extents(cr, labels[i].c_str(), &te);
      rgb(cr, 0xFFFFFF);
      cairo_move_to(cr, b.x + (b.w - te.x_advance) / 2, b.y + b.h / 2 + 5 * u);
      cairo_show_text(cr, labels[i].c_str());
    }
    cairo_destroy(cr);
    cairo_surface_flush(s);
    cairo_surface_destroy(s);
    // The old texture goes before the new one is made, so panel's region is out of date until it
    // is set again at the end of this method; nothing may be drawn in between.
    if (panel_tex) d->releaseTexture(panel_tex);
    panel_tex = d->createTexture(bm);
    // Built once; later calls just swap the panel's texture.
    if (!layer) {
      layer = d->addLayer(d->root());
      Bitmap wb;
      wb.w = wb.h = 2;
      wb.px.assign(4, 0xFFFFFFFFu);
      white = d->createTexture(wb);
      shade = d->addImage(layer, wholeRegion(white));
      panel = d->addImage(layer, wholeRegion(panel_tex));
    }
    panel->region = wholeRegion(panel_tex);
  }

  bool touch(double x, double y) override {
    if (!prompt_up) return false;
    // A tap on the panel but beside the buttons is taken and leaves the prompt up; one outside the
    // panel returns false.
    bool inside = x >= px && x <= px + pw && y >= py && y <= py + ph;
    for (int i = 0; i < 3; i++) {
      const Box& b = boxes[i];
      if (x < b.x || x > b.x + b.w || y < b.y || y > b.y + b.h) continue;
      // Cleared before rated is called, so a prompt opened from that callback would stay up.
      prompt_up = false;
      say("rating: \"" + labels[i] + "\" chosen");
      if (i == 0) {
        // Counts as rating; a phone would open the store here.
        say("rating: the player chose to rate (nothing opens on this host)");
        version_rated = true;
        if (rated) rated();
      }
      return true;
    }
    return inside;
  }

  void render(double) override {
    if (!d || !layer) return;
    // Full screen or a resize: the panel is laid out for the new stage, centred again.
    if (prompt_up && (d->w != drawn_w || d->h != drawn_h)) drawPanel(shown_title, shown_message);
    d->attach(d->root(), layer);
    Layer* root = d->root();
    // Cancels the root's scale, so the layer works in plain stage pixels, as the boxes do: a root
    // scale of 2 gives 0.5 here. A zero scale falls back to 1 instead of dividing.
    layer->sx = root->sx != 0 ? 1 / root->sx : 1;
    layer->sy = root->sy != 0 ? 1 / root->sy : 1;
    layer->visible = prompt_up;
    shade->x = shade->y = 0;
    // The white texture is 2 by 2, so half the stage size as scale covers the whole stage: 800 / 2
    // = 400, times 2 is 800.
    shade->sx = d->w / 2.0, shade->sy = d->h / 2.0;
    shade->tint = 0x000000, shade->alpha = 0.35;
    panel->x = px, panel->y = py;
  }

  bool shareSupported() override { return true; }
  void shareText(const std::string& text) override {
    // An empty clipboard function or a failed copy still logs the text, worded as a phone's share.
    bool copied = clipboard && clipboard(text);
    say(std::string("share: ") + (copied ? "copied to the clipboard: " : "a phone would share: ") + text);
  }

  void adsInit(std::function<void(bool)> done) override {
    say("ads: extension set up (stand-in)");
    // Called before adsInit returns, so the caller must be ready for the answer by then.
    if (done) done(true);
  }
  void adInit(int network, const std::string&, const std::string&) override {
    if (network < 0 || network > 1) return;
    ads_ready[network] = true;
    say(std::string("ads: network ") + (network == 0 ? "A" : "B") + " ready (stand-in)");
  }
  // The range is tested before the array is read. Once set, a network stays ready, also after
  // adShow.
  bool adReady(int network) override { return network >= 0 && network <= 1 && ads_ready[network]; }
  void adShow(int network) override {
    say(std::string("ads: network ") + (network == 0 ? "A" : "B") + " would show a full-screen advert now");
  }
};

}  // namespace

// The host keeps display and log as plain pointers, so both must outlive it. Either may be null:
// without a log nothing is written, and without a display no panel is drawn.
std::unique_ptr<HostServices> makeDesktopHost(Display* display, Log* log, bool prompts,
                                              std::function<bool(const std::string&)> clipboard) {
  return std::make_unique<DesktopHost>(display, log, prompts, std::move(clipboard));
}

}  // namespace vormel
