// The name check against a filter file of the largest size the download takes (4 MiB), compiled once
// per download, beside the plain scan over the lists that it replaces.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "rules/word_filter.h"

using namespace vormel;

namespace {

struct BigFilters {
  WordFilters f;
  std::vector<std::string> names;
  uint64_t x = 88172645463325252ull;
  uint64_t next() {
    x ^= x << 13, x ^= x >> 7, x ^= x << 17;
    return x;
  }
  std::string word() {
    std::string w;
    for (int n = 5 + int(next() % 8); n > 0; n--) w += char('a' + next() % 26);
    return w;
  }
  std::string file;
  BigFilters() {
    // A third of the file to each list, as phrases, joined words and single words.
    file = "flt_a:\n";
    while (file.size() < (4u << 20) / 3) file += word() + " " + word() + "\n";
    file += "flt_g:\n";
    while (file.size() < 2 * (4u << 20) / 3) file += word() + word() + "\n";
    file += "flt_w:\n";
    while (file.size() < (4u << 20) - 16) file += word() + "\n";
    parseWordFilters(f, file);
    // Names as leaderboards bring them: mostly clean, with capitals, digits and punctuation.
    const char* base[] = {"The Quick-Brown Fox 42", "xX_Slayer_Xx", "Noodle", "mr. snake", "Player 123456",
                          "\xC9lodie", "a  b   c", "SNAKEKING99", "zz top", "ordinary name here"};
    for (int i = 0; i < 64; i++) names.push_back(std::string(base[i % 10]) + (i % 3 ? "" : word()));
  }
};

BigFilters& big() {
  static BigFilters b;
  return b;
}

}  // namespace

static void BM_GdnmBigFileCompiled(benchmark::State& state) {
  BigFilters& b = big();
  size_t i = 0;
  int ok = 0;
  for (auto _ : state) ok += gdnm(b.f, b.names[i++ & 63]);
  benchmark::DoNotOptimize(ok);
  state.counters["names_per_s"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_GdnmBigFileCompiled);

static void BM_GdnmBigFileScan(benchmark::State& state) {
  BigFilters& b = big();
  size_t i = 0;
  int ok = 0;
  for (auto _ : state) ok += gdnmScan(b.f, b.names[i++ & 63]);
  benchmark::DoNotOptimize(ok);
  state.counters["names_per_s"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_GdnmBigFileScan)->Unit(benchmark::kMicrosecond);

// Once per download: the lists and their matcher from the file.
static void BM_GdnmBigFileLoad(benchmark::State& state) {
  BigFilters& b = big();
  size_t bytes = 0;
  for (auto _ : state) {
    WordFilters f;
    parseWordFilters(f, b.file);
    const WordMatcher& m = f.matcher;
    bytes = 0;
    for (const SubstringMatcher* s : {&m.a, &m.g})
      bytes += s->first.size() * 4 + s->fail.size() * 4 + s->label.size();
    bytes += m.w.pool.size() + m.w.starts.size() * 4 + m.w.slots.size() * 4;
  }
  state.counters["matcher_MiB"] = double(bytes) / (1 << 20);
}
BENCHMARK(BM_GdnmBigFileLoad)->Unit(benchmark::kMillisecond);
