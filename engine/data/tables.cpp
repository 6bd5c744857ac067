/*
 * Loads the scenario's tables whole through the file lookup and answers the engine's lookups in
 * them. Each table starts with a 16-byte header. After it, File.dat holds 32-byte names searched
 * by bisection, Text.dat holds entries copied out by offset, Point.dat holds label addresses read
 * back from its end, and graphic.dat holds a first-byte index into preset records. Resolved file
 * numbers and text ids set the 2-bit image and 1-bit text states in ctx.access, and names missing
 * from File.dat go to the access list. load_archive_list registers the data folder and its
 * archives as search folders.
 */
#include "data/data.h"

#include "context.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "format/names.h"
#include "format/scramble.h"
#include "common/bytes.h"
#include "common/text_utils.h"

namespace rovel {
namespace {

// Reads exactly `size` bytes from a looked-up file.
bool read_exact(int fd, uint8_t* out, uint32_t size) {
  // Loops because a read may return fewer bytes than asked for; 0 or an error ends it with false.
  uint32_t done = 0;
  while (done < size) {
    const int n = KivFileRead(fd, out + done, size - done);
    if (n <= 0) return false;
    done += static_cast<uint32_t>(n);
  }
  return true;
}

// Table sizes are limited well below what an int allocation can hold.
constexpr uint32_t kMaxTableSize = 0x40000000;

}  // namespace

bool read_member(const char* name, Table* out) {
  out->data = nullptr;
  out->size = 0;
  KivFileRange range{};
  const int fd = KivFileCreate(name, &range);
  if (fd < 0) return false;
  // An empty file or one over 1 GiB is rejected, which keeps the int cast in the allocation
  // positive.
  bool ok = range.size > 0 && range.size <= kMaxTableSize;
  uint8_t* data = nullptr;
  if (ok) {
    data = static_cast<uint8_t*>(KivMemoryAlloc(static_cast<int>(range.size), 0));
    ok = data && read_exact(fd, data, range.size);
  }
  KivFileClose(fd);
  // On failure `out` stays null and zero, and any buffer already allocated is freed.
  if (!ok) {
    KivMemoryFree(data);
    return false;
  }
  out->data = data;
  out->size = range.size;
  return true;
}

bool load_table(const char* name, Table* out) {
  if (!read_member(name, out)) return false;
  if (out->size < kTableHeaderSize) {
    free_table(out);
    return false;
  }
  // A '$' first byte marks a scrambled body; the 16-byte header itself is never descrambled.
  if (out->data[0] == '$') format::descramble(out->data + kTableHeaderSize, out->size - kTableHeaderSize);
  return true;
}

void free_table(Table* table) {
  KivMemoryFree(table->data);
  table->data = nullptr;
  table->size = 0;
}

int file_count(const EngineContext& ctx) {
  const Table& t = ctx.data.files;
  // Example: a 112-byte File.dat holds (112 - 16) / 32 = 3 names. An unloaded table counts 0.
  return t.data ? static_cast<int>((t.size - kTableHeaderSize) / kFileNameSize) : 0;
}

int find_file_number(const EngineContext& ctx, const char* name32) {
  // Bisection needs the names sorted in the byte order memcmp compares. The name passed in must be
  // a full 32-byte buffer, zero-padded like the records.
  int low = 0, high = file_count(ctx) - 1;
  while (low <= high) {
    const int mid = low + (high - low) / 2;
    const uint8_t* record = ctx.data.files.data + kTableHeaderSize + static_cast<size_t>(mid) * kFileNameSize;
    const int c = std::memcmp(name32, record, kFileNameSize);
    if (c == 0) return mid;
    if (c < 0)
      high = mid - 1;
    else
      low = mid + 1;
  }
  return -1;
}

int image_access_state(const EngineContext& ctx, int k) {
  // Four 2-bit states fill each byte, lowest bits first, so file 5 is bits 2 and 3 of byte 1.
  // Numbers outside the array read as 0.
  if (k < 0 || static_cast<uint32_t>(k / 4) >= ctx.access.image_access_size) return 0;
  return (ctx.access.image_access[k / 4] >> (2 * (k % 4))) & 3;
}

void mark_access(EngineContext& ctx, int k) {
  if (k < 0 || static_cast<uint32_t>(k / 4) >= ctx.access.image_access_size) return;
  uint8_t& byte = ctx.access.image_access[k / 4];
  const int shift = 2 * (k % 4);
  // Only a state whose low bit is clear (0 or 2) becomes 3. A 1 or 3 stays as it is, so a viewed
  // file is never set back.
  if (!((byte >> shift) & 1)) byte = static_cast<uint8_t>(byte | (3 << shift));
}

void resolve_file_number(EngineContext& ctx, char* out32, int k, bool mark) {
  std::memset(out32, 0, kFileNameSize);
  // An out-of-range number leaves the zeroed name and marks nothing.
  if (k < 0 || k >= file_count(ctx)) return;
  if (mark) mark_access(ctx, k);
  std::memcpy(out32, ctx.data.files.data + kTableHeaderSize + static_cast<size_t>(k) * kFileNameSize,
              kFileNameSize);
}

void resolve_file_name(EngineContext& ctx, char* out32, const char* text, bool mark) {
  std::memset(out32, 0, kFileNameSize);
  if (!text) return;
  // At most 31 bytes are copied, so out32 keeps a terminator and a longer text is cut.
  std::strncpy(out32, text, kFileNameSize - 1);
  if (std::strncmp(out32, "http", 4) == 0) return;  // a web address: left as it is
  format::upper_in_place(out32);
  if (!mark) return;
  // A name found in File.dat sets its image state. Any other name is added to the access list
  // once, with state 3, unless the script's text was over 32 bytes.
  const int k = find_file_number(ctx, out32);
  if (k >= 0) {
    mark_access(ctx, k);
    return;
  }
  if (access_list_find(ctx, out32)) return;
  if (std::strlen(text) > kFileNameSize) {
    KivDebugPrintf(10, nullptr, "entry filename buffer over '%s'", text);
    return;
  }
  access_list_add(ctx, out32, 3);
}

void resolve_text_offset(const EngineContext& ctx, uint8_t* out, uint32_t offset, uint32_t size) {
  if (!out || size == 0) return;
  std::memset(out, 0, size);
  const Table& t = ctx.data.texts;
  if (!t.data || offset >= t.size) return;
  // Example: with a 100-byte table, offset 90 and size 32, 10 bytes are copied and the rest stays
  // zero.
  const uint32_t n = std::min(size, t.size - offset);
  std::memcpy(out, t.data + offset, n);
  // A text cut at the end of the buffer is still terminated.
  if (size > 4) out[size - 1] = 0;
}

void mark_text_read(EngineContext& ctx, uint32_t id) {
  // Ids beyond the array are ignored, and text_was_read reports them as unread.
  if (id / 8 < ctx.access.text_read_size)
    ctx.access.text_read[id / 8] |= static_cast<uint8_t>(1u << (id % 8));
}

bool text_was_read(const EngineContext& ctx, uint32_t id) {
  return id / 8 < ctx.access.text_read_size && ((ctx.access.text_read[id / 8] >> (id % 8)) & 1);
}

uint32_t label_address(const EngineContext& ctx, uint32_t label) {
  const Table& t = ctx.data.points;
  if (label == 0 || !t.data) return 0;
  // Labels are stored backwards from the end, after the header.
  if (label > (t.size - kTableHeaderSize) / 4) return 0;
  // Label n is the u32 at t.size - 4n, so label 1 is the last word. A label beyond the words after
  // the header returns 0.
  return load_u32(t.data + t.size - 4 * static_cast<size_t>(label));
}

void load_presets(EngineContext& ctx) {
  Table& t = ctx.data.presets;
  free_table(&t);
  if (!load_table("graphic.dat", &t)) return;
  if (t.size < format::kGraphicRecordsOffset) free_table(&t);  // too short to hold its index
}

bool find_preset(const EngineContext& ctx, const char* name32, Preset* out) {
  std::memset(out, 0, sizeof(*out));
  const Table& t = ctx.data.presets;
  if (!t.data) return false;
  const unsigned char first = static_cast<unsigned char>(name32[0]);
  // The index holds 255 eight-byte entries, one for each first byte 0 to 254; a name starting with
  // byte 255 has no entry.
  if (first >= 255) return false;
  const uint8_t* entry = t.data + kTableHeaderSize + first * 8;
  // Each entry holds a little-endian u16 record count and, at byte 4, where its records start
  // relative to the records area. Those records are then compared one by one on their 32-byte
  // name.
  const uint32_t count = static_cast<uint32_t>(entry[0] | entry[1] << 8);
  const uint64_t start = format::kGraphicRecordsOffset + static_cast<uint64_t>(load_u32(entry + 4));
  for (uint32_t i = 0; i < count; ++i) {
    const uint64_t at = start + static_cast<uint64_t>(i) * format::kGraphicRecordSize;
    // A record that would run past the table ends the search with false rather than reading beyond
    // it.
    if (at + format::kGraphicRecordSize > t.size) return false;
    const uint8_t* r = t.data + at;
    if (std::memcmp(r, name32, 32) != 0) continue;
    read_preset_record(r, out);
    return true;
  }
  return false;
}

bool apply_preset_to_sprite(KivSprite* sprite, const Preset& preset, uint32_t mask) {
  // A preset with flags, but none of them in `mask`, still returns true after applying nothing.
  if (!sprite || preset.flags == 0) return false;
  const uint32_t on = preset.flags & mask;
  if (on & kPresetRenderMode) KivSpriteSetRenderMode(sprite, preset.render_mode + 1);
  if (on & kPresetColour) KivSpriteSetColor(sprite, preset.colour);
  // Example: a stored scale of 150 sets 1.5.
  if (on & kPresetScale) KivSpriteSetScale(sprite, static_cast<float>(preset.scale) / 100.0f);
  // Move and centre each have two flags, and either flag applies the attribute.
  if (on & (kPresetMove | kPresetMoveToo)) {
    KivSpriteMovePos(sprite, static_cast<float>(preset.x), static_cast<float>(preset.y), 0.0f);
  }
  if (on & (kPresetCentre | kPresetCentreToo)) {
    KivSpriteSetCenterOffset(sprite, preset.centre_x, preset.centre_y);
  }
  return true;
}

bool load_archive_list(int entry) {
  KivSystemPathSet("data");
  const std::string path = std::string(KivGetFilePath()) + "/data/archive.dat";
  KivFileRange range{};
  const int fd = KivFileCreate(path.c_str(), &range);
  if (fd < 0) {
    KivMessageBox("ArchiveData Fail", "error", kKivMbOk | kKivMbIconWarning);
    return false;
  }
  std::vector<char> text;
  // The extra zero byte terminates the text. A file of 16 MiB or more leaves the vector empty and
  // fails as an allocation error.
  if (range.size < 0x1000000) text.assign(range.size + 1, 0);
  if (text.empty()) {
    KivFileClose(fd);
    KivMessageBox("ArchiveData Memory Allocate", "error", kKivMbOk | kKivMbIconWarning);
    return false;
  }
  const bool read = read_exact(fd, reinterpret_cast<uint8_t*>(text.data()), range.size);
  KivFileClose(fd);
  std::vector<char> field(text.size());
  // Field `entry` of the comma-separated text is taken, then stripped of spaces, tabs and line
  // ends before it is split at '|'.
  if (!read || text_field(field.data(), text.data(), entry, static_cast<int>(field.size()), ',') == 0) {
    KivMessageBox("ArchiveData Read Fail", "error", kKivMbOk | kKivMbIconWarning);
    return false;
  }
  text_strip(field.data(), static_cast<int>(field.size()), " \t\r\n");
  std::vector<char> name(field.size());
  // Each non-empty name becomes a search folder, then its ".pac" is opened and closed at once.
  // Empty fields are skipped, and the loop ends when text_field returns 0.
  for (int i = 0; text_field(name.data(), field.data(), i, static_cast<int>(name.size()), '|') != 0; ++i) {
    if (!name[0]) continue;
    KivSystemPathSet(name.data());
    KivFileRange ignored{};
    const int pac = KivFileCreate((std::string(name.data()) + ".pac").c_str(), &ignored);
    if (pac >= 0) KivFileClose(pac);
  }
  // Returns true even when no archive opened.
  return true;
}

}  // namespace rovel
