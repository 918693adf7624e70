#pragma once
// The three services on one Asio event loop: game, probe and web host.
#include <asio.hpp>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "framing.h"
#include "build_config.h"
#include "net/server_list.h"
#include "net/word_filter.h"
#include "view.h"
#include "world.h"

namespace vormel::srv {

struct ServerConfig {
  std::string host = "127.0.0.1";
  int port = 8481;        // game service; 0 picks a free port
  int probe_port = 81;    // cluster ping probes; 0 picks a free port, -1 turns it off
  bool probe_optional = false;  // a probe port that cannot be had only warns
  int http_port = 8480;   // web host; 0 picks a free port, -1 turns it off
  int protocol = 8;
  int bots = 20;
  uint64_t seed = 0;      // 0: from the clock
  int arena_radius = 16384;
  int food = 7;           // pellets per sector the arena keeps topped up
  std::string filters_text;  // served as /filters.txt and used on nicknames
  std::string list_ip;       // address published in /servers.txt (default: host)
  int load = 100;            // published load count
  int cluster = 0;
  std::vector<ListedServer> extra_entries;
  int list_step = VORMEL_LIST_STEP;  // the build setting shared with the client
  size_t max_queue = 1 << 20;    // bytes waiting for one client before it is dropped
  size_t max_clients = 1024;
  int game_sndbuf = 0;           // socket send buffer of game connections (0: the system's)
  double login_timeout_ms = 5000;
  double idle_timeout_ms = 30000;
};

std::string defaultFilters();

struct GameConn;
struct SmallConn;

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
  size_t clientCount() const { return games_.size(); }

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

 private:
  double nowMs() const;
  void acceptGame();
  void acceptProbe();
  void acceptHttp();
  void readGame(const std::shared_ptr<GameConn>& c);
  bool onGameFrame(GameConn& c, const uint8_t* p, size_t n);
  void flushGame(const std::shared_ptr<GameConn>& c);
  void closeGame(const std::shared_ptr<GameConn>& c);
  void readSmall(const std::shared_ptr<SmallConn>& c);
  void writeSmall(const std::shared_ptr<SmallConn>& c);
  void closeSmall(const std::shared_ptr<SmallConn>& c);
  bool receiveGame(GameConn& c, const uint8_t* data, size_t n);
  void scheduleTick();
  void onTick();
  void housekeeping(double now);

  asio::io_context& io_;
  asio::ip::tcp::acceptor game_acc_, probe_acc_, http_acc_;
  asio::steady_timer timer_;
  std::chrono::steady_clock::time_point t0_;
  double tick_base_ms_ = 0;
  double last_house_ms_ = 0;
  int game_port_ = 0, probe_port_ = 0, http_port_ = 0;
  int next_conn_ = 1;
  bool stopped_ = false;
  std::map<int, std::shared_ptr<GameConn>> games_;
  std::map<int, std::shared_ptr<SmallConn>> smalls_;
};

// The answer of the web host to one request (head and body), by path.
std::string httpResponse(const std::string& request, const std::string& servers, const std::string& filters);

}  // namespace vormel::srv
