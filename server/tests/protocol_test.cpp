/*
 * Checks the bytes the message builders write and what the parsers make of client bytes. A built
 * body is compared with literal bytes, or wrapped by env and handed to ClientModel::handle, whose
 * fields are then read back. Builders write into a vector passed in, so b is cleared before the
 * next message is checked. Values that lose precision on the wire go through the quant functions
 * first, so that both ends can be compared closely. The layout depends on the protocol version, so
 * many cases repeat one message for several versions.
 */
#include <gtest/gtest.h>

#include <random>

#include "client_model.h"
#include "protocol.h"

using namespace vormel::srv;
using vormel::srv::test::ClientModel;

namespace {

// Wraps a body as the client receives it: 2-byte time value then the body.
Bytes env(const Bytes& body, int tv = 0) {
  // High byte first; the cast keeps the low 8 bits of each half.
  Bytes b = {static_cast<uint8_t>(tv >> 8), static_cast<uint8_t>(tv)};
  b.insert(b.end(), body.begin(), body.end());
  return b;
}

// A client as if setup were already handled, so a test can start with any version. Its scale
// values match the setup message (48 for 4.8, 33 for 0.033, 430 for 0.43). Snake 7 has two points
// 42 apart, and own is 1, so it is not the client's own.
ClientModel modelWith(int version) {
  ClientModel m;
  m.version = version;
  m.playing = true;
  m.spangdv = 4.8;
  m.mamu = 0.033;
  m.cst = 0.43;
  m.sector_size = 480;
  m.own = 1;
  m.snakes[7].id = 7;
  m.snakes[7].pts = {{100, 100}, {142, 100}};
  return m;
}

}  // namespace

TEST(Protocol, SetupMessageBytes) {
  Params p;
  Bytes b;
  msgSetup(b, p);
  // Wide fields go high byte first: 0 0x40 0 is 16384 and 1 0x9B is 411. Fractions travel scaled:
  // 0x01A9 is 425 for 4.25, 0x01AE is 430 for 0.43. The version comes last.
  const Bytes want = {'a', 0x00, 0x40, 0x00, 0x01, 0x9B, 0x01, 0xE0, 0x00, 69, 48,
                      0x01, 0xA9, 0x00, 50, 0x04, 0xB0, 0x00, 33, 0x00, 28, 0x01, 0xAE, 8};
  EXPECT_EQ(b, want);
  ClientModel m;
  // Both temporaries live until the end of this statement, so the pointer into the first stays
  // valid, and the second has the same length.
  m.handle(env(b).data(), env(b).size());
  EXPECT_EQ(m.grd, 16384);
  EXPECT_EQ(m.mscps, 411);
  EXPECT_EQ(m.version, 8);
  EXPECT_EQ(m.width, 2);
  EXPECT_DOUBLE_EQ(m.nsp1, 4.25);
  EXPECT_DOUBLE_EQ(m.cst, 0.43);
}

