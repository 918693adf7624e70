// The server's three services on one event loop, and its tick: the world's step, then every client's
// messages encoded and written, shared with a second thread while the world stands still.
//
// Index of this file:
//   helpers             CPU time, the cores split between the two threads, the built-in filter list
//   connections         a browser's WebSocket link, a game connection and a probe or web
//                       connection, as the loop holds them
//   set-up              the world from the settings, the listeners, the listed address, start and stop
//   game service        accept, the pending room and its caps, writes, reads, a client's frames, close
//   probe service and web host   their pools, pings answered (over WebSocket too), the two files,
//                       the browser build at /play/, the status page and its document
//   the tick            on time or catching up, the world's step, the clients' messages shared out,
//                       housekeeping every 500 ms
#include "server.h"

#include "worlds.h"

#include <array>
#include <chrono>
#include <cstdio>

#include <pthread.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <linux/sockios.h>
#include <cerrno>

#include "protocol.h"
#include "websocket.h"

namespace vormel::srv {

using asio::ip::tcp;

// ---- helpers ----

static double cpuSeconds() {
  rusage ru{};
  getrusage(RUSAGE_SELF, &ru);
  return ru.ru_utime.tv_sec + ru.ru_stime.tv_sec + (ru.ru_utime.tv_usec + ru.ru_stime.tv_usec) / 1e6;
}


// Woken by the tick, the second thread tends to be placed on the busy core of the thread
// that woke it, and the two then take turns. The allowed cores are split between them instead;
// the caller's own cores are returned, to be given back when the server goes.
static std::vector<int> splitCores(std::thread& worker) {
  cpu_set_t all;
  CPU_ZERO(&all);
  // With one core, or if the mask can't be read, nothing is pinned, and the empty result tells the
  // destructor there is nothing to give back.
  if (pthread_getaffinity_np(pthread_self(), sizeof all, &all) != 0 || CPU_COUNT(&all) < 2) return {};
  std::vector<int> before;
  cpu_set_t mine, other;
  CPU_ZERO(&mine);
  CPU_ZERO(&other);
  // Rounds down, so the second thread gets the odd core: of 5 allowed cores the caller keeps the
  // first 2 and the worker takes 3.
  int half = CPU_COUNT(&all) / 2, seen = 0;
  for (int i = 0; i < CPU_SETSIZE; ++i) {
    if (!CPU_ISSET(i, &all)) continue;
    before.push_back(i);
    if (seen++ < half) CPU_SET(i, &mine);
    else CPU_SET(i, &other);
  }
  pthread_setaffinity_np(pthread_self(), sizeof mine, &mine);
  pthread_setaffinity_np(worker.native_handle(), sizeof other, &other);
  return before;
}

// Used when the configuration brings no filter text. The constructor stores it in cfg, so the
// words the server checks and the /filters.txt it serves come from the same text.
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

// ---- connections ----

// A browser's connection after its first bytes asked for a WebSocket: the handshake until it is
// done, then the frames, whose binary messages carry what a TCP peer sends as it is.
struct WsLink {
  bool open = false;
  std::string head;
  ws::Reader reader;
};

using MessageSink = std::function<bool(const uint8_t*, size_t)>;

static bool wsFrames(WsLink& w, const uint8_t* d, size_t n, double now, Bytes& out, const MessageSink& message) {
  ws::Reader::Handlers h{message, [&](const uint8_t* p, size_t len) { ws::appendFrame(out, ws::kPong, p, len); }};
  uint16_t code = w.reader.feed(d, n, now, h);
  if (!code) return true;
  ws::appendClose(out, code);
  return false;
}

// What goes back (the handshake's answer, pongs, the close) is appended to out. False: the
// connection ends once out is written.
static bool wsReceive(WsLink& w, const uint8_t* d, size_t n, double now, Bytes& out, const MessageSink& message) {
  if (w.open) return wsFrames(w, d, n, now, out, message);
  w.head.append(reinterpret_cast<const char*>(d), n);
  ws::Handshake hs = ws::readHandshake(w.head);
  if (hs.state == ws::Handshake::kIncomplete) return true;
  out.insert(out.end(), hs.response.begin(), hs.response.end());
  if (hs.state == ws::Handshake::kRefused) return false;
  w.open = true;
  std::string rest = w.head.substr(hs.used);
  std::string().swap(w.head);
  return wsFrames(w, reinterpret_cast<const uint8_t*>(rest.data()), rest.size(), now, out, message);
}

struct GameConn {
  explicit GameConn(asio::io_context& io) : sock(io) {}
  tcp::socket sock;
  int id = 0;
  FrameReader fr;
  Viewer view;
  std::array<uint8_t, 4096> rbuf{};
  Bytes unsent;          // bytes the kernel did not take yet, from unsent_at on
  size_t unsent_at = 0;
  size_t bytes_out = 0;  // written since the tick's count, for the status
  bool local = false;    // fed in process (fuzzing): no socket; feedLocalGame takes what it is sent
  std::string addr;      // the peer's address, for the per-address cap
  bool closed = false, logged_in = false;
  bool failed = false;   // set while the threads share the tick out; closed after it
  bool want_victory = false;
  int victory_version = -1;
  double opened_ms = 0, last_rx_ms = 0;
  bool sniffed = false;          // the first bytes have told TCP from WebSocket
  std::unique_ptr<WsLink> ws;    // a browser's
  Bytes deferred_login;  // a login past the tick's budget, taken at the next tick
};

// A probe or web connection: short-lived, a few bytes each way.
struct SmallConn {
  explicit SmallConn(asio::io_context& io) : sock(io) {}
  tcp::socket sock;
  int id = 0;
  bool http = false;
  std::string addr;
  FrameReader fr;
  std::array<uint8_t, 1024> rbuf{};
  Bytes out;
  // A body sent after out without a copy: a page file, or the status shared with other requests.
  asio::const_buffer tail;
  std::shared_ptr<const std::string> tail_owner;
  // What is being written: wbuf, then wtail, of which wsent bytes are gone.
  Bytes wbuf;
  asio::const_buffer wtail;
  std::shared_ptr<const std::string> wtail_owner;
  size_t wsent = 0;
  std::string req;
  bool writing = false, closed = false, close_after_write = false;
  bool head_only = false;
  bool answered = false;  // the request has arrived whole
  bool parked = false;    // waiting for the next status
  double opened_ms = 0, last_rx_ms = 0, last_tx_ms = 0;
  bool sniffed = false;
  std::unique_ptr<WsLink> ws;
};

// ---- set-up ----

static int botsFrom(const ServerConfig& c) { return c.bots >= 0 ? c.bots : kDefaultPopulation; }

// Without a configured radius the arena is sized from the bot count. The protocol is held to 2 to
// 8, so 11 becomes 8.
static Params paramsFrom(const ServerConfig& c) {
  Params p;
  p.grd = c.arena_radius > 0 ? c.arena_radius : arenaRadiusFor(botsFrom(c));
  p.protocol = std::clamp(c.protocol, 2, 8);
  return p;
}

// A seed of 0 means "take one from the clock", so 0 itself can't be used as a fixed seed.
static uint64_t seedFrom(const ServerConfig& c) {
  if (c.seed) return c.seed;
  return static_cast<uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count());
}

