// The pad read as the keyboard, so that everything the keyboard alone can
// do the pad alone can do too: the message advance, the button focus, the
// choice cursor and the system buttons all read this one word.
#include "interaction/interaction.h"
#include "kiv.h"

namespace rovel {

namespace {

constexpr uint32_t kEscape = 0x1, kEnter = 0x4, kUp = 0x80, kDown = 0x100, kLeft = 0x200, kRight = 0x400;

}  // namespace

uint32_t input_keys_pushed() {
  const uint32_t pad = KivInputGetJoyPush();
  uint32_t keys = KivInputGetKeyPush();
  if (pad & kPadUp) keys |= kUp;
  if (pad & kPadDown) keys |= kDown;
  if (pad & kPadLeft) keys |= kLeft;
  if (pad & kPadRight) keys |= kRight;
  if (pad & kPadFirst) keys |= kEnter;
  if (pad & kPadSecond) keys |= kEscape;
  return keys;
}

}  // namespace rovel
