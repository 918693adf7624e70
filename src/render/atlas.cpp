#include <algorithm>
#include <cmath>
#include <cstring>

#include "build_config.h"
#include "core/main.h"
#include "render/pictures.h"
#include "render/skins.h"

#define STBRP_STATIC
#define STB_RECT_PACK_IMPLEMENTATION
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wunused-function"
#include <stb/stb_rect_pack.h>
#pragma GCC diagnostic pop

namespace vormel {

namespace {
uint32_t tableColor(int i) {
  return uint32_t(kColorTable[i][0]) << 16 | uint32_t(kColorTable[i][1]) << 8 | uint32_t(kColorTable[i][2]);
}
}  // namespace

void Main::createDisplay() {
  display = pf.display;
  assets.display = display;
}

void Main::startTextures() { textures.clear(); }

bool Main::checkSheetExistence(int sheet) {
  if (sheet < 0 || sheet > kMaxSheet) {
    log("texture sheet " + std::to_string(sheet) + " refused: sheets are numbered 0 to " +
        std::to_string(kMaxSheet));
    return false;
  }
  while (int(texture_sheets.size()) <= sheet) {
    Bitmap b;
    b.w = b.h = kSheetSize;
    b.px.assign(size_t(kSheetSize) * kSheetSize, 0);
    texture_sheets.push_back(std::move(b));
  }
  return true;
}

TextureRequest* Main::prepareTexture(Bitmap bm, int sheet) {
  checkSheetExistence(sheet);
  auto t = std::make_unique<TextureRequest>();
  t->bm = std::move(bm);
  t->sheet = sheet;
  textures.push_back(std::move(t));
  return textures.back().get();
}

TextureRequest* Main::prepareTextureFromClip(const Bitmap& d, double scale, int sheet) {
  return prepareTexture(withMargin(d, scale), sheet);
}

void Main::finishTextures() {
  if (had_textures_before) {
    for (Texture* t : sprite_textures)
      if (display && t) display->releaseTexture(t);
    sprite_textures.clear();
    for (auto& s : texture_sheets) std::fill(s.px.begin(), s.px.end(), 0u);
  }
  std::vector<TextureRequest*> mine;
  std::vector<stbrp_rect> rects;
  std::vector<stbrp_node> nodes(kSheetSize + kPackGap);
  for (int si = 0; si < int(texture_sheets.size()); si++) {
    mine.clear();
    rects.clear();
    for (auto& t : textures)
      if (t->sheet == si) mine.push_back(t.get());
    for (size_t id = 0; id < mine.size(); id++) {
      stbrp_rect r{};
      r.id = int(id);
      // The gap rides on every rectangle; the bin grows by one gap so the far edges are usable.
      r.w = mine[id]->bm.w + kPackGap;
      r.h = mine[id]->bm.h + kPackGap;
      rects.push_back(r);
    }
    stbrp_context ctx;
    stbrp_init_target(&ctx, kSheetSize + kPackGap, kSheetSize + kPackGap, nodes.data(), int(nodes.size()));
    if (!rects.empty()) stbrp_pack_rects(&ctx, rects.data(), int(rects.size()));
    int placed = 0;
    Bitmap& sheet = texture_sheets[si];
    for (const stbrp_rect& r : rects) {
      TextureRequest* t = mine[r.id];
      if (!r.was_packed || t->bm.w <= 0 || t->bm.h <= 0) continue;
      placed++;
      t->placed = true;
      t->r.x = r.x, t->r.y = r.y, t->r.w = t->bm.w, t->r.h = t->bm.h;
      for (int y = 0; y < t->bm.h; y++)
        std::memcpy(&sheet.px[size_t(t->r.y + y) * kSheetSize + t->r.x], &t->bm.px[size_t(y) * t->bm.w],
                    size_t(t->bm.w) * 4);
      t->bm = Bitmap{};
    }
    log("texture sheet " + std::to_string(si) + ": " + std::to_string(placed) + " rectangles placed of " +
        std::to_string(rects.size()));
    Texture* tex = display ? display->createTexture(sheet) : nullptr;
    sprite_textures.push_back(tex);
    for (TextureRequest* t : mine) {
      if (!t->placed) continue;
      int in = t->inset;
      t->texture = Region{tex, double(t->r.x + in), double(t->r.y + in), double(t->r.w - 2 * in),
                          double(t->r.h - 2 * in)};
    }
  }
  had_textures_before = true;

  if (!final_build && display && !atlas_diag_layer) {
    atlas_diag_layer = display->addLayer(display->root());
    Bitmap white;
    white.w = white.h = 2;
    white.px.assign(4, 0xFFFFFFFFu);
    Texture* wt = display->createTexture(white);
    for (int i = 0; i < int(sprite_textures.size()) && i < 4; i++) {
      double x = (i & 1) * 259.75, y = (i >> 1) * 259.75;
      Image* fill = display->addImage(atlas_diag_layer, wholeRegion(wt));
      fill->x = x, fill->y = y, fill->sx = fill->sy = kSheetSize / 8.0 / 2;
      fill->tint = 0xFF0000, fill->alpha = 0x40 / 255.0;
      if (!sprite_textures[i]) continue;
      Image* im = display->addImage(atlas_diag_layer, wholeRegion(sprite_textures[i]));
      im->x = x, im->y = y, im->sx = im->sy = 1.0 / 8;
    }
  }
}

void Main::prepareGlyphs() {
  const Font& f = assets.font;
  chars_lh = textHeight(f, chsz);
  double bars = textWidth(f, chsz, "||");
  for (int c = 32; c <= 126; c++) {
    char three[3] = {'|', char(c), '|'};
    double adv = textWidth(f, chsz, std::string_view(three, 3)) - bars;
    Char& ch = chars[c];
    ch.sz = chsz;
    Canvas cv(int(std::ceil(adv + 12)), int(std::ceil(chars_lh + 12)));
    char one = char(c);
    textPath(cv.cr, f, chsz, 6, 6, std::string_view(&one, 1));
    cairo_set_source_rgb(cv.cr, 1, 1, 1);
    cairo_fill(cv.cr);
    ch.bm = cv.take();
    ch.w = ch.bm.w - (c == 32 ? 11 : 12);
    ch.t = prepareTexture(ch.bm);
  }
}

void Main::buildTextures() {
  if (!display) return;  // nothing to draw on (tests of other subsystems)
  // The faces ship with the app; without them text draws nothing.
  if (!pf.resources ||
      !assets.loadFonts(pf.resources->read(VORMEL_FONT_FILE), pf.resources->read(VORMEL_FONT_BOLD_FILE)))
    log("cannot read the font " VORMEL_FONT_FILE);
  checkSheetExistence(0);
  startTextures();
  arrow_t = prepareTexture(makeArrow());
  lbg_t = prepareTexture(assets.bitmap("ImageLogin"));
  lbg_t->inset = 1;
  border_t = prepareTexture(makeBorder());
  border_t->inset = 2;
  ksmc_t = prepareTexture(makeSegmentShadow());
  for (int c = 0; c < kColorCount; c++) kmc_ts[c] = prepareTexture(assets.bitmap("kmc_ts" + std::to_string(c)));
  for (int c = 0; c < kColorCount; c++) kmc_add_ts[c] = prepareTexture(makeBodyGlow(assets.master("kmc_ts" + std::to_string(c))));
  eye_t = prepareTexture(makeEye());
  bgp_t = prepareTexture(makeBackgroundTile(assets.master("ImageBgee")));
  bgp_t->inset = 1;
  per_color_imgs.assign(kColorCount, PerColor{});
  for (int c = 0; c < kColorCount; c++) {
    PerColor& p = per_color_imgs[c];
    p.cs = int(tableColor(c));
    p.textures = {prepareTexture(makeFood(tableColor(c)))};
    p.fws = {70}, p.fhs = {70}, p.fw2s = {35}, p.fh2s = {35};
    p.pr_textures = {prepareTexture(makePrey(tableColor(c)))};
    p.pr_fws = {80}, p.pr_fhs = {80}, p.pr_fw2s = {40}, p.pr_fh2s = {40};
  }
  minimap_t = prepareTexture(assets.bitmap("Minimap"));
  boost_t = prepareTexture(assets.bitmap("ImageBoost"));
  joystick_bg_t = prepareTexture(makeJoystickBg());
  joystick_t = prepareTexture(makeJoystick());
  flippa_t = prepareTextureFromClip(assets.master("ImageFlip"));
  myloc_t = prepareTexture(makeMyloc());
  connect_spinner_t = prepareTexture(makeSpinner());
  prepareGlyphs();
  finishTextures();
  makeImagePrototypes();
}

void Main::makeImagePrototypes() {
  enum Pivot { centre, top_left, left_middle };
  auto make = [&](TextureRequest* t, Pivot pv, Blend blend = Blend::normal) {
    Image* im = display->newImage(t->texture);
    const Region& r = im->region;
    im->px = pv == centre ? r.w / 2 : pv == left_middle ? 0 : 0;
    im->py = pv == top_left ? 0 : r.h / 2;
    im->blend = blend;
    return im;
  };
  arrow_ii = make(arrow_t, left_middle);
  arrow_ii->px = 1;
  arrow_add_ii = make(arrow_t, left_middle, Blend::additive);
  arrow_add_ii->px = 1;
  for (int c = 32; c <= 126; c++) {
    chars[c].ii = make(chars[c].t, top_left);
    chars[c].ii->px = chars[c].ii->py = 6;
  }
  for (auto& p : per_color_imgs) {
    p.imgs = {make(p.textures[0], centre, Blend::additive)};
    p.pr_imgs = {make(p.pr_textures[0], centre, Blend::additive)};
  }
  lbg_ii = make(lbg_t, top_left);
  border_ii = make(border_t, left_middle);
  eye_ii = make(eye_t, centre);
  ksmc_ii = make(ksmc_t, centre);
  for (int c = 0; c < kColorCount; c++) {
    kmc_iis[c] = make(kmc_ts[c], centre);
    kmc_add_iis[c] = make(kmc_add_ts[c], centre, Blend::additive);
  }
  minimap_ii = make(minimap_t, top_left);
  minimap_ii->alpha = 0.7, minimap_ii->visible = false;
  myloc_ii = make(myloc_t, centre);
  myloc_ii->alpha = 0.5, myloc_ii->visible = false;
  boost_ii = make(boost_t, centre);
  boost_ii->sx = boost_ii->sy = 0.4, boost_ii->alpha = 0.3;
  joystick_bg_ii = make(joystick_bg_t, centre);
  joystick_bg_ii->sx = joystick_bg_ii->sy = 0.7, joystick_bg_ii->alpha = 0.35;
  joystick_ii = make(joystick_t, centre);
  joystick_ii->sx = joystick_ii->sy = 0.375, joystick_ii->alpha = 0.35;
  flippa_ii = make(flippa_t, centre);
  flippa_ii->sx = flippa_ii->sy = 0.4, flippa_ii->alpha = 0.21;
  connect_spinner_ii = make(connect_spinner_t, centre);
  connect_spinner_ii->tint = 0xBB80FF, connect_spinner_ii->sx = connect_spinner_ii->sy = 0.75;
  connect_spinner_ii->y = 66, connect_spinner_ii->visible = false;
}

}  // namespace vormel
