// The script's sound channels: BGM, sound effects (SE), voices and background
// voices (BGV) on top of the platform's sound categories. This is the sound
// region of the engine context and the services the message window, the
// backlog and the save slots call.
#pragma once

#include <cstdint>
#include <string>

namespace rovel {

struct EngineContext;

constexpr int kSeChannels = 16;
constexpr int kBgmChannels = 2;
constexpr int kVoiceChannels = 9;        // 0-7 for the script, 8 reserved
constexpr int kScriptVoiceChannels = 8;  // what -1 means for voice commands
constexpr int kBgvChannels = 8;
constexpr int kAutopanEntries = 16;
constexpr int kVoiceInfoEntries = 32;  // plus one default entry after them
constexpr int kSeInfoEntries = 4;
constexpr int kVoiceCallSlots = 8;
constexpr int kPrefixSize = 16;
constexpr int kSoundNameSize = 32;

// Platform categories of the kinds.
constexpr int kCategoryVoice = 1;
constexpr int kCategoryBgv = 2;
constexpr int kCategoryBgm = 3;
constexpr int kSeCategories[3] = {5, 4, 6};

// BGM and SE channel flags.
constexpr uint32_t kSoundLoop = 0x1;
constexpr uint32_t kSoundWait = 0x2;
constexpr uint32_t kSoundFadeIn = 0x4;
constexpr uint32_t kSePlayWhileSkipping = 0x8;
constexpr uint32_t kBgmLoopRecord = 0x10;
constexpr uint32_t kSeApplyPan = 0x20;
constexpr uint32_t kBgmPaused = 0x10000000;
constexpr uint32_t kSoundLoadedOnly = 0x20000000;  // BGM: loaded, not started; SE: kept
constexpr uint32_t kBgmVolumeFade = 0x40020000;
constexpr uint32_t kBgvHeldByVoice = 0x10000000;  // paused while its character speaks

// Voice play flags.
constexpr uint32_t kVoicePlayWhileSkipping = 0x8;
constexpr uint32_t kVoiceNoCharacterVolume = 0x40;
constexpr uint32_t kVoiceNoAutopan = 0x80;
constexpr uint32_t kVoiceNoAutoVolume = 0x100;

struct BgmChannel {  // 92 bytes saved
  int32_t handle;
  int32_t file;
  uint32_t flags;
  int32_t user_volume;  // percent
  int32_t fade_start;   // percent
  char name[kSoundNameSize];
  int32_t loop[4];  // enabled, start, loop start, end (bytes of 16-bit stereo)
  int32_t fade_delta;
  int32_t fade_time;
  uint32_t fade_began;
  int32_t reserved[3];
};

struct SeChannel {  // 64 bytes saved
  int32_t handle;
  int32_t file;
  uint32_t flags;
  int32_t kind;
  int32_t pan;
  char name[kSoundNameSize];
  int32_t reserved[3];
};

struct VoiceChannel {  // not saved
  int32_t handle;
  int32_t target;  // image render slot, or a position code when direct
  int32_t direct;
  int32_t pan;
  int32_t mode;  // 2: follows its target
  char name[kSoundNameSize];
};

struct BgvChannel {  // 76 bytes saved
  int32_t handle;
  int32_t file;
  uint32_t flags;
  int32_t enabled;
  int32_t paused;      // by the script
  int32_t auto_pause;  // pauses while its character speaks
  char prefix[kPrefixSize];
  int32_t reserved[9];
};

struct VoiceInfo {  // 28 bytes
  int32_t used;
  int32_t enabled;
  int32_t volume;  // percent
  char prefix[kPrefixSize];
};

struct SeInfo {  // 28 bytes
  int32_t used;
  int32_t enabled;
  int32_t volume;  // percent
  char prefix[kPrefixSize];
};

struct AutopanEntry {  // 24 bytes
  int32_t target;
  int32_t direct;
  char prefix[kPrefixSize];
};

struct VoiceCall {
  int32_t started;
  uint32_t start;  // code offsets; 0 = none
  uint32_t end;
  char prefix[kPrefixSize];
};

struct SoundRegion {
  uint32_t voice_wait_mask;
  int32_t se_wait_channel;  // SE channel + 1; 0 = none
  int32_t se_pan;
  SeChannel se[kSeChannels];
  BgmChannel bgm[kBgmChannels];
  VoiceChannel voice[kVoiceChannels];
  BgvChannel bgv[kBgvChannels];
  AutopanEntry autopan[kAutopanEntries];
  // Kind volumes (percent x 100) and mute factors (1 audible, 0 muted).
  int32_t master_volume, bgm_volume, voice_volume, bgv_volume;
  int32_t se_volume[3];
  int32_t master_mute, bgm_mute, voice_mute, bgv_mute;
  int32_t se_mute[3];
  VoiceCall calls[kVoiceCallSlots];
  int32_t auto_enabled;
  int32_t auto_volume;  // percent x 100 of the BGM volume while a voice plays
  int32_t auto_mute;
  int32_t voice_cut;
  int32_t character_switch;
  VoiceInfo voice_info[kVoiceInfoEntries + 1];  // the default entry last
  int32_t autopan_enabled;
  int32_t autopan_range;  // percent x 100
  SeInfo se_info[kSeInfoEntries];
  // Run-time state, neither in system.dat nor in saves.
  int32_t auto_active;  // a voice holds the BGM at the auto volume
  int32_t voice_check;  // log voices that cannot be loaded
  int32_t buttons_blocked;
  int32_t fixed_probe_missing;
  char fixed_prefix[kPrefixSize];
  char message_voice[kSoundNameSize];  // the current message's voice, for voice calls
};

// Where the sound channels meet the rooms around them; the host wires each
// one (engine/host/hooks.cpp) and tests replace them.
struct SoundHooks {
  uint32_t (*input_state)(EngineContext& ctx);
  // Waits: block (true) or unblock button input (the endless block).
  void (*block_buttons)(EngineContext& ctx, bool block);
  // Layers: the render slot of an image number (autopan targets).
  int32_t (*image_slot)(EngineContext& ctx, int32_t image);
  // Layers: the horizontal centre of a render slot's sprite (x + cell
  // width / 2); false when the slot is empty.
  bool (*slot_centre_x)(EngineContext& ctx, int32_t slot, int32_t* x);
  // The access list: a voice skipped or missing (the missing-voice check).
  void (*register_voice)(EngineContext& ctx, const char* name);
};
SoundHooks& sound_hooks();

// ---- lifecycle ----
// The defaults of a new system.dat, into ctx.sound_settings.
void sound_settings_defaults(EngineContext& ctx);
// Engine initialisation: reads the settings block, applies the volumes,
// probes the fixed character prefix, empties the channels.
void sound_initialise(EngineContext& ctx);
// Reset all: releases every channel, ends the waits, restores the BGM.
void sound_reset(EngineContext& ctx);
// Engine release: every channel let go.
void sound_release(EngineContext& ctx);
// Clears the eight voice-call slots.
void sound_clear_voice_calls(EngineContext& ctx);
// The per-frame step after the VM step.
void sound_frame_step(EngineContext& ctx);
// Writes the settings fields back into ctx.sound_settings (every setter
// does this; system.dat is written from there).
void sound_settings_store(EngineContext& ctx);
void sound_settings_read(EngineContext& ctx);
// The message voice of the fixed character is not played when its probe
// file ("<prefix>0001") is missing. An empty prefix: none.
void sound_set_fixed_prefix(EngineContext& ctx, const char* prefix);

// ---- services for the message window and the backlog ----
enum class VoicePlay { kPlayed, kNotPlayed, kFailed };
VoicePlay sound_voice_play(EngineContext& ctx, int ch, const char* name, uint32_t flags, int fade,
                           bool skip_test);
// Stops one voice channel, or all script channels with -1.
void sound_voice_stop(EngineContext& ctx, int ch, int fade);
bool sound_voice_playing(EngineContext& ctx);
// At the start of a message voice: the voice-call start hook.
void sound_voice_call_start(EngineContext& ctx, const char* voice_name);
void sound_auto_volume(EngineContext& ctx, bool on);

// ---- services for the layer actions ----
// Plays SE channel `ch` as it is loaded (an action's sound cue); nothing for
// an empty channel or one that the SE settings skip.
void sound_se_cue(EngineContext& ctx, int ch, bool loop, int fade);

// ---- services for the button groups ----
// Loads a sound into a platform category the way the channels do (".ogg",
// then ".wav"); 0 when neither loads.
int sound_load_file(const char* name, int category);

}  // namespace rovel
