// libFuzzer target: animation-script runners over arbitrary .ani bytes. The
// first input byte chooses the scene-skip state and how the frames go; the
// rest is the file. Every runner is stepped for a number of frames on a
// clock the target moves, then everything is ended, and the slot must be
// left with no runner.
#include <cstdarg>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "context.h"
#include "input_file.h"
#include "kiv.h"
#include "layers/animation.h"
#include "layers/layers.h"
#include "vm/vm.h"

namespace {

uint32_t g_now = 0;
uint32_t g_random = 1;
bool g_skip = false;

uint32_t time_now() { return g_now; }
int random_next() {
  g_random = g_random * 1103515245u + 12345u;
  return static_cast<int>(g_random >> 16 & 0x7FFF);
}
int rect_set_pos(KivSprite*, unsigned, unsigned) { return 1; }
int set_rect(KivSprite*, const KivRect*) { return 1; }

void bind() {
  fuzz_input::bind_memory_and_file();
  kiv_binding::KivtimeGetTime = time_now;
  kiv_binding::KivRandom = random_next;
  kiv_binding::KivSpriteRectSetPos = rect_set_pos;
  kiv_binding::KivSpriteSetRect = set_rect;
}

}  // namespace

// The runner's only links outside the layers: its log lines and whether a
// scene skip runs.
namespace rovel {
void vm_print(int, const char*, ...) {}
bool scene_skip(EngineContext&) { return g_skip; }
}  // namespace rovel

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static bool bound = (bind(), true);
  (void)bound;
  static auto ctx = std::make_unique<rovel::EngineContext>();
  if (size < 1) return 0;
  const uint8_t mode = data[0];
  fuzz_input::input_file().assign(reinterpret_cast<const char*>(data + 1), size - 1);
  g_skip = mode & 1;
  g_now = 1000;
  g_random = 1;

  constexpr int kSlot = rovel::kLayerSlotBase + 3;
  rovel::RenderSlot& slot = ctx->layers.slots[kSlot];
  std::memset(&slot, 0, sizeof(slot));
  slot.in_use = 1;
  slot.scale = 1.0f;
  slot.sprite = reinterpret_cast<KivSprite*>(&slot);  // never looked into: the stubs ignore it
  const int number = rovel::animation_attach(*ctx, kSlot, "FUZZ");
  if (number) rovel::animation_start(*ctx, number);
  // Frames 16 ms apart, or with the clock jumping (mode bit 1), and a scene
  // skip switched on half way (mode bit 2).
  for (int frame = 0; frame < 60; ++frame) {
    if ((mode & 4) && frame == 30) g_skip = !g_skip;
    g_now += (mode & 2) ? 16u + static_cast<uint32_t>(frame) * 997u : 16u;
    rovel::animation_step(*ctx);
    for (rovel::SlotTerms& t : slot.action) std::memset(&t, 0, sizeof(t));
  }
  if (mode & 8)
    rovel::animation_end_slot(*ctx, kSlot);
  else
    rovel::animation_reset(*ctx);
  if (slot.animation_runner != 0) __builtin_trap();
  for (const rovel::AnimationRunner& r : ctx->layers.animation.runners)
    if (r.active || r.data) __builtin_trap();
  return 0;
}
