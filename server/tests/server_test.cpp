// The services on real loopback sockets, all on one event loop with the test's clients.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <asio.hpp>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <thread>

#include "client_model.h"
#include "server.h"

using namespace vormel::srv;
using vormel::srv::test::ClientModel;
using asio::ip::tcp;

namespace {

struct Harness {
  asio::io_context io;
  std::unique_ptr<Server> srv;
  explicit Harness(std::function<void(ServerConfig&)> tweak = {}) {
    ServerConfig cfg;
    cfg.port = 0;
    cfg.probe_port = 0;
    cfg.http_port = 0;
    cfg.bots = 4;
    cfg.seed = 11;
    if (tweak) tweak(cfg);
    srv = std::make_unique<Server>(io, cfg);
    std::string err;
    EXPECT_TRUE(srv->start(&err)) << err;
  }
  bool runUntil(const std::function<bool()>& done, int ms = 3000) {
    auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (!done() && std::chrono::steady_clock::now() < end) io.run_for(std::chrono::milliseconds(5));
    return done();
  }
  void runFor(int ms) {
    runUntil([] { return false; }, ms);
  }
};

struct Client {
  tcp::socket sock;
  ClientModel model;
  std::array<uint8_t, 65536> buf{};
  bool closed = false;
  size_t received = 0;
  // from: a loopback source address, so that one test can be several peers; to: where it connects.
  Client(asio::io_context& io, int port, bool read = true, int rcvbuf = 0, const char* from = nullptr,
         const char* to = "127.0.0.1")
      : sock(io) {
    sock.open(tcp::v4());
    if (rcvbuf) sock.set_option(asio::socket_base::receive_buffer_size(rcvbuf));
    if (from) sock.bind({asio::ip::make_address(from), 0});
    sock.connect({asio::ip::make_address(to), static_cast<unsigned short>(port)});
    if (read) startRead();
  }
  void startRead() {
    sock.async_read_some(asio::buffer(buf), [this](std::error_code ec, size_t n) {
      if (ec) {
        closed = true;
        return;
      }
      received += n;
      model.feed(Bytes(buf.begin(), buf.begin() + static_cast<long>(n)));
      startRead();
    });
  }
  void raw(const Bytes& b) {
    std::error_code ec;
    asio::write(sock, asio::buffer(b), ec);
  }
  void send(const Bytes& payload) {
    Bytes f;
    appendFrame(f, model.width, payload.data(), payload.size());
    raw(f);
  }
  void login(const std::string& nick, int skin = 3) {
    Bytes b = {115, 7, static_cast<uint8_t>(skin)};
    b.insert(b.end(), nick.begin(), nick.end());
    send(b);
  }
};

}  // namespace

TEST(Server, LoginPingSteerAndLeave) {
  Harness h;
  Client c(h.io, h.srv->gamePort());
  c.login("Alice");
  ASSERT_TRUE(h.runUntil([&] { return c.model.own >= 0 && !c.model.foods.empty(); }));
  EXPECT_EQ(c.model.version, 8);
  EXPECT_EQ(c.model.width, 2);
  int id = c.model.own;
  EXPECT_EQ(c.model.snakes[id].nick, "Alice");
  EXPECT_EQ(c.model.snakes[id].skin, 3);
  c.send({251});
  ASSERT_TRUE(h.runUntil([&] { return c.model.pongs == 1; }));
  // Steer: the wanted angle comes back on the version-8 grid.
  Snake* s = h.srv->world.find(id);
  ASSERT_NE(s, nullptr);
  uint8_t want = static_cast<uint8_t>(static_cast<int>(s->ang / kTau * 251 + 125) % 251);
  c.send({want});
  double expect = quantRotAngle(8, want * kTau / 251);
  ASSERT_TRUE(h.runUntil([&] { return std::abs(c.model.snakes[id].wang - expect) < 1e-9; }));
  h.srv->world.find(id)->fam = 0.9;  // a two-point snake needs a reserve to boost
  c.send({253});
  ASSERT_TRUE(h.runUntil([&] { return c.model.snakes[id].sp > 11; }));
  EXPECT_GE(c.model.counts['l'], 1);
  c.sock.close();
  ASSERT_TRUE(h.runUntil([&] { return h.srv->clientCount() == 0 && !h.srv->world.find(id); }));
}

