// A save slot (save%03d.dat, continue.dat, hist%07d.dat): the engine's
// snapshot byte for byte, little-endian, at most 1 MiB. It opens with a
// summary that save menus read without loading the game: a lock word, the
// title, the summary text and a thumbnail; then the engine's blocks.
//
//   0 lock word (0 when written; save_lock changes it in place)
//   4 title (a text reference)       8 summary text, 512 bytes, terminated
// 520 mosaic flag                  524 counter to resume at
// 528 load-after routine or -1     532 thumbnail width, 536 height
// 540 thumbnail bytes (w * h * 4)  544 capture flag
// 548 the thumbnail's pixels, rows top to bottom, then the user memory
//     (1024 words) and the blocks that follow it.
//
// The previous data (an earlier snapshot kept in memory) is packed by words:
// groups of up to eight entries, each group led by a flag byte; an entry is
// a word and, when its bit (1 << k for the k-th entry) is set, a count byte
// (1-255) of further repeats of it.
#pragma once

#include <cstddef>
#include <cstdint>

namespace rovel::format {

constexpr size_t kSnapshotCapacity = 1048576;
constexpr size_t kSlotSummarySize = 512;
constexpr size_t kSlotLockOffset = 0;
constexpr size_t kSlotTitleOffset = 4;
constexpr size_t kSlotSummaryOffset = 8;
constexpr size_t kSlotMosaicOffset = 520;
constexpr size_t kSlotCounterOffset = 524;
constexpr size_t kSlotLoadAfterOffset = 528;
constexpr size_t kSlotWidthOffset = 532;
constexpr size_t kSlotHeightOffset = 536;
constexpr size_t kSlotThumbnailSizeOffset = 540;
constexpr size_t kSlotCaptureOffset = 544;
constexpr size_t kSlotThumbnailOffset = 548;
constexpr size_t kSlotUserMemorySize = 4096;
constexpr int kDefaultThumbnailWidth = 128;
constexpr int kDefaultThumbnailHeight = 72;
// The largest thumbnail a slot may hold: its sides, and its bytes, which
// leave the rest of the snapshot room for the engine's blocks.
constexpr int kMaxThumbnailSide = 1024;
constexpr size_t kMaxThumbnailBytes = 512 * 1024;

struct SlotSummary {
  uint32_t lock;
  uint32_t title;
  char summary[kSlotSummarySize];  // terminated
  int32_t mosaic;
  uint32_t counter;
  int32_t load_after;
  int32_t width;
  int32_t height;
  uint32_t thumbnail_size;
  int32_t capture;
};

// True when the sides are both 1..kMaxThumbnailSide and the thumbnail fits
// its limit.
bool thumbnail_size_valid(int width, int height);

// Reads the summary of a slot's bytes and checks what the rest of the file
// is sized by: the thumbnail's sides and bytes (w * h * 4, inside the file),
// and room for the user memory after it. False for anything else, and for a
// file over kSnapshotCapacity.
bool read_slot_summary(const uint8_t* data, size_t size, SlotSummary* out);

// The offset of user-memory word n of a slot whose summary was read, or 0
// when n is outside 0-1023.
size_t slot_user_memory_offset(const SlotSummary& s, int n);

// Packs `size` bytes (a multiple of 4) into `out`; the packed size, or 0
// when it would not fit in `capacity`.
size_t pack_words(const uint8_t* in, size_t size, uint8_t* out, size_t capacity);
// Unpacks exactly `size` bytes; false when the packed data is cut short,
// holds more than `size` bytes or has bytes left over.
bool unpack_words(const uint8_t* in, size_t packed, uint8_t* out, size_t size);

}  // namespace rovel::format
