// A capture of what our own server sends one client, made in-process from the server's world and
// per-client view code, so the traffic figure is reproducible to the byte without a stored blob.
#include "own_server_capture.h"

#if VORMEL_BENCH_OWN_SERVER

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <random>

#include "view.h"
#include "world.h"

namespace vormel::bench {

namespace {

using namespace vormel::srv;

// Frames as the client's transport cuts them: 4-byte prefixes up to the setup message, then the
// width the setup announces.
struct Deframer {
  int width = 4;
  std::vector<uint8_t>& out;
  CaptureStats& st;
  void take(const Bytes& in) {
    for (size_t o = 0; o + size_t(width) <= in.size();) {
      size_t len = 0;
      for (int i = 0; i < width; i++) len = len << 8 | in[o + size_t(i)];
      o += size_t(width);
      if (o + len > in.size()) break;
      const uint8_t* p = in.data() + o;
      for (int i = 3; i >= 0; i--) out.push_back(uint8_t(len >> (8 * i)));
      out.insert(out.end(), p, p + len);
      st.messages++;
      if (len >= 3) st.by_type[p[2]]++;
      if (len >= 3 && p[2] == 'a' && len > 25 && p[25] >= 7) width = 2;
      o += len;
    }
  }
};

// A player who wanders and heads back inward near the edge, re-aiming every quarter second.
void steer(World& w, Snake& s, std::mt19937& rng) {
  if ((w.tick + s.id) % 31 != 0) return;
  const double dx = s.xx - w.p.grd, dy = s.yy - w.p.grd;
  double a = s.ang + std::uniform_real_distribution<double>(-0.9, 0.9)(rng);
  if (dx * dx + dy * dy > 0.55 * 0.55 * w.p.grd * w.p.grd) a = std::atan2(-dy, -dx);
  s.want_input = true;
  s.input_ang = a;
}

}  // namespace

std::vector<uint8_t> captureOwnServer(const CaptureSetup& setup, CaptureStats* stats) {
  CaptureStats st_local;
  CaptureStats& st = stats ? *stats : st_local;
  st = CaptureStats{};
  Params params;  // the server's defaults: protocol 8, radius 16384
  if (setup.radius > 0) params.grd = setup.radius;
  World w(params, setup.seed, setup.bots);
  std::mt19937 rng(uint32_t(setup.seed));
  // Other players around the arena, steered like people, who come back after dying.
  std::vector<int> others;
  for (int i = 0; i < setup.players; i++)
    if (Snake* s = w.spawnPlayer("player " + std::to_string(i), i % 39, 1000 + i)) others.push_back(s->id);
  auto tick = [&] {
    for (size_t i = 0; i < others.size(); i++) {
      Snake* s = w.find(others[i]);
      if (!s || s->dead) {
        s = w.spawnPlayer("player " + std::to_string(i), int(i) % 39, 1000 + int(i));
        if (!s) continue;
        others[i] = s->id;
      }
      steer(w, *s, rng);
    }
  };
  // The world runs a while first, everyone eating well, so snakes have the spread of lengths a
  // client meets in a live game.
  for (int t = 0; t < setup.warmup_s * 125; t++) {
    tick();
    for (auto& s : w.snakes)
      if (!s->dead) s->fam = std::min(1.0, s->fam + setup.warmup_feed);
    w.step();
  }

  std::vector<uint8_t> out;
  Deframer df{4, out, st};
  Viewer v;
  double ms = double(w.now_ms);
  Snake* own = w.spawnPlayer("capture", 7, 0);
  if (!own) return out;
  int own_id = own->id;
  viewerJoin(w, v, *own, ms);
  df.take(v.out);
  v.out.clear();
  long area_snakes = 0, area_points = 0, samples = 0;
  for (int t = 0; t < setup.seconds * 125; t++) {
    ms += kTickMs;
    tick();
    Snake* me = w.find(own_id);
    if (me && !me->dead) steer(w, *me, rng);
    w.step();
    for (const Death& d : w.deaths) {
      if (d.id != own_id) continue;
      Bytes b;
      msgDeath(b, d.code);
      viewerSend(v, b, ms);
      st.own_deaths++;
    }
    viewerUpdate(w, v, ms, (w.tick + v.index) % 4 == 0);
    // The client pings every 300 ms once the previous answer is in.
    if (t % 38 == 37) {
      Bytes b;
      msgPong(b);
      viewerSend(v, b, ms);
    }
    df.take(v.out);
    v.out.clear();
    if (v.snake_id < 0) {
      // Dead: the client would reconnect; play on with a fresh connection.
      Snake* s = w.spawnPlayer("capture", 7, 0);
      if (!s) break;
      own_id = s->id;
      v = Viewer{};
      df.width = 4;
      viewerJoin(w, v, *s, ms);
      df.take(v.out);
      v.out.clear();
    }
    if (t % 125 == 0) {
      for (int id : v.snake_list)
        if (const Snake* s = w.find(id)) {
          area_snakes++;
          area_points += s->sct();
        }
      samples++;
    }
  }
  st.bytes = out.size() - 4 * st.messages;
  st.mean_snakes_in_area = samples ? double(area_snakes) / double(samples) : 0;
  st.mean_points_per_snake = area_snakes ? double(area_points) / double(area_snakes) : 0;
  if (const char* path = std::getenv("VORMEL_TRAFFIC_SAVE")) {
    std::ofstream f(path, std::ios::binary);
    f.write(reinterpret_cast<const char*>(out.data()), std::streamsize(out.size()));
  }
  return out;
}

}  // namespace vormel::bench

#else

namespace vormel::bench {
std::vector<uint8_t> captureOwnServer(const CaptureSetup&, CaptureStats* stats) {
  if (stats) *stats = CaptureStats{};
  return {};
}
}  // namespace vormel::bench

#endif