// Every combination of changed values, in every rotation table, reaches the client intact and
// takes the shortest form that carries it.
TEST(Protocol, RotationFormsCarryWhatChangedShortestFirst) {
  struct Case {
    int version, bits, dir;
    size_t len;  // payload without the time value
  };
  // Type and id take 3 bytes, the changed values the rest. In version 8 each angle and the speed
  // take one byte and the direction none, so all four make 6. Version 4 spends 2 bytes on an
  // angle: 3 + 2 + 2 + 1 = 8. Version 2 spends 3 on an angle, 2 on the speed and one more on the
  // direction: 3 + 1 + 3 + 3 + 2 = 12.
  const Case cases[] = {
      {8, kRotAng, 0, 4},
      {8, kRotSp, 0, 4},
      {8, kRotDir | kRotWang, 1, 4},
      {8, kRotDir | kRotWang, 2, 4},
      {8, kRotAng | kRotSp, 0, 5},
      {8, kRotDir | kRotWang | kRotSp, 2, 5},
      {8, kRotDir | kRotAng | kRotWang, 1, 5},
      {8, kRotDir | kRotAng | kRotWang, 2, 5},
      {8, kRotDir | kRotAng | kRotWang | kRotSp, 1, 6},
      {8, kRotDir | kRotAng | kRotWang | kRotSp, 2, 6},
      {4, kRotSp, 0, 4},
      {4, kRotAng, 0, 5},
      {4, kRotDir | kRotWang, 2, 5},
      {4, kRotDir | kRotAng | kRotWang, 1, 7},
      {4, kRotDir | kRotAng | kRotWang | kRotSp, 2, 8},
      {4, kRotAng | kRotWang, 0, 7},
      {2, kRotSp, 0, 5},
      {2, kRotAng, 0, 6},
      {2, kRotDir | kRotWang, 0, 7},
      {2, kRotDir | kRotAng | kRotWang | kRotSp, 2, 12},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "version " << c.version << " bits " << c.bits << " dir " << c.dir);
    // Rounded as the wire rounds them, or the 1e-9 checks below would fail: a version 8 angle is
    // one byte, in steps of about 0.025, and 1.0 falls between two of them.
    const double ang = quantRotAngle(c.version, 1.0), wang = quantRotAngle(c.version, 2.5);
    const double sp = quantSpeed(c.version, 5.5);
    Bytes b;
    int carried = msgRotation(b, c.version, 7, c.bits, c.dir, ang, wang, sp);
    // The form chosen may carry more than was asked for, so only the requested bits are required.
    EXPECT_EQ(carried & c.bits, c.bits);
    EXPECT_EQ(b.size(), c.len);
    ClientModel m = modelWith(c.version);
    // Marks that no case sends, so a field the message left alone can be told from one it set.
    m.snakes[7].dir = 9;
    m.snakes[7].ang = m.snakes[7].wang = m.snakes[7].sp = -5;
    Bytes e = env(b);
    m.handle(e.data(), e.size());
    const auto& s = m.snakes[7];
    if (c.bits & kRotDir) EXPECT_EQ(s.dir, c.dir);
    if (c.bits & kRotAng) EXPECT_NEAR(s.ang, ang, 1e-9);
    if (c.bits & kRotWang) EXPECT_NEAR(s.wang, wang, 1e-9);
    if (c.bits & kRotSp) EXPECT_NEAR(s.sp, sp, 1e-9);
    if (!(carried & kRotDir)) EXPECT_EQ(s.dir, 9);
  }
}

TEST(Protocol, VersionEightAngleAndSpeedBytes) {
  Bytes b;
  // A full turn is 256 steps, so a quarter turn is 64.
  msgRotation(b, 8, 7, kRotAng, 0, kPi / 2, 0, 0);
  EXPECT_EQ(b, (Bytes{'e', 0, 7, 64}));
  b.clear();
  // Speed 5 becomes 90, 18 steps to the unit.
  msgRotation(b, 8, 7, kRotSp, 0, 0, 0, 5);
  EXPECT_EQ(b, (Bytes{'3', 0, 7, 90}));
}

