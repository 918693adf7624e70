// vormel_server: game service, probe service and web host on one event loop.
#include <asio.hpp>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>

#include "server.h"
#include "worlds.h"

using namespace vormel::srv;

// Turns the command line into one ServerConfig, starts that many worlds from it and runs until a
// signal or the end of the first world's loop. main reads flags in pairs with their values and
// offers each pair to textOption, then to the numeric flags, then to textFlag; whatever none of
// them takes is an error. Later flags overwrite earlier ones, except --registry and --list-entry,
// which add up. The exit status is 2 for a bad command line, 1 when the worlds cannot start and 0
// otherwise. The ports are printed only after the start, since a port given as 0 is not known
// before it.
static void usage() {
  std::puts(
      "usage: vormel_server [options]\n"
      "  --host ADDR          address to listen on (default 127.0.0.1; 0.0.0.0 = every interface, and\n"
      "                       the machine's own network address goes into the list)\n"
      "  --port N             game service port (default 8481; 0 = any free port)\n"
      "  --probe-port N       ping probe port (default 81; 0 = any free port, -1 = off)\n"
      "  --http-port N        web host port (default 8480; 0 = any free port, -1 = off)\n"
      "  --protocol N         protocol version 2..8 (default 8)\n"
      "  --bots N             computer snakes, always N (default: 50 on an empty server, each player\n"
      "                       taking the place of one, down to 10)\n"
      "  --seed N             random seed (default: from the clock)\n"
      "  --arena-radius N     arena radius, 500..32000 (default: from --bots, or 50, at the density of a\n"
      "                       full server: 50 snakes 6300, 500 snakes 19900)\n"
      "  --food N             pellets per sector the arena is kept at, 0..100 (default 7)\n"
      "  --filters FILE       nickname filter file served as /filters.txt\n"
      "  --list-ip ADDR       address published in /servers.txt (default: --host; for 0.0.0.0 the\n"
      "                       machine's own network address)\n"
      "  --load N             load count published for this server (default 100)\n"
      "  --cluster N          cluster number published for this server (default 0)\n"
      "  --list-entry IP:PORT:LOAD:CLUSTER   one more server in /servers.txt (repeatable)\n"
      "  --max-clients N      players in the game at once (default 1024)\n"
      "  --max-pending N      connections waiting for their login; the oldest makes way (default 128)\n"
      "  --max-per-address N  connections from one address waiting for their login (default 16)\n"
      "  --max-queue BYTES    unsent bytes, the kernel's queue included, before a client is dropped\n"
      "                       (default 1048576)\n"
      "  --threads N          threads that encode and send the clients' messages (default 2)\n"
      "  --batch-ticks N      ticks gathered into one write to a client (default 4; pongs go at once)\n"
      "  --stats-every S      log late and skipped ticks and tick times every S seconds (default 60;\n"
      "                       0 = never)\n"
      "  --worlds N           N worlds in this process, one per core, on consecutive game ports; the\n"
      "                       first answers probes and serves the web host, which lists them all with\n"
      "                       their live room (default 1)\n"
      "  --registry H:P[,H:P] etcd members to register with under a lease (and, with the web host on, to\n"
      "                       build /servers.txt from every live entry); default: no registry\n"
      "  --registry-prefix P  the keys' prefix in the registry (default /vormel/servers/)\n"
      "  --status-map MODE    the status page's map: on, coarse (each snake as the square it is in, a\n"
      "                       sixteenth of the arena wide) or off (no positions at all) (default on)\n"
      "  --web-root DIR       the browser build served at /play/ (default: build/web beside this\n"
      "                       server's build folder, when there is one)");
}

// The options that take a text as it is.
static bool textOption(ServerConfig& cfg, const std::string& a, const char* v) {
  // Picks the field by flag name; nullptr means the flag is not one of these three, and main goes
  // on to the other kinds.
  std::string* to = a == "--host" ? &cfg.host : a == "--list-ip" ? &cfg.list_ip : a == "--web-root" ? &cfg.web_root : nullptr;
  if (to) *to = v;
  return to != nullptr;
}

