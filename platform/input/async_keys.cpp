// Keys and mouse buttons as they are right now, named by the Windows
// virtual-key codes that scripts use, and the system metrics scripts ask
// for, by their Windows index.
#include "input/async_keys.h"

#include <SDL.h>

#include "core/state.h"
#include "kiv.h"

namespace kiv {

// Maps a virtual-key code to an SDL scancode. Letters, digits 1-9, F1-F12 and keypad 1-9 are
// offsets from the first SDL code of their run; for example, 'C' (0x43) gives SDL_SCANCODE_A + 2.
// Every other code goes through the switch one by one. Scancodes name physical key positions, so a
// letter is found by its place on the keyboard, whatever the active layout.
SDL_Scancode scancode_of_virtual_key(int vk) {
  if (vk >= 'A' && vk <= 'Z') return static_cast<SDL_Scancode>(SDL_SCANCODE_A + (vk - 'A'));
  if (vk >= '1' && vk <= '9') return static_cast<SDL_Scancode>(SDL_SCANCODE_1 + (vk - '1'));
  if (vk >= 0x70 && vk <= 0x7B) return static_cast<SDL_Scancode>(SDL_SCANCODE_F1 + (vk - 0x70));    // F1-F12
  if (vk >= 0x61 && vk <= 0x69) return static_cast<SDL_Scancode>(SDL_SCANCODE_KP_1 + (vk - 0x61));  // pad 1-9
  switch (vk) {
    // The two 0 keys stand apart because SDL numbers them after the matching 9 keys, so the
    // offsets above cannot reach them.
    case '0':
      return SDL_SCANCODE_0;
    case 0x60:
      return SDL_SCANCODE_KP_0;
    case 0x08:
      return SDL_SCANCODE_BACKSPACE;
    case 0x09:
      return SDL_SCANCODE_TAB;
    case 0x0D:
      return SDL_SCANCODE_RETURN;
    // A sideless Shift, Ctrl or Alt maps to the left key here; KivInputGetAsyncKey also checks the
    // right one through other_side.
    case 0x10:
    case 0xA0:
      return SDL_SCANCODE_LSHIFT;
    case 0xA1:
      return SDL_SCANCODE_RSHIFT;
    case 0x11:
    case 0xA2:
      return SDL_SCANCODE_LCTRL;
    case 0xA3:
      return SDL_SCANCODE_RCTRL;
    case 0x12:
    case 0xA4:
      return SDL_SCANCODE_LALT;
    case 0xA5:
      return SDL_SCANCODE_RALT;
    case 0x13:
      return SDL_SCANCODE_PAUSE;
    case 0x1B:
      return SDL_SCANCODE_ESCAPE;
    case 0x20:
      return SDL_SCANCODE_SPACE;
    case 0x21:
      return SDL_SCANCODE_PAGEUP;
    case 0x22:
      return SDL_SCANCODE_PAGEDOWN;
    case 0x23:
      return SDL_SCANCODE_END;
    case 0x24:
      return SDL_SCANCODE_HOME;
    case 0x25:
      return SDL_SCANCODE_LEFT;
    case 0x26:
      return SDL_SCANCODE_UP;
    case 0x27:
      return SDL_SCANCODE_RIGHT;
    case 0x28:
      return SDL_SCANCODE_DOWN;
    case 0x2D:
      return SDL_SCANCODE_INSERT;
    case 0x2E:
      return SDL_SCANCODE_DELETE;
    default:
      return SDL_SCANCODE_UNKNOWN;
  }
}

// The other side of a key that Windows names without a side (Shift, Ctrl, Alt).
static SDL_Scancode other_side(int vk) {
  switch (vk) {
    case 0x10:
      return SDL_SCANCODE_RSHIFT;
    case 0x11:
      return SDL_SCANCODE_RCTRL;
    case 0x12:
      return SDL_SCANCODE_RALT;
    default:
      return SDL_SCANCODE_UNKNOWN;
  }
}

// Zero tells the caller that the code is not a mouse button, so it tries the keyboard next.
uint32_t mouse_mask_of_virtual_key(int vk) {
  switch (vk) {
    case 0x01:
      return SDL_BUTTON_LMASK;
    case 0x02:
      return SDL_BUTTON_RMASK;
    case 0x04:
      return SDL_BUTTON_MMASK;
    default:
      return 0;
  }
}

}  // namespace kiv

