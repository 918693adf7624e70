// Load generator: N clients log in, steer every 100 ms, ping every 300 ms and read everything.
// vormel_server_load [--host 127.0.0.1] [--port 8481] [--clients 500] [--seconds 20] [--threads 4]
// The last line of output is key=value pairs, for scripts.
#include <asio.hpp>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "framing.h"
#include "proto/wire.h"

using asio::ip::tcp;
using vormel::srv::Bytes;
using Clock = std::chrono::steady_clock;

namespace {

// One simulated client. The shard's handlers hold it by raw pointer, so it lives on the heap and
// must stay put while the loop runs.
struct Bot {
  explicit Bot(asio::io_context& io) : sock(io), timer(io) {}
  tcp::socket sock;
  asio::steady_timer timer;
  std::array<uint8_t, 65536> buf{};
  vormel::srv::FrameReader fr;
  // The read handler alone sets both flags: joined on the 'a' message, closed when a read fails.
  bool joined = false, closed = false;
  int ticks = 0;
  Clock::time_point ping_sent{};
  bool ping_out = false;
};

// One event loop on its own thread with its share of the clients.
struct Shard {
  // Declared before bots, so it is destroyed after them: their sockets and timers need a live
  // io_context.
  asio::io_context io;
  std::vector<std::unique_ptr<Bot>> bots;
  std::mt19937 rng;
  std::vector<float> rtt_ms;
  size_t bytes = 0, frames = 0;
  // Changed only between runs of the loop on the shard's own thread, so the handlers read it
  // without a lock.
  bool measuring = false;
  explicit Shard(unsigned seed) : rng(seed) {}

  // Frames go out with width 4 until the bot has joined and width 2 afterwards. The write blocks,
  // so the local buffer lives long enough, but a slow socket holds up the whole shard.
  void send(Bot& b, std::initializer_list<uint8_t> p) {
    if (b.closed) return;
    Bytes f;
    vormel::srv::appendFrame(f, b.joined ? 2 : 4, p.begin(), p.size());
    std::error_code ec;
    asio::write(b.sock, asio::buffer(f), ec);
  }
  void read(Bot* b) {
    b->sock.async_read_some(asio::buffer(b->buf), [this, b](std::error_code ec, size_t len) {
      if (ec) {
        b->closed = true;
        return;
      }
      if (measuring) bytes += len;
      b->fr.feed(b->buf.data(), len, [this, b](const uint8_t* p, size_t m) {
        if (measuring) ++frames;
        // The switch to width 2 happens inside the callback, in step with what send uses once
        // joined is set.
        if (m >= 3 && p[2] == 'a') b->fr.width = 2, b->joined = true;
        if (m >= 3 && p[2] == 'p' && b->ping_out) {
          b->ping_out = false;
          if (measuring)
            rtt_ms.push_back(std::chrono::duration<float, std::milli>(Clock::now() - b->ping_sent).count());
        }
        return true;
      });
      // Re-armed only after feed is done with buf, so one read at a time uses the buffer.
      read(b);
    });
  }
  // Re-arms itself after each step until the bot closes. Before joining it only keeps time; ticks
  // does not advance.
  void tick(Bot* b) {
    b->timer.expires_after(std::chrono::milliseconds(100));
    b->timer.async_wait([this, b](std::error_code ec) {
      if (ec || b->closed) return;
      if (b->joined) {
        send(*b, {static_cast<uint8_t>(rng() % vormel::proto::kSteerSteps)});
        // One ping outstanding at a time, as the game client does.
        if (++b->ticks % 3 == 0 && !b->ping_out) {
          b->ping_out = true;
          b->ping_sent = Clock::now();
          send(*b, {vormel::proto::kPing});
        }
        // Boost flips every 50 ticks, about 5 s: at tick 50 the remainder by 100 is 50, so on; at
        // tick 100 it is 0, so off.
        if (b->ticks % 50 == 0) send(*b, {b->ticks % 100 ? vormel::proto::kBoostOn : vormel::proto::kBoostOff});
      }
      tick(b);
    });
  }
};

void usage() {
  std::fprintf(stderr,
               "usage: vormel_server_load [--host ADDR] [--port N] [--clients N] [--seconds S] [--threads T]\n"
               "  N clients log in, steer every 100 ms, ping every 300 ms and read everything for S seconds\n"
               "  (after all have joined). Loopback addresses only.\n");
}

}  // namespace

