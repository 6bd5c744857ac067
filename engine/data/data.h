// The scenario's data tables, the references into them, the archive list,
// and the player's system data and access record.
#pragma once

#include <cstddef>
#include <cstdint>

#include "format/bytecode.h"
#include "format/graphic.h"
#include "kiv.h"

namespace rovel {

struct EngineContext;

using format::kNoReference;
using format::kStringVariableBit;

constexpr uint32_t kTableHeaderSize = 16;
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

constexpr int kDataPathSize = 260;

struct DataRegion {
  char save_folder[kDataPathSize];  // where system.dat and access.dat live
  char caption[kDataPathSize];      // the game's caption, for message boxes
  Table files;    // File.dat
  Table texts;    // Text.dat
  Table memory;   // Mem.dat
  Table points;   // Point.dat
  Table presets;  // graphic.dat (unloaded when data is null)
};

struct ScriptRegion {
  Table code;  // Script.src
};

// Read and viewed state, kept in system.dat and access.dat.
struct AccessRegion {
  KivList* list;          // 33-byte records: name (32, NUL-padded), state
  uint8_t* image_access;  // 2 bits per file number
  uint32_t image_access_size;
  uint8_t* text_read;  // 1 bit per text id
  uint32_t text_read_size;
};

constexpr int kFileNameSize = 32;
constexpr int kAccessRecordSize = 33;

// ---- tables ----
// Reads a file whole through the file lookup into memory of KivMemoryAlloc.
bool read_member(const char* name, Table* out);
// Reads a table whole through the file lookup and descrambles it when its
// first byte says so. False when it is missing or shorter than its header.
bool load_table(const char* name, Table* out);
void free_table(Table* table);

int file_count(const EngineContext& ctx);
// Bisection over File.dat; -1 when the 32-byte name is not there.
int find_file_number(const EngineContext& ctx, const char* name32);
// 0 never shown, 3 shown and not yet viewed, 1 viewed.
int image_access_state(const EngineContext& ctx, int file_number);
void mark_access(EngineContext& ctx, int file_number);
// A file named by number: its File.dat record (zeroed when out of range).
void resolve_file_number(EngineContext& ctx, char* out32, int file_number, bool mark);
// A file named by text (a string variable): upper-cased, looked up and
// recorded, except web addresses, which pass untouched.
void resolve_file_name(EngineContext& ctx, char* out32, const char* text, bool mark);
// Copies the Text.dat entry at `offset` (its id, then the text) into `out`,
// never past the table's end; the rest of `out` is zero-filled.
void resolve_text_offset(const EngineContext& ctx, uint8_t* out, uint32_t offset, uint32_t size);
void mark_text_read(EngineContext& ctx, uint32_t text_id);
bool text_was_read(const EngineContext& ctx, uint32_t text_id);
// Code offset of a label; label 0 (and any label the table lacks) is 0.
uint32_t label_address(const EngineContext& ctx, uint32_t label);

// ---- display presets (graphic.dat) ----
using Preset = format::PresetRecord;
// A missing graphic.dat leaves the presets unloaded; that is no error.
void load_presets(EngineContext& ctx);
// Zero-filled and false when there is no preset of that 32-byte name.
bool find_preset(const EngineContext& ctx, const char* name32, Preset* out);
using format::kPresetAnimation;
using format::kPresetCentre;
using format::kPresetCentreToo;
using format::kPresetColour;
using format::kPresetMove;
using format::kPresetMoveToo;
using format::kPresetRenderMode;
using format::kPresetScale;
// Applies the attributes whose flags are in both the preset and `mask` to a
// sprite: render mode (stored one less), colour, scale in percent, a move by
// (x, y) and the centre offset. Copying the record into the layer and
// attaching the animation file are the layer's part. False when the preset
// has no flags, so that nothing applies.
bool apply_preset_to_sprite(KivSprite* sprite, const Preset& preset, uint32_t mask);

// ---- images ----
// Loads an image by its name without extension: "#RRGGBB…" is a sprite of
// `width` x `height` painted with that colour; any other name is tried with
// .pgd, .tga and .bmp in turn. With `info_only` (a scene skip) only the
// geometry is read (a sprite record without pixels). Null, with "sprite load error [%s]" in
// the debug log, when nothing loads.
KivSprite* load_image_by_name(EngineContext& ctx, const char* name, int width, int height, int priority,
                              bool info_only);

// The identity word of Script.src, found through the file lookup.
bool read_script_identity(uint32_t* out);

// ---- archive list ----
// Adds the data folder and the archives of entry `entry` of archive.dat as
// search folders (the last one named is searched first).
bool load_archive_list(int entry);

// ---- system data and access record (data.save_folder) ----
// Fresh system data for a first start, written at once. `room_defaults`
// fills the other rooms' parts (the sound settings) before the write.
bool system_data_create(EngineContext& ctx, void (*room_defaults)(EngineContext&));
bool system_data_load(EngineContext& ctx);
bool system_data_save(EngineContext& ctx);
// The contents of system.dat; false (and nothing changed) when the sizes it
// stores do not account for it exactly.
bool system_data_parse(const uint8_t* data, size_t size, EngineContext& ctx);
void access_list_load(EngineContext& ctx);
bool access_list_save(const EngineContext& ctx);
// Adds the records of access.dat's contents (descrambled in place).
void access_list_parse(uint8_t* data, size_t size, EngineContext& ctx);
// Adds a record unless the name is longer than 32 bytes.
bool access_list_add(EngineContext& ctx, const char* name, uint8_t state);
// The record of exactly that name, or null.
uint8_t* access_list_find(const EngineContext& ctx, const char* name);
void access_release(EngineContext& ctx);

}  // namespace rovel
