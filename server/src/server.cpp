#include "server.h"

#include <array>
#include <chrono>
#include <cstdio>

#include "protocol.h"

namespace vormel::srv {

using asio::ip::tcp;

std::string defaultFilters() {
  return "flt_a:\n"
         "admin\n"
         "moderator\n"
         "flt_g:\n"
         "fuck\n"
         "shit\n"
         "cunt\n"
         "nigger\n"
         "faggot\n"
         "flt_w:\n"
         "ass\n"
         "dick\n"
         "cock\n"
         "slut\n"
         "whore\n"
         "nazi\n";
}

struct GameConn {
  explicit GameConn(asio::io_context& io) : sock(io) {}
  tcp::socket sock;
  int id = 0;
  FrameReader fr;
  Viewer view;
  std::array<uint8_t, 4096> rbuf{};
  Bytes wbuf;
  bool writing = false, closed = false, logged_in = false;
  bool want_victory = false;
  int victory_version = -1;
  double opened_ms = 0, last_rx_ms = 0;
};

// A probe or web connection: short-lived, a few bytes each way.
struct SmallConn {
  explicit SmallConn(asio::io_context& io) : sock(io) {}
  tcp::socket sock;
  int id = 0;
  bool http = false;
  FrameReader fr;
  std::array<uint8_t, 1024> rbuf{};
  Bytes out, wbuf;
  std::string req;
  bool writing = false, closed = false, close_after_write = false;
  double opened_ms = 0, last_rx_ms = 0;
};

static Params paramsFrom(const ServerConfig& c) {
  Params p;
  p.grd = c.arena_radius;
  p.protocol = std::clamp(c.protocol, 2, 8);
  return p;
}

static uint64_t seedFrom(const ServerConfig& c) {
  if (c.seed) return c.seed;
  return static_cast<uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count());
}

Server::Server(asio::io_context& io, ServerConfig c)
    : cfg(std::move(c)),
      world(paramsFrom(cfg), seedFrom(cfg), cfg.bots, cfg.food),
      io_(io),
      game_acc_(io),
      probe_acc_(io),
      http_acc_(io),
      timer_(io),
      t0_(std::chrono::steady_clock::now()) {
  if (cfg.filters_text.empty()) cfg.filters_text = defaultFilters();
  parseWordFilters(filter, cfg.filters_text);
  cfg.protocol = world.p.protocol;
}

Server::~Server() { stop(); }

double Server::nowMs() const {
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0_).count();
}

static bool listen(asio::io_context& io, tcp::acceptor& acc, const std::string& host, int port,
                   int* bound, std::string* err, const char* what) {
  std::error_code ec;
  auto addr = asio::ip::make_address(host, ec);
  if (ec) {
    if (err) *err = std::string("bad --host ") + host;
    return false;
  }
  tcp::endpoint ep(addr, static_cast<unsigned short>(port));
  acc.open(ep.protocol(), ec);
  if (!ec) acc.set_option(tcp::acceptor::reuse_address(true), ec);
  if (!ec) acc.bind(ep, ec);
  if (!ec) acc.listen(asio::socket_base::max_listen_connections, ec);
  if (ec) {
    if (err) *err = std::string("cannot listen for the ") + what + " on " + host + ":" + std::to_string(port) + ": " + ec.message();
    acc.close(ec);
    return false;
  }
  *bound = acc.local_endpoint().port();
  return true;
}

bool Server::start(std::string* err) {
  if (!listen(io_, game_acc_, cfg.host, cfg.port, &game_port_, err, "game service")) return false;
  if (cfg.probe_port >= 0) {
    std::string perr;
    if (!listen(io_, probe_acc_, cfg.host, cfg.probe_port, &probe_port_, &perr, "probe service")) {
      if (!cfg.probe_optional) {
        if (err) *err = perr;
        return false;
      }
      // Clients without ping times still choose a server, so the game goes on without probes.
      std::fprintf(stderr, "vormel_server: %s; running without the probe service\n", perr.c_str());
      probe_port_ = -1;
    }
  }
  if (cfg.http_port >= 0 && !listen(io_, http_acc_, cfg.host, cfg.http_port, &http_port_, err, "web host")) return false;
  acceptGame();
  if (probe_acc_.is_open()) acceptProbe();
  if (http_acc_.is_open()) acceptHttp();
  tick_base_ms_ = nowMs();
  last_house_ms_ = tick_base_ms_;
  scheduleTick();
  return true;
}

