/*
 * Converts one 132-byte display-preset record of graphic.dat between its little-endian bytes and a
 * PresetRecord. Reading and writing both walk the same field list in each_field: one callback
 * copies character arrays and one handles 32-bit words. The byte layout is therefore stated once,
 * and the reader and the writer cannot disagree on field order.
 */
#include "format/graphic.h"

#include <cstring>
#include <type_traits>

namespace rovel::format {
namespace {

// One list of the record's fields serves the reader and the writer.
template <typename Record, typename Bytes, typename Word>
void each_field(Record& r, Bytes&& bytes, Word&& word) {
  // The order here is the order in the file: 32 + 4 + 32 + 36 bytes, then seven words, which makes
  // the 132 bytes.
  bytes(r.name, sizeof(r.name));
  word(r.flags);
  bytes(r.file, sizeof(r.file));
  bytes(r.animation, sizeof(r.animation));
  word(r.render_mode);
  word(r.x);
  word(r.y);
  word(r.scale);
  word(r.colour);
  word(r.centre_x);
  word(r.centre_y);
}

}  // namespace

void read_preset_record(const uint8_t* record, PresetRecord* out) {
  const uint8_t* p = record;
  each_field(
      *out,
      [&p](char* field, size_t n) {
        std::memcpy(field, p, n);
        p += n;
      },
      [&p](auto& field) {
        // Assembles the word least significant byte first, then converts it to the field's own
        // type, so signed fields take the stored bit pattern.
        const uint32_t v = static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
                           static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24;
        field = static_cast<std::remove_reference_t<decltype(field)>>(v);
        p += 4;
      });
  // Names are used as C strings further on.
  out->file[sizeof(out->file) - 1] = 0;
  out->animation[sizeof(out->animation) - 1] = 0;
}

void write_preset_record(const PresetRecord& record, uint8_t* out) {
  uint8_t* p = out;
  each_field(
      record,
      [&p](const char* field, size_t n) {
        std::memcpy(p, field, n);
        p += n;
      },
      [&p](auto field) {
        const uint32_t v = static_cast<uint32_t>(field);
        for (int i = 0; i < 4; ++i) *p++ = static_cast<uint8_t>(v >> (8 * i));
      });
}

}  // namespace rovel::format
