/*
 * Draws one large still scene with the game's real drawing code on a headless 1600 by 1000
 * display, then saves it for a person to look at. Loose pictures become images on a scene layer,
 * while atlas pictures and text go through quad batches on that same layer. The game's shared
 * Image objects are positioned, added to a batch and then reused, so the order of assignments and
 * adds shapes the result. Automatic checks are few: texture lookup, the paragraph's size, a
 * successful capture and one background pixel.
 */
#include <gtest/gtest.h>

#include <cstdlib>

#include "game/main.h"
#include "platform/display_sdl.h"
#include "test_platform.h"

namespace vormel {
namespace {

// Every catalogue picture, the atlas pictures, text in three alignments and a wrapped paragraph, as a
// player would see them; written to the build folder for a look.
TEST(RenderScene, EveryPictureAndText) {
  test::TestPlatform tp;
  auto display = makeHeadlessDisplay(1600, 1000);
  // The platform gets a raw pointer, so the display must outlive the game object. Locals are
  // destroyed in reverse order, so m goes first.
  tp.pf.display = display.get();
  Main m(tp.pf, nullptr, nullptr, true, false, false, true);
  m.rootCreated();
  Display& d = *display;
  Layer* scene = d.addLayer(d.root());

  // Tiles start at x = -3, 596, 1195 and y = -3, 516. They are added first, as the backdrop for
  // what follows.
  for (int j = 0; j < 2; j++)
    for (int i = 0; i < 3; i++) {
      Image* t = d.addImage(scene, m.draw.bgp_t->texture);
      t->x = i * 599 - 3, t->y = j * 519 - 3;
    }
  auto pic = [&](const char* name, double x, double y, double scale = 1) {
    Texture* t = m.draw.assets.getTexture(name);
    EXPECT_TRUE(t) << name;
    Image* im = d.addImage(scene, wholeRegion(t));
    im->x = x, im->y = y, im->sx = im->sy = scale;
    return im;
  };
  pic("ImageTitle", 400, 0);
  pic("ImageLogin", 1180, 20, 0.5);
  pic("ButtonOnline", 20, 250);
  pic("ButtonOffline", 330, 250);
  pic("BtnChangeSkin", 640, 250);
  pic("ButtonRate", 950, 260);
  pic("ButtonOK", 1150, 266);
  pic("ImageNext", 1320, 236);
  Image* prev = pic("ImageNext", 1520, 236);
  prev->sx = -1;
  pic("Minimap", 20, 380);
  pic("ImageBoost", 140, 362);
  pic("ImageFlip", 280, 362);
  // Thirteen to a row, 70 apart: c = 14 lands at x 510, y 432.
  for (int c = 0; c < 26; c++) pic(("kmc_ts" + std::to_string(c)).c_str(), 440 + (c % 13) * 70, 362 + (c / 13) * 70);
  EXPECT_EQ(m.draw.assets.getTexture("ButtonOK"), m.draw.assets.getTexture("ButtonOK"));  // cached
  EXPECT_EQ(m.draw.assets.getTexture("NoSuchPicture"), nullptr);

  // Atlas pictures through batches, as the game draws them.
  QuadBatch* world = d.addBatch(scene, m.draw.sprite_textures[0]);
  QuadBatch* glow = d.addBatch(scene, m.draw.sprite_textures[0], Blend::additive);
  for (int c = 0; c < 26; c++) {
    Image& f = *m.draw.per_color_imgs[c].imgs[0];
    f.x = 40 + c * 58, f.y = 540;
    glow->add(f);
    Image& p = *m.draw.per_color_imgs[c].pr_imgs[0];
    p.x = 40 + c * 58, p.y = 600;
    glow->add(p);
  }
  // A snake: shadows, bodies tail to head, glow on every third segment, eyes.
  const double z = 29 * 1.6 / 64, sep = 8.5 * 1.6;
  // Segments are 13.6 apart, so the tail (j = 40) is at x 744 and the head (j = 0) at 200. All
  // shadows are added before any body, so none darkens a neighbouring segment.
  for (int j = 40; j >= 0; j--) {
    Image& sh = *m.draw.ksmc_ii;
    sh.x = 200 + j * sep, sh.y = 680 + 12 * std::sin(j / 5.0), sh.sx = sh.sy = z, sh.alpha = 0.4;
    world->add(sh);
  }
  for (int j = 40; j >= 0; j--) {
    Image& b = *m.draw.kmc_iis[m.tables.rbcs_pre[21][j % 26]];
    b.x = 200 + j * sep, b.y = 680 + 12 * std::sin(j / 5.0), b.sx = b.sy = z;
    world->add(b, 1, 0);
    // The glow uses the same colour index and position as its body, and j = 0 gives the head one
    // too.
    if (j % 3 == 0) {
      Image& g = *m.draw.kmc_add_iis[m.tables.rbcs_pre[21][j % 26]];
      g.x = b.x, g.y = b.y, g.sx = g.sy = 1.5 * z, g.alpha = 0.35;
      glow->add(g);
    }
  }
  // The head's centre is at y 680, so the eyes sit at 669.9 and 690.1.
  for (int k = -1; k <= 1; k += 2) {
    Image& e = *m.draw.eye_ii;
    e.x = 200 + 6 * 1.6, e.y = 680 + k * (6 * 1.6 + 0.5), e.sx = e.sy = 12 * 1.6 / 32, e.tint = 0xFFFFFF, e.alpha = 0.75;
    world->add(e);
    // The pupil reuses the eye's Image, so size, tint and alpha are all set again; it is added
    // second to lie on the white.
    e.x += 1.5, e.sx = e.sy = 7 * 1.6 / 32, e.tint = 0, e.alpha = 1;
    world->add(e);
  }
  Image& arrow = *m.draw.arrow_ii;
  arrow.x = 900, arrow.y = 680, arrow.sx = arrow.sy = 0.75, arrow.tint = 0xD0A0FF, arrow.rot = -0.4;
  world->add(arrow);
  Image& spin = *m.draw.connect_spinner_ii;
  spin.x = 1040, spin.y = 680;
  world->add(spin);
  Image& jb = *m.draw.joystick_bg_ii;
  jb.x = 1180, jb.y = 680;
  world->add(jb);
  Image& jk = *m.draw.joystick_ii;
  jk.x = 1180, jk.y = 680;
  world->add(jk);
  Image& border = *m.draw.border_ii;
  border.x = 1300, border.y = 680, border.sx = 4, border.sy = 4;
  world->add(border);

  // Text: three alignments about x = 800, a leaderboard and a wrapped paragraph.
  QuadBatch* text = d.addBatch(scene, m.draw.sprite_textures[0]);
  m.drawText("Left aligned at the guide", text, 800, 740, 20, 0xFFFFFF, 1, 0);
  m.drawText("Centred on the guide", text, 800, 770, 20, 0xFFE040, 1, 1);
  m.drawText("Right aligned to the guide", text, 800, 800, 20, 0x80D0D0, 1, 2);
  // This is the border picture used above, so its scales are replaced too; the quarter turn stands
  // its long side upright.
  Image& guide = *m.draw.border_ii;
  guide.x = 800, guide.y = 735, guide.rot = M_PI / 2, guide.sx = 1.6, guide.sy = 0.1, guide.rot = M_PI / 2;
  world->add(guide);
  const char* names[] = {"#1  Slithery Sam", "#2  noodle", "#3  Vormel Queen", "#4  a very long name that is cut"};
  for (int i = 0; i < 4; i++) {
    m.drawText(names[i], text, 1180, 740 + i * 22, 16, m.draw.per_color_imgs[i * 5].cs, 1, 0, 125);
    m.drawText(std::to_string(4000 - i * 777), text, 1580, 740 + i * 22, 16, m.draw.per_color_imgs[i * 5].cs, 1, 2);
  }
  auto [pw, ph] = m.drawText(
      "Longest snake of the day: \"Nobody stops the night train! Eat well, boost wisely, and never cross a "
      "bigger snake's nose.\"",
      text, 40, 850, 16, 0xFFFFFF, 0.9, 0, 560, true);
  // The wrap width is 560; the check allows 60 more.
  EXPECT_LE(pw, 620);
  // Holds only if the paragraph wraps to exactly two lines.
  EXPECT_NEAR(ph, 2 * 16 * m.draw.chars_lh / 52, 1e-9);
  m.drawText("Your length: 1234", text, 700, 900, 14, 0xFFFFFF, 1);
  m.drawText("Your rank: 7 of 512", text, 700, 918, 12, 0xFFFFFF, 0.6);
  m.drawText("Small text 10px: The quick brown fox jumps over the lazy dog 0123456789", text, 700, 940, 10, 0xFFFFFF);

  std::string out = std::string(VORMEL_BINARY_DIR) + "/render_scene.png";
  ASSERT_TRUE(d.screenshot(out));
  Bitmap frame;
  ASSERT_TRUE(d.capture(frame));
  // The background is dark, and the stage is covered.
  uint32_t bg = frame.px[990 * 1600 + 1590];
  // The sampled pixel is x 1590, y 990, near the bottom right corner; its channels must average
  // below 90.
  EXPECT_LT((bg >> 16 & 255) + (bg >> 8 & 255) + (bg & 255), 3 * 90u);
}

}  // namespace
}  // namespace vormel
