// The snapshot: the summary save menus read, then every room's block in the
// order of the slot file. One list of blocks serves the save point, the
// check of a slot before anything is reset, and the restore after it.
#include <algorithm>
#include <cstring>
#include <memory>
#include <new>

#include "buttons/save.h"
#include "choice/save.h"
#include "effects/save.h"
#include "interaction/interaction.h"
#include "layers/save.h"
#include "movies/movies.h"
#include "saves/internal.h"
#include "sound/save.h"
#include "text/backlog.h"
#include "text/player_name.h"
#include "text/save.h"
#include "vm/save.h"
#include "vm/script.h"
#include "vm/vm.h"

namespace rovel {
namespace {

using format::kSlotSummarySize;
using format::kSlotThumbnailOffset;
using format::kSnapshotCapacity;

constexpr int kMosaicBlock = 6;
constexpr int32_t kButtonPauseMs = 100;

// ---- blocks of built rooms kept here because they are single words ----

// The layers' priority offset and the key-cancel mask.
void offsets_save(EngineContext& ctx, ByteWriter& out) {
  out.i32(ctx.layers.priority_offset);
  out.i32(ctx.interaction.key_cancel_mask);
}
bool offsets_load(EngineContext& ctx, ByteReader& in, BlockLoad mode) {
  const int32_t offset = in.i32();
  const int32_t mask = in.i32();
  if (!in.ok()) return false;
  if (mode == BlockLoad::kApply) {
    ctx.layers.priority_offset = offset;
    ctx.interaction.key_cancel_mask = mask;
  }
  return true;
}

struct Block {
  const char* name;
  void (*save)(EngineContext&, ByteWriter&);
  bool (*load)(EngineContext&, ByteReader&, BlockLoad);
};

// After the summary and the thumbnail, in the file's order.
const Block kBlocks[] = {
    {"memory", vm_save_memory, vm_load_memory},
    {"offsets", offsets_save, offsets_load},
    {"stacks", vm_save_stacks, vm_load_stacks},
    {"name", player_name_save, player_name_load},
    {"button", buttons_save, buttons_load},
    {"select", choice_save, choice_load},
    {"thread", vm_save_thread, vm_load_thread},
    {"effect", effects_save, effects_load},
    {"fx", fx_save, fx_load},
    {"layer", layers_save, layers_load},
    {"sound", sound_save, sound_load},
    {"history", backlog_save, backlog_load},
    {"text", text_save, text_load},
    {"action", actions_save, actions_load},
    {"frames", vm_save_frames, vm_load_frames},
    {"movie", movies_save, movies_load},
};

bool counter_in_code(const EngineContext& ctx, uint32_t counter) {
  return counter >= kScriptCodeBase && counter < ctx.vm.code_size && counter % 4 == 0;
}

bool load_after_valid(const EngineContext& ctx, uint32_t offset) {
  return offset == kNoLoadAfter ||
         (offset % 4 == 0 && uint64_t{offset} + kScriptCodeBase < uint64_t{ctx.vm.code_size});
}

}  // namespace

bool thumbnail_resize(EngineContext& ctx, int width, int height) {
  SaveRegion& r = save_region(ctx);
  if (!r.buffers || !format::thumbnail_size_valid(width, height)) return false;
  r.buffers->thumbnail.assign(static_cast<size_t>(width) * static_cast<size_t>(height), 0);
  r.thumbnail_width = width;
  r.thumbnail_height = height;
  return true;
}

void thumbnail_capture(EngineContext& ctx) {
  SaveRegion& r = save_region(ctx);
  std::vector<uint32_t>& t = r.buffers->thumbnail;
  const int size = static_cast<int>(t.size() * 4);
  if (r.mosaic || ctx.system.mosaic_all_thumbnails)
    KivThumbnailCreateMosaic(t.data(), size, r.thumbnail_width, r.thumbnail_height, kMosaicBlock);
  else
    KivThumbnailCreate(t.data(), size, r.thumbnail_width, r.thumbnail_height);
}

void snapshot_write(EngineContext& ctx) {
  SaveRegion& r = save_region(ctx);
  ByteWriter& out = r.buffers->snapshot;
  out.clear();
  out.u32(0);  // lock word
  out.u32(r.title);
  out.bytes(r.summary, kSlotSummarySize);
  out.i32(r.mosaic);
  out.u32(r.counter);
  out.u32(r.load_after);
  out.i32(r.thumbnail_width);
  out.i32(r.thumbnail_height);
  out.u32(static_cast<uint32_t>(r.buffers->thumbnail.size() * 4));
  out.i32(r.capture);
  out.bytes(r.buffers->thumbnail.data(), r.buffers->thumbnail.size() * 4);
  for (const Block& b : kBlocks) b.save(ctx, out);
}

bool snapshot_read(EngineContext& ctx, const uint8_t* data, size_t size, BlockLoad mode, const char* refusal) {
  format::SlotSummary s{};
  if (!format::read_slot_summary(data, size, &s) || !counter_in_code(ctx, s.counter) ||
      !load_after_valid(ctx, static_cast<uint32_t>(s.load_after))) {
    vm_print(0, "%s [summary]", refusal);
    return false;
  }
  ByteReader in(data + kSlotThumbnailOffset + s.thumbnail_size, size - kSlotThumbnailOffset - s.thumbnail_size);
  if (mode == BlockLoad::kApply) {
    SaveRegion& r = save_region(ctx);
    r.title = s.title;
    std::memcpy(r.summary, s.summary, sizeof(r.summary));
    r.mosaic = s.mosaic;
    r.counter = s.counter;
    r.load_after = static_cast<uint32_t>(s.load_after);
    r.capture = s.capture;
    if (thumbnail_resize(ctx, s.width, s.height))
      std::memcpy(r.buffers->thumbnail.data(), data + kSlotThumbnailOffset, s.thumbnail_size);
  }
  bool whole = true;
  for (const Block& b : kBlocks) {
    const size_t at = in.position();
    if (!b.load(ctx, in, mode)) {
      // Checked first, a block fails here only for what it could not load
      // again (a picture or a sound gone); the others still come back.
      if (mode == BlockLoad::kCheck || !in.ok()) {
        vm_print(0, "%s [%s block at %zu]", refusal, b.name, at);
        return false;
      }
      whole = false;
    }
  }
  if (!in.at_end()) {
    vm_print(0, "%s", refusal);
    return false;
  }
  return mode == BlockLoad::kCheck || whole;
}

bool saves_initialise(EngineContext& ctx) {
  SaveRegion& r = save_region(ctx);
  if (!r.buffers) {
    r.buffers = new (std::nothrow) SaveBuffers;
    if (!r.buffers) {
      vm_print(0, "saveload initialize error");
      return false;
    }
    r.buffers->snapshot.reserve(kSnapshotCapacity + 4096);
    r.buffers->previous.assign(kSnapshotCapacity, 0);
  }
  r.font_size = r.font_type = r.font_effect = -1;
  r.font_colour_set = 0;
  r.text_width = 512;
  r.text_height = 64;
  thumbnail_resize(ctx, format::kDefaultThumbnailWidth, format::kDefaultThumbnailHeight);
  saves_reset(ctx);
  return true;
}

void saves_release(EngineContext& ctx) {
  SaveRegion& r = save_region(ctx);
  delete r.buffers;
  r.buffers = nullptr;
}

void saves_reset(EngineContext& ctx) {
  SaveRegion& r = save_region(ctx);
  r.load_after = kNoLoadAfter;
  r.valid = 0;
  r.refused = 0;
  r.point_lock = 0;
  r.capture = 1;
}

void save_point(EngineContext& ctx, uint32_t counter, bool even_locked) {
  SaveRegion& r = save_region(ctx);
  if (!r.buffers || (r.point_lock && !even_locked) || ctx.interaction.scene_skip) return;
  r.counter = counter;
  if (r.capture) thumbnail_capture(ctx);
  snapshot_write(ctx);
  // A snapshot that outgrew the file's limit would load as damaged: it is
  // no save point, and `save` writes nothing until the next good one.
  if (r.buffers->snapshot.size() > kSnapshotCapacity) {
    vm_print(0, "save buffer over");
    r.valid = 0;
    return;
  }
  // Nor is one that the loader would refuse: `save` would report a slot
  // that never loads, and a scene skip could not end on it.
  const std::string& bytes = r.buffers->snapshot.data();
  if (!snapshot_read(ctx, reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), BlockLoad::kCheck,
                     "save point error")) {
    r.valid = 0;
    r.refused = 1;
    return;
  }
  r.valid = 1;
  r.refused = 0;
}

