#pragma once
// The live status of a running server, for people and monitors: /status.json and the page at / that
// draws it. Names and messages come from players, so every text is escaped byte by byte.
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "registry.h"
#include "world.h"

namespace vormel::srv {

// Counters the status reads; bumping them costs next to nothing on the tick and on writes.
struct ServerStats {
  static constexpr size_t kTickWindow = 60000 / kTickMs;  // one minute of ticks
  std::vector<float> tick_ms = std::vector<float>(kTickWindow, 0.f);
  size_t tick_next = 0;
  uint64_t ticks = 0;
  uint64_t msgs_sent = 0, bytes_sent = 0;
  // The counters every 500 ms, so that rates cover the last second or two.
  struct Sample {
    double ms;
    uint64_t msgs, bytes;
  };
  static constexpr size_t kSamples = 4;
  Sample samples[kSamples] = {};
  size_t nsamples = 0;

  void addTick(double work_ms);
  void sample(double now_ms);
};

// How much of the snakes' whereabouts the page shows: a public server may keep positions to itself.
enum class StatusMap { kOff, kCoarse, kOn };
bool parseStatusMap(std::string_view s, StatusMap& out);
constexpr size_t kStatusPlayerRows = 100;  // players listed by name, longest first

// What only the host knows, beside the world.
struct StatusHost {
  double uptime_ms = 0;
  double now_ms = 0;
  int protocol = 8;
  int64_t ticks_skipped = 0;
  int64_t ticks_late = 0;
  StatusMap map = StatusMap::kOn;
  const std::vector<RegistryEntry>* servers = nullptr;  // every listed server's health, from the registry
  size_t connected = 0, pre_login = 0;
};

constexpr size_t kStatusBodyPoints = 64;   // points of a body on the map, at most
constexpr size_t kStatusBoardRows = 10;
constexpr double kStatusEveryMs = 500;     // the status is built at most this often
constexpr size_t kStatusMaxWaiting = 64;   // requests held for the next status; more get the last one

// Appends s as a JSON string: printable ASCII as is, every other byte as its Latin-1 code point,
// and < > & escaped too, so the text stays inert wherever the JSON is pasted.
void jsonText(std::string& out, std::string_view s);
// The whole status document.
std::string buildStatusJson(World& w, const ServerStats& st, const StatusHost& h);

// The built status, shared by every request until it is due again.
struct StatusCache {
  std::shared_ptr<const std::string> json;
  double built_ms = -1e18;
};

// The page and its files, built into the server. Null for a path that is not one of them.
struct WebFile {
  const char* type;
  std::string_view body;
};
const WebFile* statusPageFile(std::string_view path);

// Head of an answer of the web host; no-store so that monitors never see a stale status.
std::string httpHead(const char* status, const char* type, size_t length, bool page);

}  // namespace vormel::srv
