// libFuzzer target of the server message parser. An input is a run of messages, each a 2-byte length
// and that many payload bytes; the first byte picks the protocol version and whether frames run in
// between, so the motion code also meets whatever the parser let through.
#include <cstddef>
#include <cstdint>
#include <memory>

#include "fuzz_game.h"

using namespace vormel;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static FuzzGame h;
  Main& m = *h.m;
  m.resetGame();
  if (size < 1) return 0;
  const uint8_t mode = data[0];
  m.net.protocol_version = 2 + (mode & 7);
  m.net.my_nick = "me";
  const bool frames = mode & 0x80;
  size_t o = 1;
  while (o + 2 <= size) {
    size_t len = size_t(data[o]) << 8 | data[o + 1];
    o += 2;
    if (len > size - o) len = size - o;
    h.clock.t += 7;
    m.gotPacket(data + o, len);
    o += len;
    if (frames) {
      h.clock.t += 9;
      m.oef();
    }
  }
  return 0;
}
