// The script's voice commands (group 13): voices, their per-character
// entries and autopan, voice calls, and the background voices.
#include <algorithm>
#include <string>

#include "sound/internal.h"
#include "vm/vm.h"

namespace rovel {

using namespace sound;

namespace {

// Releases the handle and then empties the slot. Unlike cmd_bgv_stop, it does not clear the loop
// bit itself.
void bgv_release(EngineContext& ctx, int ch) {
  BgvChannel& b = ctx.sound.bgv[ch];
  release(b.handle);
  bgv_clear(b);
}

// An entry of -1 selects the default entry stored after the 32 numbered ones (index
// kVoiceInfoEntries). Any other value outside 0 to 31 gives null, and the commands return 0.
VoiceInfo* voice_entry(EngineContext& ctx, int32_t entry) {
  if (entry == -1) return &ctx.sound.voice_info[kVoiceInfoEntries];
  if (!entry_valid(entry, kVoiceInfoEntries)) return nullptr;
  return &ctx.sound.voice_info[entry];
}

// The entry's volume for every voice that plays now.
void voice_apply_entry(EngineContext& ctx, const VoiceInfo& e) {
  // Only channels that are playing right now are touched, including reserved channel 8, and
  // whatever their prefix. A disabled entry sets volume 0.
  for (const VoiceChannel& v : ctx.sound.voice)
    if (v.handle && KivSoundPlayIs(v.handle))
      KivSoundSetVolumeChannel(v.handle, e.enabled ? percent_volume(e.volume) : 0);
}

}  // namespace

// Arguments pop as channel, file, flags, fade. A channel of -1 takes the first of script channels
// 0 to 7 that is empty or has stopped, falling back to 0; reserved channel 8 is never chosen.
int cmd_voice_play(EngineContext& ctx) {
  int32_t ch = vm_pop(ctx);
  const int32_t file = vm_pop(ctx);
  const uint32_t flags = static_cast<uint32_t>(vm_pop(ctx));
  const int32_t fade = vm_pop(ctx);
  // Run again while its own wait runs: serve the wait, play nothing.
  if (waiting_for_voices(ctx)) return 1;
  char name[kSoundNameSize];
  resolve_file_reference(ctx, name, static_cast<uint32_t>(file), true);
  SoundRegion& s = ctx.sound;
  if (ch == -1) {
    ch = 0;
    for (int i = 0; i < kScriptVoiceChannels; ++i) {
      if (!s.voice[i].handle || !KivSoundPlayIs(s.voice[i].handle)) {
        ch = i;
        break;
      }
    }
  }
  if (!channel_valid(ch, kScriptVoiceChannels)) return 0;
  vm_set_result(ctx, ch);
  voice_release(ctx, ch);
  // The skip test is asked for unless the flags carry kVoicePlayWhileSkipping (0x8).
  const VoicePlay played = sound_voice_play(ctx, ch, name, flags, fade, !(flags & kVoicePlayWhileSkipping));
  if (played == VoicePlay::kPlayed)
    vm_print(10, "voice_play  %d, %s, %d, %d", ch, name, flags, fade);
  else
    vm_print(10, "skip : voice_play  %d, %s, %d, %d", ch, name, flags, fade);
  // A voice wait starts only for a voice that actually played while wait bits are set. During a
  // scene skip the bits are dropped instead, so no wait is left behind.
  if (played == VoicePlay::kPlayed && s.voice_wait_mask) {
    if (scene_skipping(ctx))
      s.voice_wait_mask = 0;
    else
      start_voice_wait(ctx);
  }
  return 1;
}

int cmd_voice_stop(EngineContext& ctx) {
  const int32_t ch = vm_pop(ctx);
  const int32_t fade = vm_pop(ctx);
  vm_print(10, "voice_stop  %d, %d", ch, fade);
  if (ch != -1 && !channel_valid(ch, kScriptVoiceChannels)) return 0;
  sound_voice_stop(ctx, ch, fade);
  return 1;
}

int cmd_voice_set_volume(EngineContext& ctx) {
  return set_kind_volume(ctx, ctx.sound.voice_volume, "voice_set_volume %d", apply_voice);
}

int cmd_voice_get_volume(EngineContext& ctx) {
  return get_kind_volume(ctx, ctx.sound.voice_volume, "[%d] voice_get_volume");
}

// A prefix of -1 keeps the entry's current prefix. Unlike the SE entries, these are written to the
// system.dat settings.
int cmd_set_voice_info(EngineContext& ctx) {
  const int32_t entry = vm_pop(ctx);
  const int32_t prefix = vm_pop(ctx);
  const int32_t volume = vm_pop(ctx);
  const int32_t enabled = vm_pop(ctx);
  VoiceInfo* e = voice_entry(ctx, entry);
  if (!e) return 0;
  if (prefix != -1) prefix_argument(ctx, prefix, e->prefix, "set_voice_info");
  vm_print(10, "set_voice_info  %d, %s, %d, %d", entry, prefix_text(e->prefix).c_str(), volume, enabled);
  e->used = 1;
  e->volume = std::clamp(volume, 0, 100);
  e->enabled = enabled;
  sound_settings_store(ctx);
  return 1;
}

// The entry must already be in use. A nonzero apply pushes the new state onto voices that are
// playing now; otherwise it counts from the next voice.
int cmd_voice_enable(EngineContext& ctx) {
  const int32_t entry = vm_pop(ctx);
  const int32_t enabled = vm_pop(ctx);
  const int32_t apply = vm_pop(ctx);
  vm_print(10, "voice_enable  %d, %d, %d", entry, enabled, apply);
  VoiceInfo* e = voice_entry(ctx, entry);
  if (!e) return 0;
  if (!e->used) {
    vm_print(0, "voice_enable not init : %d", entry);
    return 1;
  }
  e->enabled = enabled;
  if (apply) voice_apply_entry(ctx, *e);
  sound_settings_store(ctx);
  return 1;
}

// There is no used check here, so an unset entry reports its stored enabled value.
int cmd_is_voice_enable(EngineContext& ctx) {
  const int32_t entry = vm_pop(ctx);
  VoiceInfo* e = voice_entry(ctx, entry);
  if (!e) return 0;
  vm_set_result(ctx, e->enabled);
  vm_print(10, "[%d] is_voice_enable  %d", e->enabled, entry);
  return 1;
}

int cmd_voice_set_mode(EngineContext& ctx) {
  ctx.sound.character_switch = vm_pop(ctx) ? 1 : 0;
  sound_settings_store(ctx);
  return 1;
}

// A channel of -1 takes the first BGV channel without a handle, falling back to 0. The release
// resets the handle, flags and the script pause, but keeps enabled, auto_pause and prefix.
int cmd_bgv_play(EngineContext& ctx) {
  int32_t ch = vm_pop(ctx);
  const int32_t file = vm_pop(ctx);
  const uint32_t flags = static_cast<uint32_t>(vm_pop(ctx));
  const int32_t fade = vm_pop(ctx);
  char name[kSoundNameSize];
  resolve_file_reference(ctx, name, static_cast<uint32_t>(file), true);
  SoundRegion& s = ctx.sound;
  if (ch == -1) {
    ch = 0;
    for (int i = 0; i < kBgvChannels; ++i) {
      if (!s.bgv[i].handle) {
        ch = i;
        break;
      }
    }
  }
  vm_print(10, "bgv_play %d, %s, %d, %d", ch, name, flags, fade);
  if (!channel_valid(ch, kBgvChannels)) return 0;
  vm_set_result(ctx, ch);
  BgvChannel& b = s.bgv[ch];
  release(b.handle);
  b.handle = 0;
  b.flags = 0;
  b.paused = 0;
  // During a scene skip, file and flags are stored without a handle.
  if (scene_skipping(ctx)) {
    // Kept for the skip's end, which rebuilds the scene and plays it.
    b.file = file;
    b.flags = flags & (kSoundLoop | kSoundFadeIn);
    return 1;
  }
  b.handle = load(name, kCategoryBgv, nullptr);
  // On a failed load the channel stays empty with zero flags. The log appears only when
  // voice_check is on.
  if (!b.handle) {
    if (s.voice_check) vm_print(0, "voice file read : %s", name);
    return 1;
  }
  b.file = file;
  b.flags = flags & (kSoundLoop | kSoundFadeIn);
  // Fade-in is dropped while skipping, so the sound starts at once.
  play(b.handle, flags & kSoundLoop, (flags & kSoundFadeIn) && !skipping(ctx), fade);
  return 1;
}

// A channel of -1 covers all eight.
int cmd_bgv_stop(EngineContext& ctx) {
  const int32_t ch = vm_pop(ctx);
  int32_t fade = vm_pop(ctx);
  vm_print(10, "bgv_stop  %d, %d", ch, fade);
  if (ch != -1 && !channel_valid(ch, kBgvChannels)) return 0;
  // A zero BGV mute factor means muted, so there is nothing audible to fade and the channel is
  // released at once.
  if (!ctx.sound.bgv_mute) fade = 0;
  const int from = ch == -1 ? 0 : ch, to = ch == -1 ? kBgvChannels : ch + 1;
  for (int i = from; i < to; ++i) {
    BgvChannel& b = ctx.sound.bgv[i];
    b.flags &= ~kSoundLoop;
    // A fading channel keeps its handle until the fade ends. Clearing auto_pause stops a speaking
    // character from pausing it meanwhile.
    if (fade > 0 && !skipping(ctx) && b.handle) {
      b.auto_pause = 0;
      KivSoundStopFade(b.handle, fade);
    } else {
      bgv_release(ctx, i);
    }
  }
  return 1;
}

int cmd_bgv_enable(EngineContext& ctx) {
  const int32_t ch = vm_pop(ctx);
  const int32_t flag = vm_pop(ctx);
  vm_print(10, "bgv_enable %d, %d", ch, flag);
  if (ch != -1 && !channel_valid(ch, kBgvChannels)) return 0;
  const int from = ch == -1 ? 0 : ch, to = ch == -1 ? kBgvChannels : ch + 1;
  for (int i = from; i < to; ++i) ctx.sound.bgv[i].enabled = flag;
  return 1;
}

// Like is_voice_enable, this reads even an unused entry.
int cmd_get_voice_ex_volume(EngineContext& ctx) {
  const int32_t entry = vm_pop(ctx);
  VoiceInfo* e = voice_entry(ctx, entry);
  if (!e) return 0;
  vm_set_result(ctx, e->volume);
  vm_print(10, "[%d] get_voice_ex_volume %d", e->volume, entry);
  return 1;
}

// Requires an entry that set_voice_info or similar has already marked used. The volume is clamped
// to 0 to 100.
int cmd_set_voice_ex_volume(EngineContext& ctx) {
  const int32_t entry = vm_pop(ctx);
  const int32_t volume = vm_pop(ctx);
  const int32_t apply = vm_pop(ctx);
  vm_print(10, "set_voice_ex_volume %d, %d, %d", entry, volume, apply);
  VoiceInfo* e = voice_entry(ctx, entry);
  if (!e) return 0;
  if (!e->used) {
    vm_print(0, "set_voice_ex_volume not init : %d", entry);
    return 1;
  }
  e->volume = std::clamp(volume, 0, 100);
  if (apply) voice_apply_entry(ctx, *e);
  sound_settings_store(ctx);
  return 1;
}

// Only switches whether voice and BGV load failures are logged; playback is unaffected.
int cmd_voice_check_enable(EngineContext& ctx) {
  const int32_t flag = vm_pop(ctx);
  vm_print(10, "voice_check_enable  %d", flag);
  ctx.sound.voice_check = flag ? 1 : 0;
  return 1;
}

int cmd_voice_autopan_initialize(EngineContext& ctx) {
  const int32_t percent = vm_pop(ctx);
  vm_print(10, "voice_autopan_initialize %d", percent);
  ctx.sound.autopan_range = percent_volume(percent);
  sound_settings_store(ctx);
  return 1;
}

int cmd_voice_autopan_enable(EngineContext& ctx) {
  const int32_t flag = vm_pop(ctx);
  vm_print(10, "voice_autopan_enable %d", flag);
  ctx.sound.autopan_enabled = flag ? 1 : 0;
  sound_settings_store(ctx);
  return 1;
}

// A target of -1 with direct 0 zeroes the entry. A prefix longer than 16 characters is refused;
// exactly 16 passes. A direct target is kept as a position code, and any other target is an image
// number turned into its render slot through the hook.
int cmd_set_voice_autopan(EngineContext& ctx) {
  const int32_t entry = vm_pop(ctx);
  const int32_t target = vm_pop(ctx);
  const int32_t prefix_ref = vm_pop(ctx);
  const int32_t direct = vm_pop(ctx);
  const std::string prefix = text_argument(ctx, prefix_ref);
  vm_print(10, "set_voice_autopan  %d, %d, %s, %d", entry, target, prefix.c_str(), direct);
  if (!entry_valid(entry, kAutopanEntries)) return 0;
  AutopanEntry& e = ctx.sound.autopan[entry];
  if (target == -1 && !direct) {
    e = AutopanEntry{};
    return 1;
  }
  if (prefix.size() > static_cast<size_t>(kPrefixSize)) {
    vm_print(0, "set_voice_autopan : size over[%s]", prefix.c_str());
    return 0;
  }
  e.direct = direct ? 1 : 0;
  e.target = direct ? target : sound_hooks().image_slot(ctx, target);
  copy_prefix(e.prefix, prefix.c_str());
  return 1;
}

int cmd_is_voice_autopan_enable(EngineContext& ctx) {
  vm_set_result(ctx, ctx.sound.autopan_enabled);
  vm_print(10, "[%d] is_voice_autopan_enable", ctx.sound.autopan_enabled);
  return 1;
}

// Sets bit i of the wait mask for each chosen channel that has a handle. For example, -1 with
// voices on channels 0 and 3 gives mask 0x9. Empty channels add nothing, and with no bits set no
// wait starts.
int cmd_voice_wait(EngineContext& ctx) {
  const int32_t ch = vm_pop(ctx);
  if (waiting_for_voices(ctx)) return 1;
  SoundRegion& s = ctx.sound;
  vm_print(10, "voice_wait %d", ch);
  if (ch != -1 && !channel_valid(ch, kScriptVoiceChannels)) return 0;
  if (scene_skipping(ctx)) return 1;
  const int from = ch == -1 ? 0 : ch, to = ch == -1 ? kScriptVoiceChannels : ch + 1;
  for (int i = from; i < to; ++i)
    if (s.voice[i].handle) s.voice_wait_mask |= 1u << i;
  if (s.voice_wait_mask) start_voice_wait(ctx);
  return 1;
}

// Channels that are empty or already in the requested state are passed over. A negative fade is
// clamped to 0.
int cmd_bgv_pause(EngineContext& ctx) {
  const int32_t ch = vm_pop(ctx);
  const int32_t pause = vm_pop(ctx) ? 1 : 0;
  const int32_t fade = vm_pop(ctx);
  vm_print(10, "bgv_pause %d, %d, %d", ch, pause, fade);
  if (ch != -1 && !channel_valid(ch, kBgvChannels)) return 0;
  const int from = ch == -1 ? 0 : ch, to = ch == -1 ? kBgvChannels : ch + 1;
  for (int i = from; i < to; ++i) {
    BgvChannel& b = ctx.sound.bgv[i];
    if (!b.handle || b.paused == pause) continue;
    b.paused = pause;
    // One held for its speaking character is already silent.
    if (b.flags & kBgvHeldByVoice) {
      if (!pause) continue;
      b.flags &= ~kBgvHeldByVoice;
      continue;
    }
    KivSoundPause(b.handle, pause, std::max(fade, 0));
  }
  return 1;
}

int cmd_bgv_mute(EngineContext& ctx) {
  const int32_t flag = vm_pop(ctx);
  vm_print(10, "bgv_mute %d", flag);
  ctx.sound.bgv_mute = flag ? 0 : 1;
  apply_bgv(ctx);
  sound_settings_store(ctx);
  return 1;
}

int cmd_set_bgv_volume(EngineContext& ctx) {
  return set_kind_volume(ctx, ctx.sound.bgv_volume, "set_bgv_volume %d", apply_bgv);
}

int cmd_get_bgv_volume(EngineContext& ctx) {
  return get_kind_volume(ctx, ctx.sound.bgv_volume, "[%d] get_bgv_volume");
}

// Sets the channel's character prefix and turns on pause-while-speaking; no volume is changed. The
// text is read only for the log.
int cmd_set_bgv_auto_volume(EngineContext& ctx) {
  const int32_t ch = vm_pop(ctx);
  const int32_t prefix = vm_pop(ctx);
  const std::string text = text_argument(ctx, prefix);
  vm_print(10, "set_bgv_auto_volume %d, %s", ch, text.c_str());
  if (ch < 0 || ch >= kBgvChannels) {
    vm_print(0, "set_bgv_auto_volume error : failed ch %d", ch);
    return 0;
  }
  BgvChannel& b = ctx.sound.bgv[ch];
  prefix_argument(ctx, prefix, b.prefix, "set_bgv_auto_volume");
  b.auto_pause = 1;
  return 1;
}

int cmd_voice_mute(EngineContext& ctx) {
  const int32_t flag = vm_pop(ctx);
  vm_print(10, "voice_mute %d", flag);
  ctx.sound.voice_mute = flag ? 0 : 1;
  apply_voice(ctx);
  sound_settings_store(ctx);
  return 1;
}

// Arguments pop as slot, prefix, start label, end label. A slot of -1 takes the first slot whose
// start and end are both 0. When none is free the slot stays -1, which is logged at level 16
// without failing the command.
int cmd_voice_call(EngineContext& ctx) {
  int32_t slot = vm_pop(ctx);
  const int32_t prefix = vm_pop(ctx);
  const uint32_t start = static_cast<uint32_t>(vm_pop(ctx));
  const uint32_t end = static_cast<uint32_t>(vm_pop(ctx));
  const std::string text = text_argument(ctx, prefix);
  SoundRegion& s = ctx.sound;
  if (slot == -1) {
    // The first slot without routines.
    for (int i = 0; i < kVoiceCallSlots; ++i) {
      if (!s.calls[i].start && !s.calls[i].end) {
        slot = i;
        break;
      }
    }
  }
  if (slot < 0 || slot >= kVoiceCallSlots) {
    vm_print(16, "over voice_call %d, %s", slot, text.c_str());
    return 1;
  }
  vm_print(10, "voice_call %d, %s, %d, %d", slot, text.c_str(), start, end);
  VoiceCall& call = s.calls[slot];
  call.started = 0;
  // Label numbers become code addresses; 0 stays 0, meaning no routine.
  call.start = start ? vm_label_address(ctx, start) : 0;
  call.end = end ? vm_label_address(ctx, end) : 0;
  prefix_argument(ctx, prefix, call.prefix, "voice_call");
  return 1;
}

// A slot of -1 clears all eight. A single slot loses its routines and started state but keeps its
// prefix.
int cmd_voice_call_clear(EngineContext& ctx) {
  const int32_t slot = vm_pop(ctx);
  vm_print(10, "voice_call_clear");
  if (slot == -1) {
    sound_clear_voice_calls(ctx);
    return 1;
  }
  if (!entry_valid(slot, kVoiceCallSlots)) return 0;
  VoiceCall& call = ctx.sound.calls[slot];
  call.started = 0;
  call.start = call.end = 0;
  return 1;
}

}  // namespace rovel
