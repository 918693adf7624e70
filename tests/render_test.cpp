#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "game/main.h"
#include "platform/display_sdl.h"
#include "render/pictures.h"
#include "rules/skins.h"
#include "test_platform.h"

namespace vormel {
namespace {

// One atlas for the whole suite: building it is the slow part.
struct RenderTest : ::testing::Test {
  static inline test::HeadlessGame* g = nullptr;
  static inline test::TestPlatform* tp = nullptr;
  static inline Main* m = nullptr;
  static void SetUpTestSuite() {
    g = new test::HeadlessGame(1600, 1000);
    tp = &g->tp;
    m = g->m.get();
  }
  static void TearDownTestSuite() {
    delete g;
    g = nullptr;
  }
  QuadBatch batch;
  // Left edge of quad k (each glyph is two quads).
  double left(size_t glyph) const { return batch.verts[glyph * 8].x; }
  double adv(char c, double size) const { return m->draw.chars[(unsigned char)c].w * size / 52; }
};

TEST_F(RenderTest, RegionSizesAndGlyphs) {
  auto size = [](TextureRequest* t) { return std::pair<double, double>{t->texture.w, t->texture.h}; };
  EXPECT_EQ(size(m->draw.bgp_t), std::make_pair(605.0, 525.0));
  EXPECT_EQ(size(m->draw.border_t), std::make_pair(60.0, 12.0));
  EXPECT_EQ(size(m->draw.arrow_t), std::make_pair(84.0, 84.0));
  EXPECT_EQ(size(m->draw.connect_spinner_t), std::make_pair(170.0, 170.0));
  Bitmap flip = m->draw.assets.bitmap("ImageFlip");
  EXPECT_EQ(size(m->draw.flippa_t), std::make_pair(flip.w + 2.0, flip.h + 2.0));
  ASSERT_EQ(m->draw.per_color_imgs.size(), 26u);
  for (auto& p : m->draw.per_color_imgs) {
    EXPECT_EQ(size(p.textures[0]), std::make_pair(70.0, 70.0));
    EXPECT_EQ(size(p.pr_textures[0]), std::make_pair(80.0, 80.0));
    EXPECT_EQ(p.imgs[0]->px, 35);
    EXPECT_EQ(p.pr_imgs[0]->blend, Blend::additive);
  }
  EXPECT_EQ(m->draw.per_color_imgs[7].cs, 0xFF4040);
  EXPECT_EQ(m->draw.kmc_add_ts[3]->texture.w, m->draw.kmc_ts[3]->texture.w + 32);
  EXPECT_FALSE(m->draw.atlas_diag_layer);  // final build

  EXPECT_NEAR(m->draw.chars_lh, 58.1, 1.0);  // Liberation Sans at 52: ascent + descent
  for (int c = 0; c < 256; c++) {
    bool has = c >= 32 && c <= 126;
    EXPECT_EQ(m->draw.chars[c].ii != nullptr, has) << c;
    if (!has) continue;
    const Char& ch = m->draw.chars[c];
    EXPECT_EQ(ch.bm.h, int(std::ceil(m->draw.chars_lh + 12)));
    EXPECT_EQ(ch.w, ch.bm.w - (c == 32 ? 11 : 12)) << c;
    EXPECT_EQ(ch.t->texture.w, ch.bm.w);
    EXPECT_EQ(ch.ii->px, 6);
  }
  // Advances follow the font: "W" is wide, "i" narrow, the space about a quarter of the size.
  EXPECT_GT(m->draw.chars['W'].w, 2 * m->draw.chars['i'].w);
  EXPECT_NEAR(m->draw.chars[' '].w, 14.4 + 1, 1.5);
}

TEST_F(RenderTest, PackedRectanglesKeepTheirGap) {
  std::vector<TextureRequest*> all;
  for (auto& t : m->draw.textures) {
    EXPECT_TRUE(t->placed);
    EXPECT_TRUE(t->bm.px.empty());  // released once copied
    all.push_back(t.get());
  }
  EXPECT_TRUE(tp->log.has("texture sheet 0: " + std::to_string(all.size()) + " rectangles placed"));
  for (size_t i = 0; i < all.size(); i++) {
    auto& a = all[i]->r;
    EXPECT_GE(a.x, 0);
    EXPECT_LE(a.x + a.w, kSheetSize);
    EXPECT_LE(a.y + a.h, kSheetSize);
    for (size_t j = i + 1; j < all.size(); j++) {
      auto& b = all[j]->r;
      bool apart = a.x + a.w + kPackGap <= b.x || b.x + b.w + kPackGap <= a.x || a.y + a.h + kPackGap <= b.y ||
                   b.y + b.h + kPackGap <= a.y;
      ASSERT_TRUE(apart) << i << " and " << j;
    }
  }
  // A region sits inside its rectangle by its inset.
  EXPECT_EQ(m->draw.bgp_t->texture.x, m->draw.bgp_t->r.x + 1);
  EXPECT_EQ(m->draw.lbg_t->texture.h, m->draw.lbg_t->r.h - 2);
}

TEST_F(RenderTest, SheetPixelsGoOnceUploaded) {
  // The texture holds them; the bitmap is kept only when asked for (the atlas dump).
  ASSERT_FALSE(m->draw.texture_sheets.empty());
  EXPECT_TRUE(m->draw.texture_sheets[0].px.empty());
  EXPECT_TRUE(m->sheetImage(0).px.empty());
  ASSERT_TRUE(m->draw.sprite_textures[0]);
  EXPECT_EQ(m->draw.sprite_textures[0]->w, kSheetSize);
  EXPECT_EQ(m->draw.sprite_textures[0]->h, kSheetSize);
}

TEST(Atlas, KeptSheetIsTheWholePackedSheet) {
  test::TestPlatform tp;
  auto display = makeHeadlessDisplay(640, 360);
  tp.pf.display = display.get();
  auto m = std::make_unique<Main>(tp.pf, nullptr, nullptr, true, false, false, true);
  m->draw.keep_sheets = true;
  m->rootCreated();
  Bitmap s = m->sheetImage(0);
  ASSERT_EQ(s.w, kSheetSize);
  ASSERT_EQ(s.h, kSheetSize);
  ASSERT_EQ(s.px.size(), size_t(kSheetSize) * kSheetSize);
  // The background tile is opaque where it was placed; nothing lies below the last rectangle.
  const auto& r = m->draw.bgp_t->r;
  EXPECT_EQ(s.px[size_t(r.y + 10) * kSheetSize + r.x + 10] >> 24, 255u);
  int bottom = 0;
  for (auto& t : m->draw.textures) bottom = std::max(bottom, t->r.y + t->r.h);
  EXPECT_LT(bottom, kSheetSize);
  EXPECT_TRUE(std::all_of(s.px.begin() + size_t(bottom) * kSheetSize, s.px.end(), [](uint32_t p) { return p == 0; }));
  EXPECT_TRUE(m->sheetImage(1).px.empty());
  m.reset();
}

TEST_F(RenderTest, SheetAboveNineIsRefused) {
  size_t sheets = m->draw.texture_sheets.size();
  Bitmap b;
  b.w = b.h = 4;
  b.px.assign(16, 0);
  TextureRequest* t = m->prepareTexture(b, 10);
  EXPECT_TRUE(tp->log.has("texture sheet 10 refused"));
  EXPECT_EQ(m->draw.texture_sheets.size(), sheets);
  EXPECT_EQ(m->draw.textures.back().get(), t);  // still listed, never placed
  EXPECT_FALSE(m->checkSheetExistence(-1));
  m->draw.textures.pop_back();
}

TEST_F(RenderTest, TextAlignmentsAndCut) {
  auto [w, h] = m->drawText("abc", &batch, 0, 0, 26, 0xFFFFFF, 1, 1);
  double sum = adv('a', 26) + adv('b', 26) + adv('c', 26);
  ASSERT_EQ(batch.quads(), 6u);  // every glyph twice
  EXPECT_NEAR(w, sum, 1e-9);
  EXPECT_NEAR(h, m->draw.chars_lh / 2, 1e-9);
  EXPECT_NEAR(left(0), -sum / 2 - 3, 1e-4);  // the pivot sits 6 glyph pixels in
  EXPECT_EQ(batch.verts[0].x, batch.verts[4].x);

  batch.clear();
  m->drawText("abc", &batch, 100, 0, 26, 0, 1, 2);
  EXPECT_NEAR(left(2) + 3 + adv('c', 26), 100, 1e-4);  // ends exactly at x

  // The glyph whose advance makes the pen reach the maximum is dropped, with all after it.
  batch.clear();
  std::string name = "MMMMMMMMMMMM";
  double m_adv = adv('M', 12);
  int fit = int(std::ceil(125 / m_adv)) - 1;  // pens before reaching 125
  if (fit * m_adv + m_adv == 125) fit--;
  auto [cw, ch] = m->drawText(name, &batch, 0, 0, 12, 0, 1, 0, 125);
  EXPECT_EQ(batch.quads(), size_t(2 * fit));
  EXPECT_NEAR(cw, fit * m_adv, 1e-9);
  EXPECT_LT(cw, 125);

  // Bytes above 126 (and controls) are neither drawn nor measured.
  batch.clear();
  auto [xw, xh] = m->drawText("a\xe9\x01" "b\x7f", &batch, 0, 0, 52);
  EXPECT_EQ(batch.quads(), 4u);
  EXPECT_NEAR(xw, adv('a', 52) + adv('b', 52), 1e-9);
}

TEST_F(RenderTest, Wrapping) {
  const double s = 1;  // size 52
  double a = adv('a', 52);
  // One long word breaks before the first character past the maximum.
  auto [w1, h1] = m->drawText("aaaaaaaaaa", &batch, 0, 0, 52, 0, 1, 0, 3.5 * a, true);
  EXPECT_EQ(m->draw.text_breaks, std::vector<int>({3, 6, 9}));
  EXPECT_NEAR(h1, 4 * m->draw.chars_lh * s, 1e-9);
  EXPECT_NEAR(w1, 4 * a, 1e-9);  // a recorded width includes the character that forced the break
  EXPECT_NEAR(batch.verts[3 * 8].y, batch.verts[0].y + m->draw.chars_lh, 1e-3);
  EXPECT_NEAR(left(3), left(0), 1e-4);

  // Words move whole to the next line; the space stays at the end of the first.
  batch.clear();
  double sp = adv(' ', 52);
  auto [w2, h2] = m->drawText("aa aa aa", &batch, 0, 0, 52, 0, 1, 0, 4 * a + sp + 1, true);
  EXPECT_EQ(m->draw.text_breaks, std::vector<int>({6}));
  EXPECT_NEAR(h2, 2 * m->draw.chars_lh, 1e-9);
  EXPECT_NEAR(w2, 5 * a + 2 * sp, 1e-9);
  EXPECT_NEAR(left(6), left(0), 1e-4);  // the third word opens line two

  // A space that comes after the line is already too long ends it right there.
  batch.clear();
  m->drawText("aaaa aa", &batch, 0, 0, 52, 0, 1, 0, 2.5 * a, true);
  EXPECT_EQ(m->draw.text_breaks, std::vector<int>({2, 5}));
}

TEST_F(RenderTest, SegmentColours) {
  auto s = m->newSnake(1, 0, 0, 15, 0, nullptr);
  for (int j = 0; j < 18; j++) EXPECT_EQ(m->segmentColor(*s, j), j % 9);
  m->setSkin(*s, 21);
  EXPECT_EQ(m->segmentColor(*s, 26), m->segmentColor(*s, 0));
  EXPECT_EQ(m->segmentColor(*s, 13), 20);
  m->setSkin(*s, 31);
  int c31 = m->segmentColor(*s, 1);
  m->setSkin(*s, 1);
  EXPECT_EQ(m->draw.per_color_imgs[m->segmentColor(*s, 5)].cs, m->draw.per_color_imgs[c31].cs);
  m->setSkin(*s, 32);
  for (int j = 0; j < 4; j++) EXPECT_EQ(m->draw.per_color_imgs[m->segmentColor(*s, j)].cs, 0x3844FF);
}

// The blur divides by multiplying: it must match plain division for every radius and plane layout.
TEST(Pictures, BoxBlurMatchesPlainDivision) {
  auto reference = [](Bitmap bm, int r, int first, int count) {
    auto* d = reinterpret_cast<uint8_t*>(bm.px.data());
    const int w = bm.w, h = bm.h, wgt = 2 * r + 1;
    std::vector<uint8_t> o;
    for (int k = first; k < first + count; k++) {
      o.assign(d, d + size_t(w) * h * 4);
      for (int y = 0; y < h; y++)
        for (int x = 0; x < w; x++) {
          int s = 0;
          for (int i = x - r; i <= x + r; i++)
            if (i >= 0 && i < w) s += o[(size_t(y) * w + i) * 4 + k];
          d[(size_t(y) * w + x) * 4 + k] = uint8_t((s + wgt / 2) / wgt);
        }
      o.assign(d, d + size_t(w) * h * 4);
      for (int y = 0; y < h; y++)
        for (int x = 0; x < w; x++) {
          int s = 0;
          for (int j = y - r; j <= y + r; j++)
            if (j >= 0 && j < h) s += o[(size_t(j) * w + x) * 4 + k];
          d[(size_t(y) * w + x) * 4 + k] = uint8_t((s + wgt / 2) / wgt);
        }
    }
    return bm;
  };
  Bitmap src;
  src.w = 37, src.h = 23;
  uint32_t seed = 5;
  for (int i = 0; i < src.w * src.h; i++) {
    seed = seed * 1664525u + 1013904223u;
    src.px.push_back(i % 3 ? seed : 0xFFFFFFFFu);  // random, and runs of the maximum
  }
  for (int blur : {2, 7, 24, 60}) {
    Bitmap all = src, alpha = src;
    boxBlur(all, blur, blur, 1);
    EXPECT_EQ(all.px, reference(src, blur / 2, 0, 4).px) << blur;
    boxBlurAlpha(alpha, blur, blur, 1);
    EXPECT_EQ(alpha.px, reference(src, blur / 2, 3, 1).px) << blur;
  }
}

TEST(Pictures, HaloAndBackgroundTile) {
  // A halo puts the colour around the shape and leaves the opaque shape as it was.
  Canvas c(40, 40);
  c.rectangle(15, 15, 10, 10);
  c.setRgb(0xFFFFFF);
  c.fill();
  Bitmap b = c.take();
  halo(b, 0xFF0000, 12, 12, 2, 3);
  EXPECT_EQ(b.px[20 * 40 + 20], 0xFFFFFFFFu);
  uint32_t near = b.px[20 * 40 + 12];
  EXPECT_GT(near >> 24, 40u);
  EXPECT_EQ(near & 0xFFFF, 0u);  // pure red, premultiplied
  EXPECT_EQ(b.px[0], 0u);

  // The tile holds the picture plus its 8-pixel wrap, darkened by 0.6 x + 4.
  Bitmap bgee;
  bgee.w = 599, bgee.h = 519;
  bgee.px.assign(599 * 519, 0xFF646464u);
  bgee.px[0] = 0xFFC8C8C8u;
  Bitmap t = makeBackgroundTile(bgee);
  ASSERT_EQ(t.w, 607);
  ASSERT_EQ(t.h, 527);
  EXPECT_EQ(t.px[5 * 607 + 5], 0xFF000000u | 64 << 16 | 64 << 8 | 64);
  EXPECT_EQ(t.px[519 * 607 + 599], 0xFF000000u | 124 << 16 | 124 << 8 | 124);
}

}  // namespace
}  // namespace vormel

