// The window title and the touch query, on the dummy video driver.
#include <SDL.h>
#include <gtest/gtest.h>

#include <cstdlib>

#include "core/state.h"
#include "kiv.h"
#include "support/temp_folder.h"

namespace {

int start_nothing() { return 1; }

TEST(WindowText, TitleComesFromShiftJisAndNeedsAWindow) {
  EXPECT_EQ(KivWindowSetText("x"), 0);
  EXPECT_EQ(KivInputTouchIs(), 0);
  rovel_test::TempFolder folder{"window_text"};
  setenv("SDL_VIDEODRIVER", "dummy", 1);
  setenv("KIV_MSGBOX", "no", 1);
  KivSystemParameters p;
  KivDefaultCreate(&p);
  p.start_proc = start_nothing;
  p.system_flags &= ~kKivFlag3D;
  p.client_width = p.screen_width = 320;
  p.client_height = p.screen_height = 240;
  p.instance = const_cast<char*>(folder.path().c_str());
  ASSERT_EQ(KivInit(&p), 1);
  ASSERT_NE(kiv::g_state->window, nullptr);
  EXPECT_EQ(KivWindowSetText("\x95\x5C\x91\xE8 1"), 1);  // 表題 1
  EXPECT_STREQ(SDL_GetWindowTitle(kiv::g_state->window), reinterpret_cast<const char*>(u8"表題 1"));
  EXPECT_EQ(KivWindowSetText(nullptr), 0);
  // The dummy driver has no touch device.
  EXPECT_EQ(KivInputTouchIs(), 0);
  KivUninit();
}

TEST(DebugPrintState, KeptOnlyInDebugMode) {
  EXPECT_EQ(KivDebugWindowSetState(5), 0);
  EXPECT_EQ(KivDebugWindowGetState(), 0);
  for (int debug : {0, 1}) {
    rovel_test::TempFolder folder{"print_state"};
    setenv("SDL_VIDEODRIVER", "dummy", 1);
    KivSystemParameters p;
    KivDefaultCreate(&p);
    p.start_proc = start_nothing;
    p.system_flags &= ~kKivFlag3D;
    p.instance = const_cast<char*>(folder.path().c_str());
    p.debug = debug;
    ASSERT_EQ(KivInit(&p), 1);
    EXPECT_EQ(KivDebugWindowSetState(0x15), debug);
    EXPECT_EQ(KivDebugWindowGetState(), debug ? 0x15 : 0);
    KivUninit();
  }
}

}  // namespace
