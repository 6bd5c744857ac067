// libFuzzer target: the engine's readers of the scenario tables, system.dat
// and access.dat over arbitrary bytes, with what must hold of what they read
// (a broken invariant traps). The platform calls they make are
// answered here: memory from the C heap, files from the input, lists by a
// small stand-in with the platform's list semantics.
#include <stdlib.h>

#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "context.h"
#include "data/data.h"
#include "input_file.h"
#include "kiv.h"

struct KivList {
  void* data;
  int key;
  KivList* next;
};

namespace {

int printf_quiet(const char*, ...) { return 1; }
int debug_quiet(int, const char*, const char*, ...) { return 1; }
int message_quiet(const char*, const char*, unsigned) { return 1; }
int mode_change(int) { return 1; }
int mode_check() { return 0; }

KivList* list_create() { return static_cast<KivList*>(std::calloc(1, sizeof(KivList))); }
void list_release(KivList* list) {
  while (list) {
    KivList* next = list->next;
    std::free(list);
    list = next;
  }
}
int list_push_last(KivList* list, void* data, int key) {
  while (list->next) list = list->next;
  list->next = list_create();
  list->next->data = data;
  list->next->key = key;
  return 1;
}
void* list_pop_first(KivList* list) {
  KivList* first = list->next;
  if (!first) return nullptr;
  list->next = first->next;
  void* data = first->data;
  std::free(first);
  return data;
}
KivList* list_find(KivList* list, int key) {
  for (KivList* at = list; at && at->next; at = at->next)
    if (at->next->key == key) return at;
  return nullptr;
}
KivList* list_find_next(KivList* position) {
  return position && position->next ? list_find(position->next, position->next->key) : nullptr;
}
void* list_get_data(KivList* list, int key, uint32_t index) {
  for (KivList* at = list ? list->next : nullptr; at; at = at->next)
    if (at->key == key && index-- == 0) return at->data;
  return nullptr;
}
int list_count(KivList* list, int key) {
  int n = 0;
  for (KivList* at = list ? list->next : nullptr; at; at = at->next) n += at->key == key;
  return n;
}

void bind() {
  fuzz_input::bind_memory_and_file();
  kiv_binding::KivErrorLogPrintf = printf_quiet;
  kiv_binding::KivDebugPrintf = debug_quiet;
  kiv_binding::KivMessageBox = message_quiet;
  kiv_binding::KivWindowChangeMode = mode_change;
  kiv_binding::KivCheckWindowMode = mode_check;
  kiv_binding::KivListCreate = list_create;
  kiv_binding::KivListRelease = list_release;
  kiv_binding::KivListPushLast = list_push_last;
  kiv_binding::KivListPopFirst = list_pop_first;
  kiv_binding::KivListFind = list_find;
  kiv_binding::KivListFindNext = list_find_next;
  kiv_binding::KivListGetData = list_get_data;
  kiv_binding::KivListGetDataCount = list_count;
}

uint32_t word(const std::string& s, size_t at) {
  uint32_t v = 0;
  for (size_t i = 0; i < 4 && at + i < s.size(); ++i)
    v |= static_cast<uint32_t>(static_cast<uint8_t>(s[at + i])) << (8 * i);
  return v;
}

// A broken invariant stops the run with the input that broke it.
void require(bool holds) {
  if (!holds) __builtin_trap();
}

// Where system.dat is written and read back: a folder of this process,
// removed when it ends.
std::string& save_folder_path() {
  static std::string folder;
  return folder;
}
void remove_save_folder() {
  std::remove((save_folder_path() + "/system.dat").c_str());
  std::remove((save_folder_path() + "/system.dat.tmp").c_str());
  std::remove(save_folder_path().c_str());
}
const char* save_folder() {
  static const bool made = [] {
    char pattern[] = "/tmp/tables_fuzz_XXXXXX";
    if (!mkdtemp(pattern)) return false;
    save_folder_path() = pattern;
    std::atexit(remove_save_folder);
    return true;
  }();
  require(made);
  return save_folder_path().c_str();
}

std::string read_back(const std::string& path) {
  std::string bytes;
  if (FILE* f = std::fopen(path.c_str(), "rb")) {
    char buffer[4096];
    size_t n = 0;
    while ((n = std::fread(buffer, 1, sizeof(buffer), f)) > 0) bytes.append(buffer, n);
    std::fclose(f);
  }
  return bytes;
}

// system.dat as the engine writes it for the state `bytes` parse to; empty
// when they do not parse.
std::string parse_and_save(const std::string& bytes) {
  auto ctx = std::make_unique<rovel::EngineContext>();
  std::memset(ctx.get(), 0, sizeof(*ctx));
  std::snprintf(ctx->data.save_folder, sizeof(ctx->data.save_folder), "%s", save_folder());
  std::string copy = bytes;
  std::string saved;
  if (rovel::system_data_parse(reinterpret_cast<const uint8_t*>(copy.data()), copy.size(), *ctx) &&
      rovel::system_data_save(*ctx))
    saved = read_back(std::string(save_folder()) + "/system.dat");
  KivMemoryFree(ctx->access.text_read);
  KivMemoryFree(ctx->access.image_access);
  return saved;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static bool bound = (bind(), true);
  (void)bound;
  if (size < 1) return 0;
  const uint8_t which = data[0] % 6;
  fuzz_input::input_file().assign(reinterpret_cast<const char*>(data + 1), size - 1);
  rovel::EngineContext ctx;
  std::memset(&ctx, 0, sizeof(ctx));
  switch (which) {
    case 0: {  // File.dat: search for every stored name and a few probes
      if (!rovel::load_table("File.dat", &ctx.data.files)) break;
      char out[32];
      for (int k = -1; k <= rovel::file_count(ctx) && k < 64; ++k)
        rovel::resolve_file_number(ctx, out, k, false);
      for (size_t at = 16; at + 32 <= fuzz_input::input_file().size() && at < 16 + 32 * 16; at += 32) {
        char name[32];
        std::memcpy(name, ctx.data.files.data + at, 32);
        rovel::find_file_number(ctx, name);
      }
      // In a table whose names rise strictly, record k's name is found at k.
      const int count = rovel::file_count(ctx);
      const auto record = [&](int k) { return ctx.data.files.data + 16 + 32 * static_cast<size_t>(k); };
      bool sorted = true;
      for (int k = 1; k < count && sorted; ++k) sorted = std::memcmp(record(k - 1), record(k), 32) < 0;
      for (int k = 0; sorted && k < count; ++k) {
        char name[32];
        std::memcpy(name, record(k), 32);
        require(rovel::find_file_number(ctx, name) == k);
      }
      // A name from the script ends within its 32 bytes, however long.
      const std::string text(fuzz_input::input_file().c_str());
      char resolved[32];
      rovel::resolve_file_name(ctx, resolved, text.c_str(), false);
      require(std::memchr(resolved, 0, sizeof(resolved)) != nullptr);
      break;
    }
    case 1: {  // Text.dat: references anywhere, with small and large buffers
      if (!rovel::load_table("Text.dat", &ctx.data.texts)) break;
      uint8_t out[300];
      for (uint32_t i = 0; i < 8; ++i) {
        const uint32_t size = 1 + (i * 37) % sizeof(out);
        rovel::resolve_text_offset(ctx, out, word(fuzz_input::input_file(), 4 * i), size);
        // A text longer than the buffer is cut and still terminated.
        if (size > 4) require(std::memchr(out, 0, size) != nullptr);
        rovel::resolve_text_offset(ctx, out, ctx.data.texts.size - i, sizeof(out));
        require(std::memchr(out, 0, sizeof(out)) != nullptr);
      }
      break;
    }
    case 2: {  // Point.dat: an address is 0 or read from inside the table
      if (!rovel::load_table("Point.dat", &ctx.data.points)) break;
      const rovel::Table& t = ctx.data.points;
      const auto check = [&](uint32_t label) {
        const uint32_t address = rovel::label_address(ctx, label);
        if (address == 0) return;
        require(label >= 1 && label <= (t.size - 16) / 4);
        require(address ==
                word(std::string(reinterpret_cast<const char*>(t.data), t.size), t.size - 4 * label));
      };
      for (uint32_t label = 0; label < 16; ++label) check(label);
      check(word(fuzz_input::input_file(), 0));
      check(0xFFFFFFFFu);
      break;
    }
    case 3: {  // graphic.dat: names taken from the records
      rovel::load_presets(ctx);
      rovel::Preset preset;
      for (size_t at = rovel::format::kGraphicRecordsOffset; at + 32 <= fuzz_input::input_file().size() && at < 4096;
           at += 66) {
        char name[32];
        std::memcpy(name, fuzz_input::input_file().data() + at, 32);
        rovel::find_preset(ctx, name, &preset);
      }
      break;
    }
    case 4: {  // system.dat
      std::string copy = fuzz_input::input_file();
      if (rovel::system_data_parse(reinterpret_cast<const uint8_t*>(copy.data()), copy.size(), ctx)) {
        rovel::mark_access(ctx, static_cast<int>(word(fuzz_input::input_file(), 0) & 0xFFFF));
        rovel::mark_text_read(ctx, word(fuzz_input::input_file(), 4) & 0xFFFFF);
        // Saved again it is the same file, but for the format word in front
        // and the window mode the platform reports (windowed here); and it
        // reads back to the same bytes.
        const std::string& input = fuzz_input::input_file();
        const std::string saved = parse_and_save(input);
        require(saved.size() == input.size());
        std::string expected = input;
        expected[0] = 15;
        expected[1] = 0;
        std::memset(&expected[2 + 8], 0, 4);
        require(saved == expected);
        require(parse_and_save(saved) == saved);
      }
      break;
    }
    case 5: {  // access.dat
      ctx.access.list = list_create();
      std::string copy = fuzz_input::input_file();
      rovel::access_list_parse(reinterpret_cast<uint8_t*>(copy.data()), copy.size(), ctx);
      rovel::access_list_find(ctx, "BG01");
      break;
    }
  }
  for (rovel::Table* t : {&ctx.data.files, &ctx.data.texts, &ctx.data.points, &ctx.data.presets})
    rovel::free_table(t);
  rovel::access_release(ctx);
  return 0;
}
