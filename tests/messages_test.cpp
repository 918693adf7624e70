// Server messages fed byte for byte into the parser; the world is checked afterwards.
#include <gtest/gtest.h>

#include <cmath>

#include "core/util.h"
#include "platform/display_sdl.h"
#include "rules/skins.h"
#include "test_platform.h"
#include "wire.h"

using namespace vormel;
using vormel::test::Msg;
using vormel::test::setupMsg;
using vormel::test::snakeMsg;

namespace {

// Each test gets its own game and hands raw messages straight to the parser. The clock starts at
// 10000 ms so that times are known exactly and a test moves them by hand.
struct Proto : ::testing::Test {
  vormel::test::TestGame g;
  // The reference is bound while members initialise in declaration order, so g has to stay
  // declared above m.
  Main& m = *g.m;
  Proto() { g.tp.clock.t = 10000; }
  void feed(const std::vector<uint8_t>& b) { m.gotPacket(b.data(), b.size()); }
  void feed(const Msg& b) { feed(b.b); }
  // Setup at the given version, then the player's snake (id 1) and another (id 2).
  void start(int version = 8) {
    // The order matters: setup fixes the protocol version the later messages are read by, and
    // my_nick must be set before the first snake arrives, because that snake becomes the player's
    // and takes this name.
    feed(setupMsg(version));
    m.net.my_nick = "me";
    // The pair is a step between body points in halves of a unit around 127: (147 - 127) / 2 = 10
    // and (127 - 127) / 2 = 0. The body therefore runs from (990, 1000) to (1000, 1000), and its
    // newest point lies on the head.
    feed(snakeMsg(1, "server name", 1000, 1000, 990, 1000, {{147, 127}}));
    feed(snakeMsg(2, "other", 2000, 2000, 1990, 2000, {{147, 127}}));
  }
  // Valid once the player's snake has arrived, since it dereferences world.snake.
  Snake& own() { return *m.world.snake; }
  // Looks the snake up afresh on each call. at() throws once id 2 has left the table, so a test
  // must not call this after that snake has died or gone.
  Snake& other() { return *m.world.os.at(2); }
};

// Tight enough to tell neighbouring wire values apart, loose enough for the rounding of a scaled
// integer.
constexpr double kEps = 1e-9;

// A game with the headless display, so texts are measured and drawn with the real glyphs.
struct DisplayGame {
  // Members are destroyed in reverse order, so the game goes first, then the display it draws to,
  // then the platform that holds a raw pointer to that display.
  vormel::test::TestPlatform tp;
  std::unique_ptr<Display> d;
  std::unique_ptr<Main> m;
  DisplayGame() {
    d = makeHeadlessDisplay(1280, 720);
    // The display has to be in the platform before Main is built from it, and rootCreated is
    // called by hand after that.
    tp.pf.display = d.get();
    m = std::make_unique<Main>(tp.pf, nullptr, nullptr, true, false, false, true);
    m->rootCreated();
  }
};

// The first two bytes of a message carry the server's interval. The parser adds local interval
// minus server interval to etm, held within -90 to 90.
TEST_F(Proto, EnvelopeFeedsEtmWithClampAndIgnoresShortMessages) {
  feed(Msg('W', 0));  // first after a reset: no local interval
  EXPECT_EQ(m.clock.etm, 0);
  EXPECT_EQ(m.clock.cptm, 10000);
  // Traced: 100 - 0 = 100 is cut to 90, 100 - 70 = 30 passes, 10 - 200 = -190 is cut to -90, and
  // 50 - 50 adds nothing.
  struct Case {
    double local, time, delta;
  } cases[] = {{100, 0, 90}, {100, 70, 30}, {10, 200, -90}, {50, 50, 0}};
  for (auto c : cases) {
    double before = m.clock.etm;
    g.tp.clock.t += c.local;
    feed(Msg('W', int(c.time)));
    EXPECT_DOUBLE_EQ(m.clock.etm - before, c.delta) << c.local << " " << c.time;
  }
  // One byte: nothing at all, not even the arrival time.
  double cptm = m.clock.cptm, etm = m.clock.etm;
  // These 500 ms are not lost: the one-byte message leaves cptm alone, so the next valid message
  // measures them.
  g.tp.clock.t += 500;
  uint8_t one = 0;
  m.gotPacket(&one, 1);
  EXPECT_EQ(m.clock.cptm, cptm);
  EXPECT_EQ(m.clock.etm, etm);
  // Two bytes: only the clock estimate; an "a" letter cut off changes no game state.
  const uint8_t two[2] = {0, 0};
  m.gotPacket(two, 2);
  // 260 is the sum of the four local intervals above (100 + 100 + 10 + 50). The interval since the
  // last counted message is 500 ms against a server time of 0, which is cut to 90.
  EXPECT_EQ(m.clock.cptm, 10000 + 260 + 500);
  EXPECT_DOUBLE_EQ(m.clock.etm, etm + 90);
  EXPECT_FALSE(m.world.playing);
}

TEST_F(Proto, SetupReadsFieldsVersionAndLogs) {
  m.net.connecting = true;
  // Set to a value the message doesn't carry, so a version kept from before can be told from one
  // overwritten with a default.
  m.net.protocol_version = 4;
  feed(setupMsg(-1));  // 25 bytes: no version byte
  EXPECT_EQ(m.net.protocol_version, 4);
  EXPECT_FALSE(m.net.connecting);
  EXPECT_TRUE(m.net.connected && m.world.playing);
  EXPECT_EQ(m.world.grd, 16384);
  // grd98 is 98 percent of the radius: 16384 * 0.98 = 16056.32.
  EXPECT_NEAR(m.world.grd98, 16056.32, kEps);
  EXPECT_EQ(m.world.mscps, 411);
  EXPECT_EQ(m.world.sector_size, 480);
  EXPECT_NEAR(m.world.spangdv, 4.8, kEps);
  EXPECT_NEAR(m.world.nsp1, 4.25, kEps);
  EXPECT_NEAR(m.world.nsp2, 0.5, kEps);
  EXPECT_NEAR(m.world.nsp3, 12, kEps);
  EXPECT_NEAR(m.world.mamu, 0.033, kEps);
  EXPECT_NEAR(m.world.mamu2, 0.028, kEps);
  EXPECT_NEAR(m.world.cst, 0.43, kEps);
  // The table's size follows mscps: 411 + 2049 = 2460 entries.
  EXPECT_EQ(m.world.fmlts.size(), 411u + 2049);
  EXPECT_FALSE(g.tp.log.has("protocol_version"));
  EXPECT_TRUE(g.tp.log.has("cst = 0.43"));
  EXPECT_TRUE(g.tp.log.has("game radius = 16384"));
  // A second setup on the same connection replaces the version, and the log gains its line when
  // the version byte is present.
  feed(setupMsg(7));
  EXPECT_EQ(m.net.protocol_version, 7);
  EXPECT_TRUE(g.tp.log.has("protocol_version = 7"));
}

// With a setup cut off after its letter, the divisors taken from it (spangdv, sector_size, mscps)
// are 0. The messages that follow would divide by them, so the results expected here are plain
// finite values.
TEST_F(Proto, ShortSetupLeavesNoDivisionByZero) {
  feed(Msg('a'));  // every field reads 0
  EXPECT_TRUE(m.world.playing);
  EXPECT_EQ(m.world.spangdv, 0);
  m.net.my_nick = "x";
  // Speed 1000 is 1.0 after scaling by 1000. spang is normally speed over spangdv, capped at 1, so
  // with a divisor of 0 the expected value is the cap.
  feed(snakeMsg(1, "", 100, 100, 100, 100, {}, 0, 0, 0, 1000));
  EXPECT_EQ(m.world.snake->spang, 1);
  // A pellet at x = 500 would normally get its sector from 500 / sector_size; with size 0 it lands
  // in sector 0.
  feed(Msg('b').u8(3).u16(500).u16(700).u8(50));
  ASSERT_EQ(m.world.foods_cm1, 0);
  EXPECT_EQ(m.world.foods[0]->sx, 0);
  // A single row with 10 body parts against an mscps of 0 must still produce its three texts:
  // place, name and length.
  feed(Msg('l').u8(1).u16(1).u16(1).u16(10).u24(0).u8(0).u8(0));
  m.layOutHudBoards();
  ASSERT_EQ(m.hud.highscore_texts.size(), 3u);
}

// Rotation layouts of every version family: which of dir, ang, wang, sp a message sets.
TEST_F(Proto, RotationLayoutsByVersionLetterAndLength) {
  // Rows for versions 6 and 8 hold an angle in one byte as 256ths of a turn (64 is a quarter
  // turn), rows for 3 to 5 in two bytes over 65535, and rows for 2 in three bytes over 16777215.
  // Speed is a byte over 18 (36 gives 2), or in version 2 two bytes over 1000 (0x0BB8 = 3000 gives
  // 3). Version 2 names the direction with a leading '1' or '2'; later rows take it from the
  // letter.
  struct Case {
    int version;
    char letter;
    std::vector<int> values;  // bytes after the snake id
    int dir;                  // -1: unchanged
    double ang, wang, sp;     // NAN: unchanged
  } cases[] = {
      {8, 'e', {64}, -1, kPi / 2, NAN, NAN},
      {8, '3', {90}, -1, NAN, NAN, 5},
      {8, '5', {90}, -1, NAN, NAN, NAN},
      {8, 'E', {128}, 1, NAN, kPi, NAN},
      {8, '4', {128}, 2, NAN, kPi, NAN},
      {8, 'e', {64, 36}, -1, kPi / 2, NAN, 2},
      {8, 'E', {32, 36}, 1, NAN, kPi / 4, 2},
      {8, '4', {32, 36}, 2, NAN, kPi / 4, 2},
      {8, '3', {64, 32}, 1, kPi / 2, kPi / 4, NAN},
      {6, '5', {64, 32}, 2, kPi / 2, kPi / 4, NAN},
      {6, 'e', {64, 32, 18}, 1, kPi / 2, kPi / 4, 1},
      {6, '3', {64, 32, 18}, 2, kPi / 2, kPi / 4, 1},
      {8, 'e', {1, 2, 3, 4}, -1, NAN, NAN, NAN},  // no such row
      {4, '4', {0x80, 0}, 2, NAN, 0x8000 * kPi2 / 65535, NAN},
      {4, 'e', {0x40, 0, 0x80, 0, 36}, 1, 0x4000 * kPi2 / 65535, 0x8000 * kPi2 / 65535, 2},
      {5, '3', {0x40, 0, 0x80, 0, 36}, -1, 0x4000 * kPi2 / 65535, 0x8000 * kPi2 / 65535, 2},
      {3, '3', {0x40, 0, 36}, -1, 0x4000 * kPi2 / 65535, NAN, 2},
      {3, 'E', {0x40, 0, 36}, 2, NAN, 0x4000 * kPi2 / 65535, 2},
      {3, '5', {0x40, 0, 0x80, 0}, 2, 0x4000 * kPi2 / 65535, 0x8000 * kPi2 / 65535, NAN},
      {3, 'e', {54}, -1, NAN, NAN, 3},
      {2, '4', {0x0B, 0xB8}, -1, NAN, NAN, 3},
      {2, 'e', {0x40, 0, 0}, -1, 0x400000 * kPi2 / 16777215, NAN, NAN},
      {2, 'e', {'2', 0x40, 0, 0}, 2, NAN, 0x400000 * kPi2 / 16777215, NAN},
      {2, 'E', {0x40, 0, 0, 0x07, 0xD0}, -1, 0x400000 * kPi2 / 16777215, NAN, 2},
      {2, '3', {'1', 0x40, 0, 0, 0x07, 0xD0}, 1, NAN, 0x400000 * kPi2 / 16777215, 2},
      {2, '5', {'2', 0x40, 0, 0, 0x80, 0, 0}, 2, 0x400000 * kPi2 / 16777215, 0x800000 * kPi2 / 16777215, NAN},
      {2, 'e', {'1', 0x40, 0, 0, 0x80, 0, 0, 0x0B, 0xB8}, 1, 0x400000 * kPi2 / 16777215,
       0x800000 * kPi2 / 16777215, 3},
      {2, 'e', {1, 2, 3, 4, 5, 6, 7, 8}, -1, NAN, NAN, NAN},  // n = 10: no such row
  };
  for (auto& c : cases) {
    // A new game per row, so neither the version nor a snake's state carries over to the next one.
    vormel::test::TestGame fresh;
    Main& w = *fresh.m;
    fresh.tp.clock.t = 1000;
    auto send = [&](const Msg& x) { w.gotPacket(x.b.data(), x.b.size()); };
    send(setupMsg(c.version));
    w.net.my_nick = "me";
    // The first snake becomes the player's. Snake 7 is the one under test because its eang follows
    // wang, which doesn't hold for the player's own.
    send(snakeMsg(1, "", 100, 100, 90, 100));
    send(snakeMsg(7, "", 100, 100, 90, 100));
    Snake& s = *w.world.os.at(7);
    // Marker values that no row sends, so a field the message must leave alone can be told from
    // one it wrote.
    s.dir = 9;
    s.ang = s.wang = s.eang = 0.5;
    s.sp = 0.25;
    Msg r(c.letter);
    r.u16(7);
    for (int v : c.values) r.u8(v);
    send(r);
    // n counts the bytes after the two time bytes and the letter, so it includes the two id bytes:
    // eight values give n = 10.
    std::string what = std::string(1, c.letter) + " v" + std::to_string(c.version) + " n" +
                       std::to_string(r.b.size() - 3);
    EXPECT_EQ(s.dir, c.dir < 0 ? 9 : c.dir) << what;
    EXPECT_NEAR(s.ang, std::isnan(c.ang) ? 0.5 : c.ang, kEps) << what;
    EXPECT_NEAR(s.wang, std::isnan(c.wang) ? 0.5 : c.wang, kEps) << what;
    // Holds for unchanged rows too, since both angles started at the same 0.5.
    EXPECT_NEAR(s.eang, s.wang, kEps) << what;
    EXPECT_NEAR(s.sp, std::isnan(c.sp) ? 0.25 : c.sp, kEps) << what;
    // With spangdv at 4.8, a speed of 2 gives about 0.417, while 5 gives more than 1 and is
    // capped.
    if (!std::isnan(c.sp)) EXPECT_NEAR(s.spang, std::min(1.0, c.sp / 4.8), kEps) << what;
  }
}

TEST_F(Proto, OwnSnakeWantedAngleLeavesItsExpectedAngleToTheInput) {
  start(8);
  // The server's wanted angle must not overwrite this: 1.25 is far from the half turn (128 / 256)
  // sent next.
  own().eang = 1.25;
  feed(Msg('E').u16(1).u8(128));
  EXPECT_NEAR(own().wang, kPi, kEps);
  EXPECT_EQ(own().eang, 1.25);
  feed(Msg('E').u16(999).u8(128));  // unknown id: read and dropped
}

TEST_F(Proto, FirstSnakeIsThePlayersAndShowsMyNick) {
  feed(setupMsg(8));
  m.net.my_nick = "me";
  // After the body steps come rcv, the angle, the wanted angle, the speed in thousandths and the
  // fullness over 16777215.
  feed(snakeMsg(1, "server name", 1000, 1002, 990, 1000, {{147, 127}, {127, 127}, {127, 107}}, 5,
                0x400000, 0x800000, 5700, 0x800000));
  ASSERT_TRUE(m.world.snake);
  Snake& s = *m.world.snake;
  EXPECT_EQ(s.id, 1);
  EXPECT_EQ(s.nick, "me");
  EXPECT_EQ(s.rcv, 5);
  EXPECT_EQ(s.xx, 1000);
  EXPECT_EQ(s.yy, 1002);
  ASSERT_EQ(s.pts.size(), 4u);
  EXPECT_EQ(s.sct, 4);
  // The steps are (+10, 0), (0, 0) and (0, -10) from the first point (990, 1000), so the second
  // and third points coincide.
  double xs[] = {990, 1000, 1000, 1000}, ys[] = {1000, 1000, 1000, 990};
  for (int i = 0; i < 4; i++) {
    EXPECT_EQ(s.pts[i].xx, xs[i]) << i;
    EXPECT_EQ(s.pts[i].yy, ys[i]) << i;
    // ebx and eby hold the step from the previous point; the first point has none and gets 0.
    EXPECT_EQ(s.pts[i].ebx, i ? xs[i] - xs[i - 1] : 0) << i;
    EXPECT_EQ(s.pts[i].eby, i ? ys[i] - ys[i - 1] : 0) << i;
  }
  // The camera starts at the newest body point (1000, 990), not at the head position (1000, 1002).
  EXPECT_EQ(m.cam.view_xx, 1000);
  EXPECT_EQ(m.cam.view_yy, 990);
  // The wire angle is divided by 16777215 rather than 16777216, so 0x400000 misses a quarter turn
  // by about 1e-7. That is too much for kEps, hence the wider tolerance.
  EXPECT_NEAR(s.ang, kPi / 2, 1e-6);
  EXPECT_NEAR(m.input.twang, s.ang, kEps);
  EXPECT_NEAR(s.wang, kPi, 1e-6);
  EXPECT_EQ(s.eang, s.wang);
  EXPECT_NEAR(s.sp, 5.7, kEps);
  // 5.7 / 4.8 is about 1.19, capped at 1.
  EXPECT_EQ(s.spang, 1);
  EXPECT_NEAR(s.fam, 0x800000 / 16777215.0, kEps);
  EXPECT_EQ(s.sep, s.wsep);
  // The total length is the count of live points plus the fullness of the next one: 4 + about 0.5.
  EXPECT_NEAR(s.tl, 4 + s.fam, kEps);
  feed(snakeMsg(2, "other", 3000, 3000, 3000, 3000));
  EXPECT_EQ(m.world.snake->id, 1);
  EXPECT_EQ(m.world.os.at(2)->nick, "other");
  EXPECT_EQ(m.world.snakes.front()->id, 2);  // newest first
  // A later snake that isn't the player's must not move the camera.
  EXPECT_EQ(m.cam.view_xx, 1000);
}

TEST_F(Proto, SnakeWithoutBodyGetsOnePointAtItsHead) {
  feed(setupMsg(8));
  Msg s('s');
  // The head position is sent in fifths of a unit, so 500 and 1000 become (100, 200), where the
  // single point is expected.
  s.u16(4).u24(0).u8('0').u24(0).u16(0).u24(0).u8(0).u24(500).u24(1000).u8(3).str("abc");
  feed(s);  // the 6 bytes of the first point are missing
  ASSERT_TRUE(m.world.snake);
  ASSERT_EQ(m.world.snake->pts.size(), 1u);
  EXPECT_EQ(m.world.snake->pts[0].xx, 100);
  EXPECT_EQ(m.world.snake->pts[0].yy, 200);
  // A nickname longer than the message stops at its end; a lone trailing byte adds no point.
  Msg t('s');
  // The name claims 200 bytes but two follow, so reading has to stop at the end of the message.
  t.u16(5).u24(0).u8('0').u24(0).u16(0).u24(0).u8(0).u24(500).u24(1000).u8(200).str("xy");
  feed(t);
  EXPECT_EQ(m.world.os.at(5)->nick, "xy");
  EXPECT_EQ(m.world.os.at(5)->pts.size(), 1u);
}

TEST_F(Proto, PointsComeFromThePool) {
  feed(setupMsg(8));
  SnakeBody body;
  // Four points, as many as the snake below needs: its first point plus three steps.
  for (int i = 0; i < 4; i++) body.push_back();
  // The address is taken before the body moves into the pool; finding it again in the new snake
  // shows that the storage was reused and not allocated anew.
  const SnakePoint* pooled = body.data();
  m.world.points_dp.add(std::move(body));
  feed(snakeMsg(1, "", 10, 10, 10, 10, {{127, 127}, {127, 127}, {127, 127}}));
  // The pool is empty again, so the body was taken out and not copied.
  EXPECT_EQ(m.world.points_dp.end_pos, 0);
  EXPECT_EQ(m.world.snake->pts.data(), pooled);
  EXPECT_EQ(m.world.snake->pts.size(), 4u);
}

TEST_F(Proto, FullnessAndTailMessages) {
  start(8);
  // 0x800000 / 16777215 is about 0.5, so with two live points tl becomes about 2.5.
  feed(Msg('h').u16(2).u24(0x800000));
  EXPECT_NEAR(other().fam, 0x800000 / 16777215.0, kEps);
  EXPECT_NEAR(other().tl, other().sct + other().fam, kEps);
  feed(Msg('r').u16(2).u24(0x400000));  // n = 5 carries the fullness
  EXPECT_NEAR(other().fam, 0x400000 / 16777215.0, kEps);
  feed(Msg('r').u16(2));  // n = 2: the fullness stays
  EXPECT_NEAR(other().fam, 0x400000 / 16777215.0, kEps);
}

TEST_F(Proto, LeaderboardRowsAlphasAndOwnRow) {
  feed(setupMsg(8));
  m.net.my_nick = "Me";
  Msg l('l');
  // The header holds the player's place on the board (2), the overall rank (7) and the number of
  // snakes (321).
  l.u8(2).u16(7).u16(321);
  // The modulo keeps the tenth name at two bytes ("n0"), matching the fixed name length of 2
  // written before it.
  for (int r = 1; r <= 10; r++) l.u16(10 + r).u24(0x800000).u8(r == 3 ? 27 : r).u8(2).str("n" + std::to_string(r % 10));
  feed(l);
  EXPECT_EQ(m.hud.rank, 7);
  EXPECT_EQ(m.hud.snake_count, 321);
  EXPECT_TRUE(m.marks.wumsts);
  // The parser keeps the rows as data; the HUD lays them out with the frame.
  ASSERT_EQ(m.hud.rows.board_count, 10);
  EXPECT_TRUE(m.hud.rows.board[1].own);
  // No texts exist until the layout runs, so a test has to call layOutHudBoards before it reads
  // them.
  EXPECT_TRUE(m.hud.highscore_texts.empty());
  m.layOutHudBoards();
  ASSERT_EQ(m.hud.highscore_texts.size(), 30u);
  // Rows count from 1 and fill three texts in a row: place, name, length. Row 2's name is
  // therefore at index 4.
  auto row = [&](int r, int k) -> const Main::HudText& { return m.hud.highscore_texts[(r - 1) * 3 + k]; };
  EXPECT_EQ(row(1, 0).text, "#1");
  EXPECT_EQ(row(1, 0).x, -28);
  EXPECT_EQ(row(1, 0).y, 5);
  EXPECT_EQ(row(1, 1).text, "n1");
  EXPECT_EQ(row(1, 1).max_w, 125);
  EXPECT_NEAR(row(1, 1).alpha, 0.924, kEps);  // rows fade by place, from 1 down to a half
  EXPECT_EQ(row(2, 1).text, "Me");  // own position shows the player's own name
  EXPECT_EQ(row(2, 1).alpha, 1);
  EXPECT_EQ(row(2, 2).y, 19);
  EXPECT_NEAR(row(10, 2).alpha, 0.6, kEps);
  EXPECT_EQ(row(10, 2).x, 173);
  EXPECT_EQ(row(10, 2).align, 2);
  // Rows are 14 apart starting at 5, so the tenth sits at 131.
  EXPECT_EQ(row(10, 2).y, 5 + 9 * 14);
  for (int k = 0; k < 3; k++) EXPECT_EQ(row(1, k).size, 11);
  // Row 1 was sent with 10 + 1 = 11 points and a fullness of about 0.5; the board shows the length
  // cut to a whole number.
  EXPECT_EQ(row(1, 2).text, std::to_string(int(std::trunc(m.displayedLength(11, 0x800000 / 16777215.0)))));
  auto rgb = [](int c) { return kColorTable[c][0] << 16 | kColorTable[c][1] << 8 | kColorTable[c][2]; };
  EXPECT_EQ(row(1, 0).color, rgb(1));
  EXPECT_EQ(row(3, 0).color, rgb(1));  // colour 27 wraps round the 26-colour table
  // A new board replaces the old one.
  feed(Msg('l').u8(0).u16(1).u16(1));
  m.layOutHudBoards();
  EXPECT_TRUE(m.hud.highscore_texts.empty());
}

TEST(ProtoText, RecordTextCasesDrawnIntoTheirBatch) {
  DisplayGame dg;
  Main& m = *dg.m;
  QuadBatch* batch = dg.d->addBatch(dg.d->root());
  // The batch is set by hand so the test can count the quads the layout draws into it.
  m.hud.victor_batch = batch;
  auto feed = [&](const Msg& x) { m.gotPacket(x.b.data(), x.b.size()); };
  feed(setupMsg(8));
  // Sends one record, lays it out and returns the resulting texts. victor_texts then belongs to
  // the latest record, which the checks after each call rely on.
  auto record = [&](const std::string& name, const std::string& text, int count = 100) {
    Msg r('m');
    r.u24(count).u24(0).u8(int(name.size())).str(name).str(text);
    feed(r);
    m.layOutHudBoards();
    std::vector<std::string> out;
    for (auto& t : m.hud.victor_texts) out.push_back(t.text);
    return out;
  };
  // The expected length goes through the game's own formula, so the checks cover the wording and
  // not the formula.
  const std::string L = std::to_string(int(std::floor(m.displayedLength(100, 0))));
  using V = std::vector<std::string>;
  {
    // The parser keeps the record as data; its texts and quads come with the frame's layout.
    Msg r('m');
    // The name has a length byte before it; the message has none and runs to the end of the
    // packet.
    r.u24(100).u24(0).u8(2).str("Bo").str("hi");
    feed(r);
    EXPECT_TRUE(m.hud.rows.record_changed);
    EXPECT_EQ(m.hud.rows.record_length, std::stoll(L));
    EXPECT_EQ(m.hud.rows.record_name, "Bo");
    EXPECT_EQ(m.hud.rows.record_message, "hi");
    EXPECT_TRUE(m.hud.victor_texts.empty());
    EXPECT_EQ(batch->quads(), 0u);  // drawn with the frame
  }
  EXPECT_EQ(record("Bo", "hi"), (V{"\"hi\"", "- Bo, today's longest", "with a length of " + L}));
  EXPECT_EQ(m.hud.victor_texts[0].alpha, 0.75);
  EXPECT_EQ(m.hud.victor_texts[0].size, 12);
  EXPECT_EQ(m.hud.victor_texts[0].max_w, 230);
  EXPECT_EQ(m.hud.victor_texts[0].y, 10);
  // Draws the text again with no batch to get its height, so the quads counted in the victor batch
  // come from the layout alone.
  auto height = [&](const Main::HudText& t) {
    return m.drawText(t.text, nullptr, t.x, t.y, t.size, t.color, t.alpha, t.align, t.max_w, t.wrap).second;
  };
  EXPECT_GT(height(m.hud.victor_texts[0]), 0);
  // The second text starts below the real height of the first plus a gap of 8; the third follows
  // the second with no gap.
  EXPECT_DOUBLE_EQ(m.hud.victor_texts[1].y, 10 + height(m.hud.victor_texts[0]) + 8);
  EXPECT_EQ(m.hud.victor_texts[1].x, 13);
  EXPECT_EQ(m.hud.victor_texts[1].alpha, 0.35);
  EXPECT_DOUBLE_EQ(m.hud.victor_texts[2].y, m.hud.victor_texts[1].y + height(m.hud.victor_texts[1]));
  EXPECT_TRUE(m.hud.victor_texts[2].wrap);
  EXPECT_GT(batch->quads(), 20u);
  EXPECT_EQ(m.hud.victor_texts[2].color, 0xFFFFFF);
  EXPECT_EQ(record("Bo", ""), (V{"Today's longest was Bo", "with a length of " + L}));
  EXPECT_EQ(record("", "hi"), (V{"\"hi\"", "- today's longest", "with a length of " + L}));
  EXPECT_EQ(m.hud.victor_texts[1].max_w, 200);
  EXPECT_EQ(record("", ""), (V{"Today's longest: " + L}));
  EXPECT_EQ(record("Bo", "hi", 0), V{});  // length 0 or less draws nothing
  // A record that draws nothing must also clear the quads left by the one before it.
  EXPECT_EQ(batch->quads(), 0u);
}

TEST_F(Proto, PingAnswerEndsLagging) {
  m.net.wfpr = true;
  m.clock.lagging = true;
  m.clock.lag_mult = 0.5;
  // The answer that ends lagging scales the estimate once by lag_mult: 40 * 0.5 = 20.
  m.clock.etm = 40;
  g.tp.clock.t = 0;  // first message: no interval, etm untouched by the envelope
  feed(Msg('p'));
  EXPECT_FALSE(m.net.wfpr);
  EXPECT_FALSE(m.clock.lagging);
  EXPECT_EQ(m.clock.etm, 20);
  // No longer lagging, so a second answer must not halve the estimate again to 10.
  feed(Msg('p'));
  EXPECT_EQ(m.clock.etm, 20);
}

TEST_F(Proto, SectorMessagesRemoveFoodByVersion) {
  struct Case {
    int version;
    Msg w;
    bool removes;
  } cases[] = {
      {8, Msg('w').u8(1).u8(2), true},
      {7, Msg('w').u8(1).u16(1).u16(2), false},
      {7, Msg('w').u8(0).u16(1).u16(2), true},
      {2, Msg('w').u8(3).u16(1).u16(2), true},
  };
  for (auto& c : cases) {
    vormel::test::TestGame fresh;
    Main& w = *fresh.m;
    auto send = [&](const Msg& x) { w.gotPacket(x.b.data(), x.b.size()); };
    send(setupMsg(c.version));
    // The two pellets lie at (480, 960) and (481, 961). With sectors of 480 that is sector (1, 2),
    // the one named in the messages above.
    send(Msg('F').bytes({0, 0x01, 0xE0, 0x03, 0xC0, 10}).bytes({1, 0x01, 0xE1, 0x03, 0xC1, 10}));
    // This pellet lies in sector (0, 0) and has to survive every case.
    send(Msg('b').u8(2).u16(100).u16(100).u8(10));
    ASSERT_EQ(w.world.foods_cm1, 2);
    // Settling puts pellets into their sector's batch; without it there would be no batch count to
    // check.
    for (int i = 0; i <= w.world.foods_cm1; i++) w.settleFood(*w.world.foods[i]);
    FoodBatch* batch = w.world.foods[0]->food_batch;
    ASSERT_TRUE(batch);
    ASSERT_EQ(batch->count, 2);
    // Cleared so that a true value afterwards can come only from the removal.
    batch->regenerating = false;
    send(c.w);
    // foods_cm1 is the last index, not the count: 0 means one pellet is left, 2 means three.
    EXPECT_EQ(w.world.foods_cm1, c.removes ? 0 : 2) << c.version;
    EXPECT_EQ(w.world.foods[0]->xx, c.removes ? 100 : 480);
    EXPECT_EQ(batch->count, c.removes ? 0 : 2) << c.version;
    EXPECT_EQ(batch->regenerating, c.removes) << c.version;
  }
}

TEST_F(Proto, FoodMessagesSectorsAndFadeIn) {
  feed(setupMsg(8));
  // Two records in different sectors: all go under the first record's sector.
  feed(Msg('F').bytes({4, 0x01, 0xDF, 0x00, 0x10, 50}).bytes({5, 0x01, 0xE0, 0x03, 0xC0, 25}));
  ASSERT_EQ(m.world.foods_cm1, 1);
  for (int i = 0; i < 2; i++) {
    EXPECT_EQ(m.world.foods[i]->sx, 0);
    EXPECT_EQ(m.world.foods[i]->sy, 0);
    EXPECT_EQ(m.world.foods[i]->rsp, 2);
  }
  EXPECT_EQ(m.world.foods[1]->xx, 480);
  EXPECT_EQ(m.world.foods[1]->yy, 960);
  // Sizes are sent in fifths: 25 gives 5.
  EXPECT_EQ(m.world.foods[1]->sz, 5);
  EXPECT_EQ(m.world.foods[1]->cv, 5);
  feed(Msg('b').u8(1).u16(960).u16(1500).u8(50));
  feed(Msg('f').u8(30).u16(10).u16(20).u8(50));
  feed(Msg('f').u8(1).u16(10));  // n = 3: nothing
  feed(Msg('F').bytes({1, 2, 3, 4, 5}));  // a partial record: nothing
  ASSERT_EQ(m.world.foods_cm1, 3);
  EXPECT_EQ(m.world.foods[2]->rsp, 2);
  // 960 / 480 = 2 and 1500 / 480 = 3.125, cut to 3.
  EXPECT_EQ(m.world.foods[2]->sx, 2);
  EXPECT_EQ(m.world.foods[2]->sy, 3);
  // rsp is 1 for a pellet sent with 'f' and 2 for those sent with 'F' or 'b'.
  EXPECT_EQ(m.world.foods[3]->rsp, 1);
  EXPECT_EQ(m.world.foods[3]->cv, 4);  // colour 30 modulo the table
}

TEST_F(Proto, FoodEatenWithAndWithoutEater) {
  start(8);
  auto food = [&](int x, int y, int cv) { feed(Msg('b').u8(cv).u16(x).u16(y).u8(50)); };
  food(100, 100, 1);
  food(200, 200, 2);
  food(200, 200, 3);  // two pellets on one spot
  food(300, 300, 4);
  feed(Msg('c').u16(100).u16(100));  // no eater: gone at once
  EXPECT_EQ(m.world.foods_cm1, 2);
  // The remaining pellets must be in their batches first, or the check that the eaten one left its
  // batch would prove nothing.
  for (int i = 0; i <= m.world.foods_cm1; i++) m.settleFood(*m.world.foods[i]);
  feed(Msg('c').u16(200).u16(200).u16(2));
  int eaten = -1;
  for (int i = 0; i <= m.world.foods_cm1; i++)
    if (m.world.foods[i]->eaten) eaten = i;
  ASSERT_GE(eaten, 0);
  EXPECT_EQ(m.world.foods[eaten]->cv, 3);  // the one nearer the end of the list
  EXPECT_EQ(m.world.foods[eaten]->eaten_by, m.world.os.at(2));
  EXPECT_EQ(m.world.foods[eaten]->eaten_fr, 0);
  EXPECT_EQ(m.world.foods[eaten]->food_batch, nullptr);  // out of its sector's batch
  // An eaten pellet stays in the list, so the last index doesn't drop as it does without an eater.
  EXPECT_EQ(m.world.foods_cm1, 2);
  // The second pellet at that spot is the next one eaten, not the one already going.
  feed(Msg('c').u16(200).u16(200).u16(999));
  int both = 0;
  for (int i = 0; i <= m.world.foods_cm1; i++) {
    if (m.world.foods[i]->cv == 2) {
      EXPECT_TRUE(m.world.foods[i]->eaten);
      EXPECT_EQ(m.world.foods[i]->eaten_by, nullptr);  // unknown eater
    }
    both += m.world.foods[i]->eaten;
  }
  EXPECT_EQ(both, 2);
  feed(Msg('c').u16(555).u16(555));  // no match
  EXPECT_EQ(m.world.foods_cm1, 2);
}

TEST_F(Proto, PreyAddedMovedEatenAndRemoved) {
  start(8);
  Msg y('y');
  // Colour 28 wraps round the 26-colour table to 2, the position and size are in fifths (5000
  // gives 1000, 25 gives 5), and speed 3000 is 3.
  y.u16(9).u8(28).u24(5000).u24(7500).u8(25).u8('2').u24(0x400000).u24(0x800000).u16(3000);
  feed(y);
  ASSERT_EQ(m.world.preys_cm1, 0);
  // This reference is good until the same id is sent again, which replaces the prey; the checks
  // after that go back through world.preys.
  Prey& p = *m.world.preys[0];
  EXPECT_EQ(p.id, 9);
  EXPECT_EQ(p.cv, 2);
  EXPECT_EQ(p.xx, 1000);
  EXPECT_EQ(p.yy, 1500);
  EXPECT_EQ(p.sz, 5);
  EXPECT_EQ(p.dir, 2);
  EXPECT_NEAR(p.wang, 0x400000 * kPi2 / 16777215, kEps);  // wanted angle comes first
  EXPECT_NEAR(p.ang, 0x800000 * kPi2 / 16777215, kEps);
  EXPECT_EQ(p.sp, 3);
  // Movement with only a position keeps the fields; n = 15 sets all four.
  feed(Msg('j').u16(9).u16(10).u16(20));
  EXPECT_EQ(p.dir, 2);
  EXPECT_EQ(p.sp, 3);
  // n = 2 + 2 + 2 + 1 + 3 + 3 + 2 = 15. The current angle comes first here, the reverse of the
  // message that adds the prey.
  feed(Msg('j').u16(9).u16(10).u16(20).u8('1').u24(0).u24(0x400000).u16(1500));
  EXPECT_EQ(p.dir, 1);
  EXPECT_EQ(p.ang, 0);
  EXPECT_NEAR(p.wang, 0x400000 * kPi2 / 16777215, kEps);
  EXPECT_EQ(p.sp, 1.5);
  feed(Msg('j').u16(9).u16(10).u16(20).u16(2000));  // n = 8: speed only
  EXPECT_EQ(p.sp, 2);
  EXPECT_EQ(p.dir, 1);
  // The same id again replaces the prey.
  feed(y);
  EXPECT_EQ(m.world.preys_cm1, 0);
  feed(Msg('y').u16(9).u16(2));  // eaten by a known snake: stays for its animation
  ASSERT_EQ(m.world.preys_cm1, 0);
  EXPECT_TRUE(m.world.preys[0]->eaten);
  EXPECT_EQ(m.world.preys[0]->eaten_by, m.world.os.at(2));
  // Sending the id again also replaces a prey that is already being eaten, so the next step starts
  // from a live one.
  feed(y);
  feed(Msg('y').u16(9).u16(777));  // unknown eater: removed at once
  EXPECT_EQ(m.world.preys_cm1, -1);
  feed(y);
  feed(Msg('y').u16(9));
  EXPECT_EQ(m.world.preys_cm1, -1);
  feed(Msg('y').u16(9));  // unknown prey
  feed(Msg('j').u16(9).u16(1).u16(1));
}

TEST_F(Proto, DeathCodes) {
  struct Case {
    int code;
    bool close;
  } cases[] = {{0, true}, {1, false}, {3, true}};
  for (auto c : cases) {
    vormel::test::TestGame fresh;
    Main& w = *fresh.m;
    auto send = [&](const Msg& x) { w.gotPacket(x.b.data(), x.b.size()); };
    send(setupMsg(8));
    send(snakeMsg(1, "", 100, 100, 90, 100));
    send(Msg('v').u8(c.code));
    EXPECT_EQ(w.net.want_close_socket, c.close) << c.code;
    EXPECT_NE(w.world.dead_mtm, -1);
    // The score is worked out from the snake's points and fullness at death, rounded down.
    EXPECT_EQ(w.world.final_score, std::floor(w.displayedLength(w.world.snake->sct, w.world.snake->fam)));
  }
  // Goes to the fixture's own game, which has had neither setup nor a snake, so this code must not
  // depend on either.
  feed(Msg('v').u8(2));  // the victory message was taken
  EXPECT_TRUE(m.net.want_close_socket);
}

TEST_F(Proto, UnknownLettersAndEmptyBodiesChangeNothing) {
  start(8);
  const std::string known = "aeE345hrgGnNslmvpwWFbfcjy";
  for (int t = 0; t < 256; t++) {
    // 'W' is in the list but is sent all the same: it is a known letter that must leave the food,
    // prey and snakes alone.
    if (t != 'W' && known.find(char(t)) != std::string::npos) continue;
    feed(Msg(char(t)).u16(1).u16(2).u16(3));
  }
  EXPECT_EQ(m.world.foods_cm1, -1);
  EXPECT_EQ(m.world.preys_cm1, -1);
  EXPECT_TRUE(m.world.snake);
  EXPECT_EQ(m.world.os.size(), 2u);
}

}  // namespace