// The clients' messages shared over two threads reach everyone whole and in order.
TEST(Server, TwoThreadsServeEveryClient) {
  Harness h([](ServerConfig& c) {
    c.min_shared = 1;
    c.bots = 20;
  });
  std::vector<std::unique_ptr<Client>> cs;
  for (int i = 0; i < 12; ++i) {
    cs.push_back(std::make_unique<Client>(h.io, h.srv->gamePort()));
    cs.back()->login("T" + std::to_string(i));
  }
  ASSERT_TRUE(h.runUntil([&] {
    for (auto& c : cs)
      if (c->model.own < 0 || c->model.counts['l'] < 2) return false;
    return true;
  }));
  for (auto& c : cs) {
    c->send({251});
    EXPECT_FALSE(c->closed);
    EXPECT_EQ(c->model.snakes[c->model.own].nick, "T" + std::to_string(&c - &cs[0]));
  }
  ASSERT_TRUE(h.runUntil([&] {
    for (auto& c : cs)
      if (c->model.pongs < 1) return false;
    return true;
  }));
}

TEST(Server, NicknamesGoThroughTheFilter) {
  Harness h;
  Client c(h.io, h.srv->gamePort());
  c.login("Bad.Ass");
  Client d(h.io, h.srv->gamePort());
  d.login("Tel 555 123 4567");
  ASSERT_TRUE(h.runUntil([&] { return c.model.own >= 0 && d.model.own >= 0; }));
  EXPECT_EQ(c.model.snakes[c.model.own].nick, "");
  EXPECT_EQ(d.model.snakes[d.model.own].nick, "");
}

TEST(Server, OlderProtocolKeepsWidePrefixesAndOldForms) {
  Harness h([](ServerConfig& c) { c.protocol = 4; });
  Client c(h.io, h.srv->gamePort());
  c.login("Bob");
  ASSERT_TRUE(h.runUntil([&] { return c.model.own >= 0; }));
  EXPECT_EQ(c.model.version, 4);
  EXPECT_EQ(c.model.width, 4);
  c.send({112});
  c.send({'e', 0x40, 0, 0});
  h.srv->world.find(c.model.own)->fam = 0.9;
  c.send({'m', 1});
  ASSERT_TRUE(h.runUntil([&] { return c.model.pongs == 1 && c.model.snakes[c.model.own].sp > 11; }));
  EXPECT_NEAR(c.model.snakes[c.model.own].wang, quantRotAngle(4, 0x400000 * kTau / 16777215), 1e-9);
}

TEST(Server, VictoryMessageOfTheDaysLongest) {
  Harness h([](ServerConfig& c) { c.bots = 0; });
  Client c(h.io, h.srv->gamePort());
  c.login("Champ");
  ASSERT_TRUE(h.runUntil([&] { return c.model.own >= 0; }));
  int id = c.model.own;
  h.runFor(50);
  // Before the death, a victory message is refused: nothing comes back.
  c.send({255, 118, 'n', 'o'});
  h.srv->world.kill_requests.push_back(id);
  ASSERT_TRUE(h.runUntil([&] { return !c.model.deaths.empty(); }));
  EXPECT_EQ(c.model.deaths[0], 1);
  EXPECT_TRUE(c.model.snakes[id].dead);
  c.send({255, 118, 'h', 'e', 'l', 'l', 'o'});
  ASSERT_TRUE(h.runUntil([&] { return c.model.deaths.size() == 2; }));
  EXPECT_EQ(c.model.deaths[1], 2);
  ASSERT_TRUE(h.runUntil([&] { return c.model.record_msg == "hello"; }, 2500));
  EXPECT_EQ(c.model.record_name, "Champ");
  c.send({255, 118, 'a', 'g', 'a', 'i', 'n'});  // only once
  h.runFor(1200);
  EXPECT_EQ(c.model.deaths.size(), 2u);
  EXPECT_EQ(h.srv->world.record.message, "hello");
}

