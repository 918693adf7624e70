// A game server that plays one hostile stream to the first client that logs in, for checking the real
// client binary's frame loop and memory against streams no real server sends. Loopback only.
//
//   vormel_hostile_peer --host 127.0.0.2 --port GAME --probe-port PROBE --stream cst|far [--seconds S]
//
// cst: a setup whose body tightening is 65.535, then a snake in view whose head moves every ~16 ms.
// far: a version-2 server throwing that snake's head between (0, 0) and 3355443 units away.
// Probe frames (one byte, 4-byte prefix) are echoed, so the client picks this server as it would any.
#include <asio.hpp>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "../tests/wire.h"

namespace {

using Bytes = std::vector<uint8_t>;
using vormel::test::Msg;
using Clock = std::chrono::steady_clock;

struct Conn {
  explicit Conn(asio::io_context& io) : sock(io) {}
  asio::ip::tcp::socket sock;
  Bytes got, out;
  bool eof = false;
};

void flush(Conn& c) {
  while (!c.out.empty() && c.sock.is_open()) {
    asio::error_code ec;
    size_t n = c.sock.write_some(asio::buffer(c.out), ec);
    if (ec) {
      if (ec != asio::error::would_block && ec != asio::error::try_again) c.out.clear(), c.eof = true;
      return;
    }
    c.out.erase(c.out.begin(), c.out.begin() + static_cast<std::ptrdiff_t>(n));
  }
}

void readAll(Conn& c) {
  uint8_t buf[4096];
  while (!c.eof && c.sock.is_open()) {
    asio::error_code ec;
    size_t n = c.sock.read_some(asio::buffer(buf), ec);
    if (ec) {
      if (ec != asio::error::would_block && ec != asio::error::try_again) c.eof = true;
      return;
    }
    c.got.insert(c.got.end(), buf, buf + n);
  }
}

void acceptAll(asio::ip::tcp::acceptor& acc, asio::io_context& io, std::vector<std::shared_ptr<Conn>>& into) {
  for (;;) {
    auto c = std::make_shared<Conn>(io);
    asio::error_code ec;
    acc.accept(c->sock, ec);
    if (ec) return;
    c->sock.non_blocking(true);
    c->sock.set_option(asio::ip::tcp::no_delay(true), ec);
    into.push_back(c);
  }
}

void frame(Conn& c, int width, const Msg& m) {
  for (int i = width - 1; i >= 0; i--) c.out.push_back(uint8_t(m.b.size() >> (8 * i)));
  c.out.insert(c.out.end(), m.b.begin(), m.b.end());
}

void listenOn(asio::ip::tcp::acceptor& acc, const std::string& host, int port) {
  asio::ip::tcp::endpoint ep(asio::ip::make_address_v4(host), static_cast<uint16_t>(port));
  acc.open(ep.protocol());
  acc.set_option(asio::ip::tcp::acceptor::reuse_address(true));
  acc.bind(ep);
  acc.listen();
  acc.non_blocking(true);
}

}  // namespace