void Server::stop() {
  if (stopped_) return;
  stopped_ = true;
  std::error_code ec;
  game_acc_.close(ec);
  probe_acc_.close(ec);
  http_acc_.close(ec);
  timer_.cancel();
  auto games = games_;
  for (auto& [id, c] : games) closeGame(c);
  auto smalls = smalls_;
  for (auto& [id, c] : smalls) closeSmall(c);
}

std::string Server::serversTxt() const {
  std::vector<ListedServer> entries;
  std::string ip = cfg.list_ip.empty() ? cfg.host : cfg.list_ip;
  if (ip == "0.0.0.0") ip = "127.0.0.1";
  entries.push_back({ip, game_port_, cfg.load, cfg.cluster});
  for (const auto& e : cfg.extra_entries) entries.push_back(e);
  return encodeServerList(entries, true, cfg.list_step);
}

// ---- game service ----

void Server::acceptGame() {
  auto c = std::make_shared<GameConn>(io_);
  game_acc_.async_accept(c->sock, [this, c](std::error_code ec) {
    if (stopped_) return;
    if (!ec) {
      if (games_.size() >= cfg.max_clients) {
        std::error_code e2;
        c->sock.close(e2);
      } else {
        std::error_code e2;
        c->sock.set_option(tcp::no_delay(true), e2);
        if (cfg.game_sndbuf > 0) c->sock.set_option(asio::socket_base::send_buffer_size(cfg.game_sndbuf), e2);
        c->id = next_conn_++;
        c->view.index = c->id;
        c->opened_ms = c->last_rx_ms = nowMs();
        games_[c->id] = c;
        readGame(c);
      }
    }
    acceptGame();
  });
}

void Server::readGame(const std::shared_ptr<GameConn>& c) {
  c->sock.async_read_some(asio::buffer(c->rbuf), [this, c](std::error_code ec, size_t n) {
    if (c->closed) return;
    if (ec) {
      closeGame(c);
      return;
    }
    if (!receiveGame(*c, c->rbuf.data(), n)) {
      closeGame(c);
      return;
    }
    flushGame(c);
    readGame(c);
  });
}

bool Server::receiveGame(GameConn& c, const uint8_t* data, size_t n) {
  c.last_rx_ms = nowMs();
  bool ok = c.fr.feed(data, n, [&](const uint8_t* p, size_t len) { return onGameFrame(c, p, len); });
  // A client that sends faster than it reads is dropped here too, not only at the tick.
  return ok && !c.closed && c.view.out.size() <= cfg.max_queue;
}

int Server::openLocalGame() {
  auto c = std::make_shared<GameConn>(io_);
  c->id = next_conn_++;
  c->view.index = c->id;
  c->opened_ms = c->last_rx_ms = nowMs();
  games_[c->id] = c;
  return c->id;
}

bool Server::feedLocalGame(int id, const uint8_t* data, size_t n, Bytes* sent) {
  auto it = games_.find(id);
  if (it == games_.end()) return false;
  auto c = it->second;
  bool ok = receiveGame(*c, data, n);
  if (sent) sent->insert(sent->end(), c->view.out.begin(), c->view.out.end());
  c->view.out.clear();
  if (!ok) closeGame(c);
  return ok;
}

void Server::closeLocalGame(int id) {
  auto it = games_.find(id);
  if (it != games_.end()) closeGame(it->second);
}

bool Server::onGameFrame(GameConn& c, const uint8_t* p, size_t n) {
  double now = nowMs();
  if (!c.logged_in) {
    Login l = parseLogin(p, n);
    if (!l.ok) return false;
    std::string nick = gdnm(filter, l.nick) ? l.nick : std::string();
    Snake* s = world.spawnPlayer(nick, l.skin, c.id);
    if (!s) return false;
    c.logged_in = true;
    viewerJoin(world, c.view, *s, now);
    // The client answers the setup message with the narrow prefix too.
    c.fr.width = c.view.width;
    return true;
  }
  ClientMsg m = parseClientMessage(p, n, c.view.version);
  Snake* s = world.find(c.view.snake_id);
  switch (m.kind) {
    case ClientMsg::kPing: {
      Bytes b;
      msgPong(b);
      viewerSend(c.view, b, now);
      break;
    }
    case ClientMsg::kAngle:
      if (s) {
        s->want_input = true;
        s->input_ang = m.angle;
      }
      break;
    case ClientMsg::kBoostOn:
      if (s) s->accelerating = true;
      break;
    case ClientMsg::kBoostOff:
      if (s) s->accelerating = false;
      break;
    case ClientMsg::kVictory: {
      // Only the player who just died as the day's longest may leave the message.
      if (!c.want_victory) break;
      c.want_victory = false;
      if (world.record.version == c.victory_version) {
        world.record.message = gdnm(filter, m.text) ? m.text : std::string();
        ++world.record.version;
      }
      Bytes b;
      msgDeath(b, 2);
      viewerSend(c.view, b, now);
      break;
    }
    case ClientMsg::kNone:
      break;
  }
  return true;
}