TEST(Server, ProbeAnswersEveryPing) {
  Harness h;
  Client p(h.io, h.srv->probePort(), false);
  p.raw({0, 0, 0, 1, 112, 0, 0, 0, 1, 112, 0, 0, 0, 1});
  p.raw({112});
  std::array<uint8_t, 15> got{};
  asio::async_read(p.sock, asio::buffer(got), [](std::error_code, size_t) {});
  h.runFor(200);
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(got[i * 5 + 3], 1);
    EXPECT_EQ(got[i * 5 + 4], 112);
  }
}

static std::string httpGet(Harness& h, const std::string& path) {
  Client c(h.io, h.srv->httpPort(), false);
  std::string req = "GET " + path + " HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";
  c.raw(Bytes(req.begin(), req.end()));
  std::string resp;
  bool done = false;
  std::array<char, 4096> buf{};
  std::function<void()> rd = [&] {
    c.sock.async_read_some(asio::buffer(buf), [&](std::error_code ec, size_t n) {
      if (ec) {
        done = true;
        return;
      }
      resp.append(buf.data(), n);
      rd();
    });
  };
  rd();
  h.runUntil([&] { return done; });
  return resp;
}

TEST(Server, WebHostServesTheListAndTheFilters) {
  Harness h([](ServerConfig& c) {
    c.load = 77;
    c.cluster = 3;
    c.list_step = 7;
    c.extra_entries.push_back({"10.0.0.2", 9000, 5, 4});
  });
  std::string r = httpGet(h, "/servers.txt");
  ASSERT_EQ(r.rfind("HTTP/1.1 200 OK\r\n", 0), 0u);
  std::string body = r.substr(r.find("\r\n\r\n") + 4);
  EXPECT_EQ(body, vormel::encodeServerList({{"127.0.0.1", h.srv->gamePort(), 77, 3}, {"10.0.0.2", 9000, 5, 4}},
                                           true, 7));
  r = httpGet(h, "/filters.txt");
  EXPECT_NE(r.find("\r\n\r\nflt_a:\n"), std::string::npos);
  r = httpGet(h, "/servers.txt.bak");
  EXPECT_EQ(r.rfind("HTTP/1.1 404", 0), 0u);
  r = httpGet(h, "/../../etc/passwd");
  EXPECT_EQ(r.rfind("HTTP/1.1 404", 0), 0u);
}

