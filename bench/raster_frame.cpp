// What the screen-wide raster wave adds to a frame (Google Benchmark): a
// 1280x720 frame of one full-screen sprite composed with and without the
// wave, on the software device and on the OpenGL device (headless EGL; left
// out when there is none). The frames differ every time, so every pass
// composes in full.
#include <benchmark/benchmark.h>

#include <memory>

#include "core/core.h"
#include "kiv.h"
#include "render/device.h"
#include "render/effect.h"
#include "render/render.h"

namespace {

struct Scene {
  explicit Scene(bool gl) {
    kiv::DeviceSettings settings;
    settings.partial_frames = false;  // the frame without the wave is composed in full too
    device.reset(gl ? kiv::create_headless_gl_device(settings, 1280, 720)
                    : kiv::create_memory_soft_device(settings, 1280, 720));
    if (!device) return;
    kiv::memory_pool_create();
    kiv::render_create(device.get(), 64);
    kiv::effect_create();
    list = KivRenderInit();
    KivRenderSetActive(list);
    KivSprite* s = KivSpriteCreate(list, 1280, 720, 5100);
    for (int x = 0; x < 1280; x += 32) {
      const KivRect stripe{x, 0, x + 16, 720};
      KivSpritePaint(s, &stripe, 0xFFFFFFFFu);
    }
    KivSpriteViewCtrl(s, 1);
  }
  ~Scene() {
    if (list) KivRenderUninit(list);
    if (device) kiv::render_destroy();
  }
  std::unique_ptr<kiv::RenderDevice> device;
  KivRenderList* list = nullptr;
};

// gl: 0 software, 1 OpenGL; wave: 0 none, 1 across only, 2 across and
// down.
void ComposeFrame(benchmark::State& state) {
  Scene scene(state.range(0) == 1);
  if (!scene.list) {
    state.SkipWithError("no device");
    return;
  }
  int32_t key = 5000;
  const KivRasterParameters wave{1000, 0.1f, state.range(1) == 2 ? 0.05f : 0.0f};
  if (state.range(1) && !KivSetFxEffect(&key, kKivFxScreen, kKivFxStart, 0, &wave)) {
    state.SkipWithError("no wave");
    return;
  }
  uint32_t t = 1000;
  for (auto _ : state) {
    kiv::frame_clock_set(t += 16);
    kiv::render_changed();
    benchmark::DoNotOptimize(kiv::render_pass());
  }
  if (state.range(1)) KivReleaseFxEffect(nullptr, kKivFxScreen);
}
BENCHMARK(ComposeFrame)
    ->ArgNames({"gl", "wave"})
    ->Args({0, 0})
    ->Args({0, 1})
    ->Args({0, 2})
    ->Args({1, 0})
    ->Args({1, 1})
    ->Args({1, 2})
    ->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
