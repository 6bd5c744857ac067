// The draw_text command (group 3): marked-up text laid into a layer's picture
// with the message window's layout, measures and colours; it lives with the
// layout it uses.
#include <cstdint>

#include "context.h"
#include "data/data.h"
#include "layers/layers.h"
#include "text/text.h"
#include "vm/vm.h"

namespace rovel {

// The pen starts at (x, y); a line that wraps or breaks starts again at the
// picture's left edge, as in the message window. The glyph drawing clips
// everything outside the picture.
int cmd_draw_text(EngineContext& ctx) {
  const int layer = vm_pop(ctx);
  const uint32_t text_ref = static_cast<uint32_t>(vm_pop(ctx));
  const int x = vm_pop(ctx), y = vm_pop(ctx), unused = vm_pop(ctx);
  uint8_t buffer[4 + kTextMessageSize];
  resolve_text_reference(ctx, buffer, text_ref, sizeof(buffer));
  buffer[sizeof(buffer) - 1] = 0;
  const char* text = reinterpret_cast<const char*>(buffer) + 4;
  vm_print(10, "draw_text  %d, %s, %d, %d, %d", layer, text, x, y, unused);
  if (!check_layer(layer)) return 0;
  const TextRegion& t = ctx.text;
  // Without a message window there are no measures to lay out with.
  if (!layer_occupied(ctx, layer) || t.font_size <= 0) return 0;
  char expanded[kTextMessageSize];
  text_expand(ctx, text, expanded, sizeof(expanded));
  KivSprite* sprite = layer_slot(ctx, layer).sprite;
  int w = 0, h = 0;
  uint32_t* pixels = KivSpriteLock(sprite, &w, &h);
  if (!pixels) return 0;
  const LayoutInput in{t.width, t.height, t.font_size,         t.ruby_size,
                       x,       y,        t.default_colour[0], t.default_colour[1],
                       nullptr, nullptr};
  text_layout(expanded, in, pixels, w, h);
  KivSpriteUnlock(sprite);
  return 1;
}

}  // namespace rovel
