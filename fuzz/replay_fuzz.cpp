// libFuzzer target of the replay file reader: an input is a whole recording file. The reader walks it
// record by record, then the game replays it headless for a bounded number of frames at 8x, so whatever
// the reader lets through also meets the parser and the frame loop.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "fuzz_game.h"

using namespace vormel;

namespace {

// The file the fuzzer made, as the one file there is.
struct OneFile : Files {
  const uint8_t* p = nullptr;
  size_t n = 0;
  std::unique_ptr<OutFile> create(const std::string&) override { return nullptr; }
  bool read(const std::string&, size_t max_bytes, std::vector<uint8_t>& out) override {
    out.assign(p, p + std::min(n, max_bytes));
    return true;
  }
};

struct Harness {
  OneFile files;
  FuzzGame g{&files};
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  RecordReader rd;
  Record r;
  if (rd.open(data, size))
    while (rd.next(r)) {
    }
  static Harness h;
  h.files.p = data;
  h.files.n = size;
  Main& m = *h.g.m;
  if (!m.startReplay("input.vrec")) return 0;
  m.replayKey("Right", true);
  m.replayKey("Right", true);
  m.replayKey("Right", true);
  for (int i = 0; i < 300 && !m.replay.done; i++) {
    h.g.clock.t += 16;
    m.replayFrame();
  }
  return 0;
}