TEST(Protocol, HeadMessagesRelativeWhenTheStepFits) {
  Bytes b;
  msgHead(b, 8, 7, false, 142, 100, 100, 100, 0);
  // Each step is sent plus 128: 142 - 100 gives 170, and no movement gives 128.
  EXPECT_EQ(b, (Bytes{'G', 0, 7, 170, 128}));
  b.clear();
  msgHead(b, 8, 7, true, 100, 100, 100, 100, 0.5);
  EXPECT_EQ(b, (Bytes{'N', 0, 7, 128, 128, 0x80, 0x00, 0x00}));
  b.clear();
  msgHead(b, 8, 7, false, 400, 100, 100, 100, 0);  // step too long for a byte
  EXPECT_EQ(b, (Bytes{'g', 0, 7, 0x01, 0x90, 0x00, 0x64}));
  b.clear();
  // Version 2 sends whole positions in fifths, 3 bytes each: 100.4 * 5 = 502 = 0x01F6 and 20 * 5 =
  // 100 = 0x64. The closing 1.0 fills its 24 bits.
  msgHead(b, 2, 7, true, 100.4, 20, 0, 0, 1.0);
  EXPECT_EQ(b, (Bytes{'n', 0, 7, 0x00, 0x01, 0xF6, 0x00, 0x00, 0x64, 0xFF, 0xFF, 0xFF}));

  ClientModel m = modelWith(8);
  Bytes e;
  b.clear();
  // The previous position given here must be the client's last point, (142, 100), because only the
  // step (42, 10) is sent. This form also drops a point, so two remain.
  msgHead(b, 8, 7, false, 184, 110, 142, 100, 0);
  e = env(b);
  m.handle(e.data(), e.size());
  ASSERT_EQ(m.snakes[7].pts.size(), 2u);
  EXPECT_EQ(m.snakes[7].pts.back().x, 184);
  EXPECT_EQ(m.snakes[7].pts.back().y, 110);
}

TEST(Protocol, LongSnakeRoundTripsWithoutDrift) {
  std::vector<Pt> pts;
  double x = 5000.3, y = 7000.7;
  for (int i = 0; i < 300; ++i) {
    pts.push_back({x, y});
    x += 41.37 * std::cos(i * 0.05);
    y += 41.37 * std::sin(i * 0.05);
  }
  LongSnake ls;
  ls.id = 513;
  ls.ang = 1.25;
  ls.wang = 2.5;
  ls.sp = 4.75;
  ls.fam = 0.25;
  ls.skin = 21;
  ls.xx = x;
  ls.yy = y;
  ls.nick = "Noodle";
  ls.pts = pts.data();
  ls.npts = pts.size();
  Bytes b;
  msgSnakeLong(b, ls);
  // The time value counts in the 25. Then come 6 bytes of nickname, 6 for one point in full and 2
  // for each of the other 299: 635 in all.
  EXPECT_EQ(b.size() + 2, 25 + 6 + 6 + 2 * 299u);  // nickname at offset 25 of the payload
  ClientModel m = modelWith(8);
  // With no snake of its own yet, the client takes the id of this one.
  m.own = -1;
  Bytes e = env(b);
  m.handle(e.data(), e.size());
  const auto& s = m.snakes[513];
  EXPECT_EQ(m.own, 513);
  EXPECT_EQ(s.nick, "Noodle");
  EXPECT_EQ(s.skin, 21);
  EXPECT_NEAR(s.ang, 1.25, 1e-6);
  EXPECT_NEAR(s.wang, 2.5, 1e-6);
  EXPECT_NEAR(s.sp, 4.75, 1e-9);
  EXPECT_NEAR(s.fam, 0.25, 1e-6);
  EXPECT_NEAR(s.xx, x, 0.1);
  ASSERT_EQ(s.pts.size(), pts.size());
  for (size_t i = 0; i < pts.size(); ++i) {
    // The same 0.26 holds for the last point as for the first, so roundings must not add up: each
    // step has to be measured from the rounded position the client has reached, not from the exact
    // one.
    EXPECT_NEAR(s.pts[i].x, pts[i].x, 0.26) << i;
    EXPECT_NEAR(s.pts[i].y, pts[i].y, 0.26) << i;
  }
}

