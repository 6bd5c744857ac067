// The engine context: the root task's data block, one region per subsystem.
// Everything of the game's state lives here; regions that reach a file are
// written field by field by their own subsystem, never as raw memory.
#pragma once

#include <cstdint>

#include "interaction/interaction.h"
#include "kiv.h"
#include "sound/sound.h"
#include "layers/layers.h"
#include "text/text.h"
#include "vm/region.h"

namespace rovel {

constexpr int kSystemBlockSize = 816;
constexpr int kSoundSettingsSize = 1008;
constexpr int kSystemMemoryWords = 1024;

// Per-player settings kept in system.dat.
struct SystemBlock {
  uint32_t script_identity;
  int32_t mosaic_all_thumbnails;
  int32_t full_screen;
  int32_t skip_unread;
  int32_t effects_enabled;
  int32_t aspect_position;
  int32_t newest_slot;
  int32_t auto_speed;
  int32_t text_speed;
  int32_t cursor_hide_time;
  int32_t window_base_override;
  int32_t window_alpha_override;
  uint8_t speaker_colours[16][48];
};
static_assert(sizeof(SystemBlock) == kSystemBlockSize);

// A table file read whole (and descrambled), from KivMemoryAlloc.
struct Table {
  uint8_t* data;
  uint32_t size;
};

constexpr int kPresetIndexSize = 2040;
constexpr int kPresetRecordsOffset = 16 + kPresetIndexSize;

struct DataRegion {
  Table files;    // File.dat
  Table texts;    // Text.dat
  Table memory;   // Mem.dat
  Table points;   // Point.dat
  Table presets;  // graphic.dat (unloaded when data is null)
};

struct ScriptRegion {
  Table code;  // Script.src
};

struct HostRegion {
  uint32_t frames;            // engine frames run since start
  KivRenderList* render_list;  // the engine's sprites, the active list
};

// Read and viewed state, kept in system.dat and access.dat.
struct AccessRegion {
  KivList* list;          // 33-byte records: name (32, NUL-padded), state
  uint8_t* image_access;  // 2 bits per file number
  uint32_t image_access_size;
  uint8_t* text_read;  // 1 bit per text id
  uint32_t text_read_size;
};

struct EngineContext {
  SystemBlock system;
  uint8_t sound_settings[kSoundSettingsSize];  // laid out by the sound channels
  int32_t system_memory[kSystemMemoryWords];   // the script's system variables
  ScriptRegion script;
  VmRegion vm;  // the script VM's state and variable areas
  DataRegion data;
  HostRegion host;
  AccessRegion access;
  SoundRegion sound;  // the script's sound channels
  InteractionRegion interaction;  // waits, auto, skip and scene skip
  LayerRegion layers;  // render slots, the layer table and faces
  TextRegion text;     // the message window
};

}  // namespace rovel
