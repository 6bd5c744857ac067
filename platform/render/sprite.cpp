// Sprites: creation and release, geometry and appearance, pixel access, hit
// testing and the foreground search. Callers hold the render lock while they
// change sprites; every change that shows on screen marks the scene changed
// so that the next render pass composes a new frame.
#include "render/sprite.h"

#include <chrono>
#include <climits>
#include <cstring>
#include <new>
#include <thread>

#include "core/core.h"
#include "core/state.h"
#include "debugwin/tools.h"
#include "render/device.h"
#include "render/fx.h"
#include "render/render.h"
#include "render/sprite_internal.h"
#include "render/texture.h"
#include "video/video.h"

namespace kiv {
namespace {

// Clamps a 64-bit result to int32, so offset sums and negations such as -INT32_MIN end at the
// limit instead of wrapping.
int32_t saturate(int64_t v) {
  return static_cast<int32_t>(v > INT32_MAX ? INT32_MAX : v < INT32_MIN ? INT32_MIN : v);
}

// Marks the scene changed only when the value really differs, so setting the same value again
// costs no new frame.
template <typename T>
void assign(T& field, T value) {
  if (field == value) return;
  field = value;
  render_changed();
}

// Comparing bits also counts 0.0 and -0.0 as different values.
void assign_float(float& field, float value) {
  // Bit patterns, so that NaN stays NaN without marking every frame changed.
  if (std::memcmp(&field, &value, sizeof(float)) == 0) return;
  field = value;
  render_changed();
}

// Recomputes the node's order key from priority and z. A sprite with no node has nothing to move.
void rekey(KivSprite* s) {
  if (s->node) render_node_rekey(s->node, render_key(s->priority, s->z));
}

}  // namespace

// Allocates with KivMemoryAlloc and placement new, so only sprite_free_record may free the result.
// The value-initialised record starts with every other field zero: no texture, no node, view 0
// (hidden). Defaults are white, scale 1, render mode 1, and the first cell as the source
// rectangle.
KivSprite* sprite_record(int width, int height, int cell_width, int cell_height, int priority) {
  void* memory = KivMemoryAlloc(sizeof(KivSprite), 1);
  if (!memory) return nullptr;
  auto* s = new (memory) KivSprite();
  s->colour = 0xFFFFFFFFu;
  s->scale = 1.0f;
  s->render_mode = 1;
  s->priority = priority;
  s->width = width;
  s->height = height;
  s->cell_width = cell_width;
  s->cell_height = cell_height;
  s->source = {0, 0, cell_width, cell_height};
  return s;
}

// Null is ignored. The texture and the render node are not released here, so callers release them
// before this call.
void sprite_free_record(KivSprite* s) {
  if (!s) return;
  if (s->backup.pixels) KivMemoryFree(s->backup.pixels);
  fx_sprite_freed(s);
  debug::tools_sprite_freed(s);
  s->~KivSprite();
  KivMemoryFree(s);
}

// Takes ownership of texture: on every failure path it is released, so the caller must not release
// it again. The node draws through sprite_draw_proc with the sprite as its user pointer.
KivSprite* sprite_attach(KivRenderList* list, Texture* texture, int cell_width, int cell_height,
                         int priority) {
  KivSprite* s = sprite_record(texture->width, texture->height, cell_width, cell_height, priority);
  if (!s) {
    texture_release(texture);
    return nullptr;
  }
  s->texture = texture;
  s->node = KivRenderInsert(list, s, sprite_draw_proc, priority);
  if (!s->node) {
    texture_release(texture);
    sprite_free_record(s);
    return nullptr;
  }
  return s;
}

// A sprite under a transition is drawn by that transition through sprite_transition_record, not by
// its own node.
bool sprite_draw_record(const KivSprite* s, DrawRecord* out) {
  if (!s || s->transition) return false;
  return sprite_transition_record(s, out);
}

// Hidden sprites give no record; the one scale is used for both axes.
bool sprite_transition_record(const KivSprite* s, DrawRecord* out) {
  if (!s || !s->view) return false;
  DrawRecord r;
  r.texture = s->texture;
  r.x = s->x;
  r.y = s->y;
  r.z = s->z;
  r.offset_x = s->offset_x;
  r.offset_y = s->offset_y;
  r.rotation_x = s->rotation_x;
  r.rotation_y = s->rotation_y;
  r.rotation_z = s->rotation_z;
  r.scale_x = r.scale_y = s->scale;
  r.source = s->source;
  r.colour = s->colour;
  r.mode = s->render_mode;
  r.centre_x = s->centre_x;
  r.centre_y = s->centre_y;
  *out = r;
  return true;
}

// Returns 0 only for a node without a user; skipped, hidden and drawn sprites all return 1. The
// device draws the plain record only when fx_draw_sprite has not drawn the sprite itself.
int sprite_draw_proc(void*, void* user) {
  auto* s = static_cast<KivSprite*>(user);
  if (!s) return 0;
  if (s->transition || !s->view) return 1;
  // A locked sprite is being written: wait for the writer.
  while (s->pixel_lock.load(std::memory_order_acquire))
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  RenderDevice* device = render_device();
  DrawRecord r;
  if (device && sprite_draw_record(s, &r) && !fx_draw_sprite(device, s, r)) device->draw(r);
  return 1;
}

// Positions are relative to the truncated x and y plus the offset, and the box is the source
// rectangle's size. Example: x 10.7 with offset 5 puts screen column 15 at local column 0. The
// alpha test then reads the texture at the matching source pixel.
bool sprite_hit(KivSprite* s, int x, int y, bool alpha_test) {
  if (!s->view) return false;
  const int64_t lx = int64_t{x} - (int64_t{truncate_float(s->x)} + s->offset_x);
  const int64_t ly = int64_t{y} - (int64_t{truncate_float(s->y)} + s->offset_y);
  const int64_t w = int64_t{s->source.right} - s->source.left, h = int64_t{s->source.bottom} - s->source.top;
  if (lx < 0 || ly < 0 || lx >= w || ly >= h) return false;
  if (!alpha_test) return true;
  // A pixel that cannot be read counts as a hit.
  uint32_t value = 0xFFFFFFFFu;
  const int64_t px = lx + s->source.left, py = ly + s->source.top;
  const Texture* t = s->texture;
  if (t && px >= 0 && py >= 0 && px < t->alloc_width && py < t->alloc_height)
    value = t->pixels[py * t->alloc_width + px];
  // Any pixel with alpha 1 or more is a hit.
  return value >= 0x01000000u;
}

}  // namespace kiv

