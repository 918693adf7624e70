#include "core/main.h"

// Placeholder until the message parser is built: only the setup message's end of the connecting phase
// and the ping answer, so a session can run.
namespace vormel {
void Main::gotPacket(const uint8_t* data, size_t len) {
  if (len < 3) return;
  switch (data[2]) {
    case 'a':
      connecting = false;
      connected = true;
      playing = true;
      break;
    case 'p':
      wfpr = false;
      if (lagging) {
        etm *= lag_mult;
        lagging = false;
      }
      break;
    default:
      break;
  }
}
}  // namespace vormel
