// The 2000-line game of the line benchmarks, and one run of it as the real
// Rovel on an X display: a generated 1280x720 game (a solid background, a
// dark box at the bottom, 26 full-width glyphs a line in white 28 px IPA
// Gothic, each shown at once and followed by a click wait, the game ending
// after the last line), no automation harness, the real clock, the Control
// key pressed through XTest.
#pragma once

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>
#include <fcntl.h>
#include <signal.h>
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
#include "process_time.h"
#include "support/game_folder.h"

namespace line_game {

using Clock = std::chrono::steady_clock;

constexpr int kLines = 2000;
// Where the text lands on the 1280x720 screen, and the box around it.
constexpr int kTextX = 120, kTextY = 560, kTextW = 1040, kTextH = 40;

inline std::string u8(const char8_t* text) { return reinterpret_cast<const char*>(text); }

inline std::string scenario() {
  // 26 full-width glyphs, with the line's number in full-width digits at the
  // end, so that no two lines are alike.
  const char8_t* digits[] = {u8"０", u8"１", u8"２", u8"３", u8"４", u8"５", u8"６", u8"７", u8"８", u8"９"};
  std::string s = ".entry main\nmain:\n";
  s += "        sp_create 0, @\"#FF2A4A6A\", 0, 0, 1280, 720\n";
  s += "        sp_create 1, @\"#FF101018\", 0, 520, 1280, 200\n";
  s += "        run 0, 0, 0\n";
  s += "        text_init 28, 120, 560, 1040, 140, 120, 478, 14\n";
  s += "        text_set_speed 0\n";
  for (int i = 0; i < kLines; ++i) {
    std::string line = u8(u8"吾輩は猫である。名前はまだ無い。どこで生れた");  // 22 glyphs
    char number[8];
    std::snprintf(number, sizeof(number), "%04d", i);
    for (const char* c = number; *c; ++c) line += u8(digits[*c - '0']);
    s += "        text none, \"\", \"" + line + "\", 0\n";
  }
  s += "        game_end\n";
  return s;
}

// Writes a game of `source` (the line game by default) into `folder`.
inline bool install(const std::string& folder, const std::string& source = scenario()) {
  rovel::assembler::Program p;
  std::vector<rovel::assembler::Error> errors;
  if (!rovel::assembler::assemble(source, "lines.rvs", &p, &errors)) {
    std::fprintf(stderr, "%s\n", errors.empty() ? "assembly failed" : errors[0].text().c_str());
    return false;
  }
  rovel_test::write_minimal_game(folder, "line bench");
  rovel_test::write_bytes(folder + "/Script.src", p.script);
  rovel_test::write_bytes(folder + "/data/File.dat", p.file_table);
  rovel_test::write_bytes(folder + "/data/Text.dat", p.text_table);
  rovel_test::write_bytes(folder + "/data/Mem.dat", p.mem_table);
  rovel_test::write_bytes(folder + "/data/Point.dat", p.point_table);
  return true;
}

inline double since(Clock::time_point t) { return std::chrono::duration<double>(Clock::now() - t).count(); }

// Starts the real Rovel on `game` with `switches` (empty: none), after
// removing the last run's save and data folders: its files under `root`,
// its standard error in root/stderr.txt, the first start's question
// answered with `answer`, on `display` (empty: the one inherited).
inline pid_t start_game(const std::string& root, const std::string& game, const std::string& switches,
                        const char* answer = "no", const std::string& display = "") {
  std::system(("rm -rf " + game + "/save " + root + "/data").c_str());
  const pid_t pid = fork();
  if (pid != 0) return pid;
  if (!display.empty()) setenv("DISPLAY", display.c_str(), 1);
  setenv("XDG_DATA_HOME", (root + "/data").c_str(), 1);
  setenv("XDG_RUNTIME_DIR", (root + "/run").c_str(), 1);
  setenv("KIV_MSGBOX", answer, 1);
  unsetenv("KIV_AUTOMATION");
  setenv("SDL_AUDIODRIVER", "dummy", 0);
  const int fd = open((root + "/stderr.txt").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  dup2(fd, 2);
  const std::string exe = std::string(ROVEL_BIN_DIR) + "/Rovel";
  if (switches.empty())
    execl(exe.c_str(), exe.c_str(), game.c_str(), static_cast<char*>(nullptr));
  else
    execl(exe.c_str(), exe.c_str(), game.c_str(), switches.c_str(), static_cast<char*>(nullptr));
  _exit(127);
}

// The top-level window whose _NET_WM_PID is `pid`; 0 when there is none yet.
inline Window find_window(Display* dpy, Window under, pid_t pid, Atom pid_atom) {
  Window root_return = 0, parent = 0, *children = nullptr;
  unsigned count = 0;
  if (!XQueryTree(dpy, under, &root_return, &parent, &children, &count)) return 0;
  Window found = 0;
  for (unsigned i = 0; i < count && !found; ++i) {
    Atom type = 0;
    int format = 0;
    unsigned long items = 0, after = 0;
    unsigned char* data = nullptr;
    if (XGetWindowProperty(dpy, children[i], pid_atom, 0, 1, False, XA_CARDINAL, &type, &format, &items,
                           &after, &data) == Success &&
        data) {
      if (items == 1 && static_cast<pid_t>(*reinterpret_cast<unsigned long*>(data)) == pid)
        found = children[i];
      XFree(data);
    }
    if (!found) found = find_window(dpy, children[i], pid, pid_atom);
  }
  if (children) XFree(children);
  return found;
}

inline bool viewable(Display* dpy, Window w) {
  XWindowAttributes a{};
  return XGetWindowAttributes(dpy, w, &a) && a.map_state == IsViewable;
}

// True when the text area shows white pixels. The 1280x720 screen fills
// the window keeping its aspect (full screen letterboxes it), so the area
// is looked for where the window's size puts it.
inline bool text_visible(Display* dpy, Window w) {
  XWindowAttributes a{};
  if (!XGetWindowAttributes(dpy, w, &a) || a.width <= 0 || a.height <= 0) return false;
  const double scale = std::min(a.width / 1280.0, a.height / 720.0);
  const int ox = static_cast<int>((a.width - 1280 * scale) / 2),
            oy = static_cast<int>((a.height - 720 * scale) / 2);
  const int x = ox + static_cast<int>(kTextX * scale), y = oy + static_cast<int>(kTextY * scale);
  const int tw = std::min(static_cast<int>(kTextW * scale), a.width - x);
  const int th = std::min(static_cast<int>(kTextH * scale), a.height - y);
  if (tw <= 0 || th <= 0) return false;
  XImage* image = XGetImage(dpy, w, x, y, tw, th, AllPlanes, ZPixmap);
  if (!image) return false;
  int white = 0;
  for (int yy = 0; yy < th && white < 20; ++yy)
    for (int xx = 0; xx < tw; ++xx)
      if ((XGetPixel(image, xx, yy) & 0xFFFFFF) == 0xFFFFFF) ++white;
  XDestroyImage(image);
  return white >= 20;
}

inline int ignore_errors(Display*, XErrorEvent*) { return 0; }

// The line the library writes when it chooses the software device.
inline std::string device_used(const std::string& root, const std::string& device) {
  std::ifstream in(root + "/stderr.txt");
  std::string line;
  while (std::getline(in, line))
    if (line.find("software rasteriser") != std::string::npos) return "software (chosen: " + line + ")";
  return device == "/DIB" ? "software" : device.empty() ? "OpenGL" : "OpenGL (forced)";
}

struct Run {
  bool ok = false;
  double mapped = -1, first = -1;  // s from exec
  int width = 0, height = 0;       // the window at the first line
  double idle = -1;                // share of a core
  double skip = -1;                // s from the Ctrl press to the exit
  double skip_cpu = -1;            // s of CPU over the same span
  long peak_kb = 0;
  std::string failure;
};

// One run of the game in `game` (root holds the run's files). `device` is a
// switch or empty for the default; `full_screen` answers the first start's
// question with full screen. `display` is the X display the game gets.
inline Run run_once(Display* dpy, const std::string& display, const std::string& root,
                    const std::string& game, const std::string& device, bool full_screen,
                    double idle_seconds) {
  Run r;
  const std::string err = root + "/stderr.txt";
  const auto start = Clock::now();
  const pid_t pid = start_game(root, game, device, full_screen ? "yes" : "no", display);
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
  XWindowAttributes a{};
  XGetWindowAttributes(dpy, w, &a);
  r.width = a.width;
  r.height = a.height;
  const double idle_from = bench::run_time(pid);
  const auto idle_start = Clock::now();
  std::this_thread::sleep_for(std::chrono::duration<double>(idle_seconds));
  r.idle = (bench::run_time(pid) - idle_from) / since(idle_start);

  // Ctrl held to the end: the window takes the keyboard, the key goes down.
  XSetInputFocus(dpy, w, RevertToParent, CurrentTime);
  Window child = 0;
  int wx = 0, wy = 0;
  XTranslateCoordinates(dpy, w, root_window, a.width / 2, a.height / 2, &wx, &wy, &child);
  XTestFakeMotionEvent(dpy, -1, wx, wy, CurrentTime);
  XSync(dpy, False);
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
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

}  // namespace line_game