void Server::flushGame(const std::shared_ptr<GameConn>& c) {
  if (c->closed || c->writing || c->view.out.empty()) return;
  c->wbuf.swap(c->view.out);
  c->view.out.clear();
  c->writing = true;
  asio::async_write(c->sock, asio::buffer(c->wbuf), [this, c](std::error_code ec, size_t) {
    c->writing = false;
    if (c->closed) return;
    if (ec) {
      closeGame(c);
      return;
    }
    c->wbuf.clear();
    flushGame(c);
  });
}

void Server::closeGame(const std::shared_ptr<GameConn>& c) {
  if (c->closed) return;
  c->closed = true;
  std::error_code ec;
  c->sock.shutdown(tcp::socket::shutdown_both, ec);
  c->sock.close(ec);
  if (c->view.snake_id >= 0) world.kill_requests.push_back(c->view.snake_id);
  games_.erase(c->id);
}

// ---- probe service and web host ----

void Server::acceptProbe() {
  auto c = std::make_shared<SmallConn>(io_);
  probe_acc_.async_accept(c->sock, [this, c](std::error_code ec) {
    if (stopped_) return;
    if (!ec) {
      if (smalls_.size() >= 256) {
        std::error_code e2;
        c->sock.close(e2);
      } else {
        c->id = next_conn_++;
        c->fr.max_frame = 64;
        c->opened_ms = c->last_rx_ms = nowMs();
        std::error_code e2;
        c->sock.set_option(tcp::no_delay(true), e2);
        smalls_[c->id] = c;
        readSmall(c);
      }
    }
    acceptProbe();
  });
}

void Server::acceptHttp() {
  auto c = std::make_shared<SmallConn>(io_);
  http_acc_.async_accept(c->sock, [this, c](std::error_code ec) {
    if (stopped_) return;
    if (!ec) {
      if (smalls_.size() >= 256) {
        std::error_code e2;
        c->sock.close(e2);
      } else {
        c->id = next_conn_++;
        c->http = true;
        c->opened_ms = c->last_rx_ms = nowMs();
        smalls_[c->id] = c;
        readSmall(c);
      }
    }
    acceptHttp();
  });
}

void Server::readSmall(const std::shared_ptr<SmallConn>& c) {
  c->sock.async_read_some(asio::buffer(c->rbuf), [this, c](std::error_code ec, size_t n) {
    if (c->closed) return;
    if (ec) {
      closeSmall(c);
      return;
    }
    c->last_rx_ms = nowMs();
    if (c->http) {
      c->req.append(reinterpret_cast<const char*>(c->rbuf.data()), n);
      size_t end = c->req.find("\r\n\r\n");
      if (end == std::string::npos) end = c->req.find("\n\n");
      if (end == std::string::npos) {
        if (c->req.size() > 8192) closeSmall(c);
        else readSmall(c);
        return;
      }
      std::string resp = httpResponse(c->req, serversTxt(), cfg.filters_text);
      c->out.assign(resp.begin(), resp.end());
      c->close_after_write = true;
      writeSmall(c);
      return;
    }
    bool ok = c->fr.feed(c->rbuf.data(), n, [&](const uint8_t* p, size_t len) {
      if (len == 1 && p[0] == 112) {
        const uint8_t pong = 112;
        appendFrame(c->out, 4, &pong, 1);
      }
      return c->out.size() < 4096;
    });
    if (!ok) {
      closeSmall(c);
      return;
    }
    writeSmall(c);
    readSmall(c);
  });
}

void Server::writeSmall(const std::shared_ptr<SmallConn>& c) {
  if (c->closed || c->writing || c->out.empty()) return;
  c->wbuf.swap(c->out);
  c->out.clear();
  c->writing = true;
  asio::async_write(c->sock, asio::buffer(c->wbuf), [this, c](std::error_code ec, size_t) {
    c->writing = false;
    if (c->closed) return;
    if (ec || (c->close_after_write && c->out.empty())) {
      closeSmall(c);
      return;
    }
    c->wbuf.clear();
    writeSmall(c);
  });
}