extern "C" int KivInputGetAsyncKey(int virtual_key) {
  // Reads 0 until the library state exists and while IsActive() reports false.
  if (!kiv::g_state || !IsActive()) return 0;
  // Mouse buttons are tested first because scancode_of_virtual_key has no scancode for them.
  if (const uint32_t mask = kiv::mouse_mask_of_virtual_key(virtual_key))
    return (SDL_GetMouseState(nullptr, nullptr) & mask) ? 1 : 0;
  const SDL_Scancode code = kiv::scancode_of_virtual_key(virtual_key);
  if (code == SDL_SCANCODE_UNKNOWN) return 0;
  int count = 0;
  // SDL's array is indexed by scancode and holds `count` entries, so each index is checked against
  // count before it is read.
  const Uint8* state = SDL_GetKeyboardState(&count);
  if (!state) return 0;
  const SDL_Scancode other = kiv::other_side(virtual_key);
  // A sideless modifier reads 1 when either side is down; for example, 0x10 tests both LSHIFT and
  // RSHIFT.
  return (code < count && state[code]) || (other != SDL_SCANCODE_UNKNOWN && other < count && state[other])
             ? 1
             : 0;
}

// Answers the listed Windows indexes from SDL. Any other index, a missing library state or a
// failed SDL query reads 0.
extern "C" int KivGetSystemMetrics(int index) {
  if (!kiv::g_state) return 0;
  SDL_Rect bounds{};
  switch (index) {
    case 0:  // SM_CXSCREEN
    case 1:  // SM_CYSCREEN
      // Only display 0 is asked.
      if (SDL_GetDisplayBounds(0, &bounds) != 0) return 0;
      return index == 0 ? bounds.w : bounds.h;
    case 16:  // SM_CXFULLSCREEN
    case 17:  // SM_CYFULLSCREEN
      if (SDL_GetDisplayUsableBounds(0, &bounds) != 0) return 0;
      return index == 16 ? bounds.w : bounds.h;
    case 19:  // SM_MOUSEPRESENT
      return 1;
    case 43:  // SM_CMOUSEBUTTONS
      return 3;
    case 76:    // SM_XVIRTUALSCREEN
    case 77:    // SM_YVIRTUALSCREEN
    case 78:    // SM_CXVIRTUALSCREEN
    case 79: {  // SM_CYVIRTUALSCREEN
      // The virtual screen is the union of every display's bounds, and displays whose bounds fail
      // are skipped. For example, two 1920x1080 displays at x 0 and x 1920 give x 0 and width
      // 3840. If no display is read, all four answers are 0.
      const int displays = SDL_GetNumVideoDisplays();
      SDL_Rect all{};
      for (int d = 0; d < displays; ++d) {
        SDL_Rect r{};
        if (SDL_GetDisplayBounds(d, &r) != 0) continue;
        if (all.w == 0)
          all = r;
        else
          SDL_UnionRect(&all, &r, &all);
      }
      return index == 76 ? all.x : index == 77 ? all.y : index == 78 ? all.w : all.h;
    }
    case 80:  // SM_CMONITORS
      // A negative count from SDL, which means the query failed, reads 0.
      return SDL_GetNumVideoDisplays() > 0 ? SDL_GetNumVideoDisplays() : 0;
    case 94:  // SM_DIGITIZER: integrated, multi-input and ready when a touch device is there
      return SDL_GetNumTouchDevices() > 0 ? 0x01 | 0x40 | 0x80 : 0;
    default:
      return 0;
  }
}
