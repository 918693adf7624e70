#pragma once
// Byte building and reading for the wire formats. Readers return 0 past the end, so a short
// or hostile message can never read out of bounds.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace vormel::srv {

using Bytes = std::vector<uint8_t>;

// Float to integer that is defined for NaN, infinity and out-of-range values.
inline int64_t safeInt(double v, int64_t lo, int64_t hi) {
  if (!(v == v)) return lo;
  if (v <= static_cast<double>(lo)) return lo;
  if (v >= static_cast<double>(hi)) return hi;
  return static_cast<int64_t>(v);
}
inline int64_t safeRound(double v, int64_t lo, int64_t hi) {
  if (!(v == v)) return lo;
  return safeInt(std::floor(v + 0.5), lo, hi);
}

struct Writer {
  Bytes& b;
  void u8(uint64_t v) { b.push_back(static_cast<uint8_t>(v)); }
  void u16(uint64_t v) { u8(v >> 8); u8(v); }
  void u24(uint64_t v) { u8(v >> 16); u8(v >> 8); u8(v); }
  void u32(uint64_t v) { u8(v >> 24); u8(v >> 16); u8(v >> 8); u8(v); }
  void text(std::string_view s) { b.insert(b.end(), s.begin(), s.end()); }
};

struct Reader {
  const uint8_t* p;
  size_t n;
  size_t pos = 0;
  uint32_t u8() { return pos < n ? p[pos++] : (pos++, 0u); }
  uint32_t u16() { uint32_t a = u8(); return (a << 8) | u8(); }
  uint32_t u24() { uint32_t a = u16(); return (a << 8) | u8(); }
  size_t left() const { return pos < n ? n - pos : 0; }
};

}  // namespace vormel::srv
