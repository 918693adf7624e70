// Load generator: N clients log in, steer every 100 ms, ping every 300 ms and read everything; with
// --rejoin, a client whose snake died logs in again after the client's final-screen delay, as players do.
// vormel_server_load [--host 127.0.0.1] [--port 8481] [--clients 500] [--seconds 20] [--threads 4]
//                    [--rejoin] [--rejoin-ms 1600] [--worlds 1]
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

struct Bot {
  explicit Bot(asio::io_context& io) : sock(io), timer(io) {}
  tcp::socket sock;
  asio::steady_timer timer;
  std::array<uint8_t, 65536> buf{};
  vormel::srv::FrameReader fr;
  bool joined = false, closed = false;
  int ticks = 0;
  Clock::time_point ping_sent{};
  bool ping_out = false;
  int index = 0;
  tcp::endpoint to;  // the world it plays in
  int gen = 0;  // a new connection's number: handlers of an old one see it changed and stop
  bool live = false;
  Clock::time_point login_sent{};
};

// One event loop on its own thread with its share of the clients.
struct Shard {
  asio::io_context io;
  std::vector<std::unique_ptr<Bot>> bots;
  std::mt19937 rng;
  std::vector<float> rtt_ms, join_ms;
  size_t bytes = 0, frames = 0, deaths = 0, rejoins = 0;
  bool measuring = false;
  bool rejoin = false;
  int rejoin_ms = 1600;
  std::atomic<int> live{0};  // clients with a live snake, read by the main thread
  Shard(unsigned seed, bool again, int again_ms) : rng(seed), rejoin(again), rejoin_ms(again_ms) {}

  void login(Bot& b) {
    b.login_sent = Clock::now();
    send(b, {vormel::proto::kLogin, 7, static_cast<uint8_t>(b.index % 39), 'l', 'o', 'a', 'd'});
  }
  void joinedGame(Bot& b) {
    b.fr.width = 2;
    b.joined = b.live = true;
    ++live;
    if (measuring) join_ms.push_back(std::chrono::duration<float, std::milli>(Clock::now() - b.login_sent).count());
  }
  void died(Bot* b) {
    if (!b->live) return;
    b->live = false;
    --live;
    if (measuring) ++deaths;
    if (!rejoin) return;
    // The final screen shows, then the player plays again on a new connection.
    int gen = b->gen;
    b->timer.expires_after(std::chrono::milliseconds(rejoin_ms));
    b->timer.async_wait([this, b, gen](std::error_code ec) {
      if (ec || b->gen != gen) return;
      reconnect(b);
    });
  }
  void reconnect(Bot* b) {
    std::error_code ec;
    b->sock.close(ec);
    int gen = ++b->gen;
    b->sock = tcp::socket(io);
    b->fr = vormel::srv::FrameReader{};
    b->fr.max_frame = 1 << 20;
    b->joined = b->closed = b->ping_out = false;
    if (measuring) ++rejoins;
    b->sock.async_connect(b->to, [this, b, gen](std::error_code e) {
      if (b->gen != gen) return;
      if (e) {
        b->closed = true;
        return;
      }
      std::error_code e2;
      b->sock.set_option(tcp::no_delay(true), e2);
      login(*b);
      read(b);
      tick(b);
    });
  }