Server::Server(asio::io_context& io, ServerConfig c)
    : cfg(std::move(c)),
      world(paramsFrom(cfg), seedFrom(cfg), botsFrom(cfg), cfg.food),
      io_(io),
      game_acc_(io),
      probe_acc_(io),
      http_acc_(io),
      timer_(io),
      game_retry_(io),
      probe_retry_(io),
      http_retry_(io),
      t0_(std::chrono::steady_clock::now()),
      web_root_(cfg.web_root) {
  web_pool_.max = cfg.max_web;
  web_pool_.per_address = cfg.max_web_per_address;
  probe_pool_.max = cfg.max_probes;
  probe_pool_.per_address = cfg.max_probes_per_address;
  if (cfg.filters_text.empty()) cfg.filters_text = defaultFilters();
  parseWordFilters(filter, cfg.filters_text);
  cfg.protocol = world.p.protocol;
  world.bots_make_way = cfg.bots < 0;
  if (cfg.world_index >= 0) world_label = "world=" + std::to_string(cfg.world_index) + " ";
}

// The worker must be joined before the members it uses are destroyed. The cores go back to the
// thread running this destructor, so that should be the thread that called start().
Server::~Server() {
  stop();
  if (worker_.joinable()) {
    {
      // Set under the mutex the worker holds while testing its condition; otherwise the notify
      // could fall between its test and its wait, and the join would hang.
      std::lock_guard<std::mutex> lk(mu_);
      quit_ = true;
    }
    cv_.notify_all();
    worker_.join();
  }
  if (!cores_before_.empty()) {
    cpu_set_t set;
    CPU_ZERO(&set);
    for (int i : cores_before_) CPU_SET(i, &set);
    pthread_setaffinity_np(pthread_self(), sizeof set, &set);
  }
}

double Server::nowMs() const {
  if (cfg.clock) return cfg.clock();
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0_).count();
}

// Each step runs only if the one before succeeded, so ec holds the first failure. Port 0 lets the
// system choose, and *bound reports the port really taken.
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
    // Closed only after the message is built, since this overwrites ec. start() goes by is_open()
    // to decide which services accept.
    acc.close(ec);
    return false;
  }
  *bound = acc.local_endpoint().port();
  return true;
}

// Listed as it is, loopback or "0.0.0.0" would send every other machine to itself.
static bool chooseListedIp(const ServerConfig& cfg, std::string* ip, std::string* iface, std::string* err) {
  // An explicit list address wins, then a specific host. Neither case sets *iface.
  if (!cfg.list_ip.empty() || !boundToAll(cfg.host)) {
    *ip = cfg.list_ip.empty() ? cfg.host : cfg.list_ip;
    return true;
  }
  std::vector<NetInterface> all = cfg.interfaces ? cfg.interfaces() : std::vector<NetInterface>{};
  const NetInterface* lan = lanAddress(all);
  if (!lan) {
    if (err)
      *err = "bound to all interfaces (--host " + cfg.host +
             ") but this machine has no network address other than loopback, so nobody else could join; "
             "connect it to a network or give --list-ip ADDR";
    return false;
  }
  *ip = lan->ip;
  *iface = lan->name;
  return true;
}

bool Server::start(std::string* err) {
  if (!chooseListedIp(cfg, &listed_ip_, &listed_iface_, err)) return false;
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
  if (cfg.threads > 1) {
    worker_ = std::thread([this] { workerLoop(); });
    cores_before_ = splitCores(worker_);
  }
  acceptGame();
  if (probe_acc_.is_open()) acceptProbe();
  if (http_acc_.is_open()) acceptHttp();
  if (!cfg.registry.empty()) startRegistry();
  tick_base_ms_ = nowMs();
  last_house_ms_ = tick_base_ms_;
  stats.since_ms = tick_base_ms_;
  stats.cpu_s = cpuSeconds();
  scheduleTick();
  return true;
}

