// Parser throughput on recordings of server traffic (protocol version 8). Every figure is the parser
// together with what the messages do to the world (new body points, tail retirement, body tightening,
// food and prey bookkeeping), since the client applies each message on arrival; the frames between
// rounds of messages run untimed. Two recordings: a synthetic one (or a file named by VORMEL_TRAFFIC),
// and a capture of our own server made in-process (own_server_capture.cpp).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <random>
#include <vector>

#include "game/main.h"
#include "alloc_count.h"
#include "own_server_capture.h"
#include "core/util.h"
#include "platform/display.h"
#include "platform/display_sdl.h"
#include "platform/services.h"

using namespace vormel;

namespace {

struct NullLog : Log {
  void line(std::string_view) override {}
};

struct Writer {
  std::vector<uint8_t> buf;            // messages back to back
  std::vector<uint32_t> starts{0};     // message boundaries
  std::vector<size_t> rounds;          // first message of each 100 ms round
  std::vector<uint8_t> m;
  void begin(char t, int time = 8) { m = {uint8_t(time >> 8), uint8_t(time), uint8_t(t)}; }
  void u8(int v) { m.push_back(uint8_t(v)); }
  void u16(int v) { u8(v >> 8); u8(v); }
  void u24(int v) { u8(v >> 16); u8(v >> 8); u8(v); }
  void end() {
    buf.insert(buf.end(), m.begin(), m.end());
    starts.push_back(uint32_t(buf.size()));
  }
};

struct SimSnake {
  int id;
  double x, y, ang;
  int len;
};

// About 60 s of play seen by one client: 30 snakes in the area, 100 ms per round.
Writer record() {
  Writer w;
  std::mt19937 rng(5);
  auto r = [&](int n) { return int(rng() % unsigned(n)); };
  w.begin('a');
  w.u24(21600); w.u16(411); w.u16(300); w.u16(130); w.u8(48); w.u16(425); w.u16(50); w.u16(1200);
  w.u16(33); w.u16(28); w.u16(430); w.u8(8);
  w.end();
  std::vector<SimSnake> sn;
  int next_id = 1;
  auto enter = [&](double x, double y, int len) {
    SimSnake s{next_id++, x, y, r(628) / 100.0, len};
    w.begin('s');
    w.u16(s.id); w.u24(int(s.ang / kPi2 * 16777215)); w.u8('0'); w.u24(int(s.ang / kPi2 * 16777215));
    w.u16(5780); w.u24(r(16777215)); w.u8(r(39));
    w.u24(int(s.x * 5)); w.u24(int(s.y * 5));
    const char* nick = "snake player";
    w.u8(12);
    for (int i = 0; i < 12; i++) w.u8(nick[i]);
    double px = s.x - std::cos(s.ang) * 6 * len, py = s.y - std::sin(s.ang) * 6 * len;
    w.u24(int(px * 5)); w.u24(int(py * 5));
    for (int i = 1; i < len; i++) { w.u8(127 + int(std::cos(s.ang) * 12)); w.u8(127 + int(std::sin(s.ang) * 12)); }
    w.end();
    sn.push_back(s);
  };
  enter(10800, 10800, 40);  // ours
  for (int i = 0; i < 29; i++) enter(10000 + r(1600), 10000 + r(1600), 20 + r(300));
  // Food the client holds: the sectors of its area, filled by "F", emptied by "w", plus single pellets.
  struct F { int x, y; };
  std::vector<F> foods;
  std::vector<std::pair<int, int>> filled;
  auto fill = [&](int sx, int sy) {
    w.begin('F');
    for (int k = 0; k < 60; k++) {
      int x = sx * 300 + r(300), y = sy * 300 + r(300);
      w.u8(r(26)); w.u16(x); w.u16(y); w.u8(20 + r(60));
      foods.push_back({x, y});
    }
    w.end();
    filled.emplace_back(sx, sy);
  };
  for (int sx = 33; sx < 38; sx++)
    for (int sy = 33; sy < 38; sy++) fill(sx, sy);
  int next_col = 38;
  for (int round = 0; round < 600; round++) {
    w.rounds.push_back(w.starts.size() - 1);
    for (auto& s : sn) {
      // Heads move one point spacing about every 40 ms; growth now and then.
      for (int k = 0; k < 2 + (round + s.id) % 2; k++) {
        s.ang += (r(100) - 50) / 500.0;
        double dx = std::cos(s.ang) * 12, dy = std::sin(s.ang) * 12;
        s.x += std::round(dx);
        s.y += std::round(dy);
        bool grow = r(10) == 0;
        w.begin(grow ? 'N' : 'G');
        w.u16(s.id); w.u8(128 + int(std::round(dx))); w.u8(128 + int(std::round(dy)));
        if (grow) w.u24(r(16777215));
        w.end();
      }
      w.begin("eE435"[r(5)]);
      w.u16(s.id);
      for (int k = 0, n = 1 + r(3); k < n; k++) w.u8(r(256));
      w.end();
      if (r(4) == 0) { w.begin('h'); w.u16(s.id); w.u24(r(16777215)); w.end(); }
    }
    for (int k = 0; k < 8; k++) {
      int fx = 10000 + r(1600), fy = 10000 + r(1600);
      w.begin(k % 3 ? 'f' : 'b'); w.u8(r(26)); w.u16(fx); w.u16(fy); w.u8(20 + r(60)); w.end();
      foods.push_back({fx, fy});
    }
    for (int k = 0; k < 8 && !foods.empty(); k++) {
      size_t i = size_t(r(int(foods.size())));
      w.begin('c'); w.u16(foods[i].x); w.u16(foods[i].y); w.u16(sn[size_t(r(int(sn.size())))].id); w.end();
      foods[i] = foods.back();
      foods.pop_back();
    }
    for (int k = 0; k < 2; k++) {
      w.begin('j'); w.u16(1 + r(4)); w.u16(3500 + r(300)); w.u16(3500 + r(300));
      w.u8('1'); w.u24(r(16777215)); w.u24(r(16777215)); w.u16(2000 + r(1000)); w.end();
    }
    if (round % 3 == 0) { w.begin('p'); w.end(); }
    if (round % 10 == 0) {
      // The area moves on: the oldest sector leaves with its food, a new one comes in.
      auto [ox, oy] = filled.front();
      filled.erase(filled.begin());
      w.begin('w'); w.u8(ox); w.u8(oy); w.end();
      std::erase_if(foods, [&](const F& f) { return f.x / 300 == ox && f.y / 300 == oy; });
      fill(next_col, 33 + round / 10 % 5);
      if (round / 10 % 5 == 4) next_col++;
      w.begin('l');
      w.u8(11); w.u16(37); w.u16(512);
      for (int k = 0; k < 10; k++) { w.u16(900 - k * 50); w.u24(r(16777215)); w.u8(r(26)); w.u8(8); for (int c = 0; c < 8; c++) w.u8('a' + c); }
      w.end();
      for (int k = 1; k <= 4; k++) {
        w.begin('y'); w.u16(k); w.u8(r(26)); w.u24(3500 * 5 + r(1000)); w.u24(3500 * 5 + r(1000)); w.u8(30);
        w.u8('1'); w.u24(r(16777215)); w.u24(r(16777215)); w.u16(2500); w.end();
      }
    }
    if (round % 20 == 10) {
      // One snake leaves (or dies) and a new one comes in.
      size_t i = 1 + size_t(r(int(sn.size()) - 1));
      w.begin('s'); w.u16(sn[i].id); w.u8(r(2)); w.end();
      sn.erase(sn.begin() + long(i));
      enter(10000 + r(1600), 10000 + r(1600), 20 + r(300));
    }
  }
  return w;
}

// Payloads with 4-byte length prefixes cut into rounds of 100 ms by their time values.
Writer fromPrefixed(const std::vector<uint8_t>& all) {
  Writer w;
  double t = 0, next_round = 0;
  for (size_t o = 0; o + 4 <= all.size();) {
    size_t len = size_t(all[o]) << 24 | size_t(all[o + 1]) << 16 | size_t(all[o + 2]) << 8 | all[o + 3];
    if (o + 4 + len > all.size()) break;
    if (len >= 2) t += all[o + 4] << 8 | all[o + 5];
    if (t >= next_round) {
      w.rounds.push_back(w.starts.size() - 1);
      next_round += 100;
    }
    w.buf.insert(w.buf.end(), all.begin() + long(o + 4), all.begin() + long(o + 4 + len));
    w.starts.push_back(uint32_t(w.buf.size()));
    o += 4 + len;
  }
  return w;
}

// The server's messages of a game recording (.vrec) cut into rounds of 100 ms by their arrival times.
Writer fromRecording(const std::vector<uint8_t>& file) {
  Writer w;
  RecordReader rd;
  Record r;
  double next_round = 0;
  if (rd.open(file.data(), file.size()))
    while (rd.next(r)) {
      if (r.kind != rec::server) continue;
      if (r.t_ms >= next_round) {
        w.rounds.push_back(w.starts.size() - 1);
        next_round = r.t_ms + 100;
      }
      w.buf.insert(w.buf.end(), r.data, r.data + r.len);
      w.starts.push_back(uint32_t(w.buf.size()));
    }
  return w;
}

std::vector<uint8_t> readAll(const char* path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<uint8_t>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// A capture of real traffic instead, when VORMEL_TRAFFIC names one: a game recording, or payloads with
// 4-byte length prefixes.
Writer recording() {
  const char* path = std::getenv("VORMEL_TRAFFIC");
  if (!path) return record();
  const auto all = readAll(path);
  if (all.size() >= 4 && std::equal(all.begin(), all.begin() + 4, "VREC")) return fromRecording(all);
  return fromPrefixed(all);
}

// Replays the recording into a fresh world per iteration; with `frames`, six frames (untimed) follow
// every 100 ms round, as in play.
void replay(benchmark::State& state, const Writer& rec, bool frames) {
  VirtualClock clock;
  QueueTimer timer(clock);
  SeededRandom random(1);
  NullLog log;
  Platform pf;
  pf.clock = &clock;
  pf.timer = &timer;
  pf.random = &random;
  pf.log = &log;
  // With a display the frames find which snakes are in view, and the messages then do the smoothing
  // work they do in play (easing entries, buffer corrections); without one nothing is ever in view.
  std::unique_ptr<Display> display;
  if (frames) {
    display = makeHeadlessDisplay(1280, 720);
    pf.display = display.get();
    pf.headless = true;
  }
  Main m(pf, nullptr, nullptr, true, false, false, true);
  m.rootCreated();
  const uint8_t* d = rec.buf.data();
  const size_t count = rec.starts.size() - 1;
  if (count == 0) {
    state.SkipWithError("empty recording");
    return;
  }
  using Clock = std::chrono::steady_clock;
  long heads = 0, in_view = 0;
  for (auto _ : state) {
    // Only the message handling is timed, by hand: pausing the benchmark's own timers around every
    // round of frames costs more than the round's messages.
    m.resetGame();
    double secs = 0;
    size_t i = 0;
    for (size_t round = 0; round <= rec.rounds.size(); round++) {
      const size_t end = round < rec.rounds.size() ? rec.rounds[round] : count;
      auto t0 = Clock::now();
      for (; i < end; i++) {
        const uint32_t at = rec.starts[i], len = rec.starts[i + 1] - at;
        if (i > 0 && len > 2 && d[at + 2] == 'a') {
          // A setup message later on is a new connection (after a death), which starts from a reset.
          secs += std::chrono::duration<double>(Clock::now() - t0).count();
          m.resetGame();
          t0 = Clock::now();
        }
        if (len > 4 && ((d[at + 2] | 0x20) == 'g' || (d[at + 2] | 0x20) == 'n')) {
          auto it = m.world.os.find(d[at + 3] << 8 | d[at + 4]);
          if (it != m.world.os.end()) in_view += it->second->iiv, heads++;
        }
        m.gotPacket(d + at, len);
      }
      secs += std::chrono::duration<double>(Clock::now() - t0).count();
      if (!frames) {
        clock.t += 100;
        continue;
      }
      for (int f = 0; f < 6; f++) {
        clock.t += 100 / 6.0;
        m.oef();
      }
    }
    benchmark::DoNotOptimize(m.world.snakes.data());
    state.SetIterationTime(secs);
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(rec.buf.size()));
  state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(count));
  state.counters["recording_bytes"] = double(rec.buf.size());
  state.counters["heads_in_view"] = heads ? double(in_view) / double(heads) : 0;
}

const Writer& typicalRecording() {
  static const Writer rec = recording();
  return rec;
}

void BM_ParseTypicalTraffic(benchmark::State& state) { replay(state, typicalRecording(), state.range(0)); }
// Argument 1: frames run between the rounds (untimed), as in play; 0: messages only.
// Times are the message handling alone (manual time); the frames are not counted.
BENCHMARK(BM_ParseTypicalTraffic)->Arg(1)->Arg(0)->UseManualTime()->Unit(benchmark::kMillisecond);

// Our own server's traffic to one client: a busy arena (bots and other players, grown for a while
// before the capture starts), a minute of play.
bench::CaptureStats own_stats;
const Writer& ownServerRecording() {
  static const Writer rec = fromPrefixed(bench::captureOwnServer(bench::CaptureSetup{}, &own_stats));
  return rec;
}

void BM_ParseOwnServer(benchmark::State& state) {
  const Writer& rec = ownServerRecording();
  const bench::CaptureStats& stats = own_stats;
  replay(state, rec, state.range(0));
  state.counters["snakes_in_area"] = stats.mean_snakes_in_area;
  state.counters["points_per_snake"] = stats.mean_points_per_snake;
  state.counters["own_deaths"] = stats.own_deaths;
}
BENCHMARK(BM_ParseOwnServer)->Arg(1)->Arg(0)->UseManualTime()->Unit(benchmark::kMillisecond);

// A crowded arena of our own server, from the client's side: many snakes in a small arena, most of them
// in view with their bodies partly off screen, the client's snake among them. Each iteration plays the
// capture from the start; only the frames are timed (six a 100 ms round, as in play), and beside them the
// floor that writes the quads of the most crowded frame.
struct CrowdedFrames {
  double secs = 0;
  long frames = 0, allocs = 0;
  double quads = 0;
  std::vector<Vertex> busiest;  // the most crowded frame's world vertices, for the floor
};

const Writer& crowdedRecording() {
  static const Writer rec = [] {
    bench::CaptureSetup setup;
    setup.bots = 300;
    setup.players = 150;
    setup.radius = 2500;
    setup.warmup_s = 20;
    setup.seconds = 12;
    return fromPrefixed(bench::captureOwnServer(setup));
  }();
  return rec;
}

size_t worldQuads(const Main& m) {
  return m.draw.snake_batch->quads() + m.draw.snake_add_batch->quads() + m.draw.moving_food_batch->quads();
}

void playCrowded(Main& m, VirtualClock& clock, const Writer& rec, CrowdedFrames& out, bool keep_busiest) {
  using Clock = std::chrono::steady_clock;
  const uint8_t* d = rec.buf.data();
  const size_t count = rec.starts.size() - 1;
  m.resetGame();
  size_t i = 0, most = 0;
  for (size_t round = 0; round <= rec.rounds.size(); round++) {
    const size_t end = round < rec.rounds.size() ? rec.rounds[round] : count;
    for (; i < end; i++) {
      const uint32_t at = rec.starts[i], len = rec.starts[i + 1] - at;
      if (i > 0 && len > 2 && d[at + 2] == 'a') m.resetGame();
      m.gotPacket(d + at, len);
    }
    const bool counted = round >= 20;  // the first two seconds fill the view
    for (int f = 0; f < 6; f++) {
      clock.t += 100 / 6.0;
      const size_t a0 = allocCount();
      const auto t0 = Clock::now();
      m.oef();
      const double s = std::chrono::duration<double>(Clock::now() - t0).count();
      if (!counted) continue;
      out.allocs += long(allocCount() - a0);
      out.secs += s;
      out.frames++;
      const size_t q = worldQuads(m);
      out.quads += double(q);
      if (keep_busiest && q > most) {
        most = q;
        out.busiest.clear();
        for (const QuadBatch* b : {m.draw.snake_batch, m.draw.snake_add_batch, m.draw.moving_food_batch})
          out.busiest.insert(out.busiest.end(), b->verts.begin(), b->verts.end());
      }
    }
  }
}

struct CrowdedGame {
  VirtualClock clock;
  QueueTimer timer{clock};
  SeededRandom random{1};
  NullLog log;
  Platform pf;
  std::unique_ptr<Display> display = makeHeadlessDisplay(1280, 720);
  std::unique_ptr<Main> m;
  CrowdedGame() {
    pf.clock = &clock;
    pf.timer = &timer;
    pf.random = &random;
    pf.log = &log;
    pf.display = display.get();
    pf.headless = true;
    m = std::make_unique<Main>(pf, nullptr, nullptr, true, false, false, true);
    m->rootCreated();
  }
};

void BM_LiveCrowdedFrame(benchmark::State& state) {
  const Writer& rec = crowdedRecording();
  if (rec.starts.size() < 2) {
    state.SkipWithError("no capture (built without our server)");
    return;
  }
  CrowdedGame g;
  CrowdedFrames all;
  for (auto _ : state) {
    CrowdedFrames one;
    playCrowded(*g.m, g.clock, rec, one, false);
    state.SetIterationTime(one.secs);
    all.secs += one.secs, all.frames += one.frames, all.allocs += one.allocs, all.quads += one.quads;
  }
  const double frames = double(all.frames ? all.frames : 1);
  state.counters["us_per_frame"] = all.secs * 1e6 / frames;
  state.counters["quads_per_frame"] = all.quads / frames;
  state.counters["ns_per_quad"] = all.quads > 0 ? all.secs * 1e9 / all.quads : 0;
  state.counters["allocs_per_frame"] = double(all.allocs) / frames;
  state.counters["snakes"] = double(g.m->world.snakes.size());
}
BENCHMARK(BM_LiveCrowdedFrame)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);

