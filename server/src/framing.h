#pragma once
// Length-prefixed frames. Prefix width starts at 4 bytes and narrows to 2 once the setup
// message of protocol 7 or later has gone out.
#include <cstddef>
#include <cstdint>
#include <functional>

#include "bytes.h"
#include "proto/framing.h"

namespace vormel::srv {

using proto::appendFrame;

struct FrameReader {
  int width = 4;
  // Client frames are never longer than 142 bytes; anything beyond this is hostile.
  size_t max_frame = 1024;
  Bytes pending;
  bool failed = false;

  // Feeds received bytes; calls on_frame for each complete non-empty payload. on_frame may
  // change width (it applies to the very next frame) or return false to stop reading.
  // Returns false once the stream is unusable (oversized frame, or on_frame stopped it).
  bool feed(const uint8_t* data, size_t len,
            const std::function<bool(const uint8_t*, size_t)>& on_frame);
};

}  // namespace vormel::srv
