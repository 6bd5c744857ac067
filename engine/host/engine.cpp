// Engine-wide initialisation and release, in the root task.
#include "buttons/buttons.h"
#include "choice/choice.h"
#include "data/data.h"
#include "host/engine.h"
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
  // The debug watches join here with their subsystem.
  return true;
}

void engine_release(EngineContext& ctx) {
  sound_release(ctx);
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
