#include "host/root_task.h"

#include "host/context.h"
#include "kiv.h"

namespace rovel {
namespace {

void root_frame(void* data) {
  auto* ctx = static_cast<EngineContext*>(data);
  ++ctx->host.frames;
}

void root_init(void* data) {
  // System data, the scenario tables and every subsystem come up here as
  // they are added; until then the engine only counts its frames.
  KivTaskChangeNext(root_frame);
}

void root_release(void* data) {
  // Subsystems release in reverse and the system data is written here.
}

}  // namespace

int root_start_proc() {
  void* data = nullptr;
  KivTask* task = KivTaskCreate(root_init, root_release, static_cast<int>(sizeof(EngineContext)), &data, 1,
                                nullptr, "StartFunc");
  if (!data) return 0;
  KivTaskSetTaskData(task);
  return 1;
}

}  // namespace rovel
