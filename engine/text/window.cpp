// The message window: its sprites and slots, the flow of one message from
// the command to the click, the per-frame step, visibility, icons and the
// novel page.
#include <algorithm>
#include <cstring>
#include <string>

#include "context.h"
#include "data/data.h"
#include "interaction/hooks.h"
#include "interaction/interaction.h"
#include "layers/layers.h"
#include "sound/sound.h"
#include "text/backlog.h"
#include "text/hooks.h"
#include "text/internal.h"
#include "text/player_name.h"
#include "text/speech.h"
#include "text/text.h"
#include "vm/region.h"
#include "vm/vm.h"

namespace rovel {
namespace {

// Fixed size of the name sprite; lay_out_name passes the same numbers as the layout area.
constexpr int kNameSpriteWidth = 1024;
constexpr int kNameSpriteHeight = 64;
// Size of the novel-page sprite; page layouts use this height with the message width.
constexpr int kPageSpriteWidth = 1280;
constexpr int kPageSpriteHeight = 720;
// Upper bound text_create accepts for both the font size and the ruby size.
constexpr int kMaxFontSize = 1024;
constexpr int kMaxArea = 2048;  // wider or taller than any screen: refused

bool scene_skipping(EngineContext& ctx) { return ctx.interaction.scene_skip != 0; }

// Smallest power of two not below v, stopping at 16384. For example, 824 gives 1024, and 0 or 1
// give 1.
int next_power_of_two(int v) {
  int p = 1;
  while (p < v && p < (1 << 14)) p <<= 1;
  return p;
}

// With ruby, a line is font + ruby + 3, so 24 and 12 give 39. Without ruby it is font + 2, so 24
// gives 26.
int line_height(const TextRegion& t) {
  return t.ruby_size > 0 ? t.font_size + t.ruby_size + 3 : t.font_size + 2;
}

// New sprites start cleared and hidden, and text_show makes them visible.
KivSprite* create_sprite(EngineContext& ctx, int width, int height, int priority) {
  KivSprite* s = KivSpriteCreate(layers_render_list(ctx), width, height, priority);
  if (s) {
    KivSpritePaint(s, nullptr, 0);
    KivSpriteViewCtrl(s, 0);
  }
  return s;
}

// Claims the slot for the sprite, records its position, then syncs the slot.
void put_in_slot(EngineContext& ctx, int slot, KivSprite* sprite, int x, int y) {
  RenderSlot& s = slot_take(ctx, slot);
  s.sprite = sprite;
  s.position[0] = x;
  s.position[1] = y;
  slot_sync(ctx, s);
}

// Does nothing on a slot that is not in use, so layouts may move the page or name slot even when
// that sprite was never created.
void move_slot(EngineContext& ctx, int slot, int x, int y) {
  RenderSlot& s = ctx.layers.slots[slot];
  if (!s.in_use) return;
  s.position[0] = x;
  s.position[1] = y;
  slot_sync(ctx, s);
}

// Releases the sprite if there is one, nulls the caller's pointer and frees the slot only if it is
// in use. A second call on the same pointer therefore releases nothing.
void release_sprite(EngineContext& ctx, KivSprite*& sprite, int slot) {
  if (sprite) KivSpriteRelease(layers_render_list(ctx), sprite);
  sprite = nullptr;
  if (ctx.layers.slots[slot].in_use) slot_free(ctx, slot);
}

// Clears the part of a sprite that its last layout used (its rectangle).
void clear_sprite(KivSprite* s) {
  if (!s) return;
  KivRect r{};
  // A rectangle with no area, because nothing has been laid out or the query failed, falls back to
  // painting the whole sprite.
  if (KivSpriteGetRect(s, &r) && r.right > r.left && r.bottom > r.top)
    KivSpritePaint(s, &r, 0);
  else
    KivSpritePaint(s, nullptr, 0);
}

// Skip mode will reveal the message whole in this frame's step, so there is
// nothing to hide first. A text_w types whatever the input.
bool skip_passes(EngineContext& ctx, uint32_t kind) {
  if (kind == kKindW) return false;
  const uint32_t word = vm_input_state(ctx);
  // True only in skip mode, and only when skipping is forced, unread skipping is allowed, or the
  // current message was already read.
  return (word & kInputSkipMode) &&
         ((word & kInputForceSkip) || ctx.system.skip_unread || text_region(ctx).message_read);
}

void view(KivSprite* s, bool on) {
  if (s) KivSpriteViewCtrl(s, on ? 1 : 0);
}

void run_hook(EngineContext& ctx, uint8_t flag, uint32_t label) {
  // Both the enable flag and the label must be nonzero. The label's address is then called as a
  // yielding frame.
  if (!flag || !label) return;
  vm_call_address(ctx, vm_label_address(ctx, label), kFrameYield);
}

void pop_point(EngineContext& ctx) {
  TextRegion& t = text_region(ctx);
  // Only a point this window pushed is popped. The flag is cleared first, so the point is popped
  // once.
  if (!t.point_pushed) return;
  t.point_pushed = 0;
  vm_script_point_pop(ctx);
}

uint32_t read_id(const uint8_t* resolved) {
  // Reads a little-endian 32-bit id from the first four bytes of a resolved text, so bytes 01 02
  // 00 00 give 513.
  return static_cast<uint32_t>(resolved[0]) | static_cast<uint32_t>(resolved[1]) << 8 |
         static_cast<uint32_t>(resolved[2]) << 16 | static_cast<uint32_t>(resolved[3]) << 24;
}

// The speaker-colour entry whose name is exactly `name`.
bool speaker_colours(EngineContext& ctx, const char* name, uint32_t* colour, uint32_t* second) {
  const size_t n = std::strlen(name);
  // Each entry is raw bytes: the used flag at 0, the colour at 4, the second colour at 8, the name
  // length at 12 and the name from 16. Entries whose length is outside 0 to 32 or differs from the
  // name's are skipped, and the first full match wins.
  for (const auto& e : ctx.system.speaker_colours) {
    int32_t used = 0, length = 0;
    std::memcpy(&used, e, 4);
    std::memcpy(&length, e + 12, 4);
    if (!used || length < 0 || length > 32 || static_cast<size_t>(length) != n) continue;
    if (std::memcmp(e + 16, name, n) != 0) continue;
    std::memcpy(colour, e + 4, 4);
    std::memcpy(second, e + 8, 4);
    return true;
  }
  return false;
}

bool scene_skip_stops(EngineContext& ctx, uint32_t kind, uint32_t id) {
  // Scene skip stops only in mode 0, and only at a message whose id is not yet marked read.
  if (!scene_skipping(ctx) || ctx.interaction.scene_skip_mode != 0) return false;
  return !text_was_read(ctx, id);
}

void lay_out_name(EngineContext& ctx) {
  TextRegion& t = text_region(ctx);
  // A name sprite known to be empty is left alone: clearing it again would
  // only have the screen under it composed again, line after line.
  if (!t.name_blank) clear_sprite(t.name);
  // The sprite is marked blank before any early return. The mark turns 0 only once the sprite is
  // locked for drawing, so the next call clears the sprite only when something may have been
  // drawn.
  t.name_blank = 1;
  if (!t.name || !t.name_text[0] || scene_skipping(ctx)) return;
  int w = 0, h = 0;
  uint32_t* px = KivSpriteLock(t.name, &w, &h);
  if (!px) return;
  t.name_blank = 0;
  LayoutInput in{kNameSpriteWidth,    kNameSpriteHeight,   t.font_size, 0,      0, 0,
                 t.default_colour[0], t.default_colour[1], nullptr,     nullptr};
  text_layout(t.name_text, in, px, w, h);
  KivSpriteUnlock(t.name);
}

// Lays `text` out into the message sprite from the pen (x, y); the reveal
// units it adds.
LayoutResult lay_out_message(EngineContext& ctx, const char* text, int x, int y) {
  TextRegion& t = text_region(ctx);
  LayoutInput in{t.width, t.height, t.font_size, t.ruby_size, x, y, t.default_colour[0], t.default_colour[1],
                 &t.mask, &t.tips};
  // With no message sprite, or during scene skip, nothing is drawn, and every field of the result
  // is zero except an advance of 64.
  if (!t.message || scene_skipping(ctx)) {
    LayoutResult r{};
    r.advance = 64;
    return r;
  }
  int w = 0, h = 0;
  uint32_t* px = KivSpriteLock(t.message, &w, &h);
  if (!px) return LayoutResult{0, 0, 64, 0};
  const LayoutResult r = text_layout(text, in, px, w, h);
  KivSpriteUnlock(t.message);
  // The used rectangle covers the width plus one font size and 2 pixels, and its bottom is the
  // laid-out bottom clamped to the sprite height. clear_sprite and page_add read it back.
  KivRect rect{0, 0, t.width + t.font_size + 2, std::min(r.bottom, h)};
  KivSpriteSetRect(t.message, &rect);
  return r;
}

// Resolves the name operand: "" for none, the player name for "/n...".
void resolve_name(EngineContext& ctx, uint32_t name) {
  TextRegion& t = text_region(ctx);
  // Cleared first, so an absent or empty name leaves no text.
  t.name_text[0] = 0;
  if (name == kNoReference) return;
  uint8_t buf[4 + kTextNameSize] = {};
  resolve_text_reference(ctx, buf, name, sizeof(buf));
  const char* text = reinterpret_cast<const char*>(buf + 4);
  if (!text[0]) return;
  uint32_t colour = 0, second = 0;
  // A matching speaker sets the font colours for this message's layout. text_message puts the
  // saved font colours back afterwards.
  if (speaker_colours(ctx, text, &colour, &second)) {
    t.default_colour[0] = colour;
    t.default_colour[1] = second;
    KivFontSetColor(colour, second);
  }
  // Any name starting with /n, such as /n or /nabc, is replaced by the player name.
  text_copy(t.name_text, kTextNameSize, text[0] == '/' && text[1] == 'n' ? text_player_name(ctx) : text);
}

// Reads the message operand and marks it read; its expanded text.
void read_message(EngineContext& ctx, uint32_t message, char* expanded) {
  TextRegion& t = text_region(ctx);
  uint8_t buf[4 + kTextMessageSize] = {};
  resolve_text_reference(ctx, buf, message, sizeof(buf));
  const uint32_t id = read_id(buf);
  // message_read records whether the text was read before this showing; the text is then marked
  // read.
  t.message_read = text_was_read(ctx, id) ? 1 : 0;
  if (!t.message_read) {
    mark_text_read(ctx, id);
    // Reaching unread text in skip mode without unread skipping turns skip mode off, drops any
    // finish request and selects icon 0.
    if (ctx.interaction.skip_mode && !ctx.system.skip_unread) {
      t.finish_request = 0;
      ctx.interaction.skip_mode = 0;
      text_set_current_icon(ctx, 0);
    }
  }
  text_expand(ctx, reinterpret_cast<const char*>(buf + 4), expanded, kTextMessageSize);
}

void start_voice(EngineContext& ctx, uint32_t voice) {
  TextRegion& t = text_region(ctx);
  // Cleared first, so replay and the backlog see no voice when none plays.
  t.voice_name[0] = 0;
  char name[32] = {};
  if (voice != kNoReference) resolve_file_reference(ctx, name, voice, true);
  // Forces a terminator in case the resolved name fills the buffer.
  name[31] = 0;
  if (name[0]) {
    sound_voice_stop(ctx, -1, 0);
    if (sound_voice_play(ctx, 0, name, 0, 0, true) == VoicePlay::kPlayed) {
      text_copy(t.voice_name, kTextVoiceSize, name);
      sound_voice_call_start(ctx, t.voice_name);
      text_history_voice(ctx, t.voice_name);
      vm_print(10, "text : voice %s", t.voice_name);
      // Bit 2 of content marks a voice and bit 1 a name; text_show passes both to the window
      // buttons.
      t.content |= 2;
      return;
    }
  }
  // When no voice was played, voice_cut still stops the previous line's voice.
  if (ctx.sound.voice_cut) sound_voice_stop(ctx, -1, 0);
}

void show_icon(EngineContext& ctx, int icon, bool on) {
  TextRegion& t = text_region(ctx);
  if (icon < 0 || icon >= kTextIconCount) return;
  view(t.icon[icon], on);
}

void end_message(EngineContext& ctx) {
  TextRegion& t = text_region(ctx);
  // state holds the kind in its upper 16 bits and the phase in its lower 16 bits.
  const uint32_t kind = t.state & 0xFFFF0000u;
  if (kind != kKindW && kind != kKindWA && kind != kKindN && ctx.sound.voice_cut)
    sound_voice_stop(ctx, -1, 0);
  // The current icon is hidden unless it is icon 1, which stays in view.
  if (t.current_icon != 1) show_icon(ctx, t.current_icon, false);
  t.state = kPhaseIdle;
}

void enter_click_wait(EngineContext& ctx, uint32_t word) {
  TextRegion& t = text_region(ctx);
  const int c = t.current_icon;
  // An advancing input restarts the icon's animation.
  if ((word & kInputAdvance) && c >= 0 && c < kTextIconCount && t.icon_animation[c])
    KivAnimationReset(t.icon_animation[c]);
  show_icon(ctx, c, true);
  t.finish_request = 0;
  t.state = (t.state & 0xFFFF0000u) | kPhaseClickWait;
  // The auto-mode wait is the characters typed (advance over font size) times auto_speed, plus
  // 500. For example, advance 480, font 24 and auto_speed 100 give 2500. The result is clamped to
  // the largest int32.
  const int64_t delay =
      static_cast<int64_t>(t.advance / std::max(1, t.font_size)) * ctx.system.auto_speed + 500;
  t.duration = static_cast<uint32_t>(std::min<int64_t>(delay, 0x7FFFFFFF));
  // start is reset so that the auto wait counts from entering the click wait.
  t.start = KivtimeGetTime();
}

// Reveals per the typing time; true when typing is complete.
bool type_on(EngineContext& ctx) {
  TextRegion& t = text_region(ctx);
  if (t.duration == 0) {
    mask_reveal_all(t.mask, t.message);
    return true;
  }
  // elapsed_offset adds the time already spent on the text before an append, so typing continues
  // instead of restarting.
  uint64_t elapsed = static_cast<uint64_t>(KivtimeGetTime() - t.start) + t.elapsed_offset;
  if (elapsed >= t.duration) {
    mask_reveal_all(t.mask, t.message);
    return true;
  }
  // The threshold scales advance + 64 by the elapsed share of the duration. For example, advance
  // 960 with 500 of 1000 elapsed gives 512.
  const int64_t threshold = static_cast<int64_t>((static_cast<int64_t>(t.advance) + 64) *
                                                 static_cast<int64_t>(elapsed) / t.duration);
  mask_reveal(t.mask, t.message, threshold);
  return false;
}

void click_wait_end(EngineContext& ctx) {
  // The steps run in this order: the message ends, the held script point is popped, the window
  // hook runs, then the tips after-hook runs.
  end_message(ctx);
  pop_point(ctx);
  hook_message_window_message_ended(ctx);
  run_hook(ctx, text_region(ctx).tips.after_hook, text_region(ctx).tips.after_label);
}

// The novel page takes the message just laid out.
void page_add(EngineContext& ctx) {
  TextRegion& t = text_region(ctx);
  NovelPage& p = t.page;
  const int F = t.font_size, R = t.ruby_size;
  KivRect rect{};
  if (t.message) KivSpriteGetRect(t.message, &rect);
  const int message_height = rect.bottom - rect.top;
  // Room for the name and the message, plus 32 bytes for the tags appended below.
  const size_t needed = std::strlen(t.name_text) + std::strlen(t.message_text) + 32;
  // The cursor is in screen coordinates and the page's y counts on top of
  // it: page heights are set for this measure.
  if (p.height < message_height + p.y + p.cursor_y + F + 2 || std::strlen(p.text) + needed >= kPageTextSize) {
    p.name_line = 0;
    p.cursor_x = p.cursor_y = 0;
    p.icon_x = p.icon_y = 0;
    p.text[0] = 0;
  }
  clear_sprite(t.page_sprite);
  // The page's earlier text is laid out again into the cleared sprite, and its end_y is where the
  // new entry starts.
  int end_y = 0;
  if (t.page_sprite && p.text[0]) {
    int w = 0, h = 0;
    if (uint32_t* px = KivSpriteLock(t.page_sprite, &w, &h)) {
      LayoutInput in{
          t.width, kPageSpriteHeight, F, R, 0, 0, t.default_colour[0], t.default_colour[1], nullptr, &t.tips};
      end_y = text_layout(p.text, in, px, w, h).end_y;
      KivSpriteUnlock(t.page_sprite);
    }
  }
  move_slot(ctx, kSlotPage, p.x, p.y);
  const int x = p.x;
  int y = end_y + p.y;
  // A named message gets ruby space if there is ruby, a break after any earlier text (font + ruby
  // + 3), then the name line (font + 2). With font 24 and ruby 12 that is 13 + 39 + 26 = 78 below
  // the previous end.
  if (t.content & 1) {
    if (R > 0) y += R + 1;
    if (p.text[0]) {
      text_append(p.text, kPageTextSize, "<br>");
      y += F + R + 3;
    }
    p.name_line = 1;
    move_slot(ctx, kSlotName, x, y);
    text_append(p.text, kPageTextSize, t.name_text);
    text_append(p.text, kPageTextSize, "<br>");
    y += F + 2;
  } else if (p.name_line) {
    p.name_line = 0;
    text_append(p.text, kPageTextSize, "<br>");
    y += F + R + 3;
  }
  move_slot(ctx, kSlotMessage, x, y);
  text_append(p.text, kPageTextSize, t.message_text);
  text_append(p.text, kPageTextSize, "<br>");
  text_append(p.text, kPageTextSize, "<reset>");
  // The icon follows the message's end, and the next entry's cursor starts below the message's
  // height.
  p.icon_x = x + t.end_x;
  p.icon_y = y + t.end_y;
  p.cursor_x = x;
  p.cursor_y = y + message_height;
}

}  // namespace

TextRegion& text_region(EngineContext& ctx) { return ctx.text; }

bool text_ready(EngineContext& ctx, const char* command) {
  // Commands call this before touching the window; it prints the command name when text_init has
  // not run.
  if (ctx.text.initialised) return true;
  vm_print(0, "text initialize error : %s", command);
  return false;
}

// ---- the player name ----
const char* text_player_name(EngineContext& ctx) { return player_name_text(ctx); }

// ---- the backlog ----
void text_history_begin(EngineContext& ctx) { backlog_open(ctx); }
void text_history_name(EngineContext& ctx, const char* name) { backlog_name(ctx, name); }
void text_history_message(EngineContext& ctx, const char* message) { backlog_message(ctx, message); }
void text_history_voice(EngineContext& ctx, const char* voice) { backlog_voice(ctx, voice); }
void text_history_end(EngineContext& ctx) { backlog_close(ctx); }

bool text_speaker_colours(EngineContext& ctx, const char* name, uint32_t* colour, uint32_t* second) {
  return speaker_colours(ctx, name, colour, second);
}

// Shows the newest backlog entry again. The name, message and voice come back from the backlog,
// and the colours come from the current font unless the name has speaker colours. The phase is
// left unchanged.
void text_show_newest_entry(EngineContext& ctx) {
  TextRegion& t = text_region(ctx);
  char message[kTextMessageSize];
  // The voice comes back with the line: the window's replay, get_text and
  // the favourites name it as before the save.
  if (!t.initialised ||
      !backlog_newest(ctx, t.name_text, kTextNameSize, message, kTextMessageSize, t.voice_name, kTextVoiceSize))
    return;
  int colour = 0, second = 0;
  KivFontGetColor(&colour, &second);
  t.default_colour[0] = static_cast<uint32_t>(colour);
  t.default_colour[1] = static_cast<uint32_t>(second);
  uint32_t speaker[2];
  if (t.name_text[0] && speaker_colours(ctx, t.name_text, &speaker[0], &speaker[1])) {
    t.default_colour[0] = speaker[0];
    t.default_colour[1] = speaker[1];
  }
  lay_out_name(ctx);
  if (t.name_text[0]) t.content |= 1;
  clear_sprite(t.message);
  text_copy(t.message_text, kTextMessageSize, message);
  const LayoutResult r = lay_out_message(ctx, t.message_text, 0, 0);
  t.end_x = r.end_x;
  t.end_y = r.end_y;
  t.advance = r.advance;
}
// Steps back one call size from the VM counter, the same adjustment text_message gives
// interaction_end_scene_skip.
void text_record_save_point(EngineContext& ctx) { hook_save_point(ctx, ctx.vm.counter - kCallSize); }
void text_save_summary(EngineContext& ctx, const char* message) { hook_save_summary(ctx, message); }

void text_hand_click_wait(EngineContext& ctx) {
  TextRegion& t = text_region(ctx);
  // The phase is the lower 16 bits of state.
  const uint32_t phase = t.state & 0xFFFF;
  if (phase == kPhaseTyping) {
    // text_w ends in a click wait after all, text_wa becomes text_a.
    t.state &= ~kKindW;
  } else if (phase != kPhaseClickWait) {
    enter_click_wait(ctx, 0);
  }
  if (!t.point_pushed && vm_script_point_push(ctx) >= 0 && !scene_skipping(ctx)) t.point_pushed = 1;
}

void text_forget_script_point(EngineContext& ctx) { text_region(ctx).point_pushed = 0; }

bool text_window_shown(EngineContext& ctx) { return ctx.text.initialised && ctx.text.visible; }
bool text_finish_requested(EngineContext& ctx) { return ctx.text.finish_request != 0; }
void text_clear_finish_request(EngineContext& ctx) { ctx.text.finish_request = 0; }
bool text_current_read(EngineContext& ctx) { return ctx.text.message_read != 0; }

void text_set_current_icon(EngineContext& ctx, int icon) {
  TextRegion& t = text_region(ctx);
  // Out-of-range or unchanged icons are ignored. The new icon is shown only while the window is
  // visible and waiting for a click.
  if (icon < 0 || icon >= kTextIconCount || icon == t.current_icon) return;
  show_icon(ctx, t.current_icon, false);
  t.current_icon = icon;
  if (t.visible && (t.state & 0xFFFF) == kPhaseClickWait) show_icon(ctx, icon, true);
}

bool text_create(EngineContext& ctx, int font, int x, int y, int width, int height, int name_x, int name_y,
                 int ruby) {
  TextRegion& t = text_region(ctx);
  // Accepts font 1 to 1024, sides 1 to 2048 and ruby 0 to 1024. Any other value returns before the
  // existing window is touched.
  if (font <= 0 || font > kMaxFontSize || width <= 0 || width > kMaxArea || height <= 0 ||
      height > kMaxArea || ruby < 0 || ruby > kMaxFontSize) {
    vm_print(0, "text_init : invalid size %d, %d, %d, %d", font, width, height, ruby);
    return false;
  }
  // A second text_init replaces the first window's text sprites and mask.
  release_sprite(ctx, t.message, kSlotMessage);
  release_sprite(ctx, t.name, kSlotName);
  mask_free(t.mask);
  t.font_size = font;
  t.ruby_size = ruby;
  t.x = x;
  t.y = y;
  // The width rounds up to a multiple of 4, so 798 becomes 800.
  t.width = (width + 3) & ~3;
  t.height = height;
  t.name_x = name_x;
  t.name_y = name_y;
  t.button_group = -1;
  KivFontSetFontSize(font);
  // The mask is one font size wider than the text area, matching the message rectangle set after
  // layout; its rows use line_height.
  if (!mask_allocate(t.mask, t.width + font, height, line_height(t))) {
    vm_print(0, "text_init : no memory for the reveal mask");
    return false;
  }
  // Sprite sides are powers of two: width 800 with font 24 gives 1024, and height 200 gives 256.
  t.message = create_sprite(ctx, next_power_of_two(t.width + font), next_power_of_two(height), kPriorityText);
  t.name = create_sprite(ctx, kNameSpriteWidth, kNameSpriteHeight, kPriorityText);
  if (t.message) put_in_slot(ctx, kSlotMessage, t.message, x, y);
  if (t.name) put_in_slot(ctx, kSlotName, t.name, name_x, name_y);
  // initialised is set even when a sprite failed to be created; the return value reports whether
  // both exist.
  t.initialised = 1;
  return t.message && t.name;
}

void text_release_all(EngineContext& ctx) {
  TextRegion& t = text_region(ctx);
  // Everything that text_create, text_set_mode and text_load_image made is released, then the
  // region is zeroed.
  preview_release(ctx);
  for (int i = 0; i < kTextIconCount; ++i) {
    if (t.icon_animation[i]) KivAnimationRelease(t.icon_animation[i]);
    t.icon_animation[i] = nullptr;
    release_sprite(ctx, t.icon[i], kSlotIcon0 + i);
  }
  release_sprite(ctx, t.base, kSlotBase);
  release_sprite(ctx, t.message, kSlotMessage);
  release_sprite(ctx, t.name, kSlotName);
  release_sprite(ctx, t.page_sprite, kSlotPage);
  mask_free(t.mask);
  // Popped before the zeroing, which would otherwise clear point_pushed while the point is still
  // held.
  if (t.point_pushed) pop_point(ctx);
  std::memset(&t, 0, sizeof(t));
  // Restored after the zeroing to the value text_create gives it.
  t.button_group = -1;
}

void text_reset(EngineContext& ctx) {
  // Without a render list (engine start) there is nothing to release.
  if (!ctx.host.render_list && !KivRenderGetActive()) {
    std::memset(&ctx.text, 0, sizeof(ctx.text));
    ctx.text.button_group = -1;
    return;
  }
  text_release_all(ctx);
}

int text_message(EngineContext& ctx, uint32_t kind, uint32_t voice, uint32_t name, uint32_t message,
                 int32_t time) {
  TextRegion& t = text_region(ctx);
  // A message run from a handler replaces the one that was waiting; the
  // point that one held goes with it.
  pop_point(ctx);
  t.voice_arg = voice;
  t.name_arg = name;
  t.message_arg = message;
  t.time = time;
  // The new kind starts in the typing phase.
  t.state = kind | kPhaseTyping;
  t.content = 0;

  // Scene skip ends at the first unread message, which then runs normally.
  {
    uint8_t head[8] = {};
    // Only 8 bytes are resolved, because the id is in the first four.
    resolve_text_reference(ctx, head, message, sizeof(head));
    if (scene_skip_stops(ctx, kind, read_id(head))) {
      t.state = kPhaseIdle;
      vm_print(10, "cancel scene skip text\n");  // a debug line, not an error
      if (interaction_end_scene_skip(ctx, ctx.vm.counter - kCallSize)) return 1;
      vm_rewind_call(ctx);
      vm_yield(ctx);
      return 1;
    }
  }

  t.message_text[0] = 0;
  {
    int colour = 0, second = 0;
    // The font's colours at entry are saved in font_colour and restored once layout is done, while
    // default_colour may be replaced by the speaker's colours.
    KivFontGetColor(&colour, &second);
    t.default_colour[0] = t.font_colour[0] = static_cast<uint32_t>(colour);
    t.default_colour[1] = t.font_colour[1] = static_cast<uint32_t>(second);
  }
  // Kind N writes nothing to the backlog. History is suspended and set back to its earlier value
  // near the end.
  const int32_t history_before = t.history_suspended;
  if (kind == kKindN)
    t.history_suspended = 1;
  else
    text_history_begin(ctx);

  resolve_name(ctx, name);
  lay_out_name(ctx);
  if (t.name_text[0]) {
    t.content |= 1;
    text_history_name(ctx, t.name_text);
  } else {
    text_history_name(ctx, "no name");
  }

  clear_sprite(t.message);
  // The mask returns to its starting line height and is left unprepared; mask_prepare below
  // prepares it only when typing will be seen.
  t.mask.line_height = t.mask.initial_line_height;
  t.mask.prepared = 0;
  read_message(ctx, message, t.message_text);
  t.end_x = t.end_y = 0;
  const LayoutResult r = lay_out_message(ctx, t.message_text, 0, 0);
  t.end_x = r.end_x;
  t.end_y = r.end_y;
  t.advance = r.advance;
  t.elapsed_offset = 0;
  // Kinds A and WA show at once, and every other kind types.
  const bool typed = kind != kKindA && kind != kKindWA;
  // The mask is prepared only when typing takes time (a text speed or an explicit time), no scene
  // skip runs, and skip mode will not pass the message.
  if (typed && (ctx.system.text_speed != 0 || time != 0) && !scene_skipping(ctx) && !skip_passes(ctx, kind))
    mask_prepare(t.mask, t.message);
  text_history_message(ctx, t.message_text);
  // Read aloud when it is read at all: a skip passes it unheard.
  if (!scene_skipping(ctx) && !skip_passes(ctx, kind)) text_speak_message(ctx, t.name_text, t.message_text);

  start_voice(ctx, voice);
  if (kind != kKindN) {
    text_history_end(ctx);
    text_save_summary(ctx, t.message_text);
  }
  // The font gets back the colours it had before the speaker's colours.
  KivFontSetColor(t.font_colour[0], t.font_colour[1]);

  t.duration = 0;
  if (typed) {
    // An explicit time wins. Otherwise the duration is characters times text_speed, so advance
    // 480, font 24 and speed 50 give 1000. A negative speed counts as 0.
    t.duration = time != 0 ? static_cast<uint32_t>(time)
                           : static_cast<uint32_t>(t.advance / t.font_size) *
                                 static_cast<uint32_t>(std::max(0, ctx.system.text_speed));
  }
  t.start = KivtimeGetTime();
  t.finish_request = 0;
  if (!scene_skipping(ctx)) {
    text_show(ctx, true);
    // In novel-page mode, every message except kind N is added to the page.
    if (t.mode == 1 && kind != kKindN) page_add(ctx);
    if (kind != kKindN) text_place_icons(ctx);
  }
  if (kind == kKindN) t.history_suspended = history_before;
  // Kinds text, A and N hold a script point; W and WA do not.
  if (kind == kKindText || kind == kKindA || kind == kKindN) {
    if (vm_script_point_push(ctx) >= 0 && !scene_skipping(ctx)) t.point_pushed = 1;
  }
  vm_yield(ctx);
  return 1;
}

int text_append_message(EngineContext& ctx, uint32_t voice, uint32_t name, uint32_t message, int32_t time) {
  TextRegion& t = text_region(ctx);
  pop_point(ctx);
  t.voice_arg = voice;
  t.name_arg = name;
  t.state = kKindText | kPhaseTyping;
  const int32_t history_before = t.history_suspended;
  // Appends never write to the backlog.
  t.history_suspended = 1;
  if (name != kNoReference) {
    resolve_name(ctx, name);
    lay_out_name(ctx);
    if (t.name_text[0]) t.content |= 1;
  }
  char expanded[kTextMessageSize] = {};
  read_message(ctx, message, expanded);
  const int F = std::max(1, t.font_size);
  // elapsed_offset is the typing time the earlier text took, so the reveal picks up where it
  // stopped. For example, advance 240, font 24 and speed 50 give 500.
  t.elapsed_offset =
      static_cast<uint32_t>(t.advance / F) * static_cast<uint32_t>(std::max(0, ctx.system.text_speed));
  // The new text starts where the old ended; its reveal units add on.
  mask_reveal_all(t.mask, t.message);
  const LayoutResult r = lay_out_message(ctx, expanded, t.end_x, t.end_y);
  t.end_x = r.end_x;
  t.end_y = r.end_y;
  t.advance += r.advance;
  if (!scene_skipping(ctx)) mask_prepare(t.mask, t.message);
  text_append(t.message_text, kTextMessageSize, expanded);
  // The duration covers the old and new text together; in the example, a total advance of 480
  // gives 1000.
  t.duration = time != 0 ? static_cast<uint32_t>(time)
                         : static_cast<uint32_t>(t.advance / F) *
                               static_cast<uint32_t>(std::max(0, ctx.system.text_speed));
  // The offset never exceeds the duration, so a short explicit time reveals everything in the next
  // step.
  if (t.duration < t.elapsed_offset) t.elapsed_offset = t.duration;
  t.finish_request = 0;
  t.history_suspended = history_before;
  t.start = KivtimeGetTime();
  if (t.mask.prepared && t.duration > 0) {
    // The text already shown is revealed at once: (480 + 64) × 500 / 1000 = 272.
    const int64_t threshold =
        (static_cast<int64_t>(t.advance) + 64) * static_cast<int64_t>(t.elapsed_offset) / t.duration;
    mask_reveal(t.mask, t.message, threshold);
  }
  if (!scene_skipping(ctx)) {
    text_show(ctx, true);
    text_place_icons(ctx);
  }
  if (vm_script_point_push(ctx) >= 0 && !scene_skipping(ctx)) t.point_pushed = 1;
  vm_yield(ctx);
  return 1;
}

int text_step(EngineContext& ctx) {
  TextRegion& t = text_region(ctx);
  // Returns 0 when the window is uninitialised, idle or hidden, and 1 when it handled the frame.
  if (!t.initialised || t.state == 0 || !t.visible) return 0;
  uint32_t word = vm_input_state(ctx);
  // Skip mode counts only for text that skipping may pass: forced skip, unread skipping allowed,
  // or text already read.
  if ((word & kInputSkipMode) && !(word & kInputForceSkip) && !ctx.system.skip_unread && !t.message_read)
    word &= ~kInputSkipMode;
  // A finish request acts as an input bit.
  if (t.finish_request) word |= 0x2;
  const uint32_t kind = t.state & 0xFFFF0000u;
  // skipping is taken before A and WA add skip mode below, so only a real skip also ends an A
  // message's click wait in the same frame.
  const bool skipping = (word & kInputSkipMode) != 0;
  if ((t.state & 0xFFFF) == kPhaseTyping) {
    // A and WA reveal at once, while W ignores every input, even a finish request.
    if (kind == kKindA || kind == kKindWA) word |= kInputSkipMode;
    if (kind == kKindW) word = 0;
    bool complete = false;
    if (word) {
      mask_reveal_all(t.mask, t.message);
      complete = true;
    } else {
      complete = type_on(ctx);
    }
    if (complete) {
      if (kind == kKindW || kind == kKindWA) {
        end_message(ctx);
      } else if (kind == kKindN) {
        end_message(ctx);
        pop_point(ctx);
      } else {
        enter_click_wait(ctx, word);
        // Skip mode passes a message in one frame: the wait it just entered
        // ends here too. A click only finishes the typing.
        if (skipping) {
          run_hook(ctx, t.tips.display_hook, t.tips.display_label);
          click_wait_end(ctx);
          return 1;
        }
      }
    }
    // The display hook runs on every typing frame, except for W and WA, which run it only on the
    // frame typing completes.
    if (complete || (kind != kKindW && kind != kKindWA))
      run_hook(ctx, t.tips.display_hook, t.tips.display_label);
    return 1;
  }
  if ((t.state & 0xFFFF) == kPhaseClickWait) {
    run_hook(ctx, t.tips.display_hook, t.tips.display_label);
    // Auto mode ends the wait once no voice plays and the duration has passed since the click wait
    // began.
    const bool auto_done =
        ctx.interaction.auto_mode && !sound_voice_playing(ctx) && KivtimeGetTime() - t.start >= t.duration;
    if (word || auto_done) click_wait_end(ctx);
  }
  return 1;
}

void text_show(EngineContext& ctx, bool visible) {
  TextRegion& t = text_region(ctx);
  t.visible = visible ? 1 : 0;
  view(t.message, visible);
  view(t.name, visible);
  view(t.page_sprite, visible);
  view(t.base, visible);
  // All icons are hidden, then only the current one is shown again, and only while waiting for a
  // click.
  for (int i = 0; i < kTextIconCount; ++i) view(t.icon[i], false);
  if (visible && (t.state & 0xFFFF) == kPhaseClickWait) show_icon(ctx, t.current_icon, true);
  layers_show_faces(ctx, visible);
  hook_message_window_buttons_show(ctx, t.button_group, visible, (t.content & 1) != 0, (t.content & 2) != 0);
  hook_choice_list_show(ctx, visible);
}

void text_set_shown(EngineContext& ctx, bool visible) {
  if (text_region(ctx).initialised) text_show(ctx, visible);
}

void text_place_icons(EngineContext& ctx) {
  TextRegion& t = text_region(ctx);
  for (int i = 0; i < kTextIconCount; ++i) {
    // Stops at the first missing icon.
    if (!t.icon[i]) break;
    RenderSlot& s = ctx.layers.slots[kSlotIcon0 + i];
    int ox = 0, oy = 0;
    // Icon mode 1 places the icon after the text's end; any other mode gives zero offsets.
    if (t.icon_mode == 1) {
      int tx = 0, ty = 0;
      if (t.mode == 1) {
        tx = t.page.icon_x + 2;
        ty = t.page.icon_y + t.ruby_size + 3;
      } else if (t.end_x > t.width) {
        tx = t.x + s.position[0];
        ty = t.y + t.end_y + t.ruby_size + 3;
        if (t.height >= t.end_y + t.ruby_size + t.font_size) ty += t.ruby_size + t.font_size + 3;
      } else {
        tx = t.x + t.end_x + 2;
        ty = t.y + t.end_y + t.ruby_size + 3;
      }
      // Offsets are relative to the slot's own position.
      ox = tx - s.position[0];
      oy = ty - s.position[1];
    }
    s.position_offset[0] = ox;
    s.position_offset[1] = oy;
    slot_sync(ctx, s);
  }
}

// Clears the sprites, texts, state and held point. In page mode it also clears the page's text and
// cursors, keeping the page's x and y.
void text_clear_all(EngineContext& ctx) {
  TextRegion& t = text_region(ctx);
  clear_sprite(t.message);
  clear_sprite(t.name);
  clear_sprite(t.page_sprite);
  t.voice_arg = t.name_arg = t.message_arg = 0;
  t.content = 0;
  t.advance = 0;
  if ((t.state & 0xFFFF) == kPhaseClickWait) show_icon(ctx, t.current_icon, false);
  t.state = 0;
  // Nothing is left to click: the script must not stay held by it.
  pop_point(ctx);
  t.mask.prepared = 0;
  t.name_text[0] = t.message_text[0] = 0;
  if (t.mode == 1) {
    NovelPage& p = t.page;
    p.name_line = p.cursor_x = p.cursor_y = p.icon_x = p.icon_y = 0;
    p.text[0] = 0;
  }
}

void text_redraw_all(EngineContext& ctx) {
  TextRegion& t = text_region(ctx);
  // Nothing is redrawn when both texts are empty.
  if (!t.message_text[0] && !t.name_text[0]) return;
  const int32_t history_before = t.history_suspended;
  t.history_suspended = 1;
  t.duration = 0;
  // Page mode redraws from the page text and enters the click wait with a zero duration. Otherwise
  // the name and message are laid out again with the mask unprepared.
  if (t.mode == 1) {
    t.state = (t.state & 0xFFFF0000u) | kPhaseClickWait;
    clear_sprite(t.message);
    clear_sprite(t.name);
    clear_sprite(t.page_sprite);
    if (t.page_sprite) {
      int w = 0, h = 0;
      if (uint32_t* px = KivSpriteLock(t.page_sprite, &w, &h)) {
        LayoutInput in{t.width, kPageSpriteHeight,   t.font_size,         t.ruby_size, 0,
                       0,       t.default_colour[0], t.default_colour[1], nullptr,     &t.tips};
        text_layout(t.page.text, in, px, w, h);
        KivSpriteUnlock(t.page_sprite);
      }
    }
  } else {
    lay_out_name(ctx);
    clear_sprite(t.message);
    t.mask.prepared = 0;
    const LayoutResult r = lay_out_message(ctx, t.message_text, 0, 0);
    t.end_x = r.end_x;
    t.end_y = r.end_y;
  }
  t.history_suspended = history_before;
}

void text_set_mode(EngineContext& ctx, int mode) {
  TextRegion& t = text_region(ctx);
  // The page sprite is always released. Mode 0 also clears the page and returns the name and
  // message slots to their text_init places.
  release_sprite(ctx, t.page_sprite, kSlotPage);
  if (mode == 0) {
    std::memset(&t.page, 0, sizeof(t.page));
    t.mode = 0;
    move_slot(ctx, kSlotName, t.name_x, t.name_y);
    move_slot(ctx, kSlotMessage, t.x, t.y);
    return;
  }
  t.mode = 1;
  // The page sits with the message text, behind the icons and in front of
  // the base.
  t.page_sprite = create_sprite(ctx, kPageSpriteWidth, kPageSpriteHeight, kPriorityText);
  if (t.page_sprite) {
    put_in_slot(ctx, kSlotPage, t.page_sprite, t.page.x, t.page.y);
    view(t.page_sprite, t.visible);
  }
}

KivSprite* text_target_sprite(EngineContext& ctx, int target) {
  TextRegion& t = text_region(ctx);
  // 0 is the base and 1 to 3 are the icons; any other target gives null.
  if (target == 0) return t.base;
  if (target >= 1 && target <= 3) return t.icon[target - 1];
  return nullptr;
}

bool text_load_image(EngineContext& ctx, int target, uint32_t file, int x, int y) {
  TextRegion& t = text_region(ctx);
  // target is used as given: 0 selects the base and k selects icon k-1.
  KivSprite*& sprite = target == 0 ? t.base : t.icon[target - 1];
  const int slot = target == 0 ? kSlotBase : kSlotIcon0 + target - 1;
  // Each later icon gets a priority one lower.
  const int priority = target == 0 ? kPriorityBase : kPriorityIcon0 - (target - 1);
  if (target > 0 && t.icon_animation[target - 1]) {
    KivAnimationRelease(t.icon_animation[target - 1]);
    t.icon_animation[target - 1] = nullptr;
  }
  release_sprite(ctx, sprite, slot);
  char name[32] = {};
  resolve_file_reference(ctx, name, file, true);
  name[31] = 0;
  if (!name[0]) return false;
  Preset preset{};
  std::string image;
  const bool has_preset = layer_preset(ctx, name, &preset, &image);
  KivSprite* s = load_named_image(ctx, image.c_str(), 0, 0, priority);
  if (!s) {
    vm_print(0, "sprite load error [%s]", name);
    return false;
  }
  sprite = s;
  int px = 0, py = 0;
  if (has_preset) {
    px = preset.x;
    py = preset.y;
  }
  // When both x and y are kNoReference, the preset position is kept (0, 0 without a preset);
  // otherwise the given position wins.
  if (!(static_cast<uint32_t>(x) == kNoReference && static_cast<uint32_t>(y) == kNoReference)) {
    px = x;
    py = y;
  }
  put_in_slot(ctx, slot, s, px, py);
  RenderSlot& rs = ctx.layers.slots[slot];
  rs.file = static_cast<int32_t>(file);
  if (target == 0) {
    t.base_file = static_cast<int32_t>(file);
    // An override from 0 to 255 replaces the colour's top byte, so 128 puts 0x80 there and keeps
    // the lower 24 bits.
    if (ctx.system.window_alpha_override >= 0 && ctx.system.window_alpha_override <= 255)
      rs.colour = (rs.colour & 0x00FFFFFFu) | static_cast<uint32_t>(ctx.system.window_alpha_override) << 24;
    view(s, t.visible);
  } else {
    t.icon_file[target - 1] = static_cast<int32_t>(file);
    // Icons stay hidden until a click wait shows them.
    view(s, false);
    t.icon_animation[target - 1] = KivAnimation(s, 1, 100);
  }
  slot_sync(ctx, rs);
  return true;
}

void text_voice_replay(EngineContext& ctx, int loop) {
  TextRegion& t = text_region(ctx);
  vm_print(10, "text_voice_play %d : %s", loop, t.voice_name);
  // Replays the last voice, looping when loop is nonzero; nothing plays when no voice was
  // recorded.
  if (!t.voice_name[0]) return;
  sound_voice_stop(ctx, -1, 0);
  sound_voice_play(ctx, 0, t.voice_name, loop ? kSoundLoop : 0, 0, false);
}

}  // namespace rovel