namespace vormel {
namespace {

TEST(Atlas, DiagnosticOverlayOnlyInNonFinalBuildsAndCatalogueCopies) {
  test::HeadlessGame g(320, 240, false);
  Main& m = *g.m;
  ASSERT_TRUE(m.draw.atlas_diag_layer);
  // The red fill, then sheet 0 at 1/8 scale.
  ASSERT_EQ(m.draw.atlas_diag_layer->children.size(), 2u);
  auto* sheet = static_cast<Image*>(m.draw.atlas_diag_layer->children[1].p);
  EXPECT_EQ(sheet->sx, 0.125);
  EXPECT_EQ(sheet->region.tex, m.draw.sprite_textures[0]);
  auto* fill = static_cast<Image*>(m.draw.atlas_diag_layer->children[0].p);
  EXPECT_EQ(fill->tint, 0xFF0000u);
  EXPECT_NEAR(fill->alpha, 0x40 / 255.0, 1e-9);

  // Every request for a catalogue picture is a fresh copy.
  Bitmap a = m.draw.assets.bitmap("Minimap");
  ASSERT_EQ(a.w, 94);
  a.px[0] = 0x12345678;
  EXPECT_NE(m.draw.assets.bitmap("Minimap").px[0], 0x12345678u);
  EXPECT_EQ(m.draw.assets.bitmap("ImageBgee").w, 599);
  EXPECT_EQ(m.draw.assets.bitmap("ImageBgee").h, 519);
  EXPECT_EQ(m.draw.assets.bitmap("kmc_ts26").w, 0);
  EXPECT_EQ(m.draw.assets.bitmap("kmc_ts25").w, 66);
}

}  // namespace
}  // namespace vormel
