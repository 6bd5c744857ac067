// Window modes: the size rules, the drag correction and the output
// rectangle as plain arithmetic, then the library on a virtual X screen of
// its own with a window manager, driven by the automation harness: sizes,
// full screen and back, every aspect mode with a click on a drawn pixel,
// the switch that holds changes off and the failures that keep the old
// values.
#include "core/window_modes.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <SDL.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "core/core.h"
#include "input/input.h"
#include "kiv.h"
#include "render/device.h"
#include "support/own_screen.h"
#include "support/temp_folder.h"

namespace {

std::vector<int> sides(const KivRect& r) { return {r.left, r.top, r.right, r.bottom}; }

// ---- sizes ----

TEST(WindowSizes, HeightFollowsTheWidthWithinAQuarterAndTwiceTheScreen) {
  struct Case {
    int screen_w, screen_h, width, want_w, want_h;
  };
  const Case cases[] = {
      {1280, 720, 1000, 1000, 562},   // trunc(1000 * 0.5625)
      {1280, 720, 640, 640, 360},     //
      {1280, 720, 1920, 1920, 1080},  //
      {1280, 720, 100, 320, 180},     // below a quarter
      {1280, 720, 9000, 2560, 1440},  // above twice
      {800, 600, 1024, 1024, 768},    //
      {800, 600, 333, 333, 249},      // trunc(249.75)
  };
  for (const Case& c : cases) {
    int w = 0, h = 0;
    kiv::requested_client_size(c.width, c.screen_w, c.screen_h, &w, &h);
    EXPECT_EQ(w, c.want_w) << c.width << " on " << c.screen_w;
    EXPECT_EQ(h, c.want_h) << c.width << " on " << c.screen_w;
  }
  EXPECT_EQ(kiv::client_height_for(1000, 1280, 720), 562);
  const kiv::ClientLimits l = kiv::client_limits(1280, 720);
  EXPECT_EQ((std::vector<int>{l.min_width, l.min_height, l.max_width, l.max_height}),
            (std::vector<int>{320, 180, 2560, 1440}));
}

// The corrections of a sizing drag on a 16:9 screen, with a frame of 4
// pixels and a caption of 20 (so a client of W x H is W+8 x H+28 outside).
TEST(WindowDrag, EveryEdgeAndCornerKeepsTheScreensAspect) {
  using kiv::DragEdge;
  const kiv::Decoration frame{4, 24, 4, 4};
  struct Case {
    const char* name;
    KivRect proposal;
    DragEdge edge;
    KivRect want;
  };
  // The window was at (100, 100) with a 1280x720 client: 1288x748 outside.
  const Case cases[] = {
      // Side edges: the bottom follows the width.
      {"right to 640 wide", {100, 100, 748, 848}, DragEdge::kRight, {100, 100, 748, 488}},
      {"left to 640 wide", {740, 100, 1388, 848}, DragEdge::kLeft, {740, 100, 1388, 488}},
      // Top and bottom edges: the right follows the height.
      {"bottom to 360 high", {100, 100, 1388, 488}, DragEdge::kBottom, {100, 100, 748, 488}},
      {"top to 360 high", {100, 488, 1388, 876}, DragEdge::kTop, {100, 488, 748, 876}},
      // Corners: proposal 1000x400 is wider than the screen, so the height
      // follows the width; 500x400 is narrower, so the width follows.
      {"bottom-right, wide", {100, 100, 1108, 528}, DragEdge::kBottomRight, {100, 100, 1108, 690}},
      {"bottom-right, narrow", {100, 100, 608, 528}, DragEdge::kBottomRight, {100, 100, 819, 528}},
      {"bottom-right, same ratio", {100, 100, 748, 488}, DragEdge::kBottomRight, {100, 100, 748, 488}},
      {"top-left, wide", {100, 100, 1108, 528}, DragEdge::kTopLeft, {100, -62, 1108, 528}},
      {"top-left, narrow", {100, 100, 608, 528}, DragEdge::kTopLeft, {-111, 100, 608, 528}},
      {"top-right, wide", {100, 100, 1108, 528}, DragEdge::kTopRight, {100, -62, 1108, 528}},
      {"top-right, narrow", {100, 100, 608, 528}, DragEdge::kTopRight, {100, 100, 819, 528}},
      {"bottom-left, wide", {100, 100, 1108, 528}, DragEdge::kBottomLeft, {100, 100, 1108, 690}},
      {"bottom-left, narrow", {100, 100, 608, 528}, DragEdge::kBottomLeft, {-111, 100, 608, 528}},
      // Limits: never below 320x180 nor above 2560x1440 in client pixels.
      {"right to 50 wide", {100, 100, 158, 848}, DragEdge::kRight, {100, 100, 428, 308}},
      {"left to 50 wide", {1000, 100, 1058, 848}, DragEdge::kLeft, {730, 100, 1058, 308}},
      {"right to 4000 wide", {100, 100, 4108, 848}, DragEdge::kRight, {100, 100, 2668, 1568}},
      {"bottom to 2000 high", {100, 100, 1388, 2128}, DragEdge::kBottom, {100, 100, 2668, 1568}},
  };
  for (const Case& c : cases) {
    const KivRect r = kiv::correct_drag(c.proposal, c.edge, 1280, 720, frame);
    EXPECT_EQ(sides(r), sides(c.want)) << c.name;
    const int cw = r.right - r.left - 8, ch = r.bottom - r.top - 28;
    EXPECT_LE(std::abs(ch - cw * 720 / 1280), 1) << c.name << ": " << cw << "x" << ch;
  }
}

// ---- where the picture lands ----

struct Monitor {
  int width, height;
  KivRect want[4];  // by aspect mode
};

// A 1280x720 screen on the two monitor shapes that differ from it most.
const Monitor kMonitors[] = {
    {1920, 1200, {{0, 0, 1920, 1200}, {0, 60, 1920, 1140}, {320, 240, 1600, 960}, {-107, 0, 2026, 1200}}},
    {1280, 1024, {{0, 0, 1280, 1024}, {0, 152, 1280, 872}, {0, 152, 1280, 872}, {-270, 0, 1550, 1024}}},
    {1920, 1080, {{0, 0, 1920, 1080}, {0, 0, 1920, 1080}, {320, 180, 1600, 900}, {0, 0, 1920, 1080}}},
};

// The window pixel on which the device draws the centre of logical pixel
// (x, y), for a drawable `scale` times the window.
void drawn_pixel(const KivRect& out, int x, int y, int scale, int* wx, int* wy) {
  const double px = out.left + (x + 0.5) * (out.right - out.left) / 1280.0;
  const double py = out.top + (y + 0.5) * (out.bottom - out.top) / 720.0;
  *wx = static_cast<int>(px / scale);
  *wy = static_cast<int>(py / scale);
}

TEST(WindowOutput, EveryAspectModePlacesThePictureAndClicksHitWhatIsDrawn) {
  // A button of 120x40 logical pixels at (400, 500).
  const KivRect button{400, 500, 520, 540};
  for (const Monitor& m : kMonitors) {
    for (int mode = 0; mode < 4; ++mode) {
      SCOPED_TRACE(std::to_string(m.width) + "x" + std::to_string(m.height) + " mode " + std::to_string(mode));
      for (int scale : {1, 2}) {
        // The drawable is the monitor; the window is it divided by the scale.
        KivRect out{};
        ASSERT_TRUE(kiv::aspect_rect(mode, m.width * scale, m.height * scale, 1280, 720, &out));
        KivRect in_window{};
        ASSERT_TRUE(kiv::full_screen_output(mode, m.width, m.height, m.width * scale, m.height * scale, 1280,
                                            720, &in_window));
        if (scale == 1) {
          EXPECT_EQ(sides(out), sides(m.want[mode]));
        } else if (mode != 2) {
          // Scaled modes give the same rectangle in window units, give or
          // take the rounding of a half pixel.
          for (int i = 0; i < 4; ++i) EXPECT_NEAR(sides(in_window)[i], sides(m.want[mode])[i], 1) << i;
        }
        kiv::PointerArea a;
        a.window_width = m.width;
        a.window_height = m.height;
        a.drawable_width = m.width * scale;
        a.drawable_height = m.height * scale;
        a.screen_width = 1280;
        a.screen_height = 720;
        a.output = out;
        for (const auto& [x, y] : {std::pair{401, 501}, {460, 520}, {518, 538}}) {
          int wx = 0, wy = 0;
          drawn_pixel(out, x, y, scale, &wx, &wy);
          const kiv::LogicalPoint p = kiv::pointer_to_logical(a, wx, wy);
          EXPECT_TRUE(p.x >= button.left && p.x < button.right && p.y >= button.top && p.y < button.bottom)
              << "scale " << scale << ": drawn (" << x << "," << y << ") at window (" << wx << "," << wy
              << ") reads (" << p.x << "," << p.y << ")";
        }
      }
    }
  }
  // Unscaled at desktop scale 2: 1280x720 drawable pixels in the middle of
  // 3840x2160 are 640x360 window units.
  KivRect r{};
  ASSERT_TRUE(kiv::full_screen_output(2, 1920, 1080, 3840, 2160, 1280, 720, &r));
  EXPECT_EQ(sides(r), (std::vector<int>{640, 360, 1280, 720}));
  EXPECT_FALSE(kiv::full_screen_output(4, 1920, 1080, 1920, 1080, 1280, 720, &r));
  EXPECT_FALSE(kiv::full_screen_output(-1, 1920, 1080, 1920, 1080, 1280, 720, &r));
}

// ---- the library on a screen of its own ----

using rovel_test::OwnScreen;

// What the probe task did and saw, frame by frame.
struct Probe {
  int monitor_w = 0, monitor_h = 0;
  std::map<std::string, std::vector<int>> seen;
  std::map<int, int> refused;  // frame -> result of a refused request
  int frame = 0;
  int toggles = 0;
  int click_frames[4] = {};
  int failing_aspect_from = 0;
};
Probe* g_probe = nullptr;

// The frames of the run: each step waits long enough for the window
// manager to have answered the one before.
constexpr int kSizeAt = 5, kSizeSeen = 30, kToFullAt = 35, kFullSeen = 70;
constexpr int kModeStart = 75, kModeStep = 30;  // mode k set at kModeStart + k * kModeStep
constexpr int kHeldAt = 200, kHeldSeen = 220, kToWindowAt = 225, kWindowSeen = 270;
constexpr int kFailSizeAt = 275, kFailSizeSeen = 300, kFailAspectAt = 305;

void record(const std::string& what) {
  int w = -1, h = -1, x = -1, y = -1;
  KivGetWindowSize(&w, &h);
  KivWindowGetPos(&x, &y);
  g_probe->seen[what] = {KivCheckWindowMode(), KivCheckAspectMode(), w, h, x, y};
}

void probe_task(void*) {
  Probe& p = *g_probe;
  const int f = ++p.frame;
  // Alt+Enter, as the game answers it.
  if (KivInputGetKeyEx() & kKivEventModeToggle) {
    ++p.toggles;
    KivWindowChangeMode(KivCheckWindowMode() ? 0 : 1);
  }
  if (f == 2) {
    p.refused[1] = KivChangeAspectMode(4);
    p.refused[2] = KivChangeAspectMode(-1);
    record("start");
  }
  if (f == kSizeAt) KivChangeWindowSize(1000, 300);
  if (f == kSizeSeen) record("sized");
  if (f == kFullSeen) record("full");
  for (int mode = 0; mode < 4; ++mode) {
    const int at = kModeStart + mode * kModeStep;
    if (f == at) KivChangeAspectMode(mode);
    if (f == at + 10) record("mode " + std::to_string(mode));
    // The click comes at at + 15; its push is read in that frame.
    if (f >= at + 15 && f <= at + 17 && (KivInputGetKeyPush() & kiv::kKeyPrimary) && !p.click_frames[mode]) {
      p.click_frames[mode] = f;
      p.seen["click " + std::to_string(mode)] = {KivInputGetMouseX(), KivInputGetMouseY()};
    }
  }
  if (f == kHeldAt) {
    KivWindowChangeEnable(0);
    p.refused[3] = KivWindowChangeEnableIs();
    KivWindowChangeMode(0);
  }
  if (f == kHeldSeen) {
    record("held");
    KivWindowChangeEnable(1);
  }
  if (f == kWindowSeen) record("window");
  if (f == kFailSizeAt) {
    kiv::window_modes_fail_next(0x8876086C);
    KivChangeWindowSize(640, 360);
  }
  if (f == kFailSizeSeen) {
    record("failed size");
    kiv::window_modes_fail_next(0x88760868);
    KivChangeAspectMode(1);
    p.failing_aspect_from = f;
  }
  if (f > kFailAspectAt + 60) KivEnd();  // the failing aspect change did not end the game
}

int probe_start() {
  void* data = nullptr;
  return KivTaskCreate(probe_task, nullptr, 16, &data, 1, nullptr, "Probe") ? 1 : 0;
}

void play_on_own_screen(const Monitor& m) {
  OwnScreen screen(m.width, m.height);
  ASSERT_TRUE(screen.ready()) << "needs Xvfb, openbox and xprop (scripts/deps.sh installs them)";
  std::string shared_display;
  if (const char* d = std::getenv("DISPLAY")) shared_display = d;
  setenv("DISPLAY", screen.display().c_str(), 1);
  setenv("SDL_VIDEODRIVER", "x11", 1);
  setenv("KIV_MSGBOX", "ok", 1);
  rovel_test::TempFolder folder("window-modes");

  // The clicks: onto the drawn centre of logical pixel (460, 520) in each
  // aspect mode, in full screen on the whole monitor.
  std::string script = "report " + folder.path() + "/report.txt\n";
  script += "at " + std::to_string(kToFullAt) + " key down Alt\nat " + std::to_string(kToFullAt) +
            " key down Enter\nat " + std::to_string(kToFullAt + 1) + " key up Enter\nat " +
            std::to_string(kToFullAt + 1) + " key up Alt\n";
  script += "at " + std::to_string(kToWindowAt) + " key down Alt\nat " + std::to_string(kToWindowAt) +
            " key down Enter\nat " + std::to_string(kToWindowAt + 1) + " key up Enter\nat " +
            std::to_string(kToWindowAt + 1) + " key up Alt\n";
  int click_at[4][2];
  for (int mode = 0; mode < 4; ++mode) {
    drawn_pixel(m.want[mode], 460, 520, 1, &click_at[mode][0], &click_at[mode][1]);
    const int at = kModeStart + mode * kModeStep + 14;
    script += "at " + std::to_string(at) + " mouse move " + std::to_string(click_at[mode][0]) + " " +
              std::to_string(click_at[mode][1]) + "\n";
    script += "at " + std::to_string(at + 1) + " mouse down left\nat " + std::to_string(at + 2) +
              " mouse up left\n";
  }
  std::ofstream(folder.path() + "/automation.txt") << script;
  setenv("KIV_AUTOMATION", (folder.path() + "/automation.txt").c_str(), 1);

  Probe probe;
  g_probe = &probe;
  KivSystemParameters p;
  KivDefaultCreate(&p);
  p.start_proc = probe_start;
  p.system_flags &= ~kKivFlag3D;
  p.screen_width = 1280;
  p.screen_height = 720;
  p.client_width = 960;
  p.client_height = 540;
  p.x = 40;
  p.y = 30;
  p.aspect_mode = 1;
  p.instance = const_cast<char*>(folder.path().c_str());
  ASSERT_EQ(KivInit(&p), 1);
  // Requests before the threads run are refused.
  EXPECT_EQ(KivChangeWindowSize(1000, 300), 0);
  EXPECT_EQ(KivChangeAspectMode(2), 0);
  EXPECT_EQ(KivWindowChangeMode(1), 0);
  int min_w = 0;
  EXPECT_GE(GetMinWindowSize(&min_w, nullptr), 180);
  EXPECT_GE(min_w, 320);
  KivRun();
  KivSystemParameters live{};
  KivGetSystemParameters(&live);
  int window_x = 0, window_y = 0, window_w = 0, window_h = 0;
  SDL_GetWindowSize(static_cast<SDL_Window*>(KivGetWindowHandle()), &window_w, &window_h);
  SDL_GetWindowPosition(static_cast<SDL_Window*>(KivGetWindowHandle()), &window_x, &window_y);
  KivUninit();
  unsetenv("KIV_AUTOMATION");
  if (!shared_display.empty()) setenv("DISPLAY", shared_display.c_str(), 1);
  g_probe = nullptr;

  using V = std::vector<int>;
  // seen: full screen, aspect, width, height, x, y
  EXPECT_EQ(probe.refused[1], 0);
  EXPECT_EQ(probe.refused[2], 0);
  EXPECT_EQ(probe.seen["start"], (V{0, 1, 960, 540, 40, 30}));
  // 1000 wide keeps the aspect: 562 high, in the same place.
  EXPECT_EQ(probe.seen["sized"], (V{0, 1, 1000, 562, 40, 30}));
  // Full screen reports the output rectangle: letterbox on the monitor.
  const KivRect& letterbox = m.want[1];
  EXPECT_EQ(probe.seen["full"], (V{1, 1, letterbox.right - letterbox.left, letterbox.bottom - letterbox.top,
                                   letterbox.left, letterbox.top}));
  for (int mode = 0; mode < 4; ++mode) {
    SCOPED_TRACE("aspect mode " + std::to_string(mode));
    const KivRect& r = m.want[mode];
    EXPECT_EQ(probe.seen["mode " + std::to_string(mode)], (V{1, mode, r.right - r.left, r.bottom - r.top, r.left, r.top}));
    // The click lands on the logical pixel drawn under it.
    ASSERT_NE(probe.click_frames[mode], 0) << "no click seen";
    const V& click = probe.seen["click " + std::to_string(mode)];
    EXPECT_NEAR(click[0], 460, 1);
    EXPECT_NEAR(click[1], 520, 1);
  }
  // Changes held off: the request to leave full screen was dropped.
  EXPECT_EQ(probe.refused[3], 0);
  EXPECT_EQ(probe.seen["held"][0], 1);
  // Back in a window: the size and place it had.
  EXPECT_EQ(probe.seen["window"], (V{0, 3, 1000, 562, 40, 30}));
  EXPECT_EQ(probe.toggles, 2);
  // A size change that fails keeps the size; a failing aspect change ends
  // the game with the mode it had, which is what the configuration keeps.
  EXPECT_EQ(probe.seen["failed size"], (V{0, 3, 1000, 562, 40, 30}));
  EXPECT_GT(probe.failing_aspect_from, 0);
  EXPECT_LT(probe.frame, kFailAspectAt + 60);
  EXPECT_EQ(live.aspect_mode, 3);
  EXPECT_EQ(live.client_width, 1000);
  EXPECT_EQ(live.client_height, 562);
  EXPECT_EQ(live.full_screen, 0);
  EXPECT_EQ(window_w, 1000);
  EXPECT_EQ(window_h, 562);
}

class WindowModesLibrary : public ::testing::TestWithParam<int> {};

// Each screen is played in a process of its own: the display connection
// and SDL's video state start fresh.
TEST_P(WindowModesLibrary, SizesFullScreenAndBackAspectModesAndClicks) {
  std::fflush(stdout);
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    play_on_own_screen(kMonitors[GetParam()]);
    std::fflush(stdout);
    _exit(::testing::Test::HasFailure() ? 1 : 0);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the run failed (its messages are above)";
}

INSTANTIATE_TEST_SUITE_P(Monitors, WindowModesLibrary, ::testing::Values(0, 1, 2),
                         [](const ::testing::TestParamInfo<int>& info) {
                           const Monitor& m = kMonitors[info.param];
                           return "On" + std::to_string(m.width) + "x" + std::to_string(m.height);
                         });

}  // namespace
