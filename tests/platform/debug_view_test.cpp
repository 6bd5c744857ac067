// The debug windows on screen, under X: a smoke test of the view and of how
// it keeps the game's keyboard and events to itself.
#include <SDL.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include "core/state.h"
#include "debugwin/debug.h"
#include "debugwin/view.h"
#include "kiv.h"
#include "support/temp_folder.h"

namespace {

int start_nothing() { return 1; }

SDL_Window* debug_window() {
  const std::string title = reinterpret_cast<const char*>(u8"デバッグウインドウ");
  for (uint32_t id = 1; id < 64; ++id)
    if (SDL_Window* w = SDL_GetWindowFromID(id))
      if (title == SDL_GetWindowTitle(w)) return w;
  return nullptr;
}

TEST(DebugView, OpensBesideTheGameAndKeepsItsEventsToItself) {
  if (!std::getenv("DISPLAY")) FAIL() << "needs an X display (scripts/test.sh provides one)";
  rovel_test::TempFolder folder{"debug_view"};
  setenv("SDL_VIDEODRIVER", "x11", 1);
  setenv("SDL_AUDIODRIVER", "dummy", 1);
  setenv("LIBGL_ALWAYS_SOFTWARE", "1", 1);
  setenv("KIV_MSGBOX", "no", 1);
  KivSystemParameters p;
  KivDefaultCreate(&p);
  p.start_proc = start_nothing;
  p.system_flags &= ~kKivFlag3D;
  p.client_width = p.screen_width = 320;
  p.client_height = p.screen_height = 240;
  p.instance = const_cast<char*>(folder.path().c_str());
  p.debug = 1;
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

}  // namespace
