#pragma once
// Length-prefixed frames, both ways: a big-endian length of 1 to 4 bytes before every payload.
#include <cstddef>
#include <cstdint>

#include "proto/bytes.h"

namespace vormel::proto {

// Appends one frame (prefix + payload) to out.
inline void appendFrame(Bytes& out, int width, const uint8_t* payload, size_t len) {
  for (int i = width - 1; i >= 0; --i) out.push_back(static_cast<uint8_t>(len >> (8 * i)));
  out.insert(out.end(), payload, payload + len);
}

struct FrameSplit {
  size_t used = 0;         // bytes of whole frames taken from the front
  bool too_long = false;   // a prefix announced more than the limit
  size_t bad_len = 0;      // what it announced
  bool stopped = false;    // on_frame asked to stop
};

// Takes the complete frames off the front of p[0, n) and hands each non-empty payload to
// on_frame(const uint8_t*, size_t), which returns false to stop. The prefix width is asked for afresh
// before every frame, since a frame may switch it for the very next one. A length above max_len ends
// the split at once: waiting for such a frame would let the buffer grow without bound.
template <class Width, class OnFrame>
FrameSplit splitFrames(const uint8_t* p, size_t n, size_t max_len, Width&& width, OnFrame&& on_frame) {
  FrameSplit r;
  for (;;) {
    const size_t w = static_cast<size_t>(width());
    if (r.used + w > n) break;
    size_t len = 0;
    for (size_t i = 0; i < w; i++) len = len << 8 | p[r.used + i];
    if (len > max_len) {
      r.too_long = true;
      r.bad_len = len;
      break;
    }
    if (r.used + w + len > n) break;
    r.used += w;
    if (len > 0 && !on_frame(p + r.used, len)) {
      r.used += len;
      r.stopped = true;
      break;
    }
    r.used += len;
  }
  return r;
}

}  // namespace vormel::proto