void Server::stop() {
  if (stopped_) return;
  stopped_ = true;
  if (registry_) registry_->stop();
  std::error_code ec;
  game_acc_.close(ec);
  probe_acc_.close(ec);
  http_acc_.close(ec);
  timer_.cancel();
  game_retry_.cancel();
  probe_retry_.cancel();
  http_retry_.cancel();
  auto games = games_;
  for (auto& [id, c] : games) closeGame(c);
  for (SmallPool* pool : {&web_pool_, &probe_pool_}) {
    auto smalls = pool->conns;
    for (auto& [id, c] : smalls) closeSmall(c);
  }
  status_waiting_.clear();
}

// A read within the last three rounds; older, the registry is out of reach and the list falls back to
// what this server knows by itself.
bool Server::registryFresh() const {
  if (!registry_ || !registry_->watch || registry_->live_ms <= 0) return false;
  double now = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now().time_since_epoch()).count();
  return now - registry_->live_ms < 1500;
}

void Server::startRegistry() {
  RegistryConfig rc;
  rc.endpoints = cfg.registry;
  rc.prefix = cfg.registry_prefix;
  registry_ = std::make_unique<Registry>(io_, rc);
  registry_->watch = http_acc_.is_open();
  registry_->publish = [this] {
    RegistryEntry e;
    e.ip = listed_ip_;
    e.port = game_port_;
    e.cluster = cfg.cluster;
    e.players = static_cast<int>(players_live.load());
    e.max_players = static_cast<int>(cfg.max_clients);
    e.weight = liveWeight(cfg.load, players_live.load(), cfg.max_clients);
    e.ticks_late = ticks_late;
    e.ticks_skipped = steps_late;
    e.tick_ms = stats.ticks > 0 ? stats.tick_ms / static_cast<double>(stats.ticks) : 0;
    return e;
  };
  registry_->start();
}

std::string Server::serversTxt() const {
  std::vector<ListedServer> entries;
  if (registryFresh()) {
    for (const RegistryEntry& e : registry_->live) entries.push_back({e.ip, e.port, e.weight, e.cluster});
  } else if (cfg.live_entries) cfg.live_entries(entries);
  else entries.push_back({listed_ip_, game_port_, cfg.load, cfg.cluster});
  for (const auto& e : cfg.extra_entries) entries.push_back(e);
  return encodeServerList(entries, true, cfg.list_step);
}

// ---- game service ----

void Server::rearm(asio::steady_timer& t, const std::error_code& ec, void (Server::*again)()) {
  // Out of descriptors the connection waits in the backlog; trying again at once would spin.
  if (!ec || ec == asio::error::connection_aborted || cfg.accept_backoff_ms <= 0) {
    (this->*again)();
    return;
  }
  // Reached on lasting errors such as a full descriptor table. When stop() cancels the wait, e is
  // set and the chain of accepts ends.
  t.expires_after(std::chrono::milliseconds(cfg.accept_backoff_ms));
  t.async_wait([this, again](std::error_code e) {
    if (!e && !stopped_) (this->*again)();
  });
}

// One accept is outstanding at a time: the handler admits the connection, then rearm calls back
// here.
void Server::acceptGame() {
  auto c = std::make_shared<GameConn>(io_);
  game_acc_.async_accept(c->sock, [this, c](std::error_code ec) {
    if (stopped_) return;
    if (!ec) admitGame(c);
    rearm(game_retry_, ec, &Server::acceptGame);
  });
}

void Server::admitGame(const std::shared_ptr<GameConn>& c) {
  std::error_code e2;
  // Fails if the peer has already gone, in which case there is nothing to admit.
  auto ep = c->sock.remote_endpoint(e2);
  if (e2) {
    c->sock.close(e2);
    return;
  }
  c->addr = ep.address().to_string();
  size_t& mine = pending_by_addr_[c->addr];
  if (mine >= cfg.max_pending_per_address) {
    // The lookup above creates an entry at 0. With a cap of 0 it has to go again, or each refused
    // address would stay in the map.
    if (mine == 0) pending_by_addr_.erase(c->addr);
    c->sock.close(e2);
    return;
  }
  // A full waiting room makes way for the newcomer: a player logs in within a round trip,
  // a socket that holds a place without logging in is the one that has waited longest.
  while (!pending_.empty() && pending_.size() >= cfg.max_pending) {
    // Relies on pending_ being in id order: ids only rise, so the first is the oldest. Either
    // branch takes one id out of pending_, so the loop ends.
    auto it = games_.find(*pending_.begin());
    if (it == games_.end()) pending_.erase(pending_.begin());
    else closeGame(it->second);
  }
  // With no waiting room allowed the loop above stops at an empty set, so the newcomer is refused
  // here.
  if (cfg.max_pending == 0) {
    c->sock.close(e2);
    return;
  }
  c->sock.set_option(tcp::no_delay(true), e2);
  if (cfg.game_sndbuf > 0) c->sock.set_option(asio::socket_base::send_buffer_size(cfg.game_sndbuf), e2);
  // Writes go straight to the descriptor from whichever thread handles the client's tick.
  c->sock.native_non_blocking(true, e2);
  c->id = next_conn_++;
  // The index also staggers the clients in runShare, so that their writes fall on different ticks.
  c->view.index = c->id;
  c->opened_ms = c->last_rx_ms = nowMs();
  games_[c->id] = c;
  pending_.insert(c->id);
  // Looked up afresh instead of through mine: evicting a connection from the same address may have
  // erased that entry and left the reference dangling.
  ++pending_by_addr_[c->addr];
  readGame(c);
}

