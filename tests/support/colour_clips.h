// Movie clips made for a test by the ffmpeg command: one second of a plain
// colour after another, so a frame's colour tells where the player is.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "support/fixture_cache.h"

namespace rovel_test {

// An assertion that the ffmpeg command is there: a test that needs it fails
// with its name when it is missing (it never passes by skipping).
inline ::testing::AssertionResult have_ffmpeg() {
  if (std::system("ffmpeg -version > /dev/null 2>&1") == 0) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << "the ffmpeg command is missing (scripts/deps.sh installs it)";
}

// Runs ffmpeg quietly with `args` and the output file `out`; true when it
// made the file. The same clip is encoded once per test run.
inline bool ffmpeg(const std::string& args, const std::string& out) {
  return cached_file("ffmpeg " + args, out, [&](const std::string& path) {
    return std::system(("ffmpeg -nostdin -loglevel error -y " + args + " " + path).c_str()) == 0;
  });
}

// A clip of one second per colour, 160 x 120 at 25 frames a second, in
// MPEG-1 with an MP2 track of a 440 Hz tone unless `silent`.
inline bool colour_clip(const std::string& path, const std::vector<std::string>& colours, bool silent) {
  std::string inputs, chain;
  for (size_t i = 0; i < colours.size(); ++i) {
    inputs += "-f lavfi -i color=" + colours[i] + ":s=160x120:r=25:d=1 ";
    chain += "[" + std::to_string(i) + ":v]";
  }
  chain += "concat=n=" + std::to_string(colours.size()) + ":v=1:a=0[v]";
  std::string audio;
  if (!silent) {
    inputs += "-f lavfi -i sine=frequency=440:duration=" + std::to_string(colours.size()) + " ";
    audio = "-map " + std::to_string(colours.size()) + ":a -c:a mp2 -b:a 128k ";
  }
  return ffmpeg(
      inputs + "-filter_complex \"" + chain + "\" -map \"[v]\" " + audio + "-c:v mpeg1video -q:v 2 -f mpeg",
      path);
}

// The colour a pixel is nearest to: r, g, b, w, k (black) or '?'.
inline char colour_name(uint32_t p) {
  const int r = (p >> 16) & 0xFF, g = (p >> 8) & 0xFF, b = p & 0xFF;
  auto high = [](int v) { return v > 200; };
  auto low = [](int v) { return v < 56; };
  if (high(r) && high(g) && high(b)) return 'w';
  if (high(r) && low(g) && low(b)) return 'r';
  if (low(r) && high(g) && low(b)) return 'g';
  if (low(r) && low(g) && high(b)) return 'b';
  if (low(r) && low(g) && low(b)) return 'k';
  return '?';
}

}  // namespace rovel_test
