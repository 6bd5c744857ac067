// The player name, its commands of group 18 and its save block.
#include "text/player_name.h"

#include <algorithm>
#include <climits>
#include <cstring>
#include <string>

#include "context.h"
#include "text/text.h"
#include "vm/vm.h"

namespace rovel {
namespace {

// Builds `shown` from `name`. The limit is `length` clamped to 0 through the field size, the copy
// stops at the first zero byte, and `sjis_whole_prefix` trims it to whole characters. For example,
// a length of 40 reads at most 32 bytes, and a length of -3 leaves `shown` empty.
void renew_shown(PlayerName& p) {
  const size_t limit = p.length <= 0 ? 0 : static_cast<size_t>(p.length);
  const size_t n = sjis_whole_prefix(p.name, strnlen(p.name, limit < sizeof p.name ? limit : sizeof p.name));
  std::memcpy(p.shown, p.name, n);
  // `shown` is one byte longer than `name`, so a 32-byte copy still has room for its terminator.
  p.shown[n] = 0;
}

// Save and load both use this, in the same order: 32 name bytes, then two 32-bit fields, which is
// 40 bytes in all (`kPlayerNameBlockSize`).
void sync_player_name(ByteSync& s, PlayerName& p) {
  s.bytes(p.name, sizeof p.name);
  s.i32(p.length);
  s.i32(p.changed);
}

}  // namespace

// `KivTextEntryClose` is called only for an entry that was opened. The record is then reset to
// state 0, so calling this twice does no harm.
void player_name_close_entry(EngineContext& ctx) {
  if (ctx.player_name.entry.state != 0) KivTextEntryClose();
  ctx.player_name.entry = NameEntryWindow{};
}

void player_name_clear(EngineContext& ctx) {
  player_name_close_entry(ctx);
  ctx.player_name = PlayerName{};
}

const char* player_name_text(const EngineContext& ctx) { return ctx.player_name.shown; }

void player_name_save(EngineContext& ctx, ByteWriter& out) {
  ByteSync sync(out);
  sync_player_name(sync, ctx.player_name);
}

// Reads into a copy, so a damaged block leaves the live name as it was. `maximum` and the entry
// are not in the block, so they keep their current values. `shown` is rebuilt because it is never
// saved.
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

// ---- the name entry ----

namespace {

constexpr int kDesignWidth = 1280;
constexpr int kDesignHeight = 720;

// The name the open entry started from (its initial text), which the
// entry goes back to and a confirmed text is compared with.
std::string stored_name(const PlayerName& p) {
  // `initial` has room for 32 bytes plus a zero. A start text of exactly 32 bytes is read to its
  // bound.
  return std::string(p.entry.initial, strnlen(p.entry.initial, kPlayerNameSize));
}

// Bytes the entry may hold: two per character asked for, at most the name
// field, so a typed name always fits the field whole.
int entry_limit(const PlayerName& p) { return std::clamp(p.maximum, 0, kPlayerNameSize); }

// Recomputes the placed rectangle when the window's size or mode changed
// since the last placement; true when it did.
bool place_entry(NameEntryWindow& w) {
  // Example: a 1920 x 1080 window gives `sx` = `sy` = 1.5, so design x 100 becomes 150. The font
  // height scales by `sx`, and each product is truncated toward zero.
  int width = 0, height = 0;
  KivGetWindowSize(&width, &height);
  const int full = KivCheckWindowMode();
  // A window that reports no size keeps the last placement and is tried again on a later run.
  if (width <= 0 || height <= 0) return false;
  if (width == w.last_width && height == w.last_height && full == w.last_full_screen) return false;
  w.last_width = width;
  w.last_height = height;
  w.last_full_screen = full;
  const double sx = static_cast<double>(width) / kDesignWidth, sy = static_cast<double>(height) / kDesignHeight;
  // Window pixels from the corner of the picture, which is where the entry
  // draws; in full screen the picture's own offset is the library's.
  w.placed[0] = static_cast<int32_t>(w.design[0] * sx);
  w.placed[1] = static_cast<int32_t>(w.design[1] * sy);
  w.placed[2] = static_cast<int32_t>(w.design[2] * sx);
  w.placed[3] = static_cast<int32_t>(w.design[3] * sy);
  w.placed[4] = static_cast<int32_t>(w.design[4] * sx);
  return true;
}

void show_placement(const NameEntryWindow& w) {
  KivTextEntryPlace(w.placed[0], w.placed[1], w.placed[2], w.placed[3], w.placed[4]);
}

// A name the entry may confirm: whole double-byte characters only, and not
// only full-width spaces.
bool acceptable_name(const std::string& text, size_t limit) {
  // Walks two bytes at a time and checks only the lead byte for range. An odd length fails on the
  // last step. "\x81\x40" alone is refused, but a space followed by another character is accepted.
  if (text.empty() || text.size() > limit) return false;
  bool only_spaces = true;
  for (size_t i = 0; i < text.size(); i += 2) {
    const auto lead = static_cast<unsigned char>(text[i]);
    const bool double_byte = (lead >= 0x81 && lead <= 0x9F) || (lead >= 0xE0 && lead <= 0xFC);
    if (!double_byte || i + 1 >= text.size()) return false;
    if (!(lead == 0x81 && static_cast<unsigned char>(text[i + 1]) == 0x40)) only_spaces = false;
  }
  return !only_spaces;
}

}  // namespace

// Pops, in order: the text reference, the character count, then the five design values (x, y,
// width, height, font height). A start text longer than the field returns 0 after a message box,
// and any open entry is left untouched.
int cmd_player_name_set_begin(EngineContext& ctx) {
  const auto reference = static_cast<uint32_t>(vm_pop(ctx));
  const int32_t characters = vm_pop(ctx);
  int32_t design[5];
  for (int32_t& v : design) v = vm_pop(ctx);
  uint8_t buf[4 + kTextMessageSize] = {};
  resolve_text_reference(ctx, buf, reference, sizeof(buf));
  const char* text = reinterpret_cast<const char*>(buf + 4);
  const size_t n = strnlen(text, kTextMessageSize);
  if (n > static_cast<size_t>(kPlayerNameSize)) {
    KivMessageBox("バッファオーバー", "player_name_set_begin", kKivMbOk | kKivMbIconWarning);
    return 0;
  }
  // An entry still open is closed first: never two, never one left behind.
  player_name_close_entry(ctx);
  PlayerName& p = ctx.player_name;
  NameEntryWindow& w = p.entry;
  // Starting from 1280 x 720 with `placed` equal to `design` means `place_entry` rescales only
  // when the real window differs from the design size.
  w.last_full_screen = KivCheckWindowMode();
  w.last_width = kDesignWidth;
  w.last_height = kDesignHeight;
  std::memcpy(w.design, design, sizeof w.design);
  std::memcpy(w.placed, design, sizeof w.placed);
  place_entry(w);
  // Uses 64-bit arithmetic so large counts cannot overflow. For example, 10 characters gives 20
  // bytes and a negative count gives 0. `entry_limit` later caps the result at 32.
  const int64_t maximum = std::clamp<int64_t>(int64_t{characters} * 2, 0, INT32_MAX);
  p.maximum = static_cast<int32_t>(maximum);
  // `initial` was zeroed when the entry closed, so the copied prefix is already terminated.
  const size_t kept = sjis_whole_prefix(text, std::min(n, static_cast<size_t>(entry_limit(p))));
  std::memcpy(w.initial, text, kept);
  // On failure the state stays 0, so the run, check, end and reset commands all treat the entry as
  // not running.
  if (!KivTextEntryOpen(stored_name(p).c_str(), entry_limit(p), 0)) {
    KivMessageBox("名前変更に失敗", "エラー", kKivMbOk | kKivMbIconWarning);
    return 1;
  }
  show_placement(w);
  KivTextEntryRun();
  w.state = 1;
  vm_print(10, "player_name_set_begin %s, %d, %d, %d, %d, %d, %d", text, characters, design[0], design[1],
           design[2], design[3], design[4]);
  return 1;
}

int cmd_player_name_set_run(EngineContext& ctx) {
  NameEntryWindow& w = ctx.player_name.entry;
  if (w.state == 0) return 1;
  // Placement is redone only while typing. A confirmed entry (state 2) is still run each frame but
  // not moved.
  if (w.state == 1 && place_entry(w)) {
    show_placement(w);
    vm_print(10, "player_name_set_run %d, %d, %d, %d, %d", w.placed[0], w.placed[1], w.placed[2], w.placed[3],
             w.placed[4]);
  }
  KivTextEntryRun();
  return 1;
}

int cmd_player_name_set_check(EngineContext& ctx) {
  PlayerName& p = ctx.player_name;
  NameEntryWindow& w = p.entry;
  // Accepts only from state 1, so after one success further checks return 0 until a new entry
  // begins.
  if (w.state != 1) {
    vm_print(10, "player_name_set_check not run");
    vm_set_result(ctx, 0);
    return 1;
  }
  char typed[260] = {};
  const int length = KivTextEntryGetText(typed, sizeof typed);
  const std::string text(typed, strnlen(typed, sizeof typed));
  int result = 0;
  // A length that differs from the zero-terminated size, or a name that is not acceptable, puts
  // the start text back and beeps. The state stays 1, so the player can type again.
  if (length < 0 || static_cast<size_t>(length) != text.size() ||
      !acceptable_name(text, static_cast<size_t>(entry_limit(p)))) {
    KivTextEntrySetText(stored_name(p).c_str());
    KivBeep();
  } else {
    // `text.size()` is at most `entry_limit`, which is at most 32, so the copy fits in
    // `confirmed`.
    p.changed = text != stored_name(p) ? 1 : 0;
    std::memset(w.confirmed, 0, sizeof w.confirmed);
    std::memcpy(w.confirmed, text.data(), text.size());
    w.state = 2;
    result = 1;
  }
  vm_print(10, "[%d]player_name_set_check", result);
  vm_set_result(ctx, result);
  return 1;
}

int cmd_player_name_set_end(EngineContext& ctx) {
  PlayerName& p = ctx.player_name;
  NameEntryWindow& w = p.entry;
  if (w.state == 0) {
    vm_print(10, "player_name_set_end not run");
    return 1;
  }
  // A state-1 entry (never confirmed) closes without touching the name.
  if (w.state == 2) {
    // The text player_name_set_check accepted, whole.
    const size_t n = strnlen(w.confirmed, kPlayerNameSize);
    std::memset(p.name, 0, sizeof p.name);
    std::memcpy(p.name, w.confirmed, n);
    p.length = static_cast<int32_t>(n);
    renew_shown(p);
  }
  player_name_close_entry(ctx);
  vm_print(10, "player_name_set_end");
  return 1;
}

int cmd_player_name_reset(EngineContext& ctx) {
  PlayerName& p = ctx.player_name;
  // Works only while the entry is typing. It puts back the text the entry started from.
  if (p.entry.state != 1) {
    vm_print(10, "player_name_reset not run");
    return 1;
  }
  KivTextEntrySetText(stored_name(p).c_str());
  vm_print(10, "player_name_reset");
  return 1;
}

int cmd_is_playername(EngineContext& ctx) {
  // Stays as set until the next confirmed entry, a clear, or a load.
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
  // Both `length` and `maximum` become the byte count. The `changed` flag is left as it was.
  p.length = p.maximum = static_cast<int32_t>(n);
  renew_shown(p);
  vm_print(10, "player_name_set_direct %s", text);
  return 1;
}

}  // namespace rovel