// Bound to every interface, the server lists the machine's own network address, never loopback; the
// tests stand in 127.0.0.2 for it, so all traffic stays on loopback.
TEST(Server, EveryInterfaceListsTheNetworkAddress) {
  auto lan = [](std::vector<NetInterface> ifs) {
    return [ifs](ServerConfig& c) {
      c.host = "0.0.0.0";
      c.interfaces = [ifs] { return ifs; };
    };
  };
  Harness h(lan({{"lo", "127.0.0.1", true}, {"docker0", "172.17.0.1", false}, {"eth0", "127.0.0.2", false}}));
  EXPECT_EQ(h.srv->listedIp(), "127.0.0.2");
  EXPECT_EQ(h.srv->listedInterface(), "eth0");
  std::string r = httpGet(h, "/servers.txt");
  vormel::DecodedServerList list = vormel::decodeServerList(r.substr(r.find("\r\n\r\n") + 4));
  ASSERT_EQ(list.servers.size(), 1u);
  EXPECT_EQ(list.servers[0].ip, "127.0.0.2");
  EXPECT_EQ(list.servers[0].po, h.srv->gamePort());
  // A friend connecting to the listed address gets a game.
  Client c(h.io, list.servers[0].po, true, 0, nullptr, "127.0.0.2");
  c.login("Friend");
  EXPECT_TRUE(h.runUntil([&] { return c.model.own >= 0; }));

  // The choice: private ranges first; loopback, link-local (no DHCP answer) and container bridges
  // are what nobody else on the network can reach.
  struct Pick {
    std::vector<NetInterface> ifs;
    std::string want;
  } picks[] = {
      {{{"lo", "127.0.0.1", true}, {"eth0", "169.254.3.4", false}}, ""},
      {{}, ""},
      {{{"docker0", "172.17.0.1", false}, {"eth0", "203.0.113.9", false}}, "203.0.113.9"},
      {{{"docker0", "172.17.0.1", false}, {"wlan0", "10.1.2.3", false}, {"eth1", "192.168.1.20", false}},
       "192.168.1.20"},
      {{{"docker0", "172.17.0.1", false}}, "172.17.0.1"},
  };
  for (const Pick& k : picks) {
    const NetInterface* best = lanAddress(k.ifs);
    EXPECT_EQ(best ? best->ip : "", k.want);
  }
  // With none it refuses to start rather than list an address nobody else can reach; an address given
  // by hand is listed as it is.
  for (const char* list_ip : {"", "127.0.0.3"}) {
    asio::io_context io;
    ServerConfig cfg;
    cfg.port = cfg.probe_port = cfg.http_port = 0;
    cfg.bots = 0;
    lan({{"lo", "127.0.0.1", true}})(cfg);
    cfg.list_ip = list_ip;
    Server srv(io, cfg);
    std::string err;
    bool ok = srv.start(&err);
    EXPECT_EQ(ok, *list_ip != 0) << err;
    if (ok) EXPECT_EQ(srv.listedIp(), list_ip);
    else EXPECT_NE(err.find("--list-ip"), std::string::npos) << err;
  }
}

// Hostile clients lose their own connection and nothing else.
TEST(Server, HostileInputsLeaveOthersServed) {
  Harness h;
  Client good(h.io, h.srv->gamePort());
  good.login("Good");
  ASSERT_TRUE(h.runUntil([&] { return good.model.own >= 0; }));
  std::mt19937 rng(3);
  std::vector<std::unique_ptr<Client>> bad;
  auto add = [&](const Bytes& bytes, bool close_after) {
    bad.push_back(std::make_unique<Client>(h.io, h.srv->gamePort()));
    bad.back()->raw(bytes);
    if (close_after) bad.back()->sock.close();
  };
  for (int k = 0; k < 5; ++k) {
    Bytes junk(3000);
    for (auto& b : junk) b = static_cast<uint8_t>(rng());
    add(junk, false);                                   // random bytes
  }
  add({0x7F, 0xFF, 0xFF, 0xFF}, false);                 // huge prefix
  add({0, 0, 0, 9, 115, 7}, true);                      // half a login, then gone
  add({0, 0}, true);                                    // half a prefix, then gone
  add({0, 0, 0, 1, 251}, false);                        // not a login
  add({0, 0, 0, 3, 115, 7, 1, 0x04, 0x01}, false);      // login, then a 1025-byte frame (2-byte prefix)
  add({0, 0, 0, 3, 115, 7, 1, 0, 1, 0x65}, false);      // login, then a one-byte message
  ASSERT_TRUE(h.runUntil([&] {
    int closed = 0;
    for (auto& b : bad) closed += b->closed || !b->sock.is_open();
    return closed >= 10;
  })) << [&] {
    std::string st;
    for (auto& b : bad) st += (b->closed || !b->sock.is_open()) ? 'x' : '.';
    return st;
  }();
  int boards = good.model.counts['l'];
  Client late(h.io, h.srv->gamePort());
  late.login("Late");
  ASSERT_TRUE(h.runUntil([&] { return late.model.own >= 0 && good.model.counts['l'] >= boards + 2; }));
  good.send({251});
  ASSERT_TRUE(h.runUntil([&] { return good.model.pongs == 1; }));
  EXPECT_FALSE(good.closed);
  // The one that logged in and then sent a short message is still there: short is not hostile.
  EXPECT_FALSE(bad.back()->closed);
  EXPECT_EQ(h.srv->clientCount(), 3u);
}

