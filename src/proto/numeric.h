#pragma once
// The one pi, the angle wrapping and the conversions of outside doubles to integers, for the client
// and our server alike. Converting NaN, infinity or an out-of-range double straight to an integer is
// undefined behaviour, so outside data reaches integers only through these.
#include <cmath>
#include <cstdint>
#include <limits>

namespace vormel::proto {

constexpr double kPi = 3.14159265358979323846;
constexpr double kPi2 = 2 * kPi;

// Truncation toward zero clamped to [lo, hi]; NaN gives if_nan.
inline int64_t clampToRange(double v, int64_t lo, int64_t hi, int64_t if_nan) {
  if (std::isnan(v)) return if_nan;
  if (v <= static_cast<double>(lo)) return lo;
  if (v >= static_cast<double>(hi)) return hi;
  return static_cast<int64_t>(v);
}

// Truncation clamped to [lo, hi]; NaN gives lo.
inline int64_t safeInt(double v, int64_t lo, int64_t hi) { return clampToRange(v, lo, hi, lo); }
// Rounding half up, clamped to [lo, hi]; NaN gives lo.
inline int64_t safeRound(double v, int64_t lo, int64_t hi) {
  return std::isnan(v) ? lo : safeInt(std::floor(v + 0.5), lo, hi);
}

// Truncation toward zero, clamped to the int range; NaN gives 0.
inline int clampTrunc(double v) {
  return static_cast<int>(
      clampToRange(v, std::numeric_limits<int>::min(), std::numeric_limits<int>::max(), 0));
}
// Floor, clamped to the int range; NaN gives 0.
inline int clampFloor(double v) { return clampTrunc(std::isfinite(v) ? std::floor(v) : v); }

// The same two for 64-bit values: lengths outgrow the int range with a large mscps.
inline int64_t clampTrunc64(double v) {
  return clampToRange(v, std::numeric_limits<int64_t>::min(), std::numeric_limits<int64_t>::max(), 0);
}
inline int64_t clampFloor64(double v) { return clampTrunc64(std::isfinite(v) ? std::floor(v) : v); }

// Truncation toward zero, wrapping modulo 2^32, as a 32-bit integer would; non-finite values give 0.
inline uint32_t wrapTrunc32(double v) {
  if (!std::isfinite(v)) return 0;
  double t = std::trunc(v);
  if (t >= -2147483648.0 && t < 2147483648.0) return static_cast<uint32_t>(static_cast<int32_t>(t));
  double m = std::fmod(t, 4294967296.0);
  if (m < 0) m += 4294967296.0;
  return static_cast<uint32_t>(m);
}

// Brings an angle into [0, 2*pi); a non-finite one gives 0.
inline double wrap2pi(double a) {
  if (!std::isfinite(a)) return 0;
  a = std::fmod(a, kPi2);
  if (a < 0) a += kPi2;
  // A tiny negative remainder plus 2*pi rounds up to 2*pi itself.
  if (a >= kPi2) a = 0;
  return a;
}

// Brings an angle difference into (-pi, pi]; a non-finite one gives 0.
inline double wrapPi(double v) {
  if (!std::isfinite(v)) return 0;
  v = std::fmod(v, kPi2);
  if (v < 0) v += kPi2;
  if (v > kPi) v -= kPi2;
  return v;
}

}  // namespace vormel::proto