namespace {

TEST_F(Proto, HeadMessagesByVersionFamily) {
  struct Case {
    int version;
    Msg body;  // after the id
    char letter;
    double x, y;
    bool grow;
    double fam;  // NAN: unchanged
  } cases[] = {
      {8, Msg('g').u16(1200).u16(1300), 'g', 1200, 1300, false, NAN},
      {3, Msg('n').u16(1200).u16(1300).u24(0x800000), 'n', 1200, 1300, true, 0x800000 / 16777215.0},
      {8, Msg('G').u8(128).u8(128), 'G', 2000, 2000, false, NAN},  // exactly on the newest point
      {4, Msg('G').u8(138).u8(100), 'G', 2010, 1972, false, NAN},
      {3, Msg('N').u8(127).u8(129).u24(0x400000), 'N', 1999, 2001, true, 0x400000 / 16777215.0},
      {2, Msg('g').u24(6000).u24(6005), 'g', 1200, 1201, false, NAN},
      {2, Msg('N').u24(6000).u24(6005).u24(0x400000), 'N', 1200, 1201, true, 0x400000 / 16777215.0},
  };
  for (auto& c : cases) {
    vormel::test::TestGame fresh;
    Main& w = *fresh.m;
    auto send = [&](const std::vector<uint8_t>& x) { w.gotPacket(x.data(), x.size()); };
    send(setupMsg(c.version));
    send(snakeMsg(1, "", 1000, 1000, 990, 1000));
    send(snakeMsg(2, "", 2000, 2000, 1990, 2000, {{147, 127}}));  // newest point (2000, 2000)
    Snake& s = *w.world.os.at(2);
    // A fullness that no row sends, so an unwanted write would show.
    s.fam = 0.25;
    int sct = s.sct;
    size_t pts = s.pts.size();
    Msg h(c.letter);
    h.u16(2);
    // The row's body was built as a whole message; skipping its two time bytes and letter leaves
    // what follows the id.
    h.b.insert(h.b.end(), c.body.b.begin() + 3, c.body.b.end());
    send(h);
    std::string what = std::string(1, c.letter) + " v" + std::to_string(c.version);
    ASSERT_EQ(s.pts.size(), pts + 1) << what;
    EXPECT_NEAR(s.pts.back().xx, c.x, kEps) << what;
    EXPECT_NEAR(s.pts.back().yy, c.y, kEps) << what;
    EXPECT_EQ(s.sct, sct + c.grow) << what;
    // Without growth the oldest point starts to die as the new one is added, so sct stays the same
    // while the list still gains a point. With growth nothing dies and sct rises by one.
    EXPECT_EQ(s.pts.front().dying, !c.grow) << what;
    EXPECT_NEAR(s.fam, std::isnan(c.fam) ? 0.25 : c.fam, kEps) << what;
  }
}

TEST_F(Proto, HeadMessageWhileNotPlayingChangesNothing) {
  start(8);
  m.world.playing = false;
  size_t pts = other().pts.size();
  feed(Msg('n').u16(2).u16(5).u16(5).u24(0x800000));
  feed(Msg('G').u16(2).u8(130).u8(130));
  EXPECT_EQ(other().pts.size(), pts);
  EXPECT_EQ(other().fam, 0);
}

TEST_F(Proto, RelativeHeadOfASnakeWithoutPointsStepsFromItsHead) {
  start(8);
  other().pts.clear();
  other().xx = 500, other().yy = 600;
  // Offsets of 130 - 128 = 2 and 126 - 128 = -2 from the head at (500, 600).
  feed(Msg('G').u16(2).u8(130).u8(126));
  ASSERT_EQ(other().pts.size(), 1u);
  EXPECT_EQ(other().pts[0].xx, 502);
  EXPECT_EQ(other().pts[0].yy, 598);
}

TEST_F(Proto, TailRetiresUntilEveryPointIsDying) {
  start(8);
  Snake& s = other();  // two points
  ASSERT_EQ(s.sct, 2);
  s.sc = 9;  // setScale must run again
  feed(Msg('r').u16(2));
  EXPECT_EQ(s.sct, 1);
  EXPECT_NE(s.sc, 9);
  EXPECT_TRUE(s.pts[0].dying);
  feed(Msg('r').u16(2));
  EXPECT_EQ(s.sct, 0);
  feed(Msg('r').u16(2).u24(0x800000));  // nothing left to retire: only the fullness changes
  EXPECT_EQ(s.sct, 0);
  EXPECT_NEAR(s.fam, 0x800000 / 16777215.0, kEps);
  // With no live points left, the total length is the fullness alone.
  EXPECT_NEAR(s.tl, s.fam, kEps);
}

TEST_F(Proto, SnakeLeavesOrDies) {
  start(8);
  feed(snakeMsg(3, "third", 10, 10, 10, 10));
  feed(Msg('s').u16(2).u8(1));  // died: stays in the list for its fade, but no message reaches it
  EXPECT_EQ(m.world.os.count(2), 0u);
  ASSERT_EQ(m.world.snakes.size(), 3u);
  // The dead snake can no longer be found by id, so it is looked up in the list by its flag.
  Snake* dead = nullptr;
  for (auto& s : m.world.snakes)
    if (s->dead) dead = s.get();
  ASSERT_TRUE(dead);
  EXPECT_EQ(dead->id, -1234);
  double fam = dead->fam;
  // The server may use id 2 again, so a message for it must not reach the fading snake.
  feed(Msg('h').u16(2).u24(0xFFFFFF));
  EXPECT_EQ(dead->fam, fam);
  feed(Msg('s').u16(3).u8(0));  // left the area: gone at once
  EXPECT_EQ(m.world.os.count(3), 0u);
  EXPECT_EQ(m.world.snakes.size(), 2u);
  // The player's own snake leaves here; the one left in the list is the dead snake.
  feed(Msg('s').u16(1));  // no flag byte: left
  EXPECT_EQ(m.world.snakes.size(), 1u);
  feed(Msg('s').u16(77).u8(1));  // unknown: nothing
  EXPECT_EQ(m.world.snakes.size(), 1u);
}

TEST_F(Proto, SnakeSentAgainReplacesTheOldOne) {
  start(8);
  feed(snakeMsg(2, "again", 50, 50, 50, 50));
  EXPECT_EQ(m.world.snakes.size(), 2u);
  EXPECT_EQ(m.world.os.at(2)->nick, "again");
  // The old object is replaced, so world.snake has to point to the new one and the name must again
  // come from my_nick.
  feed(snakeMsg(1, "x", 60, 60, 60, 60));  // the player's own, sent again, stays the player's
  EXPECT_EQ(m.world.snakes.size(), 2u);
  EXPECT_EQ(m.world.snake, m.world.os.at(1));
  EXPECT_EQ(m.world.snake->nick, "me");
}

TEST_F(Proto, PreyMovementExtrapolatesByTheOldSpeed) {
  start(8);
  Msg y('y');
  y.u16(9).u8(1).u24(5000).u24(5000).u8(25).u8('0').u24(0).u24(0).u16(3000);  // heading 0, speed 3
  feed(y);
  m.clock.etm = 80;  // same arrival time and a time value of 0 keep the estimate as it is
  feed(Msg('j').u16(9).u16(100).u16(200).u16(2000));  // n = 8: new speed 2
  Prey& p = *m.world.preys[0];
  // The sent position is scaled by 3 plus 1: 100 gives 301 and 200 gives 601. It is then moved
  // ahead along heading 0 by 3 * (80 / 8) / 4 = 7.5, using the speed from before this message, so
  // xx is 308.5 and yy stays 601.
  EXPECT_NEAR(p.xx, 301 + 3 * (80.0 / 8) / 4, kEps);
  EXPECT_NEAR(p.yy, 601, kEps);
  EXPECT_EQ(p.sp, 2);
  feed(Msg('j').u16(9).u16(100).u16(200));  // n = 6: position only, by the now current speed
  // The speed is now 2, so the step is 2 * 10 / 4 = 5 and xx is 306.
  EXPECT_NEAR(p.xx, 301 + 2 * (80.0 / 8) / 4, kEps);
}

}  // namespace

