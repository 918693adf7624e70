// Lines a server can cause at any rate, counted per kind and second.
#include "game/main.h"

namespace vormel {

namespace {
constexpr int kNetLogLinesPerSecond = 5;
constexpr const char* kNetLogNames[Main::net_log_kinds] = {"filtered", "setup", "connection"};
static_assert(sizeof(Main::Net::log_rates) / sizeof(Main::Net::LogRate) == Main::net_log_kinds);
}  // namespace

void Main::netLog(NetLogKind kind, const std::string& line) {
  Net::LogRate& r = net.log_rates[kind];
  const double now = pf.clock->now();
  if (now - r.window_mtm >= 1000) {
    // This comes before the window restarts, since netLogCounts passes over a kind whose window is
    // younger than a second and the dropped count would run on into the next one.
    netLogCounts();
    r.window_mtm = now;
    r.shown = 0;
  }
  if (r.shown < kNetLogLinesPerSecond) {
    r.shown++;
    log(line);
  } else {
    r.dropped++;
  }
}

// With 8 lines of one kind in a window, 5 are logged at once and the other 3 reported here after
// the second is over.
void Main::netLogCounts() {
  const double now = pf.clock->now();
  for (int k = 0; k < net_log_kinds; k++) {
    Net::LogRate& r = net.log_rates[k];
    if (r.dropped == 0 || now - r.window_mtm < 1000) continue;
    log(std::to_string(r.dropped) + " more " + kNetLogNames[k] + " lines in that second left out");
    r.dropped = 0;
  }
}

}  // namespace vormel