void Server::closeSmall(const std::shared_ptr<SmallConn>& c) {
  if (c->closed) return;
  c->closed = true;
  std::error_code ec;
  c->sock.shutdown(tcp::socket::shutdown_both, ec);
  c->sock.close(ec);
  smalls_.erase(c->id);
}

std::string httpResponse(const std::string& request, const std::string& servers, const std::string& filters) {
  size_t sp1 = request.find(' ');
  size_t sp2 = sp1 == std::string::npos ? std::string::npos : request.find(' ', sp1 + 1);
  std::string method = sp1 == std::string::npos ? std::string() : request.substr(0, sp1);
  std::string path = sp2 == std::string::npos ? std::string() : request.substr(sp1 + 1, sp2 - sp1 - 1);
  size_t q = path.find('?');
  if (q != std::string::npos) path.resize(q);
  const std::string* body = nullptr;
  if (method == "GET" || method == "HEAD") {
    if (path == "/servers.txt") body = &servers;
    else if (path == "/filters.txt") body = &filters;
  }
  std::string status = body ? "200 OK" : "404 Not Found";
  std::string text = body ? *body : std::string("not found\n");
  std::string r = "HTTP/1.1 " + status + "\r\nContent-Type: text/plain; charset=utf-8\r\nContent-Length: " +
                  std::to_string(text.size()) + "\r\nCache-Control: no-cache\r\nConnection: close\r\n\r\n";
  if (method != "HEAD") r += text;
  return r;
}

// ---- the tick ----

void Server::scheduleTick() {
  if (stopped_) return;
  double next = tick_base_ms_ + (world.tick + 1) * kTickMs;
  auto at = t0_ + std::chrono::microseconds(static_cast<int64_t>(next * 1000));
  timer_.expires_at(at);
  timer_.async_wait([this](std::error_code ec) {
    if (ec || stopped_) return;
    onTick();
  });
}

void Server::onTick() {
  double now = nowMs();
  int64_t due = static_cast<int64_t>((now - tick_base_ms_) / kTickMs);
  int n = 0;
  while (world.tick < due && n < 5) {
    stepOnce(now);
    ++n;
  }
  if (world.tick < due) {
    // Too far behind to catch up: the world runs slower instead of in bursts.
    steps_late += due - world.tick;
    tick_base_ms_ += (due - world.tick) * kTickMs;
  }
  std::vector<std::shared_ptr<GameConn>> drop;
  for (auto& [id, c] : games_) {
    if (c->view.out.size() > cfg.max_queue) drop.push_back(c);
    else flushGame(c);
  }
  for (auto& c : drop) closeGame(c);
  if (now - last_house_ms_ >= 500) {
    last_house_ms_ = now;
    housekeeping(now);
  }
  scheduleTick();
}

void Server::stepOnce(double now) {
  world.wall_day = std::chrono::duration_cast<std::chrono::hours>(
                       std::chrono::system_clock::now().time_since_epoch()).count() / 24;
  world.step();
  for (const Death& d : world.deaths) {
    if (d.owner < 0) continue;
    auto it = games_.find(d.owner);
    if (it == games_.end() || it->second->view.snake_id != d.id) continue;
    GameConn& c = *it->second;
    Bytes b;
    msgDeath(b, d.code);
    viewerSend(c.view, b, now);
    if (d.code == 1) {
      c.want_victory = true;
      c.victory_version = world.record.version;
    }
  }
  for (auto& [id, c] : games_) {
    if (!c->logged_in) continue;
    viewerUpdate(world, c->view, now, (world.tick + c->view.index) % 4 == 0);
  }
}

void Server::housekeeping(double now) {
  std::vector<std::shared_ptr<GameConn>> drop;
  for (auto& [id, c] : games_) {
    if (!c->logged_in && now - c->opened_ms > cfg.login_timeout_ms) drop.push_back(c);
    else if (now - c->last_rx_ms > cfg.idle_timeout_ms) drop.push_back(c);
  }
  for (auto& c : drop) closeGame(c);
  std::vector<std::shared_ptr<SmallConn>> sdrop;
  // Probes idle for 10 s go; a web request gets 10 s in all, however slowly it trickles in.
  for (auto& [id, c] : smalls_)
    if (now - c->last_rx_ms > 10000 || (c->http && now - c->opened_ms > 10000)) sdrop.push_back(c);
  for (auto& c : sdrop) closeSmall(c);
}

}  // namespace vormel::srv