// Accepts a decimal number only when it fills the whole text, and leaves *out alone on failure.
// "12" gives 12; "12x" fails because parsing stops at the x.
static bool toInt(const char* s, long long* out) {
  char* end = nullptr;
  long long v = std::strtoll(s, &end, 10);
  // An empty text also ends on its terminator, so only end == s tells it from a number.
  if (!end || *end || end == s) return false;
  *out = v;
  return true;
}

// The flags whose values are not numbers: 0 taken, 2 a bad value (said on stderr), -1 not one of them.
static int textFlag(const std::string& a, const char* v, ServerConfig& cfg) {
  if (a == "--status-map") {
    if (parseStatusMap(v, cfg.status_map)) return 0;
    std::fprintf(stderr, "vormel_server: --status-map takes on, coarse or off\n");
    return 2;
  }
  if (a == "--registry") {
    // Members of one etcd cluster, comma separated: the next is tried when one fails.
    std::string list = v;
    // Empty parts are dropped: "a:1,,b:2" gives end 3 and keeps "a:1", then at 4 equals end 4 and
    // adds nothing, then at 5 runs to end 8 and keeps "b:2". at becomes 9, past the size of 8, and
    // the loop ends.
    for (size_t at = 0; at <= list.size();) {
      // After the last comma find returns npos; min turns that into the end of the text, which
      // also keeps end + 1 from wrapping to 0 and looping forever.
      size_t end = std::min(list.find(',', at), list.size());
      if (end > at) cfg.registry.push_back(list.substr(at, end - at));
      at = end + 1;
    }
    return 0;
  }
  if (a == "--registry-prefix") {
    cfg.registry_prefix = v;
    return 0;
  }
  if (a == "--filters") {
    // Binary mode keeps the file's line ends as they are. The file is read once, here, so later
    // edits to it do not reach the config.
    std::ifstream f(v, std::ios::binary);
    if (!f) {
      std::fprintf(stderr, "cannot read %s\n", v);
      return 2;
    }
    std::stringstream ss;
    ss << f.rdbuf();
    cfg.filters_text = ss.str();
    return 0;
  }
  if (a == "--list-entry") {
    vormel::ListedServer e;
    // The 63 in the scan format leaves room for the terminator in these 64 bytes; the two must
    // change together.
    char ip[64] = {0};
    // All four fields must convert. The address takes only digits and dots, so a host name stops
    // the scan at the first field.
    if (std::sscanf(v, "%63[0-9.]:%d:%d:%d", ip, &e.po, &e.ac, &e.clu) != 4) {
      std::fprintf(stderr, "bad --list-entry %s (want IP:PORT:LOAD:CLUSTER)\n", v);
      return 2;
    }
    e.ip = ip;
    cfg.extra_entries.push_back(e);
    return 0;
  }
  return -1;
}

// What a test or an operator reads back: the ports of every world, the listed address, the arena.
static void printStartLines(const Worlds& worlds, const ServerConfig& cfg, int world_count) {
  // The ports come from each server rather than from cfg, so a port asked for as 0 is shown as the
  // one in use. The first world has no label, the next is " world 1".
  for (size_t k = 0; k < worlds.servers.size(); ++k) {
    const Server& w = *worlds.servers[k];
    std::string label = k ? " world " + std::to_string(k) : std::string();
    std::printf("vormel_server%s listening on %s: game %d probe %d http %d protocol %d\n", label.c_str(),
                cfg.host.c_str(), w.gamePort(), w.probePort(), w.httpPort(), w.cfg.protocol);
  }
  // Needs at least one world, so this function is called only after a successful start.
  const Server& server = *worlds.servers[0];
  if (!server.listedInterface().empty())
    std::printf("vormel_server lists %s (%s) in /servers.txt: players on the network join there\n",
                server.listedIp().c_str(), server.listedInterface().c_str());
  std::printf("vormel_server arena radius %d, %d computer snakes%s\n", server.world.p.grd, server.world.bots_wanted,
              server.world.bots_make_way ? " on an empty server, each player taking the place of one" : "");
  if (world_count > 1)
    std::printf("vormel_server %d worlds, %s\n", world_count,
                worlds.pinned ? "each on a core of its own" : "not pinned (fewer allowed cores than worlds)");
}

