// The frame thread's input words: keys and buttons in push, on, pull and
// repeat forms, the mouse in logical pixels, the wheel, the one-frame event
// flags, the joystick words and the cancel masks; and the exports that read
// and change them.
#include <atomic>

#include "core/core.h"
#include "core/state.h"
#include "input/input.h"

namespace kiv {
namespace {

// Written on the frame thread (and by the setters the game calls), read
// anywhere.
struct Words {
  std::atomic<uint32_t> current{0}, previous{0}, push{0}, on{0}, pull{0}, repeat{0};
  std::atomic<uint32_t> candidates{0}, repeat_start{0};
  std::atomic<uint32_t> events{0};
  std::atomic<int32_t> mouse_x{-1}, mouse_y{-1}, move_x{0}, move_y{0};
  std::atomic<int16_t> wheel{0};
  std::atomic<uint32_t> joy_current{0}, joy_previous{0}, joy_push{0}, joy_on{0}, joy_pull{0};
  std::atomic<uint32_t> cancel_keys{0}, cancel_events{0};
  std::atomic<bool> touching{false};
};

Words g_words;

void apply_cancel(uint32_t keys, uint32_t events) {
  if (keys) {
    g_words.on &= ~keys;
    g_words.push &= ~keys;
    g_words.pull &= ~keys;
    g_words.repeat &= ~keys;
  }
  if (events) g_words.events &= ~events;
  if (events & kCancelWheel) g_words.wheel = 0;
}

void zero_frame_words() {
  g_words.joy_current = g_words.joy_previous = 0;
  g_words.joy_push = g_words.joy_on = g_words.joy_pull = 0;
  g_words.mouse_x = g_words.mouse_y = -1;
  g_words.move_x = g_words.move_y = 0;
  g_words.wheel = 0;
  g_words.push = g_words.on = g_words.pull = g_words.repeat = 0;
}

// Only a position outside the screen (-1) has no movement; coming back from
// outside counts from -1, as scripts that follow the movement expect.
int32_t move_of(int32_t now, int32_t before) { return now == -1 ? 0 : now - before; }

}  // namespace

void key_words_step(KeyWords* k, uint32_t raw, uint32_t now) {
  raw &= 0x7FFFFFFFu;  // bit 31 is no key
  k->previous = k->current;
  k->current = raw;
  k->on = k->previous & k->current;
  k->pull = k->previous & ~k->current;
  k->push = k->current & ~k->previous;
  k->repeat = 0;
  if (k->push) {
    // A new key restarts the timing with only the keys pressed now.
    k->repeat_start = now;
    k->candidates = k->push;
  } else if (k->previous & k->current & k->candidates) {
    if (now - k->repeat_start > kRepeatDelayMs) k->repeat = k->candidates;
  } else {
    k->candidates = 0;
  }
}

void input_update() {
  LibState* s = g_state;
  if (!s) return;
  const InputSample in = input_sample();
  g_words.touching = in.touching;
  if (!s->active || s->minimised) {
    zero_frame_words();
    return;
  }
  const uint32_t now = KivtimeGetTime();

  // Mouse.
  LogicalPoint p;
  PointerArea area;
  if (in.pointer_known && pointer_area_now(in.window_width, in.window_height, &area))
    p = pointer_to_logical(area, in.x, in.y);
  g_words.move_x = move_of(p.x, g_words.mouse_x);
  g_words.move_y = move_of(p.y, g_words.mouse_y);
  g_words.mouse_x = p.x;
  g_words.mouse_y = p.y;

  // Keys.
  KeyWords k;
  k.current = g_words.current;
  k.candidates = g_words.candidates;
  k.repeat_start = g_words.repeat_start;
  key_words_step(&k, in.held, now);
  if (!p.inside) {
    // A click off the picture is not a click on the game; its release
    // still ends what a press inside began.
    k.push &= ~kKeyMouseButtons;
    g_words.wheel = 0;
  }
  g_words.previous = k.previous;
  g_words.current = k.current;
  g_words.push = k.push;
  g_words.on = k.on;
  g_words.pull = k.pull;
  g_words.repeat = k.repeat;
  g_words.candidates = k.candidates;
  g_words.repeat_start = k.repeat_start;

  // Joystick.
  if (in.has_joystick) {
    const uint32_t previous = g_words.joy_current;
    const uint32_t current = in.joystick;
    const uint32_t changed = current ^ previous;
    g_words.joy_previous = previous;
    g_words.joy_current = current;
    g_words.joy_push = current & changed;
    g_words.joy_on = previous & current;
    g_words.joy_pull = previous & changed;
  } else {
    g_words.joy_current = g_words.joy_previous = 0;
    g_words.joy_push = g_words.joy_on = g_words.joy_pull = 0;
  }

  apply_cancel(g_words.cancel_keys, g_words.cancel_events);
  cursor_frame_check(p.inside, now);
}

void input_apply_code(uint32_t code, intptr_t value) {
  switch (code) {
    case 0x1:
    case 0x2:
    case 0x4:
    case 0x8:
      g_words.events |= code;
      break;
    case kInputCodeWheel:
      g_words.wheel = static_cast<int16_t>(value < 0 ? -1 : value > 0 ? 1 : 0);
      break;
    case kInputCodeTouch:
      g_words.events |= 0x2;
      break;
    default:
      break;
  }
}

void input_frame_end() {
  g_words.wheel = 0;
  g_words.events = 0;
}

void input_override_mouse(int x, int y) {
  g_words.mouse_x = x;
  g_words.mouse_y = y;
}

void input_reset_words() {
  zero_frame_words();
  g_words.current = g_words.previous = 0;
  g_words.candidates = g_words.repeat_start = 0;
  g_words.events = 0;
  g_words.cancel_keys = g_words.cancel_events = 0;
  g_words.touching = false;
}

InputProbe input_probe() {
  InputProbe p;
  p.mouse_x = g_words.mouse_x;
  p.mouse_y = g_words.mouse_y;
  p.push = KivInputGetKeyPush();
  p.on = KivInputGetKeyOn();
  p.pull = g_words.pull;
  p.repeat = g_words.repeat;
  p.events = g_words.events;
  p.wheel = g_words.wheel;
  p.joy_on = g_words.joy_on;
  p.cursor_shown = cursor_shown();
  return p;
}

}  // namespace kiv

