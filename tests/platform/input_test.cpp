// Input: the key words over frames, the pointer mapping in every aspect
// mode, the events the window thread turns into words (clicks, wheel,
// touch, cancel masks), a virtual game pad and the cursor images.
#include "input/input.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "core/core.h"
#include "core/state.h"
#include "core/window.h"
#include "kiv.h"
#include "render/device.h"
#include "support/display.h"
#include "support/own_screen.h"
#include "support/temp_folder.h"

namespace {

using kiv::KeyWords;

// ---- the key words, frame by frame ----

struct Frame {
  uint32_t raw;
  uint32_t now;
  uint32_t push, on, pull, repeat;
};

TEST(InputKeyWords, PushOnPullAndRepeatOverFrames) {
  // Enter held from frame 1 to 5 (time 0..1000), then Space pressed while
  // Enter is still down, then both released.
  const uint32_t E = kiv::kKeyEnter, S = kiv::kKeySpace;
  const Frame frames[] = {
      {E, 0, E, 0, 0, 0},        // pressed: push only
      {E, 300, 0, E, 0, 0},      // held: on, no repeat yet
      {E, 500, 0, E, 0, 0},      // exactly 500 ms: still waiting
      {E, 501, 0, E, 0, E},      // past 500 ms: repeats every frame
      {E, 517, 0, E, 0, E},      //
      {E | S, 533, S, E, 0, 0},  // another key restarts the timing with it only
      {E | S, 1000, 0, E | S, 0, 0},
      {E | S, 1034, 0, E | S, 0, S},  // Space repeats, Enter no longer does
      {0, 1050, 0, 0, E | S, 0},      // released: pull for one frame
      {0, 1066, 0, 0, 0, 0},
  };
  KeyWords k;
  int n = 0;
  for (const Frame& f : frames) {
    SCOPED_TRACE(++n);
    kiv::key_words_step(&k, f.raw, f.now);
    EXPECT_EQ(k.push, f.push);
    EXPECT_EQ(k.on, f.on);
    EXPECT_EQ(k.pull, f.pull);
    EXPECT_EQ(k.repeat, f.repeat);
  }
}

TEST(InputKeyWords, KeysAndButtonsHaveTheirBits) {
  struct Case {
    SDL_Keycode key;
    uint32_t bit;
  };
  for (const Case& c :
       {Case{SDLK_ESCAPE, 0x1}, Case{SDLK_KP_ENTER, 0x4}, Case{SDLK_RETURN, 0x4}, Case{SDLK_RCTRL, 0x8},
        Case{SDLK_LCTRL, 0x8}, Case{SDLK_RSHIFT, 0x10}, Case{SDLK_RALT, 0x20}, Case{SDLK_RIGHT, 0x400},
        Case{SDLK_F1, 0x800}, Case{SDLK_F12, 0x400000}, Case{SDLK_y, 0x04000000}, Case{SDLK_c, 0x40000000},
        Case{SDLK_a, 0}, Case{SDLK_F13, 0}})
    EXPECT_EQ(kiv::key_bit(c.key), c.bit) << SDL_GetKeyName(c.key);
  EXPECT_EQ(kiv::button_bit(SDL_BUTTON_LEFT), 0x00800000u);
  EXPECT_EQ(kiv::button_bit(SDL_BUTTON_RIGHT), 0x01000000u);
  EXPECT_EQ(kiv::button_bit(SDL_BUTTON_MIDDLE), 0x02000000u);
  EXPECT_EQ(kiv::button_bit(SDL_BUTTON_X1), 0u);
}

// ---- the pointer mapping ----

kiv::PointerArea area_for(int mode, int window_width, int window_height, bool full_screen) {
  kiv::PointerArea a;
  a.window_width = a.drawable_width = window_width;
  a.window_height = a.drawable_height = window_height;
  a.screen_width = 1280;
  a.screen_height = 720;
  a.output = {0, 0, window_width, window_height};
  if (full_screen) {
    EXPECT_TRUE(kiv::aspect_rect(mode, window_width, window_height, 1280, 720, &a.output));
  }
  return a;
}

TEST(InputPointer, WindowModeScalesTheClientToTheScreen) {
  // A 640x360 client showing the 1280x720 screen.
  const kiv::PointerArea a = area_for(0, 640, 360, false);
  struct Case {
    int x, y;
    int lx, ly;
    bool inside;
  };
  for (const Case& c :
       {Case{320, 180, 640, 360, true}, Case{0, 0, 0, 0, true}, Case{639, 359, 1278, 718, true},
        Case{640, 100, -1, 200, false},    // right of the client
        Case{100, 360, 200, -1, false},    // below it
        Case{-10, 10, -20, 20, false},     // left: negative
        Case{-640, 10, -1280, 20, false},  // one screen width left
        Case{-641, 10, -1, 20, false}}) {  // beyond that
    SCOPED_TRACE(std::to_string(c.x) + "," + std::to_string(c.y));
    const kiv::LogicalPoint p = kiv::pointer_to_logical(a, c.x, c.y);
    EXPECT_EQ(p.x, c.lx);
    EXPECT_EQ(p.y, c.ly);
    EXPECT_EQ(p.inside, c.inside);
  }
}

// A 1920x1200 full screen in every aspect mode: the picture's corners map to
// the screen's corners, the bars and the cropped parts lie outside, and every
// pixel the picture covers maps to the logical pixel the device draws there.
TEST(InputPointer, FullScreenFollowsTheOutputRectangleInEveryAspectMode) {
  struct Case {
    int mode;
    KivRect output;
  };
  for (const Case& c : {Case{0, {0, 0, 1920, 1200}}, Case{1, {0, 60, 1920, 1140}},
                        Case{2, {320, 240, 1600, 960}}, Case{3, {-107, 0, 2026, 1200}}}) {
    SCOPED_TRACE(c.mode);
    const kiv::PointerArea a = area_for(c.mode, 1920, 1200, true);
    EXPECT_EQ(a.output.left, c.output.left);
    EXPECT_EQ(a.output.top, c.output.top);
    EXPECT_EQ(a.output.right, c.output.right);
    EXPECT_EQ(a.output.bottom, c.output.bottom);
    const int ow = a.output.right - a.output.left, oh = a.output.bottom - a.output.top;
    // Corners of the picture (clamped to the window when it is cropped).
    const int left = std::max(0, a.output.left), top = std::max(0, a.output.top);
    const kiv::LogicalPoint first = kiv::pointer_to_logical(a, left, top);
    EXPECT_TRUE(first.inside);
    EXPECT_EQ(first.x, static_cast<int>((int64_t{left - a.output.left} * 2 + 1) * 1280 / (2 * ow)));
    EXPECT_EQ(first.y, 0);
    const kiv::LogicalPoint last =
        kiv::pointer_to_logical(a, std::min(1919, a.output.right - 1), a.output.bottom - 1);
    EXPECT_TRUE(last.inside);
    EXPECT_EQ(last.y, 719);
    // Every window pixel in the picture shows the pixel the software device
    // samples for it (its centre).
    for (int x = std::max(0, a.output.left); x < std::min(1920, a.output.right); ++x) {
      const int want = static_cast<int>((int64_t{x - a.output.left} * 2 + 1) * 1280 / (2 * ow));
      ASSERT_EQ(kiv::pointer_to_logical(a, x, 600).x, want) << "x " << x;
    }
    for (int y = a.output.top; y < a.output.bottom; ++y) {
      const int want = static_cast<int>((int64_t{y - a.output.top} * 2 + 1) * 720 / (2 * oh));
      ASSERT_EQ(kiv::pointer_to_logical(a, 960, y).y, want) << "y " << y;
    }
    // The bars of the letterbox and the unscaled mode are outside.
    if (a.output.top > 0) {
      const kiv::LogicalPoint bar = kiv::pointer_to_logical(a, 960, a.output.top - 1);
      EXPECT_FALSE(bar.inside);
      EXPECT_EQ(bar.y, -1);  // just above the picture
      const kiv::LogicalPoint below = kiv::pointer_to_logical(a, 960, a.output.bottom);
      EXPECT_FALSE(below.inside);
      EXPECT_EQ(below.y, -1);
    }
    if (a.output.left > 0) {
      const kiv::LogicalPoint right = kiv::pointer_to_logical(a, a.output.right, 600);
      EXPECT_FALSE(right.inside);
      EXPECT_EQ(right.x, -1);
    }
    // Moving the cursor to a logical pixel lands on a window pixel that
    // maps back to it.
    for (int lx : {0, 1, 2, 3, 639, 640, 1279}) {
      int wx = 0, wy = 0;
      kiv::logical_to_pointer(a, lx, 359, &wx, &wy);
      const kiv::LogicalPoint back = kiv::pointer_to_logical(a, wx, wy);
      if (wx >= 0 && wx < 1920) {
        EXPECT_EQ(back.x, lx);
        EXPECT_EQ(back.y, 359);
      }
    }
  }
}

TEST(InputPointer, HighDensityWindowsScaleIntoDrawablePixels) {
  // A window of 640x360 points drawn at 1280x720 pixels.
  kiv::PointerArea a;
  a.window_width = 640;
  a.window_height = 360;
  a.drawable_width = 1280;
  a.drawable_height = 720;
  a.output = {0, 0, 1280, 720};
  a.screen_width = 1280;
  a.screen_height = 720;
  const kiv::LogicalPoint p = kiv::pointer_to_logical(a, 320, 180);
  EXPECT_EQ(p.x, 640);
  EXPECT_EQ(p.y, 360);
}

// ---- the library: window events in, words out ----

int start_nothing() { return 1; }

// The library without its threads: the test is the window thread, and
// step() runs the frame thread's part of one frame in its order: update,
// (the tasks read the words), end of frame, then the posted events.
class InputLibrary : public ::testing::Test {
 protected:
  void SetUp() override { start("dummy"); }
  void TearDown() override { KivUninit(); }

