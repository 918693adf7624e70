#pragma once
// Numeric helpers shared by every subsystem. Outside data reaches integers only through these.
#include <cmath>
#include <cstdint>
#include <limits>

namespace vormel {

constexpr double kPi = 3.14159265358979323846;
constexpr double kPi2 = 2 * kPi;

// Truncation toward zero, wrapping modulo 2^32, as a 32-bit integer would; non-finite values give 0.
inline uint32_t wrapTrunc32(double v) {
  if (!std::isfinite(v)) return 0;
  double t = std::trunc(v);
  if (t >= -2147483648.0 && t < 2147483648.0) return static_cast<uint32_t>(static_cast<int32_t>(t));
  double m = std::fmod(t, 4294967296.0);
  if (m < 0) m += 4294967296.0;
  return static_cast<uint32_t>(m);
}

// Truncation toward zero, clamped to the int range; NaN gives 0.
inline int clampTrunc(double v) {
  if (std::isnan(v)) return 0;
  if (v >= 2147483647.0) return std::numeric_limits<int>::max();
  if (v <= -2147483648.0) return std::numeric_limits<int>::min();
  return static_cast<int>(v);
}

// Floor, clamped to the int range; NaN gives 0.
inline int clampFloor(double v) { return clampTrunc(std::isfinite(v) ? std::floor(v) : v); }

// Index into the 65536-entry angle tables.
inline int angIndex(double a) { return static_cast<int>(wrapTrunc32(a * 10430.378350470453) & 65535u); }

// Brings an angle into [0, 2*pi).
inline double wrap2pi(double a) {
  a = std::fmod(a, kPi2);
  if (a < 0) a += kPi2;
  return a;
}

// Brings an angle difference into (-pi, pi].
inline double wrapPi(double v) {
  v = std::fmod(v, kPi2);
  if (v < 0) v += kPi2;
  if (v > kPi) v -= kPi2;
  return v;
}

}  // namespace vormel
