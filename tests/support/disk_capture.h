// What SDL's disk audio driver wrote (what a speaker would have played,
// stereo 16-bit at 44.1 kHz), as the left channel's level in 10 ms windows.
#pragma once

#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "support/game_run.h"

namespace rovel_test {

constexpr int kCaptureWindowMs = 10;

inline std::vector<double> capture_levels(const std::string& capture) {
  const std::string bytes = read_file(capture);
  std::vector<int16_t> out(bytes.size() / 2);
  std::memcpy(out.data(), bytes.data(), out.size() * 2);
  constexpr size_t kWindow = 441;
  std::vector<double> levels;
  for (size_t at = 0; at + kWindow <= out.size() / 2; at += kWindow) {
    double sum = 0;
    for (size_t f = at; f < at + kWindow; ++f) sum += double(out[2 * f]) * out[2 * f];
    levels.push_back(std::sqrt(sum / kWindow));
  }
  return levels;
}

}  // namespace rovel_test
