// The script's sound commands: group 4 (BGM and master volume), group 5
// (sound effects) and group 13 (voices and background voices).
#include <algorithm>
#include <cstring>
#include <string>

#include "sound/internal.h"
#include "vm/vm.h"

namespace rovel {

using namespace sound;

namespace {


bool bgm_channel_valid(int32_t ch) {
  // Logs and rejects any channel outside 0..kBgmChannels-1.
  if (ch >= 0 && ch < kBgmChannels) return true;
  vm_print(0, "sound ch entry error [%d]", ch);
  return false;
}

bool channel_valid(int32_t ch, int count) {
  // Any channel outside 0..count-1 is logged and makes the command return 0.
  if (ch >= 0 && ch < count) return true;
  vm_print(0, "sound ch entry error [%d]", ch);
  return false;
}

bool kind_valid(int32_t kind) {
  // Kinds 0..2 index the three sound-effect categories, volumes and mute words.
  if (kind >= 0 && kind <= 2) return true;
  vm_print(0, "sound kind error [%d]", kind);
  return false;
}

bool entry_valid(int32_t entry, int count) {
  // An entry outside 0..count-1 is logged and rejected.
  if (entry >= 0 && entry < count) return true;
  vm_print(0, "sound entry error [%d]", entry);
  return false;
}

// A fade during skip: BGM fades shrink to a sixteenth.
int32_t bgm_fade(EngineContext& ctx, int32_t fade) { return skipping(ctx) ? fade / 16 : fade; }

// The other BGM record may hold the same slot (after the cross-fade moved
// it); a release then must not take the other's sound.
void bgm_release(EngineContext& ctx, int ch) {
  BgmChannel& c = ctx.sound.bgm[ch];
  const BgmChannel& other = ctx.sound.bgm[1 - ch];
  // The handle is kept when the other record shares it; the record is emptied either way.
  if (c.handle && c.handle != other.handle) release(c.handle);
  bgm_clear(c);
}

void bgm_start(EngineContext& ctx, BgmChannel& c, uint32_t flags, int32_t fade) {
  // Dropping the loaded-only and paused bits lets the frame step free the sound once it ends.
  c.flags = flags & ~(kSoundLoadedOnly | kBgmPaused);
  // The platform gets four times the fade, after the shrink that skipping applies.
  play(c.handle, flags & kSoundLoop, flags & kSoundFadeIn, 4 * bgm_fade(ctx, fade));
}

// Loads a BGM into a record that has been emptied.
void bgm_fill(EngineContext& ctx, int ch, int32_t file, const char* name, const int32_t loop[4]) {
  BgmChannel& c = ctx.sound.bgm[ch];
  c.file = file;
  // Only a string-variable reference keeps its resolved name.
  if (file & static_cast<int32_t>(kStringVariableBit)) std::strncpy(c.name, name, kSoundNameSize - 1);
  std::memcpy(c.loop, loop, sizeof c.loop);
  c.user_volume = 100;
  c.fade_start = 100;
  // During a scene skip the record keeps its file with no handle.
  if (scene_skipping(ctx)) return;  // nothing is loaded during a scene skip
  const KivSoundLoop record{loop[0], loop[1], loop[2], loop[3]};
  // The loop flag and three loop points go to the loader.
  c.handle = load(name, kCategoryBgm, &record);
  if (c.handle) return;
  // The channel stays empty (a save must not try the file again).
  vm_print(0, "sound load error [%s]", name);
  // A failed load empties the record, file included.
  bgm_clear(c);
}

// bgm_play -1: the music playing in channel 0 moves to channel 1 so that it
// can fade out while the new one starts in channel 0.
void bgm_cross_fade(EngineContext& ctx) {
  SoundRegion& s = ctx.sound;
  // The number of free BGM streams decides whether the old music can fade out.
  const int free_streams = KivSoundGetChannelCount(kCategoryBgm);
  if (free_streams <= 0) {
    // No free stream: all BGM is released and both records emptied.
    KivSoundReleaseEx(kCategoryBgm);
    bgm_clear(s.bgm[0]);
    bgm_clear(s.bgm[1]);
  } else if (free_streams == 1) {
    if (alive(s.bgm[0].handle)) {
      // Channel 1 holds nothing alive: the one busy stream is channel 0's.
      if (s.bgm[1].handle != s.bgm[0].handle && !alive(s.bgm[1].handle)) bgm_clear(s.bgm[1]);
      // Channel 0's record moves into channel 1, overwriting it; clearing channel 0 then leaves
      // the handle in channel 1 only.
      s.bgm[1] = s.bgm[0];
      bgm_clear(s.bgm[0]);
    } else {
      // The busy stream is channel 1's (or no record's): keep it playing.
      if (s.bgm[0].handle == s.bgm[1].handle) s.bgm[0].handle = 0;
      // Channel 0 is emptied without releasing, so channel 1's sound goes on.
      bgm_clear(s.bgm[0]);
    }
  } else {
    // Two or more free streams: only channel 0's own sound is released.
    bgm_release(ctx, 0);
  }
}

void se_release(EngineContext& ctx, int ch) {
  SeChannel& c = ctx.sound.se[ch];
  // The channel is emptied whether loaded-only or playing.
  release(c.handle);
  se_clear(c);
}

bool se_skipped(EngineContext& ctx, uint32_t flags) {
  // While skipping, a sound effect is dropped unless it loops or has kSePlayWhileSkipping.
  return skipping(ctx) && !(flags & (kSoundLoop | kSePlayWhileSkipping));
}

void se_apply_pan(EngineContext& ctx, SeChannel& c, uint32_t flags) {
  if (!(flags & kSeApplyPan)) return;
  // The pan from se_set_pan is used once: copied to this channel and reset to centre 0 so the next
  // effect does not inherit it.
  c.pan = ctx.sound.se_pan;
  ctx.sound.se_pan = 0;
  KivSoundSetPanChannel(c.handle, c.pan);
}

void bgv_release(EngineContext& ctx, int ch) {
  BgvChannel& b = ctx.sound.bgv[ch];
  release(b.handle);
  bgv_clear(b);
}

VoiceInfo* voice_entry(EngineContext& ctx, int32_t entry) {
  // -1 selects the default entry one past the named entries.
  if (entry == -1) return &ctx.sound.voice_info[kVoiceInfoEntries];
  if (!entry_valid(entry, kVoiceInfoEntries)) return nullptr;
  return &ctx.sound.voice_info[entry];
}

// The entry's volume for every voice that plays now.
void voice_apply_entry(EngineContext& ctx, const VoiceInfo& e) {
  // Every playing voice gets this entry's volume, whatever its own prefix.
  for (const VoiceChannel& v : ctx.sound.voice)
    if (v.handle && KivSoundPlayIs(v.handle))
      KivSoundSetVolumeChannel(v.handle, e.enabled ? percent_volume(e.volume) : 0);
}

// A prefix argument; longer ones are cut and reported.
void prefix_argument(EngineContext& ctx, int32_t reference, char* out16, const char* command) {
  const std::string text = text_argument(ctx, reference);
  if (!copy_prefix(out16, text.c_str())) vm_print(0, "%s : size over[%s]", command, text.c_str());
}

}  // namespace

// ---- group 4: BGM and master volume ----

int cmd_bgm_play(EngineContext& ctx) {
  // Pops channel, file, flags, fade and three loop points in that order.
  const int32_t ch = vm_pop(ctx);
  const int32_t file = vm_pop(ctx);
  const uint32_t flags = static_cast<uint32_t>(vm_pop(ctx));
  const int32_t fade = vm_pop(ctx);
  // Slot 0 of the loop record holds the kBgmLoopRecord flag.
  int32_t loop[4] = {(flags & kBgmLoopRecord) ? 1 : 0, 0, 0, 0};
  for (int i = 1; i < 4; ++i) loop[i] = vm_pop(ctx);
  char name[kSoundNameSize];
  resolve_file_reference(ctx, name, static_cast<uint32_t>(file), true);
  vm_print(10, "bgm_play  %d, %s, %d, %d, %d, %d, %d", ch, name, flags, fade, loop[1], loop[2], loop[3]);
  // Channels other than -1, 0 and 1 are logged by the channel check.
  if (ch < -1 || ch > 1) return bgm_channel_valid(ch) ? 1 : 0;
  int target = ch;
  if (ch == -1) {
    // -1 moves channel 0's music aside and starts the new music in channel 0.
    bgm_cross_fade(ctx);
    target = 0;
  } else {
    bgm_release(ctx, ch);
  }
  bgm_fill(ctx, target, file, name, loop);
  BgmChannel& c = ctx.sound.bgm[target];
  if (c.handle) {
    bgm_apply_user_volume(ctx, c);
    bgm_start(ctx, c, flags, fade);
  } else if (c.file) {
    c.flags = flags & ~(kSoundLoadedOnly | kBgmPaused);  // kept through a scene skip
  }
  return 1;
}

int cmd_bgm_stop(EngineContext& ctx) {
  const int32_t ch = vm_pop(ctx);
  int32_t fade = vm_pop(ctx);
  vm_print(10, "bgm_stop  %d, %d", ch, fade);
  // -1 stops every BGM channel.
  if (ch != -1 && !bgm_channel_valid(ch)) return 0;
  fade = bgm_fade(ctx, fade);
  const int from = ch == -1 ? 0 : ch, to = ch == -1 ? kBgmChannels : ch + 1;
  for (int i = from; i < to; ++i) {
    BgmChannel& c = ctx.sound.bgm[i];
    // File and name go at once, so the channel reads as empty even during its fade-out.
    c.file = 0;
    std::memset(c.name, 0, sizeof c.name);
    if (!c.handle) continue;
    // A loaded-only sound is released outright, since the frame step would never free it.
    if (c.flags & kSoundLoadedOnly) {
      bgm_release(ctx, i);
      continue;
    }
    // A paused sound is not faded out; it stays paused with its handle.
    if ((c.flags & kBgmPaused) && fade > 0) continue;
    if (fade > 0)
      KivSoundStopFade(c.handle, fade);
    else
      KivSoundStop(c.handle);
  }
  return 1;
}

int cmd_bgm_set_volume(EngineContext& ctx) {
  // The percent is clamped and scaled: 70 becomes 7000.
  ctx.sound.bgm_volume = percent_volume(vm_pop(ctx));
  vm_print(10, "bgm_set_volume  %d", ctx.sound.bgm_volume);
  apply_bgm(ctx);
  sound_settings_store(ctx);
  return 1;
}

int cmd_bgm_get_volume(EngineContext& ctx) {
  // Converts back from the 0..10000 scale: 7000 gives 70.
  const int32_t v = ctx.sound.bgm_volume / 100;
  vm_set_result(ctx, v);
  vm_print(10, "[%d] bgm_get_volume", v);
  return 1;
}

int cmd_bgm_get_auto_volume(EngineContext& ctx) {
  const int32_t v = ctx.sound.auto_volume / 100;
  vm_set_result(ctx, v);
  vm_print(10, "[%d] bgm_get_auto_volume", v);
  return 1;
}

int cmd_bgm_set_volume_users(EngineContext& ctx) {
  const int32_t ch = vm_pop(ctx);
  // The target user volume stays in percent, 0..100.
  const int32_t percent = std::clamp(vm_pop(ctx), 0, 100);
  int32_t time = vm_pop(ctx);
  vm_print(10, "bgm_set_volume_users  %d, %d, %d", ch, percent, time);
  if (!bgm_channel_valid(ch)) return 0;
  BgmChannel& c = ctx.sound.bgm[ch];
  // Skipping or a negative time makes the change immediate.
  if (skipping(ctx) || time < 0) time = 0;
  // A running fade is brought up to now so the new one starts from the volume heard.
  if ((c.flags & kBgmVolumeFade) == kBgmVolumeFade) bgm_fade_step(ctx, c);
  c.fade_start = c.user_volume;
  c.fade_delta = percent - c.fade_start;
  c.fade_time = time;
  c.fade_began = KivtimeGetTime();
  c.flags |= kBgmVolumeFade;
  // Applies the first step at once; the frame step does the rest.
  bgm_fade_step(ctx, c);
  return 1;
}

int cmd_bgm_set_auto_volume(EngineContext& ctx) {
  const int32_t enable = vm_pop(ctx);
  const int32_t percent = vm_pop(ctx);
  vm_print(10, "bgm_set_auto_volume %d, %d", enable, percent);
  SoundRegion& s = ctx.sound;
  // Ducking only applies while a voice plays, since apply_bgm also checks auto_active.
  s.auto_enabled = enable ? 1 : 0;
  s.auto_volume = percent_volume(percent);
  apply_bgm(ctx);
  sound_settings_store(ctx);
  return 1;
}

int cmd_bgm_pause(EngineContext& ctx) {
  const int32_t ch = vm_pop(ctx);
  const int32_t pause = vm_pop(ctx) ? 1 : 0;
  const int32_t fade = vm_pop(ctx);
  vm_print(10, "bgm_pause %d, %d, %d", ch, pause, fade);
  if (ch != -1 && !bgm_channel_valid(ch)) return 0;
  SoundRegion& s = ctx.sound;
  int target = ch;
  if (ch == -1) {
    target = 0;
    // A cross-fade slot still sounding is let go first.
    if (s.bgm[1].handle && s.bgm[1].handle != s.bgm[0].handle && KivSoundPlayIs(s.bgm[1].handle))
      bgm_release(ctx, 1);
  }
  BgmChannel& c = s.bgm[target];
  // Nothing loaded, or loaded but not started, leaves nothing to pause.
  if (!c.handle || (c.flags & kSoundLoadedOnly)) return 1;
  // Asking for the current state does nothing.
  if (((c.flags & kBgmPaused) != 0) == (pause != 0)) return 1;
  KivSoundPause(c.handle, pause, std::max(fade, 0));
  if (pause)
    c.flags |= kBgmPaused;
  else
    c.flags &= ~kBgmPaused;
  return 1;
}

int cmd_get_bgm_filename(EngineContext& ctx) {
  const int32_t ch = vm_pop(ctx);
  if (!bgm_channel_valid(ch)) return 0;
  const int32_t file = ctx.sound.bgm[ch].file;
  vm_set_result(ctx, file);
  vm_print(10, "[%d]get_bgm_filename %d", file, ch);
  return 1;
}

int cmd_bgm_load(EngineContext& ctx) {
  const int32_t ch = vm_pop(ctx);
  const int32_t file = vm_pop(ctx);
  int32_t loop[4] = {0, 0, 0, 0};
  for (int i = 1; i < 4; ++i) loop[i] = vm_pop(ctx);
  // The loop flag is 1 when any loop point is non-zero.
  loop[0] = (loop[1] || loop[2] || loop[3]) ? 1 : 0;
  char name[kSoundNameSize];
  resolve_file_reference(ctx, name, static_cast<uint32_t>(file), true);
  vm_print(10, "bgm_load %d, %s, %d, %d, %d", ch, name, loop[1], loop[2], loop[3]);
  if (!bgm_channel_valid(ch)) return 0;
  bgm_release(ctx, ch);
  bgm_fill(ctx, ch, file, name, loop);
  BgmChannel& c = ctx.sound.bgm[ch];
  // A failed load leaves file 0 and nothing more to set.
  if (!c.file) return 1;
  // Loaded-only keeps the frame step off this record until bgm_play2 starts it.
  c.flags = kSoundLoadedOnly | (loop[0] ? kBgmLoopRecord : 0);
  bgm_apply_user_volume(ctx, c);
  return 1;
}

int cmd_bgm_play2(EngineContext& ctx) {
  const int32_t ch = vm_pop(ctx);
  const uint32_t flags = static_cast<uint32_t>(vm_pop(ctx));
  const int32_t fade = vm_pop(ctx);
  vm_print(10, "bgm_play2  %d, %d, %d", ch, flags, fade);
  if (!bgm_channel_valid(ch)) return 0;
  BgmChannel& c = ctx.sound.bgm[ch];
  // Nothing loaded, such as a record filled during a scene skip, plays nothing.
  if (!c.handle) return 1;
  bgm_start(ctx, c, flags, fade);
  return 1;
}

int cmd_set_master_volume(EngineContext& ctx) {
  // Clamped and scaled to 0..10000.
  ctx.sound.master_volume = percent_volume(vm_pop(ctx));
  vm_print(10, "set_master_volume %d", ctx.sound.master_volume);
  apply_master(ctx);
  sound_settings_store(ctx);
  return 1;
}

int cmd_get_master_volume(EngineContext& ctx) {
  const int32_t v = ctx.sound.master_volume / 100;
  vm_set_result(ctx, v);
  vm_print(10, "[%d] get_master_volume", v);
  return 1;
}

int cmd_mute_master_volume(EngineContext& ctx) {
  const int32_t flag = vm_pop(ctx);
  vm_print(10, "mute_master_volume %d", flag);
  // A non-zero flag stores factor 0 (silent), a zero flag stores 1.
  ctx.sound.master_mute = flag ? 0 : 1;
  apply_master(ctx);
  sound_settings_store(ctx);
  return 1;
}

int cmd_bgm_mute(EngineContext& ctx) {
  const int32_t flag = vm_pop(ctx);
  vm_print(10, "bgm_mute %d", flag);
  ctx.sound.bgm_mute = flag ? 0 : 1;
  apply_bgm(ctx);
  sound_settings_store(ctx);
  return 1;
}

int cmd_mute_bgm_auto_volume(EngineContext& ctx) {
  const int32_t flag = vm_pop(ctx);
  vm_print(10, "mute_bgm_auto_volume %d", flag);
  // Only stored; apply_bgm reads it the next time it runs.
  ctx.sound.auto_mute = flag ? 0 : 1;
  sound_settings_store(ctx);
  return 1;
}

// ---- group 5: sound effects ----

int cmd_se_load(EngineContext& ctx) {
  // Pops file, channel and kind, in that order.
  const int32_t file = vm_pop(ctx);
  const int32_t ch = vm_pop(ctx);
  const int32_t kind = vm_pop(ctx);
  char name[kSoundNameSize];
  resolve_file_reference(ctx, name, static_cast<uint32_t>(file), true);
  vm_print(10, "se_load  %s, %d, %d", name, ch, kind);
  // While an SE wait runs, the command only serves it.
  if (serve_se_wait(ctx)) return 1;
  if (!channel_valid(ch, kSeChannels) || !kind_valid(kind)) return 0;
  // Whatever the channel holds goes, kept or not, so no platform channel is
  // ever lost.
  se_release(ctx, ch);
  // During a scene skip the channel is left empty.
  if (scene_skipping(ctx)) return 1;
  SeChannel& c = ctx.sound.se[ch];
  c.handle = load(name, kSeCategories[kind], nullptr);
  if (!c.handle) {
    vm_print(0, "sound load error [%s]", name);
    se_clear(c);
    return 1;
  }
  c.file = file;
  c.kind = kind;
  // Loaded-only keeps the frame step and waits from freeing it before se_play.
  c.flags = kSoundLoadedOnly;
  std::memcpy(c.name, name, sizeof c.name);
  // Volumes from matching se_info entries are applied by name.
  se_name_volume(ctx, c);
  return 1;
}

int cmd_se_play(EngineContext& ctx) {
  const int32_t ch = vm_pop(ctx);
  const uint32_t flags = static_cast<uint32_t>(vm_pop(ctx));
  const int32_t fade = vm_pop(ctx);
  vm_print(10, "se_play  %d, %d, %d", ch, flags, fade);
  if (serve_se_wait(ctx)) return 1;
  if (!channel_valid(ch, kSeChannels)) return 0;
  SeChannel& c = ctx.sound.se[ch];
  if (!c.handle) return 1;
  // The record keeps its upper 16 flag bits, set by se_load, and takes the low 16 from the script.
  c.flags = (c.flags & 0xFFFF0000u) | (flags & 0xFFFFu);
  // A skipped effect plays nothing but stays loaded.
  if (se_skipped(ctx, c.flags)) return 1;
  se_apply_pan(ctx, c, c.flags);
  play(c.handle, c.flags & kSoundLoop, c.flags & kSoundFadeIn, fade);
  // The wait is started only outside a scene skip.
  if ((c.flags & kSoundWait) && !scene_skipping(ctx)) start_se_wait(ctx, ch);
  return 1;
}

int cmd_se_play_ex(EngineContext& ctx) {
  int32_t ch = vm_pop(ctx);
  const int32_t file = vm_pop(ctx);
  const uint32_t flags = static_cast<uint32_t>(vm_pop(ctx));
  const int32_t fade = vm_pop(ctx);
  const int32_t kind = vm_pop(ctx);
  char name[kSoundNameSize];
  resolve_file_reference(ctx, name, static_cast<uint32_t>(file), true);
  if (serve_se_wait(ctx)) return 1;
  SoundRegion& s = ctx.sound;
  // -1 takes the first empty channel, or channel 0 when every channel is in use.
  if (ch == -1) {
    ch = 0;
    for (int i = 0; i < kSeChannels; ++i) {
      if (!s.se[i].handle) {
        ch = i;
        break;
      }
    }
  }
  vm_print(10, "se_play_ex [%d]ch  %s, %d, %d, %d", ch, name, flags, fade, kind);
  if (!channel_valid(ch, kSeChannels) || !kind_valid(kind)) return 0;
  // The script gets the channel actually used.
  vm_set_result(ctx, ch);
  SeChannel& c = s.se[ch];
  // A loaded-only channel is logged but still taken.
  if (c.flags & kSoundLoadedOnly) vm_print(0, "[%d]ch 指定したチャンネルは現在使用不可です [se_play_ex]", ch);
  // The channel is taken, and what it held let go.
  se_release(ctx, ch);
  // A skipped effect leaves the channel empty.
  if (se_skipped(ctx, flags) || scene_skipping(ctx)) return 1;
  c.handle = load(name, kSeCategories[kind], nullptr);
  if (!c.handle) {
    vm_print(0, "sound load error [%s]", name);
    se_clear(c);
    return 1;
  }
  c.file = file;
  c.kind = kind;
  // Only the low 16 bits are kept, with no loaded-only bit, so the frame step frees the sound once
  // it ends.
  c.flags = flags & 0xFFFFu;
  std::memcpy(c.name, name, sizeof c.name);
  se_name_volume(ctx, c);
  se_apply_pan(ctx, c, flags);
  play(c.handle, flags & kSoundLoop, flags & kSoundFadeIn, fade);
  if (flags & kSoundWait) start_se_wait(ctx, ch);
  return 1;
}

int cmd_se_stop(EngineContext& ctx) {
  const int32_t ch = vm_pop(ctx);
  const int32_t fade = vm_pop(ctx);
  vm_print(10, "se_stop  %d, %d", ch, fade);
  if (serve_se_wait(ctx)) return 1;
  if (ch != -1 && !channel_valid(ch, kSeChannels)) return 0;
  const int from = ch == -1 ? 0 : ch, to = ch == -1 ? kSeChannels : ch + 1;
  // Skipping makes every stop immediate.
  const bool fading = fade > 0 && !skipping(ctx);
  for (int i = from; i < to; ++i) {
    SeChannel& c = ctx.sound.se[i];
    // The loop bit is cleared even on empty channels.
    c.flags &= ~kSoundLoop;
    if (!c.handle) continue;
    // A fade keeps the handle for the frame step to free; a loaded-only sound stops but stays
    // loaded; anything else is released now.
    if (fading)
      KivSoundStopFade(c.handle, fade);
    else if (c.flags & kSoundLoadedOnly)
      KivSoundStop(c.handle);
    else
      se_release(ctx, i);
  }
  return 1;
}

int cmd_se_set_volume(EngineContext& ctx) {
  const int32_t percent = vm_pop(ctx);
  const int32_t kind = vm_pop(ctx);
  if (!kind_valid(kind)) return 0;
  // Clamped and scaled for the chosen kind.
  ctx.sound.se_volume[kind] = percent_volume(percent);
  vm_print(10, "se_set_volume %d", ctx.sound.se_volume[kind]);
  apply_se(ctx, kind);
  sound_settings_store(ctx);
  return 1;
}

int cmd_se_get_volume(EngineContext& ctx) {
  const int32_t kind = vm_pop(ctx);
  if (!kind_valid(kind)) return 0;
  const int32_t v = ctx.sound.se_volume[kind] / 100;
  vm_set_result(ctx, v);
  vm_print(10, "[%d] se_get_volume", v);
  return 1;
}

int cmd_se_unload(EngineContext& ctx) {
  const int32_t ch = vm_pop(ctx);
  vm_print(10, "se_unload %d", ch);
  if (serve_se_wait(ctx)) return 1;
  if (ch != -1 && !channel_valid(ch, kSeChannels)) return 0;
  const int from = ch == -1 ? 0 : ch, to = ch == -1 ? kSeChannels : ch + 1;
  // -1 empties every SE channel.
  for (int i = from; i < to; ++i) se_release(ctx, i);
  return 1;
}

int cmd_se_wait(EngineContext& ctx) {
  const int32_t ch = vm_pop(ctx);
  // A wait already running is only served.
  if (ctx.sound.se_wait_channel > 0) {
    serve_se_wait(ctx);
    return 1;
  }
  vm_print(10, "se_wait  %d", ch);
  if (!channel_valid(ch, kSeChannels)) return 0;
  // No wait for an empty channel or during a scene skip.
  if (scene_skipping(ctx) || !ctx.sound.se[ch].handle) return 1;
  start_se_wait(ctx, ch);
  return 1;
}

int cmd_set_se_info(EngineContext& ctx) {
  const int32_t entry = vm_pop(ctx);
  const int32_t prefix = vm_pop(ctx);
  const int32_t volume = vm_pop(ctx);
  const int32_t enabled = vm_pop(ctx);
  if (!entry_valid(entry, kSeInfoEntries)) return 0;
  SeInfo& e = ctx.sound.se_info[entry];
  // kNoReference resets the entry to unused.
  if (static_cast<uint32_t>(prefix) == kNoReference) {
    vm_print(10, "set_se_info  relase");
    e = SeInfo{};
    return 1;
  }
  // A prefix longer than the buffer is cut and reported.
  prefix_argument(ctx, prefix, e.prefix, "set_se_info");
  vm_print(10, "set_se_info  %d, %s, %d, %d", entry, prefix_text(e.prefix).c_str(), volume, enabled);
  e.used = 1;
  // Entry volumes stay in percent, 0..100.
  e.volume = std::clamp(volume, 0, 100);
  e.enabled = enabled;
  return 1;
}

int cmd_get_se_ex_volume(EngineContext& ctx) {
  const int32_t entry = vm_pop(ctx);
  if (!entry_valid(entry, kSeInfoEntries)) return 0;
  const SeInfo& e = ctx.sound.se_info[entry];
  // An unused entry is logged and leaves the result alone.
  if (!e.used) {
    vm_print(0, "initialize error : _se_enable [%d]", entry);
    return 1;
  }
  vm_set_result(ctx, e.volume);
  vm_print(10, "[%d] get_se_ex_volume %d", e.volume, entry);
  return 1;
}

int cmd_set_se_ex_volume(EngineContext& ctx) {
  const int32_t entry = vm_pop(ctx);
  const int32_t volume = vm_pop(ctx);
  vm_print(10, "set_se_ex_volume %d, %d", entry, volume);
  if (!entry_valid(entry, kSeInfoEntries)) return 0;
  SeInfo& e = ctx.sound.se_info[entry];
  // Setting a volume also marks the entry used and enabled.
  e.used = 1;
  e.enabled = 1;
  e.volume = std::clamp(volume, 0, 100);
  return 1;
}

int cmd_se_enable(EngineContext& ctx) {
  const int32_t entry = vm_pop(ctx);
  const int32_t flag = vm_pop(ctx);
  vm_print(10, "se_enable  %d, %d", entry, flag);
  if (!entry_valid(entry, kSeInfoEntries)) return 0;
  SeInfo& e = ctx.sound.se_info[entry];
  if (!e.used) {
    vm_print(0, "initialize error : se_enable [%d]", entry);
    return 1;
  }
  e.enabled = flag;
  return 1;
}

int cmd_is_se_enable(EngineContext& ctx) {
  const int32_t entry = vm_pop(ctx);
  if (!entry_valid(entry, kSeInfoEntries)) {
    // An invalid or unused entry gives -1.
    vm_set_result(ctx, -1);
    return 0;
  }
  const SeInfo& e = ctx.sound.se_info[entry];
  if (!e.used) {
    vm_print(0, "initialize error : se_enable [%d]", entry);
    vm_set_result(ctx, -1);
    return 1;
  }
  vm_set_result(ctx, e.enabled);
  vm_print(10, "[%d] is_se_enable  %d, %d", e.enabled, entry, e.enabled);
  return 1;
}

int cmd_se_set_pan(EngineContext& ctx) {
  const int32_t code = vm_pop(ctx);
  vm_print(10, "se_set_pan  %d", code);
  // Stored for the next effect played with kSeApplyPan.
  ctx.sound.se_pan = pan_of_code(ctx, code);
  return 1;
}

int cmd_se_mute(EngineContext& ctx) {
  const int32_t flag = vm_pop(ctx);
  const int32_t kind = vm_pop(ctx);
  vm_print(10, "se_mute %d, %d", flag, kind);
  if (!kind_valid(kind)) return 0;
  // A non-zero flag stores 0, silencing that kind.
  ctx.sound.se_mute[kind] = flag ? 0 : 1;
  apply_se(ctx, kind);
  sound_settings_store(ctx);
  return 1;
}

// ---- group 13: voices and background voices ----

int cmd_voice_play(EngineContext& ctx) {
  int32_t ch = vm_pop(ctx);
  const int32_t file = vm_pop(ctx);
  const uint32_t flags = static_cast<uint32_t>(vm_pop(ctx));
  const int32_t fade = vm_pop(ctx);
  // Coming back while its own wait runs: serve the wait, play nothing.
  if (ctx.sound.voice_wait_mask) {
    serve_voice_wait(ctx);
    return 1;
  }
  char name[kSoundNameSize];
  resolve_file_reference(ctx, name, static_cast<uint32_t>(file), true);
  SoundRegion& s = ctx.sound;
  // -1 takes the first script channel that is empty or finished, otherwise channel 0.
  if (ch == -1) {
    ch = 0;
    for (int i = 0; i < kScriptVoiceChannels; ++i) {
      if (!s.voice[i].handle || !KivSoundPlayIs(s.voice[i].handle)) {
        ch = i;
        break;
      }
    }
  }
  // Only script channels can be named here.
  if (!channel_valid(ch, kScriptVoiceChannels)) return 0;
  vm_set_result(ctx, ch);
  release(s.voice[ch].handle);
  voice_clear(s.voice[ch]);
  // The skip test applies unless kVoicePlayWhileSkipping is set.
  const VoicePlay played = sound_voice_play(ctx, ch, name, flags, fade, !(flags & kVoicePlayWhileSkipping));
  if (played == VoicePlay::kPlayed)
    vm_print(10, "voice_play  %d, %s, %d, %d", ch, name, flags, fade);
  else
    vm_print(10, "skip : voice_play  %d, %s, %d, %d", ch, name, flags, fade);
  // A wait starts only when the voice played and set a wait bit; during a scene skip the bits are
  // dropped.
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
  // -1 stops every script channel.
  if (ch != -1 && !channel_valid(ch, kScriptVoiceChannels)) return 0;
  sound_voice_stop(ctx, ch, fade);
  return 1;
}

int cmd_voice_set_volume(EngineContext& ctx) {
  ctx.sound.voice_volume = percent_volume(vm_pop(ctx));
  vm_print(10, "voice_set_volume %d", ctx.sound.voice_volume);
  apply_voice(ctx);
  sound_settings_store(ctx);
  return 1;
}

int cmd_voice_get_volume(EngineContext& ctx) {
  const int32_t v = ctx.sound.voice_volume / 100;
  vm_set_result(ctx, v);
  vm_print(10, "[%d] voice_get_volume", v);
  return 1;
}

int cmd_set_voice_info(EngineContext& ctx) {
  const int32_t entry = vm_pop(ctx);
  const int32_t prefix = vm_pop(ctx);
  const int32_t volume = vm_pop(ctx);
  const int32_t enabled = vm_pop(ctx);
  VoiceInfo* e = voice_entry(ctx, entry);
  if (!e) return 0;
  // A prefix of -1 keeps the entry's current prefix.
  if (prefix != -1) prefix_argument(ctx, prefix, e->prefix, "set_voice_info");
  vm_print(10, "set_voice_info  %d, %s, %d, %d", entry, prefix_text(e->prefix).c_str(), volume, enabled);
  e->used = 1;
  // Volume clamped to 0..100 percent.
  e->volume = std::clamp(volume, 0, 100);
  e->enabled = enabled;
  sound_settings_store(ctx);
  return 1;
}

int cmd_voice_enable(EngineContext& ctx) {
  const int32_t entry = vm_pop(ctx);
  const int32_t enabled = vm_pop(ctx);
  const int32_t apply = vm_pop(ctx);
  vm_print(10, "voice_enable  %d, %d, %d", entry, enabled, apply);
  VoiceInfo* e = voice_entry(ctx, entry);
  if (!e) return 0;
  // An unused entry is logged and left as it is.
  if (!e->used) {
    vm_print(0, "voice_enable not init : %d", entry);
    return 1;
  }
  e->enabled = enabled;
  // A non-zero apply pushes the entry to every playing voice at once.
  if (apply) voice_apply_entry(ctx, *e);
  sound_settings_store(ctx);
  return 1;
}

int cmd_is_voice_enable(EngineContext& ctx) {
  const int32_t entry = vm_pop(ctx);
  VoiceInfo* e = voice_entry(ctx, entry);
  if (!e) return 0;
  vm_set_result(ctx, e->enabled);
  vm_print(10, "[%d] is_voice_enable  %d", e->enabled, entry);
  return 1;
}

int cmd_voice_set_mode(EngineContext& ctx) {
  // Any non-zero value turns the per-character volumes on.
  ctx.sound.character_switch = vm_pop(ctx) ? 1 : 0;
  sound_settings_store(ctx);
  return 1;
}

int cmd_bgv_play(EngineContext& ctx) {
  int32_t ch = vm_pop(ctx);
  const int32_t file = vm_pop(ctx);
  const uint32_t flags = static_cast<uint32_t>(vm_pop(ctx));
  const int32_t fade = vm_pop(ctx);
  char name[kSoundNameSize];
  resolve_file_reference(ctx, name, static_cast<uint32_t>(file), true);
  SoundRegion& s = ctx.sound;
  // -1 takes the first empty BGV channel, else channel 0.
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
  // Only handle, flags and the pause state are reset; the enabled word, the prefix and auto-pause
  // stay.
  b.handle = 0;
  b.flags = 0;
  b.paused = 0;
  if (scene_skipping(ctx)) return 1;
  b.handle = load(name, kCategoryBgv, nullptr);
  if (!b.handle) {
    if (s.voice_check) vm_print(0, "voice file read : %s", name);
    return 1;
  }
  b.file = file;
  // Only the loop and fade-in bits are kept.
  b.flags = flags & (kSoundLoop | kSoundFadeIn);
  // Fade-in is dropped while skipping.
  play(b.handle, flags & kSoundLoop, (flags & kSoundFadeIn) && !skipping(ctx), fade);
  return 1;
}

int cmd_bgv_stop(EngineContext& ctx) {
  const int32_t ch = vm_pop(ctx);
  int32_t fade = vm_pop(ctx);
  vm_print(10, "bgv_stop  %d, %d", ch, fade);
  if (ch != -1 && !channel_valid(ch, kBgvChannels)) return 0;
  // A mute word of 0 means silent, so no fade is used.
  if (!ctx.sound.bgv_mute) fade = 0;
  const int from = ch == -1 ? 0 : ch, to = ch == -1 ? kBgvChannels : ch + 1;
  for (int i = from; i < to; ++i) {
    BgvChannel& b = ctx.sound.bgv[i];
    // The loop bit is cleared so the frame step can free the BGV once it ends.
    b.flags &= ~kSoundLoop;
    if (fade > 0 && !skipping(ctx) && b.handle) {
      // Auto-pause is turned off so voices cannot pause or resume a fading BGV.
      b.auto_pause = 0;
      KivSoundStopFade(b.handle, fade);
    } else {
      // Otherwise, or for an empty channel, the record is released at once.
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
  // -1 sets the enabled word of every BGV channel.
  for (int i = from; i < to; ++i) ctx.sound.bgv[i].enabled = flag;
  return 1;
}

int cmd_get_voice_ex_volume(EngineContext& ctx) {
  const int32_t entry = vm_pop(ctx);
  VoiceInfo* e = voice_entry(ctx, entry);
  if (!e) return 0;
  // The volume comes back in percent.
  vm_set_result(ctx, e->volume);
  vm_print(10, "[%d] get_voice_ex_volume %d", e->volume, entry);
  return 1;
}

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
  // Clamped to 0..100 percent.
  e->volume = std::clamp(volume, 0, 100);
  if (apply) voice_apply_entry(ctx, *e);
  sound_settings_store(ctx);
  return 1;
}

int cmd_voice_check_enable(EngineContext& ctx) {
  const int32_t flag = vm_pop(ctx);
  vm_print(10, "voice_check_enable  %d", flag);
  ctx.sound.voice_check = flag ? 1 : 0;
  return 1;
}

int cmd_voice_autopan_initialize(EngineContext& ctx) {
  const int32_t percent = vm_pop(ctx);
  vm_print(10, "voice_autopan_initialize %d", percent);
  // The pan range is stored on the 0..10000 scale.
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

int cmd_set_voice_autopan(EngineContext& ctx) {
  const int32_t entry = vm_pop(ctx);
  const int32_t target = vm_pop(ctx);
  const int32_t prefix_ref = vm_pop(ctx);
  const int32_t direct = vm_pop(ctx);
  const std::string prefix = text_argument(ctx, prefix_ref);
  vm_print(10, "set_voice_autopan  %d, %d, %s, %d", entry, target, prefix.c_str(), direct);
  if (!entry_valid(entry, kAutopanEntries)) return 0;
  AutopanEntry& e = ctx.sound.autopan[entry];
  // A target of -1 without direct clears the entry.
  if (target == -1 && !direct) {
    e = AutopanEntry{};
    return 1;
  }
  // A prefix that does not fit is rejected, not cut.
  if (prefix.size() > static_cast<size_t>(kPrefixSize)) {
    vm_print(0, "set_voice_autopan : size over[%s]", prefix.c_str());
    return 0;
  }
  e.direct = direct ? 1 : 0;
  // A non-direct target is turned into an image slot by the hooks.
  e.target = direct ? target : sound_hooks().image_slot(ctx, target);
  copy_prefix(e.prefix, prefix.c_str());
  return 1;
}

int cmd_is_voice_autopan_enable(EngineContext& ctx) {
  vm_set_result(ctx, ctx.sound.autopan_enabled);
  vm_print(10, "[%d] is_voice_autopan_enable", ctx.sound.autopan_enabled);
  return 1;
}

int cmd_voice_wait(EngineContext& ctx) {
  const int32_t ch = vm_pop(ctx);
  SoundRegion& s = ctx.sound;
  // A wait already running is only served.
  if (s.voice_wait_mask) {
    serve_voice_wait(ctx);
    return 1;
  }
  vm_print(10, "voice_wait %d", ch);
  if (ch != -1 && !channel_valid(ch, kScriptVoiceChannels)) return 0;
  if (scene_skipping(ctx)) return 1;
  const int from = ch == -1 ? 0 : ch, to = ch == -1 ? kScriptVoiceChannels : ch + 1;
  for (int i = from; i < to; ++i)
    if (s.voice[i].handle) s.voice_wait_mask |= 1u << i;
  if (s.voice_wait_mask) start_voice_wait(ctx);
  return 1;
}

int cmd_bgv_pause(EngineContext& ctx) {
  const int32_t ch = vm_pop(ctx);
  const int32_t pause = vm_pop(ctx) ? 1 : 0;
  const int32_t fade = vm_pop(ctx);
  vm_print(10, "bgv_pause %d, %d, %d", ch, pause, fade);
  if (ch != -1 && !channel_valid(ch, kBgvChannels)) return 0;
  const int from = ch == -1 ? 0 : ch, to = ch == -1 ? kBgvChannels : ch + 1;
  for (int i = from; i < to; ++i) {
    BgvChannel& b = ctx.sound.bgv[i];
    // Empty channels and those already in the requested state are skipped.
    if (!b.handle || b.paused == pause) continue;
    b.paused = pause;
    // One held for its speaking character is already silent.
    if (b.flags & kBgvHeldByVoice) {
      if (!pause) continue;
      // Pausing a held BGV just takes over the platform pause: the mark goes, so the voice's end
      // will not resume it.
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
  ctx.sound.bgv_volume = percent_volume(vm_pop(ctx));
  vm_print(10, "set_bgv_volume %d", ctx.sound.bgv_volume);
  apply_bgv(ctx);
  sound_settings_store(ctx);
  return 1;
}

int cmd_get_bgv_volume(EngineContext& ctx) {
  const int32_t v = ctx.sound.bgv_volume / 100;
  vm_set_result(ctx, v);
  vm_print(10, "[%d] get_bgv_volume", v);
  return 1;
}

int cmd_set_bgv_auto_volume(EngineContext& ctx) {
  const int32_t ch = vm_pop(ctx);
  const int32_t prefix = vm_pop(ctx);
  // The text is read before the channel check, so the trace always shows it.
  const std::string text = text_argument(ctx, prefix);
  vm_print(10, "set_bgv_auto_volume %d, %s", ch, text.c_str());
  if (ch < 0 || ch >= kBgvChannels) {
    vm_print(0, "set_bgv_auto_volume error : failed ch %d", ch);
    return 0;
  }
  BgvChannel& b = ctx.sound.bgv[ch];
  prefix_argument(ctx, prefix, b.prefix, "set_bgv_auto_volume");
  // The BGV is now paused while a voice matching its prefix plays.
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

int cmd_voice_call(EngineContext& ctx) {
  int32_t slot = vm_pop(ctx);
  const int32_t prefix = vm_pop(ctx);
  const uint32_t start = static_cast<uint32_t>(vm_pop(ctx));
  const uint32_t end = static_cast<uint32_t>(vm_pop(ctx));
  const std::string text = text_argument(ctx, prefix);
  SoundRegion& s = ctx.sound;
  // -1 takes the first slot with neither routine.
  if (slot == -1) {
    // The first slot without routines.
    for (int i = 0; i < kVoiceCallSlots; ++i) {
      if (!s.calls[i].start && !s.calls[i].end) {
        slot = i;
        break;
      }
    }
  }
  // With no slot free, slot stays -1; it is reported at level 16 and the command still returns 1.
  if (slot < 0 || slot >= kVoiceCallSlots) {
    vm_print(16, "over voice_call %d, %s", slot, text.c_str());
    return 1;
  }
  vm_print(10, "voice_call %d, %s, %d, %d", slot, text.c_str(), start, end);
  VoiceCall& call = s.calls[slot];
  call.started = 0;
  // Label numbers are turned into routine addresses; 0 means no routine.
  call.start = start ? vm_label_address(ctx, start) : 0;
  call.end = end ? vm_label_address(ctx, end) : 0;
  prefix_argument(ctx, prefix, call.prefix, "voice_call");
  return 1;
}

int cmd_voice_call_clear(EngineContext& ctx) {
  const int32_t slot = vm_pop(ctx);
  vm_print(10, "voice_call_clear");
  // -1 clears every call slot.
  if (slot == -1) {
    sound_clear_voice_calls(ctx);
    return 1;
  }
  if (!entry_valid(slot, kVoiceCallSlots)) return 0;
  VoiceCall& call = ctx.sound.calls[slot];
  call.started = 0;
  // The prefix is kept; only the routines and the started mark go.
  call.start = call.end = 0;
  return 1;
}

}  // namespace rovel