// Keeps each address's count equal to its connections in pending_. Both login and closing call it;
// the second call finds no id and does nothing, so nothing is counted down twice.
void Server::forgetPending(GameConn& c) {
  if (!pending_.erase(c.id)) return;
  auto it = pending_by_addr_.find(c.addr);
  if (it != pending_by_addr_.end() && --it->second == 0) pending_by_addr_.erase(it);
}

// Writes what the kernel takes without blocking; the rest waits for the next try. Safe on
// several threads at once for different clients: it touches only c and its descriptor.
static bool writeOut(GameConn& c) {
  if (!c.view.out.empty() && c.ws) {
    // The frames a batch holds go out as one binary message.
    ws::appendFrame(c.unsent, ws::kBinary, c.view.out.data(), c.view.out.size());
    c.view.out.clear();
  } else if (!c.view.out.empty()) {
    if (c.unsent_at == c.unsent.size()) {
      c.unsent.swap(c.view.out);
      c.unsent_at = 0;
    } else {
      c.unsent.insert(c.unsent.end(), c.view.out.begin(), c.view.out.end());
    }
    c.view.out.clear();
  }
  const int fd = c.sock.native_handle();
  while (c.unsent_at < c.unsent.size()) {
    ssize_t n = ::send(fd, c.unsent.data() + c.unsent_at, c.unsent.size() - c.unsent_at, MSG_NOSIGNAL | MSG_DONTWAIT);
    if (n > 0) {
      c.unsent_at += static_cast<size_t>(n);
      c.bytes_out += static_cast<size_t>(n);
    }
    else if (n < 0 && errno == EINTR) continue;
    else if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) break;
    else return false;
  }
  if (c.unsent_at == c.unsent.size()) {
    c.unsent.clear();
    c.unsent_at = 0;
  } else if (c.unsent_at > (64 << 10) && c.unsent_at * 2 > c.unsent.size()) {
    c.unsent.erase(c.unsent.begin(), c.unsent.begin() + static_cast<long>(c.unsent_at));
    c.unsent_at = 0;
  }
  return true;
}

bool Server::batchDueSoon(const GameConn& c) const {
  const int batch = std::max(1, cfg.batch_ticks);
  if (c.local || (world.tick + 1 + c.view.index) % batch != 0) return false;
  return tick_base_ms_ + static_cast<double>(world.tick + 1) * kTickMs - nowMs() <= kFoldPongMs;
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
    // A ping's answer is written at once, not with the batch, so the player's ping time is ours
    // to the millisecond, unless the client's batch goes out within 2 ms anyway: then it rides along,
    // one write instead of two. Reads run only while no tick is being shared out.
    if ((!c->view.out.empty() || c->unsent_at < c->unsent.size()) && !batchDueSoon(*c) && !writeOut(*c)) {
      closeGame(c);
      return;
    }
    readGame(c);
  });
}

bool Server::receiveGame(GameConn& c, const uint8_t* data, size_t n) {
  c.last_rx_ms = nowMs();
  if (!c.sniffed && n > 0) {
    c.sniffed = true;
    if (ws::looksLikeUpgrade(data[0])) c.ws = std::make_unique<WsLink>();
  }
  bool ok = true;
  if (c.ws) {
    ok = wsReceive(*c.ws, data, n, c.last_rx_ms, c.unsent,
                   [&](const uint8_t* p, size_t len) { return receiveGameFrames(c, p, len); });
    if (!ok) {
      // The close goes out as far as the socket takes it at once; no more game data after it.
      c.view.out.clear();
      if (!c.local) writeOut(c);
    }
  } else {
    ok = receiveGameFrames(c, data, n);
  }
  // A client that sends faster than it reads is dropped here too, not only at the tick.
  return ok && !c.closed && c.view.out.size() + c.unsent.size() - c.unsent_at <= cfg.max_queue;
}

bool Server::receiveGameFrames(GameConn& c, const uint8_t* data, size_t n) {
  return c.fr.feed(data, n, [&](const uint8_t* p, size_t len) { return onGameFrame(c, p, len); });
}

// Skips admitGame, so the waiting room limits don't apply. As it is never in pending_, it counts
// towards max_clients even before it logs in.
int Server::openLocalGame() {
  auto c = std::make_shared<GameConn>(io_);
  c->id = next_conn_++;
  c->view.index = c->id;
  c->opened_ms = c->last_rx_ms = nowMs();
  c->local = true;
  games_[c->id] = c;
  return c->id;
}

