// Every interval of the client on the virtual clock, on both sides of its edge: a frame right at the
// edge (or just before it, where the edge itself counts) sees nothing happen, a frame just past it sees
// it happen. One table per subsystem; each row starts its interval and says what shows that it ran out.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

#include "platform/net.h"
#include "proto/server_list.h"
#include "proto/wire.h"
#include "test_platform.h"
#include "wire.h"

namespace vormel {
namespace {

// Sockets that connect only when told to, and keep what the game wrote.
struct FakeNet : Network {
  struct Sock : TcpSocket {
    FakeNet* net;
    TcpListener* l = nullptr;
    int port = 0;
    bool open = false;
    std::vector<std::vector<uint8_t>> frames;  // each write, prefix included
    void setListener(TcpListener* x) override { l = x; }
    void connect(const std::string&, int p) override { port = p; }
    size_t read(std::vector<uint8_t>&) override { return 0; }
    bool write(const uint8_t* d, size_t n) override {
      if (!open) return false;
      frames.emplace_back(d, d + n);
      return true;
    }
    bool flush() override { return open; }
    void close() override { open = false; }
    bool isOpen() const override { return open; }
  };
  std::vector<Sock*> socks;  // every socket made, in order (owned by the game)
  std::unique_ptr<TcpSocket> createSocket() override {
    auto s = std::make_unique<Sock>();
    s->net = this;
    socks.push_back(s.get());
    return s;
  }
  void poll() override {}
  int connectsTo(int port) const {
    return int(std::count_if(socks.begin(), socks.end(), [&](Sock* s) { return s->port == port; }));
  }
};

// Downloads that stay pending until the test fails them.
struct FakeHttp : Http {
  struct Get {
    std::string url;
    Failed failed;
  };
  std::vector<Get> gets;
  uint64_t get(const std::string& url, Done, Failed failed, size_t) override {
    gets.push_back({url, std::move(failed)});
    return gets.size();
  }
  void cancel(uint64_t) override {}
  void poll() override {}
  int count(const std::string& path) const {
    return int(std::count_if(gets.begin(), gets.end(), [&](const Get& g) { return g.url.ends_with(path); }));
  }
  void failLast() { gets.back().failed("test: refused"); }
};

constexpr int kGamePort = 4500;

struct Clocked {
  FakeNet net;
  FakeHttp http;
  test::TestPlatform tp;
  std::unique_ptr<Main> m;
  FakeNet::Sock* game = nullptr;
  FoodPtr food;      // a pellet a row watches
  double mark = 0;   // a value a row watches
  Clocked() {
    tp.pf.net = &net;
    tp.pf.http = &http;
    tp.pf.web_host = "http://127.0.0.1:9";
    m = std::make_unique<Main>(tp.pf, nullptr, nullptr, true, false, false, true);
    m->rootCreated();
  }
  // One frame at time t.
  void at(double t) {
    tp.clock.t = t;
    tp.timer.fire();
    m->oef();
  }
  void list() { m->gotIPfile(encodeServerList({{"127.0.0.1", kGamePort, 100, 0}}, true)); }
  // Online and in a game with its own snake, at time t.
  void playing(double t) {
    at(t);
    list();
    m->connect();
    game = net.socks.back();
    game->open = true;
    game->l->tcpConnected();
    auto a = test::setupMsg(8);
    m->gotPacket(a.b.data(), a.b.size());
    auto s = test::snakeMsg(1, "", 1000, 1000, 990, 1000);
    m->gotPacket(s.b.data(), s.b.size());
    EXPECT_TRUE(m->net.connected && m->world.snake);
  }
  // Messages sent whose last byte is `code` (one-byte client messages).
  int sent(uint8_t code) const {
    return int(std::count_if(game->frames.begin(), game->frames.end(),
                             [&](const std::vector<uint8_t>& f) { return !f.empty() && f.back() == code; }));
  }
  void pong() {
    test::Msg p('p');
    m->gotPacket(p.b.data(), p.b.size());
  }
};

struct Edge {
  const char* what;
  double ms;
  bool edge_counts;  // "at least": the edge itself is past it; otherwise "more than"
  std::function<double(Clocked&)> start;  // starts the interval; returns when it started
  std::function<bool(Clocked&)> ran_out;
};

void checkEdges(const std::vector<Edge>& table) {
  for (const Edge& e : table) {
    SCOPED_TRACE(e.what);
    Clocked c;
    const double t0 = e.start(c);
    const double before = t0 + e.ms - (e.edge_counts ? 0.01 : 0);
    c.at(before);
    EXPECT_FALSE(e.ran_out(c)) << "at +" << before - t0 << " ms";
    c.at(before + 0.01);
    EXPECT_TRUE(e.ran_out(c)) << "at +" << before + 0.01 - t0 << " ms";
  }
}

TEST(Intervals, SessionAndSteering) {
  checkEdges({
      {"the server list is asked for 666 ms after start", 666, true, [](Clocked&) { return 0.0; },
       [](Clocked& c) { return c.http.count("/servers.txt") == 1; }},
      {"a missing list is asked for again every 3 s while a tap waits", 3000, true,
       [](Clocked& c) {
         c.at(700);
         c.http.failLast();
         c.m->playOnlineClicked();  // asks at once
         c.http.failLast();
         return 700.0;
       },
       [](Clocked& c) { return c.http.count("/servers.txt") == 3; }},
      {"the connect time-out: 2700 ms", 2700, false,
       [](Clocked& c) {
         c.at(1000);
         c.list();
         c.m->connect();
         return 1000.0;
       },
       [](Clocked& c) { return c.net.connectsTo(kGamePort) == 2 && c.m->net.sos[0]->tainted; }},
      {"a tap without a game gives the title back after 15 s", 15000, false,
       [](Clocked& c) {
         c.at(1000);
         c.list();
         c.m->playOnlineClicked();
         return 1000.0;
       },
       [](Clocked& c) { return !c.m->screens.title_message.empty(); }},
      {"pings at most every 300 ms", 300, false,
       [](Clocked& c) {
         c.playing(1000);
         c.at(1016);  // the first ping
         c.pong();
         return 1016.0;
       },
       [](Clocked& c) { return c.sent(proto::kPing) == 2; }},
      {"lag declared 500 ms after an unanswered ping", 500, false,
       [](Clocked& c) {
         c.playing(1000);
         c.at(1016);
         return 1016.0;
       },
       [](Clocked& c) { return c.m->clock.lagging; }},
      {"the wanted angle at most every 100 ms", 100, false,
       [](Clocked& c) {
         c.playing(1000);
         c.m->input.control_mode = 1;
         c.m->input.xm = 100;
         c.at(1016);  // worked out, and sent
         c.m->input.xm = 0, c.m->input.ym = 100;
         return 1016.0;
       },
       [](Clocked& c) { return c.m->net.lsang == c.m->encodeAngle(proto::kPi / 2); }},
      {"boost changes at most every 150 ms", 150, false,
       [](Clocked& c) {
         c.playing(1000);
         c.m->net.snake_wmd = true;
         c.at(1016);  // boost on goes out
         c.m->net.snake_wmd = false;
         return 1016.0;
       },
       [](Clocked& c) { return c.sent(proto::kBoostOff) == 1; }},
  });
}

TEST(Intervals, SettingsAndScreens) {
  checkEdges({
      {"the settings flush 1000 ms after the first unsaved write", 1000, false,
       [](Clocked& c) {
         c.at(1000);
         c.m->setSo("snakercv", "7");
         return 1000.0;
       },
       [](Clocked& c) {
         std::map<std::string, std::string> on_disk;
         std::string text;
         StoreDisk::system().read(c.tp.dir + "/game.store", text);
         FileStore::parse(text, on_disk);
         return on_disk.count("snakercv") == 1;
       }},
      {"the final screen 1600 ms after the death", 1600, false,
       [](Clocked& c) {
         c.at(1000);
         c.m->playOffline();
         c.at(1016);
         c.m->showFinalScreen();
         return 1016.0;
       },
       [](Clocked& c) { return !c.m->screens.want_ad; }},
      {"the minimap marker moves at most once per 1000 ms", 1000, true,
       [](Clocked& c) {
         c.at(1000);
         c.m->playOffline();
         c.at(1016);  // placed
         c.mark = c.m->hud.myloc_x + c.m->hud.myloc_y;
         return 1016.0;
       },
       [](Clocked& c) { return c.m->hud.myloc_x + c.m->hud.myloc_y != c.mark; }},
  });
}

TEST(Intervals, OfflineWorld) {
  // Each step's timer is made due at the start, so the step runs then and its interval starts.
  auto offline = [](Clocked& c, auto make_due) {
    c.at(1000);
    c.m->playOffline();
    while (c.m->world.foods_cm1 >= 0) c.m->removeFoodAt(c.m->world.foods_cm1);
    make_due(c.m->offline);
    c.at(1016);
    return 1016.0;
  };
  checkEdges({
      {"the world step every 100 ms (far food goes)", 100, false,
       [&](Clocked& c) {
         double t = offline(c, [](auto& o) { o.lspfmtm = -1e9; });
         const Snake& s = *c.m->world.snake;
         c.food = c.m->newFood(s.xx + 2000, s.yy, 5, false, 0);
         return t;
       },
       [](Clocked& c) {
         auto& f = c.m->world.foods;
         return std::find(f.begin(), f.begin() + (c.m->world.foods_cm1 + 1), c.food) == f.begin() + (c.m->world.foods_cm1 + 1);
       }},
      {"far snakes removed every 1000 ms", 1000, false,
       [&](Clocked& c) {
         double t = offline(c, [](auto& o) { o.lcfsbtm = -1e9; });
         const Snake& s = *c.m->world.snake;
         SnakeBody pts;
         for (int k = 3; k >= 1; k--) pts.push_back().xx = s.xx + 9000 - 42 * k, pts.back().yy = s.yy;
         c.m->newSnake(77, s.xx + 9000, s.yy, 0, 0, &pts);
         return t;
       },
       [](Clocked& c) { return c.m->world.os.count(77) == 0; }},
      {"the made-up leaderboard every 1500 ms", 1500, false,
       [&](Clocked& c) {
         double t = offline(c, [](auto& o) { o.lfhsutm = -1e9; });
         c.m->world.snake->sct += 40;
         return t;
       },
       [](Clocked& c) {
         const Snake& s = *c.m->world.snake;
         return c.m->offline.fake_top[c.m->offline.fake_me].v == s.sct + s.fam;
       }},
  });
}

}  // namespace
}  // namespace vormel
