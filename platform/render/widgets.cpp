// Numbers drawn with a digit sheet, and groups of buttons that answer the
// mouse with their normal, hover and pressed cells and their sounds.
#include <cstdint>
#include <cstdlib>
#include <initializer_list>

#include "kiv.h"

namespace {

// Digit sheet columns beyond the digits.
constexpr unsigned kPlusCell = 10;
// Cells 10 and 11 are the sign that flag 1 puts in the last used position: minus for a negative
// value, plus for zero or a positive one.
constexpr unsigned kMinusCell = 11;
// Under flags 4 and 8 these cells replace the digit in the last used position, unless flag 1 has
// already chosen a sign there.
constexpr unsigned kExtraCell1 = 12;
constexpr unsigned kExtraCell2 = 13;

// The mouse-button bit that update tests in the masks from KivInputGetKeyPush and
// KivInputGetKeyOnEx.
constexpr uint32_t kMouseButton = 0x800000;

}  // namespace

// ---- numbers ----

extern "C" int KivNumberGetPlace(int value) {
  // The value is widened to 64 bits before llabs so that the magnitude of INT_MIN fits, and 0
  // counts as one digit. Example: -305 gives m = 305, then 30, then 3, so 3 digits.
  int64_t m = std::llabs(static_cast<int64_t>(value));
  int digits = 1;
  while (m >= 10) {
    m /= 10;
    ++digits;
  }
  return digits;
}

// Loads count sprites from the same file at the same priority and hides each one until
// KivNumberDraw shows it. A failed load leaves a null entry in the array.
extern "C" void KivNumberCreate(KivRenderList* list, const char* file, KivSprite** sprites, int count,
                                int priority) {
  if (!sprites) return;
  for (int i = 0; i < count; ++i) {
    sprites[i] = KivSpriteLoad(list, file, priority);
    if (sprites[i]) KivSpriteViewCtrl(sprites[i], 0);
  }
}

extern "C" int KivNumberSetEx(KivSprite** sprites, int x, int y, int spacing, int count) {
  if (!sprites || count <= 0) return 0;
  for (int i = 0; i < count; ++i) {
    // Index 0 is the ones digit and sits rightmost. With count 4, spacing 16 and x 100, sprite 0
    // goes to 148 and sprite 3 to 100.
    KivSpriteSetPos(sprites[i], static_cast<float>(x + (count - 1 - i) * spacing), static_cast<float>(y),
                    0.0f);
  }
  return 1;
}

extern "C" int KivNumberSet(KivSprite** sprites, int x, int y, int count) {
  // The spacing is the first sprite's cell width, so every position is laid out by sprites[0]'s
  // sheet.
  if (!sprites || count <= 0 || !sprites[0]) return 0;
  KivSpriteInfo info{};
  KivSpriteGetInfo(sprites[0], &info);
  return KivNumberSetEx(sprites, x, y, info.cell_width, count);
}

extern "C" int KivNumberDraw(KivSprite** sprites, int value, int count, unsigned flags) {
  if (!sprites || count <= 0) return 0;
  // Every sprite is hidden first, so positions beyond the used count stay hidden after a shorter
  // number is drawn.
  for (int i = 0; i < count; ++i) KivSpriteViewCtrl(sprites[i], 0);
  int64_t m = std::llabs(static_cast<int64_t>(value));
  // Flag 2 fills every position with leading zeros. Otherwise the digit count is used, plus one
  // position for the sign under flag 1. Example: value -42, flags 1 and count 4 give used 3,
  // showing 2, 4, then minus.
  int used = (flags & 2) ? count : KivNumberGetPlace(value) + static_cast<int>(flags & 1);
  // The caller's array holds `count` sprites; a longer number shows its
  // lowest digits rather than writing past it.
  if (used > count) used = count;
  for (int i = 0; i < used; ++i) {
    unsigned cell = static_cast<unsigned>(m % 10);
    m /= 10;
    // The last used position is overwritten, not added. Under flag 1 it is the extra sign slot.
    // Under flag 4 or 8 alone it replaces the highest digit.
    if (i == used - 1) {
      if (flags & 1) {
        cell = value < 0 ? kMinusCell : kPlusCell;
      } else if (flags & 4) {
        cell = kExtraCell1;
      } else if (flags & 8) {
        cell = kExtraCell2;
      }
    }
    KivSpriteRectSetPos(sprites[i], cell, 0);
    KivSpriteViewCtrl(sprites[i], 1);
  }
  // This is the count of positions shown, after the clamp to count.
  return used;
}