// Hands over all output since the last call, including what ticks produced, as runShare doesn't
// write for local clients. With a null sent the bytes are discarded. Output is passed on even when
// the input gets the client closed.
bool Server::feedLocalGame(int id, const uint8_t* data, size_t n, Bytes* sent) {
  auto it = games_.find(id);
  if (it == games_.end()) return false;
  // An owning copy, since closeGame erases the map's entry.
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

// The first frame: a login, taken now or, past the tick's budget, at a later tick.
bool Server::onLogin(GameConn& c, const uint8_t* p, size_t n, double now) {
  if (!c.deferred_login.empty()) return true;  // nothing comes before the answer to a login
  Login l = parseLogin(p, n);
  if (!l.ok) return false;
  // A burst of logins is spread over ticks, so it cannot stall the world.
  if (!c.local && logins_this_tick_ >= cfg.logins_per_tick) {
    c.deferred_login.assign(p, p + n);
    deferred_logins_.push_back(c.id);
    return true;
  }
  ++logins_this_tick_;
  if (games_.size() - pending_.size() >= cfg.max_clients) return false;
  std::string nick = gdnm(filter, l.nick) ? l.nick : std::string();
  Snake* s = world.spawnPlayer(nick, l.skin, c.id);
  if (!s) return false;
  c.logged_in = true;
  forgetPending(c);
  viewerJoin(world, c.view, *s, now);
  // The client answers the setup message with the narrow prefix too.
  c.fr.width = c.view.width;
  return true;
}

bool Server::onGameFrame(GameConn& c, const uint8_t* p, size_t n) {
  double now = nowMs();
  if (!c.logged_in) return onLogin(c, p, n, now);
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

// Unsent bytes of a client: ours and those in the kernel's send queue.
static size_t backlog(GameConn& c) {
  size_t n = c.view.out.size() + c.unsent.size() - c.unsent_at;
#ifdef SIOCOUTQ
  int q = 0;
  // For TCP this count includes bytes sent but not yet acknowledged, so a peer that stops reading
  // shows up here. Where the call fails, only our own bytes count.
  if (::ioctl(c.sock.native_handle(), SIOCOUTQ, &q) == 0 && q > 0) n += static_cast<size_t>(q);
#endif
  return n;
}

void Server::closeGame(const std::shared_ptr<GameConn>& c) {
  if (c->closed) return;
  c->closed = true;
  std::error_code ec;
  c->sock.shutdown(tcp::socket::shutdown_both, ec);
  c->sock.close(ec);
  // The snake isn't removed here; its id is queued for the world. A negative id means the client
  // never joined.
  if (c->view.snake_id >= 0) world.kill_requests.push_back(c->view.snake_id);
  forgetPending(*c);
  // Kept last: c may be a reference to this very map entry, as when admitGame evicts, and is then
  // invalid afterwards.
  games_.erase(c->id);
}

// ---- probe service and web host ----

SmallPool& Server::poolOf(const SmallConn& c) { return c.http ? web_pool_ : probe_pool_; }

void Server::admitSmall(SmallPool& pool, const std::shared_ptr<SmallConn>& c) {
  std::error_code ec;
  auto ep = c->sock.remote_endpoint(ec);
  if (ec || pool.max == 0 || pool.per_address == 0) {
    c->sock.close(ec);
    return;
  }
  c->addr = ep.address().to_string();
  // The newcomer always gets in: an address at its cap gives up its own longest-held socket, a full
  // pool its longest-held one. A flood from one address only ever pushes out itself.
  auto mine = pool.by_addr.find(c->addr);
  if (mine != pool.by_addr.end() && mine->second.size() >= pool.per_address) {
    auto it = pool.conns.find(*mine->second.begin());
    if (it != pool.conns.end()) closeSmall(std::shared_ptr<SmallConn>(it->second));
  }
  while (pool.conns.size() >= pool.max) closeSmall(std::shared_ptr<SmallConn>(pool.conns.begin()->second));
  c->id = next_conn_++;
  c->opened_ms = c->last_rx_ms = c->last_tx_ms = nowMs();
  pool.conns[c->id] = c;
  pool.by_addr[c->addr].insert(c->id);
  readSmall(c);
}

void Server::acceptProbe() {
  auto c = std::make_shared<SmallConn>(io_);
  probe_acc_.async_accept(c->sock, [this, c](std::error_code ec) {
    if (stopped_) return;
    if (!ec) {
      c->fr.max_frame = 64;
      std::error_code e2;
      c->sock.set_option(tcp::no_delay(true), e2);
      admitSmall(probe_pool_, c);
    }
    rearm(probe_retry_, ec, &Server::acceptProbe);
  });
}

void Server::acceptHttp() {
  auto c = std::make_shared<SmallConn>(io_);
  http_acc_.async_accept(c->sock, [this, c](std::error_code ec) {
    if (stopped_) return;
    if (!ec) {
      c->http = true;
      admitSmall(web_pool_, c);
    }
    rearm(http_retry_, ec, &Server::acceptHttp);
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
      onHttpBytes(c, n);
      return;
    }
    if (!onProbeBytes(*c, c->rbuf.data(), n)) c->close_after_write = true;
    writeSmall(c);
    if (!c->close_after_write) readSmall(c);
  });
}

void Server::onHttpBytes(const std::shared_ptr<SmallConn>& c, size_t n) {
  c->req.append(reinterpret_cast<const char*>(c->rbuf.data()), n);
  size_t end = c->req.find("\r\n\r\n");
  if (end == std::string::npos) end = c->req.find("\n\n");
  if (end == std::string::npos) {
    if (c->req.size() > 8192) closeSmall(c);
    else readSmall(c);
    return;
  }
  c->answered = true;
  c->last_tx_ms = nowMs();
  if (!answerPlay(*c) && !answerStatus(c)) {
    std::string resp = httpResponse(c->req, serversTxt(), cfg.filters_text);
    c->out.assign(resp.begin(), resp.end());
  }
  c->close_after_write = true;
  writeSmall(c);
}

// Every one-byte frame 112 is answered with the same frame; over WebSocket, the answers to one
// message go back in one message.
bool Server::onProbeBytes(SmallConn& c, const uint8_t* data, size_t n) {
  auto probes = [&c](const uint8_t* d, size_t len, Bytes& out) {
    return c.fr.feed(d, len, [&](const uint8_t* p, size_t plen) {
      if (plen == 1 && p[0] == 112) {
        const uint8_t pong = 112;
        appendFrame(out, 4, &pong, 1);
      }
      return out.size() < 4096;
    });
  };
  if (!c.sniffed && n > 0) {
    c.sniffed = true;
    if (ws::looksLikeUpgrade(data[0])) c.ws = std::make_unique<WsLink>();
  }
  if (!c.ws) return probes(data, n, c.out);
  return c.out.size() < 4096 && wsReceive(*c.ws, data, n, nowMs(), c.out, [&](const uint8_t* p, size_t len) {
    Bytes answer;
    bool ok = probes(p, len, answer);
    if (!answer.empty()) ws::appendFrame(c.out, ws::kBinary, answer.data(), answer.size());
    return ok;
  });
}

void Server::writeSmall(const std::shared_ptr<SmallConn>& c) {
  if (c->closed || c->writing) return;
  if (c->wsent >= c->wbuf.size() + c->wtail.size()) {
    if (c->out.empty() && c->tail.size() == 0) {
      if (c->close_after_write && !c->parked) closeSmall(c);
      return;
    }
    c->wbuf.swap(c->out);
    c->out.clear();
    c->wtail = c->tail;
    c->wtail_owner = std::move(c->tail_owner);
    c->tail = asio::const_buffer();
    c->wsent = 0;
  }
  std::array<asio::const_buffer, 2> bufs;
  if (c->wsent < c->wbuf.size()) bufs = {asio::buffer(c->wbuf) + c->wsent, c->wtail};
  else bufs = {c->wtail + (c->wsent - c->wbuf.size()), asio::const_buffer()};
  c->writing = true;
  // Written piece by piece, so that a peer that stops taking the answer is seen and let go.
  c->sock.async_write_some(bufs, [this, c](std::error_code ec, size_t n) {
    c->writing = false;
    if (c->closed) return;
    if (ec) {
      closeSmall(c);
      return;
    }
    c->wsent += n;
    if (n > 0) c->last_tx_ms = nowMs();
    if (c->wsent >= c->wbuf.size() + c->wtail.size()) {
      c->wbuf.clear();
      c->wtail = asio::const_buffer();
      c->wtail_owner.reset();
      c->wsent = 0;
    }
    writeSmall(c);
  });
}

void Server::closeSmall(const std::shared_ptr<SmallConn>& conn) {
  auto c = conn;  // conn may be the pool's own, which goes below
  if (!c || c->closed) return;
  c->closed = true;
  std::error_code ec;
  c->sock.shutdown(tcp::socket::shutdown_both, ec);
  c->sock.close(ec);
  if (c->parked) {
    // Its place among the held status requests goes to the next one.
    auto& w = status_waiting_;
    w.erase(std::remove(w.begin(), w.end(), c), w.end());
  }
  SmallPool& pool = poolOf(*c);
  pool.conns.erase(c->id);
  auto it = pool.by_addr.find(c->addr);
  if (it != pool.by_addr.end()) {
    it->second.erase(c->id);
    if (it->second.empty()) pool.by_addr.erase(it);
  }
}

// For "GET /servers.txt?x=1 HTTP/1.1" the spaces are at 3 and 20, giving "GET" and the 16
// characters from 4, cut at the question mark to "/servers.txt". Without a second space the path
// is empty, which ends as a 404.
static void requestLine(const std::string& request, std::string* method, std::string* path) {
  size_t sp1 = request.find(' ');
  size_t sp2 = sp1 == std::string::npos ? std::string::npos : request.find(' ', sp1 + 1);
  *method = sp1 == std::string::npos ? std::string() : request.substr(0, sp1);
  *path = sp2 == std::string::npos ? std::string() : request.substr(sp1 + 1, sp2 - sp1 - 1);
  size_t q = path->find('?');
  if (q != std::string::npos) path->resize(q);
}

static bool readOnly(const std::string& method) { return method == "GET" || method == "HEAD"; }

std::string httpResponse(const std::string& request, const std::string& servers, const std::string& filters) {
  std::string method, path;
  requestLine(request, &method, &path);
  if (!readOnly(method)) {
    static const std::string kNo = "method not allowed\n";
    return "HTTP/1.1 405 Method Not Allowed\r\nAllow: GET, HEAD\r\nContent-Type: text/plain; charset=utf-8\r\n"
           "Content-Length: " + std::to_string(kNo.size()) + "\r\nConnection: close\r\n\r\n" + kNo;
  }
  const std::string* body = nullptr;
  if (path == "/servers.txt") body = &servers;
  else if (path == "/filters.txt") body = &filters;
  std::string status = body ? "200 OK" : "404 Not Found";
  std::string text = body ? *body : std::string("not found\n");
  std::string r = "HTTP/1.1 " + status + "\r\nContent-Type: text/plain; charset=utf-8\r\nContent-Length: " +
                  std::to_string(text.size()) + "\r\nCache-Control: no-cache\r\nConnection: close\r\n\r\n";
  // HEAD gets the same headers, Content-Length of the full body included, but no body.
  if (method != "HEAD") r += text;
  return r;
}

// The browser build of the game.
bool Server::answerPlay(SmallConn& c) {
  std::string method, path;
  requestLine(c.req, &method, &path);
  WebAnswer a;
  if (!readOnly(method) || !web_root_.answer(path, c.req, method == "HEAD", &a)) return false;
  c.out.assign(a.head.begin(), a.head.end());
  if (a.body) {
    c.tail = asio::buffer(*a.body);
    c.tail_owner = std::move(a.body);
  }
  return true;
}

// The page and the status ride on the web host; the two files the client downloads stay in httpResponse.
bool Server::answerStatus(const std::shared_ptr<SmallConn>& c) {
  std::string method, path;
  requestLine(c->req, &method, &path);
  if (!readOnly(method)) return false;
  bool head_only = method == "HEAD";
  if (path == "/status.json") {
    // Pollers that ask as fast as they can are held to the pace of the status, so they cannot crowd out
    // the client's downloads on this one thread.
    bool fresh = status_.json && nowMs() - status_.built_ms < kStatusEveryMs;
    if (fresh && status_waiting_.size() < kStatusMaxWaiting) {
      c->head_only = head_only;
      c->parked = true;
      status_waiting_.push_back(c);
    } else {
      sendStatus(*c, head_only);
    }
    return true;
  }
  const WebFile* f = statusPageFile(path);
  if (!f) return false;
  std::string head = httpHead("200 OK", f->type, f->body.size(), true);
  c->out.assign(head.begin(), head.end());
  if (!head_only) c->tail = asio::buffer(f->body.data(), f->body.size());
  return true;
}

// Prepares the answer but doesn't send it; the caller follows with writeSmall.
void Server::sendStatus(SmallConn& c, bool head_only) {
  auto json = statusJson();
  std::string head = httpHead("200 OK", "application/json", json->size(), false);
  c.out.assign(head.begin(), head.end());
  if (!head_only) {
    c.tail = asio::buffer(*json);
    // Moving the pointer leaves the string where it is, so the buffer taken above stays valid.
    c.tail_owner = std::move(json);
  }
}

void Server::answerWaiting() {
  auto waiting = std::move(status_waiting_);
  status_waiting_.clear();
  for (auto& c : waiting) {
    if (c->closed) continue;
    c->parked = false;
    sendStatus(*c, c->head_only);
    writeSmall(c);
  }
}

std::shared_ptr<const std::string> Server::statusJson() {
  double now = nowMs();
  if (!status_.json || now - status_.built_ms >= kStatusEveryMs) {
    StatusHost h;
    h.uptime_ms = h.now_ms = now;
    h.protocol = cfg.protocol;
    h.ticks_skipped = steps_late;
    h.ticks_late = ticks_late;
    h.map = cfg.status_map;
    if (registryFresh()) h.servers = &registry_->live;
    h.connected = games_.size();
    h.pre_login = pending_.size();
    status_.json = std::make_shared<const std::string>(buildStatusJson(world, status_stats, h));
    status_.built_ms = now;
  }
  return status_.json;
}

// ---- the tick ----

void Server::scheduleTick() {
  if (stopped_) return;
  // Counted from the base, not from now, so late wake-ups don't add up to drift. A time already
  // past fires at once.
  double next = tick_base_ms_ + (world.tick + 1) * kTickMs;
  auto at = t0_ + std::chrono::microseconds(static_cast<int64_t>(next * 1000));
  timer_.expires_at(at);
  timer_.async_wait([this](std::error_code ec) {
    if (ec || stopped_) return;
    onTick();
  });
}

int Server::livePlayers() const {
  int n = 0;
  for (auto& s : world.snakes) n += !s->bot && !s->dead;
  return n;
}

void Server::logStats(double now) {
  double cpu = cpuSeconds();
  double span = now - stats.since_ms;
  int64_t t = std::max<int64_t>(1, stats.ticks);
  std::fprintf(stderr,
               "vormel_server stats: %sclients=%zu players=%d ticks=%lld late=%lld skipped=%lld step_ms_avg=%.3f step_ms_max=%.3f "
               "tick_ms_avg=%.3f tick_ms_max=%.3f cpu_pct=%.1f\n",
               world_label.c_str(), games_.size(), livePlayers(), static_cast<long long>(stats.ticks),
               static_cast<long long>(stats.late), static_cast<long long>(stats.skipped),
               stats.step_ms / t, stats.step_max_ms, stats.tick_ms / t, stats.tick_max_ms,
               span > 0 ? (cpu - stats.cpu_s) * 1e5 / span : 0.0);
  std::fflush(stderr);
  stats = TickStats{};
  stats.since_ms = now;
  stats.cpu_s = cpu;
}

// The logins left over from the last ticks, oldest first, within this tick's budget.
void Server::takeDeferredLogins() {
  logins_this_tick_ = 0;
  while (!deferred_logins_.empty() && logins_this_tick_ < cfg.logins_per_tick) {
    auto it = games_.find(deferred_logins_.front());
    deferred_logins_.pop_front();
    if (it == games_.end() || it->second->closed) continue;
    std::shared_ptr<GameConn> c = it->second;
    Bytes login = std::move(c->deferred_login);
    c->deferred_login.clear();
    if (!onGameFrame(*c, login.data(), login.size()) || (!c->view.out.empty() && !writeOut(*c))) closeGame(c);
  }
}

void Server::onTick() {
  takeDeferredLogins();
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
    stats.skipped += due - world.tick;
    tick_base_ms_ += (due - world.tick) * kTickMs;
  }
  if (now - last_house_ms_ >= 500) {
    last_house_ms_ = now;
    housekeeping(now);
  }
  if (n > 0) {
    double ms = nowMs() - now;
    stats.tick_ms += ms;
    stats.tick_max_ms = std::max(stats.tick_max_ms, ms);
    for (int i = 0; i < n; ++i) status_stats.addTick(ms / n);  // the wake-up's work, shared by its ticks
  }
  if (!status_waiting_.empty() && nowMs() - status_.built_ms >= kStatusEveryMs) answerWaiting();
  if (cfg.stats_every_s > 0 && now - stats.since_ms >= cfg.stats_every_s * 1000) logStats(now);
  scheduleTick();
}

