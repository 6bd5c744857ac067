// Engine-wide initialisation and release, in the root task.
#include "buttons/buttons.h"
#include "choice/choice.h"
#include "data/data.h"
#include "host/engine.h"
#include "posting/posting.h"
#include "sound/sound.h"
#include "system/system.h"
#include "layers/layers.h"
#include "saves/saves.h"
#include "text/text.h"
#include "vm/vm.h"

namespace rovel {
namespace {

bool fail(const char* message) {
  KivDebugPrintf(0, nullptr, "%s", message);
  KivEnd();
  return false;
}

// The variable watches of the debug windows (debug mode only; elsewhere the
// calls return at once). Each window watches the cells themselves, so an edit
// made in the window is what the script reads next.
void watch_areas(EngineContext& ctx, bool on) {
  struct Area {
    int key;
    int32_t* cells;
    int count;
  };
  const Area areas[] = {
      {11, ctx.vm.user_memory, kUserMemoryWords},
      {13, ctx.vm.temp_memory, kTempMemoryWords / 4},  // the first quarter, as saved by the memory stack
      {12, ctx.system_memory, kSystemMemoryWords},
      {17, &ctx.vm.ebp, 1},
      {18, &ctx.vm.esp, 1},
      {14, reinterpret_cast<int32_t*>(ctx.sound.se), static_cast<int>(sizeof(ctx.sound.se) / (sizeof(int32_t)))},
      {15, reinterpret_cast<int32_t*>(ctx.sound.bgm), static_cast<int>(sizeof(ctx.sound.bgm) / (sizeof(int32_t)))},
  };
  for (const Area& a : areas) KivDebugSetData(a.key, on ? a.cells : nullptr, on ? a.count : 0);
}

}  // namespace

bool engine_initialise(EngineContext& ctx) {
  if (!vm_load(ctx)) return fail("script load error");
  if (!load_table("File.dat", &ctx.data.files)) return fail("filelist load error");
  if (!load_table("Text.dat", &ctx.data.texts)) return fail("textlist load error");
  if (!load_table("Mem.dat", &ctx.data.memory)) return fail("tablelist load error");
  if (!load_table("Point.dat", &ctx.data.points)) return fail("pointlist load error");
  if (!saves_initialise(ctx)) return fail("saveload initialize error");
  vm_reset_all(ctx);
  load_presets(ctx);
  ctx.host.render_list = KivRenderInit();
  if (!ctx.host.render_list) return fail("render init error");
  KivRenderSetActive(ctx.host.render_list);
  if (!vm_create_return_list(ctx)) return fail("list create error");
  // The open-file list joins here with its subsystem.
  sound_initialise(ctx);
  watch_areas(ctx, true);
  return true;
}

void engine_release(EngineContext& ctx) {
  watch_areas(ctx, false);  // the windows must not read the areas once they go
  sound_release(ctx);
  posting_release();  // a running post or authorisation ends first
  system_release(ctx);  // the open data files and the private temporary folder
  choice_reset(ctx);  // its sprites belong to the render list
  effects_reset(ctx);  // the flash and particle sprites too
  text_release_all(ctx);  // its sprites sit in layer slots; it may pop a script point
  player_name_close_entry(ctx);  // the name entry's sprite is on the render list
  buttons_release(ctx);   // their sprites sit in layer slots too
  free_table(&ctx.data.presets);
  layers_release(ctx);  // before the return list and the render list go
  vm_release(ctx);  // the remaining return frames, the script, the return list
  saves_release(ctx);
  if (ctx.host.render_list) {
    KivRenderUninit(ctx.host.render_list);
    ctx.host.render_list = nullptr;
  }
  free_table(&ctx.data.points);
  free_table(&ctx.data.memory);
  free_table(&ctx.data.files);
  free_table(&ctx.data.texts);
}

}  // namespace rovel
