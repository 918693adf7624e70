#pragma once
// Emscripten's C++ library (3.1.6) has no floating-point from_chars and to_chars. These stand in for
// the forms the client uses, with their rules: no leading space or '+', the shortest text that reads
// back to the same value. Force-included in the web build only.
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace std {

inline from_chars_result from_chars(const char* first, const char* last, double& value,
                                    chars_format fmt = chars_format::general) {
  (void)fmt;
  char buf[128];
  const size_t n = size_t(last - first);
  if (n == 0 || n >= sizeof buf || *first == '+' || *first == ' ' || (*first >= '\t' && *first <= '\r') ||
      (n > 1 && first[0] == '0' && (first[1] == 'x' || first[1] == 'X')))
    return {first, errc::invalid_argument};
  std::memcpy(buf, first, n);
  buf[n] = 0;
  char* end = nullptr;
  errno = 0;
  const double v = std::strtod(buf, &end);
  if (end == buf) return {first, errc::invalid_argument};
  if (errno == ERANGE && std::isinf(v)) return {first + (end - buf), errc::result_out_of_range};
  value = v;
  return {first + (end - buf), errc{}};
}

inline to_chars_result to_chars(char* first, char* last, double value) {
  char buf[64];
  int len = 0;
  for (int prec = 1; prec <= 17; prec++) {
    len = std::snprintf(buf, sizeof buf, "%.*g", prec, value);
    if (std::strtod(buf, nullptr) == value || std::isnan(value)) break;
  }
  if (len < 0 || len > last - first) return {last, errc::value_too_large};
  std::memcpy(first, buf, size_t(len));
  return {first + len, errc{}};
}

}  // namespace std