void Server::stepOnce(double now) {
  world.wall_day = std::chrono::duration_cast<std::chrono::hours>(
                       std::chrono::system_clock::now().time_since_epoch()).count() / 24;
  double t = nowMs();
  // Late: the tick starts more than half a period after its time, which a skip count alone hides.
  if (t - (tick_base_ms_ + (world.tick + 1) * kTickMs) > kTickMs / 2.0) {
    ++stats.late;
    ++ticks_late;
  }
  world.step();
  double ms = nowMs() - t;
  ++stats.ticks;
  stats.step_ms += ms;
  stats.step_max_ms = std::max(stats.step_max_ms, ms);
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
  updateClients(now);
}

void Server::updateClients(double now) {
  area_.build(world);
  world.boardOrder();
  work_.clear();
  for (auto& [id, c] : games_)
    if (c->logged_in) work_.push_back(c.get());
  work_ms_ = now;
  players_live.store(work_.size());
  next_work_.store(0);
  bool shared = worker_.joinable() && work_.size() >= cfg.min_shared;
  if (shared) {
    {
      std::lock_guard<std::mutex> lk(mu_);
      ++gen_;
    }
    cv_.notify_one();
  }
  runShare();
  if (shared) {
    std::unique_lock<std::mutex> lk(mu_);
    done_cv_.wait(lk, [this] { return done_gen_ == gen_; });
  }
  std::vector<std::shared_ptr<GameConn>> drop;
  for (GameConn* c : work_) {
    status_stats.msgs_sent += c->view.msgs;
    status_stats.bytes_sent += c->bytes_out;
    c->view.msgs = 0;
    c->bytes_out = 0;
    if (c->failed) drop.push_back(games_[c->id]);
  }
  for (auto& c : drop) closeGame(c);
}

