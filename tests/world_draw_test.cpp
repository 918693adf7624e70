#include <gtest/gtest.h>

#include <cmath>

#include "core/util.h"
#include "game/main.h"
#include "platform/display_sdl.h"
#include "test_platform.h"

namespace vormel {
namespace {

// One game with a headless display and the real atlas for the whole suite.
struct WorldDraw : ::testing::Test {
  static inline test::HeadlessGame* g = nullptr;
  static inline test::TestPlatform* tp = nullptr;
  static inline Display* display = nullptr;
  static inline Main* m = nullptr;
  // g owns the whole game; tp, display and m merely point into it and are valid only until
  // TearDownTestSuite deletes it.
  static void SetUpTestSuite() {
    g = new test::HeadlessGame(1280, 720);
    tp = &g->tp;
    display = g->display.get();
    m = g->m.get();
  }
  static void TearDownTestSuite() {
    delete g;
    g = nullptr;
  }
  void SetUp() override { m->resetGame(); }

  // A snake of n points trailing behind (x, y) toward -x, heading +x.
  SnakePtr snakeAt(int id, double x, double y, int n, int skin) {
    // Points go in tail first: for n = 5 they run from x - 210 up to x - 42, the one nearest the
    // head being last. The sine bends the body up to 30 units either side of y.
    SnakeBody pts;
    for (int i = n; i >= 1; i--) {
      SnakePoint& p = pts.push_back();
      p.xx = x - 42.0 * i;
      p.yy = y + 30 * std::sin(i * 0.7);
    }
    auto s = m->newSnake(id, x, y, skin, 0, &pts);
    s->nick = "snake " + std::to_string(id);
    s->sp = 4.7;
    s->spang = std::min(1.0, s->sp / m->world.spangdv);
    m->setScale(*s);
    s->sep = s->wsep;
    m->snl(*s);
    s->alive_amt = 1;
    return s;
  }
  // The clock moves before oef runs, so no frame sees the same time as the one before; 120 frames
  // advance it by 1920.
  void frames(int n) {
    for (int i = 0; i < n; i++) {
      tp->clock.t += 16;
      m->oef();
    }
  }
  static size_t quadsOf(QuadBatch* b) { return b ? b->quads() : 0; }
};

// In the dead rows tsp lies below fsp, so speeding can't be what makes the glow. It shows at
// dead_amt 0.5 but not at either end, 0 or 1.
TEST_F(WorldDraw, GlowOnlyWhileSpeedingAndDying) {
  m->setMscps(411);
  auto s = snakeAt(1, 5000, 5000, 20, 3);
  m->world.snake = s;
  m->world.playing = true;
  frames(2);
  struct Case {
    double tsp_over_fsp;  // tsp = fsp + this
    bool dead;
    double dead_amt;
    bool glow;
  } cases[] = {{0, false, 0, false}, {1, false, 0, true}, {-1, true, 0, false}, {-1, true, 1, false},
               {-1, true, 0.5, true}};
  for (auto c : cases) {
    s->dead = c.dead;
    s->dead_amt = c.dead_amt;
    s->tsp = s->fsp + c.tsp_over_fsp;
    // Drawing directly instead of through a frame keeps oef from changing the values just set.
    m->drawSnakes();
    EXPECT_EQ(quadsOf(m->draw.snake_add_batch) > 0, c.glow) << c.tsp_over_fsp << " " << c.dead_amt;
  }
}

// The camera step decides which snakes are in view, by any point within the body rectangle; the
// drawing then only reads the flag.
TEST_F(WorldDraw, CameraStepMarksSnakesInViewAndDrawingOnlyReads) {
  auto own = snakeAt(1, 5000, 5000, 10, 3);
  m->world.snake = own;
  auto near = snakeAt(2, 5300, 5000, 10, 4);
  auto tail_in = snakeAt(3, 5000 + 2500, 5000, 60, 5);  // head far right, tail reaching into view
  auto far = snakeAt(4, 9000, 9000, 10, 6);
  m->setCameraStart(5000, 5000);
  m->updateCamera(false);
  m->markSnakesInView();
  ASSERT_LT(m->cam.bpx2, 7500);
  ASSERT_GT(m->cam.bpx2, 5300);
  EXPECT_TRUE(own->iiv);
  EXPECT_TRUE(near->iiv);
  EXPECT_TRUE(tail_in->iiv);
  EXPECT_FALSE(far->iiv);
  far->iiv = true;  // whatever the flag says is what gets drawn
  near->iiv = false;
  m->drawSnakes();
  EXPECT_TRUE(far->iiv);
  EXPECT_FALSE(near->iiv);
}

TEST_F(WorldDraw, PatternRestartsAfterItsLength) {
  auto s = snakeAt(1, 5000, 5000, 40, 21);
  // The checks below rely on a length of 26: segment 26 must wrap round to the colour of segment
  // 0.
  ASSERT_EQ(s->rbl, 26);
  EXPECT_EQ(m->segmentColor(*s, 26), m->segmentColor(*s, 0));
  EXPECT_EQ(m->segmentColor(*s, 13), 20);
}

// The cut-off is exclusive: with grd 16384, a view_dist of 20383 still draws all 41 quads and
// 20384 draws none.
TEST_F(WorldDraw, BorderNearTheEdgeOnly) {
  m->world.snake = snakeAt(1, 5000, 5000, 5, 0);
  m->world.grd = 16384;
  m->world.grd98 = m->world.grd * 0.98;
  for (double off : {3999.0, -3999.0, 4000.0}) {
    m->cam.view_dist = m->world.grd + off;
    // Emptied on each pass so that the count covers this drawBorder alone.
    m->draw.snake_batch->clear();
    m->drawBorder();
    EXPECT_EQ(quadsOf(m->draw.snake_batch), off == 4000 ? 0u : 41u) << off;
  }
}

TEST_F(WorldDraw, FoodBatchesAreReusedAndFreed) {
  m->world.sector_size = 480;
  m->cam.fpx1 = m->cam.fpy1 = -1e9;
  m->cam.fpx2 = m->cam.fpy2 = 1e9;
  auto make = [&](double x, double y) {
    auto f = m->newFood(x, y, 10, false, 3);
    // The sector is the position divided by 480 and cut to a whole number: 5000 gives 10, whose
    // left edge is the 4800 expected of xx below.
    f->sx = static_cast<int>(x / 480);
    f->sy = static_cast<int>(y / 480);
    f->fr = 1;
    f->rad = 1;
    m->settleFood(*f);
    return f;
  };
  size_t before = m->draw.food_batches.size();
  auto a = make(100, 100);
  auto b = make(200, 100);
  EXPECT_EQ(a->food_batch, b->food_batch);
  FoodBatch* fb = a->food_batch;
  EXPECT_EQ(fb->count, 2);
  EXPECT_EQ(fb->batch->quads(), 2u);
  // Both leave: the batch is emptied, hidden and freed in the same drawing step.
  m->unlinkFood(*a);
  m->unlinkFood(*b);
  // The higher index goes first, so that 0 still names a remaining pellet afterwards.
  m->removeFoodAt(1);
  m->removeFoodAt(0);
  m->rebuildFoodBatches();
  EXPECT_FALSE(fb->used);
  EXPECT_FALSE(fb->batch->visible);
  EXPECT_EQ(fb->batch->quads(), 0u);
  // A pellet in another sector takes the freed batch; the list never shrinks.
  auto c = make(5000, 5000);
  EXPECT_EQ(c->food_batch, fb);
  EXPECT_EQ(fb->sx, 10);
  EXPECT_EQ(fb->xx, 4800);
  EXPECT_GE(m->draw.food_batches.size(), before + 1);
  size_t n = m->draw.food_batches.size();
  make(9000, 9000);  // no free batch left: a new one
  EXPECT_EQ(m->draw.food_batches.size(), n + 1);
  // One leaves a sector of two: the batch is rebuilt from those that stay.
  auto d = make(5010, 5010);
  m->unlinkFood(*d);
  // d was added last and therefore sits at foods_cm1; c, in the same sector 10, is the one quad
  // that stays.
  m->removeFoodAt(m->world.foods_cm1);
  m->rebuildFoodBatches();
  EXPECT_EQ(fb->batch->quads(), 1u);
  EXPECT_TRUE(fb->used);
}

TEST_F(WorldDraw, SceneScreenshot) {
  m->setMscps(411);
  m->world.grd = 16384;
  m->world.grd98 = m->world.grd * 0.98;
  // Near the east edge so the border shows.
  const double cx = 2 * m->world.grd - 700, cy = m->world.grd;
  auto me = snakeAt(1, cx, cy, 30, 9);
  m->world.snake = me;
  m->world.playing = true;
  auto big = snakeAt(2, cx - 300, cy - 220, 160, 21);
  auto boosting = snakeAt(3, cx - 100, cy + 180, 60, 15);
  boosting->sp = boosting->msp;
  auto dying = snakeAt(4, cx - 500, cy + 60, 25, 7);
  m->killSnake(*dying);
  dying->dead_amt = 0.45;
  for (int c = 0; c < 26; c++) {
    auto f = m->newFood(cx - 640 + c * 40, cy - 300 + (c % 3) * 30, 6 + (c % 5) * 3, false, c);
    f->sx = static_cast<int>(f->xx / m->world.sector_size);
    f->sy = static_cast<int>(f->yy / m->world.sector_size);
  }
  for (int p = 0; p < 4; p++) m->newPrey(p, cx - 200 + p * 90, cy - 120, 6, p * 5, 0, 0, 0, 3);
  m->hud.rank = 12;
  m->hud.snake_count = 345;
  m->marks.wumsts = true;
  frames(120);
  std::string path = std::string(VORMEL_BINARY_DIR) + "/world_scene.png";
  ASSERT_TRUE(display->screenshot(path));
  EXPECT_GT(quadsOf(m->draw.snake_batch), 200u);
  EXPECT_GT(quadsOf(m->hud.length_batch), 0u);
}

}  // namespace
}  // namespace vormel