void save_set_summary(EngineContext& ctx, const char* text) {
  SaveRegion& r = save_region(ctx);
  const size_t n = std::strlen(text);
  if (n >= sizeof(r.summary)) return;
  std::memcpy(r.summary, text, n + 1);
}

void save_copy_to_previous(EngineContext& ctx) {
  SaveRegion& r = save_region(ctx);
  if (!r.buffers || !r.valid) return;
  ByteWriter& snapshot = r.buffers->snapshot;
  // Whole words: the packing works on them.
  while (snapshot.size() % 4 != 0) snapshot.zeros(1);
  const auto* data = reinterpret_cast<const uint8_t*>(snapshot.data().data());
  const size_t packed = format::pack_words(data, snapshot.size(), r.buffers->previous.data(),
                                           r.buffers->previous.size());
  if (packed == 0) {
    vm_print(0, "save buffer over");
    r.previous_size = r.previous_packed = 0;
    return;
  }
  r.previous_size = static_cast<int32_t>(snapshot.size());
  r.previous_packed = static_cast<int32_t>(packed);
}

namespace {

// Reset all, then the snapshot's bytes (already checked) as the running
// state, then where the script goes on.
void restore_checked(EngineContext& ctx) {
  SaveRegion& r = save_region(ctx);
  // The bytes survive the reset: it clears the flags, not the buffer.
  vm_reset_all(ctx);
  const std::string& bytes = r.buffers->snapshot.data();
  if (!snapshot_read(ctx, reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), BlockLoad::kApply))
    vm_print(0, "load error");
  r.valid = 1;
  ctx.vm.counter = r.counter;
}

