#pragma once
// The three services on one Asio event loop: game, probe and web host.
#include <asio.hpp>
#include <atomic>
#include <condition_variable>
#include <deque>
#include <map>
#include <functional>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "build_config.h"
#include "framing.h"
#include "lan.h"
#include "proto/server_list.h"
#include "rules/word_filter.h"
#include "registry.h"
#include "status.h"
#include "view.h"
#include "web_root.h"
#include "world.h"

namespace vormel::srv {

struct ServerConfig {
  std::string host = "127.0.0.1";
  int port = 8481;        // game service; 0 picks a free port
  int probe_port = 81;    // cluster ping probes; 0 picks a free port, -1 turns it off
  bool probe_optional = false;  // a probe port that cannot be had only warns
  int http_port = 8480;   // web host; 0 picks a free port, -1 turns it off
  int protocol = 8;
  int bots = -1;          // -1: kDefaultPopulation, each player taking one's place down to kMinBots
  uint64_t seed = 0;      // 0: from the clock
  int arena_radius = 0;   // 0: from the population, at the density of a full server
  int food = 7;           // pellets per sector the arena keeps topped up
  std::string filters_text;  // served as /filters.txt and used on nicknames
  std::string list_ip;       // address published in /servers.txt (default: host, or the LAN address)
  // Where a server bound to all interfaces finds its own address.
  std::function<std::vector<NetInterface>()> interfaces = machineInterfaces;
  StatusMap status_map = StatusMap::kOn;  // what the status page shows of where snakes are
  // Set when several worlds run in one process: the entries of every world, with their live weights,
  // in place of this server's own entry in /servers.txt. Called on this server's thread.
  std::function<void(std::vector<ListedServer>&)> live_entries;
  // etcd members ("HOST:PORT") this server registers with, and reads the live list from when it hosts the
  // web; none: the list is this server and the --list-entry flags.
  std::vector<std::string> registry;
  std::string registry_prefix = "/vormel/servers/";
  int world_index = -1;
  int logins_per_tick = 8;  // logins taken in one tick; more wait for the next (1,000 a second)  // this world's number when there are several (for the log); -1 when alone
  int load = 100;            // published load count
  int cluster = 0;
  std::vector<ListedServer> extra_entries;
  int list_step = VORMEL_LIST_STEP;  // the build setting shared with the client
  // Bytes waiting for one client, the kernel's send queue included, before it is dropped.
  size_t max_queue = 1 << 20;
  size_t max_clients = 1024;     // players in the game
  // Connections that have not logged in yet count apart from the players, so sockets that
  // never log in cannot lock players out. When the pending cap is reached, the oldest goes.
  size_t max_pending = 128;
  size_t max_pending_per_address = 16;
  int accept_backoff_ms = 100;   // pause after a failed accept (out of descriptors)
  int batch_ticks = 4;           // a client's messages go out every this many ticks; answers at the next
  int threads = 2;               // threads that encode and send the clients' messages
  size_t min_shared = 64;        // fewer logged-in clients than this are not worth a second thread
  int game_sndbuf = 0;           // socket send buffer of game connections (0: the system's)
  double login_timeout_ms = 5000;
  double idle_timeout_ms = 30000;
  // The web host and the probe service each have their own pool. A full pool, or an address at its
  // cap, makes way for the newcomer by dropping its longest-held socket, so a flood of idle sockets
  // from one address can hold neither service.
  size_t max_web = 256;
  size_t max_web_per_address = 64;  // as many as the status requests held at once
  size_t max_probes = 256;
  size_t max_probes_per_address = 32;
  double web_request_ms = 3000;  // a request must have arrived whole this long after the connection
  double web_stall_ms = 10000;   // an answer the peer takes nothing of for this long is given up
  double probe_life_ms = 3000;   // a probe connection's whole life: a few pings, a handshake at most
  std::string web_root;          // the browser build served at /play/; empty: none
  double stats_every_s = 60;     // how often the tick figures are logged; 0: never
  // Milliseconds since the start, read by every thread; empty: the steady clock. A test sets its own
  // to put the time-outs' edges where it wants them.
  std::function<double()> clock;
};

// Tick figures since the last log line.
struct TickStats {
  int64_t ticks = 0, skipped = 0, late = 0;
  double step_ms = 0, step_max_ms = 0;  // the world step alone
  double tick_ms = 0, tick_max_ms = 0;  // step, every client's messages and the writes
  double since_ms = 0;
  double cpu_s = 0;                     // process CPU time at since_ms
};

std::string defaultFilters();

struct GameConn;
struct SmallConn;

// The web host's or the probe service's open connections, by id (so oldest first), and by address.
struct SmallPool {
  size_t max = 256, per_address = 32;
  std::map<int, std::shared_ptr<SmallConn>> conns;
  std::map<std::string, std::set<int>> by_addr;
};

class Server {
 public:
  Server(asio::io_context& io, ServerConfig cfg);
  ~Server();
  // Binds the listeners and starts the tick; false with a reason when a port cannot be had.
  bool start(std::string* err);
  void stop();
  int gamePort() const { return game_port_; }
  int probePort() const { return probe_port_; }
  int httpPort() const { return http_port_; }
  std::string serversTxt() const;
  // The address /servers.txt lists, and for a server bound to all interfaces, which one it chose.
  const std::string& listedIp() const { return listed_ip_; }
  const std::string& listedInterface() const { return listed_iface_; }
  size_t clientCount() const { return games_.size(); }
  size_t pendingCount() const { return pending_.size(); }
  size_t webCount() const { return web_pool_.conns.size(); }
  size_t probeCount() const { return probe_pool_.conns.size(); }

