// The player's sound settings as system.dat keeps them: 1008 bytes, field
// by field.
#include <cstring>

#include "common/bytes.h"
#include "context.h"

namespace rovel {

namespace {

void write_entry(ByteWriter& out, const VoiceInfo& e) {
  out.i32(e.used);
  out.i32(e.enabled);
  out.i32(e.volume);
  out.bytes(e.prefix, kPrefixSize);
}

}  // namespace

// ---- system.dat ----

void sound_settings_store(EngineContext& ctx) {
  const SoundRegion& s = ctx.sound;
  ByteWriter out;
  for (int32_t v : {s.master_volume, s.bgm_volume, s.bgv_volume, s.voice_volume}) out.i32(v);
  for (int32_t v : s.se_volume) out.i32(v);
  for (int32_t v : {s.master_mute, s.bgm_mute, s.bgv_mute, s.voice_mute}) out.i32(v);
  for (int32_t v : s.se_mute) out.i32(v);
  for (int32_t v : {s.auto_enabled, s.auto_volume, s.auto_mute, s.voice_cut, s.character_switch}) out.i32(v);
  for (const VoiceInfo& e : s.voice_info) write_entry(out, e);
  out.i32(s.autopan_enabled);
  out.i32(s.autopan_range);
  static_assert(sizeof(ctx.sound_settings) == kSoundSettingsSize);
  std::memcpy(ctx.sound_settings, out.data().data(), kSoundSettingsSize);
}

void sound_settings_read(EngineContext& ctx) {
  SoundRegion& s = ctx.sound;
  ByteReader in(ctx.sound_settings, kSoundSettingsSize);
  for (int32_t* v : {&s.master_volume, &s.bgm_volume, &s.bgv_volume, &s.voice_volume}) *v = in.i32();
  for (int32_t& v : s.se_volume) v = in.i32();
  for (int32_t* v : {&s.master_mute, &s.bgm_mute, &s.bgv_mute, &s.voice_mute}) *v = in.i32();
  for (int32_t& v : s.se_mute) v = in.i32();
  for (int32_t* v : {&s.auto_enabled, &s.auto_volume, &s.auto_mute, &s.voice_cut, &s.character_switch})
    *v = in.i32();
  for (VoiceInfo& e : s.voice_info) {
    e.used = in.i32();
    e.enabled = in.i32();
    e.volume = in.i32();
    in.bytes(e.prefix, kPrefixSize);
  }
  s.autopan_enabled = in.i32();
  s.autopan_range = in.i32();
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
