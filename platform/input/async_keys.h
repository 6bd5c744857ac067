// Windows virtual-key codes, as scripts name keys, mapped to SDL.
#pragma once

#include <SDL.h>

#include <cstdint>

namespace kiv {

// SDL_SCANCODE_UNKNOWN for a code without a key here (mouse buttons too).
SDL_Scancode scancode_of_virtual_key(int vk);
// The SDL_GetMouseState mask of VK_LBUTTON, VK_RBUTTON, VK_MBUTTON; else 0.
uint32_t mouse_mask_of_virtual_key(int vk);

}  // namespace kiv
