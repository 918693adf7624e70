// Layout, the button registry, the text fields, the title and final screens and the play flow.
//
// Index of this file:
//   pictures          the pill, its drop shadow and the field backdrop, drawn at start-up
//   display nodes     layers, images and batches, with stand-ins when there is no display (tests)
//   buttons           the registry: make, enable, disable, show, bounds; the brightness fades
//   text fields       the nickname and victory fields and their fade with the title
//   app lifecycle     foreground and background
//   screens           building the title, final and skin screens, and the layout for a screen size
//   play flow         play and rate taps, the title zooming away, the final screen, the way back
//   title extras      the control-mode and sound buttons, and a resized window
#include <algorithm>
#include <charconv>
#include <cmath>

#include "core/util.h"
#include "game/main.h"
#include "platform/host.h"
#include "render/pictures.h"

namespace vormel {

// ---- pictures

namespace {

// 480 / h × h may land a hair above a whole number; ceil must not make that one unit more.
double wholeUp(double v) { return std::ceil(v - 1e-9); }

// A pill between two semicircular ends, each end drawn with `pts` points.
void pillPath(Canvas& c, double cx, double cy, double len, double d, int pts) {
  const double r = d / 2;
  c.newPath();
  for (int i = 0; i < pts; i++) {
    double a = -kPi / 2 + kPi * i / (pts - 1);
    c.lineTo(cx + len / 2 + r * std::cos(a), cy + r * std::sin(a));
  }
  for (int i = 0; i < pts; i++) {
    double a = kPi / 2 + kPi * i / (pts - 1);
    c.lineTo(cx - len / 2 + r * std::cos(a), cy + r * std::sin(a));
  }
  c.closePath();
}

// A black shadow of the picture's shape beneath it, moved down by `dist` pixels and blurred.
Bitmap withDropShadow(const Bitmap& pic, double dist, double blur, double alpha, int passes) {
  Bitmap sh;
  sh.w = pic.w, sh.h = pic.h;
  sh.px.assign(pic.px.size(), 0);
  const int dy = static_cast<int>(std::lround(dist));
  for (int y = 0; y < pic.h; y++) {
    int sy = y - dy;
    if (sy < 0 || sy >= pic.h) continue;
    for (int x = 0; x < pic.w; x++) sh.px[size_t(y) * pic.w + x] = pic.px[size_t(sy) * pic.w + x] & 0xFF000000u;
  }
  boxBlurAlpha(sh, blur, blur, passes);  // the shadow is black: only its alpha has anything to blur
  for (auto& p : sh.px) p = uint32_t(std::lround((p >> 24) * alpha)) << 24;
  Canvas c(std::move(sh));
  c.drawBitmap(pic, 0, 0);
  return c.take();
}

// Width of what a picture draws solidly (alpha at least half), centred as the picture is.
double inkWidth(const Bitmap& bm) {
  int x0 = bm.w, x1 = -1;
  for (int y = 0; y < bm.h; y++)
    for (int x = 0; x < bm.w; x++)
      if ((bm.px[size_t(y) * bm.w + x] >> 24) >= 128) x0 = std::min(x0, x), x1 = std::max(x1, x);
  return x1 >= x0 ? 2 * std::max(bm.w / 2.0 - x0, x1 + 1 - bm.w / 2.0) : bm.w;
}

// Brightness of a disabled button, so that it reads as out of use.
constexpr double kDisabledShade = 0.45;

// The title's notice, where the spinner turns: its first sentence as a headline, the rest below it
// smaller and dimmer, as the final screen's two lines are.
constexpr double kTitleMsgY1 = 44, kTitleMsgY2 = 70;

// The backdrops of the text fields, drawn at 3 pixels a game unit.
constexpr double kFieldRes = 3;

Bitmap fieldBackdrop(double len, double d, uint32_t fill, bool shadow, uint32_t outline) {
  const double margin = 14;  // room for the shadow or the outline
  const int w = static_cast<int>(std::ceil((len + d + 2 * margin) * kFieldRes));
  const int h = static_cast<int>(std::ceil((d + 2 * margin) * kFieldRes));
  Canvas c(w, h);
  c.scale(kFieldRes, kFieldRes);
  pillPath(c, w / kFieldRes / 2, h / kFieldRes / 2, len, d, 101);
  c.setRgb(fill);
  if (outline) {
    c.fillPreserve();
    c.setRgb(outline);
    c.setLineWidth(4);
    c.stroke();
  } else {
    c.fill();
  }
  Bitmap bm = c.take();
  if (shadow) bm = withDropShadow(bm, 4 * kFieldRes, 12 * kFieldRes, 0.5, 3);
  return bm;
}

}  // namespace

// ---- display nodes, with stand-ins when there is no display (tests of the flow)

Layer* Main::newSprite(Layer* parent) {
  // Without a display or a parent the layer is kept in own_layers. The list holds pointers, so the
  // address handed out stays good when the list grows, and `parent` is set because btnBounds()
  // climbs it.
  if (draw.display && parent) return draw.display->addLayer(parent);
  screens.own_layers.push_back(std::make_unique<Layer>());
  screens.own_layers.back()->parent = parent;
  return screens.own_layers.back().get();
}

Image* Main::newImageOn(Layer* parent, Texture* t, double w, double h) {
  if (draw.display && parent && t) return draw.display->addImage(parent, wholeRegion(t));
  screens.own_images.push_back(std::make_unique<Image>());
  screens.own_images.back()->region = Region{t, 0, 0, w, h};
  return screens.own_images.back().get();
}

QuadBatch* Main::newBatchOn(Layer* parent) {
  if (draw.display && parent) return draw.display->addBatch(parent, atlasTexture(), Blend::normal);
  screens.own_batches.push_back(std::make_unique<QuadBatch>());
  return screens.own_batches.back().get();
}

// ---- buttons

void Main::makeBtn(Btn& b) {
  // The registry takes ownership here, so `b` must come from new and be passed once; a second call
  // would leave two owners deleting the same button.
  screens.btns.push_back(std::unique_ptr<Btn>(&b));
  // uv is the brightness shown and wuv the one aimed at; buttonFades() moves the first towards the
  // second.
  b.uv = b.wuv = 1;
  // touchUp calls `clicked` unchecked and an empty std::function would throw, so a button without
  // a handler gets one that does nothing.
  if (!b.clicked) b.clicked = [] {};
  b.tb.disabled = b.disabled;
  // Copied once, so touch_padding has to be set before makeBtn(), as buildScreens() does for the
  // rate and mute buttons.
  b.tb.touch_padding = b.touch_padding;
  Btn* p = &b;
  // The bounds are worked out when asked for, so they follow resize() and the zoom of the title
  // layer without being registered again.
  b.tb.bounds = [this, p] { return btnBounds(*p); };
  b.tb.touchDown = [this, p](TouchRegion&) {
    if (p->disabled || p->down) return;
    p->down = true;
    p->wuv = 0.4;
    // A button may stand in down_btns once at most: a second entry would make buttonFades() move
    // its brightness twice in one pass.
    if (std::find(screens.down_btns.begin(), screens.down_btns.end(), p) == screens.down_btns.end()) screens.down_btns.push_back(p);
  };
  b.tb.touchMove = [p](TouchRegion& r) {
    // Sliding off the button brightens it without ending the press; sliding back darkens it, and
    // the place of the release decides whether it counts.
    if (p->down) p->wuv = r.inside ? 0.4 : 1;
  };
  b.tb.touchUp = [this, p](TouchRegion& r) {
    if (!p->down) return;
    p->down = false;
    if (r.inside) {
      // Jumping straight to the dark level makes a very short tap visible, even if the fade had no
      // time to get there.
      p->uv = 0.4;
      if (std::find(screens.down_btns.begin(), screens.down_btns.end(), p) == screens.down_btns.end()) screens.down_btns.push_back(p);
      playSound(sound.click, "click", 0.5);
      // `down` is already false here, so a handler may disable this very button without leaving a
      // press behind.
      p->clicked();
    }
    p->wuv = 1;
  };
  input.touch_buttons.push_back(&b.tb);
}

// The next buttonFades redraws the button's brightness.
static void reshade(Main& m, Main::Btn* b) {
  // buttonFades() drops a button once it is back at full brightness, so a change of `disabled`
  // would not show unless the button is listed again.
  auto& d = m.screens.down_btns;
  if (std::find(d.begin(), d.end(), b) == d.end()) d.push_back(b);
}

void Main::enable(Btn* b) {
  if (!b) return;
  // Two flags change together: the button's own, which touchDown and the shading read, and the one
  // in its touch region.
  b->disabled = b->tb.disabled = false;
  reshade(*this, b);
  // A press cut short by disable() never saw its release; left down, the button would ignore every later
  // press.
  if (b->down) {
    b->down = false;
    b->wuv = 1;
  }
}

void Main::disable(Btn* b) {
  if (!b) return;
  b->disabled = b->tb.disabled = true;
  // Any touch held by the region is dropped, so touchUp may not come for it; enable() therefore
  // clears `down` itself.
  clearTouchRegion(b->tb);
  reshade(*this, b);
}

void Main::showBtn(Btn* b, bool on) {
  if (!b) return;
  // A text button is a holder with pill and label, which must go together; a picture button is a
  // single image. Visibility does not alter `disabled`, so callers that want both set both.
  if (b->holder) b->holder->visible = on;
  else if (b->ii) b->ii->visible = on;
}

void Main::setBtnAlpha(Btn* b, double a) {
  if (!b) return;
  if (b->holder) b->holder->alpha = a;
  else if (b->ii) b->ii->alpha = a;
}

Main::TouchRect Main::btnBounds(const Btn& b) const {
  const Image& im = *b.ii;
  // The image's own rectangle in its layer: pivot and scale are applied to the unscaled size. A
  // mirrored button with x 0, pivot 0, sx -0.5 and w 100 gives 0 and -50, which the swap turns
  // into -50 to 0.
  double x0 = im.x - im.px * im.sx, x1 = im.x + (b.w - im.px) * im.sx;
  double y0 = im.y - im.py * im.sy, y1 = im.y + (b.h - im.py) * im.sy;
  if (x0 > x1) std::swap(x0, x1);
  if (y0 > y1) std::swap(y0, y1);
  // Up through the holder and the screen's layer to the screen centre.
  for (const Layer* l = b.holder ? b.holder : b.layer; l && l != draw.all_layer; l = l->parent) {
    // Each step scales about the layer's origin and then shifts, from the inside out; another
    // order would scale the inner offsets wrongly. Rotation is not considered.
    x0 = l->x + l->sx * x0, x1 = l->x + l->sx * x1;
    y0 = l->y + l->sy * y0, y1 = l->y + l->sy * y1;
    if (x0 > x1) std::swap(x0, x1);
    if (y0 > y1) std::swap(y0, y1);
  }
  // Up to here the origin was the centre of the screen; adding half the screen moves it to the top
  // left corner.
  return TouchRect{x0 + cam.mww2, y0 + cam.mhh2, x1 - x0, y1 - y0};
}

// The button is not registered yet: the caller sets what makeBtn() copies and then calls it.
// makeTextBtn() differs, as it registers its button itself.
Main::Btn* Main::makeImageBtn(Layer* layer, const std::string& picture, double scale) {
  auto* b = new Btn;
  Texture* t = draw.display ? draw.assets.getTexture(picture) : nullptr;
  if (t) {
    b->w = t->w, b->h = t->h;
  } else {
    // With no texture the master picture gives the size, so layout and touch bounds have real
    // numbers without a display.
    const Bitmap& bm = draw.assets.master(picture);
    b->w = bm.w, b->h = bm.h;
  }
  b->ii = newImageOn(layer, t, b->w, b->h);
  b->ii->sx = b->ii->sy = scale;
  b->layer = layer;
  return b;
}

Main::Btn* Main::makeTextBtn(Layer* layer, const std::string& text, uint32_t color, double size, uint32_t top,
                             uint32_t bottom, double height, double padding, double text_shift) {
  auto* b = new Btn;
  b->layer = layer;
  b->holder = newSprite(layer);
  b->text_qb = newBatchOn(b->holder);
  auto [w, h] = drawText(text, b->text_qb, 0, 0, size, static_cast<int>(color), 1, 1);
  const double tw = std::ceil(w + padding);
  const int bw = static_cast<int>(2 * tw + 40), bh = static_cast<int>(2 * height + 40);
  // Named by everything that shapes it, so the art cache tells one button's pill from another's.
  const std::string key = "pill" + std::to_string(bw) + "x" + std::to_string(bh) + "_" + artNumber(height) + "_" +
                          std::to_string(top) + "_" + std::to_string(bottom);
  Bitmap pill = art(key, [&] {
    Canvas c(bw, bh);
    const double r = static_cast<int>(height) - 2, x = 20, y = 20, pw = 2 * tw, ph = 2 * height;
    c.newPath();
    auto corner = [&](double cx, double cy, double a0) {
      for (int i = 0; i < 33; i++) {
        double a = a0 + kPi / 2 * i / 32;
        c.lineTo(cx + r * std::cos(a), cy + r * std::sin(a));
      }
    };
    corner(x + pw - r, y + r, -kPi / 2);
    corner(x + pw - r, y + ph - r, 0);
    corner(x + r, y + ph - r, kPi / 2);
    corner(x + r, y + r, kPi);
    c.closePath();
    // The gradient runs over the whole bitmap, so the pill's bottom edge stops short of the bottom colour.
    c.setSource(Gradient::linear(0, y, 0, y + bh).stop(0, top).stop(1, bottom));
    c.fillPreserve();
    // Rim and gloss as on the catalogue's pills, so text buttons look like the others.
    c.setLineWidth(3);
    c.setRgba(((bottom >> 16) & 255) / 510.0, ((bottom >> 8) & 255) / 510.0, (bottom & 255) / 510.0, 1);
    c.stroke();
    {
      const double gx = x + 10, gy = y + 5, gw = pw - 20, gh = ph * 0.5, gr = gh / 2;
      c.newSubPath();
      c.arc(gx + gw - gr, gy + gr, gr, -kPi / 2, kPi / 2);
      c.arc(gx + gr, gy + gr, gr, kPi / 2, 3 * kPi / 2);
      c.closePath();
      c.setSource(Gradient::linear(0, gy, 0, gy + gh).stop(0, 0xFFFFFF, 0.5).stop(1, 0xFFFFFF, 0.08));
      c.fill();
    }
    return withDropShadow(c.take(), 4, 16, 0.5, 3);
  });
  b->txr = draw.display ? draw.display->createTexture(pill) : nullptr;
  b->w = bw, b->h = bh;
  if (draw.display && b->txr) {
    b->up1 = draw.display->addImage(b->holder, wholeRegion(b->txr), 0);  // under the label
  } else {
    b->up1 = newImageOn(b->holder, nullptr, bw, bh);
  }
  b->up1->px = bw / 2.0, b->up1->py = bh / 2.0;
  b->up1->sx = b->up1->sy = 0.5;
  b->ii = b->up1;
  b->colorable = {b->up1};
  b->text_qb->y = -h / 2 + text_shift;
  makeBtn(*b);
  return b;
}

void Main::buttonFades() {
  // Cancel is there exactly while Play Online waits for a server.
  if (Btn* c = screens.cancelbtn) {
    const bool wait = waitingToPlay() && !screens.choosing_skin;
    if (wait == c->disabled) wait ? enable(c) : disable(c);
    showBtn(c, wait);
  }
  // The steer and mute buttons come and go with the play button, wherever the flow enables it.
  for (Btn* b : {screens.steerbtn, screens.mutebtn}) {
    if (!b || !screens.playbtn) continue;
    if (b->disabled != screens.playbtn->disabled) screens.playbtn->disabled ? disable(b) : enable(b);
    b->ii->visible = screens.playbtn->ii->visible;
  }
  for (size_t i = screens.down_btns.size(); i-- > 0;) {
    Btn* b = screens.down_btns[i];
    if (b->uv < b->wuv) b->uv = std::min(b->wuv, b->uv + clock.vfr / 40);
    else if (b->uv > b->wuv) b->uv = std::max(b->wuv, b->uv - clock.vfr / 40);
    const double shade = b->disabled ? kDisabledShade : 1;
    const uint32_t level = static_cast<uint32_t>(std::clamp(std::lround(b->uv * shade * 256), 0L, 255L));
    const uint32_t tint = level * 0x010101u;
    if (!b->colorable.empty()) {
      for (Image* im : b->colorable) im->tint = tint;
    } else if (b->ii) {
      b->ii->tint = tint;
    }
    if (!b->down && b->uv == 1) screens.down_btns.erase(screens.down_btns.begin() + static_cast<long>(i));
  }
}

// ---- text fields

void Main::buildTextFields() {
  if (pf.text_fields) {
    screens.tfs = pf.text_fields;
  } else {
    screens.own_text_fields = std::make_unique<TextFields>();
    screens.tfs = screens.own_text_fields.get();
  }
  const double lh = screens.tfs->lineHeight("Arial", 16);
  auto field = [&](double w, const char* placeholder, double dim) {
    TextField* f = screens.tfs->create();
    f->font = "Arial";
    f->size = 16;
    f->color = 0xFFFFFF;
    f->word_wrap = false;
    f->restrict_chars = " -~";
    f->tw = w + 12;
    f->th = lh + 10;
    f->tx = -f->tw / 2;
    f->ty = -lh / 2 - 2;
    f->text = placeholder;
    f->text_alpha = dim;
    f->backdrop_scale = 1 / kFieldRes;
    return f;
  };
  screens.nick_tf = field(screens.nick_w, screens.nick_ph, 0.5);
  screens.nick_tf->backdrop = art("nick_field" + artNumber(screens.nick_w) + "_" + artNumber(screens.nick_h),
                                  [&] { return fieldBackdrop(screens.nick_w, screens.nick_h, 0x549C80, true, 0); });
  screens.nick_tf->focusIn = [this] {
    if (screens.nick_tf->text == screens.nick_ph) {
      screens.nick_tf->text.clear();
      screens.nick_tf->text_alpha = 1;
    }
  };
  screens.nick_tf->focusOut = [this] {
    if (screens.nick_tf->text.empty()) {
      screens.nick_tf->text = screens.nick_ph;
      screens.nick_tf->text_alpha = 0.5;
    }
  };
  screens.victory_tf = field(screens.victory_w, screens.vic_ph, 0.4);
  // Not cached: without a shadow it is one fill and one stroke, faster drawn than read back.
  screens.victory_tf->backdrop = fieldBackdrop(screens.victory_w, screens.victory_h, 0x4278BC, false, 0xDDE3FF);
  screens.victory_tf->visible = false;
  screens.victory_tf->focusIn = [this] {
    if (screens.victory_tf->text == screens.vic_ph) {
      screens.victory_tf->text.clear();
      screens.victory_tf->text_alpha = 0.8;
    }
  };
  screens.victory_tf->focusOut = [this] {
    if (screens.victory_tf->text.empty()) {
      screens.victory_tf->text = screens.vic_ph;
      screens.victory_tf->text_alpha = 0.4;
    }
  };
}

std::string Main::nickText() const {
  // Before buildScreens() has set the reader the name is empty. The placeholder counts as empty as
  // well, even if the player typed exactly that.
  std::string t = net.nickFieldText ? net.nickFieldText() : std::string();
  return t == screens.nick_ph ? std::string() : t;
}

void Main::rememberNick() {
  const std::string t = nickText();
  if (t != getSo("nickname")) setSo("nickname", t);
}

void Main::restoreNick() {
  // The store is a file anyone can edit: keep only what the field itself would take.
  std::string t;
  for (char ch : getSo("nickname"))
    if (ch >= ' ' && ch <= '~' && t.size() < 24) t += ch;
  if (t.empty() || t == screens.nick_ph) return;
  screens.nick_tf->text = t;
  screens.nick_tf->text_alpha = 1;
}

void Main::setFieldsFade(double scale, double alpha) {
  // Both fields are used unchecked, so buildTextFields() must have run before.
  for (TextField* f : {screens.nick_tf, screens.victory_tf}) {
    f->scale = scale;
    f->alpha = alpha;
  }
}

// ---- app lifecycle

void Main::registerLifecycle() {
  if (!pf.host) return;
  pf.host->activated = [this] { onStageActive(); };
  pf.host->deactivated = [this] { onStageDeactivate(); };
  pf.host->keepAwake();
}

void Main::onStageActive() { clock.rendering_paused = false; }

void Main::onStageDeactivate() { clock.rendering_paused = true; }

// ---- screens

void Main::buildScreens() {
  // Without a display (tests of the flow) the screens draw into stand-in layers.
  if (!draw.stats_layer) draw.stats_layer = newSprite(nullptr);
  if (!draw.login_layer) draw.login_layer = newSprite(nullptr);
  if (!draw.skin_layer) draw.skin_layer = newSprite(nullptr);
  draw.skin_layer->visible = false;

  // Title layer, bottom to top.
  if (draw.lbg_ii) {
    if (draw.display) draw.display->attach(draw.login_layer, draw.lbg_ii);
  } else {
    draw.lbg_ii = newImageOn(draw.login_layer, nullptr, 2, 2);
  }
  {
    Texture* t = draw.display ? draw.assets.getTexture("ImageTitle") : nullptr;
    double w = t ? t->w : 800, h = t ? t->h : 250;
    screens.logo_ii = newImageOn(draw.login_layer, t, w, h);
    screens.logo_ii->px = w / 2, screens.logo_ii->py = h;
    screens.logo_ii->sx = screens.logo_ii->sy = 0.65;
    screens.logo_ii->y = -70;
    // The glow may reach under the corner buttons; the lettering may not.
    screens.logo_ink_w = t ? inkWidth(draw.assets.master("ImageTitle")) : w;
  }
  screens.final_text_batch = newBatchOn(draw.login_layer);
  screens.title_msg_batch = newBatchOn(draw.login_layer);
  screens.playbtn = makeImageBtn(draw.login_layer, "ButtonOnline", 0.5);
  makeBtn(*screens.playbtn);
  screens.offlinebtn = makeImageBtn(draw.login_layer, "ButtonOffline", 0.5);
  makeBtn(*screens.offlinebtn);
  screens.skinbtn = makeImageBtn(draw.login_layer, "BtnChangeSkin", 0.5);
  makeBtn(*screens.skinbtn);
  screens.ratebtn = makeImageBtn(draw.login_layer, "ButtonRate", 0.5);
  screens.ratebtn->touch_padding = 8;
  screens.ratebtn->ii->alpha = 0;
  makeBtn(*screens.ratebtn);
  screens.sharebtn = makeTextBtn(draw.login_layer, "Share Score!", 0xFFFFFF, 18, 0x8156AC, 0x553871, 44, 27, -0.5);
  screens.sharebtn->holder->y = 205;
  screens.savemsgbtn = makeTextBtn(draw.login_layer, "Save Message", 0xFFFFFF, 21, 0x76A1E0, 0x486591, 52, 35, 0);
  screens.savemsgbtn->holder->y = 150;
  screens.watchbtn = makeTextBtn(draw.login_layer, "Watch replay", 0xFFFFFF, 18, 0x5A8FD0, 0x365882, 44, 27, -0.5);
  screens.watchbtn->holder->y = 205;
  screens.cancelbtn = makeTextBtn(draw.login_layer, "Cancel", 0xFFFFFF, 15, 0x8A5A6E, 0x5A3446, 34, 22, -0.5);
  for (Btn* b : {screens.sharebtn, screens.savemsgbtn, screens.cancelbtn, screens.watchbtn}) {
    showBtn(b, false);
    disable(b);
  }
  screens.steerbtn = makeImageBtn(draw.login_layer, "BtnSteer" + std::to_string(input.control_mode), 0.5);
  makeBtn(*screens.steerbtn);
  screens.mutebtn = makeImageBtn(draw.login_layer, "ButtonSound", 0.5);
  screens.mutebtn->touch_padding = 8;
  makeBtn(*screens.mutebtn);
  showTitleExtras();
  if (draw.connect_spinner_ii) {
    if (draw.display) draw.display->attach(draw.login_layer, draw.connect_spinner_ii);
  } else {
    draw.connect_spinner_ii = newImageOn(draw.login_layer, nullptr, 128, 128);
    draw.connect_spinner_ii->px = draw.connect_spinner_ii->py = 64;
    draw.connect_spinner_ii->y = 66;
    draw.connect_spinner_ii->sx = draw.connect_spinner_ii->sy = 0.75;
  }
  draw.connect_spinner_ii->tint = 0xBB80FF;
  draw.connect_spinner_ii->visible = false;

  // Skin chooser.
  screens.prevskinbtn = makeImageBtn(draw.skin_layer, "ImageNext", 0.5);
  screens.prevskinbtn->ii->sx = -0.5;  // mirrored: it extends leftwards from its x
  makeBtn(*screens.prevskinbtn);
  screens.nextskinbtn = makeImageBtn(draw.skin_layer, "ImageNext", 0.5);
  makeBtn(*screens.nextskinbtn);
  screens.skinokbtn = makeImageBtn(draw.skin_layer, "ButtonOK", 0.5);
  makeBtn(*screens.skinokbtn);
  for (Btn* b : {screens.prevskinbtn, screens.nextskinbtn, screens.skinokbtn}) disable(b);

  screens.playbtn->clicked = [this] { playOnlineClicked(); };
  screens.offlinebtn->clicked = [this] { playOfflineClicked(); };
  screens.skinbtn->clicked = [this] { changeSkinClicked(); };
  screens.ratebtn->clicked = [this] { rateClicked(); };
  screens.sharebtn->clicked = [this] { shareClicked(); };
  screens.watchbtn->clicked = [this] { watchReplayClicked(); };
  screens.savemsgbtn->clicked = [this] { saveMessageClicked(); };
  screens.cancelbtn->clicked = [this] { cancelConnecting(); };
  screens.prevskinbtn->clicked = [this] { stepSkin(-1); };
  screens.nextskinbtn->clicked = [this] { stepSkin(1); };
  screens.skinokbtn->clicked = [this] { skinOkClicked(); };
  screens.steerbtn->clicked = [this] { steerClicked(); };
  screens.mutebtn->clicked = [this] { muteClicked(); };

  if (draw.minimap_ii) draw.minimap_ii->visible = false;
  if (draw.myloc_ii) draw.myloc_ii->visible = false;
  screens.tfs->add(screens.nick_tf);
  net.nickFieldText = [this] { return screens.nick_tf->text; };
  restoreNick();
}

void Main::grsz() {
  cam.gameholder_layer_scale = cam.gsc;
  if (draw.gameholder_layer) draw.gameholder_layer->sx = draw.gameholder_layer->sy = cam.gsc;
}

// Watch replay: bottom centre; with a second row of title buttons, between the field and the play
// buttons, beside Share Score! when that is there too.
static void placeWatchButton(Main& m, bool second_row) {
  Main::Btn *wb = m.screens.watchbtn, *sh = m.screens.sharebtn;
  if (!wb) return;
  wb->holder->x = 0, wb->holder->y = second_row ? 52 : 205;
  if (second_row && sh && sh->holder->y == 52) {
    wb->holder->x = -(wb->w / 2 + 4);
    sh->holder->x = sh->w / 2 + 4;
  }
}

void Main::resize() {
  const double fgs = cam.force_game_scale > 0 ? cam.force_game_scale : 1;
  screens.ww = pf.screen_w * fgs;
  screens.hh = pf.screen_h * fgs;
  cam.mww = wholeUp(screens.ww);
  cam.mhh = wholeUp(screens.hh);
  cam.mww2 = wholeUp(cam.mww / 2);
  cam.mhh2 = wholeUp(cam.mhh / 2);

  for (TextField* f : {screens.nick_tf, screens.victory_tf}) {
    if (!f) continue;
    f->scale = 1 / fgs;
    f->x = screens.ww / 2 / fgs;
    f->y = (screens.hh / 2 - 20) / fgs;
  }

  auto place = [](Btn* b, double x, double y) {
    if (!b) return;
    b->ii->x = x;
    b->ii->y = y;
  };
  auto width = [](const Btn* b) { return b ? b->w * std::fabs(b->ii->sx) : 0; };
  auto height = [](const Btn* b) { return b ? b->h * std::fabs(b->ii->sy) : 0; };
  place(screens.skinbtn, 20 - cam.mww / 2, 100);
  place(screens.steerbtn, 20 - cam.mww / 2, 160);
  place(screens.ratebtn, -cam.mww / 2 + 8, -cam.mhh / 2 + 8);
  place(screens.playbtn, 78 - width(screens.playbtn) / 2, 100);
  place(screens.offlinebtn, -78 - width(screens.offlinebtn) / 2, 100);
  place(screens.prevskinbtn, -cam.mww / 2 + 146, -height(screens.prevskinbtn) / 2);
  place(screens.nextskinbtn, cam.mww / 2 - 146, -height(screens.nextskinbtn) / 2);
  place(screens.skinokbtn, -width(screens.skinokbtn) / 2, 100);
  // Too narrow for Change Skin beside the play buttons (below about 3:2): it and Steer make a second
  // row under them.
  const bool second_row = screens.skinbtn && screens.offlinebtn &&
                          20 - cam.mww / 2 + width(screens.skinbtn) > -78 - width(screens.offlinebtn) / 2;
  if (second_row) {
    place(screens.skinbtn, -78 - width(screens.skinbtn) / 2, 160);
    place(screens.steerbtn, 78 - width(screens.steerbtn) / 2, 160);
  }
  place(screens.mutebtn, cam.mww / 2 - 8 - width(screens.mutebtn), -cam.mhh / 2 + 8);
  // Cancel beside the spinner, clear of the field above and the buttons below at every width.
  if (screens.cancelbtn) screens.cancelbtn->holder->x = 94, screens.cancelbtn->holder->y = 66;
  fitLogo();

  if (!clock.built_game) return;
  buildBackground();
  grsz();
  cam.all_layer_x = cam.mww2;
  cam.all_layer_y = cam.mhh2;
  layoutHud();
  repositionControls();
  input.flip_marker.x = 0;
  input.flip_marker.y = -cam.mhh2 + 32;
  if (draw.lbg_ii) {
    draw.lbg_ii->px = draw.lbg_ii->py = 0;
    draw.lbg_ii->x = -cam.mww2 - 10;
    draw.lbg_ii->y = -cam.mhh2 - 10;
    if (draw.lbg_ii->region.w > 0) draw.lbg_ii->sx = (cam.mww + 20) / draw.lbg_ii->region.w;
    if (draw.lbg_ii->region.h > 0) draw.lbg_ii->sy = (cam.mhh + 20) / draw.lbg_ii->region.h;
  }
  if (screens.sharebtn) {
    Btn* sh = screens.sharebtn;
    sh->holder->x = cam.mww2 - 78, sh->holder->y = 205;
    // Where the second row leaves it no room in the bottom right corner (a square screen), Share
    // Score! goes between the field and the play buttons, where the spinner is while connecting.
    if (second_row && cam.mww2 - 78 - width(sh) / 2 < 78 + width(screens.steerbtn) / 2) sh->holder->x = 0, sh->holder->y = 52;
  }
  placeWatchButton(*this, second_row);
  applyLayers();
}

// ---- play flow

void Main::showGame() {
  if (draw.minimap_ii) draw.minimap_ii->visible = true;
  if (draw.myloc_ii) draw.myloc_ii->visible = true;
  // jcfr is 0 with the title fully shown and 1 with the title gone. Starting from 0 lets
  // titleFadeOut() run once `playing` is set.
  screens.jcfr = 0;
}

// The title steps both play buttons share; false when a game is already on or ending.
static bool startPlayClick(Main& m) {
  m.screens.tfs->setFocus(nullptr);
  if (m.world.playing || m.world.dead_mtm != -1) return false;
  m.rememberNick();
  m.screens.left_by_key = false;
  m.clearTitleMessage();
  for (Main::Btn* b : {m.screens.playbtn, m.screens.offlinebtn, m.screens.skinbtn, m.screens.ratebtn, m.screens.sharebtn}) m.disable(b);
  m.replay.shown = false;  // a game of the player's own
  m.showWatchButton(false);
  m.draw.connect_spinner_ii->sx = m.draw.connect_spinner_ii->sy = 0.6;
  m.draw.connect_spinner_ii->alpha = 1;
  m.draw.connect_spinner_ii->visible = true;
  return true;
}

void Main::playOnlineClicked() {
  if (startPlayClick(*this)) playOnline();
}

void Main::playOfflineClicked() {
  if (startPlayClick(*this)) playOffline();
}

void Main::rateClicked() {
  if (screens.want_hide_victory != 0 || world.playing || world.dead_mtm != -1) return;
  rateMe("rate");
}

void Main::textLimits() {
  // The limit is applied to the text as it stands at each call, so longer text is cut however it
  // got there.
  if (screens.want_victory_message && screens.victory_tf->text.size() > 140) screens.victory_tf->text.resize(140);
  if (screens.jcfr != 1) {
    if (screens.nick_tf->text.size() > 24) screens.nick_tf->text.resize(24);
    if (screens.rate_a < 1) {
      // The step is capped at 0.04, so one long frame cannot make the button pop up: the fade
      // takes at least 25 calls.
      screens.rate_a = std::min(1.0, screens.rate_a + std::min(0.04, clock.vfr * 0.01));
      setBtnAlpha(screens.ratebtn, screens.rate_a);
    }
  }
}

void Main::titleFadeOut() {
  // This goes first because it may set dead_mtm, and then the fade below must not run.
  recoverTitle();
  if (world.playing && screens.jcfr < 1 && world.dead_mtm == -1) {
    // The fade lasts 100 units of vfr; with the second step for the skin chooser it is about 47.
    screens.jcfr += clock.vfr / 100;
    if (screens.choosing_skin) screens.jcfr += clock.vfr / 90;
    if (screens.jcfr >= 1) {
      // Exactly 1, since textLimits() and skinOkClicked() compare with it. The name field is taken
      // off with the title and added again when the title returns.
      screens.jcfr = 1;
      draw.login_layer->visible = false;
      screens.tfs->remove(screens.nick_tf);
    }
    const double j3 = screens.jcfr * screens.jcfr * screens.jcfr;
    // The cube makes the zoom start gently: halfway the scale is 1.125 while the alpha is already
    // 0.5.
    draw.login_layer->sx = draw.login_layer->sy = 1 + j3;
    draw.login_layer->alpha = 1 - screens.jcfr;
    draw.connect_spinner_ii->sx = draw.connect_spinner_ii->sy = 0.6 + 0.9 * screens.jcfr * screens.jcfr;
    draw.connect_spinner_ii->alpha = (1 - screens.jcfr) * (1 - screens.jcfr);
    // The fields live in screen pixels, so their zoom is divided by the game scale as in resize().
    setFieldsFade((1 + j3) / cam.force_game_scale, 1 - screens.jcfr);
  }
  if (net.connecting || screens.jcfr < 1) draw.connect_spinner_ii->rot += clock.vfr / 40;
}

void Main::showFinalScreen(bool online, int code) {
  // The day's longest snake hears the victory instead (showVictoryScreen).
  if (!(online && code == 1)) playSound(sound.death, "death", 0.7);
  // The title image small, for the rest of the run.
  screens.logo_small = true;
  fitLogo();
  screens.logo_ii->y = -120;
  // The final length as the leaderboard shows lengths.
  world.final_score = 0;  // a death before our snake was described
  if (world.snake) world.final_score = std::floor((fpslsAt(world.snake->sct) + world.snake->fam / fmltsAt(world.snake->sct) - 1) * 15 - 5);
  if (!std::isfinite(world.final_score)) world.final_score = 0;
  const std::string score = std::to_string(static_cast<long long>(std::clamp(world.final_score, -1e15, 1e15)));
  // First line: the final length.
  clearTitleMessage();
  screens.final_text_batch->clear();
  screens.final_line1 = "Your final length was " + score + "!";
  drawText(screens.final_line1, screens.final_text_batch, 0, -111, 18, 0xFFFFFF, 1, 1);
  // Second line: a new best is stored and praised, else the best so far.
  const std::string best = getSo("best_score");
  std::string line2;
  double stored = 0;
  bool numeric = isNumericText(best);
  if (numeric) std::from_chars(best.data(), best.data() + best.size(), stored);
  if (!numeric || world.final_score > stored) {
    if (!replaying()) setSo("best_score", score);  // a replayed game is not the player's score
    line2 = "That is your best score so far!";
  } else {
    line2 = "Your best length ever was " + best;
  }
  screens.final_line2 = line2;
  drawText(line2, screens.final_text_batch, 0, -84, 13, 0xFFFFFF, 0.5, 1);
  // The death's time starts the 1600 ms before the ad and the fade-in (deathTransition).
  world.dead_mtm = pf.clock->now();
  screens.want_ad = true;
  // The title comes back transparent, both fields hidden until chosen below.
  draw.connect_spinner_ii->visible = false;
  draw.login_layer->visible = true;
  draw.login_layer->alpha = 0;
  for (TextField* f : {screens.nick_tf, screens.victory_tf}) {
    f->alpha = 0;
    f->visible = false;
  }
  if (!online || code != 1) {
    // An ordinary end: the title's field and buttons; online, the socket closes once faded in.
    screens.nick_tf->visible = true;
    screens.tfs->add(screens.nick_tf);
    for (Btn* b : {screens.playbtn, screens.offlinebtn, screens.skinbtn, screens.ratebtn}) showBtn(b, true);
    // A replayed game's score is not the player's to share.
    showBtn(screens.sharebtn, screens.has_generic_share && !replaying());
    showBtn(screens.savemsgbtn, false);
    for (Btn* b : {screens.playbtn, screens.offlinebtn, screens.skinbtn, screens.ratebtn, screens.sharebtn}) enable(b);
    if (replaying()) disable(screens.sharebtn);
    if (online) net.want_close_socket = true;
    showWatchButton(online && !replaying() && net.rec.on);
  } else {
    // The day's longest snake: the victory message entry instead.
    showVictoryScreen();
  }
}

void Main::deathTransition() {
  // After a death the title waits until 1600 has passed on the clock. A dead_mtm set 5000 back, as
  // in recoverTitle(), skips that wait.
  if (world.dead_mtm == -1 || clock.ctm - world.dead_mtm <= 1600) return;
  if (!screens.choosing_skin && screens.want_ad) {
    // Cleared before the call, so one death asks for one ad although this runs again on later
    // frames.
    screens.want_ad = false;
    showAd();
  }
  // jcfr runs back to 0 in 280 units of vfrb, or 84 when leaving the skin chooser.
  screens.jcfr -= clock.vfrb / 280.0;
  if (screens.choosing_skin) screens.jcfr -= clock.vfrb / 120.0;
  bool ended = false;
  if (screens.jcfr <= 0) {
    // Held at 0 before the power below, as pow() of a negative number to 1.5 is NaN. Setting
    // dead_mtm to -1 makes the next call return at the top.
    screens.jcfr = 0;
    world.dead_mtm = -1;
    ended = true;
  }
  const double k = 1 + 0.5 * std::pow(screens.jcfr, 1.5);
  draw.login_layer->sx = draw.login_layer->sy = k;
  draw.login_layer->alpha = 1 - screens.jcfr;
  draw.connect_spinner_ii->sx = draw.connect_spinner_ii->sy = 0.6 + 0.9 * screens.jcfr * screens.jcfr;
  draw.connect_spinner_ii->alpha = (1 - screens.jcfr) * (1 - screens.jcfr);
  setFieldsFade(k / cam.force_game_scale, 1 - screens.jcfr);
  if (ended) {
    const bool reset = world.single_player || screens.choosing_skin;
    // `playing` stays true until the title is fully back, which keeps the play, steer and mute
    // clicks refused until then.
    world.playing = false;
    if (reset) resetGame();
  }
}

void Main::titleBack() {
  draw.connect_spinner_ii->visible = false;
  draw.login_layer->visible = true;
  // This prepares the title without showing it: the caller sets dead_mtm, and deathTransition()
  // then brings the alphas up.
  draw.login_layer->alpha = 0;
  screens.nick_tf->alpha = 0;
  screens.nick_tf->visible = true;
  screens.tfs->add(screens.nick_tf);
  screens.victory_tf->alpha = 0;
  screens.victory_tf->visible = false;
  for (Btn* b : {screens.playbtn, screens.offlinebtn, screens.skinbtn, screens.ratebtn}) showBtn(b, true);
  showBtn(screens.savemsgbtn, false);
  for (Btn* b : {screens.playbtn, screens.offlinebtn, screens.skinbtn, screens.ratebtn, screens.sharebtn}) enable(b);
}

void Main::titleControlsBack() {
  // For a title that had not faded out completely: layer and name field are still in place, so
  // just the spinner and the buttons need restoring.
  draw.connect_spinner_ii->visible = false;
  for (Btn* b : {screens.playbtn, screens.offlinebtn, screens.skinbtn, screens.ratebtn, screens.sharebtn}) enable(b);
}

void Main::showTitleMessage(const std::string& text) {
  screens.title_message = text;
  screens.title_msg_batch->clear();
  // The text splits at the first full stop followed by a space. "Server full. Try again." gives
  // the headline "Server full." and the line "Try again."; without such a stop the whole text is
  // the headline.
  const size_t cut = text.find(". ");
  const std::string head = cut == std::string::npos ? text : text.substr(0, cut + 1);
  drawText(head, screens.title_msg_batch, 0, kTitleMsgY1, 17, 0xFFFFFF, 1, 1);
  if (cut != std::string::npos)
    drawText(std::string_view(text).substr(cut + 2), screens.title_msg_batch, 0, kTitleMsgY2, 13, 0xFFFFFF, 0.6, 1);
}

void Main::clearTitleMessage() {
  screens.title_message.clear();
  screens.title_msg_batch->clear();
}

void Main::recoverTitle() {
  // The connection ended while the victory screen waited: nothing will confirm the message any more.
  if (screens.want_victory_message && !net.connected && !world.playing) {
    victoryConfirmed();
    net.want_close_socket = false;
    return;
  }
  // The connection ended during a game without a death message (the world was reset): zoom the title
  // back as after the skin chooser, with its buttons working.
  if (world.playing || net.connecting || screens.choosing_skin || world.dead_mtm != -1 || screens.jcfr <= 0 || screens.want_hide_victory != 0 ||
      screens.want_victory_message)
    return;
  log("game ended without a death message: title screen back");
  if (screens.jcfr >= 1) titleBack();
  else titleControlsBack();
  // The last game's final texts would tell of a game that is not the one that just ended.
  screens.final_text_batch->clear();
  screens.final_line1.clear();
  screens.final_line2.clear();
  showWatchButton(false);  // the last game's recording is not the game that just ended
  // Leaving by key is the player's own doing, not a lost connection; a replay's end says how it ended.
  if (replay.shown) {
    replay.shown = false;
    showReplayNotice();
  } else if (!screens.left_by_key) {
    showTitleMessage("Connection lost");
  }
  screens.left_by_key = false;
  world.playing = true;
  screens.want_ad = false;
  world.dead_mtm = pf.clock->now() - 5000;
}

// ---- title extras: the control mode and the sound

void Main::showTitleExtras() {
  auto picture = [this](Btn* b, const std::string& name) {
    if (!b || !draw.display) return;
    // The region alone is exchanged; the button's stored size, and with it placement and touch
    // bounds, stays as built.
    if (Texture* t = draw.assets.getTexture(name)) b->ii->region = wholeRegion(t);
  };
  picture(screens.steerbtn, "BtnSteer" + std::to_string(input.control_mode));
  picture(screens.mutebtn, sound.muted ? "ButtonMuted" : "ButtonSound");
}

void Main::steerClicked() {
  if (world.playing || world.dead_mtm != -1) return;
  // Pointer steering needs a mouse; the touch modes are always there.
  const int last = pf.has_mouse ? pointer_mode : 3;
  // The modes go round from 1: without a mouse 1, 2, 3 and back to 1. A mode above the last one,
  // such as pointer steering with no mouse present, also returns to 1.
  input.control_mode = input.control_mode >= last ? 1 : input.control_mode + 1;
  setSo("control_mode", std::to_string(input.control_mode));
  showTitleExtras();
}

void Main::muteClicked() {
  if (world.playing || world.dead_mtm != -1) return;
  setMuted(!sound.muted);
  showTitleExtras();
}

void Main::fitLogo() {
  Image* logo = screens.logo_ii;
  if (!logo) return;
  const double base = screens.logo_small ? 0.5 : 0.65;
  // Between the Rate and sound buttons in the top corners, 6 units clear of each.
  double corner = 0;
  for (Btn* b : {screens.ratebtn, screens.mutebtn})
    if (b) corner = std::max(corner, b->w * std::fabs(b->ii->sx));
  const double room = cam.mww / 2 - 8 - corner - 6;
  double sc = base;
  if (screens.logo_ink_w > 0 && room > 0) sc = std::min(base, room / (screens.logo_ink_w / 2));
  logo->sx = logo->sy = sc;
}

void Main::stageResized() {
  cam.force_game_scale = pf.screen_h > 0 ? 480.0 / pf.screen_h : 1;
  resize();
  marks.wumsts = true;
}

}  // namespace vormel