using kiv::g_words;

extern "C" uint32_t KivInputGetKeyPush(void) {
  // A touch contact is the primary button and nothing else.
  const uint32_t push = g_words.push;
  return g_words.touching ? push & kiv::kKeyPrimary : push;
}
extern "C" uint32_t KivInputGetKeyOn(void) {
  return g_words.touching ? kiv::kKeyPrimary & ~g_words.cancel_keys.load() : g_words.on.load();
}
extern "C" uint32_t KivInputGetKeyPull(void) { return g_words.pull; }
extern "C" uint32_t KivInputGetKeyOnEx(void) { return g_words.repeat; }
extern "C" uint32_t KivInputGetKeyEx(void) { return g_words.events; }
extern "C" void KivInputSetKeyPush(uint32_t bits) { g_words.push |= bits; }
extern "C" void KivInputSetKeyPull(uint32_t bits) { g_words.pull |= bits; }
extern "C" void KivInputSetKeyOn(uint32_t bits) { g_words.on |= bits; }
extern "C" int KivInputGetMouseX(void) { return g_words.mouse_x; }
extern "C" int KivInputGetMouseY(void) { return g_words.mouse_y; }
extern "C" int KivInputGetMouseMoveX(void) { return g_words.move_x; }
extern "C" int KivInputGetMouseMoveY(void) { return g_words.move_y; }
extern "C" int16_t KivInputGetWheel(void) { return g_words.wheel; }
extern "C" uint32_t KivInputGetJoyPush(void) { return g_words.joy_push; }
extern "C" uint32_t KivInputGetJoyOn(void) { return g_words.joy_on; }
extern "C" uint32_t KivInputGetJoyPull(void) { return g_words.joy_pull; }
extern "C" uint32_t KivInputGetJoyOnEx(void) { return 0; }

extern "C" void KivInputClear(void) {
  g_words.joy_push = g_words.joy_on = g_words.joy_pull = 0;
  g_words.push = g_words.on = g_words.pull = g_words.repeat = 0;
}

extern "C" void KivInputKeyRepeatClear(void) {
  g_words.repeat = 0;
  g_words.candidates = 0;
}

extern "C" void KivInputKeyCancel(uint32_t key_mask, uint32_t event_mask) {
  g_words.cancel_keys = key_mask;
  g_words.cancel_events = event_mask;
  kiv::apply_cancel(key_mask, event_mask);
}