TEST(Server, SilentLoginIsTimedOut) {
  Harness h([](ServerConfig& c) { c.login_timeout_ms = 300; });
  Client c(h.io, h.srv->gamePort());
  ASSERT_TRUE(h.runUntil([&] { return c.closed; }, 3000));
  EXPECT_EQ(h.srv->clientCount(), 0u);
}

TEST(Server, ClientThatStopsReadingIsDropped) {
  Harness h([](ServerConfig& c) {
    c.max_queue = 4096;
    c.game_sndbuf = 4096;
    c.bots = 40;
  });
  Client slow(h.io, h.srv->gamePort(), false, 4096);
  slow.login("Slow");
  Client good(h.io, h.srv->gamePort());
  good.login("Good");
  ASSERT_TRUE(h.runUntil([&] { return good.model.own >= 0; }));
  // Keep the slow one busy: it boosts and turns, so its world keeps changing.
  ASSERT_TRUE(h.runUntil([&] {
    slow.send({static_cast<uint8_t>(std::rand() % 251)});
    return h.srv->clientCount() == 1;
  }, 20000));
  h.runFor(100);
  EXPECT_FALSE(good.closed);
}

// A burst of logins is taken a few a tick: every one gets its game, none waits long, the world keeps time.
TEST(Server, ABurstOfLoginsIsSpreadOverTicks) {
  Harness h([](ServerConfig& c) {
    c.logins_per_tick = 2;
    c.bots = 0;
  });
  std::vector<std::unique_ptr<Client>> players;
  for (int i = 0; i < 12; ++i) {
    players.push_back(std::make_unique<Client>(h.io, h.srv->gamePort()));
    players.back()->login("B" + std::to_string(i));
  }
  int64_t t0 = h.srv->world.tick;
  ASSERT_TRUE(h.runUntil([&] {
    int in = 0;
    for (auto& p : players) in += p->model.own >= 0;
    return in == 12;
  }));
  EXPECT_GE(h.srv->world.tick - t0, 5);  // two a tick: twelve take at least six ticks
  for (auto& p : players) EXPECT_FALSE(p->closed);
}

// Sockets that never log in hold only the waiting room, never the players' places.
TEST(Server, PendingConnectionsNeverLockPlayersOut) {
  Harness h([](ServerConfig& c) {
    c.max_clients = 3;
    c.max_pending = 6;
    c.max_pending_per_address = 4;
    c.bots = 0;
  });
  auto openCount = [](const std::vector<std::unique_ptr<Client>>& v) {
    int n = 0;
    for (auto& c : v) n += !c->closed;
    return n;
  };
  std::vector<std::unique_ptr<Client>> one;  // ten idle sockets from one address
  for (int i = 0; i < 10; ++i) one.push_back(std::make_unique<Client>(h.io, h.srv->gamePort(), true, 0, "127.0.0.2"));
  ASSERT_TRUE(h.runUntil([&] { return openCount(one) == 4 && h.srv->pendingCount() == 4; })) << openCount(one);
  std::vector<std::unique_ptr<Client>> many;  // and four more from each of three others
  for (const char* a : {"127.0.0.3", "127.0.0.4", "127.0.0.5"})
    for (int i = 0; i < 4; ++i) many.push_back(std::make_unique<Client>(h.io, h.srv->gamePort(), true, 0, a));
  ASSERT_TRUE(h.runUntil([&] { return openCount(one) + openCount(many) == 6; }));
  EXPECT_EQ(openCount(one), 0);  // the oldest made way
  EXPECT_EQ(h.srv->pendingCount(), 6u);
  std::vector<std::unique_ptr<Client>> players;
  for (int i = 0; i < 4; ++i) {
    players.push_back(std::make_unique<Client>(h.io, h.srv->gamePort()));
    players.back()->login("P" + std::to_string(i));
    h.runFor(30);
  }
  ASSERT_TRUE(h.runUntil([&] {
    int in = 0;
    for (int i = 0; i < 3; ++i) in += players[i]->model.own >= 0;
    return in == 3 && players[3]->closed;
  }));
  EXPECT_EQ(players[3]->model.own, -1);  // the game itself is full
  EXPECT_EQ(h.srv->clientCount() - h.srv->pendingCount(), 3u);
}

