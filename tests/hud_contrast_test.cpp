// The leaderboard on phones: every row readable against its backdrop, in every colour of the table.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "game/main.h"
#include "render/contrast.h"
#include "rules/skins.h"
#include "test_platform.h"

namespace vormel {
namespace {

constexpr uint32_t kBackdrop = 0x181B2A;  // the board's backdrop over the playfield's lighter cells

uint32_t tableColor(int i) {
  return uint32_t(kColorTable[i][0]) << 16 | uint32_t(kColorTable[i][1]) << 8 | uint32_t(kColorTable[i][2]);
}

double hueOf(uint32_t c) {
  const double r = (c >> 16 & 255) / 255.0, g = (c >> 8 & 255) / 255.0, b = (c & 255) / 255.0;
  return std::atan2(std::sqrt(3.0) * (g - b), 2 * r - g - b);
}

TEST(Contrast, LuminanceFormula) {
  EXPECT_NEAR(contrastRatio(0x000000, 0xFFFFFF), 21, 1e-9);
  EXPECT_NEAR(contrastRatio(0x777777, 0xFFFFFF), 4.48, 0.01);
  EXPECT_NEAR(relativeLuminance(0xFF0000), 0.2126, 1e-9);
  EXPECT_EQ(blendOver(0xFFFFFF, 0.5, 0x000000), 0x808080u);
  // Already readable: untouched.
  EXPECT_EQ(liftForContrast(0xFFD700, 1, kBackdrop, 3), 0xFFD700u);
}

// Every colour of the table on every row of a board, faded by place as the HUD fades it.
TEST(Contrast, EveryRowOfEveryColourReads) {
  test::TestGame g;
  Main& m = *g.m;
  for (int c = 0; c < kColorCount; c++) {
    const uint32_t base = tableColor(c);
    m.hud.rows.board_count = 0;
    for (int n = 1; n <= 10; n++) {
      Main::HudRow& r = m.hud.rows.addRow();
      r.n = n, r.name = "row", r.length = 100, r.color = static_cast<int>(base), r.own = n == 7;
    }
    m.hud.rows.board_changed = true;
    m.layOutHudBoards();
    ASSERT_EQ(m.hud.highscore_texts.size(), 30u);
    for (const Main::HudText& t : m.hud.highscore_texts) {
      const uint32_t shown = blendOver(static_cast<uint32_t>(t.color), t.alpha, kBackdrop);
      EXPECT_GE(contrastRatio(shown, kBackdrop), 3.0) << std::hex << base << " row text " << t.text;
      // Lifted in lightness only: the hue stays (greys have none).
      const double dh = std::remainder(hueOf(static_cast<uint32_t>(t.color)) - hueOf(base), 2 * M_PI);
      const int hi = std::max({kColorTable[c][0], kColorTable[c][1], kColorTable[c][2]});
      const int lo = std::min({kColorTable[c][0], kColorTable[c][1], kColorTable[c][2]});
      if (static_cast<uint32_t>(t.color) != 0xFFFFFF && hi - lo > 8) EXPECT_LT(std::fabs(dh), 0.12) << std::hex << base;
    }
  }
}

}  // namespace
}  // namespace vormel