  void send(Bot& b, std::initializer_list<uint8_t> p) {
    if (b.closed) return;
    Bytes f;
    vormel::srv::appendFrame(f, b.joined ? 2 : 4, p.begin(), p.size());
    std::error_code ec;
    asio::write(b.sock, asio::buffer(f), ec);
  }
  void read(Bot* b) {
    int gen = b->gen;
    b->sock.async_read_some(asio::buffer(b->buf), [this, b, gen](std::error_code ec, size_t len) {
      if (b->gen != gen) return;
      if (ec) {
        b->closed = true;
        died(b);
        return;
      }
      if (measuring) bytes += len;
      b->fr.feed(b->buf.data(), len, [this, b](const uint8_t* p, size_t m) {
        if (measuring) ++frames;
        if (m >= 3 && p[2] == 'a') joinedGame(*b);
        if (m >= 4 && p[2] == 'v' && p[3] != 2) died(b);
        if (m >= 3 && p[2] == 'p' && b->ping_out) {
          b->ping_out = false;
          if (measuring)
            rtt_ms.push_back(std::chrono::duration<float, std::milli>(Clock::now() - b->ping_sent).count());
        }
        return true;
      });
      read(b);
    });
  }
  void tick(Bot* b) {
    int gen = b->gen;
    b->timer.expires_after(std::chrono::milliseconds(100));
    b->timer.async_wait([this, b, gen](std::error_code ec) {
      if (ec || b->closed || b->gen != gen) return;
      if (b->joined) {
        send(*b, {static_cast<uint8_t>(rng() % vormel::proto::kSteerSteps)});
        // One ping outstanding at a time, as the game client does.
        if (++b->ticks % 3 == 0 && !b->ping_out) {
          b->ping_out = true;
          b->ping_sent = Clock::now();
          send(*b, {vormel::proto::kPing});
        }
        if (b->ticks % 50 == 0) send(*b, {b->ticks % 100 ? vormel::proto::kBoostOn : vormel::proto::kBoostOff});
      }
      tick(b);
    });
  }
};

// Live snakes over all shards every 100 ms for `secs` seconds.
std::vector<int> sampleLive(const std::vector<std::unique_ptr<Shard>>& shards, int secs) {
  std::vector<int> live;
  auto t0 = Clock::now();
  while (Clock::now() - t0 < std::chrono::seconds(secs)) {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    int l = 0;
    for (auto& sh : shards) l += sh->live.load();
    live.push_back(l);
  }
  return live;
}

void usage() {
  std::fprintf(stderr,
               "usage: vormel_server_load [--host ADDR] [--port N] [--clients N] [--seconds S] [--threads T]\n"
               "                          [--rejoin] [--rejoin-ms MS] [--worlds N]\n"
               "  N clients log in, steer every 100 ms, ping every 300 ms and read everything for S seconds\n"
               "  (after all have joined). --rejoin: a client whose snake died logs in again MS (1600) after\n"
               "  the death. --worlds N: client i plays on port + i %% N. Loopback addresses only.\n");
}

struct Options {
  std::string host = "127.0.0.1";
  int port = 8481, n = 500, secs = 20, threads = 4, rejoin_ms = 1600;
  int worlds = 1;  // client i plays on port + i % worlds, as a server of several worlds numbers them
  bool rejoin = false;
};

// -1: go on; otherwise the exit code.
int parseArgs(int argc, char** argv, Options& o) {
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    if (a == "--rejoin") {
      o.rejoin = true;
      continue;
    }
    if (a == "--help" || a == "-h" || i + 1 >= argc) {
      usage();
      return a == "--help" || a == "-h" ? 0 : 2;
    }
    const char* v = argv[++i];
    if (a == "--host") o.host = v;
    else if (a == "--port") o.port = std::atoi(v);
    else if (a == "--clients") o.n = std::atoi(v);
    else if (a == "--seconds") o.secs = std::atoi(v);
    else if (a == "--threads") o.threads = std::max(1, std::atoi(v));
    else if (a == "--rejoin-ms") o.rejoin_ms = std::max(0, std::atoi(v));
    else if (a == "--worlds") o.worlds = std::max(1, std::atoi(v));
    else {
      usage();
      return 2;
    }
  }
  return -1;
}

}  // namespace

