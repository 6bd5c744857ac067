#include "format/tables.h"

#include <algorithm>
#include <cstring>
#include <set>

#include "format/names.h"
#include "format/scramble.h"

namespace rovel::format {
namespace {

constexpr uint64_t kMaxFileSize = 0xFFFFFFFFu;

void put_u32(std::string& s, size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) s[at + i] = static_cast<char>(v >> (8 * i));
}

void append_u32(std::string& s, uint32_t v) {
  s.resize(s.size() + 4);
  put_u32(s, s.size() - 4, v);
}

uint32_t get_u32(const std::string& s, size_t at) {
  uint32_t v = 0;
  for (int i = 0; i < 4; ++i) v |= static_cast<uint32_t>(static_cast<unsigned char>(s[at + i])) << (8 * i);
  return v;
}

uint16_t get_u16(const std::string& s, size_t at) {
  return static_cast<uint16_t>(static_cast<unsigned char>(s[at]) | static_cast<unsigned char>(s[at + 1])
                                                                       << 8);
}

// A fixed-size, zero-padded field; the caller has checked the length.
void append_field(std::string& s, const std::string& text, size_t size) {
  s += text;
  s.append(size - text.size(), '\0');
}

std::string field(const std::string& s, size_t at, size_t size) {
  return std::string(s.data() + at, strnlen(s.data() + at, size));
}

std::string at_text(uint64_t at) { return "at offset " + std::to_string(at); }

// The header and, when it is marked, a descrambled copy of the table.
bool plain_table(const std::string& table, TableHeader* header, std::string* plain, std::string* error) {
  if (!read_table_header(table, header, error)) return false;
  *plain = table;
  if (header->scrambled) {
    descramble(reinterpret_cast<uint8_t*>(plain->data()) + kTableHeaderSize,
               plain->size() - kTableHeaderSize);
  }
  return true;
}

// The checks shared by the name records of File.dat and graphic.dat.
bool check_table_name(const std::string& given, const std::string& name, std::string* error) {
  if (name.empty()) {
    *error = "empty name: '" + given + "'";
    return false;
  }
  if (name.size() > kTableMaxName) {
    *error = "name longer than 31 bytes: '" + given + "'";
    return false;
  }
  if (name.find('\0') != std::string::npos) {
    *error = "name holds a zero byte: '" + given + "'";
    return false;
  }
  return true;
}

std::string padded_name(const std::string& name) {
  std::string key = name;
  key.resize(kTableNameSize, '\0');
  return key;
}

bool name_less(const std::string& a, const std::string& b) {
  return std::memcmp(a.data(), b.data(), kTableNameSize) < 0;
}

}  // namespace

const char* table_tag(TableKind kind) {
  switch (kind) {
    case TableKind::kFile:
      return "FILE";
    case TableKind::kText:
      return "TEXT";
    case TableKind::kMem:
      return "MEM";
    case TableKind::kPoint:
      return "POINT";
    case TableKind::kGraphic:
      return "GRAPHIC";
  }
  return "";
}

bool table_kind_from_tag(const std::string& tag, TableKind* out) {
  for (TableKind kind :
       {TableKind::kFile, TableKind::kText, TableKind::kMem, TableKind::kPoint, TableKind::kGraphic}) {
    if (tag == table_tag(kind)) {
      *out = kind;
      return true;
    }
  }
  return false;
}

std::string table_header(TableKind kind, uint32_t count, bool scrambled) {
  std::string header(kTableHeaderSize, '\0');
  header[0] = scrambled ? kTableScrambledMark : kTablePlainMark;
  const std::string tag = table_tag(kind);
  std::memcpy(header.data() + 1, tag.data(), tag.size());
  header[1 + tag.size()] = static_cast<char>(kTableVersion);
  put_u32(header, 12, count);
  return header;
}

bool read_table_header(const std::string& table, TableHeader* out, std::string* error) {
  if (table.size() < kTableHeaderSize) {
    *error = "shorter than the 16-byte table header";
    return false;
  }
  TableHeader h;
  h.scrambled = table[0] == kTableScrambledMark;
  size_t i = 1;
  while (i < 12 && table[i] >= 'A' && table[i] <= 'Z') ++i;
  h.tag = table.substr(1, i - 1);
  h.version = i < 12 ? static_cast<uint8_t>(table[i]) : 0;
  h.count = get_u32(table, 12);
  *out = std::move(h);
  return true;
}

