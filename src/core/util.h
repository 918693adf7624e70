#pragma once
// Numeric helpers shared by every subsystem. Outside data reaches integers only through these; the
// conversions, the angle wrapping and pi are the protocol library's, shared with our server.
#include <cmath>
#include <cstdint>

#include "proto/numeric.h"

namespace vormel {

using proto::clampFloor;
using proto::clampFloor64;
using proto::clampTrunc;
using proto::clampTrunc64;
using proto::kPi;
using proto::kPi2;
using proto::wrap2pi;
using proto::wrapPi;
using proto::wrapTrunc32;

// Index into the 65536-entry angle tables.
inline int angIndex(double a) { return static_cast<int>(wrapTrunc32(a * 10430.378350470453) & 65535u); }

}  // namespace vormel
