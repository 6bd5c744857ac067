// Full screen without a GPU, as a player meets it: the real Rovel on an X
// screen of its own (Xvfb with the openbox window manager, so that full
// screen really changes the X window to the screen's size), the real clock,
// no automation harness. Prints:
//   CPU at the demo's idle title (the two stars twinkle, nothing else
//     moves) over 10 s from 14 s after exec (the 3 s opening movie has
//     played out by then): every thread of the game from
//     /proc/PID/task/*/schedstat, as a share of one core, and the X
//     server's share beside it (it copies what is presented); full screen
//     on 1920x1080 and 3840x2160 screens and the 1280x720 window, for the
//     default device and /DX;
//   the 2000-line game of line_skip (bench/line_game.h) full screen on the
//     1920x1080 screen and in the window: exec -> first line visible and
//     the Ctrl-skip rate, median of RUNS runs.
// The first start's question (window or full screen) is answered through
// KIV_MSGBOX; the window's size is read back from the X server, and a run
// whose window did not take the asked size fails.
//
//   build/bench/full_screen [RUNS]      (needs Xvfb, openbox and xprop; no DISPLAY)
#include <signal.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "line_game.h"
#include "support/own_screen.h"

namespace {

using namespace line_game;

constexpr double kSettle = 14.0, kSpan = 10.0;

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0 : v[v.size() / 2];
}

struct Idle {
  bool ok = false;
  int width = 0, height = 0;      // the game's window at the measure
  double game = -1, server = -1;  // share of a core
  std::string used;
};

// The demo at its title, started full screen or in the window.
Idle idle_title(Display* dpy, const rovel_test::OwnScreen& screen, const std::string& root,
                const std::string& game, const std::string& device, bool full_screen) {
  Idle r;
  const pid_t pid = start_game(root, game, device, full_screen ? "yes" : "no", screen.display());
  std::this_thread::sleep_for(std::chrono::duration<double>(kSettle));
  const Window w = find_window(dpy, DefaultRootWindow(dpy), pid, XInternAtom(dpy, "_NET_WM_PID", False));
  XWindowAttributes a{};
  if (w && XGetWindowAttributes(dpy, w, &a)) r.width = a.width, r.height = a.height;
  const double game_from = bench::run_time(pid), server_from = bench::run_time(screen.server_pid());
  const auto from = Clock::now();
  std::this_thread::sleep_for(std::chrono::duration<double>(kSpan));
  const double game_to = bench::run_time(pid), server_to = bench::run_time(screen.server_pid());
  const double span = since(from);
  r.game = (game_to - game_from) / span;
  r.server = (server_to - server_from) / span;
  kill(pid, SIGTERM);
  int status = 0;
  waitpid(pid, &status, 0);
  r.ok = game_from >= 0 && game_to >= game_from && w != 0;
  r.used = device_used(root, device);
  return r;
}

}  // namespace

