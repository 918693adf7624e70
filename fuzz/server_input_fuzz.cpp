// Our server's handling of one client's input: a stream of framed bytes in chunks the input cuts,
// through the same frame reader, login, message parser and world ticks as a socket's bytes. One
// server per protocol version lives for the whole run (building a world costs more than a game); each
// input is one connection that leaves when the input ends.
#include <cstddef>
#include <cstdint>
#include <memory>

#include "server.h"

using namespace vormel;
using namespace vormel::srv;

namespace {
struct Servers {
  asio::io_context io;
  std::unique_ptr<Server> by_version[7];
  double now = 0;
  Servers() {
    for (int v = 0; v < 7; v++) {
      ServerConfig cfg;
      cfg.protocol = 2 + v;
      cfg.bots = 2;
      cfg.food = 1;
      cfg.arena_radius = 1000;
      cfg.seed = 1;
      by_version[v] = std::make_unique<Server>(io, cfg);
    }
  }
};
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static Servers all;
  if (size < 1) return 0;
  Server& server = *all.by_version[data[0] % 7];
  int id = server.openLocalGame();
  Bytes sent;
  for (size_t off = 1; off < size;) {
    const uint8_t cut = data[off];
    size_t step = 1 + cut % 37;
    if (step > size - off) step = size - off;
    if (!server.feedLocalGame(id, data + off, step, &sent)) break;
    off += step;
    sent.clear();
    // Ticks between chunks where the input says, so steering, boost and victory meet a moving world.
    if (cut & 0x40) server.stepOnce(all.now += kTickMs);
  }
  server.closeLocalGame(id);
  server.stepOnce(all.now += kTickMs);  // the snake of the connection goes
  return 0;
}