int main(int argc, char** argv) {
  std::string host = "127.0.0.1";
  int port = 8481, n = 500, secs = 20, threads = 4;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    // Every option takes a value, so one standing last also ends here, with exit code 2; help
    // gives 0.
    if (a == "--help" || a == "-h" || i + 1 >= argc) {
      usage();
      return a == "--help" || a == "-h" ? 0 : 2;
    }
    const char* v = argv[++i];
    if (a == "--host") host = v;
    else if (a == "--port") port = std::atoi(v);
    else if (a == "--clients") n = std::atoi(v);
    else if (a == "--seconds") secs = std::atoi(v);
    else if (a == "--threads") threads = std::max(1, std::atoi(v));
    else {
      usage();
      return 2;
    }
  }
  std::error_code aec;
  // Parses a literal address without resolving names, so "localhost" is refused too.
  auto addr = asio::ip::make_address(host, aec);
  if (aec || !addr.is_loopback()) {
    std::fprintf(stderr, "vormel_server_load: --host must be a loopback address\n");
    return 2;
  }
  std::vector<std::unique_ptr<Shard>> shards;
  for (int t = 0; t < threads; ++t) shards.push_back(std::make_unique<Shard>(1 + t));
  for (int i = 0; i < n; ++i) {
    // Clients are dealt out in turn: 500 over 4 threads gives 125 each. threads is at least 1, so
    // the remainder is defined.
    Shard& sh = *shards[i % threads];
    auto b = std::make_unique<Bot>(sh.io);
    std::error_code ec;
    b->sock.connect({addr, static_cast<unsigned short>(port)}, ec);
    if (ec) {
      std::fprintf(stderr, "connect %d: %s\n", i, ec.message().c_str());
      return 1;
    }
    // Without it the ping waits behind the steering byte for an ACK, and the figure measures Nagle.
    b->sock.set_option(tcp::no_delay(true), ec);
    b->fr.max_frame = 1 << 20;
    sh.send(*b, {vormel::proto::kLogin, 7, static_cast<uint8_t>(i % 39), 'l', 'o', 'a', 'd'});
    // Read and timer are only queued here; their handlers wait until the shard's thread runs the
    // loop, so main can still fill bots.
    sh.read(b.get());
    sh.tick(b.get());
    sh.bots.push_back(std::move(b));
  }
  std::atomic<bool> stop{false}, measure{false};
  std::vector<std::thread> pool;
  for (auto& sp : shards)
    pool.emplace_back([&, sh = sp.get()] {
      // Keeps the loop from stopping when it has no work left, which would make run_for return at
      // once and the while loop spin.
      auto guard = asio::make_work_guard(sh->io);
      bool on = false;
      while (!stop.load()) {
        // Short slices let the thread notice stop and measure within about 20 ms.
        sh->io.run_for(std::chrono::milliseconds(20));
        if (!on && measure.load()) on = sh->measuring = true;
      }
      sh->measuring = false;
    });
  // Let everyone join and the first bursts pass before counting.
  std::this_thread::sleep_for(std::chrono::seconds(3));
  measure = true;
  auto t0 = Clock::now();
  std::this_thread::sleep_for(std::chrono::seconds(secs));
  stop = true;
  for (auto& t : pool) t.join();
  // Taken after the joins, so the time covers the last slices, whose traffic is counted as well.
  double el = std::chrono::duration<double>(Clock::now() - t0).count();
  size_t bytes = 0, frames = 0, joined = 0, dropped = 0;
  std::vector<float> rtt;
  for (auto& sh : shards) {
    bytes += sh->bytes;
    frames += sh->frames;
    rtt.insert(rtt.end(), sh->rtt_ms.begin(), sh->rtt_ms.end());
    for (auto& b : sh->bots) {
      joined += b->joined;
      dropped += b->closed;
    }
  }
  std::sort(rtt.begin(), rtt.end());
  // Picks a sample by rank from the sorted list: with 10 samples, 0.99 gives 9.9, cut to index 9,
  // the largest.
  auto pct = [&](double q) {
    if (rtt.empty()) return 0.0;
    return static_cast<double>(rtt[std::min(rtt.size() - 1, static_cast<size_t>(q * rtt.size()))]);
  };
  std::printf("clients=%d joined=%zu dropped=%zu kib_per_s=%.1f msgs_per_s=%.0f pings=%zu ping_p50_ms=%.2f "
              "ping_p99_ms=%.2f ping_max_ms=%.2f\n",
              n, joined, dropped, bytes / 1024.0 / el, frames / el, rtt.size(), pct(0.5), pct(0.99),
              rtt.empty() ? 0.0 : static_cast<double>(rtt.back()));
  return 0;
}
