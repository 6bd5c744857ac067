// The script's font settings (group 9): which face the message window and
// text layers draw with, its size, colours and effect, the bitmap font and
// the symbol strip; and the cursor's auto-hide time.
#include <cstdint>
#include <string>

#include "context.h"
#include "data/data.h"
#include "vm/vm.h"

namespace rovel {
namespace {

// A file reference as a name with `extension` (the reference is recorded as
// seen).
std::string file_name(EngineContext& ctx, uint32_t reference, const char* extension) {
  // The buffer has one byte beyond kFileNameSize for the terminator, and is zeroed so it still
  // reads as a string if the resolver writes nothing.
  char name[kFileNameSize + 1] = {};
  resolve_file_reference(ctx, name, reference, true);
  return std::string(name) + extension;
}

// The font settings are 16-bit values.
int32_t word(int value) { return static_cast<int16_t>(value); }

}  // namespace

int cmd_load_font(EngineContext& ctx) {
  // The one operand is the font's file reference; ".dat" is appended. The script gets 1 when the
  // load succeeds and 0 when it fails.
  const std::string name = file_name(ctx, static_cast<uint32_t>(vm_pop(ctx)), ".dat");
  vm_print(10, "load_font %s", name.c_str());
  return KivFontLoad(name.c_str()) ? 1 : 0;
}

int cmd_unload_font(EngineContext& ctx) {
  KivFontUnload();
  vm_print(10, "unload_font");
  return 1;
}

int cmd_set_font_type(EngineContext& ctx) {
  const int32_t type = vm_pop(ctx);
  vm_print(10, "set_font_type %d", type);
  return KivFontSetType(type) ? 1 : 0;
}

int cmd_set_font_color(EngineContext& ctx) {
  // The top of the stack is the text colour and the value under it is the effect colour, so the
  // script pushes the effect colour first.
  const int32_t text = vm_pop(ctx);
  const int32_t effect = vm_pop(ctx);
  KivFontSetColor(static_cast<uint32_t>(text), static_cast<uint32_t>(effect));
  vm_print(10, "set_font_color %d, %d", text, effect);
  return 1;
}

int cmd_load_font_ex(EngineContext& ctx) {
  const std::string name = file_name(ctx, static_cast<uint32_t>(vm_pop(ctx)), ".tga");
  // Any bitmap font already loaded is released before the new one loads, so a failed load leaves
  // none loaded.
  KivExFontUnload();
  vm_print(10, "load_font_ex %s", name.c_str());
  return KivExFontLoad(name.c_str()) ? 1 : 0;
}

int cmd_set_font_size(EngineContext& ctx) {
  const int32_t size = vm_pop(ctx);
  // The size in force before the change is read first and becomes the result. word() keeps only
  // the low 16 bits, signed, so a stored 65535 reads as -1.
  const int32_t previous = word(KivFontGetFontSize());
  // The new size is cut to 16 bits as well: 65546 is set as 10.
  KivFontSetFontSize(word(size));
  vm_print(10, "set_font_size %d", size);
  vm_set_result(ctx, previous);
  return 1;
}

int cmd_get_font_size(EngineContext& ctx) {
  const int32_t size = word(KivFontGetFontSize());
  vm_print(10, "[%d] get_font_size", size);
  vm_set_result(ctx, size);
  return 1;
}

int cmd_get_font_type(EngineContext& ctx) {
  const int32_t type = word(KivFontGetType());
  vm_print(10, "[%d] get_font_type", type);
  vm_set_result(ctx, type);
  return 1;
}

int cmd_set_font_effect(EngineContext& ctx) {
  // Unlike the other setters, this one writes no log line.
  KivFontSetEffect(word(vm_pop(ctx)));
  return 1;
}

int cmd_get_font_effect(EngineContext& ctx) {
  const int32_t effect = word(KivFontGetEffect());
  vm_print(10, "[%d] get_font_effect", effect);
  vm_set_result(ctx, effect);
  return 1;
}

int cmd_get_font_color(EngineContext& ctx) {
  const int32_t which = vm_pop(ctx);
  int text = 0, effect = 0;
  KivFontGetColor(&text, &effect);
  vm_print(10, "get_font_color %d", which);
  // A `which` of 0 gives the text colour; any other value gives the effect colour.
  vm_set_result(ctx, which != 0 ? effect : text);
  return 1;
}

int cmd_set_hide_cursor_time(EngineContext& ctx) {
  const int32_t ms = vm_pop(ctx);
  // The time is also kept in the context so that get_hide_cursor_time can answer without asking
  // the cursor.
  ctx.system.cursor_hide_time = ms;
  KivCursorSetAutoHideTime(ms);
  vm_print(10, "set_hide_cursor_time %d", ms);
  return 1;
}

int cmd_get_hide_cursor_time(EngineContext& ctx) {
  vm_print(10, "[%d]get_hide_cursor_time", ctx.system.cursor_hide_time);
  vm_set_result(ctx, ctx.system.cursor_hide_time);
  return 1;
}

}  // namespace rovel