void resume(EngineContext& ctx) {
  SaveRegion& r = save_region(ctx);
  input_block(ctx, kButtonPauseMs);
  if (r.load_after != kNoLoadAfter)
    vm_call_address(ctx, r.load_after, kFrameCall);
  else
    vm_yield(ctx);
}

}  // namespace

bool save_restore_snapshot(EngineContext& ctx) {
  SaveRegion& r = save_region(ctx);
  if (!r.buffers || !r.valid) return false;
  const std::string& bytes = r.buffers->snapshot.data();
  if (!snapshot_read(ctx, reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), BlockLoad::kCheck))
    return false;
  restore_checked(ctx);
  resume(ctx);
  return true;
}

bool save_slot_valid(EngineContext& ctx, const uint8_t* data, size_t size) {
  return snapshot_read(ctx, data, size, BlockLoad::kCheck);
}

bool save_load_slot(EngineContext& ctx, int slot) {
  SaveRegion& r = save_region(ctx);
  if (!r.buffers) return false;
  std::vector<uint8_t> staged;
  if (slot == kPreviousSlot) {
    vm_print(10, "load prev");
    if (r.previous_size <= 0) {
      vm_print(0, "load error [prev]");
      return false;
    }
    staged.resize(static_cast<size_t>(r.previous_size));
    if (!format::unpack_words(r.buffers->previous.data(), static_cast<size_t>(r.previous_packed), staged.data(),
                              staged.size())) {
      vm_print(0, "load error [prev]");
      return false;
    }
  } else if (slot < 0 || slot >= kSaveSlotCount) {
    // continue.dat (-1) is read by the slot commands, never loaded.
    vm_print(0, "error : load file no [%d]", slot);
    return false;
  } else {
    const std::string path = slot_path(ctx, slot);
    if (!read_slot_file(path, &staged)) {
      vm_print(0, "load error [%s]", path.c_str());
      return false;
    }
  }
  // The whole file is checked before the running game is touched: a
  // damaged slot leaves it as it was.
  if (!snapshot_read(ctx, staged.data(), staged.size(), BlockLoad::kCheck)) {
    vm_print(0, "load error [%s]", slot == kPreviousSlot ? "prev" : slot_file_name(slot).c_str());
    return false;
  }
  r.buffers->snapshot.assign(staged.data(), staged.size());
  restore_checked(ctx);
  r.previous_size = r.previous_packed = 0;
  save_point(ctx, r.counter);
  resume(ctx);
  return true;
}

bool save_write_slot(EngineContext& ctx, int slot, bool newest) {
  SaveRegion& r = save_region(ctx);
  if (!r.buffers) return false;
  if (!r.valid) {
    if (r.refused) vm_print(0, "save error : the save point was refused [%d]", slot);
    return false;
  }
  if (slot < 0 || slot >= kSaveSlotCount) {
    vm_print(0, "error : save file no [%d]", slot);
    return false;
  }
  ByteWriter& snapshot = r.buffers->snapshot;
  // The thumbnail and summary as they are now (thumbnail_renew and
  // load_thumbnail may have changed them since the save point); a thumbnail
  // of another size than the snapshot's stays as it was taken.
  format::SlotSummary s{};
  const auto* bytes = reinterpret_cast<const uint8_t*>(snapshot.data().data());
  if (format::read_slot_summary(bytes, snapshot.size(), &s) && s.width == r.thumbnail_width &&
      s.height == r.thumbnail_height && s.thumbnail_size == r.buffers->thumbnail.size() * 4)
    snapshot.patch(kSlotThumbnailOffset, r.buffers->thumbnail.data(), s.thumbnail_size);
  snapshot.patch(format::kSlotSummaryOffset, r.summary, kSlotSummarySize);
  const std::string path = slot_path(ctx, slot);
  const FileWrite result = write_slot_file(path, snapshot.data());
  if (result == FileWrite::kNotCreated) {
    vm_print(0, "save error [%s]", path.c_str());
    return false;
  }
  if (result == FileWrite::kFailed) {
    KivMessageBox("セーブに失敗しました。\n保存先の容量が不足していないか確認してください。", ctx.data.caption,
                  kKivMbOk | kKivMbIconWarning);
    return false;
  }
  if (newest) ctx.system.newest_slot = slot;
  return true;
}

}  // namespace rovel