int main(int argc, char** argv) {
  std::string host = "127.0.0.2", stream = "cst";
  int port = 0, probe_port = 0;
  double seconds = 10;
  for (int i = 1; i + 1 < argc; i += 2) {
    std::string a = argv[i], v = argv[i + 1];
    if (a == "--host") host = v;
    else if (a == "--port") port = std::stoi(v);
    else if (a == "--probe-port") probe_port = std::stoi(v);
    else if (a == "--stream") stream = v;
    else if (a == "--seconds") seconds = std::stod(v);
  }
  // Loopback only: this tool exists to be pointed at our own client.
  if (host.rfind("127.", 0) != 0 || (stream != "cst" && stream != "far")) {
    std::fprintf(stderr, "usage: vormel_hostile_peer --host 127.x.y.z --port N --probe-port N --stream cst|far\n");
    return 2;
  }
  const bool far = stream == "far";
  const int version = far ? 2 : 8;

  asio::io_context io;
  asio::ip::tcp::acceptor game(io), probe(io);
  try {
    listenOn(game, host, port);
    listenOn(probe, host, probe_port);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "vormel_hostile_peer: %s\n", e.what());
    return 1;
  }
  std::printf("hostile peer on %s: game %d probe %d stream %s\n", host.c_str(), game.local_endpoint().port(),
              probe.local_endpoint().port(), stream.c_str());
  std::fflush(stdout);

  std::vector<std::shared_ptr<Conn>> probes, games;
  std::shared_ptr<Conn> client;
  int heads = 0, probes_answered = 0;
  Clock::time_point started{}, next_head{};
  const auto give_up = Clock::now() + std::chrono::seconds(60);
  for (;;) {
    const auto now = Clock::now();
    if (now > give_up) break;
    acceptAll(probe, io, probes);
    acceptAll(game, io, games);
    for (auto& p : probes) {
      readAll(*p);
      // Every whole frame goes back as it came.
      size_t used = 0;
      while (used + 4 <= p->got.size()) {
        size_t len = size_t(p->got[used]) << 24 | size_t(p->got[used + 1]) << 16 | size_t(p->got[used + 2]) << 8 |
                     p->got[used + 3];
        if (len > 64) { p->eof = true; break; }
        if (used + 4 + len > p->got.size()) break;
        p->out.insert(p->out.end(), p->got.begin() + long(used), p->got.begin() + long(used + 4 + len));
        used += 4 + len;
        probes_answered++;
      }
      p->got.erase(p->got.begin(), p->got.begin() + long(used));
      flush(*p);
    }
    if (!client) {
      for (auto& g : games) {
        readAll(*g);
        if (g->got.size() < 4) continue;
        size_t len = size_t(g->got[0]) << 24 | size_t(g->got[1]) << 16 | size_t(g->got[2]) << 8 | g->got[3];
        if (g->got.size() < 4 + len) continue;
        client = g;  // the login is in: the stream starts
        std::printf("login of %zu bytes; %d probes answered\n", len, probes_answered);
        std::fflush(stdout);
        Msg a = vormel::test::setupMsg(version);
        if (!far) a.b[23] = a.b[24] = 0xFF;
        frame(*client, 4, a);
        const int w = version >= 7 ? 2 : 4;  // the prefix narrows right after the setup
        frame(*client, w, vormel::test::snakeMsg(1, "", 150, 150, 140, 150, {{147, 127}}));
        frame(*client, w,
              vormel::test::snakeMsg(2, "", 250, 200, 70, 200,
                                     {{147, 127}, {147, 127}, {147, 127}, {147, 127}, {147, 127}, {147, 127},
                                      {147, 127}, {147, 127}}));
        started = next_head = now;
        break;
      }
    } else {
      readAll(*client);
      client->got.clear();  // the client's steering and pings are not answered
      if (client->eof) {
        std::printf("client left after %d heads\n", heads);
        break;
      }
      if (now - started > std::chrono::duration<double>(seconds)) {
        std::printf("stream done: %d heads\n", heads);
        break;
      }
      if (now >= next_head) {
        Msg h('g');
        h.u16(2);
        if (far) {
          const int v = heads % 2 ? 16777215 : 0;
          h.u24(v).u24(v);
        } else {
          h.u16(250 + 10 * heads % 200).u16(200 + 7 * heads % 90);
        }
        frame(*client, version >= 7 ? 2 : 4, h);
        heads++;
        next_head += std::chrono::milliseconds(16);
      }
      flush(*client);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  std::fflush(stdout);
  // Holding the connection until the client goes keeps its game alive to the end of its run.
  if (client && !client->eof) {
    const auto until = Clock::now() + std::chrono::seconds(30);
    while (!client->eof && Clock::now() < until) {
      readAll(*client);
      client->got.clear();
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
  }
  return client ? 0 : 1;
}
