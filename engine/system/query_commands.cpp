// Debug output, message boxes, the date and the clock, input queries, the
// cursor, the render lock and the network query.
#include <ifaddrs.h>
#include <net/if.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <string>

#include "context.h"
#include "system/format.h"
#include "system/system.h"
#include "text/text.h"
#include "vm/vm.h"

namespace rovel {
namespace {

// Text references are resolved into a buffer of this size; the readable text starts four bytes in,
// as text_text shows.
constexpr uint32_t kTextBufferSize = 512;
// The debug_printf family always takes this many values from the stack after the format, whether
// or not the format uses them.
constexpr int kDebugValueCount = 7;
// Passed in place of a file name, with flag 1, when the script gives no cursor file.
constexpr int kStandardArrow = 32512;

// Copies the text from byte 4 of the resolved buffer into a string, so callers keep no pointer
// into the local buffer.
std::string text_text(EngineContext& ctx, uint32_t reference) {
  uint8_t buffer[kTextBufferSize];
  resolve_text_reference(ctx, buffer, reference, sizeof(buffer));
  return reinterpret_cast<const char*>(buffer) + 4;
}

// The format and seven values of the debug_printf family, formatted; false
// (with the arguments popped) outside debug mode.
bool debug_line(EngineContext& ctx, std::string* out) {
  // The format is popped first, then all seven values, before the debug check, so the stack is
  // left the same with debug mode on or off.
  const uint32_t format = static_cast<uint32_t>(vm_pop(ctx));
  int32_t values[kDebugValueCount];
  for (int32_t& v : values) v = vm_pop(ctx);
  if (!system_platform().debug_is()) return false;
  *out = format_debug_text(ctx, text_text(ctx, format).c_str(), values, kDebugValueCount);
  return true;
}

// The default hooks behind system_platform: the clock, the debug flag and the program folder come
// from the platform layer through these.
time_t system_now() { return std::time(nullptr); }
int debug_is() { return KivDebugIs(); }
const char* program_folder() { return KivGetFilePath(); }

// An interface that is up and running, not the loopback, with an address.
bool network_alive(const ifaddrs* list) {
  // A null list (no interfaces) gives false; the first interface that qualifies ends the walk with
  // true.
  for (const ifaddrs* i = list; i; i = i->ifa_next) {
    const unsigned flags = i->ifa_flags;
    // Entries without an address and the loopback are skipped even when they are up and running.
    if (!i->ifa_addr || (flags & IFF_LOOPBACK)) continue;
    if ((flags & IFF_UP) && (flags & IFF_RUNNING)) return true;
  }
  return false;
}

}  // namespace

SystemPlatform& system_platform() {
  // Built once on the first call; the last field is the program app_exec spawns to open an address
  // or file.
  static SystemPlatform platform{system_now, getifaddrs, freeifaddrs, debug_is, program_folder, "xdg-open"};
  return platform;
}

// ---- debug output and message boxes (group 15) ----

int cmd_debug_print(EngineContext& ctx) {
  const uint32_t text = static_cast<uint32_t>(vm_pop(ctx));
  // The text reference is popped even outside debug mode; only the printing depends on it.
  if (system_platform().debug_is()) vm_print(16, "%s", text_text(ctx, text).c_str());
  return 1;
}

int cmd_debug_printf(EngineContext& ctx) {
  std::string line;
  if (!debug_line(ctx, &line)) return 1;
  // Unlike the error and trace variants, this one writes to stderr as well as at level 16; error
  // goes to level 0, trace to level 10.
  std::fprintf(stderr, "%s\n", line.c_str());
  vm_print(16, "%s", line.c_str());
  return 1;
}

int cmd_debug_error_printf(EngineContext& ctx) {
  std::string line;
  if (debug_line(ctx, &line)) vm_print(0, "%s", line.c_str());
  return 1;
}

int cmd_debug_trace_printf(EngineContext& ctx) {
  std::string line;
  if (debug_line(ctx, &line)) vm_print(10, "%s", line.c_str());
  return 1;
}

int cmd_debug_set_title(EngineContext& ctx) {
  const uint32_t text = static_cast<uint32_t>(vm_pop(ctx));
  // Mode is popped even outside debug mode; mode 1 replaces the caption, any other mode appends
  // after " - ", e.g. caption "Game" and text "Stage 2" give "Game - Stage 2". No reference leaves
  // the caption alone.
  const int32_t mode = vm_pop(ctx);
  if (!system_platform().debug_is()) return 1;
  std::string title = ctx.data.caption;
  if (text != kNoReference) {
    char expanded[kTextBufferSize];
    text_expand(ctx, text_text(ctx, text).c_str(), expanded, sizeof(expanded));
    title = mode == 1 ? std::string(expanded) : title + " - " + expanded;
  }
  KivWindowSetText(title.c_str());
  return 1;
}

int cmd_messagebox(EngineContext& ctx) {
  const std::string text = text_text(ctx, static_cast<uint32_t>(vm_pop(ctx)));
  KivMessageBox(text.c_str(), "messagebox", kKivMbOk);
  return 1;
}

int cmd_debug_window_set_state(EngineContext& ctx) {
  KivDebugWindowSetState(vm_pop(ctx));
  return 1;
}

int cmd_debug_window_get_state(EngineContext& ctx) {
  vm_set_result(ctx, KivDebugWindowGetState());
  return 1;
}

int cmd_is_debug(EngineContext& ctx) {
  vm_set_result(ctx, system_platform().debug_is() ? 1 : 0);
  return 1;
}

int cmd_render_lock(EngineContext& ctx) {
  if (vm_pop(ctx))
    KivRenderLock();
  else
    KivRenderUnlock();
  return 1;
}

// ---- effects switch (group 9) ----

int cmd_set_effect_enable(EngineContext& ctx) {
  const int32_t flag = vm_pop(ctx);
  KivEffectEnable(flag);
  // The context copy is kept beside the platform switch; is_effect_enable reads the platform, not
  // this copy.
  ctx.system.effects_enabled = flag;
  return 1;
}

int cmd_is_effect_enable(EngineContext& ctx) {
  vm_set_result(ctx, KivEffectEnableIs());
  return 1;
}

// ---- date and clock ----

int cmd_get_date(EngineContext& ctx) {
  // The three popped values are output references, filled in the order year, month, day.
  const int32_t year = vm_pop(ctx);
  const int32_t month = vm_pop(ctx);
  const int32_t day = vm_pop(ctx);
  const time_t now = system_platform().now();
  std::tm local{};
  localtime_r(&now, &local);
  // tm_year counts from 1900 and tm_mon from 0, so tm_mon 0 is stored as month 1.
  vm_store_output(ctx, year, local.tm_year + 1900);
  vm_store_output(ctx, month, local.tm_mon + 1);
  vm_store_output(ctx, day, local.tm_mday);
  return 1;
}

int cmd_get_time(EngineContext& ctx) {
  // The platform time is divided by 10 as an unsigned value and then cast, e.g. 12345 gives 1234.
  vm_set_result(ctx, static_cast<int32_t>(KivtimeGetTime() / 10u));
  return 1;
}

// ---- input (group 9) ----

int cmd_get_mouse_pos(EngineContext& ctx) {
  // The x reference is popped before the y reference.
  const int32_t x = vm_pop(ctx);
  const int32_t y = vm_pop(ctx);
  vm_store_output(ctx, x, KivInputGetMouseX());
  vm_store_output(ctx, y, KivInputGetMouseY());
  return 1;
}

int cmd_get_pull_key(EngineContext& ctx) {
  const auto keys = static_cast<int32_t>(KivInputGetKeyPull());
  vm_set_result(ctx, keys);
  vm_print(10, "[%d] get_pull_key", keys);
  return 1;
}

int cmd_get_on_key(EngineContext& ctx) {
  const auto keys = static_cast<int32_t>(KivInputGetKeyOn());
  vm_set_result(ctx, keys);
  vm_print(10, "[%d] get_on_key", keys);
  return 1;
}

int cmd_get_push_key(EngineContext& ctx) {
  const auto keys = static_cast<int32_t>(KivInputGetKeyPush());
  vm_set_result(ctx, keys);
  vm_print(10, "[%d] get_push_key", keys);
  return 1;
}

int cmd_get_async_key(EngineContext& ctx) {
  const int32_t key = vm_pop(ctx);
  // Any nonzero state becomes 1; only a held key is logged.
  const int down = KivInputGetAsyncKey(key);
  if (down) vm_print(10, "[%d] get_async_key %d", down, key);
  vm_set_result(ctx, down ? 1 : 0);
  return 1;
}

int cmd_get_system_metrics(EngineContext& ctx) {
  const int32_t index = vm_pop(ctx);
  const int value = KivGetSystemMetrics(index);
  vm_set_result(ctx, value);
  vm_print(10, "[%d]get_system_metrics %d", value, index);
  return 1;
}

int cmd_input_clear(EngineContext& ctx) {
  KivInputClear();
  KivInputKeyRepeatClear();
  // The push log in the VM is cleared together with the platform's input and repeat state.
  ctx.vm.key_push_log = 0;
  vm_print(10, "input_clear");
  return 1;
}

int cmd_set_cursor(EngineContext& ctx) {
  const uint32_t file = static_cast<uint32_t>(vm_pop(ctx));
  // Both hotspot values are popped even when no file is given, keeping the stack balanced.
  const int32_t hot_x = vm_pop(ctx);
  const int32_t hot_y = vm_pop(ctx);
  if (file == kNoReference) {
    // The standard arrow, named by its system cursor id.
    KivSetCursor(reinterpret_cast<const char*>(static_cast<uintptr_t>(kStandardArrow)), 1, 0, 0);
    vm_print(10, "set_cursor NULL");
    return 1;
  }
  char name[kFileNameSize];
  resolve_file_reference(ctx, name, file, false);
  char path[kFileNameSize + 8];
  // The cursor is always loaded as a .tga file named by the reference; the eight spare bytes hold
  // the suffix.
  std::snprintf(path, sizeof(path), "%s.tga", name);
  KivSetCursor(path, 0, hot_x, hot_y);
  vm_print(10, "set_cursor %s, %d, %d", path, hot_x, hot_y);
  return 1;
}

// ---- the window title and touch (group 18) ----

int cmd_set_window_text(EngineContext& ctx) {
  const uint32_t text = static_cast<uint32_t>(vm_pop(ctx));
  if (text != kNoReference) KivWindowSetText(text_text(ctx, text).c_str());
  // The VM yields after every call, even when no title was set.
  vm_yield(ctx);
  return 1;
}

int cmd_is_touch(EngineContext& ctx) {
  const int touch = KivInputTouchIs();
  if (!touch) vm_print(10, "is_touch Touch is not alive.");
  vm_set_result(ctx, touch ? 1 : 0);
  return 1;
}

// ---- the network (group 18) ----

int cmd_is_network(EngineContext& ctx) {
  SystemPlatform& platform = system_platform();
  ifaddrs* list = nullptr;
  bool alive = false;
  // A nonzero return leaves alive false and nothing to free.
  if (platform.interfaces(&list) == 0) {
    alive = network_alive(list);
    // A successful call may still give a null list, which is not freed.
    if (list) platform.free_interfaces(list);
  }
  // A local network cannot be told apart from a wide one here.
  vm_print(10, alive ? "is_network NETWORK_ALIVE_LAN" : "is_network Network is not alive.");
  vm_set_result(ctx, alive ? 1 : 0);
  return 1;
}

}  // namespace rovel