using namespace kiv;

// Records the invalid-handle error and returns `result` from the calling function when the handle
// test fails.
#define KIV_NEED(handle, result)         \
  if (!(handle)) {                       \
    set_last_error(kErrorInvalidHandle); \
    return result;                       \
  }

// The whole image is one cell. Any failure reports an invalid handle, and sprite_attach has
// already released the texture.
extern "C" KivSprite* KivSpriteCreate(KivRenderList* list, int width, int height, int priority) {
  KIV_NEED(list, nullptr);
  Texture* t = texture_create(width, height, "&Texture");
  if (!t) return set_last_error(kErrorInvalidHandle), nullptr;
  KivSprite* s = sprite_attach(list, t, width, height, priority);
  if (!s) set_last_error(kErrorInvalidHandle);
  return s;
}

// A null list is allowed only for a sprite with no node. The list search only reports a mismatch:
// the node is removed in every case before the record is freed.
extern "C" int KivSpriteRelease(KivRenderList* list, KivSprite* sprite) {
  KIV_NEED(sprite, 0);
  KIV_NEED(list || !sprite->node, 0);
  if (sprite->node) {
    // The sprite's own node goes whichever list was named: a node left behind
    // would draw a freed record.
    bool found = false;
    for (KivRenderNode* n = list->head.next; n && !found; n = n->next) found = n == sprite->node;
    if (!found) debug_out("KivSpriteRelease : the sprite is not in this render list");
    render_node_remove(sprite->node);
    sprite->node = nullptr;
  }
  video_sprite_released(sprite);
  texture_release(sprite->texture);
  sprite->texture = nullptr;
  sprite_free_record(sprite);
  render_changed();
  return 1;
}

// Releases from last to first and nulls every slot, even when its release fails. Returns 1 if any
// release failed or the array is null, and 0 otherwise; a count of 0 or less does nothing.
extern "C" int KivSpriteReleaseArray(KivRenderList* list, KivSprite** sprites, int count) {
  if (!sprites) return set_last_error(kErrorInvalidHandle), 1;
  int failed = 0;
  for (int i = count - 1; i >= 0; --i) {
    if (!KivSpriteRelease(list, sprites[i])) failed = 1;
    sprites[i] = nullptr;
  }
  return failed;
}

