// The scenario's data tables, the references into them, the archive list,
// and the player's system data and access record.
#pragma once

#include <cstddef>
#include <cstdint>

#include "host/context.h"

namespace rovel {

constexpr uint32_t kTableHeaderSize = 16;
constexpr uint32_t kNoReference = 0x0FFFFFFF;
constexpr uint32_t kStringVariableBit = 0x10000000;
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
struct Preset {
  char name[32];
  uint32_t flags;
  char file[32];
  char animation[36];
  int32_t render_mode;
  int32_t x;
  int32_t y;
  int32_t scale;
  uint32_t colour;
  int32_t centre_x;
  int32_t centre_y;
};
constexpr int kPresetRecordSize = 132;
// A missing graphic.dat leaves the presets unloaded; that is no error.
void load_presets(EngineContext& ctx);
// Zero-filled and false when there is no preset of that 32-byte name.
bool find_preset(const EngineContext& ctx, const char* name32, Preset* out);
// One 132-byte record, as graphic.dat and the saves keep it; the file and
// animation names always end in a 0.
void read_preset_record(const uint8_t* record, Preset* out);
// Preset flags that apply_preset_to_sprite acts on.
constexpr uint32_t kPresetRenderMode = 0x2000;
constexpr uint32_t kPresetAnimation = 0x4000;
constexpr uint32_t kPresetCentreX = 0x8000;
constexpr uint32_t kPresetCentreY = 0x10000;
constexpr uint32_t kPresetMoveX = 0x20000;
constexpr uint32_t kPresetMoveY = 0x40000;
constexpr uint32_t kPresetColour = 0x80000;
constexpr uint32_t kPresetScale = 0x100000;
// Applies the attributes whose flags are in both the preset and `mask` to a
// sprite: render mode (stored one less), colour, scale in percent, a move by
// (x, y) and the centre offset. Copying the record into the layer and
// attaching the animation file are the layer's part. False when the preset
// has no flags, so that nothing applies.
bool apply_preset_to_sprite(KivSprite* sprite, const Preset& preset, uint32_t mask);

// ---- images ----
// Loads an image by its name without extension: "#RRGGBB…" is a sprite of
// `width` x `height` painted with that colour; any other name is tried with
// .pgd, .tga and .bmp in turn. During a scene skip only the geometry is read
// (a sprite record without pixels). Null, with "sprite load error [%s]" in
// the debug log, when nothing loads.
KivSprite* load_image_by_name(EngineContext& ctx, const char* name, int width, int height, int priority);

// The identity word of Script.src, found through the file lookup.
bool read_script_identity(uint32_t* out);

// ---- archive list ----
// Adds the data folder and the archives of entry `entry` of archive.dat as
// search folders (the last one named is searched first).
bool load_archive_list(int entry);

// ---- system data and access record (save folder) ----
bool system_data_create(EngineContext& ctx);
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

// ---- the engine as a whole (root task) ----
bool engine_initialise(EngineContext& ctx);
void engine_release(EngineContext& ctx);

}  // namespace rovel
