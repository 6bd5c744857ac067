// The favourite voices' store and its commands of group 18.
#include "text/favourites.h"

#include <algorithm>
#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>
#include <new>
#include <vector>

#include "common/bytes.h"
#include "context.h"
#include "format/sjis.h"
#include "system/paths.h"
#include "text/text.h"
#include "vm/vm.h"

namespace rovel {
namespace {

// The reference favinit receives when the script gives no file. The list is then only cleared.
constexpr uint32_t kNoFileName = 0xFFFFFFFFu;  // favinit without a file

// Entries 0..count-1 are the list in order. favdel blanks an entry in place, so count also
// includes deleted slots.
struct FavouriteStore {
  int32_t count;
  FavouriteEntry entries[kFavouriteLimit];
  char file[kFavouritePathSize];  // as the script names it
  std::string path;                // where it is read and written; "" none
  int32_t memory[kFavouriteMemoryCells];
  int32_t capacity;  // the largest count favadd may reach
};

// One store is shared by every context. It is zero-initialised on first use, so capacity is 0, and
// add refuses every entry until favsetmax raises it.
FavouriteStore& store() {
  static FavouriteStore s{};
  return s;
}

// Only positions below count are valid. Deleted entries (number -1) are still in use by this test.
bool in_use(int32_t index) { return index >= 0 && index < store().count; }

// Copies at most size - 1 bytes of whole characters, terminated.
void copy_field(char* field, size_t size, const char* text) {
  // sjis_whole_prefix shortens the copy so a two-byte character is never split at the limit. size
  // must be at least 1.
  const size_t n = sjis_whole_prefix(text, strnlen(text, size - 1));
  std::memcpy(field, text, n);
  field[n] = 0;
}

// A text without its markup tags (from "<" to the next ">").
std::string without_tags(const char* text, size_t limit) {
  std::string out;
  const size_t n = strnlen(text, limit);
  // A '<' with no later '>' drops the rest of the text. A lead byte moves the scan by two, so a
  // character's second byte is never examined alone. A lead byte in the last position is copied
  // alone.
  for (size_t i = 0; i < n;) {
    if (text[i] == '<') {
      const void* close = std::memchr(text + i, '>', n - i);
      if (!close) break;
      i = static_cast<size_t>(static_cast<const char*>(close) - text) + 1;
      continue;
    }
    const size_t step = format::is_lead_byte(static_cast<uint8_t>(text[i])) && i + 1 < n ? 2 : 1;
    out.append(text + i, step);
    i += step;
  }
  return out;
}

// Adds an entry; the new entry's number, or -1 when the list is full.
int32_t add(int32_t number, const char* name, const char* voice, const char* text) {
  // A negative number means "choose one": one past the largest number in the list. For example,
  // with numbers 3 and 7 the new entry gets 8. The entry is refused once count reaches
  // kFavouriteLimit or capacity.
  FavouriteStore& s = store();
  if (s.count >= kFavouriteLimit || s.count >= s.capacity) return -1;
  if (number < 0) {
    number = 0;
    for (int n = 0; n < s.count; ++n) number = std::max(number, s.entries[n].number + 1);
    // Past the file's widest number: the smallest one not in use.
    if (number > kFavouriteNumberLimit) {
      // This scans from 0 for the first number no entry holds. For example, with 0, 1 and 3 taken
      // it picks 2.
      for (number = 0; number <= kFavouriteNumberLimit; ++number) {
        int n = 0;
        while (n < s.count && s.entries[n].number != number) ++n;
        if (n == s.count) break;
      }
    }
  }
  // The file keeps seven digits for a number; a wider one would make it
  // unreadable from that line on.
  if (number > kFavouriteNumberLimit) return -1;
  // The new entry is appended at position count. Its text is stripped of tags again and cut to
  // whole characters.
  FavouriteEntry& e = s.entries[s.count];
  e = FavouriteEntry{};
  e.number = number;
  copy_field(e.name, sizeof e.name, name);
  copy_field(e.text, sizeof e.text, without_tags(text, kFavouriteTextSize).c_str());
  copy_field(e.voice, sizeof e.voice, voice);
  ++s.count;
  return number;
}

// Reads the file into the store: the entries read, or -1 when there is no
// file name or no file. `clean` says whether the whole file was read.
int load(bool* clean) {
  // When the name is empty, the file cannot be opened, or the buffer cannot be allocated, the
  // store is left untouched. Otherwise the parsed entries replace the whole list, even when only
  // part of the file was readable, and the remaining slots are blanked.
  FavouriteStore& s = store();
  *clean = false;
  if (s.path.empty()) return -1;
  std::ifstream in(s.path, std::ios::binary);
  if (!in) return -1;
  const std::string bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  if (in.bad()) return -1;
  auto read = std::unique_ptr<FavouriteEntry[]>(new (std::nothrow) FavouriteEntry[kFavouriteLimit]);
  if (!read) return -1;
  const int count = favourites_parse(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), read.get(),
                                     kFavouriteLimit, clean);
  std::copy(read.get(), read.get() + count, s.entries);
  std::fill(s.entries + count, s.entries + kFavouriteLimit, FavouriteEntry{});
  s.count = count;
  return count;
}

bool save() {
  FavouriteStore& s = store();
  if (s.path.empty()) return false;
  // All count entries, blanked ones included, go to favourites_format, and the text replaces the
  // file whole. The result is true only when the write reports kWritten.
  const std::string bytes = favourites_format(s.entries, s.count);
  return write_file_whole(s.path, bytes.data(), bytes.size()) == FileWrite::kWritten;
}

// Names the list's file. It is written as the script's other files are, so
// it is read back from the same place: inside the save or temporary folder.
void set_file(EngineContext& ctx, const std::string& name, const char* command) {
  FavouriteStore& s = store();
  copy_field(s.file, sizeof s.file, name.c_str());
  s.path.clear();
  // The path stays empty when the name is empty or script_write_path refuses it. load then returns
  // -1 and save returns false.
  if (s.file[0] && !script_write_path(ctx, s.file, command, &s.path)) s.path.clear();
}

std::string text_argument(EngineContext& ctx, uint32_t reference) {
  uint8_t buf[4 + kTextMessageSize] = {};
  resolve_text_reference(ctx, buf, reference, sizeof(buf));
  // The text starts four bytes into the resolved buffer and is cut at kTextMessageSize bytes.
  return std::string(reinterpret_cast<const char*>(buf + 4),
                     strnlen(reinterpret_cast<const char*>(buf + 4), kTextMessageSize));
}

int result(EngineContext& ctx, int32_t value) {
  vm_set_result(ctx, value);
  return 1;
}

}  // namespace

