// The window thread's side of input: what is held (keys, buttons, a touch
// contact), where the pointer is, the game pad, and the one-frame events it
// posts to the frame thread. Our own snapshot rather than SDL's keyboard
// state: that one ignores pushed events and belongs to the window thread.
#include <cstring>
#include <mutex>

#include "core/core.h"
#include "core/state.h"
#include "input/input.h"

namespace kiv {
namespace {

struct Pad {
  SDL_GameController* controller = nullptr;
  SDL_Joystick* joystick = nullptr;  // the controller's, or a plain joystick
  SDL_JoystickID id = -1;
};

struct WindowSide {
  std::mutex mutex;
  uint32_t scan_bits[SDL_NUM_SCANCODES] = {};  // the bit each pressed key set
  uint32_t keys = 0;
  uint32_t buttons = 0;
  bool touching = false;
  // Bits that went down since the frame last sampled: a press and release
  // between two samples still counts once.
  uint32_t latched = 0;
  bool pointer_known = false;
  int x = 0, y = 0;
  int window_width = 0, window_height = 0;
  // After the pointer left the window, its position comes from the global
  // pointer query until it moves over the window again.
  bool outside = false;
  bool refresh_posted = false;
  uint32_t joystick = 0;
  bool has_joystick = false;
  Pad pad;
  bool pad_subsystem = false;
};

WindowSide g_side;

void post_code(uint32_t code, intptr_t value = 0) {
  LibState* s = g_state;
  if (!s) return;
  Message m;
  m.id = kFrameInputEvent;
  m.wparam = code;
  m.lparam = value;
  s->frame.queue.post(std::move(m));
}

void recompute_keys_locked() {
  uint32_t k = 0;
  for (uint32_t b : g_side.scan_bits) k |= b;
  g_side.keys = k;
}

// A press also wakes the frame loop: the frame that answers it starts now.
void press_locked(uint32_t bit) {
  g_side.latched |= bit;
  frame_wake();
}

void window_size_locked() {
  if (g_state && g_state->window)
    SDL_GetWindowSize(g_state->window, &g_side.window_width, &g_side.window_height);
}

void pointer_at_locked(int x, int y) {
  g_side.x = x;
  g_side.y = y;
  g_side.pointer_known = true;
  window_size_locked();
}

// ---- the pad ----

int scale_axis(int16_t v) {
  const int scaled = static_cast<int>(v) * 1000 / 32767;
  return scaled < -1000 ? -1000 : scaled > 1000 ? 1000 : scaled;
}

// Buttons 1..10 in the order the traditional pad interface numbers an
// Xbox-style pad: A, B, X, Y, LB, RB, Back, Start, left stick, right stick.
const SDL_GameControllerButton kPadButtons[10] = {
    SDL_CONTROLLER_BUTTON_A,
    SDL_CONTROLLER_BUTTON_B,
    SDL_CONTROLLER_BUTTON_X,
    SDL_CONTROLLER_BUTTON_Y,
    SDL_CONTROLLER_BUTTON_LEFTSHOULDER,
    SDL_CONTROLLER_BUTTON_RIGHTSHOULDER,
    SDL_CONTROLLER_BUTTON_BACK,
    SDL_CONTROLLER_BUTTON_START,
    SDL_CONTROLLER_BUTTON_LEFTSTICK,
    SDL_CONTROLLER_BUTTON_RIGHTSTICK,
};

uint32_t read_pad(const Pad& pad) {
  if (pad.controller) {
    SDL_GameController* c = pad.controller;
    uint32_t buttons = 0;
    for (int i = 0; i < 10; ++i)
      if (SDL_GameControllerGetButton(c, kPadButtons[i])) buttons |= 1u << i;
    uint32_t dpad = 0;
    if (SDL_GameControllerGetButton(c, SDL_CONTROLLER_BUTTON_DPAD_UP)) dpad |= kJoyUp;
    if (SDL_GameControllerGetButton(c, SDL_CONTROLLER_BUTTON_DPAD_DOWN)) dpad |= kJoyDown;
    if (SDL_GameControllerGetButton(c, SDL_CONTROLLER_BUTTON_DPAD_LEFT)) dpad |= kJoyLeft;
    if (SDL_GameControllerGetButton(c, SDL_CONTROLLER_BUTTON_DPAD_RIGHT)) dpad |= kJoyRight;
    return joystick_word(scale_axis(SDL_GameControllerGetAxis(c, SDL_CONTROLLER_AXIS_LEFTX)),
                         scale_axis(SDL_GameControllerGetAxis(c, SDL_CONTROLLER_AXIS_LEFTY)), buttons, dpad);
  }
  if (!pad.joystick) return 0;
  SDL_Joystick* j = pad.joystick;
  uint32_t buttons = 0;
  const int n = SDL_JoystickNumButtons(j);
  for (int i = 0; i < 10 && i < n; ++i)
    if (SDL_JoystickGetButton(j, i)) buttons |= 1u << i;
  const int axes = SDL_JoystickNumAxes(j);
  return joystick_word(axes > 0 ? scale_axis(SDL_JoystickGetAxis(j, 0)) : 0,
                       axes > 1 ? scale_axis(SDL_JoystickGetAxis(j, 1)) : 0, buttons, 0);
}

void close_pad_locked() {
  Pad& p = g_side.pad;
  if (p.controller)
    SDL_GameControllerClose(p.controller);
  else if (p.joystick)
    SDL_JoystickClose(p.joystick);
  p = Pad{};
  g_side.joystick = 0;
  g_side.has_joystick = false;
}

// The first pad attached is the one used, as long as it stays.
void open_pad_locked(int device_index) {
  if (g_side.pad.joystick) return;
  Pad p;
  if (SDL_IsGameController(device_index)) {
    p.controller = SDL_GameControllerOpen(device_index);
    if (p.controller) p.joystick = SDL_GameControllerGetJoystick(p.controller);
  } else {
    p.joystick = SDL_JoystickOpen(device_index);
  }
  if (!p.joystick) return;
  p.id = SDL_JoystickInstanceID(p.joystick);
  g_side.pad = p;
  g_side.has_joystick = true;
  g_side.joystick = read_pad(p);
}

// Runs on the window thread, asked by the frame thread while the pointer is
// outside the window: positions there come only from the global query.
void refresh_outside_pointer(int) {
  LibState* s = g_state;
  int gx = 0, gy = 0, wx = 0, wy = 0;
  SDL_GetGlobalMouseState(&gx, &gy);
  if (s && s->window) SDL_GetWindowPosition(s->window, &wx, &wy);
  std::lock_guard<std::mutex> lock(g_side.mutex);
  g_side.refresh_posted = false;
  if (g_side.outside) pointer_at_locked(gx - wx, gy - wy);
}

}  // namespace

uint32_t key_bit(SDL_Keycode key) {
  switch (key) {
    case SDLK_ESCAPE:
      return kKeyEscape;
    case SDLK_SPACE:
      return kKeySpace;
    case SDLK_RETURN:
    case SDLK_KP_ENTER:
      return kKeyEnter;
    case SDLK_LCTRL:
    case SDLK_RCTRL:
      return kKeyCtrl;
    case SDLK_LSHIFT:
    case SDLK_RSHIFT:
      return kKeyShift;
    case SDLK_LALT:
    case SDLK_RALT:
      return kKeyAlt;
    case SDLK_TAB:
      return kKeyTab;
    case SDLK_UP:
      return kKeyUp;
    case SDLK_DOWN:
      return kKeyDown;
    case SDLK_LEFT:
      return kKeyLeft;
    case SDLK_RIGHT:
      return kKeyRight;
    case SDLK_y:
      return kKeyY;
    case SDLK_n:
      return kKeyN;
    case SDLK_z:
      return kKeyZ;
    case SDLK_x:
      return kKeyX;
    case SDLK_c:
      return kKeyC;
    default:
      break;
  }
  if (key >= SDLK_F1 && key <= SDLK_F12) return kKeyF1 << (key - SDLK_F1);
  return 0;
}

uint32_t button_bit(uint8_t button) {
  switch (button) {
    case SDL_BUTTON_LEFT:
      return kKeyPrimary;
    case SDL_BUTTON_RIGHT:
      return kKeySecondary;
    case SDL_BUTTON_MIDDLE:
      return kKeyMiddle;
    default:
      return 0;
  }
}

uint32_t joystick_word(int axis_x, int axis_y, uint32_t buttons, uint32_t dpad) {
  uint32_t w = dpad & (kJoyUp | kJoyDown | kJoyLeft | kJoyRight);
  if (axis_x < -kJoyThreshold) w |= kJoyLeft;
  if (axis_x > kJoyThreshold) w |= kJoyRight;
  if (axis_y < -kJoyThreshold) w |= kJoyUp;
  if (axis_y > kJoyThreshold) w |= kJoyDown;
  return w | (buttons & 0x3FF) * kJoyButton1;
}

bool input_create() {
  // The pad keeps reporting while another window has the focus; the frame
  // ignores input then anyway.
  SDL_SetHint(SDL_HINT_JOYSTICK_ALLOW_BACKGROUND_EVENTS, "1");
  const bool pads = SDL_InitSubSystem(SDL_INIT_GAMECONTROLLER) == 0;
  std::lock_guard<std::mutex> lock(g_side.mutex);
  std::memset(g_side.scan_bits, 0, sizeof(g_side.scan_bits));
  g_side.keys = g_side.buttons = g_side.latched = 0;
  g_side.touching = false;
  g_side.pointer_known = false;
  g_side.outside = false;
  g_side.refresh_posted = false;
  g_side.pad_subsystem = pads;
  window_size_locked();
  if (pads) {
    const int n = SDL_NumJoysticks();
    for (int i = 0; i < n && !g_side.pad.joystick; ++i) open_pad_locked(i);
  }
  return true;
}

void input_destroy() {
  cursor_destroy();
  std::lock_guard<std::mutex> lock(g_side.mutex);
  close_pad_locked();
  if (g_side.pad_subsystem) SDL_QuitSubSystem(SDL_INIT_GAMECONTROLLER);
  g_side.pad_subsystem = false;
}

void input_pad_refresh(int device_index) {
  std::lock_guard<std::mutex> lock(g_side.mutex);
  if (!g_side.pad_subsystem) return;
  open_pad_locked(device_index);
  if (g_side.pad.joystick) g_side.joystick = read_pad(g_side.pad);
}

void input_pointer_warped(int x, int y) {
  std::lock_guard<std::mutex> lock(g_side.mutex);
  g_side.outside = false;
  pointer_at_locked(x, y);
}

void input_release_all() {
  std::lock_guard<std::mutex> lock(g_side.mutex);
  std::memset(g_side.scan_bits, 0, sizeof(g_side.scan_bits));
  g_side.keys = g_side.buttons = g_side.latched = 0;
  g_side.touching = false;
}

InputSample input_sample() {
  InputSample r;
  bool refresh = false;
  {
    std::lock_guard<std::mutex> lock(g_side.mutex);
    r.held = g_side.keys | g_side.buttons | (g_side.touching ? uint32_t{kKeyPrimary} : 0u) | g_side.latched;
    g_side.latched = 0;
    r.pointer_known = g_side.pointer_known;
    r.x = g_side.x;
    r.y = g_side.y;
    r.window_width = g_side.window_width;
    r.window_height = g_side.window_height;
    r.touching = g_side.touching;
    r.joystick = g_side.joystick;
    r.has_joystick = g_side.has_joystick;
    if (g_side.outside && !g_side.refresh_posted) refresh = g_side.refresh_posted = true;
  }
  if (refresh) {
    Message m;
    m.id = kWindowCall;
    m.wparam = reinterpret_cast<uintptr_t>(&refresh_outside_pointer);
    if (!post_to_window(std::move(m))) {
      std::lock_guard<std::mutex> lock(g_side.mutex);
      g_side.refresh_posted = false;
    }
  }
  return r;
}

bool input_window_event(const SDL_Event& e) {
  switch (e.type) {
    case SDL_KEYDOWN:
    case SDL_KEYUP: {
      const SDL_Scancode scan = e.key.keysym.scancode;
      const uint32_t bit = key_bit(e.key.keysym.sym);
      std::lock_guard<std::mutex> lock(g_side.mutex);
      if (scan < 0 || scan >= SDL_NUM_SCANCODES) return true;
      if (e.type == SDL_KEYDOWN) {
        g_side.scan_bits[scan] = bit;
        press_locked(bit);
      } else {
        g_side.scan_bits[scan] = 0;
      }
      recompute_keys_locked();
      return true;
    }
    case SDL_MOUSEMOTION: {
      {
        std::lock_guard<std::mutex> lock(g_side.mutex);
        g_side.outside = false;
        pointer_at_locked(e.motion.x, e.motion.y);
      }
      cursor_moved();
      return true;
    }
    case SDL_MOUSEBUTTONDOWN:
    case SDL_MOUSEBUTTONUP: {
      // Touch reaches us as finger events; the mouse events SDL makes from
      // them would press the primary button twice.
      if (e.button.which == SDL_TOUCH_MOUSEID) return true;
      const uint32_t bit = button_bit(e.button.button);
      {
        std::lock_guard<std::mutex> lock(g_side.mutex);
        pointer_at_locked(e.button.x, e.button.y);
        if (e.type == SDL_MOUSEBUTTONDOWN) {
          g_side.buttons |= bit;
          press_locked(bit);
        } else {
          g_side.buttons &= ~bit;
        }
      }
      if (e.type == SDL_MOUSEBUTTONDOWN && e.button.clicks == 2 && bit)
        post_code(bit == kKeyPrimary ? 0x1 : bit == kKeySecondary ? 0x2 : 0x4);
      return true;
    }
    case SDL_MOUSEWHEEL: {
      if (e.wheel.which == SDL_TOUCH_MOUSEID) return true;
      // +1 is a notch towards the player: SDL's y is positive away from
      // the player unless the device reports flipped scrolling.
      int y = e.wheel.y;
      if (e.wheel.direction == SDL_MOUSEWHEEL_FLIPPED) y = -y;
      if (y != 0) post_code(kInputCodeWheel, y < 0 ? 1 : -1);
      return true;
    }
    case SDL_FINGERDOWN:
    case SDL_FINGERUP:
    case SDL_FINGERMOTION: {
      {
        std::lock_guard<std::mutex> lock(g_side.mutex);
        window_size_locked();
        g_side.outside = false;
        pointer_at_locked(static_cast<int>(e.tfinger.x * static_cast<float>(g_side.window_width)),
                          static_cast<int>(e.tfinger.y * static_cast<float>(g_side.window_height)));
        if (e.type == SDL_FINGERDOWN) {
          g_side.touching = true;
          press_locked(kKeyPrimary);
        } else if (e.type == SDL_FINGERUP) {
          g_side.touching = false;
        }
      }
      if (e.type == SDL_FINGERDOWN) post_code(kInputCodeTouch);
      return true;
    }
    case SDL_WINDOWEVENT:
      switch (e.window.event) {
        case SDL_WINDOWEVENT_LEAVE: {
          std::lock_guard<std::mutex> lock(g_side.mutex);
          g_side.outside = true;
          break;
        }
        case SDL_WINDOWEVENT_FOCUS_LOST:
          // Keys released while another window has the focus never reach us.
          input_release_all();
          break;
        case SDL_WINDOWEVENT_SIZE_CHANGED:
        case SDL_WINDOWEVENT_RESIZED: {
          std::lock_guard<std::mutex> lock(g_side.mutex);
          window_size_locked();
          break;
        }
        default:
          break;
      }
      return false;  // the window procedure handles these too
    case SDL_JOYDEVICEADDED: {
      std::lock_guard<std::mutex> lock(g_side.mutex);
      open_pad_locked(e.jdevice.which);
      return true;
    }
    case SDL_JOYDEVICEREMOVED: {
      std::lock_guard<std::mutex> lock(g_side.mutex);
      if (g_side.pad.joystick && e.jdevice.which == g_side.pad.id) close_pad_locked();
      return true;
    }
    case SDL_JOYAXISMOTION:
    case SDL_JOYBUTTONDOWN:
    case SDL_JOYBUTTONUP:
    case SDL_JOYHATMOTION:
    case SDL_CONTROLLERAXISMOTION:
    case SDL_CONTROLLERBUTTONDOWN:
    case SDL_CONTROLLERBUTTONUP: {
      std::lock_guard<std::mutex> lock(g_side.mutex);
      if (g_side.pad.joystick) g_side.joystick = read_pad(g_side.pad);
      return true;
    }
    default:
      return false;
  }
}

}  // namespace kiv
