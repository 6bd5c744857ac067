// The window title and the touch query, on the dummy video driver.
#include <SDL.h>
#include <gtest/gtest.h>

#include <cstdlib>

#include "core/state.h"
#include "input/async_keys.h"
#include "kiv.h"
#include "support/temp_folder.h"

namespace {

// Passed as start_proc so that KivInit gets a start procedure that does nothing but return 1,
// since these tests only need the platform and its window brought up.
int start_nothing() { return 1; }

// Before KivInit there is no window, so setting the title returns 0 and the touch query answers 0.
TEST(WindowText, TitleComesFromShiftJisAndNeedsAWindow) {
  EXPECT_EQ(KivWindowSetText("x"), 0);
  EXPECT_EQ(KivInputTouchIs(), 0);
  rovel_test::TempFolder folder{"window_text"};
  // The dummy driver lets KivInit make a window with no real display; the 1 overwrites whatever
  // driver the run had set.
  setenv("SDL_VIDEODRIVER", "dummy", 1);
  setenv("KIV_MSGBOX", "no", 1);
  KivSystemParameters p;
  KivDefaultCreate(&p);
  p.start_proc = start_nothing;
  p.system_flags &= ~kKivFlag3D;
  p.client_width = p.screen_width = 320;
  p.client_height = p.screen_height = 240;
  // The const_cast is needed only because the field is a plain char pointer; the folder outlives
  // KivUninit because both sit in this one scope.
  p.instance = const_cast<char*>(folder.path().c_str());
  ASSERT_EQ(KivInit(&p), 1);
  ASSERT_NE(kiv::g_state->window, nullptr);
  // The title is given as Shift JIS bytes and read back from SDL as UTF-8, so KivWindowSetText
  // must convert it on the way.
  EXPECT_EQ(KivWindowSetText("\x95\x5C\x91\xE8 1"), 1);  // 表題 1
  EXPECT_STREQ(SDL_GetWindowTitle(kiv::g_state->window), reinterpret_cast<const char*>(u8"表題 1"));
  // A null text is refused with 0 even once a window exists.
  EXPECT_EQ(KivWindowSetText(nullptr), 0);
  // The dummy driver has no touch device.
  EXPECT_EQ(KivInputTouchIs(), 0);
  // KivUninit tears the state down so that the next test can call KivInit again.
  KivUninit();
}

// Before KivInit the value is not kept: the set returns 0 and the get reads 0.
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
    // The set returns 1 only in debug mode; with debug 0 the value is dropped and the get reads 0.
    EXPECT_EQ(KivDebugWindowSetState(0x15), debug);
    EXPECT_EQ(KivDebugWindowGetState(), debug ? 0x15 : 0);
    KivUninit();
  }
}

// The cases check both ends of each range: A to Z, 0 to 9, F1 to F12 and the keypad digits. The
// last four are numbers with no key: one unmapped, 0x01, a negative one, and 0x7C, one past the
// F12 entry.
TEST(AsyncKeys, VirtualKeysMapToTheirKeys) {
  struct Case {
    int vk;
    SDL_Scancode code;
  } cases[] = {{'A', SDL_SCANCODE_A},        {'Z', SDL_SCANCODE_Z},        {'0', SDL_SCANCODE_0},
               {'9', SDL_SCANCODE_9},        {0x70, SDL_SCANCODE_F1},      {0x7B, SDL_SCANCODE_F12},
               {0x60, SDL_SCANCODE_KP_0},    {0x69, SDL_SCANCODE_KP_9},    {0x0D, SDL_SCANCODE_RETURN},
               {0x1B, SDL_SCANCODE_ESCAPE},  {0x20, SDL_SCANCODE_SPACE},   {0x25, SDL_SCANCODE_LEFT},
               {0x28, SDL_SCANCODE_DOWN},    {0x11, SDL_SCANCODE_LCTRL},   {0xA3, SDL_SCANCODE_RCTRL},
               {0x5B, SDL_SCANCODE_UNKNOWN}, {0x01, SDL_SCANCODE_UNKNOWN}, {-5, SDL_SCANCODE_UNKNOWN},
               {0x7C, SDL_SCANCODE_UNKNOWN}};
  // Streaming c.vk into the failure message shows which virtual key number mismatched.
  for (const Case& c : cases) EXPECT_EQ(kiv::scancode_of_virtual_key(c.vk), c.code) << c.vk;
  // 0x01 has no scancode, as the table above shows, yet it does map to a mouse button mask. A
  // letter maps to no mask.
  EXPECT_EQ(kiv::mouse_mask_of_virtual_key(0x01), static_cast<uint32_t>(SDL_BUTTON_LMASK));
  EXPECT_EQ(kiv::mouse_mask_of_virtual_key(0x02), static_cast<uint32_t>(SDL_BUTTON_RMASK));
  EXPECT_EQ(kiv::mouse_mask_of_virtual_key('A'), 0u);
}

TEST(SystemMetrics, DisplayValuesComeFromSdl) {
  EXPECT_EQ(KivGetSystemMetrics(0), 0);  // no library, no display
  EXPECT_EQ(KivInputGetAsyncKey('A'), 0);
  rovel_test::TempFolder folder{"metrics"};
  setenv("SDL_VIDEODRIVER", "dummy", 1);
  KivSystemParameters p;
  KivDefaultCreate(&p);
  p.start_proc = start_nothing;
  p.system_flags &= ~kKivFlag3D;
  p.instance = const_cast<char*>(folder.path().c_str());
  ASSERT_EQ(KivInit(&p), 1);
  SDL_Rect bounds{};
  // The expected sizes are read from SDL itself, so the test holds whatever size the dummy display
  // reports.
  ASSERT_EQ(SDL_GetDisplayBounds(0, &bounds), 0);
  EXPECT_EQ(KivGetSystemMetrics(0), bounds.w);
  EXPECT_EQ(KivGetSystemMetrics(1), bounds.h);
  EXPECT_EQ(KivGetSystemMetrics(78), bounds.w);
  EXPECT_EQ(KivGetSystemMetrics(80), SDL_GetNumVideoDisplays());
  EXPECT_EQ(KivGetSystemMetrics(43), 3);
  EXPECT_EQ(KivGetSystemMetrics(94), 0);  // no touch device
  // An index the function does not know answers 0.
  EXPECT_EQ(KivGetSystemMetrics(12345), 0);
  EXPECT_EQ(KivInputGetAsyncKey('A'), 0);  // nothing is held
  KivUninit();
}

}  // namespace
