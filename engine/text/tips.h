// The tips dictionary: a glossary read from a four-column CSV shipped with
// the game, sorted and searched by the script, with two access flags per
// record kept in a small file of their own. One list per process.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace rovel {

constexpr int kTipsRecordLimit = 4096;  // what the access file holds

struct TipsRecord {
  int32_t dictionary;     // the record's place in the file
  std::string column[4];  // word, reading (the sort key), two more
  int32_t kana_row;       // the kana row of the reading's first character, or -1
  uint8_t flag1, flag2;
};

// The records of a dictionary file: fields taken four at a time whatever
// the lines, an incomplete last group left out.
std::vector<TipsRecord> tips_parse(const uint8_t* data, size_t size);
// The kana row (0-9) of a reading's first character; -1 for anything but
// kana, 0 for an empty reading.
int32_t tips_kana_row(const std::string& reading);
// The access file: two digits per record. A file shorter than the list
// leaves the rest of the flags as they are.
void tips_apply_access(std::vector<TipsRecord>& records, const uint8_t* data, size_t size);
std::string tips_access_bytes(const std::vector<TipsRecord>& records);

}  // namespace rovel
