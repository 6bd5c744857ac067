// The sound channels' machinery: loading by name, kind volumes, the BGM
// auto volume, playing a voice, autopan, the waits, the per-frame step and
// the lifecycle.
#include <algorithm>
#include <cctype>
#include <cstring>
#include <string>

#include "format/mix.h"
#include "context.h"
#include "sound/internal.h"
#include "vm/vm.h"

namespace rovel {

namespace sound {

// The input state comes from the hooks; any non-zero value is taken as the user cutting a wait
// short.
uint32_t input(EngineContext& ctx) { return sound_hooks().input_state(ctx); }

namespace {

bool has_extension(const char* name, const char* ext) {
  // Compares the name's tail with ext case-insensitively; ext must be given in lower case.
  const size_t n = std::strlen(name), e = std::strlen(ext);
  if (n < e) return false;
  for (size_t i = 0; i < e; ++i)
    if (std::tolower(static_cast<unsigned char>(name[n - e + i])) != ext[i]) return false;
  return true;
}

}  // namespace

int load(const char* name, int category, const KivSoundLoop* loop) {
  // A null or empty name loads nothing and returns 0.
  if (!name || !*name) return 0;
  // A name that already ends in .ogg or .wav is handed to the loader unchanged.
  if (has_extension(name, ".ogg") || has_extension(name, ".wav")) return KivSoundLoad(name, category, loop);
  // Otherwise .ogg is tried before .wav; each candidate is probed by opening it, and the first
  // that opens and loads wins, e.g. "bgm01" tries "bgm01.ogg" first.
  for (const char* ext : {".ogg", ".wav"}) {
    const std::string file = std::string(name) + ext;
    KivFileRange range;
    const int fd = KivFileCreate(file.c_str(), &range);
    if (fd < 0) continue;
    KivFileClose(fd);
    if (const int h = KivSoundLoad(file.c_str(), category, loop)) return h;
  }
  return 0;
}

// A handle counts as alive only while the platform still reports a volume channel for it; -1 means
// the sound has gone.
bool alive(int32_t handle) { return handle != 0 && KivSoundGetVolumeChannel(handle) != -1; }

void release(int32_t handle) {
  if (handle != 0) KivSoundRelease(handle);
}

// Out-of-range percents are clamped first: 150 becomes 10000 and -5 becomes 0.
int32_t percent_volume(int32_t percent) { return std::clamp(percent, 0, 100) * 100; }

bool prefix_matches(const char* prefix, const char* name, bool case_sensitive) {
  const size_t n = strnlen(prefix, kPrefixSize);
  // An empty prefix never matches, nor does a name shorter than the prefix.
  if (n == 0 || strnlen(name, kSoundNameSize) < n) return false;
  for (size_t i = 0; i < n; ++i) {
    unsigned char a = static_cast<unsigned char>(prefix[i]), b = static_cast<unsigned char>(name[i]);
    // Case is folded only when both bytes are ASCII; bytes of 0x80 and above are compared exactly,
    // so multibyte characters are never folded.
    if (!case_sensitive && a < 0x80 && b < 0x80) {
      a = static_cast<unsigned char>(std::toupper(a));
      b = static_cast<unsigned char>(std::toupper(b));
    }
    if (a != b) return false;
  }
  return true;
}

bool copy_prefix(char* out16, const char* text) {
  // The buffer is zeroed first, but a text of exactly kPrefixSize bytes leaves no terminator,
  // which is why readers bound their length with kPrefixSize.
  std::memset(out16, 0, kPrefixSize);
  // Counting up to kPrefixSize + 1 tells a text that exactly fills the buffer from one that is too
  // long; only the latter returns false.
  const size_t n = strnlen(text, kPrefixSize + 1);
  std::memcpy(out16, text, std::min<size_t>(n, kPrefixSize));
  return n <= kPrefixSize;
}

std::string prefix_text(const char* prefix16) {
  return std::string(prefix16, strnlen(prefix16, kPrefixSize));
}

void apply_master(EngineContext& ctx) {
  const SoundRegion& s = ctx.sound;
  // The mute word is a 0 or 1 factor, so muting sends volume 0 without losing the stored level.
  KivSoundSetPrimaryVolume(s.master_volume * s.master_mute);
}

void apply_bgm(EngineContext& ctx) {
  const SoundRegion& s = ctx.sound;
  // The product is kept in 64 bits while the factors are multiplied and is clamped to 0..10000 at
  // the end.
  int64_t v = static_cast<int64_t>(s.bgm_volume) * s.bgm_mute;
  // Ducking applies only while a voice plays and auto volume is enabled: a BGM volume of 8000 and
  // auto volume of 5000 give 8000 * 5000 / 10000 = 4000.
  if (s.auto_enabled && s.auto_active) v = v * s.auto_volume * s.auto_mute / 10000;
  KivSoundSetVolume(static_cast<int>(std::clamp<int64_t>(v, 0, 10000)), kCategoryBgm);
}

void apply_voice(EngineContext& ctx) {
  KivSoundSetVolume(ctx.sound.voice_volume * ctx.sound.voice_mute, kCategoryVoice);
}
void apply_bgv(EngineContext& ctx) {
  KivSoundSetVolume(ctx.sound.bgv_volume * ctx.sound.bgv_mute, kCategoryBgv);
}

void apply_se(EngineContext& ctx, int kind) {
  // Kinds outside 0..2 are ignored.
  if (kind < 0 || kind > 2) return;
  KivSoundSetVolume(ctx.sound.se_volume[kind] * ctx.sound.se_mute[kind], kSeCategories[kind]);
}

void play(int32_t handle, bool loop, bool fade_in, int fade) {
  if (handle == 0) return;
  // A handle of 0 does nothing, and a negative fade-in time is passed as 0.
  if (fade_in)
    KivSoundPlayFade(handle, loop ? 1 : 0, std::max(fade, 0));
  else
    KivSoundPlay(handle, loop ? 1 : 0);
}

// Each clear resets the record to its default-constructed value.
void bgm_clear(BgmChannel& c) { c = BgmChannel{}; }
void se_clear(SeChannel& c) { c = SeChannel{}; }
void voice_clear(VoiceChannel& c) { c = VoiceChannel{}; }

// A stop keeps what the script set up for the channel (the enabled word, the
// auto-pause character) apart from the auto-pause switch itself.
void bgv_clear(BgvChannel& c) {
  const int32_t enabled = c.enabled;
  c = BgvChannel{};
  c.enabled = enabled;
}

void bgm_apply_user_volume(EngineContext&, BgmChannel& c) {
  // The record's user volume is a percent; the platform gets it on the 0..10000 scale.
  if (c.handle) KivSoundSetVolumeChannel(c.handle, percent_volume(c.user_volume));
}

void bgm_fade_step(EngineContext& ctx, BgmChannel& c) {
  if ((c.flags & kBgmVolumeFade) != kBgmVolumeFade) return;
  // Unsigned subtraction keeps the elapsed time right across a wrap of the millisecond clock.
  const uint32_t elapsed = KivtimeGetTime() - c.fade_began;
  // At the end, or for a zero time, the fade flag is cleared and fade_start becomes the target, so
  // a later fade starts from there.
  if (c.fade_time <= 0 || elapsed >= static_cast<uint32_t>(c.fade_time)) {
    c.flags &= ~kBgmVolumeFade;
    c.fade_start += c.fade_delta;
    c.fade_delta = 0;
    c.user_volume = c.fade_start;
    bgm_apply_user_volume(ctx, c);
    return;
  }
  // The volume moves linearly: start 100, delta -60, time 2000 and elapsed 500 give 100 + (-60 *
  // 500 / 2000) = 85.
  c.user_volume =
      c.fade_start + static_cast<int32_t>(static_cast<int64_t>(c.fade_delta) * elapsed / c.fade_time);
  bgm_apply_user_volume(ctx, c);
}

void se_name_volume(EngineContext& ctx, SeChannel& c) {
  if (!c.handle) return;
  // Every used entry whose prefix matches the name, case-sensitively, sets the volume in turn, so
  // the last match wins.
  for (const SeInfo& info : ctx.sound.se_info)
    if (info.used && prefix_matches(info.prefix, c.name, true))
      KivSoundSetVolumeChannel(c.handle, percent_volume(info.volume));
}

int32_t pan_of_x(EngineContext& ctx, int32_t x) {
  // x from 0 to 1280 maps linearly onto -r..r: with r 10000, x 320 gives 2 * 10000 * 320 / 1280 -
  // 10000 = -5000.
  const int64_t r = std::clamp(ctx.sound.autopan_range, 0, 10000);
  if (x < 0) return static_cast<int32_t>(-r);
  if (x > 1280) return static_cast<int32_t>(r);
  return static_cast<int32_t>(2 * r * x / 1280 - r);
}

int32_t pan_of_code(EngineContext& ctx, int32_t code) {
  // Codes 0..20 step 64 pixels each, so code 10 is x 640 and centre pan 0; negative codes go full
  // left and codes above 20 full right.
  const int32_t x = code < 0 ? -64 : code <= 20 ? 64 * code : 1344;
  return pan_of_x(ctx, x);
}

void bgv_hold_for_voice(EngineContext& ctx, const char* voice, bool hold) {
  for (BgvChannel& b : ctx.sound.bgv) {
    // Only BGVs with a handle, set to auto-pause, not paused by the script and whose prefix
    // matches the voice case-insensitively take part.
    if (!b.handle || !b.auto_pause || b.paused || !prefix_matches(b.prefix, voice, false)) continue;
    if (hold && !(b.flags & kBgvHeldByVoice)) {
      // Holding pauses with a 100 fade and marks the BGV; releasing resumes with 1000; the mark
      // keeps each pause paired with one resume.
      KivSoundPause(b.handle, 1, 100);
      b.flags |= kBgvHeldByVoice;
    } else if (!hold && (b.flags & kBgvHeldByVoice)) {
      KivSoundPause(b.handle, 0, 1000);
      b.flags &= ~kBgvHeldByVoice;
    }
  }
}

void voice_release(EngineContext& ctx, int ch) {
  VoiceChannel& v = ctx.sound.voice[ch];
  char name[kSoundNameSize];
  // The name is copied before the clear because the BGV resume below needs it.
  std::memcpy(name, v.name, sizeof name);
  const bool had = v.handle != 0;
  release(v.handle);
  voice_clear(v);
  // BGVs held for this voice resume only when the channel really held a sound.
  if (had) bgv_hold_for_voice(ctx, name, false);
}

// ---- waits ----

namespace {

void block(EngineContext& ctx, bool on) {
  // The hook is called only when the blocked state changes.
  if (ctx.sound.buttons_blocked == (on ? 1 : 0)) return;
  ctx.sound.buttons_blocked = on ? 1 : 0;
  sound_hooks().block_buttons(ctx, on);
}

}  // namespace

void start_se_wait(EngineContext& ctx, int ch) {
  // The channel is stored plus one so that 0 means no wait.
  ctx.sound.se_wait_channel = ch + 1;
  block(ctx, true);
  // The VM is rewound to this call, so the command runs again next time and serve_se_wait decides
  // whether to keep waiting.
  vm_rewind_call(ctx);
}

void start_voice_wait(EngineContext& ctx) {
  block(ctx, true);
  vm_rewind_call(ctx);
}

bool serve_se_wait(EngineContext& ctx) {
  SoundRegion& s = ctx.sound;
  if (s.se_wait_channel <= 0) return false;
  const int ch = s.se_wait_channel - 1;
  bool done = true;
  // A stored channel beyond the table ends the wait at once.
  if (ch < kSeChannels) {
    SeChannel& c = s.se[ch];
    if (!c.handle || !KivSoundPlayIs(c.handle)) {
      // A finished sound is released unless it is loaded-only, which keeps it ready for another
      // se_play.
      if (!(c.flags & kSoundLoadedOnly)) {
        release(c.handle);
        se_clear(c);
      }
    } else if (input(ctx) != 0) {
      // Input fades the sound out over 1000 and ends the wait now; the fade goes on after the
      // script resumes.
      KivSoundStopFade(c.handle, 1000);
    } else {
      done = false;
    }
  }
  if (!done) {
    vm_rewind_call(ctx);
    return true;
  }
  s.se_wait_channel = 0;
  block(ctx, false);
  return false;
}

bool serve_voice_wait(EngineContext& ctx) {
  SoundRegion& s = ctx.sound;
  if (!s.voice_wait_mask) return false;
  // Input is read once per serve, so every waited channel sees the same answer.
  const bool user = input(ctx) != 0;
  for (int ch = 0; ch < kVoiceChannels; ++ch) {
    if (!(s.voice_wait_mask & (1u << ch))) continue;
    VoiceChannel& v = s.voice[ch];
    if (!v.handle || !KivSoundPlayIs(v.handle)) {
      // A finished or empty channel is released, which also resumes the BGVs it held.
      voice_release(ctx, ch);
      s.voice_wait_mask &= ~(1u << ch);
    } else if (user) {
      KivSoundStopFade(v.handle, 1000);
      s.voice_wait_mask &= ~(1u << ch);
    }
  }
  // Bits above the voice channels are dropped so they can never hold the wait forever.
  s.voice_wait_mask &= (1u << kVoiceChannels) - 1;
  if (s.voice_wait_mask) {
    vm_rewind_call(ctx);
    return true;
  }
  block(ctx, false);
  return false;
}

bool waiting_for_se(EngineContext& ctx) {
  if (ctx.sound.se_wait_channel <= 0) return false;
  // Returns true whenever a wait was active on entry, even if this serve ended it.
  serve_se_wait(ctx);
  return true;
}

bool waiting_for_voices(EngineContext& ctx) {
  if (!ctx.sound.voice_wait_mask) return false;
  serve_voice_wait(ctx);
  return true;
}

std::string text_argument(EngineContext& ctx, int32_t reference) {
  // kNoReference gives an empty string.
  if (static_cast<uint32_t>(reference) == kNoReference) return {};
  uint8_t buffer[4 + 256] = {};
  resolve_text_reference(ctx, buffer, static_cast<uint32_t>(reference), sizeof buffer);
  // The buffer holds a 4-byte header and then the text; the last byte is forced to 0, so at most
  // 255 characters come back.
  buffer[sizeof buffer - 1] = 0;
  return reinterpret_cast<const char*>(buffer + 4);
}

}  // namespace sound

using namespace sound;

// ---- voices ----

namespace {

void missing_voice(EngineContext& ctx, const char* name, bool log) {
  // With voice checking off a missing voice is silent.
  if (!ctx.sound.voice_check) return;
  if (log) vm_print(0, "voice file read : %s", name);
  // While skipping, each missing voice name is handed to the hooks as well.
  if (skipping(ctx)) sound_hooks().register_voice(ctx, name);
}

void character_volume(EngineContext& ctx, VoiceChannel& v, uint32_t flags) {
  if (flags & kVoiceNoCharacterVolume) return;
  const SoundRegion& s = ctx.sound;
  if (!s.character_switch) {
    // With the character switch off every voice plays at full volume.
    KivSoundSetVolumeChannel(v.handle, 10000);
    return;
  }
  // The first used entry whose prefix matches wins; if none does, the default entry one past the
  // named ones is used.
  const VoiceInfo* entry = &s.voice_info[kVoiceInfoEntries];
  for (int i = 0; i < kVoiceInfoEntries; ++i) {
    if (s.voice_info[i].used && prefix_matches(s.voice_info[i].prefix, v.name, true)) {
      entry = &s.voice_info[i];
      break;
    }
  }
  // A disabled entry silences the voice instead of stopping it.
  KivSoundSetVolumeChannel(v.handle, entry->enabled ? percent_volume(entry->volume) : 0);
}

// The pan of a voice's target; false when there is none to follow.
bool autopan_of(EngineContext& ctx, const VoiceChannel& v, int32_t* pan) {
  // A direct entry's target is a pan code; otherwise it is an image slot, and the hook's centre x
  // for it is used, failing when the slot gives none.
  if (v.direct) {
    *pan = pan_of_code(ctx, v.target);
    return true;
  }
  int32_t x = 0;
  if (!sound_hooks().slot_centre_x(ctx, v.target, &x)) return false;
  *pan = pan_of_x(ctx, x);
  return true;
}

void autopan_start(EngineContext& ctx, VoiceChannel& v, uint32_t flags) {
  const SoundRegion& s = ctx.sound;
  if ((flags & kVoiceNoAutopan) || !s.autopan_enabled) return;
  for (const AutopanEntry& e : s.autopan) {
    // The first entry whose prefix matches the voice, case-insensitively, is followed; mode 2
    // marks the voice for the per-frame update.
    if (!prefix_matches(e.prefix, v.name, false)) continue;
    v.target = e.target;
    v.direct = e.direct;
    v.mode = 2;
    int32_t pan = 0;
    // The pan is set now only when the target can be found; the frame step tries again each frame.
    if (autopan_of(ctx, v, &pan)) {
      v.pan = pan;
      KivSoundSetPanChannel(v.handle, pan);
    }
    return;
  }
}

bool fixed_voice_missing(EngineContext& ctx, const char* name) {
  const SoundRegion& s = ctx.sound;
  // When the fixed-prefix probe file was missing, voices under that prefix count as failed.
  return s.fixed_probe_missing && prefix_matches(s.fixed_prefix, name, false);
}

// Loads one voice into a channel and sets it up; false when it cannot be
// loaded.
bool voice_load(EngineContext& ctx, int ch, const char* name, uint32_t flags) {
  // Whatever the channel held goes first, resuming the BGVs it held.
  voice_release(ctx, ch);
  VoiceChannel& v = ctx.sound.voice[ch];
  std::strncpy(v.name, name, kSoundNameSize - 1);
  v.handle = load(name, kCategoryVoice, nullptr);
  if (!v.handle) {
    voice_clear(v);
    return false;
  }
  character_volume(ctx, v, flags);
  autopan_start(ctx, v, flags);
  // Only the wait bit is set here; the caller starts the wait.
  if (flags & kSoundWait) ctx.sound.voice_wait_mask |= 1u << ch;
  return true;
}

bool read_mix(const char* name, std::vector<std::string>* names) {
  const std::string file = std::string(name) + ".mix";
  KivFileRange range;
  const int fd = KivFileCreate(file.c_str(), &range);
  if (fd < 0) return false;
  // Eight records are all that are ever read.
  char bytes[format::kMixRecordSize * format::kMixMaxVoices];
  // A short or failed read yields fewer or no names; the file's existence alone makes this return
  // true.
  const int n = KivFileRead(fd, bytes, sizeof bytes);
  KivFileClose(fd);
  *names = format::mix_names(std::string(bytes, n > 0 ? static_cast<size_t>(n) : 0));
  return true;
}

}  // namespace

VoicePlay sound_voice_play(EngineContext& ctx, int ch, const char* name, uint32_t flags, int fade,
                           bool skip_test) {
  SoundRegion& s = ctx.sound;
  // A bad channel or a null name fails at once.
  if (ch < 0 || ch >= kVoiceChannels || !name) {
    vm_print(0, "sound ch entry error [%d]", ch);
    return VoicePlay::kFailed;
  }
  const bool loop = flags & kSoundLoop;
  const bool fade_in = flags & kSoundFadeIn;
  // Nothing at all is loaded during a scene skip.
  if ((skip_test && skipping(ctx)) || scene_skipping(ctx)) {
    std::vector<std::string> names;
    if (read_mix(name, &names))
      for (const std::string& n : names) missing_voice(ctx, n.c_str(), false);
    else
      missing_voice(ctx, name, false);
    // A skipped voice reports kNotPlayed unless it falls under the missing fixed prefix, which
    // reports kFailed.
    return fixed_voice_missing(ctx, name) ? VoicePlay::kFailed : VoicePlay::kNotPlayed;
  }
  std::vector<std::string> names;
  if (read_mix(name, &names)) {
    // A mix ignores ch: all voice channels are emptied and the names load into channels 0, 1, … in
    // order, with wait bits only from this mix.
    for (int i = 0; i < kVoiceChannels; ++i) voice_release(ctx, i);
    s.voice_wait_mask = 0;
    bool any = false;
    for (size_t i = 0; i < names.size(); ++i) {
      if (voice_load(ctx, static_cast<int>(i), names[i].c_str(), flags))
        any = true;
      else
        missing_voice(ctx, names[i].c_str(), true);
    }
    // BGM ducking starts once if any part loaded, unless kVoiceNoAutoVolume is set.
    if (any && !(flags & kVoiceNoAutoVolume)) sound_auto_volume(ctx, true);
    // Every part is loaded before any is played, so the parts start together.
    for (size_t i = 0; i < names.size(); ++i) {
      VoiceChannel& v = s.voice[i];
      if (!v.handle) continue;
      bgv_hold_for_voice(ctx, v.name, true);
      play(v.handle, loop, fade_in, fade);
    }
    return VoicePlay::kPlayed;
  }
  if (!voice_load(ctx, ch, name, flags)) {
    missing_voice(ctx, name, true);
    return VoicePlay::kFailed;
  }
  // The last voice channel never ducks the BGM.
  if (!(flags & kVoiceNoAutoVolume) && ch != kVoiceChannels - 1) sound_auto_volume(ctx, true);
  bgv_hold_for_voice(ctx, name, true);
  play(s.voice[ch].handle, loop, fade_in, fade);
  return VoicePlay::kPlayed;
}

void sound_voice_stop(EngineContext& ctx, int ch, int fade) {
  SoundRegion& s = ctx.sound;
  // -1 covers only the script channels 0..kScriptVoiceChannels-1.
  const int from = ch < 0 ? 0 : ch, to = ch < 0 ? kScriptVoiceChannels : ch + 1;
  if (ch >= kVoiceChannels || ch < -1) {
    vm_print(0, "sound ch entry error [%d]", ch);
    return;
  }
  for (int i = from; i < to; ++i) {
    VoiceChannel& v = s.voice[i];
    // The wait bit is cleared even for a channel that has already stopped.
    s.voice_wait_mask &= ~(1u << i);
    if (!v.handle || !KivSoundPlayIs(v.handle)) continue;
    // As it always was: the entry with the channel's number decides.
    const bool entry_enabled = i < kVoiceInfoEntries && s.voice_info[i].enabled;
    // The stored mute word is 1 for sound on, so a fade is used only when the voice is audible,
    // fade is positive and the entry is enabled; otherwise the stop is immediate.
    if (fade > 0 && s.voice_mute && entry_enabled)
      KivSoundStopFade(v.handle, fade);
    else
      KivSoundStop(v.handle);
  }
}

bool sound_voice_playing(EngineContext& ctx) {
  for (const VoiceChannel& v : ctx.sound.voice)
    if (v.handle && KivSoundPlayIs(v.handle)) return true;
  return false;
}

void sound_auto_volume(EngineContext& ctx, bool on) {
  SoundRegion& s = ctx.sound;
  // Nothing happens when the state is unchanged, and the BGM volume is re-applied only while auto
  // volume is enabled.
  if ((s.auto_active != 0) == on) return;
  s.auto_active = on ? 1 : 0;
  if (s.auto_enabled) apply_bgm(ctx);
}

void sound_voice_call_start(EngineContext& ctx, const char* voice_name) {
  SoundRegion& s = ctx.sound;
  // The message voice is cleared first, so a null name leaves none and no end routine can run for
  // it later.
  std::memset(s.message_voice, 0, sizeof s.message_voice);
  if (!voice_name) return;
  std::strncpy(s.message_voice, voice_name, kSoundNameSize - 1);
  // Only the first call slot whose prefix matches is used; started marks that its end routine is
  // due.
  for (VoiceCall& call : s.calls) {
    if (!prefix_matches(call.prefix, voice_name, false)) continue;
    call.started = 0;
    if (call.start) {
      call.started = 1;
      // At once, before the message takes its script point: lips move
      // while the line types out, not after the click.
      vm_run_routine(ctx, call.start);
    }
    return;
  }
}

// ---- the per-frame step ----

void sound_frame_step(EngineContext& ctx) {
  SoundRegion& s = ctx.sound;
  for (SeChannel& c : s.se) {
    // A finished sound effect is released unless it is loaded-only.
    if (c.handle && !(c.flags & kSoundLoadedOnly) && !KivSoundPlayIs(c.handle)) {
      release(c.handle);
      se_clear(c);
    }
  }
  for (BgmChannel& c : s.bgm) {
    if (c.handle && !(c.flags & kSoundLoadedOnly) && !KivSoundPlayIs(c.handle)) {
      // The other record may hold the same slot again: leave it alone then.
      const BgmChannel& other = &c == &s.bgm[0] ? s.bgm[1] : s.bgm[0];
      // The sound is released only when the other record does not share the handle.
      if (other.handle != c.handle) release(c.handle);
      bgm_clear(c);
      continue;
    }
    // Only records still in place advance their volume fades.
    bgm_fade_step(ctx, c);
  }
  bool any_voice = false;
  for (int ch = 0; ch < kVoiceChannels; ++ch) {
    VoiceChannel& v = s.voice[ch];
    if (!v.handle) continue;
    if (!KivSoundPlayIs(v.handle)) {
      voice_release(ctx, ch);
      continue;
    }
    any_voice = true;
    int32_t pan = 0;
    // A voice in mode 2 follows its target each frame, and the pan is sent only when it changes.
    if (v.mode == 2 && autopan_of(ctx, v, &pan) && pan != v.pan) {
      v.pan = pan;
      KivSoundSetPanChannel(v.handle, pan);
    }
  }
  if (!any_voice) {
    // With no voice playing, ducking is turned off and the end routine of the call whose start ran
    // for the message voice runs once, since started is cleared.
    sound_auto_volume(ctx, false);
    if (s.message_voice[0]) {
      for (VoiceCall& call : s.calls) {
        if (!call.started || !prefix_matches(call.prefix, s.message_voice, false)) continue;
        call.started = 0;
        if (call.end) vm_run_routine(ctx, call.end);
        break;
      }
    }
  }
  for (BgvChannel& b : s.bgv) {
    // A BGV is freed once it has finished, unless it loops, is paused by the script or is held for
    // a voice.
    if (b.handle && !(b.flags & kSoundLoop) && !b.paused && !(b.flags & kBgvHeldByVoice) &&
        !KivSoundPlayIs(b.handle)) {
      release(b.handle);
      bgv_clear(b);
    }
  }
}

// ---- lifecycle ----

void sound_clear_voice_calls(EngineContext& ctx) {
  for (VoiceCall& call : ctx.sound.calls) call = VoiceCall{};
}

void sound_set_fixed_prefix(EngineContext& ctx, const char* prefix) {
  SoundRegion& s = ctx.sound;
  // A null prefix stores an empty one, which turns the probe off.
  copy_prefix(s.fixed_prefix, prefix ? prefix : "");
  s.fixed_probe_missing = 0;
  if (!s.fixed_prefix[0]) return;
  // The probe is the prefix followed by "0001", tried as .ogg and then .wav.
  const std::string probe = prefix_text(s.fixed_prefix) + "0001";
  bool found = false;
  for (const char* ext : {".ogg", ".wav"}) {
    KivFileRange range;
    const int fd = KivFileCreate((probe + ext).c_str(), &range);
    if (fd >= 0) {
      KivFileClose(fd);
      found = true;
      break;
    }
  }
  s.fixed_probe_missing = found ? 0 : 1;
}

namespace {

void release_all(EngineContext& ctx) {
  SoundRegion& s = ctx.sound;
  for (SeChannel& c : s.se) {
    release(c.handle);
    se_clear(c);
  }
  // The two BGM records may name one slot: release each slot once.
  for (int i = 0; i < kBgmChannels; ++i) {
    // A handle shared by both BGM records is released only once, through record 0.
    if (i == 0 || s.bgm[i].handle != s.bgm[0].handle) release(s.bgm[i].handle);
  }
  for (BgmChannel& c : s.bgm) bgm_clear(c);
  for (VoiceChannel& v : s.voice) {
    release(v.handle);
    voice_clear(v);
  }
  for (BgvChannel& b : s.bgv) {
    release(b.handle);
    b = BgvChannel{};
    // Every BGV comes back enabled after the release.
    b.enabled = 1;
  }
}

}  // namespace

void sound_reset(EngineContext& ctx) {
  SoundRegion& s = ctx.sound;
  release_all(ctx);
  s.voice_wait_mask = 0;
  s.se_wait_channel = 0;
  // Autopan entries are cleared too; voice calls and info entries stay.
  for (AutopanEntry& e : s.autopan) e = AutopanEntry{};
  s.auto_active = 0;
  // Ducking is now off, so the BGM volume is re-applied without it.
  apply_bgm(ctx);
  // A wait cut short by the reset must not leave the buttons dead.
  if (s.buttons_blocked) {
    s.buttons_blocked = 0;
    sound_hooks().block_buttons(ctx, false);
  }
}

void sound_release(EngineContext& ctx) {
  release_all(ctx);
  // The buttons are not touched here, unlike sound_reset.
  ctx.sound.auto_active = 0;
}

void sound_initialise(EngineContext& ctx) {
  // Settings are read first so that the applies below push the stored volumes.
  sound_settings_read(ctx);
  SoundRegion& s = ctx.sound;
  apply_master(ctx);
  apply_bgm(ctx);
  apply_voice(ctx);
  apply_se(ctx, 1);
  apply_se(ctx, 2);
  apply_se(ctx, 0);
  // The saved BGV volume holds from the start too.
  apply_bgv(ctx);
  for (BgvChannel& b : s.bgv) b.enabled = 1;
  sound_set_fixed_prefix(ctx, s.fixed_prefix);
}

}  // namespace rovel