// The file is read first so the list is current before adding. An absent file keeps the in-memory
// list. The new entry always gets an automatic number. A failed save is logged, but the entry
// stays added and true is returned.
bool favourites_add_from_backlog(EngineContext&, const char* name, const char* voice, const char* message) {
  bool clean = true;
  // A missing file keeps the list as it is; one read only in part is not
  // written back over.
  if (load(&clean) >= 0 && !clean) return false;
  if (add(-1, name, voice, message) < 0) return false;
  vm_print(10, "his_favadd [%d][%s][%s][%s]", -1, name, voice, message);
  if (!save()) vm_print(0, "favsave error [%s]", store().file);
  return true;
}

// ---- group 18 ----

int cmd_favinit(EngineContext& ctx) {
  const auto reference = static_cast<uint32_t>(vm_pop(ctx));
  FavouriteStore& s = store();
  // The entries, memory cells and file name are cleared, but capacity keeps its last value.
  s.count = 0;
  std::fill(std::begin(s.entries), std::end(s.entries), FavouriteEntry{});
  std::fill(std::begin(s.memory), std::end(s.memory), 0);
  s.file[0] = 0;
  s.path.clear();
  if (reference != kNoFileName) set_file(ctx, text_argument(ctx, reference), "favinit");
  return 1;
}

