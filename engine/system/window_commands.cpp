// The window commands of group 9: window and full screen, the client size,
// the aspect mode and the aspect position correction, the monitor and the
// window's place, and the switch that holds mode changes off.
#include <cstdint>

#include "context.h"
#include "system/system.h"
#include "vm/vm.h"

namespace rovel {

int cmd_set_window_mode(EngineContext& ctx) {
  const int32_t mode = vm_pop(ctx);
  KivWindowChangeMode(mode);
  ctx.system.full_screen = mode;
  return 1;
}

int cmd_get_window_mode(EngineContext& ctx) {
  vm_set_result(ctx, ctx.system.full_screen);
  return 1;
}

int cmd_change_window_size(EngineContext& ctx) {
  const int32_t width = vm_pop(ctx);
  const int32_t height = vm_pop(ctx);
  KivChangeWindowSize(width, height);
  vm_print(10, "change_window_size %d, %d", width, height);
  return 1;
}

int cmd_change_aspect_mode(EngineContext& ctx) {
  const int32_t mode = vm_pop(ctx);
  // The library refuses a mode outside 0-3 and keeps the one it has.
  KivChangeAspectMode(mode);
  vm_print(10, "change_aspect_mode %d", mode);
  return 1;
}

int cmd_aspect_position_enable(EngineContext& ctx) {
  const int32_t flag = vm_pop(ctx);
  ctx.system.aspect_position = flag;
  vm_print(10, "aspect_position_enable %d", flag);
  return 1;
}

int cmd_is_aspect_position_enable(EngineContext& ctx) {
  vm_set_result(ctx, ctx.system.aspect_position);
  return 1;
}

int cmd_get_aspect_mode(EngineContext& ctx) {
  const int mode = KivCheckAspectMode();
  vm_set_result(ctx, mode);
  vm_print(10, "get_aspect_mode %d", mode);
  return 1;
}

int cmd_get_monitor_size(EngineContext& ctx) {
  const int32_t width_var = vm_pop(ctx);
  const int32_t height_var = vm_pop(ctx);
  int width = 0, height = 0;
  KivGetMonitorSize(&width, &height);
  vm_store_output(ctx, width_var, width);
  vm_store_output(ctx, height_var, height);
  vm_print(10, "get_monitor_size %d, %d", width, height);
  return 1;
}

int cmd_get_window_pos(EngineContext& ctx) {
  const int32_t x_var = vm_pop(ctx);
  const int32_t y_var = vm_pop(ctx);
  int x = 0, y = 0;
  KivWindowGetPos(&x, &y);
  vm_store_output(ctx, x_var, x);
  vm_store_output(ctx, y_var, y);
  return 1;
}

int cmd_enable_window_change(EngineContext& ctx) {
  const int32_t flag = vm_pop(ctx);
  KivWindowChangeEnable(flag);
  vm_print(10, "enable_window_change %d", flag);
  return 1;
}

int cmd_is_enable_window_change(EngineContext& ctx) {
  const int flag = KivWindowChangeEnableIs();
  vm_set_result(ctx, flag);
  vm_print(10, "[%d]is_enable_window_change", flag);
  return 1;
}

}  // namespace rovel