namespace {

TEST_F(Proto, FilteredNamesAreBlankedButTheOwnNameStays) {
  // The filters must be loaded before the names arrive, since the check below reads the nickname
  // as it was stored.
  m.gotFilters("flt_w:\nbad\n");
  feed(setupMsg(8));
  m.net.my_nick = "bad me";  // the player's own name is shown as typed
  feed(snakeMsg(1, "", 10, 10, 10, 10));
  feed(snakeMsg(2, "bad guy", 20, 20, 20, 20));
  EXPECT_EQ(m.world.snake->nick, "bad me");
  EXPECT_EQ(m.world.os.at(2)->nick, "");
  // The player is second on the board, so row 1 is filtered while row 2's sent name "x" gives way
  // to my_nick.
  feed(Msg('l').u8(2).u16(1).u16(2).u16(10).u24(0).u8(0).u8(7).str("bad guy").u16(9).u24(0).u8(0).u8(1).str("x"));
  m.layOutHudBoards();
  EXPECT_EQ(m.hud.highscore_texts[1].text, "");
  EXPECT_TRUE(g.tp.log.has("filtered bad guy"));
  // Index 4 is the name in row 2. It contains a filtered word too, but the player's own name is
  // exempt.
  EXPECT_EQ(m.hud.highscore_texts[4].text, "bad me");
  Msg r('m');
  r.u24(100).u24(0).u8(7).str("bad guy").str("a bad word");
  feed(r);
  m.layOutHudBoards();
  ASSERT_EQ(m.hud.victor_texts.size(), 1u);  // both blanked: only the length
  // rfind with position 0 can match only at the start, so this tests the prefix and leaves the
  // length open.
  EXPECT_EQ(m.hud.victor_texts[0].text.rfind("Today's longest: ", 0), 0u);
}

}  // namespace

