// Graphic layers: the render slots that every engine-managed sprite lives
// in, the 128 script layers, faces, and the deferred display operations that
// `run` commits in one frame.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "format/graphic.h"
#include "kiv.h"
#include "layers/actions.h"
#include "layers/animation.h"

namespace rovel {

struct EngineContext;
using Preset = format::PresetRecord;

constexpr int kLayerCount = 128;
constexpr int kSavedLayerCount = 64;  // layers 64-127 are never saved
constexpr int kWindowSlotCount = 16;
constexpr int kButtonGroupCount = 16;
constexpr int kButtonsPerGroup = 128;
constexpr int kLayerSlotBase = kWindowSlotCount;               // slot of layer 0
constexpr int kButtonSlotBase = kLayerSlotBase + kLayerCount;  // slot of button 0 of group 0
constexpr int kSlotCount = kButtonSlotBase + kButtonGroupCount * kButtonsPerGroup;  // 2192
constexpr int kFaceCount = 8;
constexpr int kLayerOpCount = 8;
constexpr int kPriorityStep = 134;
constexpr int kLayerBasePriority = 4999;
constexpr int kScreenWidth = 1280;
constexpr int kScreenHeight = 720;
constexpr int kLoadWaitLimitMs = 3000;
constexpr int kRunBlockMs = 100;  // buttons ignore input this long after run

// Layer flags.
constexpr uint32_t kLayerFilterMask = 0xFFFF;
constexpr uint32_t kLayerComposed = 0x40000;
constexpr uint32_t kLayerShake = 0x200000;
constexpr uint32_t kLayerMovie = 0x400000;
constexpr uint32_t kLayerLoading = 0x800000;
constexpr uint32_t kLayerLocked = 0x1000000;

// Composition entry operations.
constexpr int32_t kOpMix = 1;
constexpr int32_t kOpCopyLayer = 2;
constexpr int32_t kOpCopyFile = 3;
constexpr int32_t kOpMask = 4;
constexpr int32_t kOpChild = 0x10000000;

// Transition states of a layer.
constexpr int32_t kTransitionNone = 0;
constexpr int32_t kTransitionClearing = 1;
constexpr int32_t kTransitionImage = 2;

// One set of additive terms of a slot (actions, movement, animation).
struct SlotTerms {
  int32_t position[3];
  int32_t rotation[3];
  float display_rotation[3];
  int32_t clip[4];
  float scale;
  int16_t colour[4];  // A, R, G, B
};

struct RenderSlot {
  KivSprite* sprite;  // null while a load is running
  int32_t file;       // the file operand it came from; 0 = a colour or a text
  int32_t animation_runner;
  int32_t number;  // its own index
  int32_t in_use;
  // Placement: the part a save file keeps (116 bytes).
  int32_t position[3];
  int32_t position_offset[3];
  int32_t rotation[3];
  int32_t rotation_offset[3];
  float display_rotation[3];  // degrees
  float display_rotation_offset[3];
  int32_t clip_flag;
  int32_t clip[4];  // left, top, right, bottom
  float scale;
  float scale_offset;
  uint32_t colour;           // ARGB
  int16_t colour_offset[4];  // A, R, G, B
  int32_t aspect_type;
  // Per-frame and accumulated terms.
  SlotTerms action[2];
  int32_t shake[2];
  SlotTerms movement;
  SlotTerms animation;
  uint8_t record[132];  // the graphic.dat record used when it was placed
  int32_t previous;     // active list, as slot index + 1; 0 = none
  int32_t next;
  char name[32];  // the name when the file operand was a string variable
};

struct LayerOp {
  int32_t operation;
  int32_t source;
  int32_t dst_x;
  int32_t dst_y;
  int32_t src_x;
  int32_t src_y;
  int32_t width;
  int32_t height;
};

// While `running` is set the layer's transition handle draws both sprites;
// it owns the outgoing one then (cancelling the handle releases it).
struct LayerTransition {
  int32_t pending;  // queued, not yet committed
  int32_t running;  // the handle runs the cross-fade
  KivSprite* incoming;
  KivSprite* outgoing;
  int32_t kind;
  int32_t duration;
  uint32_t start;
};

struct Layer {
  int32_t occupied;  // its slot (layer + 16) is in use
  int32_t fx;
  int32_t user_value;
  uint32_t flags;
  int32_t transition_state;
  LayerTransition transition;
  int32_t shake[4];  // mode, amplitude, duration (-1 endless), start time
  int32_t movie_parameter;
  int32_t movie_loop[2];  // its movie sprite's loop start and end (ms)
  LayerOp ops[kLayerOpCount];
};

struct Face {
  int32_t layer;  // -1 = unused
  int32_t priority_adjust;
  int32_t anchor_x;
  int32_t anchor_y;
};

struct LayerRegion {
  RenderSlot slots[kSlotCount];
  Layer layers[kLayerCount];
  Face faces[kFaceCount];
  int32_t priority_offset;
  int32_t active_first;  // slot index + 1; 0 = none
  int32_t active_last;
  int32_t window_visible;  // faces follow the message window
  uint32_t last_run_time;
  int32_t last_run_duration;
  KivTransition* transition_handles[kLayerCount];  // made on a layer's first cross-fade
  AnimationRegion animation;                       // the animation-script runners
  ActionTable actions;                             // the layer actions
};

// A deferred display operation (key 1 of the return list). It carries a
// sprite handle, so it is never written anywhere.
struct DisplayOp {
  uint32_t code;
  int32_t layer;
  KivSprite* sprite;
  int32_t args[8];
};
constexpr uint32_t kOpStartAnimation = 0xF0000001u;

// ---- lifecycle ----
void layers_reset(EngineContext& ctx);
void layers_release(EngineContext& ctx);
// Start of the frame: the action terms of every active slot.
void layers_clear_deltas(EngineContext& ctx);
// The layer step: actions, animation scripts, shakes, finished transitions,
// children, then every active slot is synced to its sprite.
void layers_step(EngineContext& ctx);
// Applies the queued display operations; `forced_cut` (run) makes per-layer
// transitions finish at once.
void layers_commit(EngineContext& ctx, bool forced_cut);
// The render list the layers' sprites belong to.
KivRenderList* layers_render_list(EngineContext& ctx);

// The message window shows and hides the face layers (and a picture they
// are fading out) with itself; a face shown later follows the same flag.
void layers_show_faces(EngineContext& ctx, bool visible);

// ---- slots and image numbers ----
// The slot an image number addresses (in use or not); null and a log line
// for a number outside every range.
RenderSlot* image_slot(EngineContext& ctx, uint32_t image);
// A cleared, linked slot (scale 1, colour white).
RenderSlot& slot_take(EngineContext& ctx, int index);
// Unlinks and zeroes a slot; its sprite is the caller's.
void slot_free(EngineContext& ctx, int index);
void slot_sync(EngineContext& ctx, RenderSlot& slot);
int layer_priority(const EngineContext& ctx, int layer, int shift);

// ---- layers ----
bool layer_in_range(int layer);
// Stops the handle of a running cross-fade: the outgoing sprite is released
// with it, or kept (and still the layer's) when `release_outgoing` is false.
void transition_stop(EngineContext& ctx, int layer, bool release_outgoing);
// Clears a layer; `now` releases its sprite at once instead of at the next
// commit.
void layer_clear(EngineContext& ctx, int layer, bool now);
// Loads a named image (a "#AARRGGBB" colour, or the first of .pgd, .mpg, .tga,
// .bmp) into a fresh slot of the layer; geometry only during a scene skip.
bool layer_load(EngineContext& ctx, int layer, uint32_t file_operand, const char* name, int width, int height,
                int priority);
KivSprite* load_named_image(EngineContext& ctx, const char* name, int width, int height, int priority);
// The graphic.dat record of a name (zeroed when it has none) and the image to
// load for it.
bool layer_preset(EngineContext& ctx, const char* name, Preset* preset, std::string* image_name);
// Takes a fresh slot for a loaded sprite: the sprite's own placement, then
// the record's.
void layer_place(EngineContext& ctx, int layer, uint32_t file_operand, const char* name, KivSprite* sprite,
                 const Preset& preset);
// The same for any render slot (a button's): the slot is taken afresh.
void slot_place(EngineContext& ctx, int index, uint32_t file_operand, const char* name, KivSprite* sprite,
                const Preset& preset);

// ---- what the layer commands check and share (commands.cpp) ----
// The code of a display operation is that of the layer command (group 3)
// that queued it.
constexpr uint32_t kLayerCommand = 0x30000;
// Pictures and composition areas larger than this are logged (SIZEOVER).
constexpr int kSizeOverLimit = 2048;
// layer_in_range, with the script's error line when not.
bool check_layer(int layer);
RenderSlot& layer_slot(EngineContext& ctx, int layer);
// In use, and its picture is there (not a background load still running).
bool layer_occupied(EngineContext& ctx, int layer);

// ---- background loads (sp_load) ----
// Reads the image's file on the work thread; the sprite is made on the
// script's thread when the bytes are in (layer step or sp_load_wait). False
// when the job could not be handed over.
bool background_load_start(EngineContext& ctx, int layer, uint32_t file_operand, const char* name);
// Makes the sprite of a finished read. With `wait_ms`, waits that long at
// most for the read. True when the layer is no longer loading.
bool background_load_finish(EngineContext& ctx, int layer, int wait_ms, int* waited_ms);
// Any result still on its way for the layer is thrown away.
void background_load_cancel(int layer);
// Position codes of sp_set.
int position_code_x(int code, int width);
int position_code_y(int code, int x, int height);
void queue_op(EngineContext& ctx, uint32_t code, int layer, KivSprite* sprite, int a0 = 0, int a1 = 0);
// Adds a slot's terms (its movement, or an animation's kept result) to its
// base values: position, rotation, clip, scale, and colour clamped to 0-255.
void fold_terms(RenderSlot& s, const SlotTerms& t);
// Makes a sprite made outside the layer loader (a text, a thumbnail) the
// layer's picture at (x, y, z), shown with the next commit.
void layer_adopt_sprite(EngineContext& ctx, int layer, KivSprite* sprite, int x, int y, int z);
// Drops every queued operation; the sprites of queued releases go too.
void discard_queue(EngineContext& ctx);
bool effects_possible(EngineContext& ctx);
bool scene_skip(EngineContext& ctx);
// Re-applies one composition entry to the layer's image.
bool apply_layer_op(EngineContext& ctx, int layer, const LayerOp& op);

// ---- pixels (clipped to both images) ----
struct MaskImage {
  int width;
  int height;
  uint32_t* pixels;  // KivMemoryAlloc; width x height, top row first
};
// The mask image reader: "BM" bitmaps of 8, 24 or 32 bits, else TGA. False
// for anything it cannot read whole.
bool read_mask_image(const uint8_t* data, size_t size, MaskImage* out);
bool mix_sprite(KivSprite* dst, int dx, int dy, int w, int h, KivSprite* src, int sx, int sy);
bool copy_sprite(KivSprite* dst, int dx, int dy, KivSprite* src, int sx, int sy, int w, int h);
bool mask_sprite_alpha(KivSprite* dst, int dx, int dy, int w, int h, const MaskImage& mask, int mx, int my);
bool paint_sprite(KivSprite* sprite, int x, int y, int w, int h, uint32_t colour);

}  // namespace rovel
