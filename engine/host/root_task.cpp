/*
 * Creates the root task with the engine context as its data block. Init loads or creates the
 * system data, reads the access list, initialises the engine, then hands each later frame to
 * root_frame; release runs the exit handler, releases the engine and writes the player's data
 * back.
 */
#include "host/root_task.h"

#include <cstdio>

#include "context.h"
#include "data/data.h"
#include "host/engine.h"
#include "host/startup.h"
#include "kiv.h"
#include "sound/sound.h"
#include "vm/vm.h"

namespace rovel {
namespace {

void root_frame(void* data) {
  auto* ctx = static_cast<EngineContext*>(data);
  ++ctx->host.frames;
  vm_frame_step(*ctx);
}

void root_init(void* data) {
  auto& ctx = *static_cast<EngineContext*>(data);
  std::snprintf(ctx.data.save_folder, sizeof(ctx.data.save_folder), "%s", g_host.save_folder);
  std::snprintf(ctx.data.caption, sizeof(ctx.data.caption), "%s", g_host.caption);
  // When system.dat neither loads nor can be made, the library is asked to end and the engine is
  // never initialised.
  if (!system_data_load(ctx) && !system_data_create(ctx, sound_settings_defaults)) {
    KivEnd();
    return;
  }
  access_list_load(ctx);
  if (!engine_initialise(ctx)) return;
  KivTaskChangeNext(root_frame);
}

void root_release(void* data) {
  auto& ctx = *static_cast<EngineContext*>(data);
  // The exit handler runs before engine_release frees the script.
  vm_run_exit_handler(ctx);
  engine_release(ctx);
  // Without loaded system data there is nothing worth keeping.
  if (ctx.access.text_read || ctx.access.image_access) system_data_save(ctx);
  if (ctx.access.list) access_list_save(ctx);
  access_release(ctx);
}

}  // namespace

int root_start_proc() {
  void* data = nullptr;
  KivTask* task = KivTaskCreate(root_init, root_release, static_cast<int>(sizeof(EngineContext)), &data, 1,
                                nullptr, "StartFunc");
  // Null data means the task has no context, so the start reports failure.
  if (!data) return 0;
  KivTaskSetTaskData(task);
  return 1;
}

}  // namespace rovel
