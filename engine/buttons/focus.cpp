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

struct Point {
  int64_t x, y;
};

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
  return true;
}

// The nearest button from `from` in direction (dx, dy): along the direction
// counts once, across it twice. Without a start, the first button in
// reading order. 0 when there is none.
int32_t nearest(EngineContext& ctx, int32_t from, const Point& origin, int dx, int dy) {
  int32_t best = 0;
  int64_t best_score = 0;
  Point best_point{};
  for (int g = 0; g < kBtnGroupCount; ++g) {
    if (!region(ctx).groups[g].initialised) continue;
    for (int b = 0; b < kBtnPerGroup; ++b) {
      const int32_t id = g * kBtnPerGroup + b + 1;
      Point c{};
      if (id == from || !focusable(ctx, g, b, &c)) continue;
      int64_t score = 0;
      if (from) {
        const int64_t along = (c.x - origin.x) * dx + (c.y - origin.y) * dy;
        const int64_t across = std::llabs(dx ? c.y - origin.y : c.x - origin.x);
        if (along <= 0) continue;
        score = along + 2 * across;
      } else if (best && (c.y > best_point.y || (c.y == best_point.y && c.x >= best_point.x))) {
        continue;
      }
      if (from && best && score >= best_score) continue;
      best = id;
      best_score = score;
      best_point = c;
    }
  }
  return best;
}

}  // namespace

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
    if (const int32_t next = nearest(ctx, r.focused, origin, dx, dy)) {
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