bool scramble_table(std::string* table, std::string* error) {
  if (table->size() < kTableHeaderSize) {
    *error = "shorter than the 16-byte table header";
    return false;
  }
  if ((*table)[0] == kTableScrambledMark) {
    *error = "already scrambled";
    return false;
  }
  scramble(reinterpret_cast<uint8_t*>(table->data()) + kTableHeaderSize, table->size() - kTableHeaderSize);
  (*table)[0] = kTableScrambledMark;
  return true;
}

bool descramble_table(std::string* table, std::string* error) {
  if (table->size() < kTableHeaderSize) {
    *error = "shorter than the 16-byte table header";
    return false;
  }
  if ((*table)[0] != kTableScrambledMark) {
    *error = "not scrambled";
    return false;
  }
  descramble(reinterpret_cast<uint8_t*>(table->data()) + kTableHeaderSize, table->size() - kTableHeaderSize);
  (*table)[0] = kTablePlainMark;
  return true;
}

void scramble_access(std::string* file) { scramble(reinterpret_cast<uint8_t*>(file->data()), file->size()); }

void descramble_access(std::string* file) {
  descramble(reinterpret_cast<uint8_t*>(file->data()), file->size());
}

std::string table_name(const std::string& name) {
  std::string n = upper(name);
  size_t dot = std::string::npos;
  for (size_t i = 0; i < n.size(); ++i) {
    const unsigned char c = static_cast<unsigned char>(n[i]);
    if (c >= 0x80) {
      ++i;  // the second byte of a double-byte character is never a '.'
    } else if (c == '.') {
      dot = i;
    }
  }
  if (dot != std::string::npos) n.resize(dot);
  return n;
}

// ---------------------------------------------------------------- File.dat

bool write_file_table(const std::vector<std::string>& names, bool scrambled, std::string* out,
                      std::string* error) {
  std::vector<std::string> keys;
  keys.reserve(names.size());
  for (const std::string& given : names) {
    if (given.empty()) {
      *error = "empty file name";  // number 0 is the empty name already
      return false;
    }
    const std::string name = table_name(given);
    if (!check_table_name(given, name, error)) return false;
    keys.push_back(padded_name(name));
  }
  std::sort(keys.begin(), keys.end(), name_less);
  for (size_t i = 1; i < keys.size(); ++i) {
    if (keys[i] == keys[i - 1]) {
      *error = "file name listed twice: '" + std::string(keys[i].c_str()) + "'";
      return false;
    }
  }
  const uint64_t records = keys.size() + 1;
  if (kTableHeaderSize + records * kTableNameSize > kMaxFileSize) {
    *error = "too many file names";
    return false;
  }
  std::string table = table_header(TableKind::kFile, static_cast<uint32_t>(records), false);
  table.reserve(kTableHeaderSize + records * kTableNameSize);
  table.append(kTableNameSize, '\0');  // file number 0 names no file
  for (const std::string& key : keys) table += key;
  if (scrambled && !scramble_table(&table, error)) return false;
  *out = std::move(table);
  return true;
}

bool read_file_table(const std::string& table, std::vector<std::string>* names, std::string* error) {
  TableHeader header;
  std::string plain;
  if (!plain_table(table, &header, &plain, error)) return false;
  const size_t body = plain.size() - kTableHeaderSize;
  if (body % kTableNameSize != 0) {
    *error = "records are not whole 32-byte names";
    return false;
  }
  const uint64_t records = body / kTableNameSize;
  if (header.count != records) {
    *error =
        "header counts " + std::to_string(header.count) + " names, the file holds " + std::to_string(records);
    return false;
  }
  std::vector<std::string> result;
  result.reserve(records);
  for (uint64_t i = 0; i < records; ++i) {
    result.push_back(field(plain, kTableHeaderSize + i * kTableNameSize, kTableNameSize));
  }
  *names = std::move(result);
  return true;
}

// ---------------------------------------------------------------- Text.dat

