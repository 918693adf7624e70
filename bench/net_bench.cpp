#include <benchmark/benchmark.h>

#include "rules/word_filter.h"
#include "net/zarn_socket.h"

using namespace vormel;

namespace {
// Hands the same chunk to the transport on every read, as a socket full of traffic would.
struct ChunkSocket : TcpSocket {
  const std::vector<uint8_t>* chunks = nullptr;  // two, read in turn
  int next = 0;
  void setListener(TcpListener*) override {}
  void connect(const std::string&, int) override {}
  size_t read(std::vector<uint8_t>& out) override {
    const std::vector<uint8_t>& c = chunks[next];
    next ^= 1;
    out.insert(out.end(), c.begin(), c.end());
    return c.size();
  }
  bool write(const uint8_t*, size_t) override { return true; }
  bool flush() override { return true; }
  void close() override {}
  bool isOpen() const override { return true; }
};
struct ChunkNet : Network {
  const std::vector<uint8_t>* chunks = nullptr;
  std::unique_ptr<TcpSocket> createSocket() override {
    auto s = std::make_unique<ChunkSocket>();
    s->chunks = chunks;
    return s;
  }
  void poll() override {}
};
}  // namespace

// Frame reassembly over 64 KiB chunks of typical small messages (2-byte prefixes); the chunks are the
// two halves of a stream cut inside a frame, read in turn.
static void BM_FrameReassembly(benchmark::State& state) {
  std::vector<uint8_t> chunk;
  uint32_t seed = 1;
  while (chunk.size() < 65536) {
    seed = seed * 1103515245 + 12345;
    size_t len = 4 + (seed >> 16) % 30;
    chunk.push_back(0);
    chunk.push_back(static_cast<uint8_t>(len));
    for (size_t i = 0; i < len; i++) chunk.push_back(static_cast<uint8_t>(i));
  }
  std::vector<uint8_t> halves[2];
  halves[0].assign(chunk.begin(), chunk.begin() + 32771);
  halves[1].assign(chunk.begin() + 32771, chunk.end());
  ChunkNet net;
  net.chunks = halves;
  auto z = ZarnSocket::make(&net, nullptr);
  z->hbc = 2;
  size_t bytes = 0;
  z->receive = [&](ZarnSocket&, std::span<const uint8_t> p) { bytes += p.size(); };
  for (auto _ : state) z->tcpData();
  benchmark::DoNotOptimize(bytes);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * chunk.size() / 2));
}
BENCHMARK(BM_FrameReassembly);

// One nickname check against lists of a realistic size.
static void BM_Gdnm(benchmark::State& state) {
  WordFilters f;
  std::string file = "flt_a:\n";
  for (int i = 0; i < 200; i++) file += "phrase number " + std::to_string(i) + "\n";
  file += "flt_g:\n";
  for (int i = 0; i < 200; i++) file += "joinedword" + std::to_string(i) + "\n";
  file += "flt_w:\n";
  for (int i = 0; i < 200; i++) file += "word" + std::to_string(i) + "\n";
  parseWordFilters(f, file);
  int ok = 0;
  for (auto _ : state) ok += gdnm(f, "The Quick-Brown Fox 42");
  benchmark::DoNotOptimize(ok);
}
BENCHMARK(BM_Gdnm);
