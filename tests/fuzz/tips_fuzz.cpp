// libFuzzer target: the tips dictionary's CSV reader and the access-file
// reader over arbitrary bytes. Records are numbered in file order, never
// more than the access file holds, their kana rows in range.
#include <cstdint>
#include <vector>

#include "text/tips.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::vector<rovel::TipsRecord> records = rovel::tips_parse(data, size);
  if (records.size() > static_cast<size_t>(rovel::kTipsRecordLimit)) __builtin_trap();
  for (size_t n = 0; n < records.size(); ++n) {
    const rovel::TipsRecord& r = records[n];
    if (r.dictionary != static_cast<int32_t>(n) || r.kana_row < -1 || r.kana_row > 9) __builtin_trap();
    size_t total = 0;
    for (const auto& c : r.column) total += c.size();
    if (total > size) __builtin_trap();
  }
  rovel::tips_apply_access(records, data, size);
  if (rovel::tips_access_bytes(records).size() != 2 * records.size()) __builtin_trap();
  return 0;
}