int cmd_favsetfile(EngineContext& ctx) {
  const auto reference = static_cast<uint32_t>(vm_pop(ctx));
  set_file(ctx, text_argument(ctx, reference), "favsetfile");
  return 1;
}

int cmd_favsetmax(EngineContext& ctx) {
  store().capacity = vm_pop(ctx);
  return 1;
}

int cmd_favadd(EngineContext& ctx) {
  const int32_t number = vm_pop(ctx);
  const auto name_ref = static_cast<uint32_t>(vm_pop(ctx));
  const auto voice_ref = static_cast<uint32_t>(vm_pop(ctx));
  const auto text_ref = static_cast<uint32_t>(vm_pop(ctx));
  std::string name, voice, text;
  // A name reference of 0 takes the message window's current name, voice and text. Otherwise the
  // voice operand is a file reference resolved to a name of up to 31 bytes.
  if (name_ref == 0) {
    const TextRegion& t = ctx.text;
    name.assign(t.name_text, strnlen(t.name_text, sizeof t.name_text));
    voice.assign(t.voice_name, strnlen(t.voice_name, sizeof t.voice_name));
    text.assign(t.message_text, strnlen(t.message_text, sizeof t.message_text));
  } else {
    char file[32] = {};
    resolve_file_reference(ctx, file, voice_ref, false);
    name = text_argument(ctx, name_ref);
    voice = file;
    text = text_argument(ctx, text_ref);
  }
  const std::string bare = without_tags(text.c_str(), text.size());
  // The result is the number given to the entry, or -1 when add refuses it.
  const int32_t added = add(number, name.c_str(), voice.c_str(), bare.c_str());
  if (added < 0) {
    vm_print(0, "favadd : 追加出来ませんでした。");
    return result(ctx, -1);
  }
  vm_print(10, "favadd [%d][%s][%s][%s]", number, name.c_str(), voice.c_str(), bare.c_str());
  return result(ctx, added);
}

int cmd_favdel(EngineContext& ctx) {
  const int32_t index = vm_pop(ctx);
  if (!in_use(index)) {
    vm_print(0, "favdel : 削除出来ませんでした。");
    return result(ctx, 0);
  }
  // The slot is blanked with number -1 and count is unchanged, so later entries keep their
  // positions.
  store().entries[index] = FavouriteEntry{};
  store().entries[index].number = -1;
  vm_print(10, "favdel [%d]", index);
  return result(ctx, 1);
}

int cmd_favswap(EngineContext& ctx) {
  const int32_t a = vm_pop(ctx);
  const int32_t b = vm_pop(ctx);
  if (!in_use(a) || !in_use(b)) {
    vm_print(0, "favswap [%d][%d] : 入替え出来ませんでした。", a, b);
    return result(ctx, 0);
  }
  // Entries swap positions and their numbers move with them.
  std::swap(store().entries[a], store().entries[b]);
  vm_print(10, "favswap [%d][%d]", a, b);
  return result(ctx, 1);
}

int cmd_favload(EngineContext& ctx) {
  bool clean = false;
  const int count = load(&clean);
  if (count != 0)
    vm_print(10, "favload [%s]", store().file);
  else
    vm_print(0, "favload error [%s]", store().file);
  if (!clean && count >= 0) vm_print(0, "favload : line %d unreadable [%s]", count + 1, store().file);
  return result(ctx, count);
}

int cmd_favsave(EngineContext& ctx) {
  if (!save()) {
    vm_print(0, "favsave error [%s]", store().file);
    return result(ctx, 0);
  }
  vm_print(10, "favsave [%s]", store().file);
  return result(ctx, 1);
}

int cmd_favcompact(EngineContext&) {
  // With no file named nothing happens. Otherwise the list is written and read straight back, so
  // the store ends up holding what the file holds. This command always returns 1 and never sets a
  // result.
  if (!store().file[0]) return 1;
  if (!save()) {
    vm_print(0, "favsave error [%s]", store().file);
    return 1;
  }
  bool clean = false;
  load(&clean);
  return 1;
}

