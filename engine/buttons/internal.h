// What the button files share among themselves.
#pragma once

#include <cstdint>

#include "buttons/buttons.h"
#include "context.h"
#include "layers/layers.h"

namespace rovel::buttons {

static_assert(kBtnGroupCount == kButtonGroupCount && kBtnPerGroup == kButtonsPerGroup,
              "the button slots cover every button of every group");

constexpr int kSoundCategory = 5;
constexpr int kClickBlockMs = 100;
constexpr int kHoverBlockMs = 50;
constexpr int kButtonBasePriority = 4866;
constexpr int kNamePlatePriority = 0x1307;
constexpr uint32_t kMouseButton = 0x800000;

inline ButtonRegion& region(EngineContext& ctx) { return ctx.buttons; }
inline int slot_index(int group, int button) { return kButtonSlotBase + group * kBtnPerGroup + button; }
inline int button_priority(const EngineContext& ctx, int button) {
  return kButtonBasePriority + ctx.layers.priority_offset - button;
}

// Range checks of script arguments, with the script's error lines.
bool check_group(int group);
bool check_button(int button);
// The group when it is in range (logged otherwise) and initialised; an
// uninitialised group is logged and gives null.
ButtonGroup* live_group(EngineContext& ctx, int group, const char* command);
// The slot of a button that has a picture; null otherwise.
RenderSlot* button_slot(EngineContext& ctx, int group, int button);
KivSprite* button_sprite(EngineContext& ctx, int group, int button);

// Enables or disables a button on the platform, noting it for the focus.
void enable_button(EngineContext& ctx, int group, int button, bool enabled);

// Skip mode, the force-skip key or a scene skip: no input blocks then.
bool skipping(EngineContext& ctx);
void block(EngineContext& ctx, int ms);

// Deletes a button from its platform group and lets its picture go: at the
// next commit, or at once (`now`). The hover leaves without its hook.
void release_button(EngineContext& ctx, int group, int button, bool now);
// Every button and the platform group; the record is cleared (roles -1).
void release_group(EngineContext& ctx, int group, bool now);
// Leaves the current hover: left = its number, the leave label is called.
// False when there was none.
bool leave_hover(EngineContext& ctx, int group);

// The focus's next button: each button's centre and cell size in screen
// pixels, and the index of the one that has the focus now (-1: none).
// Returns an index or -1.
struct FocusPoint {
  int64_t x, y;
  int64_t width = 0, height = 0;
};
int focus_next(const FocusPoint* centres, int count, int from, int dx, int dy);

}  // namespace rovel::buttons