  void start(const char* driver, int client_width = 640, int client_height = 360) {
    setenv("SDL_VIDEODRIVER", driver, 1);
    setenv("KIV_MSGBOX", "no", 1);
    unsetenv("KIV_AUTOMATION");
    KivSystemParameters p;
    KivDefaultCreate(&p);
    p.start_proc = start_nothing;
    p.system_flags &= ~kKivFlag3D;
    p.client_width = client_width;
    p.client_height = client_height;
    p.screen_width = 1280;
    p.screen_height = 720;
    p.instance = const_cast<char*>(folder_.path().c_str());
    ASSERT_EQ(KivInit(&p), 1);
  }

  void step() {
    kiv::input_update();
    push = KivInputGetKeyPush();
    on = KivInputGetKeyOn();
    pull = KivInputGetKeyPull();
    repeat = KivInputGetKeyOnEx();
    events = KivInputGetKeyEx();
    wheel = KivInputGetWheel();
    kiv::input_frame_end();
    kiv::Message m;
    while (kiv::g_state->frame.queue.try_pop(m))
      if (m.id == kiv::kFrameInputEvent) kiv::input_apply_code(static_cast<uint32_t>(m.wparam), m.lparam);
  }

  void send(const SDL_Event& e) { kiv::handle_window_event(e); }
  void key(SDL_Keycode k, SDL_Scancode scan, bool down) {
    SDL_Event e{};
    e.type = down ? SDL_KEYDOWN : SDL_KEYUP;
    e.key.keysym.sym = k;
    e.key.keysym.scancode = scan;
    send(e);
  }
  void move(int x, int y) {
    SDL_Event e{};
    e.type = SDL_MOUSEMOTION;
    e.motion.x = x;
    e.motion.y = y;
    send(e);
  }
  void button(uint8_t b, bool down, int clicks = 1) {
    SDL_Event e{};
    e.type = down ? SDL_MOUSEBUTTONDOWN : SDL_MOUSEBUTTONUP;
    e.button.button = b;
    e.button.clicks = static_cast<uint8_t>(clicks);
    e.button.x = last_x_;
    e.button.y = last_y_;
    send(e);
  }
  void at(int x, int y) {
    last_x_ = x;
    last_y_ = y;
    move(x, y);
  }
  void finger(Uint32 type, float x, float y) {
    SDL_Event e{};
    e.type = type;
    e.tfinger.x = x;
    e.tfinger.y = y;
    send(e);
  }
  void wheel_notch(int y, uint32_t direction = SDL_MOUSEWHEEL_NORMAL) {
    SDL_Event e{};
    e.type = SDL_MOUSEWHEEL;
    e.wheel.y = y;
    e.wheel.direction = direction;
    send(e);
  }

