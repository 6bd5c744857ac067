// Layer actions in the engine frame (Google Benchmark): 32 layers of 128 x
// 128 half-transparent pictures, each driven by two running actions (a
// looping eased move in action 0 and a looping turn with a fade in action
// 1, one line per layer in each). One iteration is one frame: the action
// terms cleared, the layer step (actions, then every slot synced to its
// sprite) and, in the second benchmark, the software device's render pass.
// The frame clock advances 16 ms per iteration.
//
//   build/bench/action_frame
#include <benchmark/benchmark.h>

#include "layers/actions.h"
#include "soft_engine.h"

namespace {

constexpr int kLayers = 32;
uint32_t g_now = 1000;
uint32_t fake_time() { return g_now; }

struct World : bench::SoftEngine {
  World() : SoftEngine(256) {
    if (!ctx) return;
    kiv_binding::KivtimeGetTime = fake_time;
    kiv_binding::KivUpdateTime = fake_time;
    rovel::actions_reset(*ctx);
    for (int layer = 0; layer < kLayers; ++layer) {
      KivSprite* sprite = KivSpriteCreate(list, 128, 128, rovel::layer_priority(*ctx, layer, 0));
      KivSpritePaint(sprite, nullptr, 0x80000000u | static_cast<uint32_t>(layer * 0x070503));
      const int index = rovel::kLayerSlotBase + layer;
      rovel::RenderSlot& s = rovel::slot_take(*ctx, index);
      ctx->layers.layers[layer].occupied = 1;
      s.sprite = sprite;
      s.position[0] = (layer % 8) * 150;
      s.position[1] = (layer / 8) * 160;
      KivSpriteViewCtrl(sprite, 1);

      rovel::ActionStep there{index, {120, 40}, rovel::kActionDecele, 700};
      rovel::ActionStep back{index, {-120, -40}, rovel::kActionAccele, 700};
      ctx->layers.actions.active = 0;
      rovel::action_add_step(*ctx, layer, there);
      rovel::action_add_step(*ctx, layer, back);
      rovel::ActionStep turn{index, {0, 0, 360}, rovel::kActionRotate, 1000};
      rovel::ActionStep fade{index, {-100}, rovel::kActionAlpha, 500};
      rovel::ActionStep unfade{index, {100}, rovel::kActionAlpha, 500};
      ctx->layers.actions.active = 1;
      rovel::action_add_step(*ctx, layer, turn);
      rovel::action_add_step(*ctx, layer, fade);
      rovel::action_add_step(*ctx, layer, unfade);
    }
    rovel::action_start(*ctx, 0, rovel::kActionModeLoop, -1);
    rovel::action_start(*ctx, 1, rovel::kActionModeLoop, -1);
  }
  ~World() {
    if (ctx) rovel::actions_reset(*ctx);
  }
  void step() {
    g_now += 16;
    rovel::layers_clear_deltas(*ctx);
    rovel::layers_step(*ctx);
  }
};

void ActionsLayerStep32Layers(benchmark::State& state) {
  World world;
  if (!world.ctx) {
    state.SkipWithError("no world");
    return;
  }
  for (auto _ : state) world.step();
  state.counters["frames/s"] =
      benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
  state.SetLabel("32 layers x 2 actions: action terms cleared + layer step");
}
BENCHMARK(ActionsLayerStep32Layers)->Unit(benchmark::kMicrosecond);

void ActionsFrameWithRenderPass32Layers(benchmark::State& state) {
  World world;
  if (!world.ctx) {
    state.SkipWithError("no world");
    return;
  }
  for (auto _ : state) {
    world.step();
    kiv::render_pass();
  }
  state.counters["frames/s"] =
      benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
  state.SetLabel("32 layers x 2 actions + render pass, software device 1280x720");
}
BENCHMARK(ActionsFrameWithRenderPass32Layers)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
