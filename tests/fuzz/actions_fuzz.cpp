// libFuzzer target: the action save block over arbitrary bytes. A block
// that loads is then stepped for a number of frames on a clock the target
// moves (with a scene skip switched on half way when its first action's
// mode word says so) and reset; no action may be left running, and a
// refused block must leave the table as it was.
#include <cstdint>
#include <cstring>
#include <memory>

#include "common/bytes.h"
#include "context.h"
#include "kiv.h"
#include "layers/actions.h"
#include "layers/layers.h"
#include "layers/save.h"
#include "vm/vm.h"

namespace {

uint32_t g_now = 0;
bool g_skip = false;

uint32_t time_now() { return g_now; }
int random_next() { return static_cast<int>(g_now * 2654435761u >> 8); }
int effects_on() { return 1; }
int sprite_width(KivSprite*) { return 64; }
int rect_set_pos(KivSprite*, unsigned, unsigned) { return 1; }
int get_rect(KivSprite*, KivRect* out) {
  *out = {0, 0, 64, 64};
  return 1;
}
int set_rect(KivSprite*, const KivRect*) { return 1; }

void bind() {
  kiv_binding::KivtimeGetTime = time_now;
  kiv_binding::KivUpdateTime = time_now;
  kiv_binding::KivRandomEx = random_next;
  kiv_binding::KivEffectEnableIs = effects_on;
  kiv_binding::KivSpriteGetWidth = sprite_width;
  kiv_binding::KivSpriteRectSetPos = rect_set_pos;
  kiv_binding::KivSpriteGetRect = get_rect;
  kiv_binding::KivSpriteSetRect = set_rect;
}

}  // namespace

// The actions' only links outside their files: log lines, the input state,
// script points, position codes and sound cues.
namespace rovel {
void vm_print(int, const char*, ...) {}
uint32_t vm_input_state(EngineContext&) { return g_skip ? 0xFFFFFFFFu : 0u; }
int32_t vm_script_point_push(EngineContext&) { return 0; }
void vm_script_point_pop(EngineContext&) {}
bool scene_skip(EngineContext&) { return g_skip; }
int position_code_x(int code, int width) { return code * 64 - width / 2; }
void hook_action_se(EngineContext&, int channel, bool, int) {
  if (channel < 0 || channel >= kActionSeChannels) __builtin_trap();
}
}  // namespace rovel

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static bool bound = (bind(), true);
  (void)bound;
  static auto ctx = std::make_unique<rovel::EngineContext>();
  static auto before = std::make_unique<rovel::ActionTable>();
  g_now = 1000;
  g_skip = false;
  rovel::actions_reset(*ctx);

  // Two slots in use for the steps to find: layers 0 and 1.
  rovel::LayerRegion& r = ctx->layers;
  for (int i = 0; i < 2; ++i) {
    rovel::RenderSlot& s = r.slots[rovel::kLayerSlotBase + i];
    std::memset(&s, 0, sizeof(s));
    s.in_use = 1;
    s.scale = 1.0f;
    s.colour = 0xFFFFFFFFu;
    s.sprite = reinterpret_cast<KivSprite*>(&s);  // never looked into: the stubs ignore it
    s.previous = i ? rovel::kLayerSlotBase + 1 : 0;
    s.next = i ? 0 : rovel::kLayerSlotBase + 2;
  }
  r.active_first = rovel::kLayerSlotBase + 1;
  r.active_last = rovel::kLayerSlotBase + 2;

  *before = r.actions;
  rovel::ByteReader in(data, size);
  if (!rovel::actions_load(*ctx, in)) {
    if (std::memcmp(before.get(), &r.actions, sizeof(rovel::ActionTable)) != 0) __builtin_trap();
    return 0;
  }
  const bool skip_later = size > 0 && (data[size - 1] & 1);
  for (int frame = 0; frame < 60; ++frame) {
    if (skip_later && frame == 30) g_skip = true;
    g_now += 16u + static_cast<uint32_t>(frame) * 37u;
    for (int i = 0; i < 2; ++i) {
      rovel::RenderSlot& s = r.slots[rovel::kLayerSlotBase + i];
      std::memset(s.action, 0, sizeof(s.action));
      s.shake[0] = s.shake[1] = 0;
    }
    rovel::actions_step(*ctx);
  }
  rovel::action_push(*ctx);
  rovel::action_pop(*ctx);
  rovel::actions_reset(*ctx);
  for (const rovel::Action& a : r.actions.actions)
    if (a.running) __builtin_trap();
  if (r.actions.pushed.running) __builtin_trap();
  return 0;
}
