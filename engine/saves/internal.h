// Inside the save room: its buffers and the slot files.
#pragma once

#include <cstdint>
#include <ctime>
#include <string>
#include <vector>

#include "common/bytes.h"
#include "context.h"
#include "saves/saves.h"

namespace rovel {

struct SaveBuffers {
  ByteWriter snapshot;           // the last save point, or the slot loaded last
  std::vector<uint8_t> previous;  // packed, kSnapshotCapacity bytes
  std::vector<uint32_t> thumbnail;  // thumbnail_width * thumbnail_height
};

inline SaveRegion& save_region(EngineContext& ctx) { return ctx.saves; }

// "save%03d.dat", or "continue.dat" for slot -1; empty outside -1..999.
std::string slot_file_name(int slot);
std::string slot_path(EngineContext& ctx, int slot);
bool slot_in_range(int slot);

// Reads a whole slot file; false when it is missing, unreadable or larger
// than a snapshot.
bool read_slot_file(const std::string& path, std::vector<uint8_t>* out);
// The slot file's last write time, local.
bool slot_time(const std::string& path, std::tm* out);

// The file operations of the slot commands; each keeps a slot's data whole
// whatever fails on the way.
FileWrite write_slot_file(const std::string& path, const std::string& bytes);
// Swaps two slots' files (to's file goes to from's name); true when every
// rename succeeded. A slot that is missing leaves the other moved alone.
bool move_slot_files(EngineContext& ctx, int from, int to);
// Copies a slot over another, keeping its dates.
bool copy_slot_file(EngineContext& ctx, int to, int from);
// The lock word in place, keeping the file's dates; false when the file
// cannot be opened.
bool write_slot_lock(const std::string& path, uint32_t value);

// The summary and the engine's blocks, walked in the file's order: written
// from the engine, or read back (checked only, or made the running state).
void snapshot_write(EngineContext& ctx);
// A refused block is logged at level 0 as "REFUSAL [NAME block at N]".
bool snapshot_read(EngineContext& ctx, const uint8_t* data, size_t size, BlockLoad mode,
                   const char* refusal = "load error");
// The thumbnail buffer at the region's size (its pixels zeroed when it grows).
bool thumbnail_resize(EngineContext& ctx, int width, int height);
// Takes the thumbnail from the screen, mosaicked when asked for.
void thumbnail_capture(EngineContext& ctx);

}  // namespace rovel