int cmd_favget(EngineContext& ctx) {
  const int32_t index = vm_pop(ctx);
  const int32_t field = vm_pop(ctx);
  const auto destination = static_cast<uint32_t>(vm_pop(ctx));
  if (!in_use(index)) {
    vm_print(0, "favget error [%d]", index);
    return result(ctx, -1);
  }
  const FavouriteEntry& e = store().entries[index];
  // A string destination is emptied and the result set to 1 before the field is chosen. Fields 0
  // and 1 then replace the result with the number or the flag.
  char* variable = vm_string_variable(ctx, destination);
  if (variable) {
    vm_string_set(variable, "");
    vm_set_result(ctx, 1);
  }
  if (field == 0) {
    vm_print(10, "favget %d num [%d]", index, e.number);
    return result(ctx, e.number);
  }
  if (field == 1) {
    vm_print(10, "favget %d flag [%d]", index, e.flag);
    return result(ctx, e.flag);
  }
  if (!variable) {
    vm_print(0, "favget[%d] : string型以外の型を指定しました。", index);
    return 1;
  }
  // Fields 2, 3 and 4 copy the name, voice and text. Any other field makes the result -1.
  const char* text = field == 2 ? e.name : field == 3 ? e.voice : field == 4 ? e.text : nullptr;
  if (!text) {
    vm_print(0, "favget error [%d][%d]", index, field);
    return result(ctx, -1);
  }
  vm_string_set(variable, text);
  vm_print(10, "favget %d %s [%s]", index, field == 2 ? "name" : field == 3 ? "voice" : "text", text);
  return 1;
}

int cmd_favgetflag(EngineContext& ctx) {
  const int32_t index = vm_pop(ctx);
  if (!in_use(index)) {
    vm_print(0, "favgetflag [%d]: 削除出来ませんでした。", index);
    return result(ctx, 0);
  }
  vm_print(10, "favgetflag [%d]", index);
  return result(ctx, store().entries[index].flag);
}

int cmd_favsetflag(EngineContext& ctx) {
  const int32_t index = vm_pop(ctx);
  const int32_t value = vm_pop(ctx);
  if (!in_use(index)) {
    vm_print(0, "favsetflag [%d, %d]: 削除出来ませんでした。", index, value);
    return result(ctx, 0);
  }
  // Only the low byte of the value is kept, so 300 is stored as 44.
  store().entries[index].flag = static_cast<int8_t>(value);
  vm_print(10, "favsetflag [%d, %d]", index, value);
  return result(ctx, 1);
}

int cmd_favsearchno(EngineContext& ctx) {
  const int32_t number = vm_pop(ctx);
  // The first position holding the number is returned. Deleted entries carry -1, so searching for
  // -1 finds the first deleted slot.
  for (int n = 0; n < store().count; ++n) {
    if (store().entries[n].number != number) continue;
    vm_print(10, "favsearchno [%d,$d]", number);
    return result(ctx, n);
  }
  vm_print(0, "favsearchno not found [%d]", number);
  return result(ctx, -1);
}

int cmd_favsetmem(EngineContext& ctx) {
  const int32_t cell = vm_pop(ctx);
  const int32_t value = vm_pop(ctx);
  // Cells run from 0 to kFavouriteMemoryCells - 1. A successful favsetmem leaves the result
  // unchanged.
  if (cell < 0 || cell >= kFavouriteMemoryCells) {
    vm_print(0, "favsetmem : 範囲オーバーです[%d]", cell);
    return result(ctx, 0);
  }
  store().memory[cell] = value;
  return 1;
}

int cmd_favgetmem(EngineContext& ctx) {
  const int32_t cell = vm_pop(ctx);
  if (cell < 0 || cell >= kFavouriteMemoryCells) {
    vm_print(0, "favgetmem : 範囲オーバーです[%d]", cell);
    return result(ctx, 0);
  }
  return result(ctx, store().memory[cell]);
}

}  // namespace rovel
