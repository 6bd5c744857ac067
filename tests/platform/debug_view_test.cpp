// The debug windows on screen, under X: a smoke test of the view and of how
// it keeps the game's keyboard and events to itself.
#include <SDL.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include "core/core.h"
#include "core/state.h"
#include "debugwin/debug.h"
#include "debugwin/tools.h"
#include "debugwin/view.h"
#include "kiv.h"
#include "support/display.h"
#include "support/own_screen.h"
#include "support/small_library.h"
#include "support/temp_folder.h"

namespace {

int start_nothing() { return 1; }

// The view's windows on an X screen with a window manager: an unmanaged
// screen gives no window the focus, so "opened without taking the keyboard"
// would hold whatever the view asked for. Each case is a process of its own
// (CTest), so the screen lives as long as the case.
void use_managed_screen() {
  static rovel_test::OwnScreen screen(1920, 1080);
  ASSERT_TRUE(screen.ready()) << "Xvfb or openbox did not start (scripts/deps.sh installs them)";
  setenv("DISPLAY", screen.display().c_str(), 1);
}

// Lets the window manager's focus changes arrive: the focus SDL reports is
// the one its last event said.
void settle() {
  for (int i = 0; i < 30; ++i) {
    SDL_PumpEvents();
    SDL_Delay(10);
  }
}

SDL_Window* debug_window() {
  const std::string title = reinterpret_cast<const char*>(u8"デバッグウインドウ");
  for (uint32_t id = 1; id < 64; ++id)
    if (SDL_Window* w = SDL_GetWindowFromID(id))
      if (title == SDL_GetWindowTitle(w)) return w;
  return nullptr;
}

TEST(DebugView, OpensBesideTheGameAndKeepsItsEventsToItself) {
  ASSERT_TRUE(rovel_test::have_x_display());
  ASSERT_NO_FATAL_FAILURE(use_managed_screen());
  rovel_test::TempFolder folder{"debug_view"};
  setenv("SDL_VIDEODRIVER", "x11", 1);
  setenv("SDL_AUDIODRIVER", "dummy", 1);
  setenv("LIBGL_ALWAYS_SOFTWARE", "1", 1);
  setenv("KIV_MSGBOX", "no", 1);
  KivSystemParameters p = rovel_test::small_library(folder.path(), start_nothing, 1);
  ASSERT_EQ(KivInit(&p), 1);
  ASSERT_EQ(KivDebugWindowCreate(11, "ユーザーメモリ", 3), 1);
  ASSERT_EQ(KivDebugWindowCreate(16, "output", 1), 1);
  ASSERT_EQ(KivDebugWindowCreate(20, "titled", 2), 1);
  int cells[1024] = {};
  KivDebugSetData(11, cells, 1024);
  for (int i = 0; i < 3000; ++i) KivDebugPrintf(16, nullptr, "line %d 表示", i);
  KivDebugPrintf(20, "head", "body");
  KivBeginUpdate(16);
  KivDebugPrintf(16, nullptr, "while frozen");

  const char* clickthrough = SDL_GetHint(SDL_HINT_MOUSE_FOCUS_CLICKTHROUGH);
  kiv::debug::view_tick();
  // Whatever the drawing library asks for itself, the game's window keeps its
  // click behaviour.
  EXPECT_STREQ(SDL_GetHint(SDL_HINT_MOUSE_FOCUS_CLICKTHROUGH), clickthrough);
  ASSERT_TRUE(kiv::debug::view_shown()) << "no OpenGL for the view under this X server";
  SDL_Window* view = debug_window();
  ASSERT_NE(view, nullptr);
  settle();
  EXPECT_NE(SDL_GetKeyboardFocus(), view);  // opened without taking the keyboard
  int w = 0, h = 0;
  SDL_GetWindowSize(view, &w, &h);
  EXPECT_GE(w, 480);
  EXPECT_GE(h, 360);
  for (int i = 0; i < 3; ++i) {
    cells[7] = i;
    kiv::debug::frame_step();
    KivEndUpdate(0);
    kiv::debug::view_tick();
  }

  // The view's own events are taken; the game's pass on.
  SDL_Event key{};
  key.type = SDL_KEYDOWN;
  key.key.keysym.sym = SDLK_SPACE;
  key.key.windowID = SDL_GetWindowID(view);
  EXPECT_TRUE(kiv::debug::view_event(key));
  key.type = SDL_KEYUP;
  EXPECT_TRUE(kiv::debug::view_event(key));
  key.key.windowID = SDL_GetWindowID(kiv::g_state->window);
  EXPECT_FALSE(kiv::debug::view_event(key));
  SDL_Event close{};
  close.type = SDL_WINDOWEVENT;
  close.window.event = SDL_WINDOWEVENT_CLOSE;
  close.window.windowID = SDL_GetWindowID(view);
  EXPECT_TRUE(kiv::debug::view_event(close));  // hides the view; the game goes on
  EXPECT_EQ(IsSystemEnd(), 0);

  KivUninit();
  std::ifstream in(folder.path() + "/setting.ini");
  std::stringstream ss;
  ss << in.rdbuf();
  EXPECT_NE(ss.str().find("[DebugWindow]"), std::string::npos);
  EXPECT_NE(ss.str().find("w=" + std::to_string(w)), std::string::npos) << ss.str();
}

// The tools' panels are drawn in the debug window, beside the console, and
// opening them leaves the keyboard with the game. The camera panel's reset
// buttons zero the chosen fields at the tool's next frame.
TEST(DebugView, ToolPanelsShowWithoutTakingTheFocus) {
  ASSERT_TRUE(rovel_test::have_x_display());
  ASSERT_NO_FATAL_FAILURE(use_managed_screen());
  rovel_test::TempFolder folder{"debug_panels"};
  setenv("SDL_VIDEODRIVER", "x11", 1);
  setenv("SDL_AUDIODRIVER", "dummy", 1);
  setenv("LIBGL_ALWAYS_SOFTWARE", "1", 1);
  setenv("KIV_MSGBOX", "no", 1);
  KivSystemParameters p = rovel_test::small_library(folder.path(), start_nothing, 1);
  ASSERT_EQ(KivInit(&p), 1);
  kiv::debug::view_tick();
  ASSERT_TRUE(kiv::debug::view_shown()) << "no OpenGL for the view under this X server";
  SDL_Window* view = debug_window();
  ASSERT_NE(view, nullptr);
  const char* status = reinterpret_cast<const char*>(u8"ステータス");
  const char* camera = reinterpret_cast<const char*>(u8"カメラ情報");
  EXPECT_FALSE(kiv::debug::view_panel_drawn(status));
  EXPECT_FALSE(kiv::debug::view_panel_drawn(camera));

  kiv::debug::tools_toggle(kiv::debug::kSpriteTool);
  kiv::tasks_run_pass();
  kiv::debug::view_tick();
  EXPECT_TRUE(kiv::debug::view_panel_drawn(status));
  EXPECT_FALSE(kiv::debug::view_panel_drawn(camera));
  settle();
  EXPECT_NE(SDL_GetKeyboardFocus(), view);

  // A toggle closes the running tool, whichever was asked for.
  kiv::debug::tools_toggle(kiv::debug::kCameraTool);
  kiv::tasks_run_pass();
  EXPECT_EQ(kiv::debug::tools_running(), kiv::debug::kNoTool);
  kiv::debug::tools_toggle(kiv::debug::kCameraTool);
  kiv::tasks_run_pass();
  kiv::debug::view_tick();
  EXPECT_FALSE(kiv::debug::view_panel_drawn(status));
  EXPECT_TRUE(kiv::debug::view_panel_drawn(camera));
  settle();
  EXPECT_NE(SDL_GetKeyboardFocus(), view);

  kiv::debug::camera_reset(kiv::debug::kResetEye);
  kiv::tasks_run_pass();
  kiv::Camera c = kiv::g_state->device->camera();
  EXPECT_EQ(c.eye[2], 0.0f);
  EXPECT_EQ(c.up[1], 1.0f);  // only what was asked
  kiv::debug::camera_reset(kiv::debug::kResetAll);
  kiv::tasks_run_pass();
  c = kiv::g_state->device->camera();
  for (int i = 0; i < 3; ++i) EXPECT_TRUE(c.eye[i] == 0 && c.at[i] == 0 && c.up[i] == 0) << i;
  EXPECT_TRUE(kiv::debug::camera_status().camera == c);
  KivUninit();  // the tool ends with the tasks and puts the camera back
  EXPECT_EQ(kiv::debug::tools_running(), kiv::debug::kNoTool);
}

}  // namespace
