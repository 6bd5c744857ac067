#include "vm/script.h"

#include <cstring>

#include "common/bytes.h"
#include "data/data.h"

namespace rovel {

bool script_load(EngineContext& ctx) {
  script_release(ctx);
  Table& code = ctx.script.code;
  if (!read_member("Script.src", &code)) return false;
  const bool valid =
      code.size >= kScriptCodeBase && code.size % 4 == 0 && std::memcmp(code.data, "Sv20", 4) == 0;
  if (valid) {
    // The start must be a word of the code (or its very end: nothing to run).
    const uint32_t start = load_u32(code.data + 8);
    if (start >= kScriptCodeBase && start <= code.size && start % 4 == 0) return true;
  }
  free_table(&code);
  return false;
}

void script_release(EngineContext& ctx) { free_table(&ctx.script.code); }

}  // namespace rovel
