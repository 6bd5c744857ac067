// The message window: the speaker name and the message typing out through
// the reveal mask, the click-wait, auto and skip icons, the novel page, the
// markup layout, read marking and the dictionary words found in messages.
#pragma once

#include <cstdint>

#include "kiv.h"

namespace rovel {

struct EngineContext;

constexpr int kTextNameSize = 260;
constexpr int kTextMessageSize = 512;
constexpr int kTextVoiceSize = 32;
constexpr int kPageTextSize = 2048;
constexpr int kTipWordCount = 32;
constexpr int kTipTextSize = 255;
constexpr int kTextIconCount = 3;

// Message kinds (high half of the state word) and phases (low half).
constexpr uint32_t kKindText = 0x10000;
constexpr uint32_t kKindW = 0x20000;
constexpr uint32_t kKindA = 0x40000;
constexpr uint32_t kKindWA = 0x60000;
constexpr uint32_t kKindN = 0x80000;
constexpr uint32_t kPhaseIdle = 0;
constexpr uint32_t kPhaseTyping = 1;
constexpr uint32_t kPhaseClickWait = 2;

// Render slots of the window (fixed slot range 0) and their priorities.
constexpr int kSlotBase = 0;
constexpr int kSlotIcon0 = 1;
constexpr int kSlotMessage = 4;
constexpr int kSlotName = 5;
constexpr int kSlotPage = 6;
constexpr int kPriorityBase = 0x1307;
constexpr int kPriorityIcon0 = 0x1306;
constexpr int kPriorityText = 0x1303;
constexpr int kPriorityPreview = 0x1302;

struct NovelPage {
  int32_t x, y, width, height;
  int32_t name_line;  // the previous message had a name line
  int32_t cursor_x, cursor_y;
  int32_t icon_x, icon_y;
  char text[kPageTextSize];
};

// Per-pixel reading order and saved alpha of the message sprite's area.
// Orders are 32-bit: a large area with small lines passes 65535.
struct RevealMask {
  int32_t prepared;
  uint8_t* alpha;
  uint32_t* order;
  int32_t width;  // area width + font size, a multiple of 4
  int32_t height;
  int32_t line_height;
  int32_t initial_line_height;
};

struct TipWord {
  int32_t number;  // -1 when the tag had none
  int32_t start_x, start_y;
  int32_t end_x, bottom;  // first line
  int32_t second_x, second_top, second_end_x, second_bottom;
  int32_t font_size;
  int32_t line_height;
  uint8_t wrapped;
  char word[kTipTextSize];
  char first[kTipTextSize];
  char second[kTipTextSize];
};

struct TipTable {
  int32_t cursor;
  uint8_t display_hook;
  uint8_t after_hook;
  uint32_t display_label;
  uint32_t after_label;
  uint8_t highlight;
  uint32_t highlight_colour[2];
  int32_t changed;
  TipWord words[kTipWordCount];
};

struct TextRegion {
  int32_t initialised;
  int32_t mode;       // 0 ordinary window, 1 novel page
  int32_t icon_mode;  // 1: the icon follows the end of the text
  int32_t font_size;
  int32_t ruby_size;
  int32_t x, y;
  int32_t width, height;
  int32_t name_x, name_y;
  int32_t button_group;
  NovelPage page;
  int32_t visible;
  int32_t finish_request;
  int32_t time;
  uint32_t state;
  int32_t content;  // bit 0 a name, bit 1 a voice started
  uint32_t start;
  uint32_t duration;
  uint32_t elapsed_offset;
  int32_t advance;
  uint32_t voice_arg, name_arg, message_arg;
  int32_t end_x, end_y;
  KivTask* preview;
  KivSprite* base;
  KivSprite* message;
  KivSprite* name;
  KivSprite* page_sprite;
  KivSprite* icon[kTextIconCount];
  KivTask* icon_animation[kTextIconCount];
  int32_t icon_file[kTextIconCount];
  int32_t base_file;
  RevealMask mask;
  int32_t current_icon;
  uint32_t default_colour[2];
  uint32_t font_colour[2];
  char name_text[kTextNameSize];
  char message_text[kTextMessageSize];
  char voice_name[kTextVoiceSize];
  // Run-time state.
  int32_t message_read;  // the running message had been read before
  int32_t name_blank;    // the name sprite is known to hold nothing
  int32_t point_pushed;  // the window holds a script point (its own pop only)
  int32_t history_suspended;
  TipTable tips;
};

// ---- lifecycle ----
// Reset all: ends the preview, releases every sprite and the mask, clears
// the record (button group -1).
void text_reset(EngineContext& ctx);
// Engine release: the same, while the render list and the VM still exist.
void text_release_all(EngineContext& ctx);
// The per-frame step after the VM; 1 while the window used the frame.
int text_step(EngineContext& ctx);

// ---- for the waits, auto and skip modes ----
bool text_window_shown(EngineContext& ctx);
// wait_click -1 over a shown window: the message (or the window, when no
// message runs) ends in a click wait, and the window holds a script point
// that it releases on the click.
void text_hand_click_wait(EngineContext& ctx);
// The script's points were cleared under the window: it holds none now.
void text_forget_script_point(EngineContext& ctx);
bool text_finish_requested(EngineContext& ctx);
// A commit of the layers spends the request to cut the wait short.
void text_clear_finish_request(EngineContext& ctx);
bool text_current_read(EngineContext& ctx);
// Icon 0 click-wait, 1 skip, 2 auto.
void text_set_current_icon(EngineContext& ctx, int icon);

// ---- for the choice list ----
// The window flag of `select`: shows or hides the window as _text_show and
// text_hide do; nothing before text_init.
void text_set_shown(EngineContext& ctx, bool visible);

// ---- layout (layout.cpp) ----
struct LayoutInput {
  int wrap_width;
  int height;
  int font_size;
  int ruby_size;
  int x, y;  // start pen
  uint32_t colour, second;
  RevealMask* mask;  // its line height follows <center> and <sNN>
  TipTable* tips;    // null: dictionary words are not recorded
  // Dictionary words keep their highlight, but are not recorded (the
  // backlog's rows: the table holds the window's words).
  bool words_shown_only = false;
};
struct LayoutResult {
  int end_x, end_y;
  int advance;  // reveal units, + 64
  int bottom;   // y + line height + 2 at the end
};
// Draws marked-up Shift-JIS text into a pixel buffer (null: measures only).
LayoutResult text_layout(const char* text, const LayoutInput& in, uint32_t* pixels, int pitch, int rows);
// Copies `text` into `out` (size bytes) with "/n" replaced by the player name
// and &f[N], &m[N], &t[N] by the value in full-width digits. Tags are copied
// unchanged; the copy stops at a character boundary.
void text_expand(EngineContext& ctx, const char* text, char* out, int size);
// Bounded copy that never splits a double-byte character.
void text_copy(char* out, int size, const char* text);
// Appends with the same rule; false when it did not fit whole.
bool text_append(char* out, int size, const char* text);

// ---- reveal mask (layout.cpp) ----
bool mask_allocate(RevealMask& m, int width, int height, int line_height);
void mask_free(RevealMask& m);
// Saves the alpha of the area and hides it.
void mask_prepare(RevealMask& m, KivSprite* sprite);
// Shows every pixel whose order is below threshold - 64, a 64-pixel ramp
// before the threshold, nothing after.
void mask_reveal(RevealMask& m, KivSprite* sprite, int64_t threshold);
// Restores all saved alpha.
void mask_reveal_all(RevealMask& m, KivSprite* sprite);

}  // namespace rovel