int main(int argc, char** argv) {
  Options opt;
  if (int rc = parseArgs(argc, argv, opt); rc >= 0) return rc;
  const std::string& host = opt.host;
  const int port = opt.port, n = opt.n, secs = opt.secs, threads = opt.threads, rejoin_ms = opt.rejoin_ms;
  const bool rejoin = opt.rejoin;
  std::error_code aec;
  auto addr = asio::ip::make_address(host, aec);
  if (aec || !addr.is_loopback()) {
    std::fprintf(stderr, "vormel_server_load: --host must be a loopback address\n");
    return 2;
  }
  std::vector<std::unique_ptr<Shard>> shards;
  for (int t = 0; t < threads; ++t) shards.push_back(std::make_unique<Shard>(1 + t, rejoin, rejoin_ms));
  for (int i = 0; i < n; ++i) {
    Shard& sh = *shards[i % threads];
    auto b = std::make_unique<Bot>(sh.io);
    std::error_code ec;
    b->index = i;
    b->to = {addr, static_cast<unsigned short>(port + i % opt.worlds)};
    b->sock.connect(b->to, ec);
    if (ec) {
      std::fprintf(stderr, "connect %d: %s\n", i, ec.message().c_str());
      return 1;
    }
    // Without it the ping waits behind the steering byte for an ACK, and the figure measures Nagle.
    b->sock.set_option(tcp::no_delay(true), ec);
    b->fr.max_frame = 1 << 20;
    sh.login(*b);
    sh.read(b.get());
    sh.tick(b.get());
    sh.bots.push_back(std::move(b));
  }
  std::atomic<bool> stop{false}, measure{false};
  std::vector<std::thread> pool;
  for (auto& sp : shards)
    pool.emplace_back([&, sh = sp.get()] {
      auto guard = asio::make_work_guard(sh->io);
      bool on = false;
      while (!stop.load()) {
        sh->io.run_for(std::chrono::milliseconds(20));
        if (!on && measure.load()) on = sh->measuring = true;
      }
      sh->measuring = false;
    });
  // Let everyone join and the first bursts pass before counting.
  std::this_thread::sleep_for(std::chrono::seconds(3));
  measure = true;
  auto t0 = Clock::now();
  std::vector<int> live = sampleLive(shards, secs);
  stop = true;
  for (auto& t : pool) t.join();
  double el = std::chrono::duration<double>(Clock::now() - t0).count();
  size_t bytes = 0, frames = 0, joined = 0, dropped = 0, deaths = 0, rejoins = 0;
  std::vector<float> rtt, join;
  for (auto& sh : shards) {
    bytes += sh->bytes;
    frames += sh->frames;
    deaths += sh->deaths;
    rejoins += sh->rejoins;
    rtt.insert(rtt.end(), sh->rtt_ms.begin(), sh->rtt_ms.end());
    join.insert(join.end(), sh->join_ms.begin(), sh->join_ms.end());
    for (auto& b : sh->bots) {
      joined += b->joined;
      dropped += b->closed;
    }
  }
  std::sort(rtt.begin(), rtt.end());
  std::sort(join.begin(), join.end());
  std::sort(live.begin(), live.end());
  auto pct = [](const auto& v, double q) {
    if (v.empty()) return 0.0;
    return static_cast<double>(v[std::min(v.size() - 1, static_cast<size_t>(q * v.size()))]);
  };
  // dropped: connections closed by the server that did not come back.
  std::printf("clients=%d live_p50=%.0f live_min=%.0f joined=%zu dropped=%zu deaths=%zu rejoins=%zu "
              "join_p50_ms=%.1f join_p99_ms=%.1f kib_per_s=%.1f msgs_per_s=%.0f pings=%zu ping_p50_ms=%.2f "
              "ping_p99_ms=%.2f ping_max_ms=%.2f\n",
              n, pct(live, 0.5), live.empty() ? 0.0 : static_cast<double>(live.front()), joined, dropped, deaths,
              rejoins, pct(join, 0.5), pct(join, 0.99), bytes / 1024.0 / el, frames / el, rtt.size(), pct(rtt, 0.5),
              pct(rtt, 0.99), rtt.empty() ? 0.0 : static_cast<double>(rtt.back()));
  return 0;
}
