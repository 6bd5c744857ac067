// The sound save blocks. Saving writes a copy of the region with its BGM
// fades kept as finished; loading reads into a fresh region, and only a
// whole block replaces what plays now.
#include "sound/save.h"

#include <cstring>
#include <memory>

#include "common/bytes.h"
#include "sound/internal.h"
#include "vm/vm.h"

namespace rovel {

using namespace sound;

namespace {

void sync_bgm(ByteSync& s, BgmChannel& c) {
  s.i32(c.handle);
  s.i32(c.file);
  s.u32(c.flags);
  s.i32(c.user_volume);
  s.i32(c.fade_start);
  s.text(c.name, kSoundNameSize);
  for (int32_t& v : c.loop) s.i32(v);
  s.i32(c.fade_delta);
  s.i32(c.fade_time);
  s.u32(c.fade_began);
  for (int32_t& v : c.reserved) s.i32(v);
}

void sync_se(ByteSync& s, SeChannel& c) {
  s.i32(c.handle);
  s.i32(c.file);
  s.u32(c.flags);
  s.i32(c.kind);
  s.i32(c.pan);
  s.text(c.name, kSoundNameSize);
  for (int32_t& v : c.reserved) s.i32(v);
}

void sync_bgv(ByteSync& s, BgvChannel& c) {
  s.i32(c.handle);
  s.i32(c.file);
  s.u32(c.flags);
  s.i32(c.enabled);
  s.i32(c.paused);
  s.i32(c.auto_pause);
  s.bytes(c.prefix, kPrefixSize);
  for (int32_t& v : c.reserved) s.i32(v);
}

// The region's saved fields; the rest of it is no part of the block.
void sync_sound(ByteSync& s, SoundRegion& r) {
  for (BgmChannel& c : r.bgm) sync_bgm(s, c);
  s.i32(r.se_pan);
  for (SeInfo& e : r.se_info) sync_volume_entry(s, e);
  for (SeChannel& c : r.se) sync_se(s, c);
  for (AutopanEntry& e : r.autopan) {
    s.i32(e.target);
    s.i32(e.direct);
    s.bytes(e.prefix, kPrefixSize);
  }
  for (BgvChannel& c : r.bgv) sync_bgv(s, c);
}

}  // namespace

// ---- save blocks ----

void sound_save(EngineContext& ctx, ByteWriter& out) {
  auto saved = std::make_unique<SoundRegion>(ctx.sound);
  // A handle names a sound of this run only, and a load takes none back:
  // the slot says whether there was one, so that a game saved again after
  // a load writes the same bytes.
  for (BgmChannel& c : saved->bgm) c.handle = c.handle ? 1 : 0;
  for (SeChannel& c : saved->se) c.handle = c.handle ? 1 : 0;
  for (BgvChannel& c : saved->bgv) c.handle = c.handle ? 1 : 0;
  for (BgmChannel& c : saved->bgm) {
    if (!c.handle && !c.file && !c.name[0]) {
      c = BgmChannel{};
    } else if ((c.flags & kBgmVolumeFade) == kBgmVolumeFade) {
      // A fade in progress is kept as finished.
      c.flags &= ~kBgmVolumeFade;
      c.user_volume = c.fade_start + c.fade_delta;
      c.fade_start = c.user_volume;
      c.fade_delta = 0;
    }
  }
  ByteSync sync(out);
  sync_sound(sync, *saved);
}

bool sound_load(EngineContext& ctx, ByteReader& in, BlockLoad mode) {
  auto staged = std::make_unique<SoundRegion>();
  ByteSync sync(in);
  sync_sound(sync, *staged);
  if (!sync.ok()) return false;
  if (mode == BlockLoad::kCheck) return true;
  const SoundRegion& v = *staged;

  // What the saved game had replaces what plays now.
  SoundRegion& s = ctx.sound;
  sound_reset(ctx);
  s.se_pan = v.se_pan;
  std::memcpy(s.se_info, v.se_info, sizeof s.se_info);
  std::memcpy(s.autopan, v.autopan, sizeof s.autopan);
  bool ok = true;
  apply_bgm(ctx);
  for (int i = 0; i < kBgmChannels; ++i) {
    BgmChannel& c = s.bgm[i];
    c = v.bgm[i];
    c.handle = 0;
    if (!c.name[0] && !c.file) {
      bgm_clear(c);
      continue;
    }
    char name[kSoundNameSize];
    if (c.name[0])
      std::memcpy(name, c.name, sizeof name);
    else
      resolve_file_reference(ctx, name, static_cast<uint32_t>(c.file), true);
    const KivSoundLoop loop{c.loop[0], c.loop[1], c.loop[2], c.loop[3]};
    c.handle = load(name, kCategoryBgm, &loop);
    if (!c.handle) {
      vm_print(0, "bgm load error [%s]", name);
      ok = false;
      continue;
    }
    bgm_apply_user_volume(ctx, c);
    if (!(c.flags & kSoundLoadedOnly)) play(c.handle, true, true, 2000);
    // Music saved paused comes back paused, as its flag says (so that the
    // script's next pause, resume or fade-out stop acts on it).
    if (!(c.flags & kSoundLoadedOnly) && (c.flags & kBgmPaused)) KivSoundPause(c.handle, 1, 0);
  }
  for (int i = 0; i < kSeChannels; ++i) {
    SeChannel& c = s.se[i];
    c = v.se[i];
    c.handle = 0;
    if (!(c.flags & (kSoundLoadedOnly | kSoundLoop)) || c.kind < 0 || c.kind > 2) {
      se_clear(c);
      continue;
    }
    char name[kSoundNameSize];
    if (c.name[0])
      std::memcpy(name, c.name, sizeof name);
    else
      resolve_file_reference(ctx, name, static_cast<uint32_t>(c.file), true);
    std::memcpy(c.name, name, sizeof name);
    c.handle = load(name, kSeCategories[c.kind], nullptr);
    if (!c.handle) {
      vm_print(0, "load error : %s", name);
      se_clear(c);
      ok = false;
      continue;
    }
    se_name_volume(ctx, c);
    if (c.pan) KivSoundSetPanChannel(c.handle, c.pan);
    if (c.flags & kSoundLoop) play(c.handle, true, true, 2000);
  }
  for (int i = 0; i < kBgvChannels; ++i) {
    BgvChannel& c = s.bgv[i];
    c = v.bgv[i];
    c.handle = 0;
    c.flags &= ~kBgvHeldByVoice;
    if (!(c.flags & kSoundLoop)) {
      bgv_clear(c);
      continue;
    }
    char name[kSoundNameSize];
    resolve_file_reference(ctx, name, static_cast<uint32_t>(c.file), true);
    c.handle = load(name, kCategoryBgv, nullptr);
    if (!c.handle) {
      if (s.voice_check) vm_print(0, "voice file read : %s", name);
      bgv_clear(c);
      ok = false;
      continue;
    }
    play(c.handle, true, true, 2000);
    if (c.paused) KivSoundPause(c.handle, 1, 0);
  }
  return ok;
}

}  // namespace rovel