bool write_text_table(const std::vector<TextEntry>& entries, bool scrambled, std::string* out,
                      std::vector<uint32_t>* offsets, std::string* error) {
  uint64_t count = 0;
  for (const TextEntry& e : entries) {
    if (e.text.find('\0') != std::string::npos) {
      *error = "text " + std::to_string(e.id) + " holds a zero byte";
      return false;
    }
    count = std::max<uint64_t>(count, static_cast<uint64_t>(e.id) + 1);
  }
  // Dense ids cannot outnumber the entries; this also bounds the check below.
  if (count > entries.size()) {
    *error = "text ids leave gaps: the largest is " + std::to_string(count - 1) + " for " +
             std::to_string(entries.size()) + " entries";
    return false;
  }
  std::vector<bool> used(count, false);
  for (const TextEntry& e : entries) used[e.id] = true;
  const auto gap = std::find(used.begin(), used.end(), false);
  if (gap != used.end()) {
    *error = "text id " + std::to_string(gap - used.begin()) + " is not used";
    return false;
  }
  std::string table = table_header(TableKind::kText, static_cast<uint32_t>(count), false);
  std::vector<uint32_t> at;
  at.reserve(entries.size());
  for (const TextEntry& e : entries) {
    if (table.size() + 4 + e.text.size() + 1 > kMaxFileSize) {
      *error = "text table would exceed 4 GiB";
      return false;
    }
    at.push_back(static_cast<uint32_t>(table.size()));
    append_u32(table, e.id);
    table += e.text;
    table += '\0';
  }
  if (scrambled && !scramble_table(&table, error)) return false;
  *out = std::move(table);
  if (offsets) *offsets = std::move(at);
  return true;
}

bool read_text_table(const std::string& table, uint32_t* count, std::vector<TextEntryAt>* entries,
                     std::string* error) {
  TableHeader header;
  std::string plain;
  if (!plain_table(table, &header, &plain, error)) return false;
  std::vector<TextEntryAt> result;
  size_t at = kTableHeaderSize;
  while (at < plain.size()) {
    if (plain.size() - at < 4) {
      *error = "entry " + at_text(at) + " is cut short in its id";
      return false;
    }
    TextEntryAt e;
    e.offset = static_cast<uint32_t>(at);
    e.id = get_u32(plain, at);
    if (e.id >= header.count) {
      *error = "entry " + at_text(at) + " has text id " + std::to_string(e.id) + ", not below the count " +
               std::to_string(header.count);
      return false;
    }
    const size_t text = at + 4;
    const void* end = std::memchr(plain.data() + text, '\0', plain.size() - text);
    if (!end) {
      *error = "entry " + at_text(at) + " has no terminating zero";
      return false;
    }
    const size_t length = static_cast<const char*>(end) - (plain.data() + text);
    e.text.assign(plain.data() + text, length);
    result.push_back(std::move(e));
    at = text + length + 1;
  }
  *count = header.count;
  *entries = std::move(result);
  return true;
}

// ---------------------------------------------------------- Mem.dat, Point.dat

std::string write_mem_table(const std::vector<uint32_t>& words, bool scrambled) {
  std::string table = table_header(TableKind::kMem, 0, false);
  table.reserve(kTableHeaderSize + words.size() * 4);
  for (uint32_t w : words) append_u32(table, w);
  std::string ignored;
  if (scrambled) scramble_table(&table, &ignored);
  return table;
}

bool read_mem_table(const std::string& table, std::vector<uint32_t>* words, std::string* error) {
  TableHeader header;
  std::string plain;
  if (!plain_table(table, &header, &plain, error)) return false;
  if ((plain.size() - kTableHeaderSize) % 4 != 0) {
    *error = "body is not whole 32-bit words";
    return false;
  }
  std::vector<uint32_t> result;
  result.reserve((plain.size() - kTableHeaderSize) / 4);
  for (size_t at = kTableHeaderSize; at < plain.size(); at += 4) result.push_back(get_u32(plain, at));
  *words = std::move(result);
  return true;
}

std::string write_point_table(const std::vector<uint32_t>& labels, bool scrambled) {
  std::string table = table_header(TableKind::kPoint, 0, false);
  table.reserve(kTableHeaderSize + labels.size() * 4);
  for (auto it = labels.rbegin(); it != labels.rend(); ++it) append_u32(table, *it);
  std::string ignored;
  if (scrambled) scramble_table(&table, &ignored);
  return table;
}

