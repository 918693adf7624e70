// The web host's and the probe service's pools with small caps, on loopback: the newcomer always gets
// in, an address at its cap loses its own longest-held socket, a full pool its longest-held one, and
// the time-outs end what holds a slot.
#include <gtest/gtest.h>

#include <asio.hpp>
#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "loopback_socket.h"
#include "server.h"

using namespace vormel::srv;
using asio::ip::tcp;

namespace {

struct Small {
  asio::io_context io;
  std::unique_ptr<Server> srv;
  std::thread th;
  Small() {
    ServerConfig cfg;
    cfg.port = 0;
    cfg.probe_port = 0;
    cfg.http_port = 0;
    cfg.bots = 0;
    cfg.seed = 5;
    cfg.max_web = cfg.max_probes = 4;
    cfg.max_web_per_address = cfg.max_probes_per_address = 2;
    cfg.web_request_ms = 1000;
    cfg.probe_life_ms = 600;
    srv = std::make_unique<Server>(io, cfg);
    std::string err;
    EXPECT_TRUE(srv->start(&err)) << err;
    th = std::thread([this] { io.run(); });
  }
  ~Small() {
    asio::post(io, [this] { srv->stop(); });
    th.join();
  }
};

using test::endedWithin;
using test::open;

std::string ask(tcp::socket& s) {
  s.non_blocking(false);
  asio::write(s, asio::buffer(std::string("GET /servers.txt HTTP/1.1\r\nHost: x\r\n\r\n")));
  std::string resp;
  std::array<char, 4096> buf;
  std::error_code ec;
  while (!ec) resp.append(buf.data(), s.read_some(asio::buffer(buf), ec));
  return resp;
}

TEST(SmallPools, TheNewcomerGetsInAndTheLongestHeldGoes) {
  Small r;
  asio::io_context io;
  const int web = r.srv->httpPort();
  // An address at its cap of 2: its third socket pushes out its first, no one else's.
  auto a1 = open(io, web, "127.0.0.2");
  auto b1 = open(io, web, "127.0.0.3");
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  auto a2 = open(io, web, "127.0.0.2");
  auto a3 = open(io, web, "127.0.0.2");
  EXPECT_TRUE(endedWithin(*a1, 300));
  EXPECT_FALSE(endedWithin(*b1, 100));
  EXPECT_FALSE(endedWithin(*a2, 50));
  // A full pool of 4 (a2, a3, b1, c1): the next newcomer is served, the longest-held (b1) goes.
  auto c1 = open(io, web, "127.0.0.4");
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  auto d1 = open(io, web, "127.0.0.5");
  EXPECT_NE(ask(*d1).find("200 OK"), std::string::npos);
  EXPECT_TRUE(endedWithin(*b1, 300));
  EXPECT_FALSE(endedWithin(*c1, 50));
  // Sockets that never finish a request go at the request time-out (checked every 500 ms).
  EXPECT_TRUE(endedWithin(*c1, 2500));
  EXPECT_TRUE(endedWithin(*a3, 200));
}

TEST(SmallPools, AProbeSlotLastsAFewRoundTrips) {
  Small r;
  asio::io_context io;
  auto p = open(io, r.srv->probePort(), "127.0.0.2");
  const uint8_t ping[5] = {0, 0, 0, 1, 112};
  uint8_t got[5] = {};
  asio::write(*p, asio::buffer(ping));
  asio::read(*p, asio::buffer(got));
  EXPECT_EQ(std::string(got, got + 5), std::string(ping, ping + 5));
  // Pinging on does not keep it: its life is counted from the connection.
  auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(1600);
  bool ended = false;
  while (!ended && std::chrono::steady_clock::now() < until) {
    std::error_code ec;
    asio::write(*p, asio::buffer(ping), ec);
    if (!ec) asio::read(*p, asio::buffer(got), ec);
    ended = static_cast<bool>(ec);
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  EXPECT_TRUE(ended);
}

}  // namespace
