// The cost of saves (Google Benchmark): the save point every message pays
// (the thumbnail taken from the screen and the whole engine written into
// the snapshot) with pictures on all 64 saved layers, eight sounds' records
// and the backlog's block, then writing that snapshot to a slot file
// (flushed to the disk) and loading it back (the whole file checked, reset
// all, every block restored; the pictures' names lead to no files here, so
// no picture is decoded). Software device, the library's objects in-process.
//
//   build/bench/save_slots
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <cstdio>
#include <string>

#include "saves/internal.h"
#include "soft_engine.h"
#include "sound/sound.h"
#include "vm/script.h"

namespace {

struct World : bench::SoftEngine {
  World() : SoftEngine(4096) {
    if (!ctx) return;
    char folder[] = "/tmp/save_slots_XXXXXX";
    std::snprintf(ctx->data.save_folder, sizeof ctx->data.save_folder, "%s", mkdtemp(folder));
    ctx->vm.code_size = 0x10000;
    rovel::saves_initialise(*ctx);
    // A picture on every saved layer, as a loaded file would be.
    for (int layer = 0; layer < 64; ++layer) {
      KivSprite* s = KivSpriteCreate(list, 256, 256, rovel::layer_priority(*ctx, layer, 0));
      KivSpritePaint(s, nullptr, 0xFF000000u | static_cast<uint32_t>(layer * 0x030201));
      rovel::RenderSlot& slot = rovel::slot_take(*ctx, rovel::kLayerSlotBase + layer);
      slot.sprite = s;
      slot.file = layer + 1;
      slot.position[0] = layer * 16;
      rovel::slot_sync(*ctx, slot);
      ctx->layers.layers[layer].occupied = 1;
    }
    // Eight sound effects' records, looping.
    for (int i = 0; i < 8 && i < rovel::kSeChannels; ++i) {
      ctx->sound.se[i].file = 100 + i;
      ctx->sound.se[i].flags = rovel::kSoundLoop;
    }
  }
  ~World() {
    if (!ctx) return;
    rovel::saves_release(*ctx);
    std::system(("rm -rf " + std::string(ctx->data.save_folder)).c_str());
  }
};

World& world() {
  static World w;
  return w;
}

void SavePointAtAMessage(benchmark::State& state) {
  World& w = world();
  if (!w.ctx) return state.SkipWithError("no world");
  for (auto _ : state) rovel::save_point(*w.ctx, rovel::kScriptCodeBase);
  state.counters["snapshot_bytes"] = static_cast<double>(w.ctx->saves.buffers->snapshot.size());
  state.SetLabel("us per save point: thumbnail from the screen + 64 layers, 8 sounds, backlog");
}
BENCHMARK(SavePointAtAMessage)->Unit(benchmark::kMicrosecond);

void WriteSlot(benchmark::State& state) {
  World& w = world();
  if (!w.ctx) return state.SkipWithError("no world");
  rovel::save_point(*w.ctx, rovel::kScriptCodeBase);
  for (auto _ : state)
    if (!rovel::save_write_slot(*w.ctx, 1, false)) return state.SkipWithError("not written");
  state.SetLabel("us per slot written through a temporary file, flushed and renamed");
}
BENCHMARK(WriteSlot)->Unit(benchmark::kMicrosecond);

void LoadSlot(benchmark::State& state) {
  World& w = world();
  if (!w.ctx) return state.SkipWithError("no world");
  rovel::save_point(*w.ctx, rovel::kScriptCodeBase);
  if (!rovel::save_write_slot(*w.ctx, 2, false)) return state.SkipWithError("not written");
  for (auto _ : state)
    if (!rovel::save_load_slot(*w.ctx, 2)) return state.SkipWithError("not loaded");
  state.SetLabel("us per slot read, checked and restored (no pictures decoded)");
}
BENCHMARK(LoadSlot)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
