// graphic.dat: display presets by image name. After the table header comes
// an index of 255 entries of 8 bytes, one per first byte of a name (the
// record count in the low 16 bits of the first word, the byte offset of the
// group's first record from the records' start in the second), then the
// 132-byte records, sorted by name within each group.
#pragma once

#include <cstddef>
#include <cstdint>

namespace rovel::format {

constexpr uint32_t kGraphicBuckets = 255;
constexpr uint32_t kGraphicIndexOffset = 16;  // right after the table header
constexpr uint32_t kGraphicRecordsOffset = kGraphicIndexOffset + kGraphicBuckets * 8;  // 2056
constexpr uint32_t kGraphicRecordSize = 132;
constexpr size_t kGraphicMaxFile = 31;  // replacement image name, 32 bytes
constexpr size_t kGraphicMaxAni = 35;   // animation name, 36 bytes

// The attributes a record applies, by flag. Each of the centre and the move
// has two flags that mean the same.
constexpr uint32_t kPresetRenderMode = 0x2000;
constexpr uint32_t kPresetAnimation = 0x4000;
constexpr uint32_t kPresetCentre = 0x8000;
constexpr uint32_t kPresetCentreToo = 0x10000;
constexpr uint32_t kPresetMove = 0x20000;
constexpr uint32_t kPresetMoveToo = 0x40000;
constexpr uint32_t kPresetColour = 0x80000;
constexpr uint32_t kPresetScale = 0x100000;

// One record, field by field as the file holds it (little-endian words).
struct PresetRecord {
  char name[32];  // zero-padded
  uint32_t flags;
  char file[32];       // image to load instead
  char animation[36];  // animation script to attach, without ".ani"
  int32_t render_mode;  // stored one less than the sprite's mode
  int32_t x;
  int32_t y;
  int32_t scale;    // percent
  uint32_t colour;  // ARGB
  int32_t centre_x;
  int32_t centre_y;
};

// Reads the kGraphicRecordSize bytes at `record`. The file and animation
// names always end in a 0, whatever the file holds.
void read_preset_record(const uint8_t* record, PresetRecord* out);
// Writes kGraphicRecordSize bytes to `out`.
void write_preset_record(const PresetRecord& record, uint8_t* out);

}  // namespace rovel::format
