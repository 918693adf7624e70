/*
 * Builds the status JSON from the world and the server's counters, and supplies the status page's
 * files and the HTTP head. addTick and sample fill fixed-size windows while the server runs;
 * buildStatusJson reads them for tick figures and rates, then appends section after section to one
 * string. The helpers share that string, and key looks at its last character to decide on a comma,
 * so the order of the appends is part of the format.
 */
#include "status.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>

#include "bytes.h"
#include "rules/skins.h"
#include "server/web_files.h"

namespace vormel::srv {

void ServerStats::addTick(double work_ms) {
  // A NaN would upset the ordering nth_element needs for the median, so a value that is not finite
  // is stored as 0.
  tick_ms[tick_next] = static_cast<float>(std::isfinite(work_ms) ? work_ms : 0);
  // Past the last slot the next write replaces the oldest tick. ticks keeps counting beyond the
  // window, which tells buildStatusJson how many slots hold real values.
  tick_next = (tick_next + 1) % kTickWindow;
  ++ticks;
}

void ServerStats::sample(double now_ms) {
  // When full, everything moves down one place, so samples[0] stays the oldest kept and serves as
  // the base of the rates. With four samples 500 ms apart it is 1.5 to 2 seconds old.
  if (nsamples == kSamples) {
    std::copy(samples + 1, samples + kSamples, samples);
    --nsamples;
  }
  samples[nsamples++] = {now_ms, msgs_sent, bytes_sent};
}

void jsonText(std::string& o, std::string_view s) {
  static const char kHex[] = "0123456789abcdef";
  o += '"';
  for (char ch : s) {
    // Where char is signed, a byte such as 0xE9 would be negative and index kHex out of range
    // without this cast.
    auto c = static_cast<unsigned char>(ch);
    if (c == '"' || c == '\\') {
      o += '\\';
      o += ch;
    } else if (c < 0x20 || c >= 0x7F || c == '<' || c == '>' || c == '&') {
      o += "\\u00";
      o += kHex[c >> 4];
      o += kHex[c & 15];
    } else {
      o += ch;
    }
  }
  o += '"';
}

namespace {

// Shortest round-trip form; JSON has no NaN or infinity, so those are 0.
void num(std::string& o, double v) {
  if (!std::isfinite(v)) v = 0;
  char b[32];
  auto r = std::to_chars(b, b + sizeof b, v);
  o.append(b, r.ptr);
}

// An int argument would be ambiguous between this overload and the double one, which is why
// callers cast to int64_t. The longest value takes 20 characters, so the buffer suffices.
void num(std::string& o, int64_t v) {
  char b[24];
  auto r = std::to_chars(b, b + sizeof b, v);
  o.append(b, r.ptr);
}

// Milliseconds to the microsecond: more digits say nothing about a tick.
double ms3(double v) { return std::isfinite(v) ? std::round(v * 1000) / 1000 : 0; }

// "k": with the comma that separates it from an earlier field.
void key(std::string& o, const char* k) {
  // Text values end in their closing quote, so a name that ends in { cannot suppress the comma.
  if (!o.empty() && o.back() != '{' && o.back() != '[') o += ',';
  o += '"';
  o += k;
  o += "\":";
}

// A skin's colours as the players' screens show them: an id past the last skin wraps as the client does.
const std::vector<int>& patternOf(int skin) {
  static const std::vector<std::vector<int>> patterns = buildSkinPatterns();
  // A negative id would become a huge index in the cast below, so it counts as skin 0.
  if (skin < 0) skin = 0;
  if (skin > kMaxSkin) skin %= 8;
  return patterns[static_cast<size_t>(skin)];
}

void colour(std::string& o, int cv) {
  // The remainder of a negative number is negative in C++; adding kColorCount and reducing again
  // maps -1 to the last colour.
  cv = ((cv % kColorCount) + kColorCount) % kColorCount;
  char b[16];
  std::snprintf(b, sizeof b, "\"#%02x%02x%02x\"", kColorTable[cv][0], kColorTable[cv][1], kColorTable[cv][2]);
  o += b;
}

int64_t lengthWhole(const World& w, const Snake& s) { return proto::clampFloor64(w.lengthOf(s.sct(), s.fam)); }

void body(std::string& o, const Snake& s) {
  // Tail first, the head last; a long body keeps evenly spread points, its tail and its head.
  o += '[';
  size_t n = s.pts.size();
  // One point is held back for the head, which is added after the loop. A snake with no stored
  // points still gets its head.
  size_t keep = std::min(n, kStatusBodyPoints - 1);
  bool first = true;
  auto pt = [&](double x, double y) {
    if (!first) o += ',';
    first = false;
    num(o, safeRound(x, -1000000, 1000000));
    o += ',';
    num(o, safeRound(y, -1000000, 1000000));
  };
  for (size_t i = 0; i < keep; ++i) {
    // With 200 points, keep is 63: i = 0 takes point 0, i = 31 takes 31 * 199 / 62 = 99, and i =
    // 62 takes point 199.
    size_t k = keep == n ? i : (keep > 1 ? i * (n - 1) / (keep - 1) : 0);
    pt(s.pts[k].x, s.pts[k].y);
  }
  pt(s.xx, s.yy);
  o += ']';
}

}  // namespace

// An unknown word leaves out as it was. The accepted words are those mapName writes, so the two
// must change together.
bool parseStatusMap(std::string_view s, StatusMap& out) {
  if (s == "on") out = StatusMap::kOn;
  else if (s == "coarse") out = StatusMap::kCoarse;
  else if (s == "off") out = StatusMap::kOff;
  else return false;
  return true;
}

namespace {

const char* mapName(StatusMap m) {
  return m == StatusMap::kOn ? "on" : m == StatusMap::kCoarse ? "coarse" : "off";
}

// Coarse: a snake is only the middle of the square (a sixteenth of the arena's width) its head is in.
void coarseBody(std::string& o, const World& w, const Snake& s) {
  // With a radius of 16000 a square is 2000 wide, and x = 17300 falls in square 8, whose middle is
  // 17000. The lower limit of 1 prevents a division by zero for a tiny arena.
  double cell = std::max(1.0, w.p.grd / 8.0);
  auto mid = [&](double v) { return std::floor(static_cast<double>(safeInt(v, 0, 2 * w.p.grd)) / cell) * cell + cell / 2; };
  o += '[';
  num(o, safeRound(mid(s.xx), -1000000, 1000000));
  o += ',';
  num(o, safeRound(mid(s.yy), -1000000, 1000000));
  o += ']';
}

void playerRows(std::string& o, World& w) {
  o += "\"players\":[";
  size_t n = 0;
  for (int i : w.boardOrder()) {
    const Snake& s = *w.snakes[static_cast<size_t>(i)];
    if (s.bot) continue;
    // Bots are skipped before n is counted, so they use up no rows. The comparison sees n before
    // the increment: the 100th player is still written and the 101st ends the loop.
    if (n++ == kStatusPlayerRows) break;
    if (n > 1) o += ',';
    o += '{';
    key(o, "name"); jsonText(o, s.nick);
    key(o, "length"); num(o, lengthWhole(w, s));
    key(o, "colour"); colour(o, patternOf(s.skin)[0]);
    o += '}';
  }
  o += "],";
}

void serverList(std::string& o, const std::vector<RegistryEntry>& list) {
  o += "\"servers\":[";
  for (size_t i = 0; i < list.size(); ++i) {
    const RegistryEntry& e = list[i];
    if (i) o += ',';
    o += '{';
    key(o, "ip"); jsonText(o, e.ip);
    key(o, "port"); num(o, static_cast<int64_t>(e.port));
    key(o, "cluster"); num(o, static_cast<int64_t>(e.cluster));
    key(o, "weight"); num(o, static_cast<int64_t>(e.weight));
    key(o, "players"); num(o, static_cast<int64_t>(e.players));
    key(o, "max_players"); num(o, static_cast<int64_t>(e.max_players));
    key(o, "ticks_late"); num(o, e.ticks_late);
    key(o, "ticks_skipped"); num(o, e.ticks_skipped);
    key(o, "tick_ms"); num(o, ms3(e.tick_ms));
    o += '}';
  }
  o += "],";
}

void snakeList(std::string& o, World& w, StatusMap map) {
  o += "\"snakes\":[";
  bool first = true;
  for (const auto& sp : w.snakes) {
    const Snake& s = *sp;
    // With the map off, the array is still written, but empty, so a reader finds the field in each
    // mode.
    if (s.dead || map == StatusMap::kOff) continue;
    if (!first) o += ',';
    first = false;
    o += '{';
    key(o, "id"); num(o, static_cast<int64_t>(s.id));
    key(o, "name"); jsonText(o, s.nick);
    key(o, "bot"); o += s.bot ? "true" : "false";
    key(o, "skin"); num(o, static_cast<int64_t>(s.skin));
    key(o, "colour"); colour(o, patternOf(s.skin)[0]);
    key(o, "length"); num(o, lengthWhole(w, s));
    key(o, "scale"); num(o, std::round(s.sc * 100) / 100);
    key(o, "body");
    if (map == StatusMap::kCoarse) coarseBody(o, w, s);
    else body(o, s);
    o += '}';
  }
  o += ']';
}

}  // namespace

std::string buildStatusJson(World& w, const ServerStats& st, const StatusHost& h) {
  std::string o;
  o.reserve(4096 + w.snakes.size() * (kStatusBodyPoints * 12 + 96));

  // Tick work of the last minute, or of as much of it as has run.
  size_t filled = static_cast<size_t>(std::min<uint64_t>(st.ticks, ServerStats::kTickWindow));
  // A copy, because nth_element reorders its input and the window's positions matter to addTick.
  // Until the window has filled once, only the first slots hold ticks.
  std::vector<float> ticks(st.tick_ms.begin(), st.tick_ms.begin() + static_cast<long>(filled));
  double median = 0, worst = 0;
  if (!ticks.empty()) {
    // For an even count this is the upper of the two middle values: 1, 2, 3 and 10 ms give 3.
    auto mid = ticks.begin() + static_cast<long>(ticks.size() / 2);
    std::nth_element(ticks.begin(), mid, ticks.end());
    median = *mid;
    worst = *std::max_element(ticks.begin(), ticks.end());
  }
  double msg_rate = 0, byte_rate = 0;
  if (st.nsamples > 0) {
    const ServerStats::Sample& s0 = st.samples[0];
    double dt = (h.now_ms - s0.ms) / 1000;
    // Over a very short span one burst would look like a huge rate, and zero would divide by zero,
    // so both rates stay 0. Normally 3000 messages in 1.5 s give 2000 per second.
    if (dt > 0.2) {
      msg_rate = static_cast<double>(st.msgs_sent - s0.msgs) / dt;
      byte_rate = static_cast<double>(st.bytes_sent - s0.bytes) / dt;
    }
  }

  int players = 0, bots = 0;
  for (const auto& s : w.snakes) {
    if (s->dead) continue;
    (s->bot ? bots : players) += 1;
  }

  o += "{\"health\":{";
  key(o, "tick_ms_median"); num(o, ms3(median));
  key(o, "tick_ms_worst"); num(o, ms3(worst));
  key(o, "ticks"); num(o, static_cast<int64_t>(st.ticks));
  key(o, "ticks_late"); num(o, h.ticks_late);
  key(o, "ticks_skipped"); num(o, h.ticks_skipped);
  key(o, "messages_per_s"); num(o, std::round(msg_rate));
  key(o, "bytes_per_s"); num(o, std::round(byte_rate));
  key(o, "connected"); num(o, static_cast<int64_t>(h.connected));
  key(o, "pre_login"); num(o, static_cast<int64_t>(h.pre_login));
  // Tenths of a second: 12345 ms becomes 12.3.
  key(o, "uptime_s"); num(o, std::round(h.uptime_ms / 100) / 10);
  key(o, "protocol"); num(o, static_cast<int64_t>(h.protocol));
  o += "},\"arena\":{";
  key(o, "radius"); num(o, static_cast<int64_t>(w.p.grd));
  key(o, "sector_size"); num(o, static_cast<int64_t>(w.p.sector_size));
  o += "},\"counts\":{";
  key(o, "players"); num(o, static_cast<int64_t>(players));
  key(o, "bots"); num(o, static_cast<int64_t>(bots));
  key(o, "food"); num(o, static_cast<int64_t>(w.food_count));
  key(o, "prey"); num(o, static_cast<int64_t>(w.preys.size()));
  o += "},\"leaderboard\":[";
  const std::vector<int>& order = w.boardOrder();
  for (size_t i = 0; i < order.size() && i < kStatusBoardRows; ++i) {
    const Snake& s = *w.snakes[static_cast<size_t>(order[i])];
    if (i) o += ',';
    o += '{';
    key(o, "name"); jsonText(o, s.nick);
    key(o, "length"); num(o, lengthWhole(w, s));
    key(o, "bot"); o += s.bot ? "true" : "false";
    key(o, "colour"); colour(o, patternOf(s.skin)[0]);
    o += '}';
  }
  o += "],";
  playerRows(o, w);
  o += "\"record\":{";
  const Record& r = w.record;
  // The holder may no longer be in the world. Name, message and length come from the record
  // itself, so only "alive" depends on this lookup.
  const Snake* holder = w.find(r.holder);
  key(o, "name"); jsonText(o, r.name);
  key(o, "message"); jsonText(o, r.message);
  key(o, "length"); num(o, proto::clampFloor64(r.len));
  key(o, "alive"); o += holder && !holder->dead ? "true" : "false";
  o += "},\"food\":{";
  // Sectors summed k by k, so that every cell of the heat map covers the same area.
  int k = std::max(1, (w.ns + 31) / 32);
  // Both divisions round up, which keeps the grid at 32 cells a side or fewer: 100 sectors give k
  // = 4 and g = 25, and 33 give k = 2 and g = 17.
  int g = (w.ns + k - 1) / k;
  std::vector<int64_t> cells(static_cast<size_t>(g) * static_cast<size_t>(g), 0);
  for (size_t sec = 0; sec < w.sectors.size(); ++sec) {
    int sx = w.sectorX(static_cast<int>(sec)) / k, sy = w.sectorY(static_cast<int>(sec)) / k;
    if (sx < g && sy < g) cells[static_cast<size_t>(sy) * g + sx] += static_cast<int64_t>(w.sectors[sec].size());
  }
  key(o, "grid"); num(o, static_cast<int64_t>(g));
  key(o, "cell"); num(o, static_cast<int64_t>(k) * w.p.sector_size);
  key(o, "cells"); o += '[';
  for (size_t i = 0; i < cells.size(); ++i) {
    if (i) o += ',';
    num(o, cells[i]);
  }
  o += "]},\"map\":\"";
  o += mapName(h.map);
  o += "\",";
  // Without a registry list the "servers" field is absent rather than empty.
  if (h.servers) serverList(o, *h.servers);
  snakeList(o, w, h.map);
  o += "}\n";
  return o;
}

// The match is exact, so a path with a query string gives null. The files are static: the pointer
// stays valid and the caller must not free it.
const WebFile* statusPageFile(std::string_view path) {
  static const WebFile page{"text/html; charset=utf-8", kWebIndex};
  static const WebFile script{"text/javascript; charset=utf-8", kWebScript};
  static const WebFile style{"text/css; charset=utf-8", kWebStyle};
  if (path == "/" || path == "/index.html") return &page;
  if (path == "/status.js") return &script;
  if (path == "/status.css") return &style;
  return nullptr;
}

// length must be the body's size in bytes. The head ends with the blank line, so the body can be
// appended directly.
std::string httpHead(const char* status, const char* type, size_t length, bool page) {
  std::string r = "HTTP/1.1 ";
  r += status;
  r += "\r\nContent-Type: ";
  r += type;
  r += "\r\nContent-Length: " + std::to_string(length);
  r += "\r\nCache-Control: no-store\r\nX-Content-Type-Options: nosniff\r\n";
  // The page runs only its own script and talks only to this host: a name that slipped into markup
  // somewhere would still run nothing.
  if (page)
    r += "Content-Security-Policy: default-src 'none'; script-src 'self'; style-src 'self'; connect-src 'self'; "
         "img-src 'self'; base-uri 'none'; form-action 'none'; frame-ancestors 'none'\r\n";
  r += "Connection: close\r\n\r\n";
  return r;
}

}  // namespace vormel::srv
