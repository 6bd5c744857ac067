// The edit dialog: the player types a text into a box over the game, with
// the title above it and a character counter; Enter takes it (when it is
// not empty and not over the maximum), Escape cancels. The command polls:
// it runs again every frame, its arguments pushed back, until the player
// decides.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

#include "context.h"
#include "system/system.h"
#include "text/text.h"
#include "vm/vm.h"

namespace rovel {
namespace {

// The dialog's box in 1280 x 720 units, centred on the window.
constexpr int kDesignWidth = 1280;
constexpr int kDesignHeight = 720;
constexpr int kBoxWidth = 900;
constexpr int kBoxHeight = 96;
constexpr int kBoxFont = 28;
constexpr int kTextLimit = 254;  // bytes a string variable holds

bool is_lead(unsigned char c) { return (c >= 0x81 && c <= 0x9F) || (c >= 0xE0 && c <= 0xFC); }

// Characters as the counter counts them: a double-byte character 1, a line
// feed 1, a carriage return 0.
int count_characters(const std::string& text) {
  int n = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    const auto c = static_cast<unsigned char>(text[i]);
    if (is_lead(c) && i + 1 < text.size()) {
      ++i;
      ++n;
    } else if (c != '\r') {
      ++n;
    }
  }
  return n;
}

// The first `characters` characters of the text.
std::string first_characters(const std::string& text, int characters) {
  size_t i = 0;
  for (int n = 0; i < text.size() && n < characters; ++n) {
    const auto c = static_cast<unsigned char>(text[i]);
    i += is_lead(c) && i + 1 < text.size() ? 2 : 1;
    if (c == '\r') --n;
  }
  return text.substr(0, i);
}

void place(EngineContext& ctx, bool force) {
  UtilityRegion& u = ctx.utility;
  int width = 0, height = 0;
  KivGetWindowSize(&width, &height);
  if (width <= 0 || height <= 0 || (!force && width == u.edit_width && height == u.edit_height)) return;
  u.edit_width = width;
  u.edit_height = height;
  const double sx = static_cast<double>(width) / kDesignWidth, sy = static_cast<double>(height) / kDesignHeight;
  const int x = (kDesignWidth - kBoxWidth) / 2, y = (kDesignHeight - kBoxHeight) / 2;
  KivTextEntryPlace(static_cast<int>(x * sx), static_cast<int>(y * sy), static_cast<int>(kBoxWidth * sx),
                    static_cast<int>(kBoxHeight * sy), static_cast<int>(kBoxFont * sx));
}

std::string reference_text(EngineContext& ctx, uint32_t reference) {
  uint8_t buf[4 + kTextMessageSize] = {};
  resolve_text_reference(ctx, buf, reference, sizeof(buf));
  const char* text = reinterpret_cast<const char*>(buf + 4);
  return std::string(text, strnlen(text, kTextMessageSize));
}

void show_counter(const std::string& title, const std::string& text, int maximum) {
  const int n = count_characters(text);
  char counter[64];
  if (n > maximum)
    std::snprintf(counter, sizeof counter, "%d/%d(over %d)", n, maximum, n - maximum);
  else
    std::snprintf(counter, sizeof counter, "%d/%d", n, maximum);
  KivTextEntrySetCaption((title + "  " + counter).c_str());
}

}  // namespace

void system_close_edit(EngineContext& ctx) {
  UtilityRegion& u = ctx.utility;
  if (u.edit_open) KivTextEntryClose();
  u.edit_open = 0;
  u.edit_width = u.edit_height = 0;
}

int cmd_edit(EngineContext& ctx) {
  const int32_t dst = vm_pop(ctx);
  const int32_t title_reference = vm_pop(ctx);
  const int32_t initial_reference = vm_pop(ctx);
  const int32_t maximum = vm_pop(ctx);
  UtilityRegion& u = ctx.utility;
  char* out = vm_string_destination(ctx, static_cast<uint32_t>(dst), "edit");
  if (!out) {
    system_close_edit(ctx);
    vm_set_result(ctx, 0);
    return 1;
  }
  const std::string title = reference_text(ctx, static_cast<uint32_t>(title_reference));
  // A scene skip runs through: nothing waits for the player, so the dialog
  // counts as cancelled.
  if (vm_input_state(ctx) & kInputSceneSkip) {
    system_close_edit(ctx);
    vm_print(10, "cansel edit");
    vm_set_result(ctx, 0);
    return 1;
  }
  if (!u.edit_open) {
    const std::string initial = reference_text(ctx, static_cast<uint32_t>(initial_reference));
    if (!KivTextEntryOpen(initial.c_str(), kTextLimit, 1)) {
      vm_set_result(ctx, 0);
      return 1;
    }
    u.edit_open = 1;
    place(ctx, true);
  } else {
    place(ctx, false);
  }
  char typed[kTextLimit + 2] = {};
  KivTextEntryGetText(typed, sizeof typed);
  const std::string text(typed, strnlen(typed, sizeof typed));
  const int limit = std::max(0, maximum);
  show_counter(title, text, limit);
  const int state = KivTextEntryRun();
  const int n = count_characters(text);
  if (state == 2 && !text.empty() && n <= limit) {
    // At most `maximum` characters, whole, and what a variable holds.
    vm_string_set(out, first_characters(text, limit).c_str());
    system_close_edit(ctx);
    vm_print(10, "edit %s", out);
    vm_set_result(ctx, 1);
    return 1;
  }
  if (state == 3 || state == 0) {
    system_close_edit(ctx);
    vm_print(10, "cansel edit");
    vm_set_result(ctx, 0);
    return 1;
  }
  // Not decided yet (an Enter the OK button would not take is a beep): the
  // same call runs again next frame.
  if (state == 2) KivBeep();
  vm_rewind_call(ctx);
  return 1;
}

}  // namespace rovel