TEST(Protocol, FoodPreyBoardRecordDeathBytes) {
  Bytes b;
  FoodRec f{1000, 2000, 80, 3};
  msgFood(b, true, f);
  EXPECT_EQ(b, (Bytes{'b', 3, 0x03, 0xE8, 0x07, 0xD0, 80}));
  b.clear();
  msgFood(b, false, f);
  EXPECT_EQ(b[0], 'f');
  b.clear();
  msgEat(b, 1000, 2000, 7);
  EXPECT_EQ(b, (Bytes{'c', 0x03, 0xE8, 0x07, 0xD0, 0, 7}));
  b.clear();
  // With -1 as the eater the id is left out, which saves two bytes.
  msgEat(b, 1000, 2000, -1);
  EXPECT_EQ(b.size(), 5u);
  b.clear();
  msgSectorGone(b, 8, 2, 4);
  EXPECT_EQ(b, (Bytes{'w', 2, 4}));
  b.clear();
  msgSectorGone(b, 7, 2, 4);
  EXPECT_EQ(b, (Bytes{'w', 0, 0, 2, 0, 4}));
  b.clear();
  msgSnakeGone(b, 7, true);
  EXPECT_EQ(b, (Bytes{'s', 0, 7, 1}));
  b.clear();
  msgDeath(b, 1);
  EXPECT_EQ(b, (Bytes{'v', 1}));
  b.clear();
  msgPong(b);
  EXPECT_EQ(b, (Bytes{'p'}));
  b.clear();
  msgFam(b, 7, 1.0);
  EXPECT_EQ(b, (Bytes{'h', 0, 7, 0xFF, 0xFF, 0xFF}));
  b.clear();
  msgTail(b, 7, 0.0);
  EXPECT_EQ(b, (Bytes{'r', 0, 7, 0, 0, 0}));

  PreyRec q{9, 4, 2, 300, 400.2, 8, 1.5, 3.0, 4.5};
  b.clear();
  msgPreyAdd(b, q);
  EXPECT_EQ(b.size(), 20u);  // n = 19
  b.clear();
  msgPreyMove(b, q);
  EXPECT_EQ(b.size(), 16u);  // n = 15
  b.clear();
  msgPreyEaten(b, 9, 7);
  EXPECT_EQ(b, (Bytes{'y', 0, 9, 0, 7}));

  BoardRow rows[2] = {{100, 0.5, 3, "Alpha"}, {20, 0, 7, ""}};
  b.clear();
  msgLeaderboard(b, 2, 2, 31, rows, 2);
  // Each row is a 2-byte count, a 24-bit fraction (0.5 is 0x800000), a colour and a nickname
  // behind its length; an empty nickname is just the 0.
  EXPECT_EQ(b, (Bytes{'l', 2, 0, 2, 0, 31, 0, 100, 0x80, 0, 0, 3, 5, 'A', 'l', 'p', 'h', 'a', 0, 20, 0, 0, 0, 7, 0}));
  b.clear();
  msgRecord(b, 500, 0, "Zed", "hi");
  // The nickname has a length byte, but the closing text has none and runs to the end of the
  // message.
  EXPECT_EQ(b, (Bytes{'m', 0, 0x01, 0xF4, 0, 0, 0, 3, 'Z', 'e', 'd', 'h', 'i'}));
}

// Board places and counts stop at the ends of their fields; ids and colours keep their low bytes.
TEST(Protocol, BoardCountsSaturateWhereIdsWrap) {
  Bytes b;
  // Each count would look different if it wrapped: 70000 would read 4464 in two bytes instead of
  // 0xFFFF. The colour 256 + 5 does wrap, to 5.
  BoardRow rows[1] = {{-4, 0, 256 + 5, ""}};
  msgLeaderboard(b, 300, -5, 70000, rows, 1);
  EXPECT_EQ(b, (Bytes{'l', 255, 0, 0, 0xFF, 0xFF, 0, 0, 0, 0, 0, 5, 0}));
  b.clear();
  // The low 24 bits of this number are all 0, so a wrapped field would read as no score at all.
  msgRecord(b, 1 << 25, 0, "", "");
  EXPECT_EQ(b, (Bytes{'m', 0xFF, 0xFF, 0xFF, 0, 0, 0, 0}));
  b.clear();
  msgSnakeGone(b, 65536 + 7, false);
  EXPECT_EQ(b, (Bytes{'s', 0, 7, 0}));
}

