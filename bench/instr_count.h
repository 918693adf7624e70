#pragma once
// Instruction counts of the frame benchmarks: repeatable where the clock on a shared machine is not.
// Run the binary under callgrind with --collect-atstart=no (scripts/bench_instructions.sh does): only the
// frames inside a counted loop are collected, and at exit each counted benchmark prints how many frames
// and quads it covered, so the total divides into instructions per frame and per quad.
#include <cstdio>
#include <map>
#include <string>

#if __has_include(<valgrind/callgrind.h>)
#include <valgrind/callgrind.h>
#define VORMEL_COUNT_TOGGLE() CALLGRIND_TOGGLE_COLLECT
#define VORMEL_UNDER_VALGRIND() RUNNING_ON_VALGRIND
#else
#define VORMEL_COUNT_TOGGLE() ((void)0)
#define VORMEL_UNDER_VALGRIND() 0
#endif

namespace vormel {

struct CountedTally {
  struct Entry {
    long frames = 0;
    double quads = 0;
  };
  std::map<std::string, Entry> by_name;
  ~CountedTally() {
    if (!VORMEL_UNDER_VALGRIND()) return;
    for (auto& [name, e] : by_name)
      std::fprintf(stderr, "counted %s frames=%ld quads=%.0f\n", name.c_str(), e.frames, e.quads);
  }
  static CountedTally& get() {
    static CountedTally t;
    return t;
  }
};

// One timed frame, collected by callgrind when it runs the binary.
template <class F>
inline void countedFrame(F&& frame) {
  VORMEL_COUNT_TOGGLE();
  frame();
  VORMEL_COUNT_TOGGLE();
}

// After a benchmark's loop: the frames it ran and the quads each frame wrote.
inline void countFrames(const std::string& name, long frames, double quads_per_frame) {
  auto& e = CountedTally::get().by_name[name];
  e.frames += frames;
  e.quads += double(frames) * quads_per_frame;
}

}  // namespace vormel
