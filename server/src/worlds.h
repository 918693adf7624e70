#pragma once
// Several worlds in one process, one per core: each its own server on its own event loop and thread,
// on consecutive game ports. The first also answers probes and serves the web host, whose
// /servers.txt lists every world weighted by its live room.
#include <asio.hpp>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "server.h"

namespace vormel::srv {

// The weight a world is listed with: the published load in proportion to the room left for players,
// so a filling world is drawn less often and a full one hardly at all.
int liveWeight(int load, size_t players, size_t max_clients);

struct Worlds {
  std::vector<std::unique_ptr<asio::io_context>> ios;
  std::vector<std::unique_ptr<Server>> servers;
  std::vector<std::thread> threads;
  bool pinned = false;  // whether each world's thread got a core of its own

  // Starts n worlds from `base` (world k: game port base.port + k, or a free port for 0; probes and
  // the web host on world 0 only; seed base.seed + k) and runs worlds 1..n-1 on threads of their own.
  bool start(const ServerConfig& base, int n, std::string* err);
  // Runs world 0 on the calling thread until stop().
  void runFirst();
  // Stops every world and joins their threads; safe from any thread and more than once.
  void stop();
  ~Worlds();

 private:
  void listAll();
};

}  // namespace vormel::srv
