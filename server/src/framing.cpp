#include "framing.h"

namespace vormel::srv {

void appendFrame(Bytes& out, int width, const uint8_t* payload, size_t len) {
  for (int i = width - 1; i >= 0; --i) out.push_back(static_cast<uint8_t>(len >> (8 * i)));
  out.insert(out.end(), payload, payload + len);
}

bool FrameReader::feed(const uint8_t* data, size_t len,
                       const std::function<bool(const uint8_t*, size_t)>& on_frame) {
  if (failed) return false;
  pending.insert(pending.end(), data, data + len);
  size_t off = 0;
  const size_t n = pending.size();
  while (off + width <= n) {
    size_t l = 0;
    for (int i = 0; i < width; ++i) l = (l << 8) | pending[off + i];
    if (l > max_frame) {
      failed = true;
      break;
    }
    if (off + width + l > n) break;
    off += width;
    if (l > 0 && !on_frame(pending.data() + off, l)) {
      failed = true;
      break;
    }
    off += l;
  }
  if (failed) {
    pending.clear();
    return false;
  }
  if (off > 0) pending.erase(pending.begin(), pending.begin() + static_cast<long>(off));
  return true;
}

}  // namespace vormel::srv
