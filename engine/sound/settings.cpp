// The player's sound settings as system.dat keeps them: 1008 bytes, field
// by field.
#include <cstring>

#include "common/bytes.h"
#include "context.h"
#include "sound/save.h"

namespace rovel {

namespace {

void sync_settings(ByteSync& s, SoundRegion& r) {
  for (int32_t* v : {&r.master_volume, &r.bgm_volume, &r.bgv_volume, &r.voice_volume}) s.i32(*v);
  for (int32_t& v : r.se_volume) s.i32(v);
  for (int32_t* v : {&r.master_mute, &r.bgm_mute, &r.bgv_mute, &r.voice_mute}) s.i32(*v);
  for (int32_t& v : r.se_mute) s.i32(v);
  for (int32_t* v : {&r.auto_enabled, &r.auto_volume, &r.auto_mute, &r.voice_cut, &r.character_switch})
    s.i32(*v);
  for (VoiceInfo& e : r.voice_info) sync_volume_entry(s, e);
  s.i32(r.autopan_enabled);
  s.i32(r.autopan_range);
}

}  // namespace

// ---- system.dat ----

void sound_settings_store(EngineContext& ctx) {
  ByteWriter out;
  ByteSync sync(out);
  sync_settings(sync, ctx.sound);
  static_assert(sizeof(ctx.sound_settings) == kSoundSettingsSize);
  std::memcpy(ctx.sound_settings, out.data().data(), kSoundSettingsSize);
}

void sound_settings_read(EngineContext& ctx) {
  // The block has its fixed size, so every field is there to read.
  ByteReader in(ctx.sound_settings, kSoundSettingsSize);
  ByteSync sync(in);
  sync_settings(sync, ctx.sound);
}

void sound_settings_defaults(EngineContext& ctx) {
  SoundRegion& s = ctx.sound;
  s.master_volume = s.bgm_volume = s.voice_volume = 5000;
  for (int32_t& v : s.se_volume) v = 5000;
  s.bgv_volume = 0;
  s.auto_volume = 5000;
  s.master_mute = s.bgm_mute = s.voice_mute = s.bgv_mute = 1;
  for (int32_t& v : s.se_mute) v = 1;
  s.auto_enabled = 0;
  s.auto_mute = 1;  // a mute factor, audible like the other seven
  s.voice_cut = s.character_switch = 0;
  for (VoiceInfo& e : s.voice_info) e = VoiceInfo{};
  s.autopan_enabled = 0;
  s.autopan_range = 0;
  sound_settings_store(ctx);
}

}  // namespace rovel