TEST(Protocol, MessagesDecodeIntoClientState) {
  ClientModel m = modelWith(8);
  auto feed = [&](const Bytes& body) {
    Bytes e = env(body);
    m.handle(e.data(), e.size());
  };
  Bytes b;
  // With sectors of 480, x = 1500 lies in sector 3 (1500 / 480 = 3.125), while the first record's
  // 1000 lies in 2.
  FoodRec fs[3] = {{1000, 1000, 50, 1}, {1010, 1000, 50, 2}, {1500, 1000, 50, 3}};
  msgSectorFood(b, fs, 3);
  feed(b);
  ASSERT_EQ(m.foods.size(), 3u);
  EXPECT_EQ(m.foods[2].sx, 2);  // filed under the first record's sector
  b.clear();
  msgEat(b, 1010, 1000, 7);
  feed(b);
  EXPECT_EQ(m.foods.size(), 2u);
  b.clear();
  // Dropping sector 2 also removes the food at x = 1500, because the client filed it there.
  msgSectorGone(b, 8, 2, 2);
  feed(b);
  EXPECT_TRUE(m.foods.empty());

  PreyRec q{9, 4, 2, 300, 400.2, 8, 1.5, 3.0, 4.5};
  b.clear();
  msgPreyAdd(b, q);
  feed(b);
  ASSERT_EQ(m.preys.count(9), 1u);
  EXPECT_NEAR(m.preys[9].xx, 300, 1e-9);
  EXPECT_NEAR(m.preys[9].yy, 400.2, 1e-9);
  EXPECT_NEAR(m.preys[9].ang, 1.5, 1e-6);
  EXPECT_NEAR(m.preys[9].wang, 3.0, 1e-6);
  // The move message has its own rounding; applying it beforehand lets the checks below ask for
  // exact equality.
  q.xx = quantPreyMoveCoord(1234.5);
  q.yy = quantPreyMoveCoord(999);
  b.clear();
  msgPreyMove(b, q);
  feed(b);
  EXPECT_EQ(m.preys[9].xx, q.xx);
  EXPECT_EQ(m.preys[9].yy, q.yy);
  b.clear();
  msgPreyGone(b, 9);
  feed(b);
  EXPECT_EQ(m.preys.count(9), 0u);
}

TEST(Protocol, ClientMessages) {
  struct Case {
    Bytes in;
    int version;
    ClientMsg::Kind kind;
    double angle;
  };
  // In versions 5 and 8 a single byte up to 250 is an angle in 251sts of a turn, and higher values
  // are commands. In version 4 the first byte names the message, so 112 is a ping there but an
  // angle in version 8. A name without its argument gives kNone, not an angle of 0 or a boost
  // change.
  const Case cases[] = {
      {{125}, 8, ClientMsg::kAngle, 125 * kTau / 251},
      {{250}, 5, ClientMsg::kAngle, 250 * kTau / 251},
      {{251}, 8, ClientMsg::kPing, 0},
      {{252}, 8, ClientMsg::kNone, 0},
      {{253}, 8, ClientMsg::kBoostOn, 0},
      {{254}, 8, ClientMsg::kBoostOff, 0},
      {{112}, 4, ClientMsg::kPing, 0},
      {{112}, 8, ClientMsg::kAngle, 112 * kTau / 251},
      {{'e', 0x7F, 0xFF, 0xFF}, 4, ClientMsg::kAngle, 8388607 * kTau / 16777215},
      {{'e'}, 4, ClientMsg::kNone, 0},
      {{'e', 0x7F}, 4, ClientMsg::kAngle, 0x7F0000 * kTau / 16777215},  // short: missing bytes are 0
      {{'m', 1}, 4, ClientMsg::kBoostOn, 0},
      {{'m', 0}, 4, ClientMsg::kBoostOff, 0},
      {{'m'}, 4, ClientMsg::kNone, 0},
  };
  for (const Case& c : cases) {
    ClientMsg m = parseClientMessage(c.in.data(), c.in.size(), c.version);
    // The cast prints the byte as a number rather than a character.
    EXPECT_EQ(m.kind, c.kind) << int(c.in[0]) << " v" << c.version;
    EXPECT_NEAR(m.angle, c.angle, 1e-9);
  }
  // Version 8 needs the leading 255, since 118 alone would be an angle; version 4 starts with 118
  // itself. Text beyond 140 bytes is cut, not refused.
  Bytes v = {255, 118};
  std::string text(150, 'x');
  v.insert(v.end(), text.begin(), text.end());
  ClientMsg m = parseClientMessage(v.data(), v.size(), 8);
  EXPECT_EQ(m.kind, ClientMsg::kVictory);
  EXPECT_EQ(m.text.size(), 140u);
  Bytes old = {118, 'h', 'i'};
  m = parseClientMessage(old.data(), old.size(), 4);
  EXPECT_EQ(m.kind, ClientMsg::kVictory);
  EXPECT_EQ(m.text, "hi");
}

