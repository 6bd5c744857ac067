// The backlog: its entries, recorded by the message commands, its save
// block, and the backlog screen of group 14 (rows laid out with the message
// window's layout, stacked upwards from the bottom of the screen's area; the
// row under the pointer highlighted, its voice replayed on a click).
#include "text/backlog.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <memory>
#include <string>

#include "context.h"
#include "data/data.h"
#include "format/sjis.h"
#include "layers/layers.h"
#include "sound/sound.h"
#include "text/favourites.h"
#include "text/internal.h"
#include "text/text.h"
#include "vm/vm.h"

namespace rovel {
namespace {

// Row sprites take this priority plus the layers' offset; the highlight sits one above it.
constexpr int kRowPriority = 0x1303;
constexpr int kIconPriority = 0x1307;
constexpr int kNameWidth = 1024;
constexpr int kNameHeight = 64;
constexpr uint32_t kHighlightColour = 0xFF4E4E4Eu;
// The bit of the KivInputGetKeyPush mask that cmd_history_update reads as a click.
constexpr uint32_t kPrimaryButton = 0x800000;
constexpr uint32_t kNoAutopan = 0x80;
constexpr int kSoundCategory = 5;
// backlog_name records this name as the unnamed marker rather than as text.
constexpr char kNoName[] = "no name";

BacklogRegion& region(EngineContext& ctx) { return ctx.backlog; }

// Recording stops while history_suspended is nonzero; each recording function checks this first.
bool recording(EngineContext& ctx) { return !ctx.text.history_suspended; }

// The name field of an entry without a name.
bool unnamed(const BacklogEntry& e) {
  // This is the marker backlog_name writes for kNoName. A zeroed name field, with two zero bytes,
  // is not unnamed and counts as an empty name.
  return e.name[0] == 0 && static_cast<uint8_t>(e.name[1]) == 0x81;
}

// A field's text, terminated even when it fills the field.
std::string field(const char* text, size_t size) { return std::string(text, strnlen(text, size)); }

// Copies a text into a field, always terminated: a longer text is cut at
// the last whole character that leaves room for the terminator.
void store(char* out, size_t size, const char* text) {
  // Clearing first leaves every byte after the copied text zero, so the field is terminated.
  std::memset(out, 0, size);
  if (size == 0) return;
  size_t n = 0;
  while (text[n]) {
    const size_t step = format::is_lead_byte(static_cast<unsigned char>(text[n])) && text[n + 1] ? 2 : 1;
    // With size 4 and "aあい", n goes to 1 and then 3; the next step would reach 5, past 3, so 3
    // bytes are copied and the fourth stays 0.
    if (n + step > size - 1) break;
    n += step;
  }
  std::memcpy(out, text, n);
}

void release(EngineContext& ctx, KivSprite*& sprite) {
  // Nulling the pointer makes a second release of the same field do nothing.
  if (sprite) KivSpriteRelease(layers_render_list(ctx), sprite);
  sprite = nullptr;
}

void release_rows(EngineContext& ctx) {
  BacklogRegion& b = region(ctx);
  for (BacklogRow& row : b.rows) {
    release(ctx, row.name);
    release(ctx, row.message);
    release(ctx, row.voice_icon);
    release(ctx, row.character_icon);
    // Resetting the row also clears its entry index and has_voice.
    row = {};
  }
  b.rows_shown = 0;
}

// A text laid out into a new sprite of w x h with the window's measures and
// the speaker's colours; its rectangle ends at the laid-out bottom.
KivSprite* lay_out(EngineContext& ctx, const std::string& text, const std::string& speaker, int w, int h,
                   int ruby, int* bottom) {
  const TextRegion& t = ctx.text;
  KivSprite* sprite = KivSpriteCreate(layers_render_list(ctx), w, h, kRowPriority + ctx.layers.priority_offset);
  *bottom = 0;
  if (!sprite) return nullptr;
  // Painting with colour 0 clears the sprite before the text is drawn.
  KivSpritePaint(sprite, nullptr, 0);
  uint32_t colour = t.default_colour[0], second = t.default_colour[1];
  text_speaker_colours(ctx, speaker.c_str(), &colour, &second);
  int pw = 0, ph = 0;
  // If the lock fails nothing is drawn and bottom stays 0, so the rectangle has no height.
  if (uint32_t* px = KivSpriteLock(sprite, &pw, &ph)) {
    // Dictionary words show their highlight as in the window, without
    // being taken into the window's table of words.
    const LayoutInput in{w, h, t.font_size, ruby, 0, 0, colour, second, nullptr, &ctx.text.tips, true};
    const LayoutResult r = text_layout(text.c_str(), in, px, pw, ph);
    KivSpriteUnlock(sprite);
    *bottom = std::min(r.bottom, h);
  }
  KivRect rect{0, 0, w, *bottom};
  KivSpriteSetRect(sprite, &rect);
  // The sprite stays hidden until place shows it.
  KivSpriteViewCtrl(sprite, 0);
  return sprite;
}

KivSprite* message_sprite(EngineContext& ctx, const BacklogEntry& e, int* bottom) {
  const TextRegion& t = ctx.text;
  // An unnamed entry is laid out with an empty speaker; the width is the window's width plus one
  // font size.
  return lay_out(ctx, field(e.message, sizeof e.message), unnamed(e) ? "" : field(e.name, sizeof e.name),
                 t.width + t.font_size, t.height, t.ruby_size, bottom);
}

KivSprite* name_sprite(EngineContext& ctx, const BacklogEntry& e, int* bottom) {
  const std::string name = field(e.name, sizeof e.name);
  // The name is also passed as the speaker, so it takes that speaker's colours, with no ruby.
  return lay_out(ctx, name, name, kNameWidth, kNameHeight, 0, bottom);
}

void place(KivSprite* sprite, int x, int y) {
  if (!sprite) return;
  KivSpriteSetPos(sprite, static_cast<float>(x), static_cast<float>(y), 0);
  KivSpriteViewCtrl(sprite, 1);
}

// "VO" (either case), a digit, and the two characters after "VO": IC03 for
// VO03_0123.
bool character_icon_name(const char* voice, char* out) {
  // voice must hold at least four characters, and out needs five bytes. The characters are copied
  // as they stand: "vo12x" gives "IC12".
  if (std::toupper(static_cast<unsigned char>(voice[0])) != 'V' ||
      std::toupper(static_cast<unsigned char>(voice[1])) != 'O' || !std::isdigit(static_cast<unsigned char>(voice[2])) ||
      !voice[3])
    return false;
  out[0] = 'I';
  out[1] = 'C';
  out[2] = voice[2];
  out[3] = voice[3];
  out[4] = 0;
  return true;
}

KivSprite* icon(EngineContext& ctx, const char* name) {
  // Icons are 64 x 64, above the rows.
  return load_image_by_name(ctx, name, 64, 64, kIconPriority + ctx.layers.priority_offset, false);
}

// The rows from entry `first` upwards, as many as the area holds.
void lay_out_from(EngineContext& ctx, int first) {
  BacklogRegion& b = region(ctx);
  release_rows(ctx);
  // A first outside 0 to count leaves the screen with no rows and the position unchanged.
  if (first < 0 || first > b.count) return;
  b.position = first;
  const int x = b.area[0];
  // Rows stack upwards from the area's bottom. entries[0] is the newest, so entry `first` is at
  // the bottom and older entries lie above it.
  int y = b.area[3];
  int shown = 0;
  for (int n = first; n < b.count && shown < kBacklogEntryCount; ++n) {
    const BacklogEntry& e = b.entries[n];
    BacklogRow& row = b.rows[shown];
    row.entry = n;
    int bottom = 0;
    row.message = message_sprite(ctx, e, &bottom);
    // Trace: with an area bottom of 720, a message 60 high and a name 30 high, y becomes 660 and
    // then 630 for a named row. Both sprites are placed from 630 plus their offsets, and the next
    // row starts at 630 minus spacing.
    y -= bottom;
    const std::string voice = field(e.voice, sizeof e.voice);
    row.has_voice = !voice.empty();
    if (unnamed(e)) {
      place(row.message, x + b.text_offset[0], y);
    } else {
      row.name = name_sprite(ctx, e, &bottom);
      // The voice icon shows only on named rows with a voice, once history_set has named it.
      if (row.has_voice && b.voice_icon) row.voice_icon = icon(ctx, b.voice_icon_name);
      char name[8];
      // name has 8 bytes, room for the five that character_icon_name writes.
      if (b.replay_switch && e.replay && character_icon_name(voice.c_str(), name)) row.character_icon = icon(ctx, name);
      y -= bottom;
      place(row.name, x + b.name_offset[0], y + b.name_offset[1]);
      place(row.message, x + b.text_offset[0], y + b.text_offset[1]);
      place(row.voice_icon, x + b.voice_offset[0], y + b.voice_offset[1]);
      place(row.character_icon, x + b.icon_offset[0], y + b.icon_offset[1]);
    }
    // A row whose top passes the area's top is freed rather than shown cut off, and it ends the
    // layout.
    if (y < b.area[1]) {
      release(ctx, row.name);
      release(ctx, row.message);
      release(ctx, row.voice_icon);
      release(ctx, row.character_icon);
      row = {};
      break;
    }
    ++shown;
    y -= b.spacing;
  }
  b.rows_shown = shown;
}

// Measures the entries from the oldest: how high all of them stand, and the
// largest scroll position that still fills the area.
void measure(EngineContext& ctx) {
  BacklogRegion& b = region(ctx);
  int y = b.area[1];
  b.top_limit = 0;
  bool all = true;
  // Sprites are made only to learn their heights and are released at once.
  for (int n = b.count - 1; n >= 0; --n) {
    const BacklogEntry& e = b.entries[n];
    int bottom = 0;
    KivSprite* m = message_sprite(ctx, e, &bottom);
    release(ctx, m);
    y += bottom;
    if (!unnamed(e)) {
      KivSprite* s = name_sprite(ctx, e, &bottom);
      release(ctx, s);
      y += bottom;
    }
    if (y >= b.area[3]) {
      // Entries from n + 1 to the oldest stand below the area's bottom; entry n is the first that
      // crosses it.
      b.top_limit = n + 1;
      all = false;
      break;
    }
    y += b.spacing;
  }
  // If every entry fits, the spacing added after the newest is taken back: heights 100 and 50 with
  // spacing 10 and area top 0 give y = 170 and a total of 160. After a break no spacing was added,
  // and the total is at least the area's height.
  b.total_height = y - b.area[1] - (all && b.count > 0 ? b.spacing : 0);
}

void release_sounds(EngineContext& ctx) {
  // Stops and releases each loaded sound, then zeroes every slot.
  for (int32_t& s : region(ctx).sounds) {
    if (s) {
      KivSoundStop(s);
      KivSoundRelease(s);
    }
    s = 0;
  }
}

int result(EngineContext& ctx, int32_t value) {
  vm_set_result(ctx, value);
  return 1;
}

}  // namespace

// ---- recording ----

void backlog_open(EngineContext& ctx) {
  if (!recording(ctx)) return;
  BacklogRegion& b = region(ctx);
  // Each entry moves one place older and the oldest is dropped, so entries[0] is always the one
  // being recorded. count grows only in backlog_close, so calls run open, then name, message and
  // voice, then close.
  std::memmove(&b.entries[1], &b.entries[0], sizeof(BacklogEntry) * (kBacklogEntryCount - 1));
  b.entries[0] = {};
  // The replay mark at open time decides whether this entry can show a character icon.
  b.entries[0].replay = b.replay_mark;
}

void backlog_name(EngineContext& ctx, const char* name) {
  if (!recording(ctx)) return;
  BacklogEntry& e = region(ctx).entries[0];
  if (std::strcmp(name, kNoName) == 0) {
    std::memset(e.name, 0, sizeof e.name);
    e.name[1] = static_cast<char>(0x81);
    return;
  }
  store(e.name, sizeof e.name, name);
}

void backlog_message(EngineContext& ctx, const char* text) {
  if (recording(ctx)) store(region(ctx).entries[0].message, kBacklogTextSize, text);
}

void backlog_voice(EngineContext& ctx, const char* voice) {
  // A voice that does not fit is dropped whole, not cut, so the field stays empty from
  // backlog_open.
  if (!recording(ctx) || std::strlen(voice) >= kBacklogVoiceSize) return;
  store(region(ctx).entries[0].voice, kBacklogVoiceSize, voice);
}

void backlog_close(EngineContext& ctx) {
  if (!recording(ctx)) return;
  BacklogRegion& b = region(ctx);
  // Capped at the entry count, in step with the shift that drops the oldest entry.
  b.count = std::min(b.count + 1, kBacklogEntryCount);
}

bool backlog_newest(EngineContext& ctx, char* name, int name_size, char* message, int message_size, char* voice,
                    int voice_size) {
  const BacklogRegion& b = region(ctx);
  if (b.count <= 0) return false;
  const BacklogEntry& e = b.entries[0];
  // entries[0] is the newest entry; an unnamed entry gives an empty name.
  text_copy(name, name_size, unnamed(e) ? "" : field(e.name, sizeof e.name).c_str());
  text_copy(message, message_size, field(e.message, sizeof e.message).c_str());
  text_copy(voice, voice_size, field(e.voice, sizeof e.voice).c_str());
  return true;
}

void backlog_reset(EngineContext& ctx) {
  BacklogRegion& b = region(ctx);
  release_rows(ctx);
  release(ctx, b.highlight);
  // The icon's sounds stay: they are the game's setting (history_set_sound
  // before the story), not the story's, and a load resets everything first.
  b.open = 0;
  // The position, top limit and total height keep their values.
  b.count = 0;
  std::memset(b.entries, 0, sizeof b.entries);
}

// ---- the save block ----

namespace {

void sync_entry(ByteSync& s, BacklogEntry& e) {
  // Save and load share this order, which is the layout of the block.
  s.bytes(e.name, sizeof e.name);
  s.bytes(e.message, sizeof e.message);
  s.bytes(e.voice, sizeof e.voice);
  s.i32(e.jump_counter);
  s.i32(e.jump_file);
  s.i32(e.replay);
}

}  // namespace

void backlog_save(EngineContext& ctx, ByteWriter& out) {
  ByteSync sync(out);
  BacklogRegion& b = region(ctx);
  sync.i32(b.count);
  // Every entry is written, used or not, so the block has a fixed size.
  for (BacklogEntry& e : b.entries) sync_entry(sync, e);
}

bool backlog_load(EngineContext& ctx, ByteReader& in, BlockLoad mode) {
  // Entries are read into a staged copy, so a bad block or a check leaves the live backlog
  // untouched.
  auto staged = std::make_unique<BacklogEntry[]>(kBacklogEntryCount);
  int32_t count = 0;
  ByteSync sync(in);
  sync.i32(count);
  for (int n = 0; n < kBacklogEntryCount; ++n) sync_entry(sync, staged[n]);
  // A count outside 0 to kBacklogEntryCount rejects the block.
  if (!sync.ok() || count < 0 || count > kBacklogEntryCount) return false;
  if (mode == BlockLoad::kCheck) return true;
  BacklogRegion& b = region(ctx);
  // An open screen's rows refer to entries by index, so the rows are freed and the screen closed
  // before the entries change.
  if (b.open) {
    release_rows(ctx);
    release(ctx, b.highlight);
    b.open = 0;
  }
  b.count = count;
  // A voice name always ends inside its field.
  for (int n = 0; n < kBacklogEntryCount; ++n) {
    b.entries[n] = staged[n];
    b.entries[n].voice[kBacklogVoiceSize - 1] = 0;
  }
  return true;
}

// ---- group 14 ----

int cmd_history_init(EngineContext& ctx) {
  BacklogRegion& b = region(ctx);
  int32_t v[9];
  // Nine values in pop order: the name, text and voice offsets as x, y pairs, the spacing, then
  // the normal and hover colours.
  for (int32_t& a : v) a = vm_pop(ctx);
  vm_print(10, "history_init %d, %d, %d, %d, %d, %d, %d, 0x%x, 0x%x", v[0], v[1], v[2], v[3], v[4], v[5], v[6],
           v[7], v[8]);
  b.name_offset[0] = v[0];
  b.name_offset[1] = v[1];
  b.text_offset[0] = v[2];
  b.text_offset[1] = v[3];
  b.voice_offset[0] = v[4];
  b.voice_offset[1] = v[5];
  b.spacing = v[6];
  // The top byte is forced to 0xFF: 0x808080 becomes 0xFF808080.
  b.normal_colour = static_cast<uint32_t>(v[7]) | 0xFF000000u;
  b.hover_colour = static_cast<uint32_t>(v[8]) | 0xFF000000u;
  // The area goes back to the whole screen; history_set_rect can narrow it.
  b.area[0] = 0;
  b.area[1] = 0;
  b.area[2] = kScreenWidth;
  b.area[3] = kScreenHeight;
  b.count = 0;
  std::memset(b.entries, 0, sizeof b.entries);
  b.voice_icon = 0;
  b.voice_icon_name[0] = 0;
  return 1;
}

int cmd_history_begin(EngineContext& ctx) {
  vm_print(10, "history_begin");
  BacklogRegion& b = region(ctx);
  if (!ctx.text.initialised) {
    vm_print(0, "history_begin : text is not initialised");
    return 1;
  }
  release_rows(ctx);
  release(ctx, b.highlight);
  b.open = 1;
  b.icon_hovered = -1;
  const TextRegion& t = ctx.text;
  // The highlight has the size of a message sprite, so it can take a message's rectangle, and sits
  // one priority above the rows.
  b.highlight = KivSpriteCreate(layers_render_list(ctx), t.width + t.font_size, t.height,
                                kRowPriority + ctx.layers.priority_offset + 1);
  // Measuring before the layout fills top_limit and total_height; the screen then opens at the
  // newest entry.
  measure(ctx);
  lay_out_from(ctx, 0);
  if (b.highlight) {
    // The highlight starts with an empty rectangle and stays hidden until the pointer rests on a
    // row.
    const KivRect empty{0, 0, 0, 0};
    KivSpriteSetRect(b.highlight, &empty);
    KivSpritePaint(b.highlight, nullptr, kHighlightColour);
    KivSpriteSetRenderMode(b.highlight, 2);
    KivSpriteViewCtrl(b.highlight, 0);
  }
  return 1;
}

int cmd_history_end(EngineContext& ctx) {
  vm_print(10, "history_end");
  BacklogRegion& b = region(ctx);
  release_rows(ctx);
  release(ctx, b.highlight);
  b.open = 0;
  return 1;
}

int cmd_history_get_line_count(EngineContext& ctx) { return result(ctx, region(ctx).count); }

int cmd_history_set_pos(EngineContext& ctx) {
  const int32_t position = vm_pop(ctx);
  BacklogRegion& b = region(ctx);
  // The error is only logged. The position is still passed on, and lay_out_from then shows no
  // rows.
  if (position < 0 || position > b.count) vm_print(0, "history_set_pos : position error [%d]", position);
  // The layout is redone only for an open screen whose position has changed.
  if (b.open && position != b.position) lay_out_from(ctx, position);
  return 1;
}

int cmd_history_get_height(EngineContext& ctx) {
  vm_print(10, "[%d] history_get_height", region(ctx).total_height);
  return result(ctx, region(ctx).total_height);
}

int cmd_history_update(EngineContext& ctx) {
  BacklogRegion& b = region(ctx);
  if (!b.open) return 1;
  // The highlight is hidden on each call and shown again only over a hovered row, so it follows
  // the pointer.
  if (b.highlight) KivSpriteViewCtrl(b.highlight, 0);
  KivSprite* under = KivSpriteGetForeground(KivInputGetMouseX(), KivInputGetMouseY(), 0);
  const bool pushed = (KivInputGetKeyPush() & kPrimaryButton) != 0;
  const int32_t icon_was = b.icon_hovered;
  b.icon_hovered = -1;
  for (int r = 0; r < b.rows_shown; ++r) {
    BacklogRow& row = b.rows[r];
    if (row.name) KivSpriteSetColor(row.name, b.normal_colour);
    if (row.message) KivSpriteSetColor(row.message, b.normal_colour);
    const BacklogEntry& e = b.entries[row.entry];
    // Only rows with a voice react, and only when the pointer is over the message sprite, not the
    // name.
    if (row.has_voice && row.message && under == row.message) {
      if (row.name) KivSpriteSetColor(row.name, b.hover_colour);
      KivSpriteSetColor(row.message, b.hover_colour);
      if (b.highlight) {
        KivSpriteInfo info{};
        KivSpriteGetInfo(row.message, &info);
        KivRect rect{};
        KivSpriteGetRect(row.message, &rect);
        KivSpriteSetRect(b.highlight, &rect);
        KivSpriteSetPos(b.highlight, info.x, info.y, 0);
        KivSpriteViewCtrl(b.highlight, 1);
      }
      if (pushed) {
        // A click stops the voices that are playing, then plays this entry's voice.
        sound_voice_stop(ctx, -1, 0);
        sound_voice_play(ctx, 0, field(e.voice, sizeof e.voice).c_str(), kNoAutopan, 0, false);
      }
    }
    if (b.replay_switch && row.character_icon) {
      int row_shown = 0;
      if (under == row.character_icon) {
        // KivSpriteRectSetPos gets 0 for a row not under the pointer, 1 while hovered and 2 while
        // pushed.
        row_shown = pushed ? 2 : 1;
        b.icon_hovered = row.entry;
        // The hover sound once as the pointer comes onto the icon, as a
        // button's; the click sound at each push.
        const int sound = pushed ? b.sounds[1] : (row.entry != icon_was ? b.sounds[0] : 0);
        if (sound) KivSoundPlay(sound, 0);
        // A failed add plays the third sound, if one is loaded, and shows a warning box.
        if (pushed && !favourites_add_from_backlog(ctx, field(e.name, sizeof e.name).c_str(),
                                                   field(e.voice, sizeof e.voice).c_str(),
                                                   field(e.message, sizeof e.message).c_str())) {
          if (b.sounds[2]) KivSoundPlay(b.sounds[2], 0);
          vm_print(0, "his_favadd : 追加出来ませんでした。");
          KivMessageBox("お気に入り音声の登録がいっぱいです。", "エラー", kKivMbOk | kKivMbIconWarning);
        }
      }
      KivSpriteRectSetPos(row.character_icon, 0, row_shown);
    }
  }
  return 1;
}

int cmd_history_get_pos(EngineContext& ctx) { return result(ctx, region(ctx).position); }
int cmd_history_get_top(EngineContext& ctx) { return result(ctx, region(ctx).top_limit); }
int cmd_history_get_count(EngineContext& ctx) { return result(ctx, region(ctx).rows_shown); }

int cmd_history_set_rect(EngineContext& ctx) {
  BacklogRegion& b = region(ctx);
  // Four values in area order; layout uses area[1] as the top and area[3] as the bottom.
  for (int32_t& v : b.area) v = vm_pop(ctx);
  vm_print(10, "history_set_rect %d, %d, %d, %d", b.area[0], b.area[1], b.area[2], b.area[3]);
  return 1;
}

int cmd_history_clear(EngineContext& ctx) {
  vm_print(10, "history_clear");
  BacklogRegion& b = region(ctx);
  b.count = 0;
  std::memset(b.entries, 0, sizeof b.entries);
  // Clearing also resumes recording.
  ctx.text.history_suspended = 0;
  b.jump_file = 0;
  return 1;
}

int cmd_history_set(EngineContext& ctx) {
  const auto file = static_cast<uint32_t>(vm_pop(ctx));
  BacklogRegion& b = region(ctx);
  char name[kFileNameSize] = {};
  resolve_file_reference(ctx, name, file, false);
  // The name is terminated even if the resolved name fills the buffer.
  name[kFileNameSize - 1] = 0;
  // This turns on the voice icon for named rows that have a voice.
  b.voice_icon = 1;
  std::memcpy(b.voice_icon_name, name, sizeof b.voice_icon_name);
  vm_print(10, "history_set %s", name);
  return 1;
}

int cmd_history_voice_init(EngineContext& ctx) {
  BacklogRegion& b = region(ctx);
  const int32_t enable = vm_pop(ctx);
  b.icon_offset[0] = vm_pop(ctx);
  b.icon_offset[1] = vm_pop(ctx);
  // Switching replay on or off here also sets the mark that new entries take.
  b.replay_switch = b.replay_mark = enable != 0 ? 1 : 0;
  return 1;
}

int cmd_history_voice_enable(EngineContext& ctx) {
  BacklogRegion& b = region(ctx);
  // The mark can be on only while the switch is on.
  b.replay_mark = vm_pop(ctx) ? b.replay_switch : 0;
  return 1;
}

int cmd_history_set_sound(EngineContext& ctx) {
  const int32_t group = vm_pop(ctx);
  const auto error = static_cast<uint32_t>(vm_pop(ctx));
  BacklogRegion& b = region(ctx);
  // Without replay nothing is loaded and the old sounds stay.
  if (!b.replay_switch) return 1;
  release_sounds(ctx);
  const auto load = [&](uint32_t file) {
    // 0 and kNoReference load nothing and leave the slot 0, which the update skips.
    if (file == 0 || file == kNoReference) return 0;
    char name[kFileNameSize] = {};
    resolve_file_reference(ctx, name, file, true);
    name[kFileNameSize - 1] = 0;
    // As the buttons load them: the name has no extension.
    return name[0] ? sound_load_file(name, kSoundCategory) : 0;
  };
  // The hover and click sounds come from an initialised button group; the error sound loads either
  // way.
  if (group >= 0 && group < kBtnGroupCount && ctx.buttons.groups[group].initialised) {
    b.sounds[0] = load(static_cast<uint32_t>(ctx.buttons.groups[group].hover_sound));
    b.sounds[1] = load(static_cast<uint32_t>(ctx.buttons.groups[group].click_sound));
  } else {
    vm_print(0, "history_set_sound : button group error [%d]", group);
  }
  b.sounds[2] = load(error);
  return 1;
}

int cmd_history_release_sound(EngineContext& ctx) {
  if (region(ctx).replay_switch) release_sounds(ctx);
  return 1;
}

// ---- group 18: the jump-back point ----

int cmd_hist_count_clear(EngineContext& ctx) {
  region(ctx).jump_file = 0;
  return 1;
}

int cmd_hist_set_point(EngineContext& ctx) {
  BacklogRegion& b = region(ctx);
  // The VM counter and jump_file minus one are stored on the newest entry; after hist_count_clear
  // the stored file is -1.
  b.entries[0].jump_counter = static_cast<int32_t>(ctx.vm.counter);
  b.entries[0].jump_file = b.jump_file - 1;
  return 1;
}

}  // namespace rovel
