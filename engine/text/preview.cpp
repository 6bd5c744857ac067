// The text-speed preview of option screens: a task that types a sample text
// over and over, pausing between runs, with the speeds read every frame so
// that a slider shows its effect at once.
#include <algorithm>
#include <cstring>

#include "context.h"
#include "layers/layers.h"
#include "text/internal.h"
#include "text/text.h"
#include "vm/vm.h"

namespace rovel {
namespace {

// The task's data, zero-filled by `preview_start`. `threshold` keeps the last reveal, which
// `preview_clear_alpha` reapplies.
struct Preview {
  EngineContext* ctx;
  KivRenderList* list;
  KivSprite* sprite;
  int32_t x, y;
  uint32_t pause_length;
  uint32_t pause_start;
  int32_t pausing;
  int32_t advance;
  int64_t threshold;
  int32_t font_size;
  int32_t font_type;
  int32_t font_effect;
  uint32_t typing_start;
  RevealMask mask;
  char text[kTextMessageSize];
};

// Returns the smallest power of two at or above `v`, capped at 16384. Any `v` of 1 or less gives
// 1, and 300 gives 512.
int next_power_of_two(int v) {
  int p = 1;
  while (p < v && p < (1 << 14)) p <<= 1;
  return p;
}

void preview_step(void* data);

void preview_pause(void* data) {
  auto& p = *static_cast<Preview*>(data);
  const uint32_t now = KivtimeGetTime();
  // Unsigned subtraction keeps this interval right even when the timer wraps.
  if (now - p.pause_start < p.pause_length) return;
  p.pausing = 0;
  p.typing_start = now;
  mask_prepare(p.mask, p.sprite);
  KivTaskChangeNext(preview_step);
}

void preview_step(void* data) {
  auto& p = *static_cast<Preview*>(data);
  const SystemBlock& s = p.ctx->system;
  // At speed 0 the text stays fully shown and the task never pauses.
  if (s.text_speed == 0) {
    mask_reveal_all(p.mask, p.sprite);
    return;
  }
  // Example: an advance of 640 at font size 32 is 20 units. At speed 50 the duration is 1000. At
  // elapsed 500 the threshold is 704 * 500 / 1000 = 352. The extra 64 lets the ramp finish at the
  // end.
  const int64_t units = p.advance / std::max(1, p.font_size);
  const int64_t duration = std::max<int64_t>(1, units * s.text_speed);
  const int64_t elapsed = std::min<int64_t>(KivtimeGetTime() - p.typing_start, duration);
  p.threshold = (static_cast<int64_t>(p.advance) + 64) * elapsed / duration;
  mask_reveal(p.mask, p.sprite, p.threshold);
  if (elapsed < duration) return;
  mask_reveal_all(p.mask, p.sprite);
  p.pausing = 1;
  p.pause_start = KivtimeGetTime();
  // The pause is `units` times the auto speed, plus 500, in `KivtimeGetTime` units.
  p.pause_length = static_cast<uint32_t>(units * std::max(0, s.auto_speed) + 500);
  KivTaskChangeNext(preview_pause);
}

void preview_free(void* data) {
  auto& p = *static_cast<Preview*>(data);
  if (p.sprite && p.list) KivSpriteRelease(p.list, p.sprite);
  p.sprite = nullptr;
  mask_free(p.mask);
}

}  // namespace

bool preview_start(EngineContext& ctx, const char* text, int x, int y, int width, int height) {
  preview_release(ctx);
  if (width <= 0 || height <= 0 || width > 4096 || height > 4096) return false;
  void* data = nullptr;
  KivTask* task =
      KivTaskCreate(preview_pause, preview_free, sizeof(Preview), &data, 2, nullptr, "AdvTextTimeCheckTask");
  if (!task || !data) return false;
  auto& p = *static_cast<Preview*>(data);
  // Every field starts at zero. `pause_length` stays 0, so the first `preview_pause` starts typing
  // at once.
  std::memset(&p, 0, sizeof(p));
  p.ctx = &ctx;
  p.list = layers_render_list(ctx);
  p.font_size = std::max(1, KivFontGetFontSize());
  p.font_type = KivFontGetType();
  p.font_effect = KivFontGetEffect();
  p.x = x;
  p.y = y;
  text_copy(p.text, kTextMessageSize, text);
  // Example: width 300 at font 24 gives (300 + 24 + 3) & ~3 = 324, then 512. Height 100 gives 102,
  // then 128.
  const int w = next_power_of_two((width + p.font_size + 3) & ~3);
  const int h = next_power_of_two(height + 2);
  p.sprite = KivSpriteCreate(p.list, w, h, kPriorityPreview + ctx.layers.priority_offset);
  if (!p.sprite) {
    KivTaskFree(task);
    return false;
  }
  KivSpritePaint(p.sprite, nullptr, 0);
  KivSpriteSetPos(p.sprite, static_cast<float>(x), static_cast<float>(y), 0);
  KivSpriteSetColor(p.sprite, 0xFFFFFFFFu);
  KivSpriteViewCtrl(p.sprite, 1);
  mask_allocate(p.mask, width + p.font_size, height, p.font_size + 2);
  int sw = 0, sh = 0;
  // If the lock fails, `advance` stays 0, so the duration falls to 1 and each run reveals at once.
  if (uint32_t* px = KivSpriteLock(p.sprite, &sw, &sh)) {
    int colour = 0, second = 0;
    KivFontGetColor(&colour, &second);
    LayoutInput in{
        width,   height, p.font_size, 0, 0, 0, static_cast<uint32_t>(colour), static_cast<uint32_t>(second),
        &p.mask, nullptr};
    p.advance = text_layout(p.text, in, px, sw, sh).advance;
    KivSpriteUnlock(p.sprite);
  }
  mask_prepare(p.mask, p.sprite);
  p.pausing = 1;
  p.pause_start = KivtimeGetTime();
  ctx.text.preview = task;
  return true;
}

void preview_release(EngineContext& ctx) {
  if (ctx.text.preview) KivTaskFree(ctx.text.preview);
  ctx.text.preview = nullptr;
}

void preview_clear_alpha(EngineContext& ctx) {
  if (!ctx.text.preview) return;
  auto* p = static_cast<Preview*>(KivTaskGetTaskData(ctx.text.preview));
  // Only while typing: it hides the area again and reapplies the last threshold.
  if (!p || p->pausing) return;
  mask_prepare(p->mask, p->sprite);
  mask_reveal(p->mask, p->sprite, p->threshold);
}

}  // namespace rovel
