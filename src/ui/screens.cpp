// Layout, the button registry, the text fields, the title and final screens and the play flow.
#include <algorithm>
#include <charconv>
#include <cmath>

#include "core/main.h"
#include "core/util.h"
#include "platform/host.h"
#include "render/pictures.h"

namespace vormel {

namespace {

// 480 / h × h may land a hair above a whole number; ceil must not make that one unit more.
double wholeUp(double v) { return std::ceil(v - 1e-9); }

// A pill between two semicircular ends, each end drawn with `pts` points.
void pillPath(cairo_t* cr, double cx, double cy, double len, double d, int pts) {
  const double r = d / 2;
  cairo_new_path(cr);
  for (int i = 0; i < pts; i++) {
    double a = -kPi / 2 + kPi * i / (pts - 1);
    cairo_line_to(cr, cx + len / 2 + r * std::cos(a), cy + r * std::sin(a));
  }
  for (int i = 0; i < pts; i++) {
    double a = kPi / 2 + kPi * i / (pts - 1);
    cairo_line_to(cr, cx - len / 2 + r * std::cos(a), cy + r * std::sin(a));
  }
  cairo_close_path(cr);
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
  boxBlur(sh, blur, blur, passes);
  for (auto& p : sh.px) p = uint32_t(std::lround((p >> 24) * alpha)) << 24;
  Canvas c(std::move(sh));
  drawBitmap(c.cr, pic, 0, 0);
  return c.take();
}

// The backdrops of the text fields, drawn at 3 pixels a game unit.
constexpr double kFieldRes = 3;

Bitmap fieldBackdrop(double len, double d, uint32_t fill, bool shadow, uint32_t outline) {
  const double margin = 14;  // room for the shadow or the outline
  const int w = static_cast<int>(std::ceil((len + d + 2 * margin) * kFieldRes));
  const int h = static_cast<int>(std::ceil((d + 2 * margin) * kFieldRes));
  Canvas c(w, h);
  cairo_scale(c.cr, kFieldRes, kFieldRes);
  pillPath(c.cr, w / kFieldRes / 2, h / kFieldRes / 2, len, d, 101);
  setRgb(c.cr, fill);
  if (outline) {
    cairo_fill_preserve(c.cr);
    setRgb(c.cr, outline);
    cairo_set_line_width(c.cr, 4);
    cairo_stroke(c.cr);
  } else {
    cairo_fill(c.cr);
  }
  Bitmap bm = c.take();
  if (shadow) bm = withDropShadow(bm, 4 * kFieldRes, 12 * kFieldRes, 0.5, 3);
  return bm;
}

}  // namespace

// ---- display nodes, with stand-ins when there is no display (tests of the flow)

Layer* Main::newSprite(Layer* parent) {
  if (display && parent) return display->addLayer(parent);
  own_layers.push_back(std::make_unique<Layer>());
  own_layers.back()->parent = parent;
  return own_layers.back().get();
}

Image* Main::newImageOn(Layer* parent, Texture* t, double w, double h) {
  if (display && parent && t) return display->addImage(parent, wholeRegion(t));
  own_images.push_back(std::make_unique<Image>());
  own_images.back()->region = Region{t, 0, 0, w, h};
  return own_images.back().get();
}

QuadBatch* Main::newBatchOn(Layer* parent) {
  if (display && parent) return display->addBatch(parent, atlasTexture(), Blend::normal);
  own_batches.push_back(std::make_unique<QuadBatch>());
  return own_batches.back().get();
}

// ---- buttons

void Main::makeBtn(Btn& b) {
  btns.push_back(std::unique_ptr<Btn>(&b));
  b.uv = b.wuv = 1;
  if (!b.clicked) b.clicked = [] {};
  b.tb.disabled = b.disabled;
  b.tb.touch_padding = b.touch_padding;
  Btn* p = &b;
  b.tb.bounds = [this, p] { return btnBounds(*p); };
  b.tb.touchDown = [this, p](TouchRegion&) {
    if (p->disabled || p->down) return;
    p->down = true;
    p->wuv = 0.4;
    if (std::find(down_btns.begin(), down_btns.end(), p) == down_btns.end()) down_btns.push_back(p);
  };
  b.tb.touchMove = [p](TouchRegion& r) {
    if (p->down) p->wuv = r.inside ? 0.4 : 1;
  };
  b.tb.touchUp = [this, p](TouchRegion& r) {
    if (!p->down) return;
    p->down = false;
    if (r.inside) {
      p->uv = 0.4;
      if (std::find(down_btns.begin(), down_btns.end(), p) == down_btns.end()) down_btns.push_back(p);
      p->clicked();
    }
    p->wuv = 1;
  };
  touch_buttons.push_back(&b.tb);
}

void Main::enable(Btn* b) {
  if (!b) return;
  b->disabled = b->tb.disabled = false;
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
  clearTouchRegion(b->tb);
}

void Main::showBtn(Btn* b, bool on) {
  if (!b) return;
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
  double x0 = im.x - im.px * im.sx, x1 = im.x + (b.w - im.px) * im.sx;
  double y0 = im.y - im.py * im.sy, y1 = im.y + (b.h - im.py) * im.sy;
  if (x0 > x1) std::swap(x0, x1);
  if (y0 > y1) std::swap(y0, y1);
  // Up through the holder and the screen's layer to the screen centre.
  for (const Layer* l = b.holder ? b.holder : b.layer; l && l != all_layer; l = l->parent) {
    x0 = l->x + l->sx * x0, x1 = l->x + l->sx * x1;
    y0 = l->y + l->sy * y0, y1 = l->y + l->sy * y1;
    if (x0 > x1) std::swap(x0, x1);
    if (y0 > y1) std::swap(y0, y1);
  }
  return TouchRect{x0 + mww2, y0 + mhh2, x1 - x0, y1 - y0};
}

Main::Btn* Main::makeImageBtn(Layer* layer, const std::string& picture, double scale) {
  auto* b = new Btn;
  Texture* t = display ? assets.getTexture(picture) : nullptr;
  if (t) {
    b->w = t->w, b->h = t->h;
  } else {
    const Bitmap& bm = assets.master(picture);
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
  Canvas c(bw, bh);
  cairo_t* cr = c.cr;
  const double r = static_cast<int>(height) - 2, x = 20, y = 20, pw = 2 * tw, ph = 2 * height;
  cairo_new_path(cr);
  auto corner = [&](double cx, double cy, double a0) {
    for (int i = 0; i < 33; i++) {
      double a = a0 + kPi / 2 * i / 32;
      cairo_line_to(cr, cx + r * std::cos(a), cy + r * std::sin(a));
    }
  };
  corner(x + pw - r, y + r, -kPi / 2);
  corner(x + pw - r, y + ph - r, 0);
  corner(x + r, y + ph - r, kPi / 2);
  corner(x + r, y + r, kPi);
  cairo_close_path(cr);
  // The gradient runs over the whole bitmap, so the pill's bottom edge stops short of the bottom colour.
  cairo_pattern_t* g = cairo_pattern_create_linear(0, y, 0, y + bh);
  auto stop = [&](double at, uint32_t rgb) {
    cairo_pattern_add_color_stop_rgba(g, at, ((rgb >> 16) & 255) / 255.0, ((rgb >> 8) & 255) / 255.0,
                                      (rgb & 255) / 255.0, 1);
  };
  stop(0, top);
  stop(1, bottom);
  cairo_set_source(cr, g);
  cairo_fill(cr);
  cairo_pattern_destroy(g);
  Bitmap pill = withDropShadow(c.take(), 4, 16, 0.5, 3);
  b->txr = display ? display->createTexture(pill) : nullptr;
  b->w = bw, b->h = bh;
  if (display && b->txr) {
    b->up1 = display->addImage(b->holder, wholeRegion(b->txr), 0);  // under the label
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
  for (size_t i = down_btns.size(); i-- > 0;) {
    Btn* b = down_btns[i];
    if (b->uv < b->wuv) b->uv = std::min(b->wuv, b->uv + vfr / 40);
    else if (b->uv > b->wuv) b->uv = std::max(b->wuv, b->uv - vfr / 40);
    const uint32_t level = static_cast<uint32_t>(std::clamp(std::lround(b->uv * 256), 0L, 255L));
    const uint32_t tint = level * 0x010101u;
    if (!b->colorable.empty()) {
      for (Image* im : b->colorable) im->tint = tint;
    } else if (b->ii) {
      b->ii->tint = tint;
    }
    if (!b->down && b->uv == 1) down_btns.erase(down_btns.begin() + static_cast<long>(i));
  }
}

// ---- text fields

void Main::buildTextFields() {
  if (pf.text_fields) {
    tfs = pf.text_fields;
  } else {
    own_text_fields = std::make_unique<TextFields>();
    tfs = own_text_fields.get();
  }
  const double lh = tfs->lineHeight("Arial", 16);
  auto field = [&](double w, const char* placeholder, double dim) {
    TextField* f = tfs->create();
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
  nick_tf = field(nick_w, nick_ph, 0.5);
  nick_tf->backdrop = fieldBackdrop(nick_w, nick_h, 0x549C80, true, 0);
  nick_tf->focusIn = [this] {
    if (nick_tf->text == nick_ph) {
      nick_tf->text.clear();
      nick_tf->text_alpha = 1;
    }
  };
  nick_tf->focusOut = [this] {
    if (nick_tf->text.empty()) {
      nick_tf->text = nick_ph;
      nick_tf->text_alpha = 0.5;
    }
  };
  victory_tf = field(victory_w, vic_ph, 0.4);
  victory_tf->backdrop = fieldBackdrop(victory_w, victory_h, 0x4278BC, false, 0xDDE3FF);
  victory_tf->visible = false;
  victory_tf->focusIn = [this] {
    if (victory_tf->text == vic_ph) {
      victory_tf->text.clear();
      victory_tf->text_alpha = 0.8;
    }
  };
  victory_tf->focusOut = [this] {
    if (victory_tf->text.empty()) {
      victory_tf->text = vic_ph;
      victory_tf->text_alpha = 0.4;
    }
  };
}

std::string Main::nickText() const {
  if (!nick_tf || nick_tf->text == nick_ph) return "";
  return nick_tf->text;
}

void Main::setFieldsFade(double scale, double alpha) {
  for (TextField* f : {nick_tf, victory_tf}) {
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

void Main::onStageActive() { rendering_paused = false; }

void Main::onStageDeactivate() { rendering_paused = true; }

// ---- screens

void Main::buildScreens() {
  // Without a display (tests of the flow) the screens draw into stand-in layers.
  if (!stats_layer) stats_layer = newSprite(nullptr);
  if (!login_layer) login_layer = newSprite(nullptr);
  if (!skin_layer) skin_layer = newSprite(nullptr);
  skin_layer->visible = false;

  // Title layer, bottom to top.
  if (lbg_ii) {
    if (display) display->attach(login_layer, lbg_ii);
  } else {
    lbg_ii = newImageOn(login_layer, nullptr, 2, 2);
  }
  {
    Texture* t = display ? assets.getTexture("ImageTitle") : nullptr;
    double w = t ? t->w : 800, h = t ? t->h : 250;
    logo_ii = newImageOn(login_layer, t, w, h);
    logo_ii->px = w / 2, logo_ii->py = h;
    logo_ii->sx = logo_ii->sy = 0.65;
    logo_ii->y = -70;
  }
  final_text_batch = newBatchOn(login_layer);
  playbtn = makeImageBtn(login_layer, "ButtonOnline", 0.5);
  makeBtn(*playbtn);
  offlinebtn = makeImageBtn(login_layer, "ButtonOffline", 0.5);
  makeBtn(*offlinebtn);
  skinbtn = makeImageBtn(login_layer, "BtnChangeSkin", 0.5);
  makeBtn(*skinbtn);
  ratebtn = makeImageBtn(login_layer, "ButtonRate", 0.5);
  ratebtn->touch_padding = 8;
  ratebtn->ii->alpha = 0;
  makeBtn(*ratebtn);
  sharebtn = makeTextBtn(login_layer, "Share Score!", 0xFFFFFF, 18, 0x8156AC, 0x553871, 44, 27, -0.5);
  sharebtn->holder->y = 205;
  savemsgbtn = makeTextBtn(login_layer, "Save Message", 0xFFFFFF, 21, 0x76A1E0, 0x486591, 52, 35, 0);
  savemsgbtn->holder->y = 150;
  for (Btn* b : {sharebtn, savemsgbtn}) {
    showBtn(b, false);
    disable(b);
  }
  if (connect_spinner_ii) {
    if (display) display->attach(login_layer, connect_spinner_ii);
  } else {
    connect_spinner_ii = newImageOn(login_layer, nullptr, 128, 128);
    connect_spinner_ii->px = connect_spinner_ii->py = 64;
    connect_spinner_ii->y = 66;
    connect_spinner_ii->sx = connect_spinner_ii->sy = 0.75;
  }
  connect_spinner_ii->tint = 0xBB80FF;
  connect_spinner_ii->visible = false;

  // Skin chooser.
  prevskinbtn = makeImageBtn(skin_layer, "ImageNext", 0.5);
  prevskinbtn->ii->sx = -0.5;  // mirrored: it extends leftwards from its x
  makeBtn(*prevskinbtn);
  nextskinbtn = makeImageBtn(skin_layer, "ImageNext", 0.5);
  makeBtn(*nextskinbtn);
  skinokbtn = makeImageBtn(skin_layer, "ButtonOK", 0.5);
  makeBtn(*skinokbtn);
  for (Btn* b : {prevskinbtn, nextskinbtn, skinokbtn}) disable(b);

  playbtn->clicked = [this] { playOnlineClicked(); };
  offlinebtn->clicked = [this] { playOfflineClicked(); };
  skinbtn->clicked = [this] { changeSkinClicked(); };
  ratebtn->clicked = [this] { rateClicked(); };
  sharebtn->clicked = [this] { shareClicked(); };
  savemsgbtn->clicked = [this] { saveMessageClicked(); };
  prevskinbtn->clicked = [this] { stepSkin(-1); };
  nextskinbtn->clicked = [this] { stepSkin(1); };
  skinokbtn->clicked = [this] { skinOkClicked(); };

  if (minimap_ii) minimap_ii->visible = false;
  if (myloc_ii) myloc_ii->visible = false;
  tfs->add(nick_tf);
  nickFieldText = [this] { return nick_tf->text; };
}

void Main::grsz() {
  gameholder_layer_scale = gsc;
  if (gameholder_layer) gameholder_layer->sx = gameholder_layer->sy = gsc;
}

void Main::resize() {
  const double fgs = force_game_scale > 0 ? force_game_scale : 1;
  ww = pf.screen_w * fgs;
  hh = pf.screen_h * fgs;
  mww = wholeUp(ww);
  mhh = wholeUp(hh);
  mww2 = wholeUp(mww / 2);
  mhh2 = wholeUp(mhh / 2);

  for (TextField* f : {nick_tf, victory_tf}) {
    if (!f) continue;
    f->scale = 1 / fgs;
    f->x = ww / 2 / fgs;
    f->y = (hh / 2 - 20) / fgs;
  }

  auto place = [](Btn* b, double x, double y) {
    if (!b) return;
    b->ii->x = x;
    b->ii->y = y;
  };
  auto width = [](const Btn* b) { return b ? b->w * std::fabs(b->ii->sx) : 0; };
  auto height = [](const Btn* b) { return b ? b->h * std::fabs(b->ii->sy) : 0; };
  place(skinbtn, 20 - mww / 2, 100);
  place(ratebtn, -mww / 2 + 8, -mhh / 2 + 8);
  place(playbtn, 78 - width(playbtn) / 2, 100);
  place(offlinebtn, -78 - width(offlinebtn) / 2, 100);
  place(prevskinbtn, -mww / 2 + 146, -height(prevskinbtn) / 2);
  place(nextskinbtn, mww / 2 - 146, -height(nextskinbtn) / 2);
  place(skinokbtn, -width(skinokbtn) / 2, 100);

  if (!built_game) return;
  buildBackground();
  grsz();
  all_layer_x = mww2;
  all_layer_y = mhh2;
  if (victor_batch) victor_batch->x = -mww2, victor_batch->y = -mhh2;
  if (highscore_batch) highscore_batch->x = mww2 - 183, highscore_batch->y = -mhh2;
  if (length_batch) length_batch->x = -mww2, length_batch->y = mhh2;
  repositionControls();
  flip_marker.x = 0;
  flip_marker.y = -mhh2 + 32;
  if (lbg_ii) {
    lbg_ii->px = lbg_ii->py = 0;
    lbg_ii->x = -mww2 - 10;
    lbg_ii->y = -mhh2 - 10;
    if (lbg_ii->region.w > 0) lbg_ii->sx = (mww + 20) / lbg_ii->region.w;
    if (lbg_ii->region.h > 0) lbg_ii->sy = (mhh + 20) / lbg_ii->region.h;
  }
  if (sharebtn) sharebtn->holder->x = mww2 - 78;
  applyLayers();
}

// ---- play flow

void Main::showGame() {
  if (minimap_ii) minimap_ii->visible = true;
  if (myloc_ii) myloc_ii->visible = true;
  jcfr = 0;
}

// The title steps both play buttons share; false when a game is already on or ending.
static bool startPlayClick(Main& m) {
  m.tfs->setFocus(nullptr);
  if (m.playing || m.dead_mtm != -1) return false;
  for (Main::Btn* b : {m.playbtn, m.offlinebtn, m.skinbtn, m.ratebtn, m.sharebtn}) m.disable(b);
  m.connect_spinner_ii->sx = m.connect_spinner_ii->sy = 0.6;
  m.connect_spinner_ii->alpha = 1;
  m.connect_spinner_ii->visible = true;
  return true;
}

void Main::playOnlineClicked() {
  if (startPlayClick(*this)) connect();
}

void Main::playOfflineClicked() {
  if (startPlayClick(*this)) playOffline();
}

void Main::rateClicked() {
  if (want_hide_victory != 0 || playing || dead_mtm != -1) return;
  rateMe("rate");
}

void Main::textLimits() {
  if (want_victory_message && victory_tf->text.size() > 140) victory_tf->text.resize(140);
  if (jcfr != 1) {
    if (nick_tf->text.size() > 24) nick_tf->text.resize(24);
    if (rate_a < 1) {
      rate_a = std::min(1.0, rate_a + std::min(0.04, vfr * 0.01));
      setBtnAlpha(ratebtn, rate_a);
    }
  }
}

void Main::titleFadeOut() {
  recoverTitle();
  if (playing && jcfr < 1 && dead_mtm == -1) {
    jcfr += vfr / 100;
    if (choosing_skin) jcfr += vfr / 90;
    if (jcfr >= 1) {
      jcfr = 1;
      login_layer->visible = false;
      tfs->remove(nick_tf);
    }
    const double j3 = jcfr * jcfr * jcfr;
    login_layer->sx = login_layer->sy = 1 + j3;
    login_layer->alpha = 1 - jcfr;
    connect_spinner_ii->sx = connect_spinner_ii->sy = 0.6 + 0.9 * jcfr * jcfr;
    connect_spinner_ii->alpha = (1 - jcfr) * (1 - jcfr);
    setFieldsFade((1 + j3) / force_game_scale, 1 - jcfr);
  }
  if (connecting || jcfr < 1) connect_spinner_ii->rot += vfr / 40;
}

void Main::showFinalScreen(bool online, int code) {
  // 1
  logo_small = true;
  logo_ii->sx = logo_ii->sy = 0.5;
  logo_ii->y = -120;
  // 2
  if (snake) final_score = std::floor((fpslsAt(snake->sct) + snake->fam / fmltsAt(snake->sct) - 1) * 15 - 5);
  if (!std::isfinite(final_score)) final_score = 0;
  const std::string score = std::to_string(static_cast<long long>(std::clamp(final_score, -1e15, 1e15)));
  // 3
  final_text_batch->clear();
  final_line1 = "Your final length was " + score + "!";
  drawText(final_line1, final_text_batch, 0, -111, 18, 0xFFFFFF, 1, 1);
  // 4
  const std::string best = getSo("best_score");
  std::string line2;
  double stored = 0;
  bool numeric = isNumericText(best);
  if (numeric) std::from_chars(best.data(), best.data() + best.size(), stored);
  if (!numeric || final_score > stored) {
    setSo("best_score", score);
    line2 = "That is your best score so far!";
  } else {
    line2 = "Your best length ever was " + best;
  }
  final_line2 = line2;
  drawText(line2, final_text_batch, 0, -84, 13, 0xFFFFFF, 0.5, 1);
  // 5
  dead_mtm = pf.clock->now();
  want_ad = true;
  // 6
  connect_spinner_ii->visible = false;
  login_layer->visible = true;
  login_layer->alpha = 0;
  for (TextField* f : {nick_tf, victory_tf}) {
    f->alpha = 0;
    f->visible = false;
  }
  if (!online || code != 1) {
    // 7
    nick_tf->visible = true;
    tfs->add(nick_tf);
    for (Btn* b : {playbtn, offlinebtn, skinbtn, ratebtn}) showBtn(b, true);
    showBtn(sharebtn, has_generic_share);
    showBtn(savemsgbtn, false);
    for (Btn* b : {playbtn, offlinebtn, skinbtn, ratebtn, sharebtn}) enable(b);
    if (online) want_close_socket = true;
  } else {
    // 8
    showVictoryScreen();
  }
}

void Main::deathTransition() {
  if (dead_mtm == -1 || ctm - dead_mtm <= 1600) return;
  if (!choosing_skin && want_ad) {
    want_ad = false;
    showAd();
  }
  jcfr -= vfrb / 280.0;
  if (choosing_skin) jcfr -= vfrb / 120.0;
  bool ended = false;
  if (jcfr <= 0) {
    jcfr = 0;
    dead_mtm = -1;
    ended = true;
  }
  const double k = 1 + 0.5 * std::pow(jcfr, 1.5);
  login_layer->sx = login_layer->sy = k;
  login_layer->alpha = 1 - jcfr;
  connect_spinner_ii->sx = connect_spinner_ii->sy = 0.6 + 0.9 * jcfr * jcfr;
  connect_spinner_ii->alpha = (1 - jcfr) * (1 - jcfr);
  setFieldsFade(k / force_game_scale, 1 - jcfr);
  if (ended) {
    const bool reset = single_player || choosing_skin;
    playing = false;
    if (reset) resetGame();
  }
}

void Main::titleBack() {
  connect_spinner_ii->visible = false;
  login_layer->visible = true;
  login_layer->alpha = 0;
  nick_tf->alpha = 0;
  nick_tf->visible = true;
  tfs->add(nick_tf);
  victory_tf->alpha = 0;
  victory_tf->visible = false;
  for (Btn* b : {playbtn, offlinebtn, skinbtn, ratebtn}) showBtn(b, true);
  showBtn(savemsgbtn, false);
  for (Btn* b : {playbtn, offlinebtn, skinbtn, ratebtn, sharebtn}) enable(b);
}

void Main::recoverTitle() {
  // The connection ended while the victory screen waited: nothing will confirm the message any more.
  if (want_victory_message && !connected && !playing) {
    victoryConfirmed();
    want_close_socket = false;
    return;
  }
  // The connection ended during a game without a death message (the world was reset): zoom the title
  // back as after the skin chooser, with its buttons working.
  if (playing || connecting || choosing_skin || dead_mtm != -1 || jcfr <= 0 || want_hide_victory != 0 ||
      want_victory_message)
    return;
  log("game ended without a death message: title screen back");
  if (jcfr >= 1) titleBack();
  else {
    connect_spinner_ii->visible = false;
    for (Btn* b : {playbtn, offlinebtn, skinbtn, ratebtn, sharebtn}) enable(b);
  }
  playing = true;
  want_ad = false;
  dead_mtm = pf.clock->now() - 5000;
}

}  // namespace vormel