TEST(Protocol, Login) {
  Bytes in = {115, 7, 12, 'A', 'b', 'c', 'd', 'e'};
  Login l = parseLogin(in.data(), in.size());
  EXPECT_TRUE(l.ok);
  EXPECT_EQ(l.client_version, 7);
  EXPECT_EQ(l.skin, 12);
  EXPECT_EQ(l.nick, "Abcde");
  Bytes longer = {115, 7, 1};
  longer.insert(longer.end(), 40, 'z');
  EXPECT_EQ(parseLogin(longer.data(), longer.size()).nick.size(), 24u);
  // The first byte alone makes a login; skin and nickname fall back to 0 and empty.
  Bytes shortest = {115};
  l = parseLogin(shortest.data(), shortest.size());
  EXPECT_TRUE(l.ok);
  EXPECT_EQ(l.skin, 0);
  EXPECT_TRUE(l.nick.empty());
  Bytes wrong = {251};
  EXPECT_FALSE(parseLogin(wrong.data(), wrong.size()).ok);
}

TEST(Protocol, QuantisersAreSafeForHostileValues) {
  // Converting a NaN or an out-of-range double to an integer is undefined in C++, so values must
  // be limited before the cast. The message bytes are not compared; those calls only have to
  // return.
  const double bad[] = {NAN, INFINITY, -INFINITY, 1e300, -1e300};
  for (double v : bad) {
    Bytes b;
    msgRotation(b, 8, 1, kRotDir | kRotAng | kRotWang | kRotSp, 1, v, v, v);
    msgHead(b, 3, 1, true, v, v, v, v, v);
    EXPECT_TRUE(std::isfinite(quantRotAngle(8, v)));
    EXPECT_TRUE(std::isfinite(quantSpeed(8, v)));
    EXPECT_TRUE(std::isfinite(quantHeadCoord(2, v)));
  }
}

TEST(Protocol, RandomClientBytesNeverMisread) {
  std::mt19937 rng(17);
  for (int k = 0; k < 20000; ++k) {
    // Lengths run from 0 to 299, so empty input and texts beyond both limits come up. The fixed
    // seed repeats the same bytes on every run.
    Bytes b(rng() % 300);
    for (auto& x : b) x = static_cast<uint8_t>(rng());
    for (int version : {2, 4, 5, 8}) {
      ClientMsg m = parseClientMessage(b.data(), b.size(), version);
      EXPECT_TRUE(std::isfinite(m.angle));
      EXPECT_LE(m.text.size(), 140u);
    }
    Login l = parseLogin(b.data(), b.size());
    EXPECT_LE(l.nick.size(), 24u);
  }
}