namespace {

TEST(ProtoText, LeaderboardBeforeThePlayersSnakeDrawsWithoutIt) {
  DisplayGame dg;
  Main& m = *dg.m;
  auto feed = [&](const Msg& x) { m.gotPacket(x.b.data(), x.b.size()); };
  feed(setupMsg(8));
  // A board that lists the player first, sent before any snake, so the frame has to draw it while
  // world.snake is still null.
  feed(Msg('l').u8(1).u16(3).u16(40).u16(10).u24(0).u8(1).u8(2).str("me"));
  ASSERT_TRUE(m.hud.highscore_batch);
  // Moves time on by one frame, about 16 ms, before the game's frame function runs.
  dg.tp.clock.t += 16;
  m.oef();
  EXPECT_GT(m.hud.highscore_batch->quads(), 0u);
  EXPECT_EQ(m.hud.rank, 3);
  feed(snakeMsg(1, "", 100, 100, 90, 100));
  feed(Msg('l').u8(1).u16(3).u16(40));
  dg.tp.clock.t += 16;
  m.oef();
  // The frame that has a player's snake clears the mark and draws the length texts.
  EXPECT_FALSE(m.marks.wumsts);
  ASSERT_TRUE(m.hud.length_batch);
  EXPECT_GT(m.hud.length_batch->quads(), 0u);
}

}  // namespace