// Rekeys on every call, even when nothing changed, which also restores the z part dropped by
// KivSpriteChangePriority.
extern "C" int KivSpriteSetPos(KivSprite* s, float x, float y, float z) {
  KIV_NEED(s, 0);
  assign_float(s->x, x);
  assign_float(s->y, y);
  assign_float(s->z, z);
  rekey(s);
  return 1;
}

extern "C" int KivSpriteMovePos(KivSprite* s, float dx, float dy, float dz) {
  KIV_NEED(s, 0);
  return KivSpriteSetPos(s, s->x + dx, s->y + dy, s->z + dz);
}

extern "C" int KivSpriteSetOffsetPos(KivSprite* s, int x, int y) {
  KIV_NEED(s, 0);
  assign(s->offset_x, x);
  assign(s->offset_y, y);
  return 1;
}

// Sums are computed in 64 bits and saturated, so a large step stops at the int limit.
extern "C" int KivSpriteMoveOffsetPos(KivSprite* s, int dx, int dy) {
  KIV_NEED(s, 0);
  assign(s->offset_x, saturate(int64_t{s->offset_x} + dx));
  assign(s->offset_y, saturate(int64_t{s->offset_y} + dy));
  return 1;
}

// Changes only the cell size: the source rectangle and the frame stay as they are until
// KivSpriteRectSetPos picks a cell.
extern "C" int KivSpriteSetOffsetRect(KivSprite* s, int cell_width, int cell_height) {
  KIV_NEED(s, 0);
  s->cell_width = cell_width;
  s->cell_height = cell_height;
  return 1;
}

// A null rectangle selects the whole image.
extern "C" int KivSpriteSetRect(KivSprite* s, const KivRect* rect) {
  KIV_NEED(s, 0);
  const KivRect r = rect ? *rect : KivRect{0, 0, s->width, s->height};
  if (std::memcmp(&r, &s->source, sizeof(r)) != 0) {
    s->source = r;
    render_changed();
  }
  return 1;
}

extern "C" int KivSpriteGetRect(KivSprite* s, KivRect* out) {
  KIV_NEED(s && out, 0);
  *out = s->source;
  return 1;
}

// A cell starting at or past the image edge is moved to start one cell width before the edge.
// Example: width 100, cell width 30 and column 4 gives left 120, moved to 70, so the rectangle is
// 70 to 100.
extern "C" int KivSpriteRectSetPos(KivSprite* s, unsigned column, unsigned row) {
  KIV_NEED(s, 0);
  int64_t left = int64_t{column} * s->cell_width, top = int64_t{row} * s->cell_height;
  if (left >= s->width) left = int64_t{s->width} - s->cell_width;
  if (top >= s->height) top = int64_t{s->height} - s->cell_height;
  const KivRect r{saturate(left), saturate(top), saturate(left + s->cell_width),
                  saturate(top + s->cell_height)};
  return KivSpriteSetRect(s, &r);
}

extern "C" int KivSpriteSetColor(KivSprite* s, uint32_t colour) {
  KIV_NEED(s, 0);
  assign(s->colour, colour);
  return 1;
}

extern "C" int KivSpriteViewCtrl(KivSprite* s, int view) {
  KIV_NEED(s, 0);
  assign(s->view, view);
  return 1;
}

// Returns 0 both for a hidden sprite and for a null handle.
extern "C" int KivSpriteViewIs(KivSprite* s) {
  KIV_NEED(s, 0);
  return s->view;
}

extern "C" int KivSpriteSetScale(KivSprite* s, float scale) {
  KIV_NEED(s, 0);
  assign_float(s->scale, scale);
  return 1;
}

extern "C" int KivSpriteSetRotateExFloat(KivSprite* s, float x, float y, float z) {
  KIV_NEED(s, 0);
  assign_float(s->rotation_x, x);
  assign_float(s->rotation_y, y);
  assign_float(s->rotation_z, z);
  return 1;
}

// The integer angle is stored as float in the same field that KivSpriteSetRotateFloat writes.
extern "C" int KivSpriteSetRotate(KivSprite* s, int z) {
  KIV_NEED(s, 0);
  assign_float(s->rotation_z, static_cast<float>(z));
  return 1;
}

extern "C" int KivSpriteSetRotateFloat(KivSprite* s, float z) {
  KIV_NEED(s, 0);
  assign_float(s->rotation_z, z);
  return 1;
}

extern "C" int KivSpriteSetRotateEx(KivSprite* s, int x, int y, int z) {
  return KivSpriteSetRotateExFloat(s, static_cast<float>(x), static_cast<float>(y), static_cast<float>(z));
}

