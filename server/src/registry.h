#pragma once
// The live server list across machines, kept in etcd: each game server holds its entry under a lease it
// renews every half second (so a stopped one drops out within about two seconds), and a web host reads
// every entry under the prefix as often, to build /servers.txt from the servers that are alive.
// We speak etcd's v3 JSON gateway over plain HTTP on the server's own event loop: no library, no thread.
#include <asio.hpp>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace vormel::srv {

// One listed server, as it publishes itself.
struct RegistryEntry {
  std::string ip;
  int port = 0, cluster = 0;
  int weight = 0;            // its live room, as /servers.txt weights it
  int players = 0, max_players = 0;
  int64_t ticks_late = 0, ticks_skipped = 0;
  double tick_ms = 0;        // median work time of a tick
};

// "ip port cluster weight players max late skipped tick_ms": what the value of an entry holds.
std::string encodeEntry(const RegistryEntry& e);
// False for a value that is not a well-formed entry (anything may sit under the prefix).
bool decodeEntry(std::string_view v, RegistryEntry& e);

std::string base64(std::string_view s);
std::string unbase64(std::string_view s);  // stops at the first byte outside the alphabet
// The strings of every `"name":"..."` in a JSON text, in order (etcd's answers hold no escapes there).
std::vector<std::string> jsonStrings(std::string_view json, std::string_view name, size_t most = 4096);

struct RegistryConfig {
  std::vector<std::string> endpoints;  // "HOST:PORT" of etcd members; the next is tried when one fails
  std::string prefix = "/vormel/servers/";
  int ttl_s = 2;
  int every_ms = 500;
};

class Registry {
 public:
  Registry(asio::io_context& io, RegistryConfig cfg);
  // What this server publishes, asked for at every renewal; unset: it publishes nothing.
  std::function<RegistryEntry()> publish;
  bool watch = false;  // read every entry (a web host)
  // The entries of the last read, and when it was (ms of the steady clock; 0 never).
  std::vector<RegistryEntry> live;
  double live_ms = 0;
  void start();
  void stop();  // revokes the lease, best effort, and stops renewing

 private:
  struct Call;
  void round();
  void renew();
  void read();
  void post(const std::string& path, const std::string& body, std::function<void(bool, const std::string&)> done);
  void failed();
  asio::io_context& io_;
  RegistryConfig cfg_;
  asio::steady_timer timer_;
  std::string lease_;  // the lease id as etcd writes it; empty: none yet
  size_t endpoint_ = 0;
  bool stopped_ = false;
  int busy_ = 0;  // calls in flight; a round is skipped while the last one has not finished
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);

 public:
  ~Registry() { *alive_ = false; }
};

}  // namespace vormel::srv
