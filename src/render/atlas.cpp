/*
 * Turns the game's pictures into packed textures and ready images. A picture is queued as a
 * request for a sheet, finishTextures packs and uploads each sheet, and only then does a request
 * hold the region that makeImagePrototypes reads. An art cache runs alongside: loadArtCache comes
 * before buildTextures so that pictures can be taken from the file, finishArtCache after it to
 * gather what has to be saved, and writeArtCache last. Bitmaps change hands along the way between
 * request, texture and cache writer, so the order of these steps matters.
 */
#include <algorithm>
#include <cmath>
#include <cstring>

#include "build_config.h"
#include "game/main.h"
#include "render/art_cache.h"
#include "render/pictures.h"
#include "rules/skins.h"

#define STBRP_STATIC
#define STB_RECT_PACK_IMPLEMENTATION
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wunused-function"
#include <stb/stb_rect_pack.h>
#pragma GCC diagnostic pop

namespace vormel {

namespace {
// Packs a table row as 0xRRGGBB; i must be below kColorCount.
uint32_t tableColor(int i) {
  return uint32_t(kColorTable[i][0]) << 16 | uint32_t(kColorTable[i][1]) << 8 | uint32_t(kColorTable[i][2]);
}
}  // namespace

void Main::createDisplay() {
  draw.display = pf.display;
  draw.assets.display = draw.display;
}

// The list owns its requests, so pointers handed out by prepareTexture end here.
void Main::startTextures() { draw.textures.clear(); }

// Sheet 0 only, or null before the first finishTextures; the world's batches are built on this one
// texture.
Texture* Main::atlasTexture() const { return draw.sprite_textures.empty() ? nullptr : draw.sprite_textures[0]; }

// Grows the sheet list up to the asked index, so asking for sheet 3 first also makes 0 to 2.
// finishTextures walks this list, and a request is packed only if its sheet is in it.
bool Main::checkSheetExistence(int sheet) {
  if (sheet < 0 || sheet > kMaxSheet) {
    log("texture sheet " + std::to_string(sheet) + " refused: sheets are numbered 0 to " +
        std::to_string(kMaxSheet));
    return false;
  }
  // A sheet holds pixels only when kept for the atlas dump; textures are made from the pictures.
  while (int(draw.texture_sheets.size()) <= sheet) draw.texture_sheets.emplace_back();
  return true;
}

// Queues a picture for packing. The pointer stays good while the list grows, since each request
// has its own allocation, but its region is empty until finishTextures has run.
TextureRequest* Main::prepareTexture(Bitmap bm, int sheet) {
  checkSheetExistence(sheet);
  auto t = std::make_unique<TextureRequest>();
  t->bm = std::move(bm);
  t->sheet = sheet;
  draw.textures.push_back(std::move(t));
  return draw.textures.back().get();
}

namespace {

// Packs the requests of one sheet; each placed request gets its rectangle and one piece of the texture.
std::vector<TexturePiece> packSheet(const std::vector<TextureRequest*>& mine, std::vector<stbrp_rect>& rects,
                                    std::vector<stbrp_node>& nodes) {
  // The vectors are passed in so that one allocation serves every sheet.
  rects.clear();
  for (size_t id = 0; id < mine.size(); id++) {
    stbrp_rect r{};
    // The id leads from a rectangle back to its request, whatever order the packer works in.
    r.id = int(id);
    // The gap rides on every rectangle; the bin grows by one gap so the far edges are usable.
    r.w = mine[id]->bm.w + kPackGap;
    r.h = mine[id]->bm.h + kPackGap;
    rects.push_back(r);
  }
  stbrp_context ctx;
  // A bin of 2056 holds a picture 2048 wide plus its gap exactly, and no picture can end past
  // pixel 2048. stb_rect_pack wants at least as many nodes as the bin is wide to pack at full
  // precision, hence the size of the node array.
  stbrp_init_target(&ctx, kSheetSize + kPackGap, kSheetSize + kPackGap, nodes.data(), int(nodes.size()));
  if (!rects.empty()) stbrp_pack_rects(&ctx, rects.data(), int(rects.size()));
  std::vector<TexturePiece> pieces;
  for (const stbrp_rect& r : rects) {
    TextureRequest* t = mine[r.id];
    // Requests that did not fit, and empty bitmaps, stay unplaced: they keep an empty region and
    // their bitmap.
    if (!r.was_packed || t->bm.w <= 0 || t->bm.h <= 0) continue;
    t->placed = true;
    t->r.x = r.x, t->r.y = r.y, t->r.w = t->bm.w, t->r.h = t->bm.h;
    // A piece only points at the request's bitmap, which must therefore stay untouched until the
    // texture has been made.
    pieces.push_back(TexturePiece{&t->bm, r.x, r.y});
  }
  return pieces;
}

// The sheet's pixels as packed, for the atlas dump.
void keepSheetPixels(Bitmap& sheet, const std::vector<TexturePiece>& pieces) {
  sheet.w = sheet.h = kSheetSize;
  sheet.px.assign(size_t(kSheetSize) * kSheetSize, 0);
  for (const TexturePiece& p : pieces)
    for (int y = 0; y < p.bm->h; y++)
      std::memcpy(&sheet.px[size_t(p.y + y) * kSheetSize + p.x], &p.bm->px[size_t(y) * p.bm->w],
                  size_t(p.bm->w) * 4);
}

// Placed requests let go of their bitmap (to the art cache's file when it waits for it) and get their
// region, less the inset.
void cutRegions(const std::vector<TextureRequest*>& mine, Texture* tex, ArtWriter& art) {
  // The placed rectangle shrinks by the inset on all four sides: a 256 wide picture at x 100 with
  // inset 1 gives a region from x 101, 254 wide. This keeps the outermost pixels out of what is
  // drawn.
  for (TextureRequest* t : mine) {
    if (!t->placed) continue;
    // A name in art means the cache writer has the name but still waits for the pixels. Clearing
    // it afterwards tells finishArtCache that this one has been delivered.
    if (!t->art.empty()) art.keep(t->art, std::move(t->bm));
    t->art.clear();
    t->bm = Bitmap{};
    int in = t->inset;
    t->texture = Region{tex, double(t->r.x + in), double(t->r.y + in), double(t->r.w - 2 * in),
                        double(t->r.h - 2 * in)};
  }
}

// Non-final builds show the first four sheets at 1/8 scale over a faint red fill.
void showSheets(Main::Drawing& draw) {
  // A sheet at 1/8 scale is 256 units wide, so steps of 259.75 leave a small gap in the two by two
  // grid; sheet 3 lands at (259.75, 259.75). The 2 pixel white texture is scaled by 128 to the
  // same 256.
  draw.atlas_diag_layer = draw.display->addLayer(draw.display->root());
  Bitmap white;
  white.w = white.h = 2;
  white.px.assign(4, 0xFFFFFFFFu);
  Texture* wt = draw.display->createTexture(white);
  for (int i = 0; i < int(draw.sprite_textures.size()) && i < 4; i++) {
    double x = (i & 1) * 259.75, y = (i >> 1) * 259.75;
    Image* fill = draw.display->addImage(draw.atlas_diag_layer, wholeRegion(wt));
    fill->x = x, fill->y = y, fill->sx = fill->sy = kSheetSize / 8.0 / 2;
    fill->tint = 0xFF0000, fill->alpha = 0x40 / 255.0;
    if (!draw.sprite_textures[i]) continue;
    Image* im = draw.display->addImage(draw.atlas_diag_layer, wholeRegion(draw.sprite_textures[i]));
    im->x = x, im->y = y, im->sx = im->sy = 1.0 / 8;
  }
}

}  // namespace

// Packs, uploads and cuts all sheets. A second run first releases the textures of the one before,
// so images made from the old regions have to be made again, as buildTextures does.
void Main::finishTextures() {
  if (draw.had_textures_before) {
    for (Texture* t : draw.sprite_textures)
      if (draw.display && t) draw.display->releaseTexture(t);
    draw.sprite_textures.clear();
  }
  std::vector<TextureRequest*> mine;
  std::vector<stbrp_rect> rects;
  std::vector<stbrp_node> nodes(kSheetSize + kPackGap);
  for (int si = 0; si < int(draw.texture_sheets.size()); si++) {
    mine.clear();
    for (auto& t : draw.textures)
      if (t->sheet == si) mine.push_back(t.get());
    std::vector<TexturePiece> pieces = packSheet(mine, rects, nodes);
    log("texture sheet " + std::to_string(si) + ": " + std::to_string(pieces.size()) + " rectangles placed of " +
        std::to_string(rects.size()));
    // The pieces go to the texture as they are: a CPU copy of a sheet is 16 MB on a phone.
    Texture* tex = draw.display ? draw.display->createTexture(pieces, kSheetSize, kSheetSize) : nullptr;
    // Pushed even when null, so that the index in sprite_textures stays the sheet number.
    draw.sprite_textures.push_back(tex);
    draw.texture_sheets[si] = Bitmap{};
    if (draw.keep_sheets) keepSheetPixels(draw.texture_sheets[si], pieces);
    // Must come after the upload and the kept copy: it releases the bitmaps that the pieces point
    // at.
    cutRegions(mine, tex, draw.art.writer);
  }
  draw.had_textures_before = true;
  if (!final_build && draw.display && !draw.atlas_diag_layer) showSheets(draw);
}

// Writes what finishArtCache set aside. It needs only art_out and art_key, so it can run well
// after the textures are built.
void Main::writeArtCache() {
  if (!draw.art_due) return;
  // Cleared before the attempt, so a failed write is logged once and not tried again; the pictures
  // are dropped either way.
  draw.art_due = false;
  if (pf.files) {
    std::unique_ptr<OutFile> f = pf.files->create(pf.art_cache_path);
    const bool ok = f && draw.art_out.emit(draw.art_key, [&](const uint8_t* p, size_t n) { return f->write(p, n); });
    // The file counts as written only if closing succeeds too.
    if (!ok || !f->close()) log("cannot write the art cache " + pf.art_cache_path);
  }
  draw.art_out = ArtWriter{};
}

// Returns a copy, empty unless sheets are being kept and the number exists.
Bitmap Main::sheetImage(int sheet) const {
  if (!draw.keep_sheets || sheet < 0 || sheet >= int(draw.texture_sheets.size())) return {};
  Bitmap b = draw.texture_sheets[sheet];
  b.w = b.h = kSheetSize;  // blank when nothing was packed yet
  b.px.resize(size_t(kSheetSize) * kSheetSize, 0);
  return b;
}

// Makes one request for each printable ASCII character, indexed by its code. Needs the fonts
// loaded and chsz set.
void Main::prepareGlyphs() {
  const Font& f = draw.assets.font;
  draw.chars_lh = textHeight(f, draw.chsz);
  double bars = textWidth(f, draw.chsz, "||");
  for (int c = 32; c <= 126; c++) {
    char three[3] = {'|', char(c), '|'};
    // The advance is measured between two bars, the width of "|A|" less that of "||", so it
    // includes the kerning against the bars.
    double adv = textWidth(f, draw.chsz, std::string_view(three, 3)) - bars;
    Char& ch = draw.chars[c];
    ch.sz = draw.chsz;
    // Not cached: a glyph is one fill, drawn faster than its pixels are read back.
    Canvas cv(int(std::ceil(adv + 12)), int(std::ceil(draw.chars_lh + 12)));
    char one = char(c);
    // Drawn 6 pixels in from the left and top, which leaves room for outlines that reach past the
    // advance. makeImagePrototypes sets the pivot to the same 6, so the two must change together.
    textPath(cv, f, draw.chsz, 6, 6, std::string_view(&one, 1));
    cv.setRgb(0xFFFFFF);
    cv.fill();
    ch.bm = cv.take();
    // Takes the margins off again: an advance of 28.3 gives a canvas of 41 and a width of 29. The
    // space takes off one less and so comes out a pixel wider.
    ch.w = ch.bm.w - (c == 32 ? 11 : 12);
    ch.t = prepareTexture(ch.bm);
  }
}

Bitmap Main::art(std::string_view name, const std::function<Bitmap()>& make) {
  return cachedArt(draw.art, name, make);
}

// Queues a cached picture without a second copy of its pixels for the cache. The request keeps the
// only bitmap until the sheet is uploaded, then cutRegions passes it to the writer.
TextureRequest* Main::artTexture(std::string_view name, const std::function<Bitmap()>& make) {
  ArtCache& c = draw.art;
  const bool lent = c.on && !c.writer.names.count(name);
  TextureRequest* t = prepareTexture(cachedArt(c, name, make, true));
  // The name turned up in the writer during this very call, so this request owes it the pixels. A
  // name that was there already is not claimed again.
  if (lent && c.writer.names.count(name)) t->art = std::string(name);
  return t;
}

namespace {

// Identifies the art that a cache file holds: the drawing code's version, the scale and both
// fonts. A change in one of them makes the stored pictures stale.
ArtKey artKey(const std::vector<uint8_t>& regular, const std::vector<uint8_t>& bold) {
  ArtKey k;
  k.generator = artGeneratorVersion();
  k.scale = 1;  // the art is drawn at one size for every screen
  // The factor 3 keeps the faces apart: without it two equal checksums would cancel to 0, and
  // swapping the faces would go unnoticed. With 1 and 2 the result is 7, swapped it is 1.
  k.fonts = artChecksum(regular.data(), regular.size()) ^ (artChecksum(bold.data(), bold.size()) * 3);
  return k;
}

// Reads both faces once for two users: loadArtCache needs them for the key, buildTextures to parse
// them.
void readFontBytes(Main& m) {
  if (m.draw.fonts_read || !m.pf.resources) return;
  m.draw.font_bytes = m.pf.resources->read(VORMEL_FONT_FILE);
  m.draw.bold_font_bytes = m.pf.resources->read(VORMEL_FONT_BOLD_FILE);
  m.draw.fonts_read = true;
}

}  // namespace

void Main::loadArtCache() {
  ArtCache& c = draw.art;
  // Starts empty and off. The catalogue gets its pointer even when there is no path to cache to,
  // so it has to look at the on flag.
  c = ArtCache{};
  draw.assets.cache = &c;
  if (pf.art_cache_path.empty() || !pf.files) return;
  c.on = true;
  readFontBytes(*this);
  draw.art_key = artKey(draw.font_bytes, draw.bold_font_bytes);
  std::vector<uint8_t> bytes;
  // The read is capped at 256 MiB. A missing or empty file, as on a first start, leaves the cache
  // on but not loaded, so pictures are drawn and gathered for saving.
  if (!pf.files->read(pf.art_cache_path, size_t(1) << 28, bytes) || bytes.empty()) return;
  c.loaded = decodeArtCache(bytes.data(), bytes.size(), draw.art_key, c);
  if (!c.loaded) log("art cache " + pf.art_cache_path + " is stale or damaged: drawing the art afresh");
}

// Collects the pictures to save and ends the cache's life. Runs after finishTextures, when placed
// requests have already handed over their bitmaps. If no picture was missing, nothing is set to be
// written.
void Main::finishArtCache() {
  ArtCache& c = draw.art;
  if (c.on && c.missed && pf.files) {
    if (c.loaded) {
      // The file lacked a picture (one that depends on a setting): the file's own go in too, so it is
      // written whole.
      ArtCache old;
      std::vector<uint8_t> bytes;
      if (pf.files->read(pf.art_cache_path, size_t(1) << 28, bytes) &&
          decodeArtCache(bytes.data(), bytes.size(), draw.art_key, old))
        for (auto& [name, bm] : old.pictures) c.writer.add(name, std::move(bm));
    }
    // What is still lent goes in now: the catalogue's pictures, and requests that did not fit a sheet.
    for (auto& [name, bm] : draw.assets.drawn) c.writer.keep(name, std::move(bm));
    for (auto& t : draw.textures)
      if (!t->art.empty()) {
        // Copied, not moved, because an unplaced request still holds its bitmap.
        c.writer.keep(t->art, Bitmap(t->bm));
        t->art.clear();
      }
    // The writer has to be moved out before the cache is reset below.
    draw.art_out = std::move(c.writer);
    draw.art_due = true;
  }
  draw.assets.cache = nullptr;
  c = ArtCache{};  // the pictures live on in their textures
  draw.assets.drawn.clear();  // as do the catalogue's; one asked for later is drawn again
}

void Main::buildTextures() {
  if (!draw.display) return;  // nothing to draw on (tests of other subsystems)
  // The faces ship with the app; without them text draws nothing.
  readFontBytes(*this);
  // The bytes are moved away on the next line, so a later build must read them again.
  draw.fonts_read = false;
  if (!draw.assets.loadFonts(std::move(draw.font_bytes), std::move(draw.bold_font_bytes)))
    log("cannot read the font " VORMEL_FONT_FILE);
  checkSheetExistence(0);
  startTextures();
  // The name is the cache key and the function runs only if the cache cannot supply the picture,
  // so a name must stand for one picture; numbered ones carry their colour index.
  draw.arrow_t = artTexture("arrow", makeArrow);
  draw.lbg_t = prepareTexture(draw.assets.bitmap("ImageLogin"));
  draw.lbg_t->inset = 1;
  draw.border_t = artTexture("border", makeBorder);
  draw.border_t->inset = 2;
  draw.ksmc_t = artTexture("segment_shadow", makeSegmentShadow);
  for (int c = 0; c < kColorCount; c++) draw.kmc_ts[c] = prepareTexture(draw.assets.bitmap("kmc_ts" + std::to_string(c)));
  // The glow is derived from the body picture, which master lends by reference without a copy.
  for (int c = 0; c < kColorCount; c++) draw.kmc_add_ts[c] = artTexture("body_glow" + std::to_string(c), [&] { return makeBodyGlow(draw.assets.master("kmc_ts" + std::to_string(c))); });
  draw.eye_t = artTexture("eye", makeEye);
  // Calls drawAsset directly, so the source picture is not kept in the catalogue; only the
  // finished tile is needed.
  draw.bgp_t = artTexture("background_tile", [&] { return makeBackgroundTile(drawAsset("ImageBgee", draw.assets.font, draw.assets.bold)); });
  draw.bgp_t->inset = 1;
  draw.per_color_imgs.assign(kColorCount, PerColor{});
  for (int c = 0; c < kColorCount; c++) {
    PerColor& p = draw.per_color_imgs[c];
    p.cs = int(tableColor(c));
    p.textures = {artTexture("food" + std::to_string(c), [&] { return makeFood(tableColor(c)); })};
    // Full sizes and their halves, which have to stay in step with the size of the picture.
    p.fws = {70}, p.fhs = {70}, p.fw2s = {35}, p.fh2s = {35};
    p.pr_textures = {artTexture("prey" + std::to_string(c), [&] { return makePrey(tableColor(c)); })};
    p.pr_fws = {80}, p.pr_fhs = {80}, p.pr_fw2s = {40}, p.pr_fh2s = {40};
  }
  draw.minimap_t = prepareTexture(draw.assets.bitmap("Minimap"));
  draw.boost_t = prepareTexture(draw.assets.bitmap("ImageBoost"));
  draw.joystick_bg_t = artTexture("joystick_bg", makeJoystickBg);
  draw.joystick_t = artTexture("joystick", makeJoystick);
  draw.flippa_t = artTexture("flip", [&] { return withMargin(drawAsset("ImageFlip", draw.assets.font, draw.assets.bold)); });
  draw.myloc_t = artTexture("myloc", makeMyloc);
  draw.connect_spinner_t = artTexture("spinner", makeSpinner);
  prepareGlyphs();
  // Regions exist only after this, and the prototypes below are made from them.
  finishTextures();
  makeImagePrototypes();
}

// Makes one image per request, with its pivot, blend and starting look. They are not in a layer
// yet; attachHudImages attaches those of the controls and the map.
void Main::makeImagePrototypes() {
  enum Pivot { centre, top_left, left_middle };
  auto make = [&](TextureRequest* t, Pivot pv, Blend blend = Blend::normal) {
    // A pivot is in region pixels, after the inset. For a 70 by 70 region, centre gives (35, 35),
    // left_middle (0, 35) and top_left (0, 0).
    Image* im = draw.display->newImage(t->texture);
    const Region& r = im->region;
    im->px = pv == centre ? r.w / 2 : pv == left_middle ? 0 : 0;
    im->py = pv == top_left ? 0 : r.h / 2;
    im->blend = blend;
    return im;
  };
  draw.arrow_ii = make(draw.arrow_t, left_middle);
  draw.arrow_ii->px = 1;
  draw.arrow_add_ii = make(draw.arrow_t, left_middle, Blend::additive);
  draw.arrow_add_ii->px = 1;
  for (int c = 32; c <= 126; c++) {
    draw.chars[c].ii = make(draw.chars[c].t, top_left);
    // Skips the margin that prepareGlyphs left, so a glyph's position is that of its text and not
    // of its bitmap.
    draw.chars[c].ii->px = draw.chars[c].ii->py = 6;
  }
  for (auto& p : draw.per_color_imgs) {
    p.imgs = {make(p.textures[0], centre, Blend::additive)};
    p.pr_imgs = {make(p.pr_textures[0], centre, Blend::additive)};
  }
  draw.lbg_ii = make(draw.lbg_t, top_left);
  draw.border_ii = make(draw.border_t, left_middle);
  draw.eye_ii = make(draw.eye_t, centre);
  draw.ksmc_ii = make(draw.ksmc_t, centre);
  for (int c = 0; c < kColorCount; c++) {
    draw.kmc_iis[c] = make(draw.kmc_ts[c], centre);
    draw.kmc_add_iis[c] = make(draw.kmc_add_ts[c], centre, Blend::additive);
  }
  draw.minimap_ii = make(draw.minimap_t, top_left);
  // Stays hidden until applyHud finds a game in progress; the same holds for the position mark
  // below.
  draw.minimap_ii->alpha = 0.7, draw.minimap_ii->visible = false;
  draw.myloc_ii = make(draw.myloc_t, centre);
  draw.myloc_ii->alpha = 0.5, draw.myloc_ii->visible = false;
  draw.boost_ii = make(draw.boost_t, centre);
  draw.boost_ii->sx = draw.boost_ii->sy = 0.4, draw.boost_ii->alpha = 0.3;
  draw.joystick_bg_ii = make(draw.joystick_bg_t, centre);
  draw.joystick_bg_ii->sx = draw.joystick_bg_ii->sy = 0.7, draw.joystick_bg_ii->alpha = 0.35;
  draw.joystick_ii = make(draw.joystick_t, centre);
  draw.joystick_ii->sx = draw.joystick_ii->sy = 0.375, draw.joystick_ii->alpha = 0.35;
  draw.flippa_ii = make(draw.flippa_t, centre);
  draw.flippa_ii->sx = draw.flippa_ii->sy = 0.4, draw.flippa_ii->alpha = 0.21;
  draw.connect_spinner_ii = make(draw.connect_spinner_t, centre);
  draw.connect_spinner_ii->tint = 0xBB80FF, draw.connect_spinner_ii->sx = draw.connect_spinner_ii->sy = 0.75;
  draw.connect_spinner_ii->y = 66, draw.connect_spinner_ii->visible = false;
}

}  // namespace vormel
