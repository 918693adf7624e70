// The session against real loopback peers: downloads from a small web host, cluster probes, login,
// time-out and retry, liveness pings and lag, closing.
#include <gtest/gtest.h>

#include <algorithm>

#include "loopback.h"
#include "net/server_list.h"
#include "test_platform.h"

namespace vormel {
namespace {

using testing::Bytes;
using testing::bytes;

struct NetGame : ::testing::Test {
  std::unique_ptr<Network> net = makeAsioNetwork();
  std::unique_ptr<Http> http = makeCurlHttp();
  testing::HttpServer web;
  testing::TcpPeer game, game2, probe;
  test::TestPlatform tp;
  std::unique_ptr<Main> m;  // last, so it goes before the services it uses

  // The probe peer answers every ping after advancing the virtual clock by the next delay.
  std::vector<double> probe_delays = {10};
  std::vector<size_t> probe_answered;
  bool extra_after_third = false;

  void start(bool with_http = true) {
    tp.pf.net = net.get();
    tp.pf.http = with_http ? http.get() : nullptr;
    tp.pf.web_host = web.base();
    tp.pf.probe_port = probe.port();
    m = std::make_unique<Main>(tp.pf, nullptr, nullptr, true, false, false, true);
    m->rootCreated();
  }
  void answerProbes() {
    probe_answered.resize(probe.conns.size(), 0);
    for (size_t i = 0; i < probe.conns.size(); i++) {
      while (probe_answered[i] < probe.conn(i).got.size() / 5) {
        size_t k = probe_answered[i]++;
        tp.clock.t += probe_delays[k % probe_delays.size()];
        Bytes reply = bytes({0, 0, 0, 1, 112});
        if (k == 2 && extra_after_third) reply.insert(reply.end(), {0, 0, 0, 1, 112, 0, 0, 0, 1, 112});
        probe.send(reply, i);
      }
    }
  }
  void poll() {
    net->poll();
    if (tp.pf.http) http->poll();
    web.poll();
    game.poll();
    game2.poll();
    probe.poll();
    answerProbes();
  }
  bool pump(const std::function<bool()>& cond, int ms = 3000) {
    return testing::pumpUntil(cond, {[&] { poll(); }}, ms);
  }
  void settle() { pump([] { return false; }, 50); }
  void frame(double ms) {
    tp.clock.t += ms;
    tp.timer.fire();
    poll();
    m->oef();
  }
  // The payload of frame number `index` that connection `conn` of a peer received (4-byte prefixes).
  Bytes frameOf(testing::TcpPeer& p, size_t conn, size_t index = 0) {
    Bytes out;
    pump([&] {
      if (p.conns.size() <= conn) return false;
      const Bytes& g = p.conn(conn).got;
      size_t off = 0;
      for (size_t i = 0;; i++) {
        if (off + 4 > g.size()) return false;
        size_t len = size_t(g[off]) << 24 | size_t(g[off + 1]) << 16 | size_t(g[off + 2]) << 8 | g[off + 3];
        if (off + 4 + len > g.size()) return false;
        if (i == index) {
          out.assign(g.begin() + long(off + 4), g.begin() + long(off + 4 + len));
          return true;
        }
        off += 4 + len;
      }
    });
    return out;
  }
  // Whole frames received so far, without waiting.
  size_t frameCount(testing::TcpPeer& p, size_t conn) {
    const Bytes& g = p.conn(conn).got;
    size_t off = 0, n = 0;
    while (off + 4 <= g.size()) {
      size_t len = size_t(g[off]) << 24 | size_t(g[off + 1]) << 16 | size_t(g[off + 2]) << 8 | g[off + 3];
      if (off + 4 + len > g.size()) break;
      off += 4 + len;
      n++;
    }
    return n;
  }
  void loadList(const std::vector<ListedServer>& list) { m->gotIPfile(encodeServerList(list, true)); }
  // Connects to `peer` (the only or lowest-port server) and plays the setup message.
  void play(testing::TcpPeer& peer) {
    size_t i = peer.conns.size();
    m->connect();
    ASSERT_GE(frameOf(peer, i).size(), 3u);
    peer.send(bytes({0, 0, 0, 3, 0, 0, 'a'}), i);
    ASSERT_TRUE(pump([&] { return m->net.connected; }));
  }
};

TEST_F(NetGame, StartUpDownloadsProbesLogsInAndPlays) {
  web.routes.push_back({"/filters.txt", 200, "flt_w:\nbad\n"});
  web.routes.push_back({"/servers.txt", 200, encodeServerList({{"127.0.0.1", game.port(), 100, 1}}, true)});
  probe_delays = {100, 60, 90};
  extra_after_third = true;  // more frames in the chunk that ends the probe
  start();
  ASSERT_TRUE(pump([&] { return !m->net.word_filters.flt_w.empty(); }));
  EXPECT_EQ(web.requested, std::vector<std::string>{"/filters.txt"});  // the list waits for the timer
  frame(700);
  ASSERT_TRUE(pump([&] { return m->net.sos.size() == 1 && m->net.clus[1]->ptms.size() == 3 && probe.conn().eof; }));
  settle();
  EXPECT_EQ(m->net.clus[1]->ptms, (std::vector<double>{100, 60, 90}));
  EXPECT_EQ(m->net.clus[1]->ps, nullptr);
  EXPECT_TRUE(tp.log.has(" ping time for cluster 1: 60"));
  EXPECT_EQ(probe.conn().got.size(), 15u);  // three pings and no more

  m->net.nickFieldText = [] { return std::string("Bad.Guy"); };
  m->setSo("snakercv", "12");
  m->screens.jcfr = 0.5;  // showGame starts the title fade-out from 0
  m->connect();
  EXPECT_TRUE(m->net.connecting);
  EXPECT_TRUE(tp.log.has("cluster 1 ping time: 77.5"));
  EXPECT_TRUE(tp.log.has("connection to 127.0.0.1 on port " + std::to_string(game.port()) + " (cluster 1)"));
  EXPECT_EQ(frameOf(game, 0), bytes({115, 7, 12}));  // the filtered name goes out empty
  EXPECT_EQ(m->net.my_nick, "Bad.Guy");
  EXPECT_EQ(m->screens.jcfr, 0);

  game.send(bytes({0, 0, 0, 3, 0, 0, 'a'}));
  ASSERT_TRUE(pump([&] { return m->net.connected; }));
  EXPECT_TRUE(m->world.playing);
  EXPECT_FALSE(m->net.connecting);

  // The server ends the game without a death message: the world is reset.
  game.closeConn();
  ASSERT_TRUE(pump([&] { return !m->net.connected; }));
  EXPECT_EQ(m->net.ws, nullptr);
  EXPECT_FALSE(m->world.playing);
}

TEST_F(NetGame, LoginCarriesTheCutNicknameAndTheSkin) {
  start(false);
  tp.pf.probe_port = testing::deadPort();
  loadList({{"127.0.0.1", game.port(), 100, 0}});
  struct Case {
    std::string field, skin_setting;
    std::string sent_nick, my_nick;
    int skin;  // -1: random, 0 to 8
  };
  const std::string thirty = "abcdefghijklmnopqrstuvwxyz0123";
  const Case cases[] = {
      {"Nickname", "12", "", "", 12},
      {"abcde", "3", "abcde", "abcde", 3},
      {thirty, "300", thirty.substr(0, 24), thirty.substr(0, 24), 300 & 255},
      {"nickname", "x12", "nickname", "nickname", -1},
      {"a\xE9z", "012", "a\xE9z", "a\xE9z", -1},
      {"555-123-4567", "", "", "555-123-4567", -1},
      {"minus", "-1", "minus", "minus", -1},  // not 0xFF
      {"half", "2.5", "half", "half", -1},
      {"inf", "Infinity", "inf", "inf", -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.field);
    m->net.nickFieldText = [&] { return c.field; };
    m->setSo("snakercv", c.skin_setting);
    size_t before = game.conns.size();
    m->connect();
    Bytes login = frameOf(game, before);
    ASSERT_EQ(login.size(), 3 + c.sent_nick.size());
    EXPECT_EQ(login[0], 115);
    EXPECT_EQ(login[1], 7);
    if (c.skin >= 0) EXPECT_EQ(login[2], c.skin);
    else EXPECT_LE(login[2], 8);
    EXPECT_EQ(std::string(login.begin() + 3, login.end()), c.sent_nick);
    EXPECT_EQ(m->net.my_nick, c.my_nick);
    if (before > 0) EXPECT_TRUE(pump([&] { return game.conn(before - 1).eof; }));  // the old one is closed
  }
}

TEST_F(NetGame, ConnectTimeOutTaintsTheServerAndRetriesAnother) {
  start(false);
  tp.pf.probe_port = testing::deadPort();
  testing::TcpPeer& low = game.port() < game2.port() ? game : game2;
  testing::TcpPeer& high = game.port() < game2.port() ? game2 : game;
  loadList({{"127.0.0.1", high.port(), 50, 0}, {"127.0.0.1", low.port(), 50, 0}});
  m->connect();
  ASSERT_EQ(frameOf(low, 0).size(), 3u);  // silent after the login
  frame(1000);
  frame(1000);
  settle();
  EXPECT_TRUE(high.conns.empty());
  EXPECT_TRUE(m->net.connecting);
  frame(1000);  // 3000 ms after the start
  EXPECT_TRUE(m->net.bso->po == high.port());
  ASSERT_EQ(frameOf(high, 0).size(), 3u);
  EXPECT_TRUE(pump([&] { return low.conn(0).eof; }));
  for (auto& s : m->net.sos) EXPECT_EQ(s->tainted, s->po == low.port());
  EXPECT_TRUE(m->net.connecting);  // the replaced socket's close changed nothing
  high.send(bytes({0, 0, 0, 3, 0, 0, 'a'}));
  ASSERT_TRUE(pump([&] { return m->net.connected; }));
}

TEST_F(NetGame, PingsArePacedAndLateAnswersSlowTheWorld) {
  start(false);
  tp.pf.probe_port = testing::deadPort();
  loadList({{"127.0.0.1", game.port(), 100, 0}});
  play(game);
  tp.clock.t = 5000;
  frame(100);
  double t_ping = tp.clock.t;
  EXPECT_EQ(frameOf(game, 0, 1), bytes({112}));
  EXPECT_TRUE(m->net.wfpr);
  for (int i = 0; i < 5; i++) frame(100);  // 500 ms: not yet late
  EXPECT_FALSE(m->clock.lagging);
  EXPECT_EQ(m->clock.lag_mult, 1);
  frame(100);
  frame(100);  // 700 ms
  EXPECT_TRUE(m->clock.lagging);
  EXPECT_DOUBLE_EQ(m->clock.lag_mult, 0.85 * 0.85);
  settle();
  EXPECT_EQ(frameCount(game, 0), 2u);  // login and one ping: one outstanding at most

  m->clock.etm = 50;
  double lm = m->clock.lag_mult;
  game.send(bytes({0, 0, 0, 3, 0, 0, 'p'}));
  ASSERT_TRUE(pump([&] { return !m->net.wfpr; }));
  EXPECT_FALSE(m->clock.lagging);
  EXPECT_DOUBLE_EQ(m->clock.etm, 50 * lm);
  frame(100);
  EXPECT_DOUBLE_EQ(m->clock.lag_mult, lm + 0.05);
  EXPECT_EQ(frameOf(game, 0, 2), bytes({112}));  // long since the last one: at once
  EXPECT_EQ(m->net.last_ping_mtm, t_ping + 800);

  m->net.protocol_version = 5;
  game.send(bytes({0, 0, 0, 3, 0, 0, 'p'}));
  ASSERT_TRUE(pump([&] { return !m->net.wfpr; }));
  for (int i = 0; i < 3; i++) frame(100);  // 300 ms is not more than 300
  settle();
  EXPECT_EQ(frameCount(game, 0), 3u);
  frame(100);
  EXPECT_EQ(frameOf(game, 0, 3), bytes({251}));
}

TEST_F(NetGame, APlayRequestWaitsForTheListAndTheProbesGrace) {
  web.routes.push_back({"/servers.txt", 200, encodeServerList({{"127.0.0.1", game.port(), 100, 0}}, true)});
  start();
  m->connect();
  EXPECT_TRUE(m->net.waiting_for_sos);
  frame(100);
  EXPECT_FALSE(m->net.connecting);
  frame(600);  // the list is requested now
  ASSERT_TRUE(pump([&] { return !m->net.clus.empty() && m->net.clus[0]->ptms.size() == 3; }));
  double ready = tp.clock.t + 1300;
  EXPECT_EQ(m->net.sos_ready_after_mtm, ready);
  while (tp.clock.t + 100 <= ready) {
    frame(100);
    EXPECT_FALSE(m->net.connecting);
  }
  frame(100);
  EXPECT_TRUE(m->net.connecting);
  EXPECT_FALSE(m->net.waiting_for_sos);
  EXPECT_GE(frameOf(game, 0).size(), 3u);
}

TEST_F(NetGame, WithoutFinishedProbesTheRequestProceedsOnTheNextFrame) {
  web.routes.push_back({"/servers.txt", 200, encodeServerList({{"127.0.0.1", game.port(), 100, 0}}, true)});
  start();
  tp.pf.probe_port = testing::deadPort();
  frame(700);
  m->connect();
  EXPECT_TRUE(m->net.waiting_for_sos);
  ASSERT_TRUE(pump([&] { return !m->net.sos.empty(); }));
  frame(16);
  EXPECT_TRUE(m->net.connecting);
}

TEST_F(NetGame, DownloadFailuresAreLoggedAndThePlayRequestKeepsWaiting) {
  start();
  frame(700);
  ASSERT_TRUE(pump([&] { return tp.log.has("servers.txt download failed") && tp.log.has("filters.txt download failed"); }));
  EXPECT_TRUE(tp.log.has("status=404"));
  m->connect();
  for (int i = 0; i < 5; i++) frame(100);
  EXPECT_TRUE(m->net.waiting_for_sos);
  EXPECT_FALSE(m->net.connecting);

  // A game dropped while downloads run hears nothing more of them.
  web.routes.push_back({"/filters.txt", 200, "x"});
  m = std::make_unique<Main>(tp.pf, nullptr, nullptr, true, false, false, true);
  m.reset();
  settle();
}

TEST_F(NetGame, DeferredCloseWaitsForTheEndOfTheDeathFade) {
  start(false);
  tp.pf.probe_port = testing::deadPort();
  loadList({{"127.0.0.1", game.port(), 100, 0}});
  play(game);
  m->net.want_close_socket = true;
  m->world.dead_mtm = tp.clock.t;
  frame(100);
  EXPECT_TRUE(m->net.connected);
  m->world.dead_mtm = -1;
  frame(100);
  EXPECT_FALSE(m->net.connected);
  EXPECT_FALSE(m->world.playing);
  EXPECT_FALSE(m->net.want_close_socket);
  EXPECT_EQ(m->net.ws, nullptr);
  EXPECT_TRUE(pump([&] { return game.conn(0).eof; }));
}

// The start-up request found no web host: a tap on Play Online asks at once, and every 3 s while the
// player waits; once the host answers, the specified flow goes on to a game.
TEST_F(NetGame, AMissingListIsAskedForAgainOnTheTapAndWhileWaiting) {
  start();
  tp.pf.probe_port = testing::deadPort();
  auto requests = [&] { return std::count(web.requested.begin(), web.requested.end(), "/servers.txt"); };
  auto failures = [&] {
    return std::count_if(tp.log.lines.begin(), tp.log.lines.end(),
                         [](auto& l) { return l.find("servers.txt download failed") != std::string::npos; });
  };
  frame(700);
  ASSERT_TRUE(pump([&] { return failures() == 1; }));
  for (int i = 0; i < 20; i++) frame(100);  // nobody waits: nothing more is asked
  EXPECT_EQ(requests(), 1);
  m->playOnlineClicked();
  EXPECT_TRUE(m->net.waiting_for_sos);
  ASSERT_TRUE(pump([&] { return failures() == 2; }));
  EXPECT_EQ(requests(), 2);
  for (int i = 0; i < 29; i++) frame(100);
  settle();
  EXPECT_EQ(requests(), 2);
  frame(100);  // 3 s after the last request
  ASSERT_TRUE(pump([&] { return failures() == 3; }));
  EXPECT_EQ(requests(), 3);
  EXPECT_TRUE(m->draw.connect_spinner_ii->visible);
  EXPECT_TRUE(m->screens.offlinebtn->disabled);

  web.routes.push_back({"/servers.txt", 200, encodeServerList({{"127.0.0.1", game.port(), 100, 0}}, true)});
  for (int i = 0; i < 30; i++) frame(100);
  ASSERT_TRUE(pump([&] { return !m->net.sos.empty(); }));
  frame(16);
  EXPECT_TRUE(m->net.connecting);
  ASSERT_GE(frameOf(game, 0).size(), 3u);
  game.send(bytes({0, 0, 0, 3, 0, 0, 'a'}));
  ASSERT_TRUE(pump([&] { return m->net.connected; }));
  frame(16);
  EXPECT_EQ(m->net.play_request_mtm, -1);
  EXPECT_EQ(m->screens.title_message, "");
}

// No listed server answers: the time-out retries go on for 15 s, then the title offers every button
// again with a notice, and a new tap starts over.
TEST_F(NetGame, FifteenSecondsWithoutAGameGiveTheTitleBack) {
  start(false);
  tp.pf.probe_port = testing::deadPort();
  loadList({{"127.0.0.1", testing::deadPort(), 100, 0}});
  const std::string notice = "Can't reach the game servers. Check your connection and try again.";
  Main::Btn* title[] = {m->screens.playbtn, m->screens.offlinebtn, m->screens.skinbtn, m->screens.ratebtn};
  for (int round = 0; round < 2; round++) {
    double tapped = tp.clock.t;
    m->playOnlineClicked();
    EXPECT_EQ(m->screens.title_message, "");
    while (tp.clock.t + 500 <= tapped + 15000) {
      frame(500);
      ASSERT_TRUE(m->net.connecting) << round << " at " << tp.clock.t - tapped;
      ASSERT_TRUE(m->draw.connect_spinner_ii->visible);
      for (auto* b : title) ASSERT_TRUE(b->disabled);
    }
    frame(500);
    EXPECT_FALSE(m->net.connecting);
    EXPECT_FALSE(m->net.waiting_for_sos);
    EXPECT_EQ(m->net.ws, nullptr);
    EXPECT_FALSE(m->draw.connect_spinner_ii->visible);
    for (auto* b : title) EXPECT_FALSE(b->disabled);
    EXPECT_EQ(m->screens.title_message, notice);
    EXPECT_TRUE(tp.log.has("no game server answered within 15000 ms"));
    for (int i = 0; i < 10; i++) frame(500);  // idle: no further attempt
    EXPECT_FALSE(m->net.connecting);
  }
  m->playOfflineClicked();
  EXPECT_TRUE(m->world.playing && m->world.single_player);
  EXPECT_EQ(m->screens.title_message, "");
}

// The wait after Play Online, between the login and the server's setup: Esc (or the back key, or the
// Cancel button) closes the connection at once and hands back a working title, with no notice.
TEST_F(NetGame, CancellingTheWaitClosesTheConnectionAndFreesTheTitle) {
  start(false);
  tp.pf.probe_port = testing::deadPort();
  loadList({{"127.0.0.1", game.port(), 50, 0}});
  for (const char* how : {"Escape", "AC Back", "button"}) {
    SCOPED_TRACE(how);
    const size_t conn = game.conns.size();
    m->playOnlineClicked();
    ASSERT_GE(frameOf(game, conn).size(), 3u);  // the login went out; no setup comes
    frame(16);
    ASSERT_TRUE(m->waitingToPlay());
    EXPECT_TRUE(m->screens.playbtn->disabled);
    EXPECT_FALSE(m->screens.cancelbtn->disabled);
    if (std::string(how) == "button") m->screens.cancelbtn->clicked();
    else m->keyEvent(how, true);
    EXPECT_FALSE(m->waitingToPlay());
    EXPECT_FALSE(m->net.connecting);
    EXPECT_FALSE(m->net.ws);
    EXPECT_TRUE(pump([&] { return game.conn(conn).eof; }));
    frame(16);
    for (Main::Btn* b : {m->screens.playbtn, m->screens.offlinebtn, m->screens.skinbtn}) EXPECT_FALSE(b->disabled);
    EXPECT_TRUE(m->screens.cancelbtn->disabled);
    EXPECT_EQ(m->screens.title_message, "");
    // Nothing is left to time out later: no retry, no "Can't reach" notice.
    for (int i = 0; i < 20; i++) frame(1000);
    EXPECT_EQ(game.conns.size(), conn + 1);
    EXPECT_EQ(m->screens.title_message, "");
  }
}

}  // namespace
}  // namespace vormel
