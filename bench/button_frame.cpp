// The engine frame's button evaluation (Google Benchmark): 16 groups of 128
// buttons on the software device, the pointer moving a few pixels a frame
// across the screen, so that hovers begin and end all the time. The engine
// is bound to the library objects linked into this program.
//
//   build/bench/button_frame
#include <benchmark/benchmark.h>

#include "buttons/buttons.h"
#include "input/input.h"
#include "soft_engine.h"

namespace {

struct World : bench::SoftEngine {
  World() : SoftEngine(4096) {
    if (!ctx) return;
    rovel::buttons_reset(*ctx);
    // Every button a 64 x 96 sheet of three 64 x 32 cells, on a grid that
    // covers the screen; the groups overlap one another.
    for (int g = 0; g < rovel::kBtnGroupCount; ++g) {
      rovel::ButtonGroup& group = ctx->buttons.groups[g];
      group.platform = KivButtonCreateEx(0, 0);
      group.initialised = 1;
      for (int b = 0; b < rovel::kBtnPerGroup; ++b) {
        KivSprite* s = KivSpriteCreate(list, 64, 96, 4866 - b);
        KivSpriteInfo info{};
        KivSpriteGetInfo(s, &info);
        info.cell_width = 64;
        info.cell_height = 32;
        KivSpriteSetInfo(s, &info);
        KivSpriteRectSetPos(s, 0, 0);
        KivSpriteViewCtrl(s, 1);
        KivButtonEntryEx(group.platform, s, rovel::kBtnDecideOnPush);
        rovel::RenderSlot& slot =
            rovel::slot_take(*ctx, rovel::kButtonSlotBase + g * rovel::kBtnPerGroup + b);
        slot.sprite = s;
        slot.position[0] = (b % 16) * 80 + g * 3;
        slot.position[1] = (b / 16) * 90 + g * 2;
        rovel::slot_sync(*ctx, slot);
      }
    }
  }
  ~World() {
    if (ctx) rovel::buttons_release(*ctx);
  }
};

// One frame's evaluation of all 2048 buttons; the pointer moves 7 pixels
// right and 3 down each frame, wrapping at the screen's edges.
void ButtonEvaluation16x128(benchmark::State& state) {
  World world;
  if (!world.ctx) {
    state.SkipWithError("no world");
    return;
  }
  int frame = 0;
  for (auto _ : state) {
    kiv::input_override_mouse((frame * 7) % rovel::kScreenWidth, (frame * 3) % rovel::kScreenHeight);
    benchmark::DoNotOptimize(rovel::buttons_dispatch(*world.ctx));
    ++frame;
  }
  state.counters["buttons"] = rovel::kBtnGroupCount * rovel::kBtnPerGroup;
  state.SetLabel("us per frame, software device");
}
BENCHMARK(ButtonEvaluation16x128)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
