// The scenario's data tables (File.dat, Text.dat, Mem.dat, Point.dat,
// graphic.dat), the access record (access.dat) and the archive list
// (archive.dat): writers for the content tools and test fixtures, and
// checking readers for dumps. Everything is little-endian and works on byte
// buffers held in std::string.
//
// Every table starts with a 16-byte header: byte 0 is '$' when the bytes from
// offset 16 on are scrambled ('-' in plain files we write); bytes 1-11 hold
// our tag ("FILE", "TEXT", ...) followed by a format version byte and zeros;
// bytes 12-15 are the entry count (names in File.dat, text ids in Text.dat,
// 0 elsewhere). The runtime reads only byte 0 and the count.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "format/graphic.h"

namespace rovel::format {

constexpr uint32_t kTableHeaderSize = 16;
constexpr uint8_t kTableVersion = 1;
constexpr char kTableScrambledMark = '$';
constexpr char kTablePlainMark = '-';

// A name record of File.dat and graphic.dat: zero-padded, with room for the
// terminating zero.
constexpr uint32_t kTableNameSize = 32;
constexpr size_t kTableMaxName = kTableNameSize - 1;

constexpr uint32_t kAccessRecordSize = 33;
constexpr size_t kAccessMaxName = 32;  // a full 32-byte name has no terminator

enum class TableKind { kFile, kText, kMem, kPoint, kGraphic };

// "FILE", "TEXT", "MEM", "POINT", "GRAPHIC".
const char* table_tag(TableKind kind);
// The kind a header tag names; false for a tag we did not write.
bool table_kind_from_tag(const std::string& tag, TableKind* out);

struct TableHeader {
  bool scrambled = false;
  std::string tag;  // the leading A-Z run of bytes 1-11; empty for foreign files
  uint8_t version = 0;
  uint32_t count = 0;
};

std::string table_header(TableKind kind, uint32_t count, bool scrambled);
bool read_table_header(const std::string& table, TableHeader* out, std::string* error);

// Scrambles the body (offset 16 on) and sets the '$' mark; descrambling
// clears it to '-'. Fail on a buffer shorter than a header, or one already
// in the requested state.
bool scramble_table(std::string* table, std::string* error);
bool descramble_table(std::string* table, std::string* error);
// access.dat has no header: the whole file is scrambled.
void scramble_access(std::string* file);
void descramble_access(std::string* file);

// A name as File.dat and graphic.dat store it: the extension (from the last
// '.') dropped and letters upper-cased by the rule of names.h.
std::string table_name(const std::string& name);

// File.dat. Record 0 is always the empty name, so file number 0 never names
// a file; the writer adds it. The names follow in ascending byte order. Fails
// on an empty name, one longer than 31 bytes, or two equal after
// table_name().
bool write_file_table(const std::vector<std::string>& names, bool scrambled, std::string* out,
                      std::string* error);
// Every record in file order (record 0 included), as stored.
bool read_file_table(const std::string& table, std::vector<std::string>* names, std::string* error);

// Text.dat. Ids must be dense: every id below the largest is used (an id
// may be shared by several entries); the header count is the largest id + 1.
struct TextEntry {
  uint32_t id = 0;
  std::string text;  // Shift-JIS, without a zero byte
};
// Entries are written in the given order; offsets receives each entry's
// byte offset from the start of the file, which is the scenario's reference
// to it.
bool write_text_table(const std::vector<TextEntry>& entries, bool scrambled, std::string* out,
                      std::vector<uint32_t>* offsets, std::string* error);
struct TextEntryAt {
  uint32_t offset = 0;
  uint32_t id = 0;
  std::string text;
};
bool read_text_table(const std::string& table, uint32_t* count, std::vector<TextEntryAt>* entries,
                     std::string* error);

// Mem.dat: word k of table memory at offset 16 + 4k.
std::string write_mem_table(const std::vector<uint32_t>& words, bool scrambled);
bool read_mem_table(const std::string& table, std::vector<uint32_t>* words, std::string* error);

// Point.dat: labels[n - 1] is the code offset of label n, stored at
// file size - 4n (so the words after the header run from label N down to
// label 1).
std::string write_point_table(const std::vector<uint32_t>& labels, bool scrambled);
bool read_point_table(const std::string& table, std::vector<uint32_t>* labels, std::string* error);

// One 132-byte graphic.dat record.
struct GraphicPreset {
  std::string name;  // image name; stored through table_name()
  uint32_t flags = 0;
  std::string file;  // image to load instead, at most 31 bytes
  std::string ani;   // animation to attach, without ".ani", at most 35 bytes
  int32_t render_mode = 0;
  int32_t x = 0;
  int32_t y = 0;
  int32_t scale = 0;    // percent
  uint32_t colour = 0;  // ARGB
  int32_t centre_x = 0;
  int32_t centre_y = 0;
};
// Records are grouped by the first byte of their name (sorted by name within
// a group) behind a 255-entry index. Fails on an empty, too long or repeated
// name, or one whose first byte is 0x80 or above (such names have no index
// entry and could never be found), and on too long file or ani names.
bool write_graphic_table(const std::vector<GraphicPreset>& presets, bool scrambled, std::string* out,
                         std::string* error);
// The records as the runtime's lookup sees them, in index order.
bool read_graphic_table(const std::string& table, std::vector<GraphicPreset>* presets, std::string* error);

// access.dat: 33-byte records (32-byte zero-padded name, state byte), all of
// the file scrambled when `scrambled` (the runtime always expects it).
struct AccessRecord {
  std::string name;  // at most 32 bytes
  uint8_t state = 0;
};
bool write_access(const std::vector<AccessRecord>& records, bool scrambled, std::string* out,
                  std::string* error);
bool read_access(const std::string& file, bool scrambled, std::vector<AccessRecord>* records,
                 std::string* error);

// archive.dat: entry n is the archive set of system path set n; entries are
// separated by ',', archive base names within an entry by '|'. Fails on a
// name holding a separator or a blank (the reader strips blanks).
bool write_archive_list(const std::vector<std::vector<std::string>>& entries, std::string* out,
                        std::string* error);

}  // namespace rovel::format
