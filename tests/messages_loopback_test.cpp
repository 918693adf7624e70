// Server and client messages through the real game connection: a loopback peer plays the server,
// writes byte-exact frames and reads what the client sends back.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>

#include "core/util.h"
#include "loopback.h"
#include "proto/server_list.h"
#include "test_platform.h"
#include "wire.h"

namespace vormel {
namespace {

using testing::Bytes;
using vormel::test::Msg;
using vormel::test::setupMsg;
using vormel::test::snakeMsg;

struct LoopGame {
  std::unique_ptr<Network> net = makeAsioNetwork();
  testing::TcpPeer server;
  test::TestPlatform tp;
  std::unique_ptr<Display> display;  // only for tests that draw; outlives m
  std::unique_ptr<Main> m;
  int hbc = 4;        // the prefix the peer writes with
  size_t read = 0;    // bytes of the client's stream already taken apart
  int client_hbc = 4; // the prefix the client writes with

  explicit LoopGame(bool draws = false) {
    tp.clock.t = 5000;
    tp.pf.net = net.get();
    if (draws) {
      display = makeHeadlessDisplay(1280, 720);
      tp.pf.display = display.get();
      tp.pf.headless = true;
    }
    m = std::make_unique<Main>(tp.pf, nullptr, nullptr, true, false, false, true);
    m->rootCreated();
    m->gotIPfile(encodeServerList({{"127.0.0.1", server.port(), 100, 1}}, true));
    m->net.nickFieldText = [] { return std::string("me"); };
  }
  void poll() {
    net->poll();
    server.poll();
  }
  bool pump(const std::function<bool()>& cond, int ms = 3000) {
    return testing::pumpUntil(cond, {[&] { poll(); }}, ms);
  }
  void settle() { pump([] { return false; }, 30); }
  // Frames the messages with the peer's current prefix, all in one chunk.
  void send(const std::vector<Msg>& msgs) {
    Bytes chunk;
    for (auto& x : msgs) {
      for (int i = hbc - 1; i >= 0; i--) chunk.push_back(uint8_t(x.b.size() >> (8 * i)));
      chunk.insert(chunk.end(), x.b.begin(), x.b.end());
    }
    server.send(chunk);
  }
  // The next whole frame the client sent, liveness pings left out, or nothing within the time.
  std::optional<Bytes> next(int ms = 1000) {
    std::optional<Bytes> out;
    pump([&] {
      for (;;) {
        if (!nextFrame(out)) return false;
        if (!(out->size() == 1 && ((*out)[0] == 251 || (*out)[0] == 112))) return true;
      }
    }, ms);
    if (out && out->size() == 1 && ((*out)[0] == 251 || (*out)[0] == 112)) out.reset();
    return out;
  }
  bool nextFrame(std::optional<Bytes>& out) {
    if (server.conns.empty()) return false;
    const Bytes& g = server.conn().got;
    const size_t w = size_t(client_hbc);
    if (read + w > g.size()) return false;
    size_t len = 0;
    for (size_t i = 0; i < w; i++) len = len << 8 | g[read + i];
    if (read + w + len > g.size()) return false;
    out = Bytes(g.begin() + long(read + w), g.begin() + long(read + w + len));
    read += w + len;
    return true;
  }
  // Connects, takes the login, and plays the setup at `version` with the player's snake.
  void play(int version) {
    m->connect();
    ASSERT_TRUE(next());  // login
    Msg a = setupMsg(version);
    Msg own = snakeMsg(1, "server's name", 1000, 1000, 990, 1000, {{147, 127}});
    send({a});
    if (version >= 7) hbc = client_hbc = 2;
    send({own});
    ASSERT_TRUE(pump([&] { return m->world.snake != nullptr; }));
  }
  void frame(double ms) {
    tp.clock.t += ms;
    poll();
    m->oef();
  }
};

struct Loop : ::testing::Test, LoopGame {};

TEST_F(Loop, SetupOfVersion7SwitchesThePrefixBeforeTheNextFrameOfTheSameChunk) {
  m->connect();
  ASSERT_TRUE(next());
  Msg own = snakeMsg(1, "", 1000, 1000, 990, 1000);
  Bytes chunk = {0, 0, 0, 26};
  Msg a = setupMsg(7);
  ASSERT_EQ(a.b.size(), 26u);
  chunk.insert(chunk.end(), a.b.begin(), a.b.end());
  chunk.push_back(uint8_t(own.b.size() >> 8));
  chunk.push_back(uint8_t(own.b.size()));
  chunk.insert(chunk.end(), own.b.begin(), own.b.end());
  server.send(chunk);
  ASSERT_TRUE(pump([&] { return m->world.snake != nullptr; }));
  EXPECT_EQ(m->net.protocol_version, 7);
  EXPECT_EQ(m->net.ws->hbc, 2);
  EXPECT_FALSE(m->net.connecting);
  EXPECT_TRUE(m->net.connected && m->world.playing);
}

TEST_F(Loop, SetupWithoutVersionKeepsFourBytePrefixes) {
  m->net.protocol_version = 3;
  m->connect();
  ASSERT_TRUE(next());
  send({setupMsg(-1), snakeMsg(1, "", 1000, 1000, 990, 1000)});
  ASSERT_TRUE(pump([&] { return m->world.snake != nullptr; }));
  EXPECT_EQ(m->net.protocol_version, 3);
  EXPECT_EQ(m->net.ws->hbc, 4);
}

// One game's worth of messages per version family, checked in the world afterwards.
TEST_F(Loop, GameStreamOfEveryVersionFamily) {
  struct Case {
    int version;
    Msg rot;  // sets the other snake's wanted angle to pi and (where the row has it) speed 2
    Msg head;  // moves it to (2010, 1990)
  } cases[] = {
      {8, Msg('4').u16(2).u8(128).u8(36), Msg('G').u16(2).u8(138).u8(118)},
      {6, Msg('E').u16(2).u8(0).u8(128).u8(36), Msg('g').u16(2).u16(2010).u16(1990)},
      {4, Msg('4').u16(2).u16(0x8000).u8(36), Msg('G').u16(2).u8(138).u8(118)},
      {2, Msg('e').u16(2).u8('2').u24(0x800000).u16(2000), Msg('g').u16(2).u24(10050).u24(9950)},
  };
  for (auto& c : cases) {
    LoopGame g;
    auto& m = g.m;
    g.play(c.version);
    g.send({snakeMsg(2, "bob", 2000, 2000, 1990, 2000, {{147, 127}}), c.rot, c.head,
          Msg('F').bytes({3, 0x07, 0xD0, 0x07, 0xD0, 50}), Msg('b').u8(4).u16(100).u16(100).u8(25),
          Msg('c').u16(100).u16(100).u16(2),
          Msg('y').u16(7).u8(1).u24(5000).u24(5000).u8(25).u8('1').u24(0).u24(0).u16(2000),
          Msg('l').u8(1).u16(1).u16(2).u16(10).u24(0).u8(1).u8(3).str("xyz"),
          Msg('h').u16(2).u24(0x800000)});
    std::string v = "v" + std::to_string(c.version);
    ASSERT_TRUE(g.pump([&] { return m->world.snakes.size() == 2 && m->hud.snake_count == 2; })) << v;
    Snake& bob = *m->world.os.at(2);
    EXPECT_EQ(bob.nick, "bob") << v;
    EXPECT_NEAR(bob.wang, kPi, 1e-4) << v;
    EXPECT_EQ(bob.dir, 2) << v;
    EXPECT_NEAR(bob.pts.back().xx, 2010, 1e-9) << v;
    EXPECT_NEAR(bob.pts.back().yy, 1990, 1e-9) << v;
    EXPECT_NEAR(bob.fam, 0x800000 / 16777215.0, 1e-9) << v;
    EXPECT_EQ(m->world.snake->nick, "me") << v;
    ASSERT_EQ(m->world.foods_cm1, 1) << v;
    EXPECT_EQ(m->world.foods[0]->sx, 4) << v;
    EXPECT_TRUE(m->world.foods[1]->eaten) << v;
    EXPECT_EQ(m->world.foods[1]->eaten_by.get(), &bob) << v;
    ASSERT_EQ(m->world.preys_cm1, 0) << v;
    EXPECT_EQ(m->world.preys[0]->xx, 1000) << v;
    m->layOutHudBoards();
    EXPECT_EQ(m->hud.highscore_texts[1].text, "me") << v;
  }
}

TEST_F(Loop, ClientMessagesByVersion) {
  struct Case {
    int version;
    Bytes angle, boost_on, boost_off;
  } cases[] = {
      {8, {125}, {253}, {254}},
      {5, {125}, {253}, {254}},
      {4, {'e', 0x7F, 0xFF, 0xFF}, {'m', 1}, {'m', 0}},
  };
  for (auto& c : cases) {
    LoopGame g;
    auto& m = g.m;
    auto frame = [&](double ms) { g.frame(ms); };
    auto next = [&](int ms = 1000) { return g.next(ms); };
    g.play(c.version);
    std::string v = "v" + std::to_string(c.version);
    m->input.control_mode = 2;
    m->input.twang = kPi;
    m->input.xm = 5;
    frame(16);
    auto got = next();
    ASSERT_TRUE(got) << v;
    EXPECT_EQ(*got, c.angle) << v;
    m->setAcceleration(true);
    frame(16);
    EXPECT_EQ(next(), c.boost_on) << v;
    m->setAcceleration(false);
    frame(100);  // within 150 ms of the last boost message: held back
    m->setAcceleration(true);
    frame(100);  // pressed again before it went out: nothing at all
    m->setAcceleration(false);
    frame(100);
    EXPECT_EQ(next(), c.boost_off) << v;
    // The victory text is cut to 140 characters.
    m->sendVictoryMessage(std::string(150, 'x'));
    auto vic = next();
    ASSERT_TRUE(vic) << v;
    Bytes want = c.version >= 5 ? Bytes{255, 'v'} : Bytes{'v'};
    want.insert(want.end(), 140, 'x');
    EXPECT_EQ(*vic, want) << v;
  }
}

TEST_F(Loop, ANewGameSendsNoAngleUntilItsCodeChanges) {
  play(8);
  m->input.control_mode = 2;
  m->input.twang = kPi;
  m->input.xm = 5;
  frame(16);
  EXPECT_EQ(next(), Bytes{125});
  // The server ends the game; the next one starts with the same heading.
  server.closeConn();
  ASSERT_TRUE(pump([&] { return !m->net.connected; }));
  read = 0;
  hbc = client_hbc = 4;
  size_t conns = server.conns.size();
  m->connect();
  ASSERT_TRUE(pump([&] { return server.conns.size() > conns; }));
  server.conns.erase(server.conns.begin(), server.conns.begin() + long(conns));
  ASSERT_TRUE(next());  // login
  send({setupMsg(8)});
  hbc = client_hbc = 2;
  send({snakeMsg(1, "", 1000, 1000, 990, 1000)});
  ASSERT_TRUE(pump([&] { return m->world.snake != nullptr; }));
  m->input.twang = kPi;  // the new snake brought its own heading
  m->input.xm = 6;
  frame(200);
  EXPECT_FALSE(next(100));
  m->input.twang = kPi / 2;
  m->input.xm = 7;
  frame(200);
  EXPECT_EQ(next(), Bytes{62});
}

TEST_F(Loop, DeathCodesAndTheVictoryAcknowledgement) {
  play(8);
  send({Msg('v').u8(1)});
  ASSERT_TRUE(pump([&] { return m->world.dead_mtm != -1; }));
  EXPECT_FALSE(m->net.want_close_socket);
  EXPECT_TRUE(m->net.connected);
  send({Msg('v').u8(2)});
  ASSERT_TRUE(pump([&] { return m->net.want_close_socket; }));
}

// A death that comes before the server described our snake still ends the game: final screen with
// length 0, the connection closed once the final screen has faded in, the title back.
TEST_F(Loop, DeathBeforeTheOwnSnakeEndsTheGameWithLengthZero) {
  m->setSo("best_score", "120");
  m->world.final_score = 55;  // the last game's, which must not show again
  m->connect();
  ASSERT_TRUE(next());
  send({setupMsg(8)});
  hbc = client_hbc = 2;
  send({Msg('v').u8(0)});
  ASSERT_TRUE(pump([&] { return m->world.dead_mtm != -1; }));
  EXPECT_EQ(m->world.snake, nullptr);
  EXPECT_EQ(m->world.final_score, 0);
  EXPECT_EQ(m->screens.final_line1, "Your final length was 0!");
  EXPECT_EQ(m->screens.final_line2, "Your best length ever was 120");
  EXPECT_TRUE(m->net.want_close_socket);
  for (int i = 0; i < 60 && m->net.connected; i++) frame(100);
  EXPECT_FALSE(m->net.connected);
  EXPECT_FALSE(m->world.playing);
  EXPECT_EQ(m->world.dead_mtm, -1);
  EXPECT_EQ(m->screens.jcfr, 0);
  EXPECT_GT(tp.clock.t - 5000, 1600);  // not before the final screen came in
  EXPECT_TRUE(pump([&] { return server.conn().eof; }));
  EXPECT_FALSE(m->screens.playbtn->disabled);
}

// With a large mscps lengths pass 2^31: every place that shows one shows the whole number.
TEST_F(Loop, LengthsBeyondTheIntRangeShowWhole) {
  m->connect();
  ASSERT_TRUE(next());
  send({setupMsg(8, 16384, 4000)});
  hbc = client_hbc = 2;
  Msg own('s');  // 4000 points, fullness 0
  own.u16(1).u24(0).u8('0').u24(0).u16(5700).u24(0).u8(3).u24(5000).u24(5000).u8(0).u24(5000).u24(4990);
  for (int i = 1; i < 4000; i++) own.u8(127).u8(129);
  send({own,
        Msg('l').u8(1).u16(1).u16(5).u16(4000).u24(0).u8(1).u8(2).str("me"),
        Msg('m').u24(4000).u24(0).u8(3).str("Ann")});
  ASSERT_TRUE(pump([&] { return m->world.snake && m->hud.snake_count == 5 && m->hud.rows.record_changed; }));
  m->layOutHudBoards();
  ASSERT_EQ(m->world.snake->sct, 4000);
  const std::string len = "2786984999";
  EXPECT_EQ(std::floor(m->displayedLength(4000, 0)), 2786984999.0);
  ASSERT_EQ(m->hud.highscore_texts.size(), 3u);
  EXPECT_EQ(m->hud.highscore_texts[2].text, len);
  EXPECT_EQ(m->hud.victor_texts.back().text, "with a length of " + len);
  frame(16);
  EXPECT_EQ(m->hud.length_text, "Your length: " + len);
  send({Msg('v').u8(0)});
  ASSERT_TRUE(pump([&] { return m->world.dead_mtm != -1; }));
  EXPECT_EQ(m->screens.final_line1, "Your final length was " + len + "!");
}

// Streams no real server sends, through the real connection: a setup whose tightening is 65.535
// (the body would run off to infinity) and a version-2 server throwing a snake's head between the
// arena's corner and 3355443 units away. The frames keep coming, each bounded in time (generously:
// the 50 ms figure is a benchmark's) and the segment pool stays at what a normal body needs.
TEST(LoopHostile, BodiesThatRunAwayKeepTheFrameLoopRunning) {
  struct Case {
    const char* what;
    int version;
    bool huge_cst;
  } cases[] = {{"tightening 65.535", 8, true}, {"heads far apart", 2, false}};
  for (const Case& c : cases) {
    LoopGame g(true);
    Main& m = *g.m;
    m.connect();
    ASSERT_TRUE(g.next()) << c.what;
    Msg a = setupMsg(c.version);
    if (c.huge_cst) a.b[23] = a.b[24] = 0xFF;
    g.send({a});
    if (c.version >= 7) g.hbc = g.client_hbc = 2;
    g.send({snakeMsg(1, "", 150, 150, 140, 150, {{147, 127}})});
    std::initializer_list<std::pair<int, int>> body = {{147, 127}, {147, 127}, {147, 127}, {147, 127},
                                                       {147, 127}, {147, 127}, {147, 127}, {147, 127}};
    g.send({snakeMsg(2, "", 250, 200, 70, 200, body)});
    ASSERT_TRUE(g.pump([&] { return m.world.os.count(2) > 0; })) << c.what;
    if (c.huge_cst) EXPECT_GT(m.world.cst, 65) << c.what;
    double worst_ms = 0;
    for (int k = 0; k < 220; k++) {
      Msg h('g');
      h.u16(2);
      if (c.version < 3) {
        const int far = k % 2 ? 16777215 : 0;
        h.u24(far).u24(far);
      } else {
        h.u16(250 + 10 * k % 200).u16(200 + 7 * k % 90);
      }
      g.send({h});
      const auto t0 = std::chrono::steady_clock::now();
      g.pump([] { return false; }, 2);
      g.frame(16);
      worst_ms = std::max(worst_ms, std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count());
      ASSERT_LT(worst_ms, 2000) << c.what << " message " << k;
    }
    const Snake* s = m.world.os.count(2) ? m.world.os.at(2).get() : nullptr;
    ASSERT_NE(s, nullptr) << c.what;
    EXPECT_GT(s->pts.size(), 8u) << c.what;
    if (c.huge_cst) {
      for (const SnakePoint& p : s->pts) {
        EXPECT_TRUE(std::isfinite(p.xx) && std::isfinite(p.yy)) << c.what;
        EXPECT_LT(std::hypot(p.xx - 250, p.yy - 200), 600) << c.what;
      }
    }
    EXPECT_TRUE(s->iiv) << c.what;
    // The pool holds the segments of the longest body laid out, not one per unit of a runaway length.
    EXPECT_LE(m.draw.sgc, Main::segmentCap(*s, 6) + 2) << c.what;
    EXPECT_LT(m.draw.sgc, 5000) << c.what;
  }
}

}  // namespace
}  // namespace vormel