extern "C" int KivSameNumberDraw(KivSprite** sprites, int count, int cell) {
  if (!sprites || count <= 0) return 0;
  for (int i = 0; i < count; ++i) {
    // Every position gets the same sheet column, and the function returns count.
    KivSpriteRectSetPos(sprites[i], static_cast<unsigned>(cell), 0);
    KivSpriteViewCtrl(sprites[i], 1);
  }
  return count;
}

extern "C" void KivNumberDrawCtrl(KivSprite** sprites, int count, int view) {
  if (!sprites) return;
  for (int i = 0; i < count; ++i) KivSpriteViewCtrl(sprites[i], view);
}

extern "C" void KivNumberAlphaType(KivSprite** sprites, int count, uint32_t colour) {
  if (!sprites) return;
  for (int i = 0; i < count; ++i) KivSpriteSetColor(sprites[i], colour);
}

// ---- buttons ----

struct KivButtonEntryRecord {
  KivSprite* sprite;
  int32_t enabled;
  // The sheet row of the normal cell. The hover and pressed cells are the next two rows, because
  // show_cell adds the ButtonCell value.
  int32_t row_base;
  // Holds the kDecideOnPush, kDecideWhileHeld, kKeepCell and kAlphaHit bits passed to
  // KivButtonEntryEx.
  uint32_t flags;
  KivButtonEntryRecord* next;
};

struct KivButtonGroup {
  KivButtonEntryRecord* entries;  // newest first
  KivButtonReaction reaction;
  // The reaction from the previous non-pending update. Comparing its hovered button with the
  // current one makes the hover sound play only on a change.
  KivButtonReaction previous;
  // Slot 0 holds the loaded hover sound and slots 1 to 4 hold copies of it, so overlapping hovers
  // can each find an idle voice.
  int hover_voices[5];
  int click_sound;
  // Set by KivButtonSetReaction so that the next update plays the click sound once for the
  // reaction set from outside.
  int32_t injected_click;
};

