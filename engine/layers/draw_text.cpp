// draw_text: marked-up text laid into a layer's picture with the message
// window's layout, measures and colours, as a sign or a label that belongs
// to the picture itself.
#include "host/context.h"
#include "layers/layers.h"
#include "text/text.h"
#include "vm/vm.h"

namespace rovel {
namespace {

constexpr int kDrawTextSize = 512;

}  // namespace

// The pen starts at (x, y); a line that wraps or breaks starts again at the
// picture's left edge, as in the message window. Everything outside the
// picture is clipped by the glyph drawing.
int cmd_draw_text(EngineContext& ctx) {
  const int layer = vm_pop(ctx);
  const uint32_t text_ref = static_cast<uint32_t>(vm_pop(ctx));
  const int x = vm_pop(ctx), y = vm_pop(ctx), unused = vm_pop(ctx);
  uint8_t buffer[4 + kDrawTextSize];
  resolve_text_reference(ctx, buffer, text_ref, sizeof(buffer));
  buffer[sizeof(buffer) - 1] = 0;
  const char* text = reinterpret_cast<const char*>(buffer) + 4;
  vm_print(10, "draw_text  %d, %s, %d, %d, %d", layer, text, x, y, unused);
  if (!layer_in_range(layer)) {
    vm_print(0, "graph error : 範囲外の値を指定しています。no = %d", layer);
    return 0;
  }
  KivSprite* sprite = ctx.layers.slots[kLayerSlotBase + layer].sprite;
  const TextRegion& t = ctx.text;
  // Without a message window there are no measures to lay out with.
  if (!ctx.layers.layers[layer].occupied || !sprite || t.font_size <= 0) return 0;
  char expanded[kDrawTextSize];
  text_expand(ctx, text, expanded, sizeof(expanded));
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
