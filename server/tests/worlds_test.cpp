// Several worlds in one process: each its own game port, one list that weights them by their room.
#include <gtest/gtest.h>

#include <asio.hpp>
#include <chrono>
#include <string>
#include <thread>

#include "proto/server_list.h"
#include "worlds.h"

using namespace vormel::srv;
using asio::ip::tcp;

namespace {

// Tests the weight formula by itself, then three running worlds as a client sees them. The list is
// fetched over plain HTTP from the first world's port and decoded; a failed connection or a reply
// without a header end gives an empty string. One player then logs into the second world, and only
// that world's weight may drop.
std::string listOf(int port) {
  asio::io_context io;
  tcp::socket s(io);
  std::error_code ec;
  s.connect({asio::ip::make_address("127.0.0.1"), static_cast<unsigned short>(port)}, ec);
  if (ec) return {};
  std::string req = "GET /servers.txt HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";
  asio::write(s, asio::buffer(req), ec);
  std::string resp;
  std::array<char, 4096> buf;
  // Reads until an error, end of stream included, so the fetch returns once the server closes the
  // connection.
  for (;;) {
    size_t n = s.read_some(asio::buffer(buf), ec);
    resp.append(buf.data(), n);
    if (ec) break;
  }
  size_t at = resp.find("\r\n\r\n");
  return at == std::string::npos ? std::string() : resp.substr(at + 4);
}

}  // namespace

TEST(Worlds, WeightFollowsTheRoomLeft) {
  // One player of 4 leaves three quarters of 100, so 75; 9 of 4 stays at 0 instead of going
  // negative.
  struct Case {
    int load;
    size_t players, max;
    int want;
  } cases[] = {{100, 0, 4, 100}, {100, 1, 4, 75}, {100, 4, 4, 0}, {100, 9, 4, 0}, {100, 0, 0, 0}, {0, 0, 4, 0}};
  for (const Case& c : cases) EXPECT_EQ(liveWeight(c.load, c.players, c.max), c.want) << c.players << "/" << c.max;
}

TEST(Worlds, EachOnItsOwnPortAllListedWithTheirLiveRoom) {
  ServerConfig cfg;
  cfg.port = 0;
  cfg.probe_port = -1;
  cfg.http_port = 0;
  cfg.bots = 0;
  cfg.seed = 3;
  cfg.max_clients = 4;
  cfg.stats_every_s = 0;
  Worlds w;
  std::string err;
  ASSERT_TRUE(w.start(cfg, 3, &err)) << err;
  std::thread first([&] { w.runFirst(); });
  ASSERT_EQ(w.servers.size(), 3u);
  EXPECT_EQ(w.servers[1]->httpPort(), 0);  // only the first world hosts the list
  // Fetches anew on every call, so repeated calls see the weights change.
  auto listed = [&] { return vormel::decodeServerList(listOf(w.servers[0]->httpPort())).servers; };
  auto l = listed();
  ASSERT_EQ(l.size(), 3u);
  for (size_t k = 0; k < 3; ++k) {
    EXPECT_EQ(l[k].po, w.servers[k]->gamePort());
    EXPECT_EQ(l[k].ac, 100);
  }
  EXPECT_NE(l[0].po, l[1].po);
  // A player in the second world takes a quarter of its room.
  asio::io_context io;
  tcp::socket p(io);
  p.connect({asio::ip::make_address("127.0.0.1"), static_cast<unsigned short>(w.servers[1]->gamePort())});
  // Four length bytes, high byte first, then the 6 bytes they count.
  const uint8_t login[] = {0, 0, 0, 6, 115, 7, 3, 'A', 'n', 'n'};
  asio::write(p, asio::buffer(login));
  // The login is handled asynchronously, so poll; on timeout the check below fails.
  auto end = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  while (std::chrono::steady_clock::now() < end && listed()[1].ac != 75)
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  l = listed();
  EXPECT_EQ(l[1].ac, 75);
  EXPECT_EQ(l[0].ac, 100);
  EXPECT_EQ(l[2].ac, 100);
  // Must precede the join, which waits for runFirst to return.
  w.stop();
  first.join();
}
