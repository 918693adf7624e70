// Every window shape from square to 21:9: the title's buttons, field and logo, and the game's panels and
// controls, laid out by the real layout code, never overlap; panels follow a resize.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <string>
#include <vector>

#include "game/main.h"
#include "test_platform.h"

namespace vormel {
namespace {

// Game units from the screen's centre.
struct Box {
  std::string what;
  double x0, y0, x1, y1;
};

bool overlap(const Box& a, const Box& b) { return a.x0 < b.x1 && b.x0 < a.x1 && a.y0 < b.y1 && b.y0 < a.y1; }

Box btnBox(const Main& m, const Main::Btn* b, const char* what) {
  const Main::TouchRect r = m.btnBounds(*b);
  return {what, r.x - m.cam.mww2, r.y - m.cam.mhh2, r.x + r.w - m.cam.mww2, r.y + r.h - m.cam.mhh2};
}

// An image in a layer whose origin is the screen's centre at scale 1.
Box imageBox(const Image* im, const char* what) {
  const double w = im->region.w * std::abs(im->sx), h = im->region.h * std::abs(im->sy);
  const double x0 = im->x - im->px * std::abs(im->sx), y0 = im->y - im->py * std::abs(im->sy);
  return {what, x0, y0, x0 + w, y0 + h};
}

// What a batch drew, through its own position and scale.
Box batchBox(const QuadBatch* q, const char* what) {
  Box b{what, 1e9, 1e9, -1e9, -1e9};
  for (const Vertex& v : q->verts) {
    b.x0 = std::min(b.x0, q->x + q->sx * v.x), b.x1 = std::max(b.x1, q->x + q->sx * v.x);
    b.y0 = std::min(b.y0, q->y + q->sy * v.y), b.y1 = std::max(b.y1, q->y + q->sy * v.y);
  }
  return b;
}

std::string describe(const std::vector<Box>& boxes) {
  std::string s;
  for (const Box& b : boxes)
    s += b.what + " [" + std::to_string(int(b.x0)) + "," + std::to_string(int(b.y0)) + " .. " +
         std::to_string(int(b.x1)) + "," + std::to_string(int(b.y1)) + "]\n";
  return s;
}

// The boost pad sits on the minimap's corner at every shape: the two are laid out together.
bool together(const Box& a, const Box& b) {
  return (a.what == "boost" && b.what == "minimap") || (a.what == "minimap" && b.what == "boost");
}

void expectApart(const std::vector<Box>& boxes, const std::string& where) {
  for (size_t i = 0; i < boxes.size(); i++)
    for (size_t j = i + 1; j < boxes.size(); j++)
      if (!together(boxes[i], boxes[j])) EXPECT_FALSE(overlap(boxes[i], boxes[j])) << where << ": " << boxes[i].what << " and " << boxes[j].what
                                                << "\n" << describe(boxes);
}

std::vector<Box> titleBoxes(const Main& m) {
  const auto& s = m.screens;
  std::vector<Box> out = {btnBox(m, s.playbtn, "Play Online"), btnBox(m, s.offlinebtn, "Play Offline"),
                          btnBox(m, s.skinbtn, "Change Skin"), btnBox(m, s.ratebtn, "Rate"),
                          btnBox(m, s.steerbtn, "Steer"),      btnBox(m, s.mutebtn, "Sound"),
                          btnBox(m, s.cancelbtn, "Cancel")};
  // The logo's lettering; its glow may reach under a corner button.
  Box logo = imageBox(s.logo_ii, "logo");
  logo.x0 = -s.logo_ink_w / 2 * s.logo_ii->sx, logo.x1 = s.logo_ink_w / 2 * s.logo_ii->sx;
  EXPECT_GT(logo.x1 - logo.x0, 100);
  out.push_back(logo);
  const double fw = s.nick_w + s.nick_h, fh = s.nick_h;  // the field's pill
  out.push_back({"Nickname", -fw / 2, -20 - fh / 2, fw / 2, -20 + fh / 2});
  for (const Box& b : out) EXPECT_TRUE(b.x0 >= -m.cam.mww2 - 1 && b.x1 <= m.cam.mww2 + 1) << b.what << " off screen";
  return out;
}

// A full board and a record with a message, as a busy online game shows them.
void fillHud(Main& m) {
  m.hud.rows.board_count = 0;
  for (int i = 1; i <= 10; i++) {
    Main::HudRow& r = m.hud.rows.addRow();
    r.n = i, r.name = "a rather long name " + std::to_string(i), r.length = 123456 / i, r.color = 0x26175F;
  }
  m.hud.rows.record_length = 98765;
  m.hud.rows.record_name = "somebody with a long name";
  m.hud.rows.record_message = "a message that runs over two lines of the record's panel, as they often do";
  m.hud.rows.board_changed = m.hud.rows.record_changed = true;
  m.hud.rank = 3, m.hud.snake_count = 500;
  m.layOutHudBoards();
  m.drawHudPanels();
}

std::vector<Box> gameBoxes(Main& m) {
  fillHud(m);
  std::vector<Box> out = {batchBox(m.hud.highscore_panel, "leaderboard"), batchBox(m.hud.victor_panel, "record"),
                          batchBox(m.hud.length_batch, "length"), imageBox(m.draw.minimap_ii, "minimap"),
                          imageBox(m.draw.flippa_ii, "flip"), imageBox(m.draw.boost_ii, "boost"),
                          imageBox(m.draw.joystick_bg_ii, "joystick")};
  // Nothing drawn (the length before the player's snake exists): nothing to collide.
  std::erase_if(out, [](const Box& b) { return b.x0 > b.x1; });
  return out;
}

struct Shape {
  int w, h;
};
constexpr Shape kShapes[] = {{640, 640}, {900, 700}, {800, 480}, {1280, 720}, {1334, 750}, {2048, 1536},
                             {2400, 1080}, {2560, 1080}, {2520, 1080}};

TEST(EveryShape, TitleAndGameLaidOutWithoutOverlap) {
  for (const Shape& sh : kShapes) {
    const std::string where = std::to_string(sh.w) + "x" + std::to_string(sh.h);
    test::HeadlessGame g(sh.w, sh.h);
    g.tp.pf.dpi = 400;  // a phone's density: the HUD at its largest
    Main& m = *g.m;
    m.stageResized();
    expectApart(titleBoxes(m), where + " title");
    // The final screen: the small logo, its two lines and Share Score! beside the title's buttons.
    m.showFinalScreen();
    std::vector<Box> final_boxes = titleBoxes(m);
    std::erase_if(final_boxes, [](const Box& b) { return b.what == "Cancel"; });  // only while connecting
    final_boxes.push_back(btnBox(m, m.screens.sharebtn, "Share Score!"));
    final_boxes.push_back(btnBox(m, m.screens.watchbtn, "Watch replay"));  // an online game's
    for (const Box& b : {final_boxes[final_boxes.size() - 2], final_boxes.back()})
      EXPECT_TRUE(b.x0 >= -m.cam.mww2 - 1 && b.x1 <= m.cam.mww2 + 1 && b.y1 <= m.cam.mhh2 + 1) << where << " " << b.what
                                                                                               << " off screen";
    final_boxes.push_back(batchBox(m.screens.final_text_batch, "final lines"));
    expectApart(final_boxes, where + " final screen");
    m.world.single_player = false;
    m.marks.wumsts = true;
    expectApart(gameBoxes(m), where + " game");
  }
}

// A window resized from wide to square and back: everything follows, nothing is left where it was.
TEST(EveryShape, ResizeMovesEveryPanel) {
  test::HeadlessGame g(2400, 1080);
  Main& m = *g.m;
  for (const Shape& sh : {Shape{640, 640}, Shape{2560, 1080}, Shape{1280, 720}}) {
    g.display->w = g.tp.pf.screen_w = sh.w;
    g.display->h = g.tp.pf.screen_h = sh.h;
    m.stageResized();
    const std::string where = "resized to " + std::to_string(sh.w) + "x" + std::to_string(sh.h);
    expectApart(titleBoxes(m), where);
    const std::vector<Box> game = gameBoxes(m);
    expectApart(game, where);
    for (const Box& b : game) {
      EXPECT_GE(b.x0, -m.cam.mww2 - 1) << where << " " << b.what;
      EXPECT_LE(b.x1, m.cam.mww2 + 1) << where << " " << b.what;
    }
  }
}

}  // namespace
}  // namespace vormel