// Stored negated, with saturation so that INT32_MIN becomes INT32_MAX.
extern "C" int KivSpriteSetCenterOffset(KivSprite* s, int x, int y) {
  KIV_NEED(s, 0);
  assign(s->centre_x, saturate(-int64_t{x}));
  assign(s->centre_y, saturate(-int64_t{y}));
  return 1;
}

extern "C" int KivSpriteSetRenderMode(KivSprite* s, int mode) {
  KIV_NEED(s, 0);
  assign(s->render_mode, mode);
  return 1;
}

// Does not mark the scene changed.
extern "C" int KivSpriteChangePriority(KivSprite* s, int priority) {
  KIV_NEED(s, 0);
  s->priority = priority;
  // The z part of the key comes back with the next position change.
  if (s->node) render_node_rekey(s->node, priority);
  return 1;
}

// Returns the cell size, not the image size; KivSpriteGetInfo gives both.
extern "C" int KivSpriteGetWidth(KivSprite* s) {
  KIV_NEED(s, 0);
  return s->cell_width;
}

extern "C" int KivSpriteGetHeight(KivSprite* s) {
  KIV_NEED(s, 0);
  return s->cell_height;
}

// Fills a local copy and writes it to out in one store.
extern "C" int KivSpriteGetInfo(KivSprite* s, KivSpriteInfo* out) {
  KIV_NEED(s && out, 0);
  KivSpriteInfo i;
  i.view = s->view;
  i.colour = s->colour;
  i.x = s->x;
  i.y = s->y;
  i.z = s->z;
  i.offset_x = s->offset_x;
  i.offset_y = s->offset_y;
  i.width = s->width;
  i.height = s->height;
  i.cell_width = s->cell_width;
  i.cell_height = s->cell_height;
  i.centre_x = s->centre_x;
  i.centre_y = s->centre_y;
  i.priority = s->priority;
  i.scale = s->scale;
  i.rotation_x = s->rotation_x;
  i.rotation_y = s->rotation_y;
  i.rotation_z = s->rotation_z;
  i.render_mode = s->render_mode;
  *out = i;
  return 1;
}

// Copies every field without the change checks, so the scene is always marked changed. Without a
// texture, width and height are stored as given.
extern "C" int KivSpriteSetInfo(KivSprite* s, const KivSpriteInfo* info) {
  KIV_NEED(s && info, 0);
  const KivSpriteInfo i = *info;
  s->view = i.view;
  s->colour = i.colour;
  s->x = i.x;
  s->y = i.y;
  s->z = i.z;
  s->offset_x = i.offset_x;
  s->offset_y = i.offset_y;
  int width = i.width, height = i.height;
  if (Texture* t = s->texture) {
    // The record may come from a save file: the image never grows past the
    // pixels that exist.
    width = width < 0 ? 0 : width > t->alloc_width ? t->alloc_width : width;
    height = height < 0 ? 0 : height > t->alloc_height ? t->alloc_height : height;
    t->width = width;
    t->height = height;
    t->touch();
  }
  s->width = width;
  s->height = height;
  s->cell_width = i.cell_width;
  s->cell_height = i.cell_height;
  s->centre_x = i.centre_x;
  s->centre_y = i.centre_y;
  s->priority = i.priority;
  s->scale = i.scale;
  s->rotation_x = i.rotation_x;
  s->rotation_y = i.rotation_y;
  s->rotation_z = i.rotation_z;
  s->render_mode = i.render_mode;
  render_changed();
  return 1;
}

// Acts only for a non-zero type, in full screen, with aspect mode 3. fx and fy are monitor size
// over output size. Type 1 shifts both axes, 2 only x (away from or towards the centre), 3 only y,
// and 4 scales the position about the screen centre. Example: cx 320, monitor 1920 over output
// 1440 gives dx = 320 - 426 = -106, so type 2 moves x 100 to -6.
extern "C" void KivSpriteConvertAspectPosition(KivSprite* s, int type) {
  if (!s) {
    set_last_error(kErrorInvalidHandle);
    return;
  }
  RenderDevice* d = render_device();
  if (type == 0 || !d || !g_state || !g_state->params.full_screen || g_state->params.aspect_mode != 3) return;
  KivRect out{};
  int monitor_width = 0, monitor_height = 0;
  d->output(&out, &monitor_width, &monitor_height);
  const int rw = out.right - out.left, rh = out.bottom - out.top;
  if (rw <= 0 || rh <= 0) return;
  const int cx = d->screen_width() / 2, cy = d->screen_height() / 2;
  const float fx = static_cast<float>(monitor_width) / static_cast<float>(rw);
  const float fy = static_cast<float>(monitor_height) / static_cast<float>(rh);
  const float dx = static_cast<float>(cx - truncate_float(cx * fx));
  const float dy = static_cast<float>(cy - truncate_float(cy * fy));
  float x = s->x, y = s->y;
  if (type == 1 || type == 2) x = x > cx ? x - dx : x + dx;
  if (type == 1 || type == 3) y -= dy;
  if (type == 4) {
    x = (x - cx) * fx + cx;
    y = (y - cy) * fy + cy;
  }
  assign_float(s->x, x);
  assign_float(s->y, y);
}

