// What the message window's files share: the message flow, visibility and
// the places where subsystems that are not built yet will plug in.
#pragma once

#include <cstdint>

#include "text/text.h"

namespace rovel {

struct EngineContext;

TextRegion& text_region(EngineContext& ctx);
// Every command but text_init: false (and the error line) before text_init.
bool text_ready(EngineContext& ctx, const char* command);

// A message command of `kind` with its operands (time 0 for those without).
int text_message(EngineContext& ctx, uint32_t kind, uint32_t voice, uint32_t name, uint32_t message,
                 int32_t time);
// text_cat: appends to the running message.
int text_append_message(EngineContext& ctx, uint32_t voice, uint32_t name, uint32_t message, int32_t time);
void text_show(EngineContext& ctx, bool visible);
void text_place_icons(EngineContext& ctx);
void text_clear_all(EngineContext& ctx);
void text_redraw_all(EngineContext& ctx);
void text_set_mode(EngineContext& ctx, int mode);
bool text_create(EngineContext& ctx, int font, int x, int y, int width, int height, int name_x, int name_y,
                 int ruby);
// Loads the base (target 0) or an icon (1-3) into its slot.
bool text_load_image(EngineContext& ctx, int target, uint32_t file, int x, int y);
// The sprite of text_set_rect's target 0-3.
KivSprite* text_target_sprite(EngineContext& ctx, int target);
void text_voice_replay(EngineContext& ctx, int loop);

// The speaker colours kept for `name`; false (and the colours untouched)
// when it has none.
bool text_speaker_colours(EngineContext& ctx, const char* name, uint32_t* colour, uint32_t* second);

// The backlog's newest entry laid out whole in the window again (a loaded
// game shows the message it was saved at).
void text_show_newest_entry(EngineContext& ctx);

// ---- the preview of text speed (preview.cpp) ----
bool preview_start(EngineContext& ctx, const char* text, int x, int y, int width, int height);
void preview_release(EngineContext& ctx);
void preview_clear_alpha(EngineContext& ctx);

// The player name, as a message shows it for "/n".
const char* text_player_name(EngineContext& ctx);
// The backlog's entries: open, name, message, voice, close.
void text_history_begin(EngineContext& ctx);
void text_history_name(EngineContext& ctx, const char* name);
void text_history_message(EngineContext& ctx, const char* message);
void text_history_voice(EngineContext& ctx, const char* voice);
void text_history_end(EngineContext& ctx);
// The save point of a message command, taken before it pops its operands so
// that a loaded game runs the command again; and the save menus' summary.
void text_record_save_point(EngineContext& ctx);
void text_save_summary(EngineContext& ctx, const char* message);

}  // namespace rovel