bool read_point_table(const std::string& table, std::vector<uint32_t>* labels, std::string* error) {
  TableHeader header;
  std::string plain;
  if (!plain_table(table, &header, &plain, error)) return false;
  if ((plain.size() - kTableHeaderSize) % 4 != 0) {
    *error = "body is not whole 32-bit words";
    return false;
  }
  const size_t n = (plain.size() - kTableHeaderSize) / 4;
  std::vector<uint32_t> result(n);
  for (size_t label = 1; label <= n; ++label) result[label - 1] = get_u32(plain, plain.size() - 4 * label);
  *labels = std::move(result);
  return true;
}

// ------------------------------------------------------------- graphic.dat

bool write_graphic_table(const std::vector<GraphicPreset>& presets, bool scrambled, std::string* out,
                         std::string* error) {
  struct Item {
    std::string key;
    const GraphicPreset* preset;
  };
  std::vector<Item> items;
  items.reserve(presets.size());
  for (const GraphicPreset& p : presets) {
    const std::string name = table_name(p.name);
    if (!check_table_name(p.name, name, error)) return false;
    if (static_cast<unsigned char>(name[0]) >= 0x80) {
      *error = "preset name starts with a byte of 0x80 or above, which has no index entry: '" + p.name + "'";
      return false;
    }
    if (p.file.size() > kGraphicMaxFile || p.file.find('\0') != std::string::npos) {
      *error = "replacement image name must be at most 31 bytes without zeros: '" + p.file + "'";
      return false;
    }
    if (p.ani.size() > kGraphicMaxAni || p.ani.find('\0') != std::string::npos) {
      *error = "animation name must be at most 35 bytes without zeros: '" + p.ani + "'";
      return false;
    }
    items.push_back({padded_name(name), &p});
  }
  std::sort(items.begin(), items.end(), [](const Item& a, const Item& b) { return name_less(a.key, b.key); });
  for (size_t i = 1; i < items.size(); ++i) {
    if (items[i].key == items[i - 1].key) {
      *error = "preset listed twice: '" + std::string(items[i].key.c_str()) + "'";
      return false;
    }
  }
  const uint64_t total = kGraphicRecordsOffset + static_cast<uint64_t>(items.size()) * kGraphicRecordSize;
  if (total > kMaxFileSize) {
    *error = "too many presets";
    return false;
  }
  std::string table = table_header(TableKind::kGraphic, 0, false);
  table.append(kGraphicBuckets * 8, '\0');
  table.reserve(total);
  for (size_t i = 0; i < items.size(); ++i) {
    const unsigned char first = static_cast<unsigned char>(items[i].key[0]);
    const size_t entry = kGraphicIndexOffset + first * 8;
    const uint16_t count = get_u16(table, entry);
    if (count == 0xFFFF) {
      *error = "more than 65535 presets start with byte " + std::to_string(first);
      return false;
    }
    if (count == 0) put_u32(table, entry + 4, static_cast<uint32_t>(i * kGraphicRecordSize));
    table[entry] = static_cast<char>((count + 1) & 0xFF);
    table[entry + 1] = static_cast<char>((count + 1) >> 8);

    const GraphicPreset& p = *items[i].preset;
    PresetRecord r{};
    std::memcpy(r.name, items[i].key.data(), sizeof(r.name));
    r.flags = p.flags;
    std::memcpy(r.file, p.file.data(), p.file.size());
    std::memcpy(r.animation, p.ani.data(), p.ani.size());
    r.render_mode = p.render_mode;
    r.x = p.x;
    r.y = p.y;
    r.scale = p.scale;
    r.colour = p.colour;
    r.centre_x = p.centre_x;
    r.centre_y = p.centre_y;
    const size_t at = table.size();
    table.append(kGraphicRecordSize, '\0');
    write_preset_record(r, reinterpret_cast<uint8_t*>(table.data() + at));
  }
  if (scrambled && !scramble_table(&table, error)) return false;
  *out = std::move(table);
  return true;
}

