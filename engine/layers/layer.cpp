// Loading, placing and clearing layers; the deferred display operations and
// their commit.
#include <cstring>
#include <string>

#include "data/data.h"
#include "layers/hooks.h"
#include "layers/layers.h"
#include "vm/vm.h"

namespace rovel {
namespace {

constexpr uint32_t kCmd = kLayerCommand;
// After one of these codes, the commit makes the layer's sprite visible and starts its animation;
// each code is the command's number or'd into kCmd.
constexpr uint32_t kShowCodes[] = {kCmd | 2,  kCmd | 3,  kCmd | 20, kCmd | 22,
                                   kCmd | 32, kCmd | 43, kCmd | 50, kCmd | 52};
// For these codes, the sprite carried by the operation is released at the commit, or by
// discard_queue if the queue is dropped instead.
constexpr uint32_t kReleaseCodes[] = {kCmd | 5, kCmd | 11, kCmd | 23};
// The 0x8000 bit keeps these apart from the show codes: kCmd | 50 shows the layer, while kCmd | 50
// | 0x8000 starts its committed transition.
constexpr uint32_t kTransitionCodes[] = {kCmd | 13 | 0x8000, kCmd | 50 | 0x8000, kCmd | 52 | 0x8000};

// A linear search of a fixed list; N comes from the array, so the lists above need no count.
template <size_t N>
bool one_of(uint32_t code, const uint32_t (&codes)[N]) {
  for (uint32_t c : codes)
    if (c == code) return true;
  return false;
}

void release_sprite(EngineContext& ctx, KivSprite* sprite) {
  if (sprite) KivSpriteRelease(layers_render_list(ctx), sprite);
}

// Stops a transition at once: the outgoing sprite goes, the incoming one is
// drawn normally again.
void end_transition(EngineContext& ctx, int layer) {
  Layer& l = ctx.layers.layers[layer];
  // Because release_outgoing is true, a running handle releases the outgoing sprite when cancelled
  // and t.outgoing is nulled, so the next line frees only a sprite the handle never took.
  transition_stop(ctx, layer, true);
  LayerTransition& t = l.transition;
  if (t.outgoing) release_sprite(ctx, t.outgoing);
  // The incoming pointer is only forgotten here, not released.
  t = {};
  l.transition_state = kTransitionNone;
}

// Hands both sprites to the layer's transition handle for a cross-fade;
// false when there is no handle to do it.
bool start_cross_fade(EngineContext& ctx, int layer) {
  LayerTransition& t = ctx.layers.layers[layer].transition;
  // The handle is made on the layer's first cross-fade and kept in transition_handles for later
  // ones; h stays null after a failed creation, so the next cross-fade tries again.
  KivTransition*& h = ctx.layers.transition_handles[layer];
  if (!h) h = KivSpriteCreateTransitionHandle();
  if (!h) {
    vm_print(0, "sprite create transition handle error");
    return false;
  }
  // Timing starts now. A zero return from the library makes the caller fall back to a cut.
  return KivSpriteSetTransition(layers_render_list(ctx), t.incoming, t.outgoing, t.kind, KivtimeGetTime(),
                                t.duration, h) != 0;
}

// The show of a committed transition: a cut for kind 0 or when forced by
// `run` (its screen effect blends instead), else a cross-fade from now on.
void start_transition(EngineContext& ctx, int layer, bool forced_cut) {
  Layer& l = ctx.layers.layers[layer];
  LayerTransition& t = l.transition;
  // Clearing pending means a transition starts at most once, however many transition operations
  // name the layer.
  if (!t.pending) return;
  t.pending = 0;
  if (t.incoming) {
    KivSpriteViewCtrl(t.incoming, 1);
    // The layer animation starts only if the incoming sprite is still the slot's picture.
    if (ctx.layers.slots[kLayerSlotBase + layer].sprite == t.incoming)
      animation_start_slot(ctx, kLayerSlotBase + layer);
  }
  // A cut happens on forced_cut, on any kind other than 1, on a non-positive duration, or when the
  // cross-fade fails. start_cross_fade is tested last, so a cut never creates a handle.
  if (forced_cut || t.kind != 1 || t.duration <= 0 || !start_cross_fade(ctx, layer)) {
    // This is read before end_transition, which resets transition_state to none; a clearing
    // transition then empties the layer at once.
    const bool clearing = l.transition_state == kTransitionClearing;
    end_transition(ctx, layer);
    if (clearing) layer_clear(ctx, layer, true);
    return;
  }
  // From here until transition_stop, running makes the handle the owner of the outgoing sprite.
  t.start = KivtimeGetTime();
  t.running = 1;
}

}  // namespace

KivRenderList* layers_render_list(EngineContext& ctx) {
  return ctx.host.render_list ? ctx.host.render_list : KivRenderGetActive();
}

bool scene_skip(EngineContext& ctx) { return (vm_input_state(ctx) & kInputSceneSkip) != 0; }

// Any input bit at all disables effects, not only scene skip.
bool effects_possible(EngineContext& ctx) { return ctx.system.effects_enabled && vm_input_state(ctx) == 0; }

// Example: code 10 with width 200 gives 640 - 100 = 540, centring the picture on 64 * code. A
// negative code places it just off the left edge; a code above 20 places it at the right edge.
int position_code_x(int code, int width) {
  if (code < 0) return -width;
  if (code <= 20) return 64 * code - width / 2;
  return kScreenWidth;
}

// Code 1 with height 200 gives 720 - 100 = 620; every code other than 0, 1 and 2 passes x through
// unchanged.
int position_code_y(int code, int x, int height) {
  switch (code) {
    case 0:
      return 0;
    case 1:
      return kScreenHeight - height / 2;
    case 2:
      return kScreenHeight - height;
    default:
      return x;  // as authored scripts expect
  }
}

void queue_op(EngineContext& ctx, uint32_t code, int layer, KivSprite* sprite, int a0, int a1) {
  auto* op = static_cast<DisplayOp*>(KivMemoryAlloc(sizeof(DisplayOp), 1));
  // On any failure the operation is not queued, and only the log line reports it.
  if (!op || !ctx.vm.returns || !KivListPushLast(ctx.vm.returns, op, kReturnKeyLayerOperation)) {
    if (op) KivMemoryFree(op);
    vm_print(0, "メモリ不足発生 : code[0x%08X]", code);
    return;
  }
  op->code = code;
  op->layer = layer;
  op->sprite = sprite;
  op->args[0] = a0;
  op->args[1] = a1;
}

void discard_queue(EngineContext& ctx) {
  if (!ctx.vm.returns) return;
  while (auto* op = static_cast<DisplayOp*>(KivListPop(ctx.vm.returns, kReturnKeyLayerOperation))) {
    // A release that never ran would leave its picture on screen for good.
    if (one_of(op->code, kReleaseCodes)) release_sprite(ctx, op->sprite);
    KivMemoryFree(op);
  }
}

void layers_commit(EngineContext& ctx, bool forced_cut) {
  LayerRegion& r = ctx.layers;
  // Without a return list nothing was queued, and the hook is not called either.
  if (!ctx.vm.returns) return;
  // Operations apply in queue order, and each is freed afterwards, even one whose layer is out of
  // range.
  while (auto* op = static_cast<DisplayOp*>(KivListPop(ctx.vm.returns, kReturnKeyLayerOperation))) {
    const int layer = op->layer;
    const bool valid = layer_in_range(layer);
    if (one_of(op->code, kShowCodes)) {
      // A show queued while the picture was loading in the background waits
      // for it here, as sp_load_wait would.
      if (valid && (r.layers[layer].flags & kLayerLoading))
        background_load_finish(ctx, layer, kLoadWaitLimitMs, nullptr);
      RenderSlot* s = valid ? &r.slots[kLayerSlotBase + layer] : nullptr;
      // For a layer out of range s is null, so the test stops before r.layers is indexed with that
      // layer.
      if (!s || !r.layers[layer].occupied || !s->sprite) {
        vm_print(0, "run error : 既に消されたレイヤーを表示しようとしています。layer = %d", layer);
      } else {
        bool view = true;
        // Command 20 shows the layer only while the message window is visible, using the flag that
        // layers_show_faces keeps.
        if (op->code == (kCmd | 20)) view = r.window_visible != 0;
        KivSpriteViewCtrl(s->sprite, view ? 1 : 0);
        animation_start_slot(ctx, kLayerSlotBase + layer);
      }
    } else if (one_of(op->code, kReleaseCodes)) {
      // The release uses the sprite captured when it was queued, so it works even after the slot
      // has been reused.
      release_sprite(ctx, op->sprite);
    } else if (one_of(op->code, kTransitionCodes)) {
      if (valid) start_transition(ctx, layer, forced_cut);
    } else if (op->code == (kCmd | 46) || op->code == (kCmd | 47)) {
      if (valid && r.layers[layer].occupied && r.slots[kLayerSlotBase + layer].sprite)
        KivSpriteViewCtrl(r.slots[kLayerSlotBase + layer].sprite, op->code == (kCmd | 46) ? 1 : 0);
    } else if (op->code == kOpStartAnimation) {
      // sp_set_anime deferred: the runner it made, if the layer still has it.
      if (valid && r.slots[kLayerSlotBase + layer].in_use &&
          r.slots[kLayerSlotBase + layer].animation_runner == op->args[0])
        animation_start(ctx, op->args[0]);
    }
    KivMemoryFree(op);
  }
  // Runs once the queue is empty, whether or not any operation applied.
  hook_layers_committed(ctx);
}

void layers_show_faces(EngineContext& ctx, bool visible) {
  LayerRegion& r = ctx.layers;
  // Stored first, so a command-20 show committed later follows the same flag.
  r.window_visible = visible ? 1 : 0;
  for (const Face& f : r.faces) {
    // Unused faces hold layer -1, which layer_in_range rejects.
    if (!layer_in_range(f.layer) || !r.layers[f.layer].occupied) continue;
    if (KivSprite* sprite = r.slots[kLayerSlotBase + f.layer].sprite)
      KivSpriteViewCtrl(sprite, visible ? 1 : 0);
    if (KivSprite* old = r.layers[f.layer].transition.outgoing) KivSpriteViewCtrl(old, visible ? 1 : 0);
  }
}

void transition_stop(EngineContext& ctx, int layer, bool release_outgoing) {
  if (!layer_in_range(layer)) return;
  LayerTransition& t = ctx.layers.layers[layer].transition;
  KivTransition* h = ctx.layers.transition_handles[layer];
  // Unless the handle owns a running cross-fade, nothing is done and the handle is left alone.
  if (!t.running) return;
  t.running = 0;
  // running is already cleared, so even a handle reporting state 0 leaves the layer no longer
  // fading.
  if (!h || KivSpriteGetTransitionState(h) == 0) return;
  if (release_outgoing || !t.outgoing) {
    KivSpriteCancelTransition(h);
    // Cancelling released the outgoing sprite, so the pointer is cleared to keep it from being
    // released twice.
    t.outgoing = nullptr;
    return;
  }
  // Cancelling releases the outgoing sprite; set again with that sprite
  // alone, the handle lets go of both and keeps nothing to release.
  KivSpriteSetTransition(layers_render_list(ctx), t.outgoing, nullptr, 0, KivtimeGetTime(), 0, h);
  KivSpriteCancelTransition(h);
}

void layer_clear(EngineContext& ctx, int layer, bool now) {
  if (!layer_in_range(layer)) return;
  LayerRegion& r = ctx.layers;
  Layer& l = r.layers[layer];
  RenderSlot& s = r.slots[kLayerSlotBase + layer];
  // A read still on its way belongs to the picture being cleared.
  background_load_cancel(layer);
  // A clearing transition not yet finished gives its picture back first.
  const bool give_back = l.transition_state == kTransitionClearing && l.transition.outgoing && !s.sprite;
  // The outgoing sprite is kept when it is given back, and released with the handle otherwise.
  transition_stop(ctx, layer, !give_back);
  if (give_back) {
    s.sprite = l.transition.outgoing;
    l.transition.outgoing = nullptr;
  }
  // Still set here only when no handle took ownership of it.
  if (l.transition.outgoing) release_sprite(ctx, l.transition.outgoing);
  // Skipped when the incoming picture is the slot's own, which is handled with the slot below.
  if (l.transition.incoming && l.transition.incoming != s.sprite) release_sprite(ctx, l.transition.incoming);
  if (s.in_use) {
    if (s.sprite) {
      // When now is false the release is queued as command 5, so the picture stays on screen until
      // the next commit, or goes with discard_queue.
      if (now)
        release_sprite(ctx, s.sprite);
      else
        queue_op(ctx, kCmd | 5, layer, s.sprite);
    }
    slot_free(ctx, kLayerSlotBase + layer);
  }
  // Resets every field, flags and transition state included, so the layer reads as unoccupied.
  l = {};
  // Children of other layers that pointed here are skipped while empty.
}

KivSprite* load_named_image(EngineContext& ctx, const char* name, int width, int height, int priority) {
  if (!ctx.host.render_list && !KivRenderGetActive()) return nullptr;
  return load_image_by_name(ctx, name, width, height, priority, scene_skip(ctx));
}

bool layer_preset(EngineContext& ctx, const char* name, Preset* preset, std::string* image_name) {
  char name32[32] = {};
  // Names longer than 31 characters are cut to fit the 32-byte key, which stays 0-terminated.
  std::strncpy(name32, name, sizeof(name32) - 1);
  // A record whose flags are 0 counts as none, and the preset is zeroed so the caller applies
  // nothing from it.
  const bool has = find_preset(ctx, name32, preset) && preset->flags != 0;
  if (!has) *preset = Preset{};
  *image_name = has && preset->file[0] ? preset->file : name;
  return has;
}

void layer_place(EngineContext& ctx, int layer, uint32_t file_operand, const char* name, KivSprite* sprite,
                 const Preset& preset) {
  ctx.layers.layers[layer].occupied = 1;
  slot_place(ctx, kLayerSlotBase + layer, file_operand, name, sprite, preset);
}

void slot_place(EngineContext& ctx, int index, uint32_t file_operand, const char* name, KivSprite* sprite,
                const Preset& preset) {
  // slot_take clears and links the slot, so nothing of its previous contents survives.
  RenderSlot& s = slot_take(ctx, index);
  s.sprite = sprite;
  s.file = static_cast<int32_t>(file_operand);
  // The name is kept only for string-variable operands; copying size - 1 bytes leaves the cleared
  // last byte as the terminator.
  if (file_operand & kStringVariableBit) std::strncpy(s.name, name, sizeof(s.name) - 1);
  KivSpriteInfo info{};
  KivSpriteGetInfo(sprite, &info);
  s.position[0] = static_cast<int32_t>(info.x);
  s.position[1] = static_cast<int32_t>(info.y);
  s.position[2] = static_cast<int32_t>(info.z);
  // Sprite rotations are 1/512 turns; the slot keeps degrees.
  const float rotation[3] = {info.rotation_x, info.rotation_y, info.rotation_z};
  for (int a = 0; a < 3; ++a) {
    // Example: a sprite rotation of 128 gives 128 * 360 / 512 = 90 degrees; rotation keeps the
    // truncated integer and display_rotation the exact value.
    s.display_rotation[a] = rotation[a] * 360.0f / 512.0f;
    s.rotation[a] = static_cast<int32_t>(s.display_rotation[a]);
  }
  s.scale = info.scale;
  s.colour = info.colour;
  // Without preset flags the slot keeps only the sprite's own placement, and no record is written.
  if (!preset.flags) return;
  const uint32_t on = preset.flags;
  // The render mode set on the sprite is one more than the record's value.
  if (on & kPresetRenderMode) KivSpriteSetRenderMode(sprite, preset.render_mode + 1);
  if (on & kPresetColour) s.colour = preset.colour;
  // The record's scale is in percent: 150 becomes 1.5.
  if (on & kPresetScale) s.scale = static_cast<float>(preset.scale) / 100.0f;
  if (on & (kPresetMove | kPresetMoveToo)) {
    s.position_offset[0] = preset.x;
    s.position_offset[1] = preset.y;
  }
  if (on & (kPresetCentre | kPresetCentreToo))
    KivSpriteSetCenterOffset(sprite, preset.centre_x, preset.centre_y);
  // The record as graphic.dat stores it, for saves.
  uint8_t* out = s.record;
  // The record is packed in this field order as 32 + 4 + 32 + 36 + 28 = 132 bytes, the whole of
  // record.
  auto put = [&out](const void* p, size_t n) {
    std::memcpy(out, p, n);
    out += n;
  };
  put(preset.name, 32);
  const int32_t words_a[1] = {static_cast<int32_t>(preset.flags)};
  put(words_a, 4);
  put(preset.file, 32);
  put(preset.animation, 36);
  const int32_t words_b[7] = {
      preset.render_mode, preset.x,       preset.y, preset.scale, static_cast<int32_t>(preset.colour),
      preset.centre_x,    preset.centre_y};
  put(words_b, sizeof(words_b));
  // The record's animation script waits for the commit that shows the layer.
  // (The record reader ends the name in a 0.)
  if ((on & kPresetAnimation) && preset.animation[0]) animation_attach(ctx, index, preset.animation);
}

bool layer_load(EngineContext& ctx, int layer, uint32_t file_operand, const char* name, int width, int height,
                int priority) {
  // The lookup result is not needed, because layer_preset zeroes the preset when there is no
  // record.
  Preset preset{};
  std::string image_name;
  layer_preset(ctx, name, &preset, &image_name);
  KivSprite* sprite = load_named_image(ctx, image_name.c_str(), width, height, priority);
  // A failed load leaves the layer and its slot as they were.
  if (!sprite) return false;
  layer_place(ctx, layer, file_operand, name, sprite, preset);
  return true;
}

bool apply_layer_op(EngineContext& ctx, int layer, const LayerOp& op) {
  // Nothing is redrawn during a scene skip.
  if (!layer_in_range(layer) || scene_skip(ctx)) return false;
  RenderSlot& s = ctx.layers.slots[kLayerSlotBase + layer];
  if (!ctx.layers.layers[layer].occupied || !s.sprite) return false;
  switch (op.operation) {
    case kOpMix:
    case kOpCopyFile: {
      char name[32] = {};
      resolve_file_reference(ctx, name, static_cast<uint32_t>(op.source), false);
      // Loaded at screen size with priority 0, used only as a pixel source, and released before
      // returning.
      KivSprite* file = load_named_image(ctx, name, kScreenWidth, kScreenHeight, 0);
      if (!file) return false;
      const bool ok =
          op.operation == kOpMix
              ? mix_sprite(s.sprite, op.dst_x, op.dst_y, op.width, op.height, file, op.src_x, op.src_y)
              : copy_sprite(s.sprite, op.dst_x, op.dst_y, file, op.src_x, op.src_y, op.width, op.height);
      KivSpriteRelease(layers_render_list(ctx), file);
      return ok;
    }
    case kOpCopyLayer: {
      // The source may be the target layer itself; copy_sprite handles the overlap.
      if (!layer_in_range(op.source) || !ctx.layers.layers[op.source].occupied) return false;
      KivSprite* from = ctx.layers.slots[kLayerSlotBase + op.source].sprite;
      if (!from) return false;
      return copy_sprite(s.sprite, op.dst_x, op.dst_y, from, op.src_x, op.src_y, op.width, op.height);
    }
    case kOpMask: {
      char name[32] = {};
      resolve_file_reference(ctx, name, static_cast<uint32_t>(op.source), false);
      // The mask is always opened as a .tga file of that name, though read_mask_image tells the
      // formats apart by content.
      const std::string path = std::string(name) + ".tga";
      KivFileRange range{};
      const int fd = KivFileCreate(path.c_str(), &range);
      if (fd == kKivInvalidFile) return false;
      const uint32_t size = range.end - range.start;
      // At least 1 byte is requested, so an empty file still gets a buffer; the read counts only
      // if it returns the whole range.
      auto* data = static_cast<uint8_t*>(KivMemoryAlloc(static_cast<int>(size ? size : 1), 0));
      const bool read = data && KivFileRead(fd, data, size) == static_cast<int>(size);
      KivFileClose(fd);
      MaskImage mask{};
      bool ok = read && read_mask_image(data, size, &mask);
      if (data) KivMemoryFree(data);
      if (ok)
        ok = mask_sprite_alpha(s.sprite, op.dst_x, op.dst_y, op.width, op.height, mask, op.src_x, op.src_y);
      // The mask pixels are freed even when the alpha step fails.
      if (mask.pixels) KivMemoryFree(mask.pixels);
      return ok;
    }
    default:
      return false;
  }
}

}  // namespace rovel
