// The tips dictionary's list and its commands of group 18.
#include "text/tips.h"

#include <algorithm>
#include <cstring>
#include <fstream>
#include <iterator>

#include "common/bytes.h"
#include "context.h"
#include "system/paths.h"
#include "text/text.h"
#include "vm/vm.h"

namespace rovel {
namespace {

// Dictionary files larger than this (64 MiB) are refused before the buffer is sized.
constexpr uint32_t kMaxTipsFileSize = 64u << 20;

// State shared by every group-18 command: the parsed records in list order, and the access-file
// path chosen by the last tips_csv_read, empty when there is none.
struct TipsList {
  std::vector<TipsRecord> records;
  std::string access_path;
};

// A function-local static built on first use, so every command sees the same list.
TipsList& tips() {
  static TipsList t;
  return t;
}

// True only for 0 to size-1, so negative indices and any index into an empty list fail.
bool in_list(int32_t record) { return record >= 0 && static_cast<size_t>(record) < tips().records.size(); }

// The dictionary file through the archive search.
bool read_dictionary(const char* name, std::string* out) {
  KivFileRange range{};
  const int fd = KivFileCreate(name, &range);
  if (fd == kKivInvalidFile) return false;
  if (range.size > kMaxTipsFileSize) {
    KivFileClose(fd);
    return false;
  }
  // The string is sized first so that reads land straight in its buffer.
  out->assign(range.size, '\0');
  uint32_t done = 0;
  // KivFileRead may return less than was asked. The loop reads until the range is filled, and a
  // zero or negative return ends it early, which makes the function return false.
  while (done < range.size) {
    const int n = KivFileRead(fd, out->data() + done, range.size - done);
    if (n <= 0) break;
    done += static_cast<uint32_t>(n);
  }
  KivFileClose(fd);
  return done == range.size;
}

// Stores the value as the VM result and returns 1, the value every command here returns.
int result(EngineContext& ctx, int32_t value) {
  vm_set_result(ctx, value);
  return 1;
}

}  // namespace

// ---- group 18 ----

int cmd_tips_csv_read(EngineContext& ctx) {
  // Operands pop in reverse order: the file reference is on top and the access-name reference is
  // below it.
  const auto file = static_cast<uint32_t>(vm_pop(ctx));
  const auto access = static_cast<uint32_t>(vm_pop(ctx));
  TipsList& t = tips();
  uint8_t buf[4 + kTextMessageSize] = {};
  // The resolved buffer starts with a 4-byte id and the text follows it; strnlen bounds the text
  // in case it fills the buffer with no terminator.
  resolve_text_reference(ctx, buf, access, sizeof(buf));
  // The flags file is written as the script's other files are: it is read
  // and written inside the save or temporary folder.
  const std::string access_name(reinterpret_cast<const char*>(buf + 4),
                                strnlen(reinterpret_cast<const char*>(buf + 4), kTextMessageSize));
  t.access_path.clear();
  // A failed lookup may leave partial output, so the path is emptied again. With an empty path,
  // flags are neither loaded nor saved.
  if (!access_name.empty() && !script_write_path(ctx, access_name.c_str(), "tips_csv_read", &t.access_path))
    t.access_path.clear();
  char name[32] = {};
  resolve_file_reference(ctx, name, file, false);
  std::string bytes;
  // The list is cleared before reading, so a missing or unreadable file leaves it empty and the
  // command returns 0.
  t.records.clear();
  if (read_dictionary(name, &bytes))
    t.records = tips_parse(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
  if (t.records.empty()) {
    vm_print(0, "tips_csv_read error : %s", name);
    return result(ctx, 0);
  }
  // Flags start at zero from parsing, and a missing access file leaves them at zero.
  if (!t.access_path.empty()) {
    std::ifstream in(t.access_path, std::ios::binary);
    if (in) {
      const std::string flags{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
      tips_apply_access(t.records, reinterpret_cast<const uint8_t*>(flags.data()), flags.size());
    }
  }
  vm_print(10, "tips_csv_read [%s] %d", name, static_cast<int>(t.records.size()));
  // Returns the record count, for example 120 records give 120, so a result of 0 means failure.
  return result(ctx, static_cast<int32_t>(t.records.size()));
}

int cmd_tips_csv_get(EngineContext& ctx) {
  // The record index is on top, then the field, then the destination variable.
  const int32_t record = vm_pop(ctx);
  const int32_t field = vm_pop(ctx);
  const auto destination = static_cast<uint32_t>(vm_pop(ctx));
  if (!in_list(record)) {
    vm_print(0, "tips_csv_get error : %d %d %d", record, field, static_cast<int32_t>(destination));
    return result(ctx, 0);
  }
  const TipsRecord& r = tips().records[static_cast<size_t>(record)];
  // Fields 4 to 6 are numbers returned directly. Fields 0 to 3 are text appended to the
  // destination variable, while the result holds dictionary, the record's place in the file before
  // any sort.
  if (field == 4) return result(ctx, r.kana_row);
  if (field == 5) return result(ctx, r.flag1);
  if (field == 6) return result(ctx, r.flag2);
  vm_set_result(ctx, r.dictionary);
  char* variable = vm_string_variable(ctx, destination);
  if (variable && field >= 0 && field < 4)
    vm_string_append(variable, r.column[field].c_str());
  else if (variable)
    vm_print(10, "tips_csv_get dic_no %d [%d]", record, r.dictionary);
  return 1;
}

int cmd_tips_csv_search(EngineContext& ctx) {
  const auto reference = static_cast<uint32_t>(vm_pop(ctx));
  uint8_t buf[4 + kTextMessageSize] = {};
  resolve_text_reference(ctx, buf, reference, sizeof(buf));
  const std::string word(reinterpret_cast<const char*>(buf + 4),
                         strnlen(reinterpret_cast<const char*>(buf + 4), kTextMessageSize));
  const std::vector<TipsRecord>& records = tips().records;
  // This is a linear scan, and the first exact byte match on the word column wins. The index is
  // the position in the current order, which after tips_csv_sort can differ from dictionary.
  for (size_t n = 0; n < records.size(); ++n) {
    if (records[n].column[0] != word) continue;
    vm_print(10, "tips_csv_search %d [%s]", static_cast<int>(n), word.c_str());
    return result(ctx, static_cast<int32_t>(n));
  }
  vm_print(0, "tips_csv_search not found [%s]", word.c_str());
  return result(ctx, -1);
}

// The exchange sort, as the list was always sorted: records of the same
// reading keep the order it gives them.
int cmd_tips_csv_sort(EngineContext&) {
  std::vector<TipsRecord>& r = tips().records;
  // Bytes compare as unsigned, so ASCII 'a' (0x61) sorts before a double-byte lead byte such as
  // 0x82.
  const auto less = [](const std::string& a, const std::string& b) {
    return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
      return static_cast<uint8_t>(x) < static_cast<uint8_t>(y);
    });
  };
  // Every ordered pair is compared, n² comparisons in all, so 1000 records take about a million.
  // The result is ascending by reading.
  for (size_t i = 0; i < r.size(); ++i)
    for (size_t j = 0; j < r.size(); ++j)
      if (j != i && less(r[i].column[1], r[j].column[1])) std::swap(r[i], r[j]);
  return 1;
}

int cmd_tips_acc_set(EngineContext& ctx) {
  // Operand order is record, then flag selector, then value.
  const int32_t record = vm_pop(ctx);
  const int32_t which = vm_pop(ctx);
  const int32_t value = vm_pop(ctx);
  // When nothing is loaded, the command returns without setting a result or printing.
  if (tips().records.empty()) return 1;
  if (!in_list(record)) {
    vm_print(0, "tips_acc_set : 範囲オーバーです[%d]", record);
    return result(ctx, 0);
  }
  TipsRecord& r = tips().records[static_cast<size_t>(record)];
  // Two codes select each flag, and any other selector changes nothing. The value is cut to 8
  // bits, so 258 stores 2.
  if (which == 0 || which == 5) r.flag1 = static_cast<uint8_t>(value);
  if (which == 1 || which == 6) r.flag2 = static_cast<uint8_t>(value);
  return 1;
}

int cmd_tips_acc_save(EngineContext&) {
  const TipsList& t = tips();
  // Flags are written in current list order as two bytes per record, so flags 1 and 0 give '1' and
  // '0'. tips_csv_read applies them back by list position.
  const std::string bytes = tips_access_bytes(t.records);
  // An empty path, from no access name or a failed lookup, is reported like a failed write. Either
  // way the command returns 1 with no result set.
  if (t.access_path.empty() ||
      write_file_whole(t.access_path, bytes.data(), bytes.size()) != FileWrite::kWritten) {
    vm_print(0, "tips_acc_save error [%s]", t.access_path.c_str());
    return 1;
  }
  vm_print(10, "tips_acc_save [%s]", t.access_path.c_str());
  return 1;
}

}  // namespace rovel
