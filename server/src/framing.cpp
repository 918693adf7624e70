/*
 * Gathers received bytes until whole frames can be cut from them, and refuses all further input
 * after a failure.
 */
#include "framing.h"

namespace vormel::srv {

bool FrameReader::feed(const uint8_t* data, size_t len,
                       const std::function<bool(const uint8_t*, size_t)>& on_frame) {
  if (failed) return false;
  pending.insert(pending.end(), data, data + len);
  const proto::FrameSplit r = proto::splitFrames(
      pending.data(), pending.size(), max_frame, [this] { return width; }, on_frame);
  if (r.too_long || r.stopped) {
    failed = true;
    pending.clear();
    return false;
  }
  // The start of an unfinished frame stays for the next call.
  if (r.used > 0) pending.erase(pending.begin(), pending.begin() + static_cast<long>(r.used));
  return true;
}

}  // namespace vormel::srv
