// Load generator: N clients log in, steer every 100 ms, ping every 300 ms and read everything.
// vormel_server_load PORT [CLIENTS] [SECONDS]
#include <asio.hpp>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <random>
#include <vector>

#include "framing.h"
#include "proto/wire.h"

using asio::ip::tcp;
using vormel::srv::Bytes;

struct Bot {
  explicit Bot(asio::io_context& io) : sock(io), timer(io) {}
  tcp::socket sock;
  asio::steady_timer timer;
  std::array<uint8_t, 65536> buf{};
  vormel::srv::FrameReader fr;
  bool joined = false;
  int ticks = 0;
  size_t bytes = 0, frames = 0;
};

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: vormel_server_load PORT [CLIENTS] [SECONDS]\n");
    return 2;
  }
  int port = std::atoi(argv[1]);
  int n = argc > 2 ? std::atoi(argv[2]) : 500;
  int secs = argc > 3 ? std::atoi(argv[3]) : 20;
  asio::io_context io;
  std::vector<std::unique_ptr<Bot>> bots;
  std::mt19937 rng(1);
  auto send = [](Bot& b, const Bytes& p) {
    Bytes f;
    vormel::srv::appendFrame(f, b.joined ? 2 : 4, p.data(), p.size());
    std::error_code ec;
    asio::write(b.sock, asio::buffer(f), ec);
  };
  for (int i = 0; i < n; ++i) {
    auto b = std::make_unique<Bot>(io);
    std::error_code ec;
    b->sock.connect({asio::ip::make_address("127.0.0.1"), static_cast<unsigned short>(port)}, ec);
    if (ec) {
      std::fprintf(stderr, "connect %d: %s\n", i, ec.message().c_str());
      return 1;
    }
    send(*b, {vormel::proto::kLogin, 7, static_cast<uint8_t>(i % 39), 'l', 'o', 'a', 'd'});
    bots.push_back(std::move(b));
  }
  std::function<void(Bot*)> rd = [&rd](Bot* b) {
    b->sock.async_read_some(asio::buffer(b->buf), [b, &rd](std::error_code ec, size_t len) {
      if (ec) return;
      b->bytes += len;
      b->fr.max_frame = 1 << 20;
      b->fr.feed(b->buf.data(), len, [b](const uint8_t* p, size_t m) {
        ++b->frames;
        if (m >= 3 && p[2] == 'a') b->fr.width = 2, b->joined = true;
        return true;
      });
      rd(b);
    });
  };
  std::function<void(Bot*)> tick = [&](Bot* b) {
    b->timer.expires_after(std::chrono::milliseconds(100));
    b->timer.async_wait([b, &tick, &send, &rng](std::error_code ec) {
      if (ec) return;
      if (b->joined) {
        send(*b, {static_cast<uint8_t>(rng() % vormel::proto::kSteerSteps)});
        if (++b->ticks % 3 == 0) send(*b, {vormel::proto::kPing});
        if (b->ticks % 50 == 0) send(*b, {b->ticks % 100 ? vormel::proto::kBoostOn : vormel::proto::kBoostOff});
      }
      tick(b);
    });
  };
  for (auto& bp : bots) {
    rd(bp.get());
    tick(bp.get());
  }
  io.run_for(std::chrono::seconds(secs));
  size_t bytes = 0, frames = 0, joined = 0;
  for (auto& b : bots) {
    bytes += b->bytes;
    frames += b->frames;
    joined += b->joined;
  }
  std::printf("clients %d joined %zu: %.1f KiB/s, %.0f messages/s in all\n", n, joined, bytes / 1024.0 / secs,
              static_cast<double>(frames) / secs);
  return 0;
}
