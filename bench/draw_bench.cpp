// A heavy online scene: 100 snakes of 500 points in view and 5000 pellets; one frame's CPU work.
#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>

#include "alloc_count.h"
#include "instr_count.h"
#include "heavy_scene.h"

using namespace vormel;

using bench::Scene;

static size_t heavyQuads(const Main& m) {
  return m.draw.snake_batch->quads() + m.draw.snake_add_batch->quads() + m.draw.moving_food_batch->quads();
}

static void BM_HeavyOnlineFrame(benchmark::State& state) {
  Scene sc(100, 500, 5000, true);
  size_t allocs = 0;
  long frames = 0;
  for (auto _ : state) {
    const size_t a0 = allocCount();
    countedFrame([&] { sc.frame(); });
    allocs += allocCount() - a0;  // the frame's alone, not the benchmark loop's own
    frames++;
  }
  const size_t quads = heavyQuads(*sc.m);
  countFrames("BM_HeavyOnlineFrame", frames, double(quads));
  state.counters["quads"] = double(quads);
  state.counters["allocs_per_frame"] = frames ? double(allocs) / frames : 0;
  state.counters["ns_per_quad"] =
      benchmark::Counter(double(quads) * frames, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_HeavyOnlineFrame)->Unit(benchmark::kMillisecond);

// The floor under the heavy frame: the same quads written into the same vertex layout from positions,
// colours and texture coordinates worked out beforehand. The frame's cost per quad above this is what
// simulation and batch building add.
struct PreparedQuad {
  float x[4], y[4];
  uint8_t r, g, b, a;
  float u0, v0, u1, v1;
};

static std::vector<PreparedQuad> prepareQuads(const Main& m) {
  std::vector<PreparedQuad> src;
  for (const QuadBatch* b : {m.draw.snake_batch, m.draw.snake_add_batch, m.draw.moving_food_batch})
    for (size_t q = 0; q < b->quads(); q++) {
      const Vertex* v = &b->verts[q * 4];
      PreparedQuad p;
      for (int k = 0; k < 4; k++) p.x[k] = v[k].x, p.y[k] = v[k].y;
      p.r = v[0].r, p.g = v[0].g, p.b = v[0].b, p.a = v[0].a;
      p.u0 = v[0].u, p.v0 = v[0].v, p.u1 = v[2].u, p.v1 = v[2].v;
      src.push_back(p);
    }
  return src;
}

static void floorFrames(benchmark::State& state, const char* name, const std::vector<PreparedQuad>& src) {
  std::unique_ptr<Vertex[]> out(new Vertex[src.size() * 4]);
  auto frame = [&] {
    Vertex* v = out.get();
    for (const PreparedQuad& q : src) {
      v[0] = {q.x[0], q.y[0], q.r, q.g, q.b, q.a, q.u0, q.v0};
      v[1] = {q.x[1], q.y[1], q.r, q.g, q.b, q.a, q.u1, q.v0};
      v[2] = {q.x[2], q.y[2], q.r, q.g, q.b, q.a, q.u1, q.v1};
      v[3] = {q.x[3], q.y[3], q.r, q.g, q.b, q.a, q.u0, q.v1};
      v += 4;
    }
    benchmark::DoNotOptimize(out.get());
    benchmark::ClobberMemory();
  };
  frame();
  size_t allocs = 0;
  long frames = 0;
  for (auto _ : state) {
    const size_t a0 = allocCount();
    countedFrame(frame);
    allocs += allocCount() - a0;
    frames++;
  }
  countFrames(name, frames, double(src.size()));
  state.counters["quads"] = double(src.size());
  state.counters["allocs_per_frame"] = frames ? double(allocs) / frames : 0;
  state.counters["ns_per_quad"] =
      benchmark::Counter(double(src.size()) * frames, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

static void BM_HeavyFrameFloor(benchmark::State& state) {
  std::vector<PreparedQuad> src;
  {
    Scene sc(100, 500, 5000, true);
    src = prepareQuads(*sc.m);
  }
  floorFrames(state, "BM_HeavyFrameFloor", src);
}
BENCHMARK(BM_HeavyFrameFloor)->Unit(benchmark::kMillisecond);

// Long bodies mostly off screen: ten snakes of 10,000 points with their heads in view, each body running
// out of the view and on far beyond it. Beside it, the floor for the quads it draws.
static void addLongBodies(Scene& sc) {
  Main& m = *sc.m;
  const double cx = m.world.grd, cy = m.world.grd;
  for (int k = 0; k < 10; k++) {
    SnakeBody pts;
    const double a = k * 0.6283;
    for (int i = 10000; i >= 1; i--) {
      SnakePoint& p = pts.push_back();
      const double along = 40 + i * 6.0, wave = 30 * std::sin(i * 0.05);
      p.xx = cx + std::cos(a) * along - std::sin(a) * wave;
      p.yy = cy + std::sin(a) * along + std::cos(a) * wave;
    }
    auto s = m.newSnake(1000 + k, cx + std::cos(a) * 30, cy + std::sin(a) * 30, k % 39, a + proto::kPi, &pts);
    s->sp = 0;
    m.setScale(*s);
    s->sep = s->wsep;
    m.snl(*s);
    s->alive_amt = 1;
    if (k == 0) m.world.snake = s;
  }
  for (int i = 0; i < 100; i++) sc.frame();
}

static void BM_LongHalfVisibleBodies(benchmark::State& state) {
  Scene sc(0, 0, 0, true);
  addLongBodies(sc);
  size_t allocs = 0;
  long frames = 0;
  for (auto _ : state) {
    const size_t a0 = allocCount();
    countedFrame([&] { sc.frame(); });
    allocs += allocCount() - a0;
    frames++;
  }
  const size_t quads = heavyQuads(*sc.m);
  countFrames("BM_LongHalfVisibleBodies", frames, double(quads));
  state.counters["quads"] = double(quads);
  state.counters["allocs_per_frame"] = frames ? double(allocs) / frames : 0;
  state.counters["ns_per_quad"] =
      benchmark::Counter(double(quads) * frames, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_LongHalfVisibleBodies)->Unit(benchmark::kMillisecond);

static void BM_LongHalfVisibleFloor(benchmark::State& state) {
  std::vector<PreparedQuad> src;
  {
    Scene sc(0, 0, 0, true);
    addLongBodies(sc);
    src = prepareQuads(*sc.m);
  }
  floorFrames(state, "BM_LongHalfVisibleFloor", src);
}
BENCHMARK(BM_LongHalfVisibleFloor)->Unit(benchmark::kMillisecond);

// Batch building alone: the snake drawing of the same scene.
static void BM_DrawSnakes(benchmark::State& state) {
  Scene sc(100, 500, 0);
  sc.m->drawSnakes();
  size_t allocs = 0;
  long frames = 0;
  for (auto _ : state) {
    const size_t a0 = allocCount();
    countedFrame([&] { sc.m->drawSnakes(); });
    allocs += allocCount() - a0;
    frames++;
  }
  const size_t quads = sc.m->draw.snake_batch->quads() + sc.m->draw.snake_add_batch->quads();
  countFrames("BM_DrawSnakes", frames, double(quads));
  state.counters["quads"] = double(quads);
  state.counters["allocs_per_frame"] = frames ? double(allocs) / frames : 0;
}
BENCHMARK(BM_DrawSnakes)->Unit(benchmark::kMillisecond);

// The segment layout alone, for every snake of the same scene: what the drawing spends before it
// writes a single quad.
static void BM_LayoutSnakes(benchmark::State& state) {
  Scene sc(100, 500, 0, true);
  long segments = 0;
  for (auto _ : state) {
    segments = 0;
    for (auto& s : sc.m->world.snakes) segments += sc.m->layoutSnake(*s);
    benchmark::DoNotOptimize(sc.m->draw.segs.data());
  }
  state.counters["segments"] = double(segments);
}
BENCHMARK(BM_LayoutSnakes)->Unit(benchmark::kMillisecond);

// A body no server should send, points 3355443 units apart (the far corner of a version-2 arena): its
// frame costs about what a normal snake's does, since the drawing lays out no more segments than a
// well-formed body of its length could need. Argument 1 is that body, 0 the same snake coiled.
static void BM_FarApartBodyFrame(benchmark::State& state) {
  Scene sc(1, 200, 0, true);
  Snake& s = *sc.m->world.snakes[0];
  if (state.range(0)) {
    for (size_t i = 0; i < s.pts.size(); i++) s.pts[i].xx = s.pts[i].yy = i % 2 ? 3355443 : s.xx;
  }
  for (auto _ : state) sc.frame();
  state.counters["segments_pool"] = double(sc.m->draw.sgc);
}
BENCHMARK(BM_FarApartBodyFrame)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);