bool read_graphic_table(const std::string& table, std::vector<GraphicPreset>* presets, std::string* error) {
  TableHeader header;
  std::string plain;
  if (!plain_table(table, &header, &plain, error)) return false;
  if (plain.size() < kGraphicRecordsOffset) {
    *error = "shorter than its index";
    return false;
  }
  std::vector<GraphicPreset> result;
  for (uint32_t first = 0; first < kGraphicBuckets; ++first) {
    const size_t entry = kGraphicIndexOffset + first * 8;
    const uint64_t count = get_u16(plain, entry);
    const uint64_t start = kGraphicRecordsOffset + static_cast<uint64_t>(get_u32(plain, entry + 4));
    if (count == 0) continue;
    if (start + count * kGraphicRecordSize > plain.size()) {
      *error = "index entry " + std::to_string(first) + " runs past the end";
      return false;
    }
    for (uint64_t i = 0; i < count; ++i) {
      const size_t at = start + i * kGraphicRecordSize;
      if (static_cast<unsigned char>(plain[at]) != first) {
        *error = "record " + at_text(at) + " is filed under byte " + std::to_string(first) +
                 " but its name starts with byte " + std::to_string(static_cast<unsigned char>(plain[at]));
        return false;
      }
      PresetRecord r;
      read_preset_record(reinterpret_cast<const uint8_t*>(plain.data() + at), &r);
      GraphicPreset p;
      p.name = std::string(r.name, strnlen(r.name, sizeof(r.name)));
      p.flags = r.flags;
      p.file = r.file;
      p.ani = r.animation;
      p.render_mode = r.render_mode;
      p.x = r.x;
      p.y = r.y;
      p.scale = r.scale;
      p.colour = r.colour;
      p.centre_x = r.centre_x;
      p.centre_y = r.centre_y;
      result.push_back(std::move(p));
    }
  }
  *presets = std::move(result);
  return true;
}

// ---------------------------------------------------------------- access.dat

bool write_access(const std::vector<AccessRecord>& records, bool scrambled, std::string* out,
                  std::string* error) {
  std::string file;
  file.reserve(records.size() * kAccessRecordSize);
  std::set<std::string> seen;
  for (const AccessRecord& r : records) {
    if (r.name.empty() || r.name.size() > kAccessMaxName || r.name.find('\0') != std::string::npos) {
      *error = "access name must be 1 to 32 bytes without zeros: '" + r.name + "'";
      return false;
    }
    // The runtime finds the first record of a name; a second would be dead.
    if (!seen.insert(r.name).second) {
      *error = "access name listed twice: '" + r.name + "'";
      return false;
    }
    append_field(file, r.name, kAccessMaxName);
    file += static_cast<char>(r.state);
  }
  if (scrambled) scramble_access(&file);
  *out = std::move(file);
  return true;
}

bool read_access(const std::string& file, bool scrambled, std::vector<AccessRecord>* records,
                 std::string* error) {
  if (file.size() % kAccessRecordSize != 0) {
    *error = "size " + std::to_string(file.size()) + " is not whole 33-byte records";
    return false;
  }
  std::string plain = file;
  if (scrambled) descramble_access(&plain);
  std::vector<AccessRecord> result;
  result.reserve(plain.size() / kAccessRecordSize);
  for (size_t at = 0; at < plain.size(); at += kAccessRecordSize) {
    result.push_back({field(plain, at, kAccessMaxName), static_cast<uint8_t>(plain[at + kAccessMaxName])});
  }
  *records = std::move(result);
  return true;
}

// --------------------------------------------------------------- archive.dat

bool write_archive_list(const std::vector<std::vector<std::string>>& entries, std::string* out,
                        std::string* error) {
  std::string text;
  for (size_t i = 0; i < entries.size(); ++i) {
    if (i) text += ',';
    for (size_t j = 0; j < entries[i].size(); ++j) {
      const std::string& name = entries[i][j];
      if (name.empty() || name.find_first_of(std::string(",| \t\r\n\0", 7)) != std::string::npos) {
        *error = "archive name must be non-empty without separators or blanks: '" + name + "'";
        return false;
      }
      if (j) text += '|';
      text += name;
    }
  }
  *out = std::move(text);
  return true;
}

}  // namespace rovel::format
