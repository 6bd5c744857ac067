// Start parameters of a small software-drawn library run (320 x 240) in a
// test's own folder, as the library's in-process tests start it.
#pragma once

#include <string>

#include "kiv.h"

namespace rovel_test {

// `folder` must outlive the run: the parameters point into it.
inline KivSystemParameters small_library(const std::string& folder, KivStartProc start, int debug) {
  KivSystemParameters p;
  KivDefaultCreate(&p);
  p.start_proc = start;
  p.system_flags &= ~kKivFlag3D;
  p.client_width = p.screen_width = 320;
  p.client_height = p.screen_height = 240;
  p.instance = const_cast<char*>(folder.c_str());
  p.debug = debug;
  return p;
}

}  // namespace rovel_test
