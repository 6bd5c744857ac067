// The script's sound-effect commands (group 5).
#include <algorithm>
#include <cstring>

#include "sound/internal.h"
#include "vm/vm.h"

namespace rovel {

using namespace sound;

namespace {

// Kinds 0 to 2 index the three-entry se_volume, se_mute and kSeCategories arrays, so every command
// that takes a kind checks it here first and logs any other value.
bool kind_valid(int32_t kind) {
  if (kind >= 0 && kind <= 2) return true;
  vm_print(0, "sound kind error [%d]", kind);
  return false;
}

// Lets go of the platform sound and then empties the slot, so the channel never keeps a handle
// that has already been released.
void se_release(EngineContext& ctx, int ch) {
  SeChannel& c = ctx.sound.se[ch];
  release(c.handle);
  se_clear(c);
}

// True only while skipping and when the flags carry neither kSoundLoop nor kSePlayWhileSkipping.
// For example, flags 0x2 (wait only) are skipped, while 0x1 or 0x8 still play.
bool se_skipped(EngineContext& ctx, uint32_t flags) {
  return skipping(ctx) && !(flags & (kSoundLoop | kSePlayWhileSkipping));
}

// Takes the pending pan from se_set_pan and resets it to 0, so that one pan serves one play.
// Storing it in c.pan lets a loaded save set the same pan again.
void se_apply_pan(EngineContext& ctx, SeChannel& c, uint32_t flags) {
  if (!(flags & kSeApplyPan)) return;
  c.pan = ctx.sound.se_pan;
  ctx.sound.se_pan = 0;
  KivSoundSetPanChannel(c.handle, c.pan);
}

}  // namespace

// Arguments pop in reverse order: file, then channel, then kind. The channel ends up holding a
// sound that is loaded but not started, marked kSoundLoadedOnly; se_play starts it later.
int cmd_se_load(EngineContext& ctx) {
  const int32_t file = vm_pop(ctx);
  const int32_t ch = vm_pop(ctx);
  const int32_t kind = vm_pop(ctx);
  char name[kSoundNameSize];
  resolve_file_reference(ctx, name, static_cast<uint32_t>(file), true);
  vm_print(10, "se_load  %s, %d, %d", name, ch, kind);
  if (serve_se_wait(ctx)) return 1;
  if (!channel_valid(ch, kSeChannels) || !kind_valid(kind)) return 0;
  // Whatever the channel holds goes, kept or not, so no platform channel is
  // ever lost.
  se_release(ctx, ch);
  // During a scene skip the channel stays empty after the release, so nothing is loaded.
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
  // kSoundLoadedOnly alone: a save keeps this channel, and se_stop only stops it instead of
  // releasing it.
  c.flags = kSoundLoadedOnly;
  std::memcpy(c.name, name, sizeof c.name);
  se_name_volume(ctx, c);
  return 1;
}

// Starts a channel that se_load filled; an empty channel is a silent no-op.
int cmd_se_play(EngineContext& ctx) {
  const int32_t ch = vm_pop(ctx);
  const uint32_t flags = static_cast<uint32_t>(vm_pop(ctx));
  const int32_t fade = vm_pop(ctx);
  // Run again while its own wait runs: only the wait is served.
  if (waiting_for_se(ctx)) return 1;
  vm_print(10, "se_play  %d, %d, %d", ch, flags, fade);
  if (serve_se_wait(ctx)) return 1;
  if (!channel_valid(ch, kSeChannels)) return 0;
  SeChannel& c = ctx.sound.se[ch];
  if (!c.handle) return 1;
  // Keeps the channel's high 16 bits (such as kSoundLoadedOnly) and takes the low 16 from the
  // script. For example, 0x20000000 played with 0x3 becomes 0x20000003.
  c.flags = (c.flags & 0xFFFF0000u) | (flags & 0xFFFFu);
  // The skip test uses the merged flags, so a loop bit given here counts.
  if (se_skipped(ctx, c.flags)) return 1;
  se_apply_pan(ctx, c, c.flags);
  play(c.handle, c.flags & kSoundLoop, c.flags & kSoundFadeIn, fade);
  if ((c.flags & kSoundWait) && !scene_skipping(ctx)) start_se_wait(ctx, ch);
  return 1;
}

// An out-of-range channel is ignored without a log. The flags are worked out locally and the
// channel's own flags stay as they were. For example, 0x20000004 cued with loop and fade 500 plays
// with 0x20000005.
void sound_se_cue(EngineContext& ctx, int ch, bool loop, int fade) {
  if (ch < 0 || ch >= kSeChannels) return;
  SeChannel& c = ctx.sound.se[ch];
  if (!c.handle) return;
  const uint32_t flags = (c.flags & ~(kSoundLoop | kSoundFadeIn)) | (loop ? kSoundLoop : 0u) |
                         (fade != 0 ? kSoundFadeIn : 0u);
  if (se_skipped(ctx, flags)) return;
  se_apply_pan(ctx, c, flags);
  play(c.handle, flags & kSoundLoop, flags & kSoundFadeIn, fade);
}

// Arguments pop as channel, file, flags, fade, kind. A channel of -1 picks the first one without a
// handle, or channel 0 when all 16 are taken. The chosen channel becomes the command's result.
int cmd_se_play_ex(EngineContext& ctx) {
  int32_t ch = vm_pop(ctx);
  const int32_t file = vm_pop(ctx);
  const uint32_t flags = static_cast<uint32_t>(vm_pop(ctx));
  const int32_t fade = vm_pop(ctx);
  const int32_t kind = vm_pop(ctx);
  if (waiting_for_se(ctx)) return 1;
  char name[kSoundNameSize];
  resolve_file_reference(ctx, name, static_cast<uint32_t>(file), true);
  if (serve_se_wait(ctx)) return 1;
  SoundRegion& s = ctx.sound;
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
  vm_set_result(ctx, ch);
  SeChannel& c = s.se[ch];
  // A kept channel is only warned about; the release below still takes it.
  if (c.flags & kSoundLoadedOnly) vm_print(0, "[%d]ch 指定したチャンネルは現在使用不可です [se_play_ex]", ch);
  // The channel is taken, and what it held let go.
  se_release(ctx, ch);
  if (se_skipped(ctx, flags)) return 1;
  if (scene_skipping(ctx)) {
    // A looping sound is kept for the skip's end, which rebuilds the scene
    // and plays it; one that plays once would be over.
    if (flags & kSoundLoop) {
      c.file = file;
      c.kind = kind;
      // Only the low 16 bits are stored, so kSoundLoadedOnly is never set here. A save therefore
      // brings such a channel back only if it loops.
      c.flags = flags & 0xFFFFu;
      std::memcpy(c.name, name, sizeof c.name);
    }
    return 1;
  }
  c.handle = load(name, kSeCategories[kind], nullptr);
  if (!c.handle) {
    vm_print(0, "sound load error [%s]", name);
    se_clear(c);
    return 1;
  }
  c.file = file;
  c.kind = kind;
  c.flags = flags & 0xFFFFu;
  std::memcpy(c.name, name, sizeof c.name);
  se_name_volume(ctx, c);
  se_apply_pan(ctx, c, flags);
  play(c.handle, flags & kSoundLoop, flags & kSoundFadeIn, fade);
  if (flags & kSoundWait) start_se_wait(ctx, ch);
  return 1;
}

// A channel of -1 covers all 16. The loop bit is cleared even on empty channels, so a looping
// sound stored during a skip is no longer kept by a save.
int cmd_se_stop(EngineContext& ctx) {
  const int32_t ch = vm_pop(ctx);
  const int32_t fade = vm_pop(ctx);
  vm_print(10, "se_stop  %d, %d", ch, fade);
  if (serve_se_wait(ctx)) return 1;
  if (ch != -1 && !channel_valid(ch, kSeChannels)) return 0;
  const int from = ch == -1 ? 0 : ch, to = ch == -1 ? kSeChannels : ch + 1;
  // A fade runs only when it is positive and no skip is active. The faded handle stays in its
  // channel.
  const bool fading = fade > 0 && !skipping(ctx);
  for (int i = from; i < to; ++i) {
    SeChannel& c = ctx.sound.se[i];
    c.flags &= ~kSoundLoop;
    if (!c.handle) continue;
    if (fading)
      KivSoundStopFade(c.handle, fade);
    else if (c.flags & kSoundLoadedOnly)
      KivSoundStop(c.handle);
    else
      se_release(ctx, i);
  }
  return 1;
}

// The volume is stored as percent x 100 and written back to the system.dat settings.
int cmd_se_set_volume(EngineContext& ctx) {
  const int32_t percent = vm_pop(ctx);
  const int32_t kind = vm_pop(ctx);
  if (!kind_valid(kind)) return 0;
  ctx.sound.se_volume[kind] = percent_volume(percent);
  vm_print(10, "se_set_volume %d", ctx.sound.se_volume[kind]);
  apply_se(ctx, kind);
  sound_settings_store(ctx);
  return 1;
}

int cmd_se_get_volume(EngineContext& ctx) {
  const int32_t kind = vm_pop(ctx);
  if (!kind_valid(kind)) return 0;
  // Integer division turns percent x 100 back into whole percent.
  const int32_t v = ctx.sound.se_volume[kind] / 100;
  vm_set_result(ctx, v);
  vm_print(10, "[%d] se_get_volume", v);
  return 1;
}

// A channel of -1 releases all 16, including kept ones.
int cmd_se_unload(EngineContext& ctx) {
  const int32_t ch = vm_pop(ctx);
  vm_print(10, "se_unload %d", ch);
  if (serve_se_wait(ctx)) return 1;
  if (ch != -1 && !channel_valid(ch, kSeChannels)) return 0;
  const int from = ch == -1 ? 0 : ch, to = ch == -1 ? kSeChannels : ch + 1;
  for (int i = from; i < to; ++i) se_release(ctx, i);
  return 1;
}

int cmd_se_wait(EngineContext& ctx) {
  const int32_t ch = vm_pop(ctx);
  if (waiting_for_se(ctx)) return 1;
  vm_print(10, "se_wait  %d", ch);
  if (!channel_valid(ch, kSeChannels)) return 0;
  // There is nothing to wait for on an empty channel or during a scene skip.
  if (scene_skipping(ctx) || !ctx.sound.se[ch].handle) return 1;
  start_se_wait(ctx, ch);
  return 1;
}

// The kNoReference prefix zeroes the entry, used flag included. Entries are not written to
// system.dat; the SE table travels in the save block instead.
int cmd_set_se_info(EngineContext& ctx) {
  const int32_t entry = vm_pop(ctx);
  const int32_t prefix = vm_pop(ctx);
  const int32_t volume = vm_pop(ctx);
  const int32_t enabled = vm_pop(ctx);
  if (!entry_valid(entry, kSeInfoEntries)) return 0;
  SeInfo& e = ctx.sound.se_info[entry];
  if (static_cast<uint32_t>(prefix) == kNoReference) {
    vm_print(10, "set_se_info  relase");
    e = SeInfo{};
    return 1;
  }
  prefix_argument(ctx, prefix, e.prefix, "set_se_info");
  vm_print(10, "set_se_info  %d, %s, %d, %d", entry, prefix_text(e.prefix).c_str(), volume, enabled);
  e.used = 1;
  e.volume = std::clamp(volume, 0, 100);
  e.enabled = enabled;
  return 1;
}

// An unused entry is logged and the result is left as it was.
int cmd_get_se_ex_volume(EngineContext& ctx) {
  const int32_t entry = vm_pop(ctx);
  if (!entry_valid(entry, kSeInfoEntries)) return 0;
  const SeInfo& e = ctx.sound.se_info[entry];
  if (!e.used) {
    vm_print(0, "initialize error : _se_enable [%d]", entry);
    return 1;
  }
  vm_set_result(ctx, e.volume);
  vm_print(10, "[%d] get_se_ex_volume %d", e.volume, entry);
  return 1;
}

// Marks the entry used and enabled but leaves its prefix untouched.
int cmd_set_se_ex_volume(EngineContext& ctx) {
  const int32_t entry = vm_pop(ctx);
  const int32_t volume = vm_pop(ctx);
  vm_print(10, "set_se_ex_volume %d, %d", entry, volume);
  if (!entry_valid(entry, kSeInfoEntries)) return 0;
  SeInfo& e = ctx.sound.se_info[entry];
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

// The result is -1 for a bad entry or an unused one.
int cmd_is_se_enable(EngineContext& ctx) {
  const int32_t entry = vm_pop(ctx);
  if (!entry_valid(entry, kSeInfoEntries)) {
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

// The pan waits in se_pan until the next play whose flags carry kSeApplyPan.
int cmd_se_set_pan(EngineContext& ctx) {
  const int32_t code = vm_pop(ctx);
  vm_print(10, "se_set_pan  %d", code);
  ctx.sound.se_pan = pan_of_code(ctx, code);
  return 1;
}

int cmd_se_mute(EngineContext& ctx) {
  const int32_t flag = vm_pop(ctx);
  const int32_t kind = vm_pop(ctx);
  vm_print(10, "se_mute %d, %d", flag, kind);
  if (!kind_valid(kind)) return 0;
  // The script's flag is inverted into a mute factor: a nonzero flag gives 0, which is muted.
  ctx.sound.se_mute[kind] = flag ? 0 : 1;
  apply_se(ctx, kind);
  sound_settings_store(ctx);
  return 1;
}

}  // namespace rovel