  // A game connection with no socket: bytes go in as if received and what the server would send comes
  // back out, through the same frame handling a real client gets. The client-input fuzz target uses it.
  int openLocalGame();
  bool feedLocalGame(int id, const uint8_t* data, size_t n, Bytes* sent = nullptr);  // false: dropped
  void closeLocalGame(int id);
  void stepOnce(double now);  // one world tick and every viewer's update

  ServerConfig cfg;
  World world;
  WordFilters filter;
  int64_t steps_late = 0;   // ticks skipped because the loop fell behind
  int64_t ticks_late = 0;   // ticks that started more than half a period late
  std::string world_label;
  std::unique_ptr<Registry> registry_;
  bool registryFresh() const;
  void startRegistry();
  static constexpr double kFoldPongMs = 2;  // a pong waits for the client's batch at most this long
  bool batchDueSoon(const GameConn& c) const;
  int logins_this_tick_ = 0;
  std::deque<int> deferred_logins_;  // connections whose login waits for a tick with room
  void takeDeferredLogins();
  bool onLogin(GameConn& c, const uint8_t* p, size_t n, double now);  // "world=K " in the stats line when several worlds run
  int livePlayers() const;
  std::atomic<size_t> players_live{0};  // logged-in players, for other threads (the list of several worlds)
  TickStats stats;
  ServerStats status_stats;  // what the status page shows
  // The status document, built at most every kStatusEveryMs however many ask for it.
  std::shared_ptr<const std::string> statusJson();

 private:
  double nowMs() const;
  void acceptGame();
  void acceptProbe();
  void acceptHttp();
  // Re-arms an accept: at once after a refused peer, after a pause when out of descriptors.
  void rearm(asio::steady_timer& t, const std::error_code& ec, void (Server::*again)());
  void admitGame(const std::shared_ptr<GameConn>& c);
  void forgetPending(GameConn& c);
  void readGame(const std::shared_ptr<GameConn>& c);
  bool onGameFrame(GameConn& c, const uint8_t* p, size_t n);
  void closeGame(const std::shared_ptr<GameConn>& c);
  void admitSmall(SmallPool& pool, const std::shared_ptr<SmallConn>& c);
  SmallPool& poolOf(const SmallConn& c);
  void readSmall(const std::shared_ptr<SmallConn>& c);
  void onHttpBytes(const std::shared_ptr<SmallConn>& c, size_t n);
  bool onProbeBytes(SmallConn& c, const uint8_t* data, size_t n);
  void writeSmall(const std::shared_ptr<SmallConn>& c);
  void closeSmall(const std::shared_ptr<SmallConn>& c);
  bool receiveGame(GameConn& c, const uint8_t* data, size_t n);
  bool receiveGameFrames(GameConn& c, const uint8_t* data, size_t n);
  bool answerStatus(const std::shared_ptr<SmallConn>& c);
  bool answerPlay(SmallConn& c);
  void sendStatus(SmallConn& c, bool head_only);
  void answerWaiting();
  void scheduleTick();
  void onTick();
  // Every logged-in client's messages of the tick, encoded and written by all threads.
  void updateClients(double now);
  void runShare();
  void workerLoop();
  void housekeeping(double now);
  void logStats(double now);

  asio::io_context& io_;
  asio::ip::tcp::acceptor game_acc_, probe_acc_, http_acc_;
  asio::steady_timer timer_;
  asio::steady_timer game_retry_, probe_retry_, http_retry_;
  std::chrono::steady_clock::time_point t0_;
  double tick_base_ms_ = 0;
  double last_house_ms_ = 0;
  int game_port_ = 0, probe_port_ = 0, http_port_ = 0;
  std::string listed_ip_, listed_iface_;
  int next_conn_ = 1;
  bool stopped_ = false;
  std::map<int, std::shared_ptr<GameConn>> games_;
  SmallPool web_pool_, probe_pool_;
  WebRoot web_root_;
  StatusCache status_;
  // Status requests that came while the last status was fresh: each is answered with the next one,
  // so a client that asks again at once still gets two answers a second.
  std::vector<std::shared_ptr<SmallConn>> status_waiting_;
  std::set<int> pending_;                 // ids of connections not logged in, oldest first
  std::map<std::string, size_t> pending_by_addr_;
  AreaIndex area_;

  // The tick's share-out: the world is not touched while it runs, and each client is
  // handled by exactly one thread.
  std::vector<GameConn*> work_;
  std::atomic<size_t> next_work_{0};
  double work_ms_ = 0;
  std::thread worker_;
  std::mutex mu_;
  std::condition_variable cv_, done_cv_;
  int64_t gen_ = 0, done_gen_ = 0;
  bool quit_ = false;
  std::vector<int> cores_before_;  // the event loop thread's cores before the split
};

// The answer of the web host to one request (head and body), by path.
std::string httpResponse(const std::string& request, const std::string& servers, const std::string& filters);

}  // namespace vormel::srv
