// The access records of the script's files: the two-bit image-access state
// of each File.dat entry, and the access list for names File.dat lacks.
#include <cstdint>
#include <cstring>

#include "context.h"
#include "data/data.h"
#include "vm/vm.h"

namespace rovel {
namespace {

constexpr uint8_t kShownBit = 1;
constexpr uint8_t kNewBit = 2;
constexpr int kCheckedFiles = 8;

// Where a file reference's state lives: a File.dat number (bits in the
// image-access state) or an access-list record; neither for an unknown name.
struct AccessTarget {
  int file_number = -1;
  uint8_t* record = nullptr;
  char name[kFileNameSize] = {};
};

AccessTarget target_of(EngineContext& ctx, uint32_t reference) {
  AccessTarget t;
  resolve_file_reference(ctx, t.name, reference, false);
  if (!(reference & kStringVariableBit)) {
    if (static_cast<int64_t>(reference) < file_count(ctx)) t.file_number = static_cast<int>(reference);
    return t;
  }
  if (!t.name[0]) return t;
  t.file_number = find_file_number(ctx, t.name);
  if (t.file_number < 0) t.record = access_list_find(ctx, t.name);
  return t;
}

int state_of(const EngineContext& ctx, const AccessTarget& t) {
  if (t.file_number >= 0) return image_access_state(ctx, t.file_number);
  return t.record ? t.record[kFileNameSize] : 0;
}

// Clears `bits` of the target's state; false when the target has none.
bool clear_bits(EngineContext& ctx, const AccessTarget& t, uint8_t bits) {
  if (t.file_number >= 0) {
    const uint32_t byte = static_cast<uint32_t>(t.file_number) / 4;
    if (byte >= ctx.access.image_access_size) return false;
    ctx.access.image_access[byte] &= static_cast<uint8_t>(~(bits << (2 * (t.file_number % 4))));
    return true;
  }
  if (!t.record) return false;
  t.record[kFileNameSize] &= static_cast<uint8_t>(~bits);
  return true;
}

}  // namespace

int cmd_check_access(EngineContext& ctx) {
  int32_t state = 0;
  for (int i = 0; i < kCheckedFiles; ++i) {
    const uint32_t reference = static_cast<uint32_t>(vm_pop(ctx));
    if (reference == kNoReference) continue;
    state |= state_of(ctx, target_of(ctx, reference));
  }
  vm_set_result(ctx, state);
  return 1;
}

int cmd_entry_access(EngineContext& ctx) {
  char name[kFileNameSize];
  resolve_file_reference(ctx, name, static_cast<uint32_t>(vm_pop(ctx)), true);  // marking is the job
  return 1;
}

int cmd_update_access(EngineContext& ctx) {
  const uint32_t reference = static_cast<uint32_t>(vm_pop(ctx));
  if (reference == kNoReference) return 1;
  const AccessTarget t = target_of(ctx, reference);
  if (!clear_bits(ctx, t, kNewBit) && (reference & kStringVariableBit))
    vm_print(10, "update_access entry not file '%s'", t.name);
  return 1;
}

int cmd_clear_access(EngineContext& ctx) {
  const uint32_t reference = static_cast<uint32_t>(vm_pop(ctx));
  if (reference == kNoReference) return 1;
  clear_bits(ctx, target_of(ctx, reference), kShownBit | kNewBit);
  return 1;
}

int cmd_access_all(EngineContext& ctx) {
  if (ctx.access.image_access) std::memset(ctx.access.image_access, 255, ctx.access.image_access_size);
  return 1;
}

}  // namespace rovel
