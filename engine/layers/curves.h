// The curves that actions and animation scripts share: the four easings, the
// rounding of a delta scaled by a progress, and the 512-entry sine table of
// the circular paths.
#pragma once

#include <cstdint>

namespace rovel {

// Easing codes.
constexpr int kEaseLinear = 0;
constexpr int kEaseAccele = 1;  // -0.55 ln(1 - t): reaches 1 at t ~ 0.84
constexpr int kEaseDecele = 2;  // 1 - min(-0.8 ln t, 1): 0 until t ~ 0.29
constexpr int kEaseSine = 3;    // sin(t pi / 2)

// Progress 0..1 of easing `code` after `e` of `d` ms; 1 once e >= d or when d
// <= 0. Unknown codes are linear.
double eased(int code, int64_t e, int32_t d);

// d scaled by p, rounded half away from zero before the scaling and cut
// towards zero.
int32_t rounded_part(int32_t d, double p);

// sin(2 pi i / 512) rounded to six decimals, i = 0..511; an angle in 1/512
// of a turn indexes it with `& 511` (adding 128 gives the cosine).
const float* sine_table();

// The offset of a circular path at progress q. `v` holds angle x, angle y,
// radius x, radius y and their four deltas; angles in 1/512 turns, x on the
// sine and y on the cosine.
void circle_offset(const int32_t* v, double q, int32_t* x, int32_t* y);

// A colour-channel term plus d, held within 16 bits.
int16_t add_channel(int16_t term, int32_t d);

}  // namespace rovel
