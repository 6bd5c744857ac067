// The sound settings block of system.dat and the three save blocks, field
// by field.
#include <cstring>

#include "common/bytes.h"
#include "sound/internal.h"
#include "vm/vm.h"

namespace rovel {

using namespace sound;

namespace {

void write_entry(ByteWriter& out, int32_t used, int32_t enabled, int32_t volume, const char* prefix) {
  out.i32(used);
  out.i32(enabled);
  out.i32(volume);
  out.bytes(prefix, kPrefixSize);
}

void write_bgm(ByteWriter& out, const BgmChannel& c) {
  out.i32(c.handle);
  out.i32(c.file);
  out.u32(c.flags);
  out.i32(c.user_volume);
  out.i32(c.fade_start);
  out.bytes(c.name, kSoundNameSize);
  for (int32_t v : c.loop) out.i32(v);
  out.i32(c.fade_delta);
  out.i32(c.fade_time);
  out.u32(c.fade_began);
  for (int32_t v : c.reserved) out.i32(v);
}

void read_bgm(ByteReader& in, BgmChannel& c) {
  c.handle = in.i32();
  c.file = in.i32();
  c.flags = in.u32();
  c.user_volume = in.i32();
  c.fade_start = in.i32();
  in.bytes(c.name, kSoundNameSize);
  c.name[kSoundNameSize - 1] = 0;
  for (int32_t& v : c.loop) v = in.i32();
  c.fade_delta = in.i32();
  c.fade_time = in.i32();
  c.fade_began = in.u32();
  for (int32_t& v : c.reserved) v = in.i32();
}

void write_se(ByteWriter& out, const SeChannel& c) {
  out.i32(c.handle);
  out.i32(c.file);
  out.u32(c.flags);
  out.i32(c.kind);
  out.i32(c.pan);
  out.bytes(c.name, kSoundNameSize);
  for (int32_t v : c.reserved) out.i32(v);
}

void read_se(ByteReader& in, SeChannel& c) {
  c.handle = in.i32();
  c.file = in.i32();
  c.flags = in.u32();
  c.kind = in.i32();
  c.pan = in.i32();
  in.bytes(c.name, kSoundNameSize);
  c.name[kSoundNameSize - 1] = 0;
  for (int32_t& v : c.reserved) v = in.i32();
}

void write_bgv(ByteWriter& out, const BgvChannel& c) {
  out.i32(c.handle);
  out.i32(c.file);
  out.u32(c.flags);
  out.i32(c.enabled);
  out.i32(c.paused);
  out.i32(c.auto_pause);
  out.bytes(c.prefix, kPrefixSize);
  for (int32_t v : c.reserved) out.i32(v);
}

void read_bgv(ByteReader& in, BgvChannel& c) {
  c.handle = in.i32();
  c.file = in.i32();
  c.flags = in.u32();
  c.enabled = in.i32();
  c.paused = in.i32();
  c.auto_pause = in.i32();
  in.bytes(c.prefix, kPrefixSize);
  for (int32_t& v : c.reserved) v = in.i32();
}

}  // namespace

// ---- save blocks ----

void sound_save(EngineContext& ctx, ByteWriter& out) {
  const SoundRegion& s = ctx.sound;
  for (const BgmChannel& c : s.bgm) {
    if (!c.handle && !c.file && !c.name[0]) {
      write_bgm(out, BgmChannel{});
      continue;
    }
    BgmChannel saved = c;
    if ((saved.flags & kBgmVolumeFade) == kBgmVolumeFade) {
      // A fade in progress is kept as finished.
      saved.flags &= ~kBgmVolumeFade;
      saved.user_volume = saved.fade_start + saved.fade_delta;
      saved.fade_start = saved.user_volume;
      saved.fade_delta = 0;
    }
    write_bgm(out, saved);
  }
  out.i32(s.se_pan);
  for (const SeInfo& e : s.se_info) write_entry(out, e.used, e.enabled, e.volume, e.prefix);
  for (const SeChannel& c : s.se) write_se(out, c);
  for (const AutopanEntry& e : s.autopan) {
    out.i32(e.target);
    out.i32(e.direct);
    out.bytes(e.prefix, kPrefixSize);
  }
  for (const BgvChannel& c : s.bgv) write_bgv(out, c);
}

bool sound_load(EngineContext& ctx, ByteReader& in) {
  SoundRegion& s = ctx.sound;
  BgmChannel bgm[kBgmChannels]{};
  for (BgmChannel& c : bgm) read_bgm(in, c);
  const int32_t se_pan = in.i32();
  SeInfo se_info[kSeInfoEntries]{};
  for (SeInfo& e : se_info) {
    e.used = in.i32();
    e.enabled = in.i32();
    e.volume = in.i32();
    in.bytes(e.prefix, kPrefixSize);
  }
  SeChannel se[kSeChannels]{};
  for (SeChannel& c : se) read_se(in, c);
  AutopanEntry autopan[kAutopanEntries]{};
  for (AutopanEntry& e : autopan) {
    e.target = in.i32();
    e.direct = in.i32();
    in.bytes(e.prefix, kPrefixSize);
  }
  BgvChannel bgv[kBgvChannels]{};
  for (BgvChannel& c : bgv) read_bgv(in, c);
  if (!in.ok()) return false;

  // What the saved game had replaces what plays now.
  sound_reset(ctx);
  s.se_pan = se_pan;
  std::memcpy(s.se_info, se_info, sizeof se_info);
  std::memcpy(s.autopan, autopan, sizeof autopan);
  bool ok = true;
  apply_bgm(ctx);
  for (int i = 0; i < kBgmChannels; ++i) {
    BgmChannel& c = s.bgm[i];
    c = bgm[i];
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
  }
  for (int i = 0; i < kSeChannels; ++i) {
    SeChannel& c = s.se[i];
    c = se[i];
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
    c = bgv[i];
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
