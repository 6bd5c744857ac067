// Keyboard and pad play: the arrows (or the pad's directions) move a focus
// from button to button and Enter (or the pad's first button) clicks it. The
// focus moves the pointer onto its button, so the button hovers, plays its
// hover sound and calls its hover label exactly as under the mouse; a mouse
// player never sees any of it. A focus lasts for one click at most: Enter
// is also the key that moves the message on, and a focus that kept it would
// leave a player without a mouse unable to go on.
#include <cstdint>
#include <cstdlib>

#include "buttons/hooks.h"
#include "buttons/internal.h"
#include "interaction/interaction.h"

namespace rovel {

using namespace buttons;

namespace {

constexpr uint32_t kEscape = 0x1, kEnter = 0x4, kUp = 0x80, kDown = 0x100, kLeft = 0x200, kRight = 0x400;
constexpr int kSlotUp = 17, kSlotDown = 18, kSlotLeft = 19, kSlotRight = 20;
constexpr int kSlack = 4;

// The script bound the key as a system button: it keeps it.
bool bound(EngineContext& ctx, int slot) {
  const SystemButton& s = region(ctx).system[slot];
  return s.set && s.enabled;
}

using Point = FocusPoint;

// The centre of a button that can take the focus: shown, enabled, in a
// group that is initialised and not locked.
bool focusable(EngineContext& ctx, int group, int button, Point* centre) {
  const ButtonGroup& g = region(ctx).groups[group];
  if (!g.initialised || !g.platform || g.locked) return false;
  KivSprite* s = button_sprite(ctx, group, button);
  if (!s || !KivSpriteViewIs(s) || g.buttons[button].disabled) return false;
  KivSpriteInfo info{};
  KivSpriteGetInfo(s, &info);
  centre->x = static_cast<int64_t>(info.x) + info.cell_width / 2;
  centre->y = static_cast<int64_t>(info.y) + info.cell_height / 2;
  centre->width = info.cell_width;
  centre->height = info.cell_height;
  return true;
}

// The nearest focusable button from the focused one `from` in direction
// (dx, dy), as a button number + 1; 0 when there is none.
int32_t nearest(EngineContext& ctx, int32_t from, int dx, int dy) {
  static Point centres[kBtnGroupCount * kBtnPerGroup];
  static int32_t ids[kBtnGroupCount * kBtnPerGroup];
  int count = 0, at = -1;
  for (int g = 0; g < kBtnGroupCount; ++g) {
    if (!region(ctx).groups[g].initialised) continue;
    for (int b = 0; b < kBtnPerGroup; ++b) {
      if (!focusable(ctx, g, b, &centres[count])) continue;
      ids[count] = g * kBtnPerGroup + b + 1;
      if (ids[count] == from) at = count;
      ++count;
    }
  }
  const int next = focus_next(centres, count, at, dx, dy);
  return next < 0 ? 0 : ids[next];
}

}  // namespace

namespace buttons {

// Of the buttons ahead, those a player sees in the arrow's way come first:
// those
// level with the focused one (their cells overlap across the direction) and
// those within the quarter the arrow points into (no further across than
// along, so a button on a diagonal counts as well as one straight ahead).
// Of those the nearest wins; a button in the middle of others is reached
// from them. Only when there is none, a button further aside is taken,
// straight ahead counting more than aside. Of two as near, the one turned
// clockwise from the arrow wins: from a centre the four corners then lie
// each on its own arrow.
int focus_next(const FocusPoint* centres, int count, int from, int dx, int dy) {
  int best = -1;
  if (from < 0 || from >= count) {
    // No focus yet: the first button in reading order.
    for (int i = 0; i < count; ++i)
      if (best < 0 || centres[i].y < centres[best].y ||
          (centres[i].y == centres[best].y && centres[i].x < centres[best].x))
        best = i;
    return best;
  }
  const FocusPoint o = centres[from];
  // First only the buttons wholly past the focused one's edge that way (a
  // wide button under the focus lies below it, not beside it); when there
  // is none, any whose centre lies that way.
  for (const bool clear_only : {true, false}) {
    bool best_inside = false;
    int64_t best_score = 0, best_side = 0;
    for (int i = 0; i < count; ++i) {
      if (i == from) continue;
      const FocusPoint& c = centres[i];
      const int64_t ox = c.x - o.x, oy = c.y - o.y;
      const int64_t along = ox * dx + oy * dy;
      if (along <= 0) continue;
      if (clear_only && 2 * along < (dx ? c.width + o.width : c.height + o.height)) continue;
      const int64_t side = ox * -dy + oy * dx;  // positive: clockwise of the direction
      const int64_t across = side < 0 ? -side : side;
      const bool level = 2 * across < (dx ? c.height + o.height : c.width + o.width);
      const bool inside = level || across <= along;
      const int64_t score = inside ? along * along + across * across : along + 2 * across;
      if (best >= 0) {
        if (best_inside != inside) {
          if (best_inside) continue;
        } else if (score != best_score) {
          if (score > best_score) continue;
        } else if (side <= best_side) {
          continue;
        }
      }
      best = i;
      best_inside = inside;
      best_score = score;
      best_side = side;
    }
    if (best >= 0) return best;
  }
  return -1;
}

}  // namespace buttons

void buttons_focus_drop(EngineContext& ctx) {
  ButtonRegion& r = region(ctx);
  if (!r.focused) return;
  r.focused = 0;
  // Off the button, so that it no longer looks chosen.
  if (r.home_x >= 0 && r.home_y >= 0) KivCursorSetPos(r.home_x, r.home_y);
}

bool buttons_focus_step(EngineContext& ctx) {
  ButtonRegion& r = region(ctx);
  if (hook_choice_list_open(ctx)) {
    r.focused = 0;
    return false;
  }
  Point origin{};
  if (r.focused) {
    const int g = (r.focused - 1) / kBtnPerGroup, b = (r.focused - 1) % kBtnPerGroup;
    // The player took the mouse, or the button went: no focus any more.
    // (A window smaller than the screen reads the pointer back to within a
    // few pixels of where it was put.)
    if (std::abs(KivInputGetMouseX() - r.focus_x) > kSlack ||
        std::abs(KivInputGetMouseY() - r.focus_y) > kSlack || !focusable(ctx, g, b, &origin))
      r.focused = 0;
  }
  const uint32_t keys = input_keys_pushed();
  if (r.focused && (keys & kEscape)) {
    // Escape (the pad's B) takes the focus away and nothing else.
    buttons_focus_drop(ctx);
    KivInputClear();
    return false;
  }
  int dx = 0, dy = 0;
  if ((keys & kUp) && !bound(ctx, kSlotUp)) dy = -1;
  if ((keys & kDown) && !bound(ctx, kSlotDown)) dy = 1;
  if ((keys & kLeft) && !bound(ctx, kSlotLeft)) dx = -1;
  if ((keys & kRight) && !bound(ctx, kSlotRight)) dx = 1;
  if (dx && dy) dy = 0;  // one direction at a time
  if (dx || dy) {
    if (const int32_t next = nearest(ctx, r.focused, dx, dy)) {
      if (!r.focused) {
        r.home_x = KivInputGetMouseX();
        r.home_y = KivInputGetMouseY();
      }
      Point c{};
      focusable(ctx, (next - 1) / kBtnPerGroup, (next - 1) % kBtnPerGroup, &c);
      r.focused = next;
      r.focus_x = static_cast<int32_t>(c.x);
      r.focus_y = static_cast<int32_t>(c.y);
      // The pointer goes onto it: this frame's evaluation hovers it.
      KivCursorSetPos(r.focus_x, r.focus_y);
    } else {
      // No button that way: the player is leaving the buttons.
      buttons_focus_drop(ctx);
    }
    return false;
  }
  if (!r.focused || !(keys & kEnter)) return false;
  const int g = (r.focused - 1) / kBtnPerGroup, b = (r.focused - 1) % kBtnPerGroup;
  KivButtonSetReaction(r.groups[g].platform, button_sprite(ctx, g, b));
  // One click per focus: the next Enter goes to the message again.
  buttons_focus_drop(ctx);
  // The key was for the button, not for the message window as well.
  KivInputClear();
  return true;
}

}  // namespace rovel
