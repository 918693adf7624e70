// The game connection's message dispatch: one handler per type letter.
#include <array>

#include "core/main.h"

namespace vormel {

namespace {
using Handler = void (Main::*)(std::span<const uint8_t>);

// Letters without an entry are ignored.
constexpr std::array<Handler, 256> makeHandlers() {
  std::array<Handler, 256> t{};
  t['a'] = &Main::gotSetup;
  t['p'] = &Main::gotPong;
  return t;
}
constexpr std::array<Handler, 256> kHandlers = makeHandlers();
}  // namespace

void Main::receive(ZarnSocket&, std::span<const uint8_t> m) {
  // Offsets 0-1: the server's interval since its previous message; 2: the type letter.
  if (m.size() < 3) return;
  if (Handler h = kHandlers[m[2]]) (this->*h)(m);
}

void Main::gotSetup(std::span<const uint8_t>) {
  connecting = false;
  connected = true;
  playing = true;
}

void Main::gotPong(std::span<const uint8_t>) {
  wfpr = false;
  if (lagging) {
    etm *= lag_mult;
    lagging = false;
  }
}

}  // namespace vormel
