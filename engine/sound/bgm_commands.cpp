// The script's BGM commands (group 4), with the master volume.
#include <algorithm>
#include <cstring>

#include "sound/internal.h"
#include "vm/vm.h"

namespace rovel {

using namespace sound;

namespace {

bool bgm_channel_valid(int32_t ch) {
  // Any channel outside 0..kBgmChannels-1 is logged at level 0 and makes the command return 0.
  if (ch >= 0 && ch < kBgmChannels) return true;
  vm_print(0, "sound ch entry error [%d]", ch);
  return false;
}

// A fade during skip: BGM fades shrink to a sixteenth.
int32_t bgm_fade(EngineContext& ctx, int32_t fade) { return skipping(ctx) ? fade / 16 : fade; }

// The other BGM record may hold the same slot (after the cross-fade moved
// it); a release then must not take the other's sound.
void bgm_release(EngineContext& ctx, int ch) {
  BgmChannel& c = ctx.sound.bgm[ch];
  const BgmChannel& other = ctx.sound.bgm[1 - ch];
  // The sound is released only when the other record does not hold the same handle, so a
  // cross-faded copy keeps playing; the record itself is cleared either way.
  if (c.handle && c.handle != other.handle) release(c.handle);
  bgm_clear(c);
}

void bgm_start(EngineContext& ctx, BgmChannel& c, uint32_t flags, int32_t fade) {
  // The loaded-only and paused bits are dropped so the frame step treats the record as playing and
  // releases it once it ends; the rest of the script's flags, such as loop and fade-in, are kept.
  c.flags = flags & ~(kSoundLoadedOnly | kBgmPaused);
  // The platform gets four times the script's fade after the skip shrink: a fade of 100 while
  // skipping becomes 4 * (100 / 16) = 24.
  play(c.handle, flags & kSoundLoop, flags & kSoundFadeIn, 4 * bgm_fade(ctx, fade));
}

// Loads a BGM into a record that has been emptied.
void bgm_fill(EngineContext& ctx, int ch, int32_t file, const char* name, const int32_t loop[4]) {
  BgmChannel& c = ctx.sound.bgm[ch];
  // The file reference is stored before any load so that a record skipped by a scene skip still
  // names its music.
  c.file = file;
  // Only a reference through a string variable keeps its resolved name in the record.
  if (file & static_cast<int32_t>(kStringVariableBit)) std::strncpy(c.name, name, kSoundNameSize - 1);
  std::memcpy(c.loop, loop, sizeof c.loop);
  c.user_volume = 100;
  c.fade_start = 100;
  if (scene_skipping(ctx)) return;  // nothing is loaded during a scene skip
  const KivSoundLoop record{loop[0], loop[1], loop[2], loop[3]};
  // The loop record passes the loop flag and the three loop points from the script to the platform
  // loader.
  c.handle = load(name, kCategoryBgm, &record);
  if (c.handle) return;
  // The channel stays empty (a save must not try the file again).
  vm_print(0, "sound load error [%s]", name);
  // Clearing sets file back to 0, so get_bgm_filename and cmd_bgm_play see an empty channel.
  bgm_clear(c);
}

// bgm_play -1: the music playing in channel 0 moves to channel 1 so that it
// can fade out while the new one starts in channel 0.
void bgm_cross_fade(EngineContext& ctx) {
  SoundRegion& s = ctx.sound;
  // The platform's count of BGM streams still free decides how the old music can be kept for a
  // fade-out.
  const int free_streams = KivSoundGetChannelCount(kCategoryBgm);
  if (free_streams <= 0) {
    // With no stream free, every BGM sound is released at once and both records are emptied, so
    // the new music starts in channel 0 with nothing fading.
    KivSoundReleaseEx(kCategoryBgm);
    bgm_clear(s.bgm[0]);
    bgm_clear(s.bgm[1]);
  } else if (free_streams == 1) {
    if (alive(s.bgm[0].handle)) {
      // Channel 1 holds nothing alive: the one busy stream is channel 0's.
      if (s.bgm[1].handle != s.bgm[0].handle && !alive(s.bgm[1].handle)) bgm_clear(s.bgm[1]);
      // The whole record moves to channel 1, overwriting what channel 1 held; after channel 0 is
      // cleared its handle lives only in channel 1.
      s.bgm[1] = s.bgm[0];
      bgm_clear(s.bgm[0]);
    } else {
      // The busy stream is channel 1's (or no record's): keep it playing.
      if (s.bgm[0].handle == s.bgm[1].handle) s.bgm[0].handle = 0;
      // Channel 0 is emptied without releasing anything, so the sound channel 1 holds goes on.
      bgm_clear(s.bgm[0]);
    }
  } else {
    // With two or more streams free only channel 0's own sound is released; channel 1 is left as
    // it is.
    bgm_release(ctx, 0);
  }
}

}  // namespace

int cmd_bgm_play(EngineContext& ctx) {
  // Arguments come off the stack in order: channel, file reference, flags, fade, then three loop
  // points.
  const int32_t ch = vm_pop(ctx);
  const int32_t file = vm_pop(ctx);
  const uint32_t flags = static_cast<uint32_t>(vm_pop(ctx));
  const int32_t fade = vm_pop(ctx);
  // Slot 0 of the loop record is the loop flag taken from kBgmLoopRecord; slots 1 to 3 are popped
  // next.
  int32_t loop[4] = {(flags & kBgmLoopRecord) ? 1 : 0, 0, 0, 0};
  for (int i = 1; i < 4; ++i) loop[i] = vm_pop(ctx);
  char name[kSoundNameSize];
  resolve_file_reference(ctx, name, static_cast<uint32_t>(file), true);
  vm_print(10, "bgm_play  %d, %s, %d, %d, %d, %d, %d", ch, name, flags, fade, loop[1], loop[2], loop[3]);
  // Any channel besides -1, 0 and 1 goes through the channel check, which logs it.
  if (ch < -1 || ch > 1) return bgm_channel_valid(ch) ? 1 : 0;
  int target = ch;
  if (ch == -1) {
    bgm_cross_fade(ctx);
    target = 0;
  } else {
    // A direct channel drops only its own sound; -1 instead moves channel 0's music aside first.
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
  // -1 stops every BGM channel; any other value must be a valid channel.
  if (ch != -1 && !bgm_channel_valid(ch)) return 0;
  fade = bgm_fade(ctx, fade);
  const int from = ch == -1 ? 0 : ch, to = ch == -1 ? kBgmChannels : ch + 1;
  for (int i = from; i < to; ++i) {
    BgmChannel& c = ctx.sound.bgm[i];
    // File and name are forgotten first, so get_bgm_filename reports 0 even while a fade-out still
    // sounds.
    c.file = 0;
    std::memset(c.name, 0, sizeof c.name);
    if (!c.handle) continue;
    // A sound that was loaded but never played is released outright, since the frame step leaves
    // loaded-only records alone and would never free it.
    if (c.flags & kSoundLoadedOnly) {
      bgm_release(ctx, i);
      continue;
    }
    // A paused sound asked to fade out is left as it is, keeping its handle.
    if ((c.flags & kBgmPaused) && fade > 0) continue;
    if (fade > 0)
      KivSoundStopFade(c.handle, fade);
    else
      KivSoundStop(c.handle);
  }
  return 1;
}

int cmd_bgm_set_volume(EngineContext& ctx) {
  return set_kind_volume(ctx, ctx.sound.bgm_volume, "bgm_set_volume  %d", apply_bgm);
}

int cmd_bgm_get_volume(EngineContext& ctx) {
  return get_kind_volume(ctx, ctx.sound.bgm_volume, "[%d] bgm_get_volume");
}

int cmd_bgm_get_auto_volume(EngineContext& ctx) {
  return get_kind_volume(ctx, ctx.sound.auto_volume, "[%d] bgm_get_auto_volume");
}

int cmd_bgm_set_volume_users(EngineContext& ctx) {
  const int32_t ch = vm_pop(ctx);
  // The target is a user volume in percent, clamped to 0..100, not the 0..10000 scale.
  const int32_t percent = std::clamp(vm_pop(ctx), 0, 100);
  int32_t time = vm_pop(ctx);
  vm_print(10, "bgm_set_volume_users  %d, %d, %d", ch, percent, time);
  if (!bgm_channel_valid(ch)) return 0;
  BgmChannel& c = ctx.sound.bgm[ch];
  // While skipping, or for a negative time, the change is immediate: a fade time of 0 makes
  // bgm_fade_step jump to the target.
  if (skipping(ctx) || time < 0) time = 0;
  // A fade already running is advanced to now first, so the new fade starts from the volume
  // actually heard.
  if ((c.flags & kBgmVolumeFade) == kBgmVolumeFade) bgm_fade_step(ctx, c);
  c.fade_start = c.user_volume;
  c.fade_delta = percent - c.fade_start;
  c.fade_time = time;
  c.fade_began = KivtimeGetTime();
  c.flags |= kBgmVolumeFade;
  // The first step is applied at once; later steps come from sound_frame_step.
  bgm_fade_step(ctx, c);
  return 1;
}

int cmd_bgm_set_auto_volume(EngineContext& ctx) {
  const int32_t enable = vm_pop(ctx);
  const int32_t percent = vm_pop(ctx);
  vm_print(10, "bgm_set_auto_volume %d, %d", enable, percent);
  SoundRegion& s = ctx.sound;
  // The auto volume only lowers the BGM while a voice plays, because apply_bgm also checks
  // auto_active.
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
  if (!c.handle || (c.flags & kSoundLoadedOnly)) return 1;
  // A request for the state the record already has does nothing, so the platform pause is never
  // called twice in a row.
  if (((c.flags & kBgmPaused) != 0) == (pause != 0)) return 1;
  // A negative fade is passed as 0.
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
  // The loop flag is set when any loop point is non-zero, e.g. points 0, 44100, 0 give 1.
  loop[0] = (loop[1] || loop[2] || loop[3]) ? 1 : 0;
  char name[kSoundNameSize];
  resolve_file_reference(ctx, name, static_cast<uint32_t>(file), true);
  vm_print(10, "bgm_load %d, %s, %d, %d, %d", ch, name, loop[1], loop[2], loop[3]);
  if (!bgm_channel_valid(ch)) return 0;
  bgm_release(ctx, ch);
  bgm_fill(ctx, ch, file, name, loop);
  BgmChannel& c = ctx.sound.bgm[ch];
  // A file of 0 means the load failed; after a scene skip the file stays set with no handle.
  if (!c.file) return 1;
  // Marked loaded-only so the frame step keeps it silent and in place until bgm_play2 starts it.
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
  // A channel with nothing loaded, including one filled during a scene skip, plays nothing.
  if (!c.handle) return 1;
  bgm_start(ctx, c, flags, fade);
  return 1;
}

int cmd_set_master_volume(EngineContext& ctx) {
  return set_kind_volume(ctx, ctx.sound.master_volume, "set_master_volume %d", apply_master);
}

int cmd_get_master_volume(EngineContext& ctx) {
  return get_kind_volume(ctx, ctx.sound.master_volume, "[%d] get_master_volume");
}

int cmd_mute_master_volume(EngineContext& ctx) {
  const int32_t flag = vm_pop(ctx);
  vm_print(10, "mute_master_volume %d", flag);
  // The stored word is a factor that apply_master multiplies in: a non-zero flag stores 0 and
  // silences, a zero flag stores 1.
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
  ctx.sound.auto_mute = flag ? 0 : 1;
  // Only stored: the factor takes effect the next time apply_bgm runs.
  sound_settings_store(ctx);
  return 1;
}

}  // namespace rovel
