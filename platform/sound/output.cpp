// The audio device: SDL pulls 16-bit stereo in buffers of about 1024 frames
// (23 ms), which keeps the delay from a play request to its first sample
// within one buffer.
#include <SDL.h>

#include "sound/engine.h"

namespace kiv::sound {
namespace {

constexpr int kPreferredRate = 44100;
constexpr Uint16 kBufferFrames = 1024;

SDL_AudioDeviceID g_device = 0;

void callback(void* user, Uint8* stream, int length) {
  Engine& e = *static_cast<Engine*>(user);
  if (render_locked(e, reinterpret_cast<int16_t*>(stream), static_cast<size_t>(length) / 4)) stream_wake(e);
}

}  // namespace

bool output_open(Engine& e) {
  if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) return false;
  SDL_AudioSpec want{};
  SDL_AudioSpec have{};
  want.freq = kPreferredRate;
  want.format = AUDIO_S16SYS;
  want.channels = 2;
  want.samples = kBufferFrames;
  want.callback = callback;
  want.userdata = &e;
  // The device may keep its own rate (the mixer resamples); SDL converts
  // anything else.
  g_device = SDL_OpenAudioDevice(nullptr, 0, &want, &have, SDL_AUDIO_ALLOW_FREQUENCY_CHANGE);
  if (g_device == 0 || have.freq < 8000 || have.freq > 384000) {
    if (g_device) SDL_CloseAudioDevice(g_device);
    g_device = 0;
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
    return false;
  }
  e.out_rate = have.freq;
  SDL_PauseAudioDevice(g_device, 0);
  return true;
}

void output_close() {
  if (g_device == 0) return;
  SDL_CloseAudioDevice(g_device);
  g_device = 0;
  SDL_QuitSubSystem(SDL_INIT_AUDIO);
}

}  // namespace kiv::sound
