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
//   click to next line: a left click through XTest at the window's centre,
//     then the text area read back from the X server until it changes; the
//     median and the 90th percentile of 25 clicks, 150 ms apart;
//   Ctrl-skip lines per second (2000 lines over the time from the key press
//     to the exit of the process; the exit is included) and CPU per line
//     (the game's user + system CPU from wait4 less its run time at the
//     press, over 2000 lines);
//   peak resident memory (ru_maxrss from wait4);
//   idle CPU while nothing moves but the player hurries: skip mode on at a
//     choice, in front and (/NA) with the window in the background (the
//     input focus given to the root window); measured as the click wait.
// Needs an X display with the XTEST extension (Xvfb has it):
//
//   xvfb-run -a -s "-screen 0 1920x1080x24 -nolisten tcp" build/bench/line_skip [RUNS] [SWITCH...]
//
// SWITCH is "default" or a command-line switch such as /DX or /DIB.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "asm/assembler.h"
#include "format/image.h"
#include "process_time.h"
#include "line_game.h"
#include "support/game_folder.h"

namespace {

using line_game::Clock;
using line_game::device_used;
using line_game::find_window;
using line_game::kLines;
using line_game::kTextH;
using line_game::kTextW;
using line_game::kTextX;
using line_game::kTextY;
using line_game::since;
using line_game::text_visible;
using line_game::u8;
using line_game::viewable;


constexpr double kIdleSeconds = 3.0;
constexpr int kClicks = 25;



// Skip mode on, then a choice of two that nobody takes.
std::string choice_scenario() {
  return R"(.entry main
main:   sp_create 0, @"#FF2A4A6A", 0, 0, 1280, 720
        run 0, 0, 0
        text_init 28, 120, 560, 1040, 140, 120, 478, 14
        set_skip_unread 1
        skip_set 1
        select_init @BASE, 0xFFFFFF, 0xFFFF00, 0x123456
        select 0
        select_item "One", &one, 520, 200, 3, 0
        select_item "Two", &one, 520, 300, 3, 0
        end_select
one:    game_end
)";
}

// The line game or `source`, with the choice's base picture.
bool install_game(const std::string& folder, const std::string& source = line_game::scenario()) {
  if (!line_game::install(folder, source)) return false;
  rovel::format::Picture sheet(240, 80);
  for (uint32_t& pixel : sheet.pixels) pixel = 0xFF808080u;
  rovel::format::GeOptions options;
  options.cell_width = 240;
  options.cell_height = 40;
  std::string bytes, error;
  if (!rovel::format::ge_encode(sheet, options, &bytes, &error)) return false;
  rovel_test::write_bytes(folder + "/data/BASE.pgd", bytes);
  return true;
}





// A digest of the text area as the X server shows it; 0 when it cannot be
// read.
uint64_t text_digest(Display* dpy, Window w) {
  XImage* image = XGetImage(dpy, w, kTextX, kTextY, kTextW, kTextH, AllPlanes, ZPixmap);
  if (!image) return 0;
  uint64_t h = 1469598103934665603ull;
  for (int y = 0; y < kTextH; y += 2)
    for (int x = 0; x < kTextW; x += 2) h = (h ^ (XGetPixel(image, x, y) & 0xFFFFFF)) * 1099511628211ull;
  XDestroyImage(image);
  return h;
}

int ignore_errors(Display*, XErrorEvent*) { return 0; }

struct Run {
  bool ok = false;
  double mapped = -1, first = -1;  // s from exec
  double idle = -1;                // share of a core
  double skip = -1;                // s from the Ctrl press to the exit
  double skip_cpu = -1;            // s of CPU over the same span
  std::vector<double> clicks;      // ms from each click to the changed line
  long peak_kb = 0;
  std::string failure;
};

