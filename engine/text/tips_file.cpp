// The tips dictionary's files: the CSV reader and the access file, apart
// from the commands so that the readers can be tried on any bytes.
#include <cstring>

#include "text/tips.h"

namespace rovel {
namespace {

constexpr size_t kKanaTableSize = 98;  // 49 double-byte characters
// Hiragana, voiced hiragana, small and half-voiced hiragana, then the same
// for katakana: ten rows of five places, a full-width space where a row has
// no such kana.
const char kKanaTables[6][kKanaTableSize + 1] = {
    "\x82\xA0\x82\xA2\x82\xA4\x82\xA6\x82\xA8\x82\xA9\x82\xAB\x82\xAD\x82\xAF\x82\xB1"
    "\x82\xB3\x82\xB5\x82\xB7\x82\xB9\x82\xBB\x82\xBD\x82\xBF\x82\xC2\x82\xC4\x82\xC6"
    "\x82\xC8\x82\xC9\x82\xCA\x82\xCB\x82\xCC\x82\xCD\x82\xD0\x82\xD3\x82\xD6\x82\xD9"
    "\x82\xDC\x82\xDD\x82\xDE\x82\xDF\x82\xE0\x82\xE2\x81\x40\x82\xE4\x81\x40\x82\xE6"
    "\x82\xE7\x82\xE8\x82\xE9\x82\xEA\x82\xEB\x82\xED\x82\xEE\x82\xEF\x82\xF0",
    "\x81\x40\x81\x40\x81\x40\x81\x40\x81\x40\x82\xAA\x82\xAC\x82\xAE\x82\xB0\x82\xB2"
    "\x82\xB4\x82\xB6\x82\xB8\x82\xBA\x82\xBC\x82\xBE\x82\xC0\x82\xC3\x82\xC5\x82\xC7"
    "\x81\x40\x81\x40\x81\x40\x81\x40\x81\x40\x82\xCE\x82\xD1\x82\xD4\x82\xD7\x82\xDA"
    "\x81\x40\x81\x40\x81\x40\x81\x40\x81\x40\x81\x40\x81\x40\x81\x40\x81\x40\x81\x40"
    "\x81\x40\x81\x40\x81\x40\x81\x40\x81\x40\x81\x40\x81\x40\x81\x40\x82\xF1",
    "\x82\x9F\x82\xA1\x82\xA3\x82\xA5\x82\xA7\x81\x40\x81\x40\x81\x40\x81\x40\x81\x40"
    "\x81\x40\x81\x40\x81\x40\x81\x40\x81\x40\x81\x40\x81\x40\x81\x40\x81\x40\x81\x40"
    "\x81\x40\x81\x40\x81\x40\x81\x40\x81\x40\x82\xCF\x82\xD2\x82\xD5\x82\xD8\x82\xDB"
    "\x81\x40\x81\x40\x81\x40\x81\x40\x81\x40\x82\xE1\x81\x40\x82\xE3\x81\x40\x82\xE5"
    "\x81\x40\x81\x40\x81\x40\x81\x40\x81\x40\x82\xEC\x81\x40\x81\x40\x82\xF1",
    "\x83\x41\x83\x43\x83\x45\x83\x47\x83\x49\x83\x4A\x83\x4C\x83\x4E\x83\x50\x83\x52"
    "\x83\x54\x83\x56\x83\x58\x83\x5A\x83\x5C\x83\x5E\x83\x60\x83\x63\x83\x65\x83\x67"
    "\x83\x69\x83\x6A\x83\x6B\x83\x6C\x83\x6D\x83\x6E\x83\x71\x83\x74\x83\x77\x83\x7A"
    "\x83\x7D\x83\x7E\x83\x80\x83\x81\x83\x82\x83\x84\x81\x40\x83\x86\x81\x40\x83\x88"
    "\x83\x89\x83\x8A\x83\x8B\x83\x8C\x83\x8D\x83\x8F\x83\x90\x83\x91\x83\x92",
    "\x81\x40\x81\x40\x83\x94\x81\x40\x81\x40\x83\x4B\x83\x4D\x83\x4F\x83\x51\x83\x53"
    "\x83\x55\x83\x57\x83\x59\x83\x5B\x83\x5D\x83\x5F\x83\x61\x83\x64\x83\x66\x83\x68"
    "\x81\x40\x81\x40\x81\x40\x81\x40\x81\x40\x83\x6F\x83\x72\x83\x75\x83\x78\x83\x7B"
    "\x81\x40\x81\x40\x81\x40\x81\x40\x81\x40\x81\x40\x81\x40\x81\x40\x81\x40\x81\x40"
    "\x81\x40\x81\x40\x81\x40\x81\x40\x81\x40\x81\x40\x81\x40\x81\x40\x83\x93",
    "\x83\x40\x83\x42\x83\x44\x83\x46\x83\x48\x81\x40\x81\x40\x81\x40\x81\x40\x81\x40"
    "\x81\x40\x81\x40\x81\x40\x81\x40\x81\x40\x81\x40\x81\x40\x81\x40\x81\x40\x81\x40"
    "\x81\x40\x81\x40\x81\x40\x81\x40\x81\x40\x83\x70\x83\x73\x83\x76\x83\x79\x83\x7C"
    "\x81\x40\x81\x40\x81\x40\x81\x40\x81\x40\x83\x83\x81\x40\x83\x85\x81\x40\x83\x87"
    "\x81\x40\x81\x40\x81\x40\x81\x40\x81\x40\x83\x8E\x81\x40\x81\x40\x83\x93",
};

// One field from `*at`, which ends past it and its separators.
std::string field(const uint8_t* data, size_t size, size_t* at) {
  std::string out;
  bool shown = false;  // a quote or a double-byte character seen
  size_t p = *at;
  while (p < size && data[p] != ',' && data[p] != '\r') {
    const uint8_t c = data[p];
    if (c == '/' && p + 1 < size && data[p + 1] == '/') {
      // A comment runs to the end of its line; the byte after the line end
      // is the field's, whatever it is.
      const void* lf = std::memchr(data + p, '\n', size - p);
      if (!lf) {
        p = size;
        break;
      }
      p = static_cast<size_t>(static_cast<const uint8_t*>(lf) - data) + 1;
      if (p < size && data[p] == '\r') ++p;
      if (p < size && data[p] == '\n') ++p;
      if (p < size) out += static_cast<char>(data[p++]);
      continue;
    }
    if (c >= 0x80) {
      shown = true;
      if (p + 1 >= size) {
        p = size;  // a lead byte the file ends on
        break;
      }
      out += static_cast<char>(c);
      out += static_cast<char>(data[p + 1]);
      p += 2;
      continue;
    }
    ++p;
    if (c == '"') {
      shown = true;
      continue;
    }
    if ((c == ' ' || c == 0x08) && !shown) continue;
    out += static_cast<char>(c);
  }
  if (p < size && data[p] == ',') ++p;
  if (p < size && data[p] == '\r') ++p;
  if (p < size && data[p] == '\n') ++p;
  *at = p;
  return out;
}

}  // namespace

int32_t tips_kana_row(const std::string& reading) {
  if (reading.empty()) return 0;
  if (reading.size() < 2) return -1;
  // Whole characters only: a trail byte never matches a lead byte.
  for (const char* table : kKanaTables)
    for (size_t at = 0; at < kKanaTableSize; at += 2)
      if (table[at] == reading[0] && table[at + 1] == reading[1]) return static_cast<int32_t>(at / 10);
  return -1;
}

std::vector<TipsRecord> tips_parse(const uint8_t* data, size_t size) {
  std::vector<TipsRecord> records;
  TipsRecord r{};
  int column = 0;
  size_t at = 0;
  while (at < size && records.size() < static_cast<size_t>(kTipsRecordLimit)) {
    r.column[column] = field(data, size, &at);
    if (++column < 4) continue;
    r.dictionary = static_cast<int32_t>(records.size());
    r.kana_row = tips_kana_row(r.column[1]);
    records.push_back(r);
    r = TipsRecord{};
    column = 0;
  }
  return records;
}

void tips_apply_access(std::vector<TipsRecord>& records, const uint8_t* data, size_t size) {
  for (size_t n = 0; n < records.size() && 2 * n + 1 < size; ++n) {
    records[n].flag1 = static_cast<uint8_t>(data[2 * n] - 0x30);
    records[n].flag2 = static_cast<uint8_t>(data[2 * n + 1] - 0x30);
  }
}

std::string tips_access_bytes(const std::vector<TipsRecord>& records) {
  std::string out;
  for (const TipsRecord& r : records) {
    out += static_cast<char>(static_cast<uint8_t>(r.flag1 + 0x30));
    out += static_cast<char>(static_cast<uint8_t>(r.flag2 + 0x30));
  }
  return out;
}

}  // namespace rovel