void Server::runShare() {
  // At least 1 keeps the modulo valid. With 3, client 1 writes on ticks 2, 5 and 8, and client 2
  // on 1, 4 and 7.
  const int batch = std::max(1, cfg.batch_ticks);
  for (;;) {
    // The atomic step gives each block of 16 to one thread only, so no client is handled twice. 40
    // clients make blocks from 0, 16 and 32, the last with 8.
    size_t i0 = next_work_.fetch_add(16);
    if (i0 >= work_.size()) return;
    size_t i1 = std::min(work_.size(), i0 + 16);
    for (size_t i = i0; i < i1; ++i) {
      GameConn& c = *work_[i];
      viewerUpdate(world, c.view, work_ms_, (world.tick + c.view.index) % 4 == 0, &area_);
      // Several ticks go out in one write; the time values keep the client's clock right.
      bool due = (world.tick + c.view.index) % batch == 0 || c.unsent_at < c.unsent.size();
      // Checked on every tick, not just when a write is due; leftover bytes also make a write due
      // at once.
      if (c.view.out.size() + c.unsent.size() - c.unsent_at > cfg.max_queue) c.failed = true;
      else if (due && !c.local && !writeOut(c)) c.failed = true;
    }
  }
}

void Server::workerLoop() {
  int64_t seen = 0;
  for (;;) {
    {
      std::unique_lock<std::mutex> lk(mu_);
      // Compares generations instead of trusting the wake-up, so a tick announced before the wait
      // began isn't missed and a spurious wake does nothing.
      cv_.wait(lk, [&] { return quit_ || gen_ != seen; });
      if (quit_) return;
      seen = gen_;
    }
    runShare();
    {
      std::lock_guard<std::mutex> lk(mu_);
      // Written under the mutex after the share is done, so the loop thread sees all the worker's
      // changes once it sees this.
      done_gen_ = seen;
    }
    done_cv_.notify_one();
  }
}

void Server::housekeeping(double now) {
  status_stats.sample(now);
  std::vector<std::shared_ptr<GameConn>> drop;
  for (auto& [id, c] : games_) {
    if (!c->logged_in && now - c->opened_ms > cfg.login_timeout_ms) drop.push_back(c);
    else if (now - c->last_rx_ms > cfg.idle_timeout_ms) drop.push_back(c);
    else if (c->logged_in && backlog(*c) > cfg.max_queue) drop.push_back(c);  // stopped reading
  }
  for (auto& c : drop) closeGame(c);
  std::vector<std::shared_ptr<SmallConn>> sdrop;
  // A request must arrive whole within its time however slowly it trickles in, and its answer must
  // keep moving; a probe needs a slot for a few round trips only.
  for (auto& [id, c] : web_pool_.conns)
    if (c->answered ? now - c->last_tx_ms > cfg.web_stall_ms : now - c->opened_ms > cfg.web_request_ms)
      sdrop.push_back(c);
  for (auto& [id, c] : probe_pool_.conns)
    if (now - c->opened_ms > cfg.probe_life_ms) sdrop.push_back(c);
  for (auto& c : sdrop) closeSmall(c);
}

}  // namespace vormel::srv
