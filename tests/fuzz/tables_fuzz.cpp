// libFuzzer target: the engine's readers of the scenario tables, system.dat
// and access.dat over arbitrary bytes. The platform calls they make are
// answered here: memory from the C heap, files from the input, lists by a
// small stand-in with the platform's list semantics.
#include <cstdarg>
#include <cstdint>
#include <cstdlib>
#include <cstring>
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
      break;
    }
    case 1: {  // Text.dat: references anywhere, with small and large buffers
      if (!rovel::load_table("Text.dat", &ctx.data.texts)) break;
      uint8_t out[300];
      for (uint32_t i = 0; i < 8; ++i) {
        rovel::resolve_text_offset(ctx, out, word(fuzz_input::input_file(), 4 * i),
                                   1 + (i * 37) % sizeof(out));
        rovel::resolve_text_offset(ctx, out, ctx.data.texts.size - i, sizeof(out));
      }
      break;
    }
    case 2: {  // Point.dat
      if (!rovel::load_table("Point.dat", &ctx.data.points)) break;
      for (uint32_t label = 0; label < 16; ++label) rovel::label_address(ctx, label);
      rovel::label_address(ctx, word(fuzz_input::input_file(), 0));
      rovel::label_address(ctx, 0xFFFFFFFFu);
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
