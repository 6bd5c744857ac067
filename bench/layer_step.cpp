// The layer step plus the render pass with 32 active layers, per frame, on
// the software device (a memory window, no display). Each frame every layer
// moves by one pixel, so every pass composes a new picture.
//
//   build/bench/layer_step [FRAMES]
#include <dlfcn.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>

#include "core/core.h"
#include "context.h"
#include "host/kiv_binding.h"
#include "layers/layers.h"
#include "render/device.h"
#include "render/render.h"
#include "vm/vm.h"

namespace {

using Clock = std::chrono::steady_clock;
constexpr int kLayers = 32;

double ms_since(Clock::time_point start) {
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

}  // namespace

int main(int argc, char** argv) {
  const int frames = argc > 1 ? std::atoi(argv[1]) : 600;
  // The engine calls the platform through its bound exports: bind them to
  // the library objects linked into this program.
  if (!rovel::kiv_bind(dlopen(nullptr, RTLD_NOW))) {
    std::fprintf(stderr, "cannot bind the exports\n");
    return 1;
  }
  kiv::DeviceSettings settings;
  settings.client_width = rovel::kScreenWidth;
  settings.client_height = rovel::kScreenHeight;
  std::unique_ptr<kiv::RenderDevice> device(
      kiv::create_memory_soft_device(settings, rovel::kScreenWidth, rovel::kScreenHeight));
  kiv::memory_pool_create();
  if (!device || !kiv::render_create(device.get(), 256)) {
    std::fprintf(stderr, "no software device\n");
    return 1;
  }
  KivRenderList* list = KivRenderInit();
  KivRenderSetActive(list);

  auto ctx = std::make_unique<rovel::EngineContext>();
  ctx->host.render_list = list;
  ctx->system.effects_enabled = 1;
  rovel::vm_create_return_list(*ctx);
  rovel::layers_reset(*ctx);
  for (int layer = 0; layer < kLayers; ++layer) {
    // Half-transparent 256 x 256 pictures, overlapping, on a grid.
    KivSprite* sprite = KivSpriteCreate(list, 256, 256, rovel::layer_priority(*ctx, layer, 0));
    KivSpritePaint(sprite, nullptr, 0x80000000u | static_cast<uint32_t>(layer * 0x070503));
    rovel::RenderSlot& s = rovel::slot_take(*ctx, rovel::kLayerSlotBase + layer);
    ctx->layers.layers[layer].occupied = 1;
    s.sprite = sprite;
    s.position[0] = (layer % 8) * 130;
    s.position[1] = (layer / 8) * 120;
    s.scale = 1.0f;
    KivSpriteViewCtrl(sprite, 1);
  }

  double step_ms = 0, pass_ms = 0;
  for (int frame = 0; frame < frames; ++frame) {
    auto start = Clock::now();
    rovel::layers_clear_deltas(*ctx);
    for (int layer = 0; layer < kLayers; ++layer)
      ctx->layers.slots[rovel::kLayerSlotBase + layer].movement.position[0] = frame % 16;
    rovel::layers_step(*ctx);
    step_ms += ms_since(start);
    start = Clock::now();
    kiv::render_pass();
    pass_ms += ms_since(start);
  }
  std::printf("layer step + render pass, %d layers of 256x256 (half-transparent), software device 1280x720\n",
              kLayers);
  std::printf("frames: %d\n", frames);
  std::printf("layer step:  %.4f ms/frame\n", step_ms / frames);
  std::printf("render pass: %.4f ms/frame\n", pass_ms / frames);
  std::printf("total:       %.4f ms/frame (%.0f frames/s)\n", (step_ms + pass_ms) / frames,
              1000.0 * frames / (step_ms + pass_ms));

  rovel::layers_release(*ctx);
  rovel::vm_release(*ctx);
  KivRenderUninit(list);
  kiv::render_destroy();
  return 0;
}
