// The player name, its commands of group 18 and its save block.
#include "text/player_name.h"

#include <cstring>

#include "context.h"
#include "text/text.h"
#include "vm/vm.h"

namespace rovel {
namespace {

void renew_shown(PlayerName& p) {
  const size_t limit = p.length <= 0 ? 0 : static_cast<size_t>(p.length);
  const size_t n = sjis_whole_prefix(p.name, strnlen(p.name, limit < sizeof p.name ? limit : sizeof p.name));
  std::memcpy(p.shown, p.name, n);
  p.shown[n] = 0;
}

void sync_player_name(ByteSync& s, PlayerName& p) {
  s.bytes(p.name, sizeof p.name);
  s.i32(p.length);
  s.i32(p.changed);
}

}  // namespace

void player_name_clear(EngineContext& ctx) { ctx.player_name = PlayerName{}; }

const char* player_name_text(const EngineContext& ctx) { return ctx.player_name.shown; }

void player_name_save(EngineContext& ctx, ByteWriter& out) {
  ByteSync sync(out);
  sync_player_name(sync, ctx.player_name);
}

bool player_name_load(EngineContext& ctx, ByteReader& in, BlockLoad mode) {
  PlayerName staged = ctx.player_name;
  ByteSync sync(in);
  sync_player_name(sync, staged);
  if (!sync.ok() || staged.length < 0 || staged.length > kPlayerNameSize) return false;
  if (mode == BlockLoad::kCheck) return true;
  renew_shown(staged);
  ctx.player_name = staged;
  return true;
}

// ---- group 18 ----

int cmd_is_playername(EngineContext& ctx) {
  vm_print(10, "[%d]is_playername", ctx.player_name.changed);
  vm_set_result(ctx, ctx.player_name.changed);
  return 1;
}

int cmd_player_name_set_direct(EngineContext& ctx) {
  const auto reference = static_cast<uint32_t>(vm_pop(ctx));
  uint8_t buf[4 + kTextMessageSize] = {};
  resolve_text_reference(ctx, buf, reference, sizeof(buf));
  const char* text = reinterpret_cast<const char*>(buf + 4);
  const size_t n = strnlen(text, kTextMessageSize);
  if (n > static_cast<size_t>(kPlayerNameSize)) {
    KivMessageBox("バッファオーバー", "player_name_set_direct", kKivMbOk | kKivMbIconWarning);
    return 0;
  }
  PlayerName& p = ctx.player_name;
  std::memset(p.name, 0, sizeof p.name);
  std::memcpy(p.name, text, n);
  p.length = p.maximum = static_cast<int32_t>(n);
  renew_shown(p);
  vm_print(10, "player_name_set_direct %s", text);
  return 1;
}

}  // namespace rovel
