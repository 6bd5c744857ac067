// The display guard of tests that open windows: a test that needs one and
// finds none fails, saying where to get one (it never passes by skipping).
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>

namespace rovel_test {

// An X display (scripts/test.sh runs the tests under a virtual one).
inline ::testing::AssertionResult have_x_display() {
  if (std::getenv("DISPLAY")) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << "needs an X display: run the tests through scripts/test.sh";
}

// An X display or a Wayland one (scripts/wayland_test.sh).
inline ::testing::AssertionResult have_display() {
  if (std::getenv("DISPLAY") || std::getenv("WAYLAND_DISPLAY")) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure()
         << "needs an X or a Wayland display: run the tests through scripts/test.sh";
}

}  // namespace rovel_test