// Starts the binary with extra flags and a descriptor limit; returns its pid and game port.
static pid_t startBinary(std::vector<std::string> flags, rlim_t nofile, int* port) {
  int out[2];
  if (pipe(out) != 0) return -1;
  pid_t pid = fork();
  if (pid == 0) {
    dup2(out[1], 1);
    close(out[0]);
    if (nofile) {
      rlimit rl{nofile, nofile};
      setrlimit(RLIMIT_NOFILE, &rl);
    }
    std::vector<std::string> args = {VORMEL_SERVER_BINARY, "--port", "0", "--probe-port", "-1", "--http-port", "-1"};
    args.insert(args.end(), flags.begin(), flags.end());
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    execv(VORMEL_SERVER_BINARY, argv.data());
    _exit(127);
  }
  close(out[1]);
  FILE* f = fdopen(out[0], "r");
  char line[256] = {0};
  *port = 0;
  if (fgets(line, sizeof line, f)) std::sscanf(line, "vormel_server listening on %*s game %d", port);
  fclose(f);
  return pid;
}

static double cpuSecondsOf(pid_t pid) {
  FILE* f = std::fopen(("/proc/" + std::to_string(pid) + "/stat").c_str(), "r");
  if (!f) return -1;
  char buf[1024] = {0};
  size_t n = std::fread(buf, 1, sizeof buf - 1, f);
  std::fclose(f);
  buf[n] = 0;
  const char* p = std::strrchr(buf, ')');  // the name may hold blanks; fields follow it
  unsigned long ut = 0, st = 0;
  if (!p || std::sscanf(p + 2, "%*c %*d %*d %*d %*d %*d %*u %*u %*u %*u %*u %lu %lu", &ut, &st) != 2) return -1;
  return static_cast<double>(ut + st) / sysconf(_SC_CLK_TCK);
}

TEST(Server, AcceptBacksOffWhenOutOfDescriptors) {
  int port = 0;
  pid_t pid = startBinary({"--bots", "0", "--stats-every", "0", "--max-per-address", "1000"}, 32, &port);
  ASSERT_GT(pid, 0);
  ASSERT_GT(port, 0);
  asio::io_context io;
  std::vector<std::unique_ptr<Client>> hold;
  for (int i = 0; i < 40; ++i) hold.push_back(std::make_unique<Client>(io, port, false));
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  double c0 = cpuSecondsOf(pid);
  std::this_thread::sleep_for(std::chrono::milliseconds(1000));
  double c1 = cpuSecondsOf(pid);
  ASSERT_GE(c0, 0);
  EXPECT_LT(c1 - c0, 0.25) << "the accept loop spins while out of descriptors";
  hold.clear();
  // Once descriptors are free again, a player gets in.
  Client c(io, port);
  c.login("Later");
  auto end = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  while (c.model.own < 0 && std::chrono::steady_clock::now() < end) io.run_for(std::chrono::milliseconds(5));
  EXPECT_GE(c.model.own, 0);
  kill(pid, SIGTERM);
  int st = 0;
  waitpid(pid, &st, 0);
}