namespace {

constexpr uint32_t kDecideOnPush = 1;
constexpr uint32_t kDecideWhileHeld = 2;
constexpr uint32_t kKeepCell = 4;
constexpr uint32_t kAlphaHit = 0x10000;

enum ButtonCell { kNormal = 0, kHover = 1, kPressed = 2 };

void show_cell(const KivButtonEntryRecord& e, ButtonCell cell) {
  // kKeepCell leaves the sprite's sheet position alone, so the button shows no hover or press
  // cell.
  if (e.flags & kKeepCell) return;
  // The cell is column 0 at row row_base + cell. With row_base 3, hover is row 4 and pressed is
  // row 5.
  KivSpriteRectSetPos(e.sprite, 0, static_cast<unsigned>(e.row_base + cell));
}

KivButtonEntryRecord* find_entry(KivButtonGroup* g, KivSprite* sprite) {
  for (KivButtonEntryRecord* e = g->entries; e; e = e->next) {
    if (e->sprite == sprite) return e;
  }
  return nullptr;
}

// The frontmost entry under the point, enabled or not: a disabled button in
// front blocks the ones behind it.
KivSprite* hit_entry(KivButtonGroup* g, int x, int y) {
  KivButtonEntryRecord* best = nullptr;
  int best_priority = 0;
  for (KivButtonEntryRecord* e = g->entries; e; e = e->next) {
    if (!KivSpriteHit(e->sprite, x, y, (e->flags & kAlphaHit) ? 1 : 0)) continue;
    KivSpriteInfo info{};
    KivSpriteGetInfo(e->sprite, &info);
    // A lower priority value wins as the frontmost. On a tie the entry met first, the newest
    // registered, stays.
    if (!best || info.priority < best_priority) {
      best = e;
      best_priority = info.priority;
    }
  }
  return best && best->enabled ? best->sprite : nullptr;
}

// Plays the first hover voice that is loaded and not playing. If all five are busy, voice 0 is
// started again.
void play_hover(KivButtonGroup* g) {
  for (int voice : g->hover_voices) {
    if (voice && KivSoundPlayIs(voice) <= 0) {
      KivSoundPlay(voice, 0);
      return;
    }
  }
  if (g->hover_voices[0]) KivSoundPlay(g->hover_voices[0], 0);
}

KivSprite* update(KivButtonGroup* g, int x, int y, bool mouse, int click, KivButtonReaction* out) {
  KivButtonReaction& r = g->reaction;
  // While a decision is pending, no hit test runs. The caller sees decided only after the click
  // sound has finished, and with no click sound KivSoundPlayIs(0) returns 0, so the decision comes
  // on the next call.
  if (r.pending) {
    if (g->injected_click) {
      g->injected_click = 0;
      KivSoundPlay(g->click_sound, 0);
    } else if (KivSoundPlayIs(g->click_sound) <= 0) {
      // decided is reported by this call alone. The next call copies the reaction into previous
      // and clears it.
      r.decided = r.pending;
      r.pending = nullptr;
    }
  } else {
    g->previous = r;
    r = KivButtonReaction{};
    // In mouse mode a negative coordinate means the pointer is outside the area, so nothing is
    // hovered.
    r.hovered = (mouse && (x < 0 || y < 0)) ? nullptr : hit_entry(g, x, y);
    const uint32_t pushed = mouse ? KivInputGetKeyPush() & kMouseButton : 0;
    const uint32_t held = mouse ? KivInputGetKeyOnEx() & kMouseButton : 0;
    for (KivButtonEntryRecord* e = g->entries; e; e = e->next) {
      // Disabled entries keep their current cell.
      if (!e->enabled) continue;
      if (e->sprite != r.hovered) {
        show_cell(*e, kNormal);
        continue;
      }
      // kDecideOnPush needs the frame on which the button went down. kDecideWhileHeld also accepts
      // a button already held when the pointer arrives. Without the mouse, any nonzero click
      // decides.
      const bool decides = mouse ? ((e->flags & kDecideOnPush) && pushed) ||
                                       ((e->flags & kDecideWhileHeld) && (pushed || held))
                                 : click != 0;
      if (decides) {
        r.pending = e->sprite;
        KivSoundPlay(g->click_sound, 0);
        show_cell(*e, kPressed);
        // In mouse mode the loop stops at the decided button, so entries after it keep whatever
        // cell they last showed.
        if (mouse) break;
        continue;
      }
      if (g->previous.hovered != r.hovered) play_hover(g);
      show_cell(*e, kHover);
    }
  }
  if (out) *out = r;
  return r.decided;
}

KivButtonGroup* group_create(int hover, int click) {
  auto* g = static_cast<KivButtonGroup*>(KivMemoryAlloc(sizeof(KivButtonGroup), 1));
  if (!g) {
    KivSoundRelease(hover);
    KivSoundRelease(click);
    return nullptr;
  }
  g->hover_voices[0] = hover;
  // The copies go into category 5. With no hover sound, all five slots stay 0.
  for (int i = 1; i < 5; ++i) g->hover_voices[i] = hover ? KivSoundCopy(hover, 5) : 0;
  g->click_sound = click;
  return g;
}

}  // namespace

extern "C" KivButtonGroup* KivButtonCreate(const char* hover_sound, const char* click_sound) {
  const int hover = hover_sound ? KivSoundLoad(hover_sound, 5, nullptr) : 0;
  const int click = click_sound ? KivSoundLoad(click_sound, 5, nullptr) : 0;
  return group_create(hover, click);
}

extern "C" KivButtonGroup* KivButtonCreateEx(int hover_sound, int click_sound) {
  return group_create(hover_sound, click_sound);
}

