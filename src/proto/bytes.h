#pragma once
// Building and reading the big-endian integers of the wire. Reads past the end give 0, so a short or
// hostile message can never read out of bounds.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace vormel::proto {

using Bytes = std::vector<uint8_t>;

struct Writer {
  Bytes& b;
  void u8(uint64_t v) { b.push_back(static_cast<uint8_t>(v)); }
  void u16(uint64_t v) { u8(v >> 8); u8(v); }
  void u24(uint64_t v) { u8(v >> 16); u8(v >> 8); u8(v); }
  void u32(uint64_t v) { u8(v >> 24); u8(v >> 16); u8(v >> 8); u8(v); }
  // An integer of 1 to 4 bytes.
  void uint(uint64_t v, int bytes) {
    for (int i = bytes - 1; i >= 0; --i) u8(v >> (8 * i));
  }
  void text(std::string_view s) { b.insert(b.end(), s.begin(), s.end()); }
};

// Reads at given offsets (b, u16, u24, uint, text) or in sequence from pos (u8(), u16(), u24()).
struct Reader {
  const uint8_t* p = nullptr;
  size_t n = 0;
  size_t pos = 0;

  uint32_t b(size_t o) const { return o < n ? p[o] : 0u; }
  uint32_t u16(size_t o) const { return b(o) << 8 | b(o + 1); }
  uint32_t u24(size_t o) const { return b(o) << 16 | b(o + 1) << 8 | b(o + 2); }
  uint32_t uint(size_t o, int bytes) const {
    uint32_t v = 0;
    for (int i = 0; i < bytes; ++i) v = v << 8 | b(o + static_cast<size_t>(i));
    return v;
  }
  // Texts stop at the end of the message rather than filling up with zero characters.
  std::string text(size_t o, size_t k) const {
    if (o >= n) return {};
    return std::string(reinterpret_cast<const char*>(p + o), std::min(k, n - o));
  }
  std::string_view view(size_t o, size_t k) const {
    if (o >= n) return {};
    return std::string_view(reinterpret_cast<const char*>(p + o), std::min(k, n - o));
  }

  uint32_t u8() { return b(pos++); }
  uint32_t u16() { uint32_t v = u16(pos); pos += 2; return v; }
  uint32_t u24() { uint32_t v = u24(pos); pos += 3; return v; }
  size_t left() const { return pos < n ? n - pos : 0; }
};

}  // namespace vormel::proto
