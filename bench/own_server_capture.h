#pragma once
// What our own server sends one client over a stretch of play, made in-process from the server's world
// (empty when the benchmark is built without the server's library).
#include <cstddef>
#include <cstdint>
#include <map>
#include <vector>

namespace vormel::bench {

struct CaptureSetup {
  uint64_t seed = 11;
  int bots = 20;       // computer snakes in the arena (the server's default)
  int players = 500;   // other players, steered like people: a full server
  int warmup_s = 60;  // world time before the client joins, so snakes have grown
  double warmup_feed = 0.03;  // fullness every snake gains per tick meanwhile
  int seconds = 40;    // length of the capture
  int radius = 0;      // the arena's; 0: the server's default
};

struct CaptureStats {
  long messages = 0;
  size_t bytes = 0;  // payload bytes, without the frame prefixes
  std::map<int, long> by_type;
  int own_deaths = 0;
  double mean_snakes_in_area = 0, mean_points_per_snake = 0;
};

// Payloads with 4-byte length prefixes, the format `VORMEL_TRAFFIC` files use; with VORMEL_TRAFFIC_SAVE
// set, also written to that file.
std::vector<uint8_t> captureOwnServer(const CaptureSetup& setup, CaptureStats* stats = nullptr);

}  // namespace vormel::bench
