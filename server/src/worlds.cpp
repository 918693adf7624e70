#include "worlds.h"

#include <pthread.h>
#include <sched.h>

#include <algorithm>
#include <cmath>

namespace vormel::srv {

int liveWeight(int load, size_t players, size_t max_clients) {
  if (max_clients == 0) return 0;
  double room = 1 - static_cast<double>(std::min(players, max_clients)) / static_cast<double>(max_clients);
  return static_cast<int>(std::lround(load * room));
}

namespace {

// The cores this process may use, in order.
std::vector<int> allowedCores() {
  cpu_set_t set;
  CPU_ZERO(&set);
  std::vector<int> cores;
  if (sched_getaffinity(0, sizeof set, &set) != 0) return cores;
  for (int i = 0; i < CPU_SETSIZE; ++i)
    if (CPU_ISSET(i, &set)) cores.push_back(i);
  return cores;
}

void pinTo(pthread_t t, int core) {
  cpu_set_t set;
  CPU_ZERO(&set);
  CPU_SET(core, &set);
  pthread_setaffinity_np(t, sizeof set, &set);
}

// World k of n: its own port and seed; only the first answers probes and hosts the web.
ServerConfig worldConfig(const ServerConfig& base, int k, int n) {
  ServerConfig c = base;
  if (base.port > 0) c.port = base.port + k;
  if (base.seed) c.seed = base.seed + static_cast<uint64_t>(k);
  // A world per core: the encoding shares its world's core instead of taking a second one.
  if (n > 1) c.threads = 1;
  if (k > 0) {
    c.probe_port = -1;
    c.http_port = -1;
    c.extra_entries.clear();
  }
  c.world_index = n > 1 ? k : -1;
  return c;
}

}  // namespace

bool Worlds::start(const ServerConfig& base, int n, std::string* err) {
  n = std::max(1, n);
  for (int k = 0; k < n; ++k) {
    ServerConfig c = worldConfig(base, k, n);
    ios.push_back(std::make_unique<asio::io_context>());
    servers.push_back(std::make_unique<Server>(*ios.back(), c));
    if (!servers.back()->start(err)) {
      if (n > 1) *err = "world " + std::to_string(k) + ": " + *err;
      stop();
      return false;
    }
  }
  if (n > 1) listAll();
  std::vector<int> cores = allowedCores();
  pinned = n > 1 && static_cast<int>(cores.size()) >= n;
  for (int k = 1; k < n; ++k) {
    threads.emplace_back([io = ios[k].get()] { io->run(); });
    if (pinned) pinTo(threads.back().native_handle(), cores[k]);
  }
  if (pinned) pinTo(pthread_self(), cores[0]);
  return true;
}

// The first world's web host lists every world with its room as it is now.
void Worlds::listAll() {
  std::vector<Server*> all;
  for (auto& s : servers) all.push_back(s.get());
  servers[0]->cfg.live_entries = [all](std::vector<ListedServer>& out) {
    for (Server* s : all)
      out.push_back({s->listedIp(), s->gamePort(), liveWeight(s->cfg.load, s->players_live.load(), s->cfg.max_clients),
                     s->cfg.cluster});
  };
}

void Worlds::runFirst() {
  if (!ios.empty()) ios[0]->run();
}

void Worlds::stop() {
  for (size_t k = 0; k < servers.size(); ++k) {
    Server* s = servers[k].get();
    asio::post(*ios[k], [s] { s->stop(); });
  }
  for (auto& t : threads)
    if (t.joinable() && t.get_id() != std::this_thread::get_id()) t.join();
  threads.clear();
}

Worlds::~Worlds() { stop(); }

}  // namespace vormel::srv
