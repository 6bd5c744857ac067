// libFuzzer target: the save-slot reader over arbitrary bytes, in the pass
// that reads and checks a whole slot before a load changes anything. Every
// block reader of the engine runs on the bytes; none may read out of
// bounds, and a slot the check accepts must be one that the same readers
// take apart to its last byte. The platform calls the readers make are
// answered here.
#include <cstdarg>
#include <cstdio>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "context.h"
#include "format/savefile.h"
#include "input_file.h"
#include "kiv.h"
#include "saves/internal.h"
#include "vm/script.h"

namespace {

int printf_quiet(const char*, ...) { return 1; }
int debug_is() { return std::getenv("SLOT_FUZZ_TRACE") ? 1 : 0; }
int debug_print(int, const char*, const char* format, ...) {
  va_list args;
  va_start(args, format);
  std::vfprintf(stderr, format, args);
  va_end(args);
  std::fputc('\n', stderr);
  return 1;
}
int list_count(KivList*, int) { return 0; }
void* list_get_data(KivList*, int, uint32_t) { return nullptr; }

void bind() {
  fuzz_input::bind_memory_and_file();
  kiv_binding::KivErrorLogPrintf = printf_quiet;
  kiv_binding::KivDebugPrintf = debug_print;
  kiv_binding::KivDebugIs = debug_is;
  kiv_binding::KivListGetDataCount = list_count;
  kiv_binding::KivListGetData = list_get_data;
}

// One engine state for every input: the checking pass only reads it. Its
// script is a megabyte long, so that saved counters can land in it.
rovel::EngineContext& context() {
  static rovel::EngineContext* ctx = [] {
    bind();
    auto* c = new rovel::EngineContext{};
    c->vm.code_size = 0x100000;
    return c;
  }();
  return *ctx;
}

}  // namespace

// A slot as the engine writes it for a fresh game: the seed the corpus
// starts from. With `thread_start`, the script thread runs from that code
// offset.
std::string slot_fuzz_seed_slot(uint32_t thread_start) {
  rovel::EngineContext& ctx = context();
  rovel::SaveBuffers buffers;
  ctx.saves.buffers = &buffers;
  rovel::thumbnail_resize(ctx, 4, 2);
  ctx.saves.counter = rovel::kScriptCodeBase;
  ctx.saves.load_after = rovel::kNoLoadAfter;
  std::strcpy(ctx.saves.summary, "seed");
  const rovel::ScriptThread kept = ctx.vm.thread;
  if (thread_start) ctx.vm.thread = rovel::ScriptThread{1, 1, 0, thread_start};
  rovel::snapshot_write(ctx);
  ctx.vm.thread = kept;
  ctx.saves.buffers = nullptr;
  return buffers.snapshot.data();
}

bool slot_fuzz_check(const std::string& slot) {
  return rovel::save_slot_valid(context(), reinterpret_cast<const uint8_t*>(slot.data()), slot.size());
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  rovel::EngineContext& ctx = context();
  if (!rovel::save_slot_valid(ctx, data, size)) return 0;
  // What the check takes, a load may call: a routine after the load lies
  // in the code.
  rovel::format::SlotSummary s{};
  if (!rovel::format::read_slot_summary(data, size, &s)) std::abort();
  const auto after = static_cast<uint32_t>(s.load_after);
  if (after != rovel::kNoLoadAfter && uint64_t{after} + rovel::kScriptCodeBase >= ctx.vm.code_size) std::abort();
  return 0;
}
