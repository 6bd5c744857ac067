// The sound engine's place in the library: created by KivInit, released by
// KivUninit, told about focus by the window thread. The offline form has no
// device and no streaming thread: whoever holds it pulls the mix, and
// streams are refilled on the same call, so tests and benchmarks are exact
// and repeatable.
#pragma once

#include <cstddef>
#include <cstdint>

namespace kiv {

// Opens the audio device and starts the streaming thread. False when there
// is no device (KivInit then fails with its sound message).
bool sound_create(uint32_t system_flags);
// No device: mixing happens in sound_render at `rate` frames per second.
bool sound_create_offline(int rate, uint32_t system_flags);
void sound_destroy();

// The window's focus changed. Without system flag 0 an inactive window
// holds every sound silent where it is.
void sound_set_focus(bool active);

// Offline only: refills the streams, then mixes `frames` frames of 16-bit
// stereo into `out`, then lets ended streams go.
void sound_render(int16_t* out, size_t frames);
// The two halves of sound_render, for timing them apart.
void sound_stream_pass();
void sound_mix(int16_t* out, size_t frames);

// The level a channel plays at, in hundredths of a decibel (focus aside);
// 1 when the handle is not a channel in use.
int sound_channel_level(int handle);
int sound_output_rate();

// The audio device closes after `ms` without a sounding voice (0: never)
// and opens again when a sound starts.
void sound_set_idle_close(int ms);
bool sound_device_open();
// The driver sound_create falls back on when no device opens ("dummy");
// tests name one that does not exist to see a sound system that cannot run.
void sound_set_fallback_driver(const char* name);

}  // namespace kiv
