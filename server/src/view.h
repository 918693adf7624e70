#pragma once
// What one client knows: its area of interest, and the messages that keep it current.
#include <cstdint>
#include <vector>

#include "world.h"

namespace vormel::srv {

struct Bits {
  std::vector<uint64_t> w;
  void resize(size_t n) { w.assign((n + 63) / 64, 0); }
  bool get(size_t i) const { return i / 64 < w.size() && (w[i / 64] >> (i % 64)) & 1; }
  void set(size_t i) { if (i / 64 < w.size()) w[i / 64] |= uint64_t{1} << (i % 64); }
  void clear(size_t i) { if (i / 64 < w.size()) w[i / 64] &= ~(uint64_t{1} << (i % 64)); }
};

struct Viewer {
  int version = 8;
  int width = 4;        // frame prefix in bytes
  int snake_id = -1;    // the client's own live snake
  int index = 0;        // spreads the area refreshes over the ticks
  double cx = 0, cy = 0;
  double rx = 1000, ry = 700;  // half size of the area
  Bits snakes, sectors, preys;
  std::vector<int> snake_list, sector_list, prey_list;
  Bytes out;            // framed bytes waiting for the socket
  uint64_t msgs = 0;    // messages in out, for the server's status
  double last_msg_ms = -1;
  double last_board_ms = -1e18;
  double last_record_ms = -1e18;
  int record_version = -1;
};

// Snakes (by their bounds) and prey by sector, built once a tick after the step, so that an
// area refresh looks only at what is near it instead of at the whole world.
struct AreaIndex {
  std::vector<uint32_t> snake_start, prey_start;
  std::vector<int32_t> snake_items, prey_items;  // indices into World::snakes and World::preys
  void build(const World& w);
};

// Appends one message (type letter + body) with its time value and frame prefix.
void viewerSend(Viewer& v, const uint8_t* body, size_t n, double real_ms);
inline void viewerSend(Viewer& v, const Bytes& body, double real_ms) {
  viewerSend(v, body.data(), body.size(), real_ms);
}

// Setup message, the own snake first, the record, then everything around it.
void viewerJoin(World& w, Viewer& v, const Snake& own, double real_ms);
// Everything that changed in the last tick, and what entered or left the area.
// Without an index of this tick, a refresh scans every snake and prey. Reads the world only;
// boardOrder() must be worked out for the tick before viewers run on several threads.
void viewerUpdate(World& w, Viewer& v, double real_ms, bool refresh, const AreaIndex* idx = nullptr);
void viewerRefresh(World& w, Viewer& v, double real_ms, const AreaIndex* idx = nullptr);
void sendLongSnake(World& w, Viewer& v, const Snake& s, double real_ms);

}  // namespace vormel::srv