// A client that stops reading is found by what waits in the kernel for it, not only by ours:
// with a large send buffer, the kernel alone would hold megabytes for it.
TEST(Server, NonReaderIsDroppedByItsKernelBacklog) {
  Harness h([](ServerConfig& c) {
    c.max_queue = 64 << 10;
    c.game_sndbuf = 1 << 20;
  });
  Client slow(h.io, h.srv->gamePort(), false, 4096);
  slow.login("Slow");
  Client good(h.io, h.srv->gamePort());
  good.login("Good");
  ASSERT_TRUE(h.runUntil([&] { return good.model.own >= 0 && h.srv->pendingCount() == 0; }));
  // It keeps pinging and never reads the answers (2-byte prefixes after the setup message).
  Bytes pings;
  for (int i = 0; i < 400; ++i) pings.insert(pings.end(), {0, 1, 251});
  auto next = std::chrono::steady_clock::now();
  auto t0 = next;
  ASSERT_TRUE(h.runUntil([&] {
    if (std::chrono::steady_clock::now() >= next) {
      slow.raw(pings);
      next += std::chrono::milliseconds(50);
    }
    return h.srv->clientCount() == 1;
  }, 15000));
  // 8000 answers a second of 5 bytes each pass 64 KiB in under two seconds.
  EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(5));
  EXPECT_FALSE(good.closed);
}

TEST(Server, BinaryTakesTheFlags) {
  int out[2];
  ASSERT_EQ(pipe(out), 0);
  pid_t pid = fork();
  if (pid == 0) {
    dup2(out[1], 1);
    close(out[0]);
    execl(VORMEL_SERVER_BINARY, VORMEL_SERVER_BINARY, "--port", "0", "--probe-port", "0", "--http-port", "0",
          "--bots", "3", "--seed", "5", "--arena-radius", "8000", "--protocol", "7", nullptr);
    _exit(127);
  }
  close(out[1]);
  char line[256] = {0};
  FILE* f = fdopen(out[0], "r");
  ASSERT_NE(fgets(line, sizeof line, f), nullptr);
  int game = 0, probe = 0, http = 0, proto = 0;
  ASSERT_EQ(std::sscanf(line, "vormel_server listening on 127.0.0.1: game %d probe %d http %d protocol %d", &game,
                        &probe, &http, &proto), 4)
      << line;
  EXPECT_EQ(proto, 7);
  asio::io_context io;
  Client c(io, game);
  c.login("Flags");
  auto end = std::chrono::steady_clock::now() + std::chrono::seconds(3);
  while (c.model.own < 0 && std::chrono::steady_clock::now() < end) io.run_for(std::chrono::milliseconds(5));
  EXPECT_EQ(c.model.version, 7);
  EXPECT_EQ(c.model.grd, 8000);
  kill(pid, SIGTERM);
  int st = 0;
  waitpid(pid, &st, 0);
  fclose(f);
  EXPECT_TRUE(WIFEXITED(st));
}

// The idle time-out at its edge, on a clock of the test's own: two players logged in 2 ms apart, then
// one housekeeping pass when the first has been silent 1 ms past 30 s and the second 1 ms short of it.
TEST(Server, APlayerSilentOneMillisecondPastThirtySecondsGoesAndNotBefore) {
  double t = 1000;
  Harness h([&](ServerConfig& c) {
    c.bots = 0;
    c.clock = [&t] { return t; };
  });
  Client past(h.io, h.srv->gamePort());
  past.login("Past");
  h.runFor(200);
  t = 1002;
  Client short_of(h.io, h.srv->gamePort());
  short_of.login("Short");
  h.runFor(200);
  ASSERT_FALSE(past.closed || short_of.closed);
  t = 1001 + 30000;  // the clock stands still from here: one pass sees both
  EXPECT_TRUE(h.runUntil([&] { return past.closed; }, 3000));
  h.runFor(200);
  EXPECT_FALSE(short_of.closed);
}