// The floor of the crowded frame: its busiest frame's quads written vertex by vertex from values worked
// out beforehand.
void BM_LiveCrowdedFloor(benchmark::State& state) {
  const Writer& rec = crowdedRecording();
  if (rec.starts.size() < 2) {
    state.SkipWithError("no capture (built without our server)");
    return;
  }
  std::vector<Vertex> src;
  {
    CrowdedGame g;
    CrowdedFrames one;
    playCrowded(*g.m, g.clock, rec, one, true);
    src = std::move(one.busiest);
  }
  struct Prepared {
    float x[4], y[4];
    uint8_t r, g, b, a;
    float u0, v0, u1, v1;
  };
  std::vector<Prepared> qs;
  for (size_t q = 0; q + 4 <= src.size(); q += 4) {
    const Vertex* v = &src[q];
    Prepared p;
    for (int k = 0; k < 4; k++) p.x[k] = v[k].x, p.y[k] = v[k].y;
    p.r = v[0].r, p.g = v[0].g, p.b = v[0].b, p.a = v[0].a;
    p.u0 = v[0].u, p.v0 = v[0].v, p.u1 = v[2].u, p.v1 = v[2].v;
    qs.push_back(p);
  }
  std::unique_ptr<Vertex[]> out(new Vertex[qs.size() * 4 + 4]);
  for (auto _ : state) {
    Vertex* v = out.get();
    for (const Prepared& q : qs) {
      v[0] = {q.x[0], q.y[0], q.r, q.g, q.b, q.a, q.u0, q.v0};
      v[1] = {q.x[1], q.y[1], q.r, q.g, q.b, q.a, q.u1, q.v0};
      v[2] = {q.x[2], q.y[2], q.r, q.g, q.b, q.a, q.u1, q.v1};
      v[3] = {q.x[3], q.y[3], q.r, q.g, q.b, q.a, q.u0, q.v1};
      v += 4;
    }
    benchmark::DoNotOptimize(out.get());
    benchmark::ClobberMemory();
  }
  state.counters["quads"] = double(qs.size());
  state.counters["ns_per_quad"] =
      benchmark::Counter(double(qs.size()) * double(state.iterations()), benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_LiveCrowdedFloor)->Unit(benchmark::kMicrosecond);

// The committed recording of a real game against our server (scripts/record-own-server.sh): read from
// the file, nothing to build first.
void BM_ParseRecordedGame(benchmark::State& state) {
  static const Writer rec = fromRecording(readAll(VORMEL_SOURCE_DIR "/tests/data/own_server.vrec"));
  replay(state, rec, state.range(0));
}
BENCHMARK(BM_ParseRecordedGame)->Arg(1)->Arg(0)->UseManualTime()->Unit(benchmark::kMicrosecond);

// Beside the parser, a copy of the same bytes: the floor the throughput is measured against.
void BM_CopyRecordedGame(benchmark::State& state) {
  static const Writer rec = fromRecording(readAll(VORMEL_SOURCE_DIR "/tests/data/own_server.vrec"));
  std::vector<uint8_t> out(rec.buf.size());
  for (auto _ : state) {
    std::memcpy(out.data(), rec.buf.data(), rec.buf.size());
    benchmark::DoNotOptimize(out.data());
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(rec.buf.size()));
}
BENCHMARK(BM_CopyRecordedGame);

// Recording the same messages, as the client does on arrival: a copy into the recorder's buffer, written
// out in 64 KB pieces (to a file that drops them). Counts heap allocations per message.
void BM_RecordRecordedGame(benchmark::State& state) {
  static const Writer rec = fromRecording(readAll(VORMEL_SOURCE_DIR "/tests/data/own_server.vrec"));
  struct Drop : OutFile {
    bool write(const uint8_t*, size_t) override { return true; }
    bool close() override { return true; }
  };
  Recorder r;
  r.begin(std::make_unique<Drop>(), RecordHeader{});
  const size_t count = rec.starts.size() - 1;
  double t = 0;
  size_t allocs = 0;
  for (auto _ : state) {
    const size_t a0 = allocCount();
    for (size_t i = 0; i < count; i++) {
      r.add(rec::server, t += 0.5, rec.buf.data() + rec.starts[i], rec.starts[i + 1] - rec.starts[i]);
      if (i % 16 == 15) r.drain(t);
    }
    allocs += allocCount() - a0;
    if (!r.on) r.begin(std::make_unique<Drop>(), RecordHeader{});  // past 64 MB: a new recording
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(rec.buf.size()));
  state.counters["allocs_per_message"] = double(allocs) / double(state.iterations() * count);
}
BENCHMARK(BM_RecordRecordedGame);

// The floor for the parser figures: a copy of the same bytes, message by message as the parser gets
// them, into one buffer. Quote the parser's bytes per second as a share of this one's.
void copyMessages(benchmark::State& state, const Writer& rec) {
  std::vector<uint8_t> to(rec.buf.size());
  const size_t count = rec.starts.size() - 1;
  for (auto _ : state) {
    for (size_t i = 0; i < count; i++) {
      const uint32_t at = rec.starts[i], len = rec.starts[i + 1] - at;
      std::memcpy(to.data() + at, rec.buf.data() + at, len);
    }
    benchmark::ClobberMemory();
  }
  benchmark::DoNotOptimize(to.data());
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(rec.buf.size()));
}

void BM_MemcpyTypicalTraffic(benchmark::State& state) { copyMessages(state, typicalRecording()); }
BENCHMARK(BM_MemcpyTypicalTraffic);

void BM_MemcpyOwnServer(benchmark::State& state) { copyMessages(state, ownServerRecording()); }
BENCHMARK(BM_MemcpyOwnServer);

}  // namespace