Run run_once(Display* dpy, const std::string& root, const std::string& game, const std::string& device) {
  Run r;
  const std::string err = root + "/stderr.txt";
  const auto start = Clock::now();
  const pid_t pid = line_game::start_game(root, game, device);
  const Atom pid_atom = XInternAtom(dpy, "_NET_WM_PID", False);
  const Window root_window = DefaultRootWindow(dpy);
  Window w = 0;
  int status = 0;
  rusage usage{};
  auto finished = [&] { return wait4(pid, &status, WNOHANG, &usage) == pid; };
  bool ended = false;
  // The window, mapped, then the first line in it.
  while (r.first < 0 && since(start) < 20) {
    if ((ended = finished())) break;
    if (!w) w = find_window(dpy, root_window, pid, pid_atom);
    if (w && r.mapped < 0 && viewable(dpy, w)) r.mapped = since(start);
    if (w && r.mapped >= 0 && text_visible(dpy, w)) r.first = since(start);
    if (r.first < 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  if (r.first < 0) {
    r.failure = ended ? "the game ended before its first line" : "no first line within 20 s";
    if (!ended) {
      kill(pid, SIGKILL);
      wait4(pid, &status, 0, &usage);
    }
    return r;
  }
  // Idle at the click wait.
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  const double idle_from = bench::run_time(pid);
  const auto idle_start = Clock::now();
  std::this_thread::sleep_for(std::chrono::duration<double>(kIdleSeconds));
  r.idle = (bench::run_time(pid) - idle_from) / since(idle_start);

  // The window takes the keyboard, the pointer goes to its centre.
  XSetInputFocus(dpy, w, RevertToParent, CurrentTime);
  XWindowAttributes a{};
  XGetWindowAttributes(dpy, w, &a);
  Window child = 0;
  int wx = 0, wy = 0;
  XTranslateCoordinates(dpy, w, root_window, a.width / 2, a.height / 2, &wx, &wy, &child);
  XTestFakeMotionEvent(dpy, -1, wx, wy, CurrentTime);
  XSync(dpy, False);
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  // Clicks: each answered by the next line.
  for (int i = 0; i < kClicks; ++i) {
    const uint64_t before = text_digest(dpy, w);
    const auto click = Clock::now();
    XTestFakeButtonEvent(dpy, 1, True, CurrentTime);
    XTestFakeButtonEvent(dpy, 1, False, CurrentTime);
    XFlush(dpy);
    while (text_digest(dpy, w) == before && since(click) < 2) {
    }
    r.clicks.push_back(1000 * since(click));
    std::this_thread::sleep_for(std::chrono::milliseconds(150));
  }
  // Ctrl held to the end: the key goes down.
  const KeyCode ctrl = XKeysymToKeycode(dpy, XK_Control_L);
  const double cpu_before = bench::run_time(pid);
  const auto press = Clock::now();
  XTestFakeKeyEvent(dpy, ctrl, True, CurrentTime);
  XFlush(dpy);
  while (!finished() && since(press) < 120) std::this_thread::sleep_for(std::chrono::milliseconds(2));
  r.skip = since(press);
  XTestFakeKeyEvent(dpy, ctrl, False, CurrentTime);
  XFlush(dpy);
  if (r.skip >= 120) {
    kill(pid, SIGKILL);
    wait4(pid, &status, 0, &usage);
    r.failure = "Ctrl-skip did not end the game within 120 s";
    return r;
  }
  const double cpu = static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
                     static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
  r.skip_cpu = cpu - cpu_before;
  r.peak_kb = usage.ru_maxrss;
  r.ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
  if (!r.ok) r.failure = "the game failed (see " + err + ")";
  return r;
}

// Idle CPU of the choice game (share of a core): in front, or with /NA and
// the input focus moved away from the window. Negative when it failed.
double idle_at_choice(Display* dpy, const std::string& root, const std::string& game,
                      const std::string& device, bool background) {
  const pid_t pid = line_game::start_game(root, game, device + (background ? "/NA" : ""));
  const Atom pid_atom = XInternAtom(dpy, "_NET_WM_PID", False);
  Window w = 0;
  const auto start = Clock::now();
  while (since(start) < 20 && !(w && viewable(dpy, w))) {
    if (!w) w = find_window(dpy, DefaultRootWindow(dpy), pid, pid_atom);
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  double idle = -1;
  if (w) {
    XSetInputFocus(dpy, background ? DefaultRootWindow(dpy) : w, RevertToParent, CurrentTime);
    XSync(dpy, False);
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    const double from = bench::run_time(pid);
    const auto idle_start = Clock::now();
    std::this_thread::sleep_for(std::chrono::duration<double>(kIdleSeconds));
    idle = (bench::run_time(pid) - from) / since(idle_start);
  }
  kill(pid, SIGKILL);
  waitpid(pid, nullptr, 0);
  return idle;
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0 : v[v.size() / 2];
}

double percentile90(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0 : v[std::min(v.size() - 1, v.size() * 9 / 10)];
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
  const std::string choice_game = root + "/choice";
  if (!install_game(game) || !install_game(choice_game, choice_scenario())) return 1;
  double load[3] = {0, 0, 0};
  getloadavg(load, 3);
  std::printf(
      "%d lines of 26 glyphs, click wait after each, real clock, Ctrl through XTest; median of %d runs\n",
      kLines, runs);
  std::printf("load average at the start: %.2f %.2f %.2f\n", load[0], load[1], load[2]);
  bool failed = false;
  for (const std::string& device : devices) {
    std::vector<double> mapped, first, idle, rate, per_line, peak, clicks;
    std::string used;
    for (int i = 0; i < runs; ++i) {
      const Run r = run_once(dpy, root, game, device);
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
      rate.push_back((kLines - kClicks) / r.skip);
      per_line.push_back(1000 * r.skip_cpu / (kLines - kClicks));
      peak.push_back(r.peak_kb / 1024.0);
      clicks.insert(clicks.end(), r.clicks.begin(), r.clicks.end());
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
    std::printf(
        "  click to next line           %8.1f ms   median, p90 %.1f ms (%zu clicks through XTest, the\n"
        "                                          text area read back until it changed)\n",
        median(clicks), percentile90(clicks), clicks.size());
    std::printf("  Ctrl-skip                    %8.0f lines/s (%d lines, key press to process exit)\n",
                median(rate), kLines - kClicks);
    std::printf("  CPU per skipped line         %8.3f ms   (wait4 user+system less schedstat at the press)\n",
                median(per_line));
    std::printf("  peak resident memory         %8.1f MiB  (ru_maxrss from wait4)\n", median(peak));
    std::vector<double> choice, background;
    for (int i = 0; i < runs; ++i) {
      choice.push_back(100 * idle_at_choice(dpy, root, choice_game, device, false));
      background.push_back(100 * idle_at_choice(dpy, root, choice_game, device, true));
    }
    std::printf(
        "  idle at a choice, skip on    %8.2f %%    of a core (schedstat of every thread over %.0f s)\n",
        median(choice), kIdleSeconds);
    std::printf("  the same, /NA in background  %8.2f %%    of a core (the input focus on the root window)\n",
                median(background));
  }
  if (std::getenv("ROVEL_BENCH_KEEP"))
    std::printf("kept %s\n", root.c_str());
  else
    std::system(("rm -rf " + root).c_str());
  XCloseDisplay(dpy);
  return failed ? 1 : 0;
}
