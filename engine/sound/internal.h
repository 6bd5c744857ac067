// What the sound channels' files share among themselves.
#pragma once

#include <cstdint>

#include "context.h"
#include "sound/sound.h"

namespace rovel::sound {

// Input state bits that count as skipping: skip mode, the force-skip key,
// scene skip. Any bit at all (these and the decide input) ends a wait.
constexpr uint32_t kSkipBits = 0x1 | 0x4 | 0x10;
constexpr uint32_t kSceneSkipBit = 0x10;

uint32_t input(EngineContext& ctx);
inline bool skipping(EngineContext& ctx) { return (input(ctx) & kSkipBits) != 0; }
inline bool scene_skipping(EngineContext& ctx) { return (input(ctx) & kSceneSkipBit) != 0; }

// Loads `name` into a category: ".ogg" first, then ".wav" (a name that has
// one of them already is loaded as it is). 0 when neither loads.
int load(const char* name, int category, const KivSoundLoop* loop);
// True while the handle names a sound the platform still holds.
bool alive(int32_t handle);
// Releases a handle (0 is nothing).
void release(int32_t handle);

// A percent from a script, as the platform's 0..10000.
int32_t percent_volume(int32_t percent);

// Prefix `prefix` (at most 16 bytes, NUL-terminated when shorter) begins
// `name`. An empty prefix matches nothing.
bool prefix_matches(const char* prefix, const char* name, bool case_sensitive);
// Copies at most 16 bytes of `text`; false when it had more.
bool copy_prefix(char* out16, const char* text);
// The text of a prefix field as a C string.
std::string prefix_text(const char* prefix16);

// Kind volumes on the platform.
void apply_master(EngineContext& ctx);
void apply_bgm(EngineContext& ctx);
void apply_voice(EngineContext& ctx);
void apply_bgv(EngineContext& ctx);
void apply_se(EngineContext& ctx, int kind);

// Plays with the fade-in when asked.
void play(int32_t handle, bool loop, bool fade_in, int fade);

// Channel records.
void bgm_clear(BgmChannel& c);
void se_clear(SeChannel& c);
void bgv_clear(BgvChannel& c);
void voice_clear(VoiceChannel& c);
void bgm_apply_user_volume(EngineContext& ctx, BgmChannel& c);
// Advances a BGM user-volume fade; true while it runs.
void bgm_fade_step(EngineContext& ctx, BgmChannel& c);
// The SE name volume of a freshly loaded SE.
void se_name_volume(EngineContext& ctx, SeChannel& c);
// A position code as a pan over the autopan range.
int32_t pan_of_code(EngineContext& ctx, int32_t code);
int32_t pan_of_x(EngineContext& ctx, int32_t x);
// Pauses (true) or resumes the BGVs that wait for this voice's character.
void bgv_hold_for_voice(EngineContext& ctx, const char* voice, bool hold);
// Lets a voice channel go, wherever that happens (its end, a new voice on
// the channel, a .mix, a voice wait); a background voice held while that
// voice's character spoke plays on.
void voice_release(EngineContext& ctx, int ch);

// The waits; true while the command has to come back next frame.
bool serve_se_wait(EngineContext& ctx);
bool serve_voice_wait(EngineContext& ctx);
void start_se_wait(EngineContext& ctx, int ch);
void start_voice_wait(EngineContext& ctx);
// A waiting command runs again every frame while its wait runs (the call is
// rewound). These serve the running wait and are true while one ran on this
// pass, so that the command takes no arguments and does nothing else: its
// arguments were taken when the wait began, and when the wait ends the
// script goes on after the call.
bool waiting_for_se(EngineContext& ctx);
bool waiting_for_voices(EngineContext& ctx);

// A text argument (or none) as a string.
std::string text_argument(EngineContext& ctx, int32_t reference);

// ---- the command files' argument checks (arguments.cpp) ----
// False, with the script's error line, for a number outside 0..count-1.
bool channel_valid(int32_t ch, int count);
// A kind's volume command: the percent popped into `volume`, traced with
// `trace` ("... %d"), applied and kept in the settings block.
int set_kind_volume(EngineContext& ctx, int32_t& volume, const char* trace, void (*apply)(EngineContext&));
// Its reading: the volume in percent as the result, traced with `trace`.
int get_kind_volume(EngineContext& ctx, int32_t volume, const char* trace);
bool entry_valid(int32_t entry, int count);
// A prefix argument; longer ones are cut and reported under `command`.
void prefix_argument(EngineContext& ctx, int32_t reference, char* out16, const char* command);

}  // namespace rovel::sound