int main(int argc, char** argv) {
  ServerConfig cfg;
  // Holds only while --probe-port is absent; naming that port, even with its default number,
  // clears it.
  cfg.probe_optional = true;
  // Set before the flags are read, so that --web-root replaces it.
  cfg.web_root = defaultWebRoot();
  int world_count = 1;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    // Tested before a value is demanded, because help is the one flag that stands alone and may be
    // the last argument.
    if (a == "--help" || a == "-h") {
      usage();
      return 0;
    }
    if (i + 1 >= argc) {
      std::fprintf(stderr, "missing value for %s\n", a.c_str());
      return 2;
    }
    // The next argument is the value whatever it looks like, so -1 is read as a number and not as
    // a flag. The extra ++i keeps the loop from seeing it again.
    const char* v = argv[++i];
    long long n = 0;
    // Tried on every value before the flag is known; a failure counts only if a numeric flag then
    // calls need.
    bool num = toInt(v, &n);
    // Both bounds are inclusive, and a bad value ends the process here. The casts below rely on
    // this: each range fits the type it is cast to, so a new flag's bounds must fit its field as
    // well.
    auto need = [&](long long lo, long long hi) {
      if (!num || n < lo || n > hi) {
        std::fprintf(stderr, "bad value for %s: %s\n", a.c_str(), v);
        std::exit(2);
      }
      return n;
    };
    if (textOption(cfg, a, v)) continue;
    if (a == "--port") cfg.port = static_cast<int>(need(0, 65535));
    else if (a == "--probe-port") {
      cfg.probe_port = static_cast<int>(need(-1, 65535));
      cfg.probe_optional = false;
    }
    else if (a == "--http-port") cfg.http_port = static_cast<int>(need(-1, 65535));
    else if (a == "--protocol") cfg.protocol = static_cast<int>(need(2, 8));
    else if (a == "--bots") cfg.bots = static_cast<int>(need(0, 2000));
    else if (a == "--seed") cfg.seed = static_cast<uint64_t>(need(0, 0x7FFFFFFFFFFFFFFFLL));
    else if (a == "--arena-radius") cfg.arena_radius = static_cast<int>(need(500, 32000));
    else if (a == "--food") cfg.food = static_cast<int>(need(0, 100));
    else if (a == "--load") cfg.load = static_cast<int>(need(0, 16777215));
    else if (a == "--cluster") cfg.cluster = static_cast<int>(need(0, 255));
    else if (a == "--max-clients") cfg.max_clients = static_cast<size_t>(need(1, 100000));
    else if (a == "--max-pending") cfg.max_pending = static_cast<size_t>(need(1, 100000));
    else if (a == "--max-per-address") cfg.max_pending_per_address = static_cast<size_t>(need(1, 100000));
    else if (a == "--max-queue") cfg.max_queue = static_cast<size_t>(need(4096, 1LL << 30));
    else if (a == "--threads") cfg.threads = static_cast<int>(need(1, 2));
    else if (a == "--batch-ticks") cfg.batch_ticks = static_cast<int>(need(1, 4));
    else if (a == "--stats-every") cfg.stats_every_s = static_cast<double>(need(0, 86400));
    else if (a == "--worlds") world_count = static_cast<int>(need(1, 64));
    else if (int rc = textFlag(a, v, cfg); rc >= 0) {
      // A 2 becomes the exit status, its message already printed; 0 falls through to the next
      // flag. Only -1 reaches the unknown option branch.
      if (rc) return rc;
    } else {
      std::fprintf(stderr, "unknown option %s\n", a.c_str());
      usage();
      return 2;
    }
  }
  Worlds worlds;
  std::string err;
  if (!worlds.start(cfg, world_count, &err)) {
    std::fprintf(stderr, "vormel_server: %s\n", err.c_str());
    return 1;
  }
  printStartLines(worlds, cfg, world_count);
  // Output to a pipe is held in a buffer, and runFirst does not return while the server runs;
  // without the flush a program waiting for the ports would not see them.
  std::fflush(stdout);
  // Bound to the first world's loop, so the handler runs only while that loop does. Declared after
  // worlds, it is destroyed before it.
  asio::signal_set signals(*worlds.ios[0], SIGINT, SIGTERM);
  signals.async_wait([&](std::error_code, int) { worlds.stop(); });
  worlds.runFirst();
  // Also covers a loop that ends without a signal. After a signal this is the second call, so stop
  // must bear being repeated.
  worlds.stop();
  return 0;
}
