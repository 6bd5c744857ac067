// Engine-wide initialisation and release, in the root task.
#include "host/game_data.h"
#include "vm/script.h"

namespace rovel {
namespace {

bool fail(const char* message) {
  KivDebugPrintf(0, nullptr, "%s", message);
  KivEnd();
  return false;
}

}  // namespace

bool engine_initialise(EngineContext& ctx) {
  if (!script_load(ctx)) return fail("script load error");
  if (!load_table("File.dat", &ctx.data.files)) return fail("filelist load error");
  if (!load_table("Text.dat", &ctx.data.texts)) return fail("textlist load error");
  if (!load_table("Mem.dat", &ctx.data.memory)) return fail("tablelist load error");
  if (!load_table("Point.dat", &ctx.data.points)) return fail("pointlist load error");
  // Save and load, the reset of every subsystem, the render list, the return
  // list, the open-file list, the sound channels and the debug watches join
  // here as their subsystems arrive.
  load_presets(ctx);
  return true;
}

void engine_release(EngineContext& ctx) {
  free_table(&ctx.data.presets);
  script_release(ctx);
  free_table(&ctx.data.points);
  free_table(&ctx.data.memory);
  free_table(&ctx.data.files);
  free_table(&ctx.data.texts);
}

}  // namespace rovel