// The group owns its sounds, including handles passed to KivButtonCreateEx, and releases them
// here. Only the entry records are freed; the sprites are not.
extern "C" int KivButtonRelease(KivButtonGroup* g) {
  if (!g) return 0;
  for (KivButtonEntryRecord* e = g->entries; e;) {
    KivButtonEntryRecord* next = e->next;
    KivMemoryFree(e);
    e = next;
  }
  for (int voice : g->hover_voices) {
    if (voice) KivSoundRelease(voice);
  }
  if (g->click_sound) KivSoundRelease(g->click_sound);
  KivMemoryFree(g);
  return 1;
}

extern "C" int KivButtonEntryEx(KivButtonGroup* g, KivSprite* sprite, unsigned flags) {
  if (!g || !sprite) return 0;
  auto* e = static_cast<KivButtonEntryRecord*>(KivMemoryAlloc(sizeof(KivButtonEntryRecord), 1));
  if (!e) return 0;
  // Records are pushed at the head. If the same sprite is added twice, find_entry and
  // KivButtonDelete act on the newest record only.
  e->sprite = sprite;
  e->enabled = 1;
  e->flags = flags;
  e->next = g->entries;
  g->entries = e;
  return 1;
}

extern "C" int KivButtonEntry(KivButtonGroup* g, KivSprite* sprite) {
  // A plain entry decides on the frame the mouse button is pushed.
  return KivButtonEntryEx(g, sprite, kDecideOnPush);
}

extern "C" int KivButtonDelete(KivButtonGroup* g, KivSprite* sprite) {
  if (!g || !sprite) return 0;
  for (KivButtonEntryRecord** at = &g->entries; *at; at = &(*at)->next) {
    if ((*at)->sprite != sprite) continue;
    KivButtonEntryRecord* e = *at;
    *at = e->next;
    KivMemoryFree(e);
    // A deleted button can no longer be reported.
    for (KivButtonReaction* r : {&g->reaction, &g->previous}) {
      if (r->decided == sprite) r->decided = nullptr;
      if (r->hovered == sprite) r->hovered = nullptr;
      if (r->pending == sprite) r->pending = nullptr;
    }
    return 1;
  }
  return 0;
}

extern "C" int KivButtonCtrl(KivButtonGroup* g, KivSprite* sprite, int enabled) {
  if (!g || !sprite) return 0;
  KivButtonEntryRecord* e = find_entry(g, sprite);
  if (!e) return 0;
  // Any nonzero value enables the button. A disabled button still blocks hits on the buttons
  // behind it.
  e->enabled = enabled != 0;
  return 1;
}

extern "C" int KivButtonSetPos(KivButtonGroup* g, KivSprite* sprite, int row_base) {
  if (!g || !sprite) return 0;
  KivButtonEntryRecord* e = find_entry(g, sprite);
  if (!e) return 0;
  e->row_base = row_base;
  // The normal cell is shown at once. Hover and pressed then use the new base row.
  KivSpriteRectSetPos(sprite, 0, static_cast<unsigned>(row_base));
  return 1;
}

extern "C" int KivButtonSetReaction(KivButtonGroup* g, KivSprite* sprite) {
  // The call is ignored while a reaction is pending. A null sprite changes nothing, and the result
  // is always 0.
  if (g && !g->reaction.pending) {
    g->reaction.pending = sprite;
    g->injected_click = sprite != nullptr;
  }
  return 0;
}

extern "C" KivSprite* KivButtonGetReaction(KivButtonGroup* g, KivButtonReaction* out) {
  if (!g) {
    if (out) *out = KivButtonReaction{};
    return nullptr;
  }
  // Reads the pointer position and the mouse buttons from the input layer.
  return update(g, KivInputGetMouseX(), KivInputGetMouseY(), true, 0, out);
}

extern "C" KivSprite* KivButtonGetReactionEx(KivButtonGroup* g, int x, int y, int click,
                                             KivButtonReaction* out) {
  if (!g) {
    if (out) *out = KivButtonReaction{};
    return nullptr;
  }
  // The caller supplies the point and the click. The real mouse buttons are not read.
  return update(g, x, y, false, click, out);
}
