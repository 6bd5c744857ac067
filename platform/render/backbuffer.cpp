// The last composed screen copied into a sprite's image (a picture of the
// scene for the script to keep on a layer).
#include "kiv.h"
#include "render/render.h"

// The image must hold the whole screen; a smaller one is left untouched.
extern "C" int KivSpriteBackBafferCopy(KivSprite* sprite) {
  if (!sprite) return 0;
  int pitch = 0, rows = 0;
  uint32_t* pixels = KivSpriteLock(sprite, &pitch, &rows);
  if (!pixels) return 0;
  const int copied = kiv::render_capture(pixels, pitch, rows);
  KivSpriteUnlock(sprite);
  return copied ? 1 : 0;
}
