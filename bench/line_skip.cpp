// The game as a player with Ctrl held meets it: a generated 1280x720 game of
// 2000 lines (a solid background, a dark box at the bottom, 26 full-width
// glyphs a line in white 28 px IPA Gothic, each shown at once and followed
// by a click wait, the game ending after the last line), run as the real
// Rovel on the X display with real input: no automation harness, the clock
// is the real one and the Control key is pressed through XTest. Prints, for
// each device asked for (the default and /DX unless told otherwise), the
// median of RUNS runs of:
//   exec -> window mapped, and exec -> first line visible (the window read
//     back from the X server every millisecond until the text box shows
//     white pixels);
//   idle CPU at the first click wait (every thread's run time from
//     /proc/PID/task/*/schedstat over 3 s, as a share of one core);
//   Ctrl-skip lines per second (2000 lines over the time from the key press
//     to the exit of the process; the exit is included) and CPU per line
//     (the game's user + system CPU from wait4 less its run time at the
//     press, over 2000 lines);
//   peak resident memory (ru_maxrss from wait4).
// Needs an X display with the XTEST extension (Xvfb has it):
//
//   xvfb-run -a -s "-screen 0 1920x1080x24 -nolisten tcp" build/bench/line_skip [RUNS] [SWITCH...]
//
// SWITCH is "default" or a command-line switch such as /DX or /DIB.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "line_game.h"

namespace {

using namespace line_game;

constexpr double kIdleSeconds = 3.0;

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0 : v[v.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
  if (!std::getenv("DISPLAY")) {
    std::fprintf(stderr, "line_skip: needs an X display (run it under xvfb-run)\n");
    return 1;
  }
  XSetErrorHandler(ignore_errors);
  Display* dpy = XOpenDisplay(nullptr);
  int event = 0, error = 0, major = 0, minor = 0;
  if (!dpy || !XTestQueryExtension(dpy, &event, &error, &major, &minor)) {
    std::fprintf(stderr, "line_skip: the display has no XTEST extension\n");
    return 1;
  }
  const int runs = std::max(1, argc > 1 ? std::atoi(argv[1]) : 3);
  std::vector<std::string> devices;
  for (int i = 2; i < argc; ++i) devices.push_back(std::strcmp(argv[i], "default") == 0 ? "" : argv[i]);
  if (devices.empty()) devices = {"", "/DX"};

  char dir[] = "/tmp/rovel-line-bench-XXXXXX";
  const std::string root = mkdtemp(dir);
  mkdir((root + "/run").c_str(), 0700);
  const std::string game = root + "/game";
  if (!install(game)) return 1;
  double load[3] = {0, 0, 0};
  getloadavg(load, 3);
  std::printf(
      "%d lines of 26 glyphs, click wait after each, real clock, Ctrl through XTest; median of %d runs\n",
      kLines, runs);
  std::printf("load average at the start: %.2f %.2f %.2f\n", load[0], load[1], load[2]);
  bool failed = false;
  for (const std::string& device : devices) {
    std::vector<double> mapped, first, idle, rate, per_line, peak;
    std::string used;
    for (int i = 0; i < runs; ++i) {
      const Run r = run_once(dpy, DisplayString(dpy), root, game, device, false, kIdleSeconds);
      if (!r.ok) {
        std::fprintf(stderr, "line_skip: %s run %d: %s\n", device.empty() ? "default" : device.c_str(), i,
                     r.failure.c_str());
        failed = true;
        continue;
      }
      used = device_used(root, device);
      mapped.push_back(1000 * r.mapped);
      first.push_back(1000 * r.first);
      idle.push_back(100 * r.idle);
      rate.push_back(kLines / r.skip);
      per_line.push_back(1000 * r.skip_cpu / kLines);
      peak.push_back(r.peak_kb / 1024.0);
    }
    if (first.empty()) continue;
    std::printf("\n%s: %s\n", device.empty() ? "default device" : device.c_str(), used.c_str());
    std::printf(
        "  exec -> window mapped        %8.1f ms   (XGetWindowAttributes map state, polled every 1 ms)\n",
        median(mapped));
    std::printf("  exec -> first line visible   %8.1f ms   (XGetImage of the text area, polled every 1 ms)\n",
                median(first));
    std::printf(
        "  idle at the first click wait %8.2f %%    of a core (schedstat of every thread over %.0f s)\n",
        median(idle), kIdleSeconds);
    std::printf("  Ctrl-skip                    %8.0f lines/s (%d lines, key press to process exit)\n",
                median(rate), kLines);
    std::printf("  CPU per skipped line         %8.3f ms   (wait4 user+system less schedstat at the press)\n",
                median(per_line));
    std::printf("  peak resident memory         %8.1f MiB  (ru_maxrss from wait4)\n", median(peak));
  }
  if (std::getenv("ROVEL_BENCH_KEEP"))
    std::printf("kept %s\n", root.c_str());
  else
    std::system(("rm -rf " + root).c_str());
  XCloseDisplay(dpy);
  return failed ? 1 : 0;
}
