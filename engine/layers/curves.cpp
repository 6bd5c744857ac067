/*
 * Curve maths shared by layer actions and animation scripts: easing a time fraction, scaling a
 * delta by a progress, a sine table, the circular-path offset that indexes it, and a channel add
 * held to 16 bits. Only the table keeps state; it is built once, on the first sine_table call.
 */
#include "layers/curves.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <numbers>

namespace rovel {

double eased(int code, int64_t e, int32_t d) {
  // With e = 500 and d = 1000, t is 0.5: accelerate gives -0.55 ln 0.5 ≈ 0.38 and sine gives
  // sin(pi/4) ≈ 0.71.
  if (d <= 0 || e >= d) return 1.0;
  const double t = e <= 0 ? 0.0 : static_cast<double>(e) / d;
  switch (code) {
    case kEaseAccele:
      return std::min(-0.55 * std::log(1.0 - t), 1.0);
    case kEaseDecele:
      // The t <= 0 guard keeps log(0) from being taken; at t = 0.5 the result is 1 - 0.55 ≈ 0.45.
      return t <= 0.0 ? 0.0 : 1.0 - std::min(-0.80 * std::log(t), 1.0);
    case kEaseSine:
      return std::min(std::sin(t * std::numbers::pi / 2), 1.0);
    default:
      return t;
  }
}

int32_t rounded_part(int32_t d, double p) {
  const double half = d < 0 ? -0.5 : 0.5;
  // Example: d = 7 with p = 0.5 gives trunc(3.75) = 3, and d = -7 gives -3.
  return static_cast<int32_t>(std::trunc((d + half) * p));
}

const float* sine_table() {
  static const auto table = [] {
    struct Table {
      float v[512];
    } t{};
    for (int i = 0; i < 512; ++i)
      t.v[i] = static_cast<float>(std::round(std::sin(2.0 * std::numbers::pi * i / 512) * 1e6) / 1e6);
    return t;
  }();
  return table.v;
}

namespace {

int32_t to_i32(double v) {
  return static_cast<int32_t>(
      std::clamp(std::trunc(v), static_cast<double>(INT32_MIN), static_cast<double>(INT32_MAX)));
}

}  // namespace

void circle_offset(const int32_t* v, double q, int32_t* x, int32_t* y) {
  const float* sine = sine_table();
  const double rx = v[2] + std::trunc(v[6] * q), ry = v[3] + std::trunc(v[7] * q);
  // The & 511 wraps negative sums as well: an angle of -1 becomes 511.
  const uint32_t ax = static_cast<uint32_t>(v[0] + static_cast<int64_t>(std::trunc(v[4] * q))) & 511;
  const uint32_t ay = static_cast<uint32_t>(v[1] + static_cast<int64_t>(std::trunc(v[5] * q)) + 128) & 511;
  *x = to_i32(rx * sine[ax]);
  *y = to_i32(ry * sine[ay]);
}

int16_t add_channel(int16_t term, int32_t d) {
  return static_cast<int16_t>(std::clamp<int64_t>(int64_t{term} + d, INT16_MIN, INT16_MAX));
}

}  // namespace rovel
