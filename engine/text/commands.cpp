// Group 2: the message window's commands.
#include <algorithm>
#include <cstring>

#include "context.h"
#include "layers/layers.h"
#include "sound/sound.h"
#include "text/hooks.h"
#include "text/internal.h"
#include "text/text.h"
#include "vm/vm.h"

namespace rovel {
namespace {

// The largest string a script string variable holds. Each copy into one passes kStringVariableMax
// + 1 as its size, so 254 bytes and the terminator fit.
constexpr int kStringVariableMax = 254;

// A text operand as a string ("" for none).
void operand_text(EngineContext& ctx, uint32_t reference, char* out, int size) {
  // The resolved text starts four bytes into the buffer, so the buffer is 4 + 256 bytes. It is
  // zero-filled, so a reference that resolves to nothing reads as "".
  uint8_t buf[4 + 256] = {};
  resolve_text_reference(ctx, buf, reference, sizeof(buf));
  text_copy(out, size, reinterpret_cast<const char*>(buf + 4));
}

// Shared body of the five message commands. It first records the save point, then pops voice,
// speaker and message, and for timed kinds a time. Pops happen before text_ready, so the operands
// are consumed even when the window is not ready and 0 is returned. Otherwise the result is
// text_message's own return.
int message_command(EngineContext& ctx, uint32_t kind, bool timed, const char* name) {
  text_record_save_point(ctx);
  const auto voice = static_cast<uint32_t>(vm_pop(ctx));
  const auto speaker = static_cast<uint32_t>(vm_pop(ctx));
  const auto message = static_cast<uint32_t>(vm_pop(ctx));
  // Only the timed kinds (text, text_w, _text_n) take a fourth operand. text_a and text_wa pass a
  // time of 0.
  const int32_t time = timed ? vm_pop(ctx) : 0;
  if (!text_ready(ctx, name)) return 0;
  const int r = text_message(ctx, kind, voice, speaker, message, time);
  vm_print(10, "%s  %s", name, ctx.text.message_text);
  return r;
}

// Checks a tip index against 0..kTipWordCount-1. Out of range it logs and returns nullptr, and
// every caller turns that into a failure result.
TipWord* tip_entry(EngineContext& ctx, int32_t entry) {
  if (entry < 0 || entry >= kTipWordCount) {
    vm_print(0, "tips entry error [%d]", entry);
    return nullptr;
  }
  return &ctx.text.tips.words[entry];
}

}  // namespace

// The eight operands are stored in pop order and handed to text_create in that same order. The
// command returns 1 only when creation succeeds.
int cmd_text_init(EngineContext& ctx) {
  int32_t a[8];
  for (int32_t& v : a) v = vm_pop(ctx);
  vm_print(10, "text_init %d, %d, %d, %d, %d, %d, %d, %d", a[0], a[1], a[2], a[3], a[4], a[5], a[6], a[7]);
  return text_create(ctx, a[0], a[1], a[2], a[3], a[4], a[5], a[6], a[7]) ? 1 : 0;
}

// The operands are popped before the readiness check. The resolved name is used only for the log
// line; text_load_image receives the file reference itself.
int cmd_text_set_icon(EngineContext& ctx) {
  const int32_t icon = vm_pop(ctx);
  const auto file = static_cast<uint32_t>(vm_pop(ctx));
  const int32_t x = vm_pop(ctx);
  const int32_t y = vm_pop(ctx);
  if (!text_ready(ctx, "text_set_icon")) return 0;
  char name[32] = {};
  resolve_file_reference(ctx, name, file, false);
  // resolve_file_reference may fill all 32 bytes, so the last byte is forced to 0 before the name
  // is printed.
  name[31] = 0;
  vm_print(10, "text_set_icon %d, %s, %d, %d", icon, name, x, y);
  if (icon < 0 || icon >= kTextIconCount) {
    vm_print(0, "text_set_icon : icon error [%d]", icon);
    return 0;
  }
  // Image slot 0 is the window's base picture (see text_set_base), so icon n goes to slot n + 1.
  // Icons are repositioned only after a successful load.
  if (!text_load_image(ctx, icon + 1, file, x, y)) return 0;
  text_place_icons(ctx);
  return 1;
}

int cmd_text(EngineContext& ctx) { return message_command(ctx, kKindText, true, "text"); }
int cmd_text_w(EngineContext& ctx) { return message_command(ctx, kKindW, true, "text_w"); }
int cmd_text_a(EngineContext& ctx) { return message_command(ctx, kKindA, false, "text_a"); }
int cmd_text_wa(EngineContext& ctx) { return message_command(ctx, kKindWA, false, "text_wa"); }
int cmd__text_n(EngineContext& ctx) { return message_command(ctx, kKindN, true, "text_n"); }

int cmd_text_hide(EngineContext& ctx) {
  const int32_t yield = vm_pop(ctx);
  if (!text_ready(ctx, "text_hide")) return 0;
  vm_print(10, "text_hide %d", yield);
  // Under scene skip the window keeps its visibility and no yield happens, yet the command still
  // reports success.
  if (ctx.interaction.scene_skip) return 1;
  text_show(ctx, false);
  if (yield) vm_yield(ctx);
  return 1;
}

int cmd__text_show(EngineContext& ctx) {
  const int32_t yield = vm_pop(ctx);
  if (!text_ready(ctx, "_text_show")) return 0;
  vm_print(10, "text_show %d", yield);
  if (ctx.interaction.scene_skip) return 1;
  text_show(ctx, true);
  if (yield) vm_yield(ctx);
  return 1;
}

int cmd_text_set_btn(EngineContext& ctx) {
  const int32_t group = vm_pop(ctx);
  if (!text_ready(ctx, "text_set_btn")) return 0;
  vm_print(10, "text_set_btn %d", group);
  ctx.text.button_group = group;
  return 1;
}

int cmd_text_uninit(EngineContext& ctx) {
  if (!text_ready(ctx, "text_uninit")) return 0;
  // text_release_all clears the whole text region. The tip table is copied out first and written
  // back, so tips registered by the script survive text_uninit.
  const TipTable tips = ctx.text.tips;
  text_release_all(ctx);
  ctx.text.tips = tips;
  return 1;
}

int cmd_text_set_rect(EngineContext& ctx) {
  const int32_t target = vm_pop(ctx);
  const int32_t width = vm_pop(ctx);
  const int32_t height = vm_pop(ctx);
  const int32_t ox = vm_pop(ctx);
  const int32_t oy = vm_pop(ctx);
  if (!text_ready(ctx, "text_set_rect")) return 0;
  // text_target_sprite is asked only for targets 0..3. A valid target that has no sprite fails
  // without a log line.
  KivSprite* s = target >= 0 && target <= 3 ? text_target_sprite(ctx, target) : nullptr;
  if (target < 0 || target > 3) {
    vm_print(0, "text_set_rect : invalid param");
    return 0;
  }
  if (!s) return 0;
  // The clip rectangle always starts at the picture's origin with the given width and height. The
  // offset then moves it by (ox, oy).
  const KivRect r{0, 0, width, height};
  KivSpriteSetRect(s, &r);
  KivSpriteSetOffsetRect(s, ox, oy);
  return 1;
}

int cmd_text_clear(EngineContext& ctx) {
  if (!text_ready(ctx, "text_clear")) return 0;
  vm_print(10, "text_clear");
  text_clear_all(ctx);
  return 1;
}

int cmd_text_set_speed(EngineContext& ctx) {
  const int32_t speed = vm_pop(ctx);
  if (!text_ready(ctx, "text_set_speed")) return 0;
  // An out-of-range speed falls back to 100 rather than the nearest bound, so -5 and 150 both
  // become 100.
  ctx.system.text_speed = speed >= 0 && speed <= 100 ? speed : 100;
  return 1;
}

int cmd_text_get_time(EngineContext& ctx) {
  if (!text_ready(ctx, "text_get_time")) return 0;
  vm_print(10, "text_get_time [%d]", ctx.system.text_speed);
  vm_set_result(ctx, ctx.system.text_speed);
  return 1;
}

int cmd_text_window_set_alpha(EngineContext& ctx) {
  const int32_t alpha = vm_pop(ctx);
  const int32_t keep = vm_pop(ctx);
  if (!text_ready(ctx, "text_window_set_alpha")) return 0;
  vm_print(10, "text_window_set_alpha %d, %d", alpha, keep);
  // The alpha is clamped to 0..255 and replaces only the top byte of the base slot's colour,
  // keeping its RGB. For example, alpha 300 becomes 255, giving 0xFF000000 | rgb.
  const uint32_t a = static_cast<uint32_t>(std::clamp(alpha, 0, 255));
  RenderSlot& s = ctx.layers.slots[kSlotBase];
  if (s.in_use && ctx.text.base) {
    s.colour = (s.colour & 0x00FFFFFFu) | a << 24;
    slot_sync(ctx, s);
  }
  // The override is stored whenever keep is set, even if the slot was not in use and nothing on
  // screen changed.
  if (keep) ctx.system.window_alpha_override = static_cast<int32_t>(a);
  return 1;
}

int cmd_text_voice_play(EngineContext& ctx) {
  const int32_t loop = vm_pop(ctx);
  if (!text_ready(ctx, "text_voice_play")) return 0;
  text_voice_replay(ctx, loop);
  return 1;
}

int cmd_text_set_wait_cut(EngineContext& ctx) {
  if (!text_ready(ctx, "text_set_wait_cut")) return 0;
  ctx.text.finish_request = 1;
  return 1;
}

int cmd_text_set_icon_animation_time(EngineContext& ctx) {
  const int32_t icon = vm_pop(ctx);
  const int32_t ms = vm_pop(ctx);
  if (!text_ready(ctx, "text_set_icon_animation_time")) return 0;
  vm_print(10, "text_set_icon_animation_time %d, %d", icon, ms);
  // An icon index out of range, or an icon with no animation, is ignored and the command still
  // returns 1.
  if (icon >= 0 && icon < kTextIconCount && ctx.text.icon_animation[icon])
    KivAnimationSetTime(ctx.text.icon_animation[icon], ms);
  return 1;
}

int cmd_text_cat(EngineContext& ctx) {
  const auto voice = static_cast<uint32_t>(vm_pop(ctx));
  const auto name = static_cast<uint32_t>(vm_pop(ctx));
  const auto message = static_cast<uint32_t>(vm_pop(ctx));
  const int32_t time = vm_pop(ctx);
  if (!text_ready(ctx, "text_cat")) return 0;
  const int r = text_append_message(ctx, voice, name, message, time);
  vm_print(10, "text_cat  %s", ctx.text.message_text);
  return r;
}

// Records a history entry without showing a message. The three references are stored and content
// is zeroed. Then text_history_begin, name, message, optional voice and text_history_end run in
// that order, so the entry is opened before its parts and closed last. Finally the font colour is
// reset to the window's pair.
int cmd_set_history(EngineContext& ctx) {
  const auto voice = static_cast<uint32_t>(vm_pop(ctx));
  const auto name = static_cast<uint32_t>(vm_pop(ctx));
  const auto message = static_cast<uint32_t>(vm_pop(ctx));
  if (!text_ready(ctx, "set_history")) return 0;
  TextRegion& t = ctx.text;
  t.voice_arg = voice;
  t.name_arg = name;
  t.message_arg = message;
  t.content = 0;
  text_history_begin(ctx);
  char speaker[kTextNameSize] = {};
  operand_text(ctx, name, speaker, sizeof(speaker));
  // Only the first two bytes are tested, so any speaker beginning with "/n" is replaced whole by
  // the player's name.
  if (speaker[0] == '/' && speaker[1] == 'n') text_copy(speaker, sizeof(speaker), text_player_name(ctx));
  // An empty speaker is recorded as the "no name" marker that the backlog treats as an entry
  // without a name.
  text_history_name(ctx, speaker[0] ? speaker : "no name");
  uint8_t buf[4 + kTextMessageSize] = {};
  resolve_text_reference(ctx, buf, message, sizeof(buf));
  char expanded[kTextMessageSize] = {};
  // The message is expanded once, and the same expanded text feeds both the history entry and the
  // save summary.
  text_expand(ctx, reinterpret_cast<const char*>(buf + 4), expanded, kTextMessageSize);
  text_history_message(ctx, expanded);
  text_save_summary(ctx, expanded);
  vm_print(10, "set_history %s", expanded);
  if (voice != kNoReference) {
    char file[32] = {};
    resolve_file_reference(ctx, file, voice, false);
    file[31] = 0;
    text_history_voice(ctx, file);
    // The voice name is also kept in voice_name, so get_text and favadd see it as the current
    // voice.
    text_copy(t.voice_name, kTextVoiceSize, file);
  }
  // The window's voice buttons are told whether this entry has a voice; voice is kNoReference when
  // it has none.
  hook_message_window_voice_buttons(ctx, t.button_group, voice != kNoReference);
  text_history_end(ctx);
  KivFontSetColor(t.font_colour[0], t.font_colour[1]);
  return 1;
}

int cmd_is_text_visible(EngineContext& ctx) {
  if (!text_ready(ctx, "is_text_visible")) return 0;
  vm_set_result(ctx, ctx.text.visible);
  return 1;
}

int cmd_text_set_base(EngineContext& ctx) {
  const auto file = static_cast<uint32_t>(vm_pop(ctx));
  const int32_t x = vm_pop(ctx);
  const int32_t y = vm_pop(ctx);
  const int32_t keep = vm_pop(ctx);
  if (!text_ready(ctx, "text_set_base")) return 0;
  char name[32] = {};
  resolve_file_reference(ctx, name, file, false);
  name[31] = 0;
  vm_print(10, "text_set_base %s, %d, %d, %d", name, x, y, keep);
  if (!text_load_image(ctx, 0, file, x, y)) return 0;
  // keep stores the raw file reference, not the resolved name, as the window base override.
  if (keep) ctx.system.window_base_override = static_cast<int32_t>(file);
  return 1;
}

int cmd_enable_voice_cut(EngineContext& ctx) {
  const int32_t on = vm_pop(ctx);
  if (!text_ready(ctx, "enable_voice_cut")) return 0;
  vm_print(10, "enable_voice_cut %d", on);
  ctx.sound.voice_cut = on;
  // The new voice-cut setting is stored through sound_settings_store straight after being set.
  sound_settings_store(ctx);
  return 1;
}

int cmd_is_voice_cut(EngineContext& ctx) {
  if (!text_ready(ctx, "is_voice_cut")) return 0;
  vm_print(10, "[%d]is_voice_cut", ctx.sound.voice_cut);
  vm_set_result(ctx, ctx.sound.voice_cut);
  return 1;
}

int cmd_text_draw_string(EngineContext& ctx) {
  const auto text = static_cast<uint32_t>(vm_pop(ctx));
  const int32_t x = vm_pop(ctx);
  const int32_t y = vm_pop(ctx);
  const int32_t w = vm_pop(ctx);
  const int32_t h = vm_pop(ctx);
  if (!text_ready(ctx, "text_draw_string")) return 0;
  uint8_t buf[4 + kTextMessageSize] = {};
  resolve_text_reference(ctx, buf, text, sizeof(buf));
  // The command returns 1 only when preview_start accepts the text and rectangle.
  return preview_start(ctx, reinterpret_cast<const char*>(buf + 4), x, y, w, h) ? 1 : 0;
}

int cmd_text_effect_release(EngineContext& ctx) {
  if (!text_ready(ctx, "text_effect_release")) return 0;
  preview_release(ctx);
  return 1;
}

int cmd_text_effect_clear_alpha(EngineContext& ctx) {
  if (!text_ready(ctx, "text_effect_clear_alpha")) return 0;
  preview_clear_alpha(ctx);
  return 1;
}

int cmd_text_set_color(EngineContext& ctx) {
  const int32_t entry = vm_pop(ctx);
  const auto name = static_cast<uint32_t>(vm_pop(ctx));
  const auto colour = static_cast<uint32_t>(vm_pop(ctx));
  const auto second = static_cast<uint32_t>(vm_pop(ctx));
  if (!text_ready(ctx, "text_set_color")) return 0;
  // The speaker colour table has 16 entries, 0..15.
  if (entry < 0 || entry > 15) {
    vm_print(0, "over : text_set_color %d", entry);
    return 0;
  }
  char speaker[33] = {};
  // speaker has 33 bytes, so strnlen below caps the length at 32.
  operand_text(ctx, name, speaker, sizeof(speaker));  // names of 32 bytes or more are cut
  vm_print(10, "text_set_color %d, %s, %06X, %06X", entry, speaker, colour, second);
  // Each 48-byte entry holds four int32 values (used = 1, colour, second colour, name length) and
  // then the name bytes, unterminated. For example, "abcde" has length 5 and fills bytes 16..20,
  // and the rest stays zero. 16 + 32 = 48, so the longest name fits exactly.
  uint8_t* e = ctx.system.speaker_colours[entry];
  std::memset(e, 0, 48);
  const int32_t used = 1;
  const auto length = static_cast<int32_t>(strnlen(speaker, 32));
  std::memcpy(e, &used, 4);
  std::memcpy(e + 4, &colour, 4);
  std::memcpy(e + 8, &second, 4);
  std::memcpy(e + 12, &length, 4);
  std::memcpy(e + 16, speaker, static_cast<size_t>(length));
  return 1;
}

int cmd_text_redraw(EngineContext& ctx) {
  if (!text_ready(ctx, "text_redraw")) return 0;
  text_redraw_all(ctx);
  return 1;
}

int cmd_set_text_mode(EngineContext& ctx) {
  const int32_t mode = vm_pop(ctx);
  if (!text_ready(ctx, "set_text_mode")) return 0;
  vm_print(10, "set_text_mode %d", mode);
  // Any nonzero mode becomes 1.
  text_set_mode(ctx, mode ? 1 : 0);
  return 1;
}

int cmd_text_init_visualnovelmode(EngineContext& ctx) {
  const int32_t x = vm_pop(ctx);
  const int32_t y = vm_pop(ctx);
  const int32_t w = vm_pop(ctx);
  const int32_t h = vm_pop(ctx);
  if (!text_ready(ctx, "text_init_visualnovelmode")) return 0;
  vm_print(10, "text_init_visualnovelmode %d, %d, %d, %d", x, y, w, h);
  NovelPage& p = ctx.text.page;
  // The whole page, its text included, is zeroed before the new rectangle is set.
  std::memset(&p, 0, sizeof(p));
  p.x = x;
  p.y = y;
  p.width = w;
  p.height = h;
  return 1;
}

int cmd_text_set_icon_mode(EngineContext& ctx) {
  const int32_t mode = vm_pop(ctx);
  if (!text_ready(ctx, "text_set_icon_mode")) return 0;
  vm_print(10, "text_set_icon_mode %d", mode);
  ctx.text.icon_mode = mode;
  return 1;
}

int cmd_text_vn_br(EngineContext& ctx) {
  if (!text_ready(ctx, "text_vn_br")) return 0;
  vm_print(10, "text_vn_br");
  NovelPage& p = ctx.text.page;
  // When text_append reports that "<br>" did not fit, the page text is emptied.
  if (!text_append(p.text, kPageTextSize, "<br>")) p.text[0] = 0;
  return 1;
}

int cmd_enable_history(EngineContext& ctx) {
  const int32_t on = vm_pop(ctx);
  if (!text_ready(ctx, "enable_history")) return 0;
  // history_suspended is the inverse of the operand: 0 resumes recording and any nonzero value is
  // turned into 0.
  ctx.text.history_suspended = on ? 0 : 1;
  return 1;
}

int cmd_get_text(EngineContext& ctx) {
  const auto name_ref = static_cast<uint32_t>(vm_pop(ctx));
  const auto voice_ref = static_cast<uint32_t>(vm_pop(ctx));
  const auto message_ref = static_cast<uint32_t>(vm_pop(ctx));
  if (!text_ready(ctx, "get_text")) return 0;
  char* name = vm_string_variable(ctx, name_ref);
  char* voice = vm_string_variable(ctx, voice_ref);
  char* message = vm_string_variable(ctx, message_ref);
  // All three destinations must be string variables. If any is not, nothing is copied and the
  // result is 0.
  if (!name || !voice || !message) {
    vm_print(0, "Get Tex : string型以外の型を指定しました。");
    vm_set_result(ctx, 0);
    return 0;
  }
  const TextRegion& t = ctx.text;
  // Each current window text is cut to 254 bytes and a terminator.
  text_copy(name, kStringVariableMax + 1, t.name_text);
  text_copy(voice, kStringVariableMax + 1, t.voice_name);
  text_copy(message, kStringVariableMax + 1, t.message_text);
  vm_print(10, "Get Text %s %s %s", name, voice, message);
  vm_set_result(ctx, 1);
  return 1;
}

int cmd_tips_init(EngineContext& ctx) {
  const auto display = static_cast<uint32_t>(vm_pop(ctx));
  const auto after = static_cast<uint32_t>(vm_pop(ctx));
  if (!text_ready(ctx, "tips_init")) return 0;
  TipTable& t = ctx.text.tips;
  // The whole table is cleared, words and cursor included, before the two labels are stored.
  std::memset(&t, 0, sizeof(t));
  t.display_label = display;
  t.after_label = after;
  return 1;
}

int cmd_tips_get_count(EngineContext& ctx) {
  if (!text_ready(ctx, "tips_get_count")) return 0;
  const int32_t c = ctx.text.tips.cursor;
  // The count reported is one less than cursor, with 0 as the floor. For example, cursor 3 gives
  // 2.
  vm_set_result(ctx, c > 0 ? c - 1 : 0);
  return 1;
}

int cmd_tips_get_str(EngineContext& ctx) {
  const int32_t entry = vm_pop(ctx);
  const auto dest = static_cast<uint32_t>(vm_pop(ctx));
  const int32_t part = vm_pop(ctx);
  if (!text_ready(ctx, "tips_get_str")) return 0;
  // part 0 selects the word, 1 the first text and 2 the second.
  if (part < 0 || part > 2) {
    vm_print(0, "tips_get_str : [%d]バッファ指定ミス", part);
    vm_set_result(ctx, 0);
    return 0;
  }
  char* out = vm_string_destination(ctx, dest, "tips_get_str");
  TipWord* w = tip_entry(ctx, entry);
  if (!out || !w) {
    vm_set_result(ctx, 0);
    return 0;
  }
  const char* field = part == 0 ? w->word : part == 1 ? w->first : w->second;
  // A tip field may fill all kTipTextSize bytes with no terminator. At most that many bytes go
  // into a zeroed buffer one byte longer, so the copy below always ends.
  char bounded[kTipTextSize + 1] = {};
  std::memcpy(bounded, field, strnlen(field, kTipTextSize));
  text_copy(out, kStringVariableMax + 1, bounded);
  vm_print(10, "tips_get_str %s", out);
  // On success the result is the tip's number, not a status.
  vm_set_result(ctx, w->number);
  return 1;
}

int cmd_tips_get_param(EngineContext& ctx) {
  const int32_t entry = vm_pop(ctx);
  const int32_t field = vm_pop(ctx);
  if (!text_ready(ctx, "tips_get_param")) return 0;
  vm_print(10, "tips_get_param %d %d", entry, field);
  TipWord* w = tip_entry(ctx, entry);
  if (!w) {
    vm_set_result(ctx, -1);
    return 0;
  }
  const TextRegion& t = ctx.text;
  // Fields 0..11 are the tip word's own measures, and 12..17 are the window's font size, position,
  // name position and ruby size. For example, field 12 gives t.font_size. A field outside 0..17
  // leaves the result untouched but still returns 1.
  const int32_t values[18] = {w->number,        w->start_x,  w->start_y,    w->end_x,
                              w->bottom,        w->second_x, w->second_top, w->second_end_x,
                              w->second_bottom, w->wrapped,  w->font_size,  w->line_height,
                              t.font_size,      t.x,         t.y,           t.name_x,
                              t.name_y,         t.ruby_size};
  if (field >= 0 && field < 18) vm_set_result(ctx, values[field]);
  return 1;
}

int cmd_tips_reset(EngineContext& ctx) {
  if (!text_ready(ctx, "tips_reset")) return 0;
  TipTable& t = ctx.text.tips;
  // The word at the cursor is cleared first whenever cursor is a valid index. Only a positive
  // cursor is rewound to 0, with the display hook on, the after hook off and word 0 cleared.
  if (t.cursor >= 0 && t.cursor < kTipWordCount) std::memset(&t.words[t.cursor], 0, sizeof(TipWord));
  if (t.cursor > 0) {
    vm_print(10, "tips_reset %d", t.cursor);
    t.cursor = 0;
    t.display_hook = 1;
    t.after_hook = 0;
    std::memset(&t.words[0], 0, sizeof(TipWord));
  } else {
    vm_print(10, "tips_reset error %d", t.cursor);
  }
  return 1;
}

int cmd_tips_search(EngineContext& ctx) {
  const auto ref = static_cast<uint32_t>(vm_pop(ctx));
  if (!text_ready(ctx, "tips_search")) return 0;
  const char* word = vm_string_variable(ctx, ref);
  if (!word) {
    vm_print(0, "tips_search : string型以外の型を指定しました。");
    vm_set_result(ctx, -1);
    return 1;
  }
  const TipTable& t = ctx.text.tips;
  int32_t found = -1;
  // The search covers indices below both cursor and kTipWordCount. It never breaks, so with
  // duplicate words the last match wins; no match leaves -1.
  for (int i = 0; i < std::min(t.cursor, kTipWordCount); ++i)
    if (std::strncmp(t.words[i].word, word, kTipTextSize) == 0) found = i;
  vm_print(10, "tips_search [%s] %d", word, found);
  vm_set_result(ctx, found);
  return 1;
}

int cmd_tips_set_color(EngineContext& ctx) {
  const int32_t colour = vm_pop(ctx);
  const int32_t second = vm_pop(ctx);
  if (!text_ready(ctx, "tips_set_color")) return 0;
  vm_print(10, "tips_set_color [%x][%x]", colour, second);
  TipTable& t = ctx.text.tips;
  // A colour of -1 turns the highlight off, but both colours are stored either way.
  t.highlight = colour != -1;
  t.highlight_colour[0] = static_cast<uint32_t>(colour);
  t.highlight_colour[1] = static_cast<uint32_t>(second);
  return 1;
}

int cmd_tips_stop(EngineContext& ctx) {
  if (!text_ready(ctx, "tips_stop")) return 0;
  TipTable& t = ctx.text.tips;
  // The hooks are set the opposite way from tips_reset: display off and after on.
  t.display_hook = 0;
  t.after_hook = 1;
  vm_print(10, "tips_stop %d", t.cursor);
  return 1;
}

}  // namespace rovel