int main(int argc, char** argv) {
  const int runs = std::max(1, argc > 1 ? std::atoi(argv[1]) : 3);
  char dir[] = "/tmp/rovel-full-screen-XXXXXX";
  const std::string root = mkdtemp(dir);
  mkdir((root + "/run").c_str(), 0700);
  const std::string demo = root + "/demo", lines = root + "/lines";
  const std::string build = std::string("bash ") + ROVEL_SOURCE_DIR + "/demo/build.sh " + demo + " " +
                            ROVEL_BIN_DIR + "/rvtool >/dev/null";
  if (std::system(build.c_str()) != 0 || !install(lines)) {
    std::fprintf(stderr, "full_screen: the games did not build\n");
    return 1;
  }
  XSetErrorHandler(ignore_errors);
  double load[3] = {0, 0, 0};
  getloadavg(load, 3);
  std::printf("load average at the start: %.2f %.2f %.2f\n", load[0], load[1], load[2]);
  const std::vector<std::string> devices = {"", "/DX"};
  const auto name = [](const std::string& d) { return d.empty() ? std::string("default") : d; };
  bool failed = false;

  std::printf(
      "\nthe demo's idle title: CPU over %.0f s from %.0f s after exec (schedstat of every thread, as a\n"
      "share of one core; the X server's share beside it); Xvfb with openbox, a screen of its own:\n",
      kSpan, kSettle);
  struct Mode {
    int screen_w, screen_h;
    bool full_screen;
  };
  const Mode modes[] = {{1920, 1080, false}, {1920, 1080, true}, {3840, 2160, true}};
  for (const Mode& m : modes) {
    rovel_test::OwnScreen screen(m.screen_w, m.screen_h);
    Display* dpy = screen.ready() ? XOpenDisplay(screen.display().c_str()) : nullptr;
    if (!dpy) {
      std::fprintf(stderr, "full_screen: Xvfb or openbox did not start (scripts/deps.sh installs them)\n");
      return 1;
    }
    for (const std::string& device : devices) {
      const Idle r = idle_title(dpy, screen, root, demo, device, m.full_screen);
      const int want_w = m.full_screen ? m.screen_w : 1280, want_h = m.full_screen ? m.screen_h : 720;
      const bool sized = r.width == want_w && r.height == want_h;
      failed |= !r.ok || !sized;
      std::printf(
          "  %-7s %-22s %6.2f %% of a core   (X server %6.2f %%; window %dx%d%s; %s)\n", name(device).c_str(),
          (m.full_screen ? "full screen " + std::to_string(m.screen_w) + "x" + std::to_string(m.screen_h)
                         : std::string("window 1280x720"))
              .c_str(),
          100 * r.game, 100 * r.server, r.width, r.height, sized ? "" : " NOT THE ASKED SIZE",
          r.used.c_str());
      std::fflush(stdout);
    }
    XCloseDisplay(dpy);
  }

  std::printf(
      "\nthe %d-line game (bench/line_game.h) on the 1920x1080 screen: exec -> first line visible\n"
      "(XGetImage of the text area, polled every 1 ms) and Ctrl-skip (%d lines, key press to\n"
      "process exit), median of %d runs:\n",
      kLines, kLines, runs);
  {
    rovel_test::OwnScreen screen(1920, 1080);
    Display* dpy = screen.ready() ? XOpenDisplay(screen.display().c_str()) : nullptr;
    int event = 0, error = 0, major = 0, minor = 0;
    if (!dpy || !XTestQueryExtension(dpy, &event, &error, &major, &minor)) {
      std::fprintf(stderr, "full_screen: no X screen with XTEST\n");
      return 1;
    }
    for (const bool full_screen : {false, true}) {
      for (const std::string& device : devices) {
        std::vector<double> first, rate;
        int w = 0, h = 0;
        for (int i = 0; i < runs; ++i) {
          const Run r = run_once(dpy, screen.display(), root, lines, device, full_screen, 0.5);
          if (!r.ok) {
            std::fprintf(stderr, "full_screen: %s run %d: %s\n", name(device).c_str(), i, r.failure.c_str());
            failed = true;
            continue;
          }
          first.push_back(1000 * r.first);
          rate.push_back(kLines / r.skip);
          w = r.width, h = r.height;
        }
        std::printf("  %-7s %-12s first line %7.1f ms   Ctrl-skip %6.0f lines/s   (window %dx%d)\n",
                    name(device).c_str(), full_screen ? "full screen" : "window", median(first), median(rate),
                    w, h);
        std::fflush(stdout);
      }
    }
    XCloseDisplay(dpy);
  }
  std::printf("\n(/DX renders through Mesa's software rasteriser here: Xvfb has no GPU)\n");
  if (std::getenv("ROVEL_BENCH_KEEP"))
    std::printf("kept %s\n", root.c_str());
  else
    std::system(("rm -rf " + root).c_str());
  if (failed) std::fprintf(stderr, "full_screen: a run failed or a window had not the asked size\n");
  return failed ? 1 : 0;
}