// While the lock is set, sprite_draw_proc waits, so every lock needs a following KivSpriteUnlock.
// Rows are alloc_width pixels apart.
extern "C" uint32_t* KivSpriteLock(KivSprite* s, int* width, int* height) {
  KIV_NEED(s && s->texture, nullptr);
  s->pixel_lock.store(1, std::memory_order_release);
  if (width) *width = s->texture->alloc_width;
  if (height) *height = s->texture->alloc_height;
  return s->texture->pixels;
}

// Touches the texture before clearing the lock, so the lock is released only after the new pixels
// are flagged.
extern "C" KivSprite* KivSpriteUnlock(KivSprite* s) {
  KIV_NEED(s, nullptr);
  if (s->texture) s->texture->touch();
  s->pixel_lock.store(0, std::memory_order_release);
  render_changed();
  return s;
}

// Source rows are `width` pixels apart and texture rows alloc_width apart. Only the overlap of the
// two sizes is copied: a 300-wide buffer into a 256-wide image copies 256 pixels per row.
extern "C" int KivSpriteSetBuffer(KivSprite* s, const uint32_t* pixels, int width, int height) {
  KIV_NEED(s && s->texture && pixels, 0);
  if (width <= 0 || height <= 0) return 0;
  Texture* t = s->texture;
  // Only what lands inside the image is copied.
  const int w = width < t->width ? width : t->width, h = height < t->height ? height : t->height;
  for (int y = 0; y < h; ++y)
    std::memcpy(t->pixels + static_cast<size_t>(y) * t->alloc_width, pixels + static_cast<size_t>(y) * width,
                static_cast<size_t>(w) * 4);
  t->touch();
  render_changed();
  return 1;
}

// The rectangle is clamped to the allocated pixels, not to the image size. An empty result returns
// 0 without marking anything.
extern "C" int KivSpritePaint(KivSprite* s, const KivRect* rect, uint32_t colour) {
  KIV_NEED(s && s->texture, 0);
  Texture* t = s->texture;
  KivRect r = rect ? *rect : KivRect{0, 0, t->alloc_width, t->alloc_height};
  r.left = r.left < 0 ? 0 : r.left;
  r.top = r.top < 0 ? 0 : r.top;
  r.right = r.right > t->alloc_width ? t->alloc_width : r.right;
  r.bottom = r.bottom > t->alloc_height ? t->alloc_height : r.bottom;
  if (r.left >= r.right || r.top >= r.bottom) return 0;
  for (int y = r.top; y < r.bottom; ++y) {
    uint32_t* row = t->pixels + static_cast<size_t>(y) * t->alloc_width;
    std::fill(row + r.left, row + r.right, colour);
  }
  t->touch();
  render_changed();
  return 1;
}

extern "C" int KivSpriteHit(KivSprite* s, int x, int y, int alpha_test) {
  KIV_NEED(s, 0);
  return sprite_hit(s, x, y, alpha_test != 0) ? 1 : 0;
}

// Returns null without setting an error when no list is active. Only nodes drawn by
// sprite_draw_proc count. The smallest priority value wins, and `<=` lets a later node win a tie.
extern "C" KivSprite* KivSpriteGetForeground(int x, int y, int alpha_test) {
  KivRenderList* list = render_active();
  if (!list) return nullptr;
  KivSprite* best = nullptr;
  for (KivRenderNode* n = list->head.next; n; n = n->next) {
    if (n->proc != sprite_draw_proc || !n->user) continue;
    auto* s = static_cast<KivSprite*>(n->user);
    // The nearest by priority; a later node wins a tie.
    if (sprite_hit(s, x, y, alpha_test != 0) && (!best || s->priority <= best->priority)) best = s;
  }
  return best;
}
