// The connections' time-outs at their edges, on a clock of the test's own: two sockets opened 2 ms
// apart, then one housekeeping pass at the moment the first is 1 ms past its limit and the second 1 ms
// short of it.
#include <gtest/gtest.h>

#include <array>
#include <asio.hpp>
#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <thread>

#include "loopback_socket.h"
#include "server.h"

using namespace vormel::srv;
using asio::ip::tcp;

namespace {

struct Clocked {
  std::atomic<double> t{1000};
  asio::io_context io;
  std::unique_ptr<Server> srv;
  std::thread th;
  Clocked() {
    ServerConfig cfg;
    cfg.port = 0;
    cfg.probe_port = 0;
    cfg.http_port = 0;
    cfg.bots = 0;
    cfg.seed = 5;
    cfg.clock = [this] { return t.load(); };
    srv = std::make_unique<Server>(io, cfg);
    std::string err;
    EXPECT_TRUE(srv->start(&err)) << err;
    th = std::thread([this] { io.run(); });
  }
  ~Clocked() {
    asio::post(io, [this] { srv->stop(); });
    th.join();
  }
};

using test::endedWithin;
using test::open;

// Until the server has taken the connection (and so read the clock for its start).
void settle() { std::this_thread::sleep_for(std::chrono::milliseconds(150)); }

TEST(ServerTimeOuts, EachEndsAConnectionOneMillisecondPastItsLimitAndNotBefore) {
  struct Row {
    const char* what;
    int (Server::*port)() const;
    double limit_ms;
  };
  const Row rows[] = {
      {"a game connection that never logs in", &Server::gamePort, 5000},
      {"a web request that never arrives whole", &Server::httpPort, 3000},
      {"a probe connection's life", &Server::probePort, 3000},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    Clocked c;
    asio::io_context io;
    const int port = ((*c.srv).*r.port)();
    auto past = open(io, port);  // started at 1000
    settle();
    c.t = 1002;
    auto short_of = open(io, port);  // started at 1002
    settle();
    // The first is 1 ms past its limit, the second 1 ms short of it. The clock stands still from here,
    // so the one pass that ends the first is the pass that keeps the second.
    c.t = 1001 + r.limit_ms;
    EXPECT_TRUE(endedWithin(*past, 3000));
    EXPECT_FALSE(endedWithin(*short_of, 300));
  }
}

}  // namespace
