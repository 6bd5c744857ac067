// The backlog: the last 128 messages as the message window showed them
// (speaker, text with its markup, voice), recorded by the message commands,
// kept in saves, and shown by a script-built backlog screen as a scrollable
// column of rows whose voices replay on a click.
#pragma once

#include <cstdint>

#include "common/bytes.h"
#include "kiv.h"

namespace rovel {

struct EngineContext;

constexpr int kBacklogEntryCount = 128;
constexpr int kBacklogTextSize = 255;  // at most 254 bytes and the terminator (older saves may fill it)
constexpr int kBacklogVoiceSize = 34;
constexpr size_t kBacklogEntrySize = 556;

struct BacklogEntry {
  char name[kBacklogTextSize];  // "\0\x81" at the start: a message without a name
  char message[kBacklogTextSize];
  char voice[kBacklogVoiceSize];
  int32_t jump_counter;  // hist_set_point: the script position
  int32_t jump_file;     // and the number of the last hist%07d.dat
  int32_t replay;        // the replay mark when the entry was opened
};

struct BacklogRow {
  KivSprite* name;
  KivSprite* message;
  KivSprite* voice_icon;
  KivSprite* character_icon;
  int32_t entry;
  int32_t has_voice;
};

struct BacklogRegion {
  int32_t count;  // 0-128
  BacklogEntry entries[kBacklogEntryCount];  // entry 0 is the newest
  int32_t jump_file;  // the number of the next hist%07d.dat
  int32_t replay_switch;
  int32_t replay_mark;
  // The backlog screen.
  int32_t open;
  int32_t name_offset[2], text_offset[2], voice_offset[2], icon_offset[2];
  int32_t spacing;
  uint32_t normal_colour, hover_colour;
  int32_t area[4];  // left, top, right, bottom
  int32_t total_height;
  int32_t top_limit;
  int32_t position;  // the entry shown in the bottom row
  int32_t voice_icon;
  char voice_icon_name[32];
  int32_t rows_shown;
  BacklogRow rows[kBacklogEntryCount];
  KivSprite* highlight;
  int32_t sounds[3];  // icon hover, icon click, error
  // The entry whose favourite icon was under the pointer at the last
  // update (-1 none): its hover sound plays once, when the pointer comes.
  int32_t icon_hovered;
};

// ---- recording (the message commands; nothing while recording is off) ----
void backlog_open(EngineContext& ctx);
void backlog_name(EngineContext& ctx, const char* name);  // "no name" marks none
void backlog_message(EngineContext& ctx, const char* text);
void backlog_voice(EngineContext& ctx, const char* voice);
void backlog_close(EngineContext& ctx);
// The newest entry's texts (an empty name for "no name") and its voice
// name (empty for none); false when empty.
bool backlog_newest(EngineContext& ctx, char* name, int name_size, char* message, int message_size, char* voice,
                    int voice_size);

// Reset all: the screen closes and the entries go.
void backlog_reset(EngineContext& ctx);

// The save block: the entry count, then all 128 entries as they are.
void backlog_save(EngineContext& ctx, ByteWriter& out);
bool backlog_load(EngineContext& ctx, ByteReader& in, BlockLoad mode = BlockLoad::kApply);

}  // namespace rovel
