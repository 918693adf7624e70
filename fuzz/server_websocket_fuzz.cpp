// Our server's WebSocket layer as a browser's bytes reach it: the opening request (or a good one put
// before the input, so the frames are reached at once), then frames, in chunks the input cuts. Whatever
// comes, a message never exceeds the bound, a stopped reader stays stopped, and each message read back
// from our own framing, masked as a client would, is the same message.
#include <cstddef>
#include <cstdint>
#include <algorithm>
#include <cstdlib>
#include <string>
#include <string_view>

#include "websocket.h"

using namespace vormel::srv;

namespace {

const char kRequest[] =
    "GET / HTTP/1.1\r\nHost: 127.0.0.1\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
    "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\nSec-WebSocket-Version: 13\r\n\r\n";

void require(bool ok) {
  if (!ok) std::abort();
}

// Our server frame, masked as a client would send it, through a fresh reader.
void roundTrip(const uint8_t* p, size_t n) {
  Bytes f;
  ws::appendFrame(f, ws::kBinary, p, n);
  size_t head = n < 126 ? 2 : n < 65536 ? 4 : 10;
  f[1] |= 0x80;
  const uint8_t key[4] = {0xA5, 0x01, 0x7E, 0xC3};
  f.insert(f.begin() + static_cast<long>(head), key, key + 4);
  for (size_t i = 0; i < n; ++i) f[head + 4 + i] ^= key[i & 3];
  ws::Reader r;
  size_t got = 0;
  bool same = false;
  ws::Reader::Handlers h{[&](const uint8_t* q, size_t m) {
                           ++got;
                           same = m == n && std::equal(q, q + m, p);
                           return true;
                         },
                         nullptr};
  require(r.feed(f.data(), f.size(), 0, h) == 0 && got == 1 && same);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  const uint8_t mode = data[0];
  const size_t step = 1 + data[1] % 61;
  data += 2;
  size -= 2;
  size_t at = 0;
  // The handshake as the server reads it: the input itself, or a good request before it.
  std::string head = (mode & 1) ? std::string() : std::string(kRequest);
  for (;;) {
    size_t take = std::min(step, size - at);
    head.append(reinterpret_cast<const char*>(data + at), take);
    at += take;
    ws::Handshake hs = ws::readHandshake(head);
    if (hs.state == ws::Handshake::kRefused) return 0;
    if (hs.state == ws::Handshake::kAccepted) {
      require(hs.used <= head.size());
      at -= head.size() - hs.used;  // what followed the request is the first frames
      break;
    }
    require(head.size() < ws::kMaxHandshake + 64);
    if (at == size) return 0;
  }
  ws::Reader r;
  r.max_message = (mode & 2) ? 300 : 64 << 10;
  r.max_pings_per_s = 3;
  double now = 0;
  ws::Reader::Handlers h{[&](const uint8_t* p, size_t n) {
                           require(n <= r.max_message);
                           roundTrip(p, n);
                           return !(mode & 4) || n != 7;  // now and then the game refuses one
                         },
                         [&](const uint8_t*, size_t n) { require(n <= 125); }};
  uint16_t code = 0;
  while (at < size) {
    size_t take = std::min(step, size - at);
    uint16_t c = r.feed(data + at, take, now, h);
    require(!code || c == code);
    code = c;
    at += take;
    now += (mode & 8) ? 400 : 10;
  }
  return 0;
}
