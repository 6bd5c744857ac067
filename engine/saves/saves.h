// Save slots: the snapshot of the whole engine taken at every save point,
// the slot files written from it and read back into it, the previous data
// (an earlier snapshot kept packed in memory), and the save menus' readers
// of slot files (thumbnail, title, summary, dates).
#pragma once

#include <cstdint>

#include "format/savefile.h"

namespace rovel {

struct EngineContext;
struct SaveBuffers;  // the snapshot, the previous data and the thumbnail

constexpr int kSaveSlotCount = 1000;  // save000.dat - save999.dat
constexpr int kContinueSlot = -1;     // continue.dat
constexpr int kPreviousSlot = 1000;   // load 1000: the previous data
constexpr int kSummarySize = static_cast<int>(format::kSlotSummarySize);
constexpr uint32_t kNoLoadAfter = 0xFFFFFFFFu;

struct SaveRegion {
  SaveBuffers* buffers;  // null until saves_initialise
  int32_t mosaic;        // save_thumbnail_mosaic_set
  int32_t thumbnail_width;
  int32_t thumbnail_height;
  int32_t capture;   // 1: the thumbnail is taken from the screen at each save point
  uint32_t counter;  // where the snapshot resumes
  uint32_t title;    // text reference
  int32_t font_size;  // the save texts' font; -1 = as the current font
  int32_t font_type;
  int32_t font_effect;
  int32_t font_colour_set;
  uint32_t font_colour[2];
  uint32_t load_after;  // code offset, kNoLoadAfter = none
  int32_t valid;        // a snapshot was taken since the last reset
  int32_t refused;      // the last save point failed the loader's check
  int32_t point_lock;   // save_point_lock
  int32_t previous_size;  // bytes of the previous snapshot, 0 = none
  int32_t previous_packed;
  int32_t text_width;  // save_set_text_rect
  int32_t text_height;
  char summary[kSummarySize];
};

// Engine initialisation: both snapshot buffers and the thumbnail. False
// (with "saveload initialize error") when they cannot be had.
bool saves_initialise(EngineContext& ctx);
void saves_release(EngineContext& ctx);
// Reset all: no load-after routine, no snapshot, save points unlocked,
// thumbnails from the screen.
void saves_reset(EngineContext& ctx);

// A save point at `counter`: the whole engine into the snapshot. Nothing
// while a scene skip runs, nor while save points are locked unless
// `even_locked` (the end of a scene skip, which rebuilds the game from it).
void save_point(EngineContext& ctx, uint32_t counter, bool even_locked = false);
// The summary text shown by save menus (the current message).
void save_set_summary(EngineContext& ctx, const char* text);
// Packs the snapshot into the previous data.
void save_copy_to_previous(EngineContext& ctx);
// Rebuilds the engine from the snapshot taken last: reset all, every block,
// the 100 ms button pause, then the load-after routine or a yield. False,
// with nothing changed, when there is no snapshot.
bool save_restore_snapshot(EngineContext& ctx);
// Loads a slot (0-999, -1 continue.dat, 1000 the previous data): the file is
// read and checked whole before anything of the running game changes.
bool save_load_slot(EngineContext& ctx, int slot);
// Writes the snapshot to a slot; false when nothing was written.
bool save_write_slot(EngineContext& ctx, int slot, bool newest);
// Checks a slot file's bytes as a load does, changing nothing.
bool save_slot_valid(EngineContext& ctx, const uint8_t* data, size_t size);

}  // namespace rovel
