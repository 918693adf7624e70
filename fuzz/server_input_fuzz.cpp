// Our server's handling of one client's input: a stream of framed bytes in chunks the input cuts,
// through the same frame reader, login, message parser and world ticks as a socket's bytes. One
// server per protocol version serves a thousand inputs (building a world costs more than a game); each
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
  int used[7] = {};
  double now = 0;
  // A fresh world now and then, so a long run keeps meeting young worlds rather than ever longer bots.
  Server& get(int v) {
    if (!by_version[v] || ++used[v] > 1000) {
      by_version[v].reset();
      ServerConfig cfg;
      cfg.protocol = 2 + v;
      cfg.bots = 2;
      cfg.food = 1;
      cfg.arena_radius = 1000;
      cfg.seed = 1;
      by_version[v] = std::make_unique<Server>(io, cfg);
      used[v] = 0;
    }
    return *by_version[v];
  }
};
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static Servers all;
  if (size < 1) return 0;
  Server& server = all.get(data[0] % 7);
  int id = server.openLocalGame();
  Bytes sent;
  int ticks = 0;
  for (size_t off = 1; off < size;) {
    const uint8_t cut = data[off];
    size_t step = 1 + cut % 37;
    if (step > size - off) step = size - off;
    if (!server.feedLocalGame(id, data + off, step, &sent)) break;
    off += step;
    sent.clear();
    // Ticks between chunks where the input says, so steering, boost and victory meet a moving world;
    // a tick costs far more than a chunk, so only a few per input.
    if ((cut & 0xC0) == 0xC0 && ticks < 3) {
      server.stepOnce(all.now += kTickMs);
      ticks++;
    }
  }
  server.closeLocalGame(id);  // its snake goes at the next tick
  return 0;
}
