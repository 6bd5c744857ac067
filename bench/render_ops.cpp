// Costs of single sprite operations (Google Benchmark): repositioning in a
// list of 500 nodes, blur levels 0 and 7 and soften on a 1280x720 sprite,
// and the bilinear scaler at 0.5x and 2x.
#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

#include "core/core.h"
#include "format/picture.h"
#include "kiv.h"
#include "render/device.h"
#include "render/render.h"
#include "render/sprite_internal.h"

namespace {

// Software device of 1280x720 with a render list made active; the destructor uninitialises the
// list before destroying the renderer, the reverse of creation.
struct Scene {
  Scene() {
    device.reset(kiv::create_memory_soft_device(kiv::DeviceSettings(), 1280, 720));
    kiv::render_create(device.get(), 1024);
    list = KivRenderInit();
    KivRenderSetActive(list);
  }
  ~Scene() {
    KivRenderUninit(list);
    kiv::render_destroy();
  }
  std::unique_ptr<kiv::RenderDevice> device;
  KivRenderList* list = nullptr;
};

void Reposition500(benchmark::State& state) {
  Scene scene;
  std::vector<KivSprite*> sprites;
  // The last argument takes each value 0 to 99 five times over the 500 sprites.
  for (int i = 0; i < 500; ++i) sprites.push_back(KivSpriteCreate(scene.list, 1, 1, i % 100));
  int n = 0;
  for (auto _ : state) {
    // 7919 is prime and shares no factor with 500, so the index visits all 500 sprites in
    // scattered order before repeating: 0, 419, 338, and so on.
    KivSprite* s = sprites[(n * 7919) % 500];
    KivSpriteSetPos(s, 0, 0, static_cast<float>(n % 97));
    ++n;
  }
  KivSpriteReleaseArray(scene.list, sprites.data(), 500);
}
BENCHMARK(Reposition500);

void Filter(benchmark::State& state) {
  const rovel::format::Picture photo = rovel::format::sample_photo(1280, 720);
  std::vector<uint32_t> pixels;
  for (auto _ : state) {
    // Restoring the unfiltered picture is left out of the timing, so each pass filters fresh
    // pixels and only the filter is measured.
    state.PauseTiming();
    pixels = photo.pixels;
    state.ResumeTiming();
    kiv::apply_image_option(pixels.data(), 1280, 720, 1280, static_cast<uint32_t>(state.range(0)));
    benchmark::DoNotOptimize(pixels.data());
  }
}
BENCHMARK(Filter)->Arg(0x105)->Arg(0x805)->Arg(3)->Unit(benchmark::kMillisecond);

void Bilinear(benchmark::State& state) {
  const rovel::format::Picture photo = rovel::format::sample_photo(1280, 720);
  // The argument is a percentage: 50 gives 0.5 and a 640x360 output, 200 gives 2.0 and 2560x1440.
  const float factor = state.range(0) / 100.0f;
  const int w = static_cast<int>(1280 * factor), h = static_cast<int>(720 * factor);
  std::vector<uint32_t> out(static_cast<size_t>(w) * h);
  for (auto _ : state) {
    kiv::bilinear_scale(photo.pixels.data(), 1280, 720, 1280, out.data(), w, h, w, factor, factor);
    benchmark::DoNotOptimize(out.data());
  }
}
BENCHMARK(Bilinear)->Arg(50)->Arg(200)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
