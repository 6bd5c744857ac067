// Engine-wide initialisation and release, in the root task.
#include "host/game_data.h"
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
  // Save and load joins here with its subsystem.
  vm_reset_all(ctx);
  load_presets(ctx);
  // The render list joins here with its subsystem.
  if (!vm_create_return_list(ctx)) return fail("list create error");
  // The open-file list, the sound channels and the debug watches join here
  // as their subsystems arrive.
  return true;
}

void engine_release(EngineContext& ctx) {
  free_table(&ctx.data.presets);
  vm_release(ctx);  // the remaining return frames, the script, the return list
  free_table(&ctx.data.points);
  free_table(&ctx.data.memory);
  free_table(&ctx.data.files);
  free_table(&ctx.data.texts);
}

}  // namespace rovel