  rovel_test::TempFolder folder_{"input"};
  int last_x_ = 0, last_y_ = 0;
  uint32_t push = 0, on = 0, pull = 0, repeat = 0, events = 0;
  int wheel = 0;
};

TEST_F(InputLibrary, PointerReadsLogicalPixelsAndMoves) {
  at(320, 180);
  step();
  EXPECT_EQ(KivInputGetMouseX(), 640);
  EXPECT_EQ(KivInputGetMouseY(), 360);
  at(330, 170);
  step();
  EXPECT_EQ(KivInputGetMouseMoveX(), 20);
  EXPECT_EQ(KivInputGetMouseMoveY(), -20);
  at(700, 170);  // right of the client
  step();
  EXPECT_EQ(KivInputGetMouseX(), -1);
  EXPECT_EQ(KivInputGetMouseMoveX(), 0);
  at(10, 10);  // back from outside: the movement counts from -1
  step();
  EXPECT_EQ(KivInputGetMouseX(), 20);
  EXPECT_EQ(KivInputGetMouseMoveX(), 21);
  EXPECT_EQ(KivInputGetMouseMoveY(), -320);
}

TEST_F(InputLibrary, ClickOutsideTheClientGivesNoPushButItsReleaseGivesPull) {
  at(-20, 100);
  button(SDL_BUTTON_LEFT, true);
  step();
  EXPECT_EQ(push & kiv::kKeyMouseButtons, 0u);
  step();
  EXPECT_EQ(on, 0x00800000u);
  at(100, 100);
  button(SDL_BUTTON_LEFT, false);
  step();
  EXPECT_EQ(pull, 0x00800000u);
  // Inside, the same click pushes.
  button(SDL_BUTTON_RIGHT, true);
  step();
  EXPECT_EQ(push, 0x01000000u);
  button(SDL_BUTTON_RIGHT, false);
  step();
  EXPECT_EQ(pull, 0x01000000u);
}

TEST_F(InputLibrary, ClickShorterThanAFrameIsNotLost) {
  at(100, 100);
  button(SDL_BUTTON_LEFT, true);
  button(SDL_BUTTON_LEFT, false);
  key(SDLK_z, SDL_SCANCODE_Z, true);
  key(SDLK_z, SDL_SCANCODE_Z, false);
  step();
  EXPECT_EQ(push, 0x00800000u | kiv::kKeyZ);
  step();
  EXPECT_EQ(pull, 0x00800000u | kiv::kKeyZ);
  EXPECT_EQ(on, 0u);
}

TEST_F(InputLibrary, BothCtrlKeysMakeOneBitUntilBothAreUp) {
  key(SDLK_LCTRL, SDL_SCANCODE_LCTRL, true);
  key(SDLK_RCTRL, SDL_SCANCODE_RCTRL, true);
  step();
  EXPECT_EQ(push, kiv::kKeyCtrl);
  key(SDLK_LCTRL, SDL_SCANCODE_LCTRL, false);
  step();
  EXPECT_EQ(on, kiv::kKeyCtrl);
  key(SDLK_RCTRL, SDL_SCANCODE_RCTRL, false);
  step();
  EXPECT_EQ(pull, kiv::kKeyCtrl);
}

TEST_F(InputLibrary, CancelledKeysNeverShowUntilTheMasksChange) {
  at(100, 100);
  KivInputKeyCancel(kiv::kKeyCtrl, 0);
  key(SDLK_LCTRL, SDL_SCANCODE_LCTRL, true);
  key(SDLK_SPACE, SDL_SCANCODE_SPACE, true);
  for (int i = 0; i < 50; ++i) {
    step();
    ASSERT_EQ((push | on | pull | repeat) & kiv::kKeyCtrl, 0u) << i;
  }
  EXPECT_EQ(on, kiv::kKeySpace);
  key(SDLK_LCTRL, SDL_SCANCODE_LCTRL, false);
  step();
  EXPECT_EQ(pull & kiv::kKeyCtrl, 0u);
  // Lifted: Ctrl shows again.
  KivInputKeyCancel(0, 0);
  key(SDLK_LCTRL, SDL_SCANCODE_LCTRL, true);
  step();
  EXPECT_EQ(push, kiv::kKeyCtrl);
}

TEST_F(InputLibrary, WheelTowardsThePlayerIsPlusOneForOneFrame) {
  at(100, 100);
  wheel_notch(-1);  // towards the player
  step();           // posted: seen from the next frame
  step();
  EXPECT_EQ(wheel, 1);
  step();
  EXPECT_EQ(wheel, 0);
  wheel_notch(2);
  step();
  step();
  EXPECT_EQ(wheel, -1);
  wheel_notch(1, SDL_MOUSEWHEEL_FLIPPED);
  step();
  step();
  EXPECT_EQ(wheel, 1);
  // Silenced by the event mask.
  KivInputKeyCancel(0, kiv::kCancelWheel);
  wheel_notch(-1);
  step();
  step();
  EXPECT_EQ(wheel, 0);
  EXPECT_EQ(KivInputGetWheel(), 0);
  // Off the picture the wheel does nothing.
  KivInputKeyCancel(0, 0);
  at(-5, 100);
  wheel_notch(-1);
  step();
  step();
  EXPECT_EQ(wheel, 0);
}

TEST_F(InputLibrary, DoubleClicksRaiseTheirEventForOneFrame) {
  at(100, 100);
  struct Case {
    uint8_t button;
    uint32_t flag;
  };
  for (const Case& c :
       {Case{SDL_BUTTON_LEFT, 0x1}, Case{SDL_BUTTON_RIGHT, 0x2}, Case{SDL_BUTTON_MIDDLE, 0x4}}) {
    button(c.button, true, 2);
    button(c.button, false, 2);
    step();
    EXPECT_EQ(events, 0u);
    step();
    EXPECT_EQ(events, c.flag);
    step();
    EXPECT_EQ(events, 0u);
  }
  // The event mask removes it.
  KivInputKeyCancel(0, 0x1);
  button(SDL_BUTTON_LEFT, true, 2);
  step();
  step();
  EXPECT_EQ(events, 0u);
}

TEST_F(InputLibrary, TouchIsThePrimaryButton) {
  key(SDLK_SPACE, SDL_SCANCODE_SPACE, true);
  step();
  finger(SDL_FINGERDOWN, 0.5f, 0.5f);
  step();
  EXPECT_EQ(push, 0x00800000u);  // Space stays hidden while touching
  EXPECT_EQ(on, 0x00800000u);
  EXPECT_EQ(KivInputGetMouseX(), 640);
  EXPECT_EQ(KivInputGetMouseY(), 360);
  step();
  EXPECT_EQ(push, 0u);  // one push per touch, not one per frame
  EXPECT_EQ(on, 0x00800000u);
  EXPECT_EQ(events, 0x2u);  // the touch message
  finger(SDL_FINGERUP, 0.5f, 0.5f);
  step();
  EXPECT_EQ(pull, 0x00800000u);
  EXPECT_EQ(on, kiv::kKeySpace);
  // The mouse events SDL makes from a touch do not press a second time.
  SDL_Event e{};
  e.type = SDL_MOUSEBUTTONDOWN;
  e.button.which = SDL_TOUCH_MOUSEID;
  e.button.button = SDL_BUTTON_LEFT;
  send(e);
  step();
  EXPECT_EQ(push, 0u);
}

TEST_F(InputLibrary, SyntheticBitsLastOneFrameAndClearEmptiesTheWords) {
  at(100, 100);
  step();
  KivInputSetKeyPush(kiv::kKeyEnter);
  KivInputSetKeyOn(kiv::kKeyX);
  KivInputSetKeyPull(kiv::kKeyC);
  EXPECT_EQ(KivInputGetKeyPush(), kiv::kKeyEnter);
  EXPECT_EQ(KivInputGetKeyOn(), kiv::kKeyX);
  EXPECT_EQ(KivInputGetKeyPull(), kiv::kKeyC);
  step();
  EXPECT_EQ(push | on | pull, 0u);
  key(SDLK_RETURN, SDL_SCANCODE_RETURN, true);
  step();
  KivInputClear();
  EXPECT_EQ(KivInputGetKeyPush() | KivInputGetKeyOn() | KivInputGetKeyPull() | KivInputGetKeyOnEx(), 0u);
}

TEST_F(InputLibrary, InactiveWindowReadsNothing) {
  at(100, 100);
  key(SDLK_RETURN, SDL_SCANCODE_RETURN, true);
  step();
  EXPECT_EQ(push, kiv::kKeyEnter);
  kiv::g_state->active = 0;
  step();
  EXPECT_EQ(push | on | pull | repeat, 0u);
  EXPECT_EQ(KivInputGetMouseX(), -1);
  EXPECT_EQ(KivInputGetMouseY(), -1);
  kiv::g_state->active = 1;
}

// ---- a game pad ----

TEST_F(InputLibrary, VirtualPadMapsAxesAndButtons) {
  // No pad: every joystick word reads 0.
  step();
  EXPECT_EQ(KivInputGetJoyPush() | KivInputGetJoyOn() | KivInputGetJoyPull() | KivInputGetJoyOnEx(), 0u);

  const int index = SDL_JoystickAttachVirtual(SDL_JOYSTICK_TYPE_GAMECONTROLLER, 6, 15, 0);
  ASSERT_GE(index, 0) << SDL_GetError();
  const auto pump = [&] {
    SDL_Event e;
    while (SDL_PollEvent(&e)) send(e);
  };
  pump();
  SDL_Joystick* joystick = SDL_JoystickFromInstanceID(SDL_JoystickGetDeviceInstanceID(index));
  ASSERT_NE(joystick, nullptr);
  SDL_JoystickSetVirtualAxis(joystick, 0, 30000);
  pump();
  step();
  EXPECT_EQ(KivInputGetJoyPush(), kiv::kJoyRight);
  step();
  EXPECT_EQ(KivInputGetJoyOn(), kiv::kJoyRight);
  EXPECT_EQ(KivInputGetJoyPush(), 0u);
  SDL_JoystickSetVirtualAxis(joystick, 0, -20000);  // inside the dead zone
  SDL_JoystickSetVirtualAxis(joystick, 1, -32768);  // up
  pump();
  step();
  EXPECT_EQ(KivInputGetJoyPull(), kiv::kJoyRight);
  EXPECT_EQ(KivInputGetJoyPush(), kiv::kJoyUp);
  SDL_JoystickSetVirtualAxis(joystick, 1, 0);
  // Button 3 (X on the pad) is 0x40: push for one frame, then on.
  SDL_JoystickSetVirtualButton(joystick, 2, 1);
  pump();
  step();
  EXPECT_EQ(KivInputGetJoyPush(), 0x40u);
  step();
  EXPECT_EQ(KivInputGetJoyPush(), 0u);
  EXPECT_EQ(KivInputGetJoyOn(), 0x40u);
  EXPECT_EQ(KivInputGetJoyOnEx(), 0u);
  // Button 10 (right stick) is the last one; the pad's cross steers too.
  SDL_JoystickSetVirtualButton(joystick, 2, 0);
  SDL_JoystickSetVirtualButton(joystick, 8, 1);
  SDL_JoystickSetVirtualButton(joystick, 14, 1);
  pump();
  step();
  EXPECT_EQ(KivInputGetJoyPush(), 0x2000u | kiv::kJoyRight);

  // Unplugged: the words go back to 0.
  ASSERT_EQ(SDL_JoystickDetachVirtual(index), 0);
  pump();
  step();
  EXPECT_EQ(KivInputGetJoyOn() | KivInputGetJoyPush(), 0u);
}

// ---- cursor images ----

std::string tga32(int w, int h, const std::vector<uint32_t>& bottom_up_argb) {
  std::string t(18, '\0');
  t[2] = 2;
  t[12] = static_cast<char>(w & 0xFF);
  t[13] = static_cast<char>(w >> 8);
  t[14] = static_cast<char>(h & 0xFF);
  t[15] = static_cast<char>(h >> 8);
  t[16] = 32;
  for (uint32_t v : bottom_up_argb) t.append(reinterpret_cast<const char*>(&v), 4);
  return t;
}

TEST(InputCursorImage, RowsAreFlippedAndHeadersChecked) {
  // Stored bottom row first.
  const std::string good = tga32(2, 2, {0x10000001, 0x20000002, 0x30000003, 0xFF000004});
  int w = 0, h = 0;
  std::vector<uint32_t> pixels;
  ASSERT_TRUE(kiv::cursor_pixels_from_tga(reinterpret_cast<const uint8_t*>(good.data()), good.size(), &w, &h,
                                          &pixels));
  EXPECT_EQ(w, 2);
  EXPECT_EQ(h, 2);
  EXPECT_EQ(pixels, (std::vector<uint32_t>{0x30000003, 0xFF000004, 0x10000001, 0x20000002}));

  std::string huge = good;
  huge[12] = huge[13] = huge[14] = huge[15] = static_cast<char>(0xFF);
  const std::string cases[] = {good.substr(0, good.size() - 1),  // one byte short
                               huge, good.substr(0, 17), tga32(0, 2, {})};
  for (const std::string& bad : cases)
    EXPECT_FALSE(kiv::cursor_pixels_from_tga(reinterpret_cast<const uint8_t*>(bad.data()), bad.size(), &w, &h,
                                             &pixels));
}

// The cursor calls need a video driver with cursors: the test X screen.
class InputCursor : public InputLibrary {
 protected:
  void SetUp() override {
    ASSERT_TRUE(rovel_test::have_x_display());
    start("x11");
    KivSystemPathSet(folder_.path().c_str());
  }
};

TEST_F(InputCursor, BrokenFilesKeepThePreviousCursor) {
  folder_.write("good.tga", tga32(2, 2, {0x80FF0000, 0xFF00FF00, 0x400000FF, 0xFFFFFFFF}));
  folder_.write("short.tga", tga32(2, 2, {1, 2, 3, 4}).substr(0, 30));
  std::string huge = tga32(2, 2, {1, 2, 3, 4});
  huge[12] = huge[13] = huge[14] = huge[15] = static_cast<char>(0xFF);
  folder_.write("huge.tga", huge);
  // Larger than the work buffer.
  folder_.write("big.tga", tga32(2, 2, {1, 2, 3, 4}) + std::string(kiv::kMemoryPoolSize, '\0'));

  ASSERT_EQ(KivSetCursor("good.tga", 0, 1, 1), 1);
  SDL_Cursor* good = SDL_GetCursor();
  ASSERT_NE(good, nullptr);
  ASSERT_NE(good, SDL_GetDefaultCursor());
  for (const char* name : {"missing.tga", "short.tga", "huge.tga", "big.tga"}) {
    EXPECT_EQ(KivSetCursor(name, 0, 0, 0), 0) << name;
    EXPECT_EQ(SDL_GetCursor(), good) << name;
  }
  // A system cursor by its traditional id; an unknown id changes nothing.
  EXPECT_EQ(KivSetCursor(reinterpret_cast<const char*>(uintptr_t{32649}), 1, 0, 0), 1);
  SDL_Cursor* hand = SDL_GetCursor();
  EXPECT_NE(hand, good);
  EXPECT_EQ(KivSetCursor(reinterpret_cast<const char*>(uintptr_t{12345}), 1, 0, 0), 0);
  EXPECT_EQ(SDL_GetCursor(), hand);
  KivDeleteCursor();
  EXPECT_EQ(SDL_GetCursor(), SDL_GetDefaultCursor());
  KivReleaseCursor();
  KivReleaseCursor();
  EXPECT_EQ(SDL_GetCursor(), SDL_GetDefaultCursor());
}

TEST_F(InputCursor, HidesAfterItsIdleTimeAndShowsOnMotion) {
  // The fixed clock: every frame is 16 ms.
  kiv::clock_set_fixed(16, 1000);
  const auto frame = [&] {
    kiv::clock_advance_frame();
    kiv::frame_clock_set(kiv::clock_now());
    step();
    kiv::process_window_queue();
  };
  at(100, 100);
  KivCursorSetAutoHideTime(100);
  int frames = 0;
  while (kiv::cursor_shown() && frames < 100) {
    frame();
    ++frames;
  }
  // 7 x 16 = 112 ms: the first frame at or past 100 ms without a move.
  EXPECT_EQ(frames, 7);
  EXPECT_FALSE(kiv::cursor_shown());
  EXPECT_EQ(SDL_ShowCursor(SDL_QUERY), SDL_DISABLE);
  at(101, 100);
  EXPECT_TRUE(kiv::cursor_shown());
  EXPECT_EQ(SDL_ShowCursor(SDL_QUERY), SDL_ENABLE);
  // Resting off the picture, it stays.
  at(-30, 100);
  for (int i = 0; i < 20; ++i) frame();
  EXPECT_TRUE(kiv::cursor_shown());
  // Pinned (the close question): auto-hide leaves it alone.
  at(100, 100);
  kiv::cursor_pin(true);
  for (int i = 0; i < 20; ++i) frame();
  EXPECT_TRUE(kiv::cursor_shown());
  kiv::cursor_pin(false);
  KivCursorSetAutoHideTime(0);
  for (int i = 0; i < 20; ++i) frame();
  EXPECT_TRUE(kiv::cursor_shown());
  kiv::clock_set_fixed(0, 0);
}

// Warping moves the one pointer of an X screen: the test has a screen of its
// own (a virtual X server it starts), so that tests running beside it on the
// shared screen neither move its pointer nor see theirs moved.
class InputOwnScreen : public InputLibrary {
 protected:
  void SetUp() override {
    screen_ = std::make_unique<rovel_test::OwnScreen>(1280, 720, false);
    ASSERT_TRUE(screen_->ready()) << "Xvfb did not start";
    if (const char* shared = std::getenv("DISPLAY")) shared_display_ = shared;
    setenv("DISPLAY", screen_->display().c_str(), 1);
    start("x11");
  }
  void TearDown() override {
    InputLibrary::TearDown();
    screen_.reset();
    if (!shared_display_.empty()) setenv("DISPLAY", shared_display_.c_str(), 1);
  }
  std::unique_ptr<rovel_test::OwnScreen> screen_;
  std::string shared_display_;
};

TEST_F(InputOwnScreen, SetPosMovesThePointerToTheLogicalPixel) {
  at(10, 10);
  step();
  ASSERT_EQ(KivCursorSetPos(640, 360), 1);
  EXPECT_EQ(KivInputGetMouseX(), 640);
  EXPECT_EQ(KivInputGetMouseY(), 360);
  // The warp's own motion event reaches the window like any other.
  SDL_Event e;
  for (int i = 0; i < 50; ++i) {
    while (SDL_PollEvent(&e))
      if (e.type == SDL_MOUSEMOTION) send(e);
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  step();
  EXPECT_EQ(KivInputGetMouseX(), 640);
  EXPECT_EQ(KivInputGetMouseY(), 360);
}

// A loaded X server may deliver the warp's motion event frames later: the
// frames in between still read the pointer where it was put.
TEST_F(InputOwnScreen, SetPosHoldsBeforeTheWarpIsReported) {
  at(10, 10);
  step();
  ASSERT_EQ(KivCursorSetPos(640, 360), 1);
  for (int frame = 0; frame < 3; ++frame) {
    step();
    EXPECT_EQ(KivInputGetMouseX(), 640) << frame;
    EXPECT_EQ(KivInputGetMouseY(), 360) << frame;
  }
  at(20, 20);
  step();
  EXPECT_NE(KivInputGetMouseX(), 640) << "a later move goes on from there";
}

}  // namespace
