// Input: key words, the mouse in logical screen pixels, the wheel, the
// joystick word, touch and the cursor.
//
// Threads: SDL delivers keyboard, mouse, touch and controller events to the
// window thread, which keeps a snapshot of what is held (behind a mutex) and
// posts one-frame events (double clicks, wheel, touch, mode toggle) to the
// frame thread's queue. The frame thread samples the snapshot once per frame
// and computes the words; tasks and the script VM read them through the
// exports. The words are relaxed atomics: a reader on another thread may see
// a word of this frame next to one of the previous frame, never a torn one.
#pragma once

#include <SDL.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <vector>

#include "kiv.h"

namespace kiv {

// One bit per key or button, the same in every key word.
enum : uint32_t {
  kKeyEscape = 0x1,
  kKeySpace = 0x2,
  kKeyEnter = 0x4,
  kKeyCtrl = 0x8,
  kKeyShift = 0x10,
  kKeyAlt = 0x20,
  kKeyTab = 0x40,
  kKeyUp = 0x80,
  kKeyDown = 0x100,
  kKeyLeft = 0x200,
  kKeyRight = 0x400,
  kKeyF1 = 0x800,  // F1..F12 on bits 11..22
  kKeyPrimary = 0x00800000,
  kKeySecondary = 0x01000000,
  kKeyMiddle = 0x02000000,
  kKeyY = 0x04000000,
  kKeyN = 0x08000000,
  kKeyZ = 0x10000000,
  kKeyX = 0x20000000,
  kKeyC = 0x40000000,
  kKeyMouseButtons = kKeyPrimary | kKeySecondary | kKeyMiddle,
};

// Joystick word: directions, then buttons 1..10 at 0x10 << (n - 1).
enum : uint32_t { kJoyUp = 0x1, kJoyDown = 0x2, kJoyLeft = 0x4, kJoyRight = 0x8, kJoyButton1 = 0x10 };
// Axes are scaled to -1000..1000; beyond this a direction is pressed.
constexpr int kJoyThreshold = 800;

// Codes the window thread posts with kFrameInputEvent (wparam; lparam
// carries the wheel's direction). 1, 2, 4 and 8 are the event flags they set.
enum : uint32_t { kInputCodeWheel = 16, kInputCodeTouch = 32 };
// The cancel event mask bit that silences the wheel.
constexpr uint32_t kCancelWheel = 0x10;

constexpr uint32_t kRepeatDelayMs = 500;

// The key bit of a key (by keycode, so that letters follow the layout), 0
// for keys without one.
uint32_t key_bit(SDL_Keycode key);
// The key bit of an SDL mouse button (left is the primary button).
uint32_t button_bit(uint8_t button);

// ---- key words (frame thread) ----
struct KeyWords {
  uint32_t current = 0;
  uint32_t previous = 0;
  uint32_t push = 0;
  uint32_t on = 0;
  uint32_t pull = 0;
  uint32_t repeat = 0;
  uint32_t candidates = 0;
  uint32_t repeat_start = 0;
};
// One frame's step from the raw word (every key down now) at frame clock
// `now`: push, on, pull and the repeat timing.
void key_words_step(KeyWords* k, uint32_t raw, uint32_t now);

// ---- the pointer in logical screen pixels (pointer.cpp) ----
// Where the screen is on the window: the device's output rectangle of the
// last present, in drawable pixels, and the window in pointer coordinates.
struct PointerArea {
  int window_width = 0;
  int window_height = 0;
  int drawable_width = 0;
  int drawable_height = 0;
  KivRect output{};
  int screen_width = 0;
  int screen_height = 0;
};
struct LogicalPoint {
  int x = -1;
  int y = -1;
  bool inside = false;  // on the drawn picture
};
// The logical pixel under a window position: the pixel that the window
// pixel shows where the picture is enlarged or unscaled, the first one it
// covers where it is reduced. Right of or below the picture, or more than
// one screen width/height left of or above it, reads -1.
LogicalPoint pointer_to_logical(const PointerArea& area, int x, int y);
// The window position at the centre of a logical pixel's drawn area.
void logical_to_pointer(const PointerArea& area, int x, int y, int* window_x, int* window_y);
// The live area: the render device's output rectangle around a window of
// the given size; false without a device.
bool pointer_area_now(int window_width, int window_height, PointerArea* out);

// ---- joystick ----
// The word of a controller state: axes already scaled to -1000..1000,
// buttons 1..10 in bits 0..9, and the pad's direction buttons.
uint32_t joystick_word(int axis_x, int axis_y, uint32_t buttons, uint32_t dpad);

// ---- lifecycle and threads ----
// Window thread, from KivInit: the controller subsystem and the first pad;
// a missing pad is not a failure.
bool input_create();
// KivUninit: closes the pad, frees the cursor images.
void input_destroy();
// Window thread: one SDL event. True when it was an input event.
bool input_window_event(const SDL_Event& event);
// The text entry's share of the window's events (text_entry.cpp): true when
// it took the event (typed text, composition, its editing keys).
bool text_entry_window_event(const SDL_Event& event);
// True while the entry is open: letters typed are the player's text.
bool text_entry_open();
// The run report's line for the entry's last placement (window pixels).
void text_entry_report(FILE* out);
// The name entry's rectangle on the screen (sw x sh): the script places it
// in the units of KivGetWindowSize, over a picture of window_width x
// window_height of those units (the client area, or the output rectangle
// in full screen), whatever the pixels of the display behind them.
KivRect text_entry_screen_rect(const KivRect& placed, int window_width, int window_height, int sw, int sh);
// Frame thread, before the task pass: samples and computes the words.
void input_update();
// Frame thread, while draining its queue: a posted event code.
void input_apply_code(uint32_t code, intptr_t value);
// Frame thread, at the end of the frame: the wheel and the event flags end.
void input_frame_end();
// KivCursorSetPos: the mouse reads the position moved to until the next
// update.
void input_override_mouse(int x, int y);
// Every word and mask back to its start value (KivInit, tests).
void input_reset_words();

// The window-thread snapshot the frame samples (window_input.cpp).
struct InputSample {
  uint32_t held = 0;  // keys, buttons and a touch contact down now or since the last sample
  bool pointer_known = false;
  int x = 0;  // window coordinates
  int y = 0;
  int window_width = 0;
  int window_height = 0;
  bool touching = false;  // a contact is down now
  uint32_t joystick = 0;  // the raw joystick word; 0 without a pad
  bool has_joystick = false;
};
InputSample input_sample();
// Window thread, KivCursorSetPos: the pointer is where it was warped to
// until it moves again, whenever the warp's own motion event arrives.
void input_pointer_warped(int x, int y);
// Window thread: opens the pad at `device_index` when none is in use and
// reads its state now, without waiting for its events (the automation
// harness's virtual pad).
void input_pad_refresh(int device_index);
// Forgets every held key and button (focus lost, tests).
void input_release_all();

// ---- the cursor (cursor.cpp) ----
// Window thread: a mouse move (shows the cursor, or hides it during a movie)
// and the auto-hide check of the frame thread.
void cursor_moved();
void cursor_frame_check(bool pointer_inside, uint32_t now);
// The close question keeps the cursor visible while it is open.
void cursor_pin(bool pinned);
bool cursor_shown();
// Window thread: hides the cursor while a full-screen movie plays (1) and
// shows it again after (0).
void cursor_for_movie(int playing);
// Window thread: the debug sprite tool shows the hand while it holds a
// sprite (1); 0 puts back the game's own cursor.
void cursor_debug_hand(int holding);
void cursor_destroy();

// A cursor image from an uncompressed 32-bit TGA file's bytes: BGRA rows
// bottom-up after the 18-byte header become ARGB words top-down. False when
// the header's size does not fit the data.
bool cursor_pixels_from_tga(const uint8_t* data, size_t size, int* width, int* height,
                            std::vector<uint32_t>* pixels);

// The words as the frame computed them, for the automation report.
struct InputProbe {
  int mouse_x, mouse_y;
  uint32_t push, on, pull, repeat, events;
  int wheel;
  uint32_t joy_on;
  bool cursor_shown;
};
InputProbe input_probe();

}  // namespace kiv
