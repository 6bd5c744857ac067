// The audio device: SDL pulls 16-bit stereo in buffers of about 1024 frames
// (23 ms), which keeps the delay from a play request to its first sample
// within one buffer.
//
// While nothing has sounded for a while the device is closed: SDL's audio
// thread would otherwise wake for every buffer to play silence, which is most
// of what an idle game costs. The next sound to start opens it again.
#include <SDL.h>
#include <dlfcn.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>

#include "core/core.h"
#include "sound/engine.h"

namespace kiv::sound {
namespace {

constexpr int kPreferredRate = 44100;
constexpr Uint16 kBufferFrames = 1024;
constexpr const char* kNoDeviceLine = "no audio device: playing without sound";

// Guards g_device: opened and closed by the thread that starts a sound, the
// streaming thread (idle close) and the library's end. Never taken by the
// audio callback, and never taken while holding `table`.
std::mutex g_device_mutex;
SDL_AudioDeviceID g_device = 0;
bool g_capture = false;  // the disk driver: its file restarts on every open
std::atomic<int> g_idle_close_ms{kIdleCloseMs};
std::string g_fallback_driver = "dummy";  // guarded by g_device_mutex

void callback(void* user, Uint8* stream, int length) {
  Engine& e = *static_cast<Engine*>(user);
  if (render_locked(e, reinterpret_cast<int16_t*>(stream), static_cast<size_t>(length) / 4)) stream_wake(e);
}

// With g_device_mutex held.
bool open_device(Engine& e) {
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
  const SDL_AudioDeviceID device =
      SDL_OpenAudioDevice(nullptr, 0, &want, &have, SDL_AUDIO_ALLOW_FREQUENCY_CHANGE);
  if (device == 0) return false;
  if (have.freq < 8000 || have.freq > 384000) {
    SDL_CloseAudioDevice(device);
    return false;
  }
  {
    // The callback has not run yet: the device opens paused.
    std::lock_guard<std::mutex> lock(e.table);
    e.out_rate = have.freq;
  }
  g_device = device;
  SDL_PauseAudioDevice(g_device, 0);
  return true;
}

// ALSA prints its own errors while SDL probes for a device (nine lines on a
// machine without a sound card) before we can say in one line that the game
// plays silently. Its error handler is set through the library SDL itself
// maps, without linking it: where it is not installed there is nothing to
// silence. The handle is kept, so the handler stays set for later opens.
extern "C" void quiet_alsa_errors(const char*, int, const char*, int, const char*, ...) {}

void silence_alsa() {
  static bool done = false;
  if (done) return;
  done = true;
  void* alsa = dlopen("libasound.so.2", RTLD_LAZY | RTLD_LOCAL);
  if (!alsa) return;
  using Handler = void (*)(const char*, int, const char*, int, const char*, ...);
  auto set_handler = reinterpret_cast<int (*)(Handler)>(dlsym(alsa, "snd_lib_error_set_handler"));
  if (set_handler) set_handler(quiet_alsa_errors);
}

}  // namespace

int64_t steady_ms() {
  using namespace std::chrono;
  return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

bool output_open(Engine& e) {
  std::lock_guard<std::mutex> lock(g_device_mutex);
  e.last_sound_ms = steady_ms();
  silence_alsa();
  bool opened = SDL_InitSubSystem(SDL_INIT_AUDIO) == 0;
  if (opened && !open_device(e)) {
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
    opened = false;
  }
  if (!opened) {
    // No device to play on (a virtual machine, a remote desktop): SDL's dummy
    // driver pulls the mix at the device's pace, so sounds still take their
    // time (waits, voice lengths, auto mode) and nothing is heard. Only when
    // even that fails is it a fault of the sound system.
    SDL_SetHintWithPriority(SDL_HINT_AUDIODRIVER, g_fallback_driver.c_str(), SDL_HINT_OVERRIDE);
    const bool initialised = SDL_InitSubSystem(SDL_INIT_AUDIO) == 0;
    SDL_ResetHint(SDL_HINT_AUDIODRIVER);  // the next start looks for a device again
    if (!initialised) return false;
    if (!open_device(e)) {
      SDL_QuitSubSystem(SDL_INIT_AUDIO);
      return false;
    }
    std::fprintf(stderr, "%s\n", kNoDeviceLine);
    log_line(kNoDeviceLine);
  }
  const char* driver = SDL_GetCurrentAudioDriver();
  g_capture = driver && std::strcmp(driver, "disk") == 0;
  return true;
}

void output_close() {
  std::lock_guard<std::mutex> lock(g_device_mutex);
  if (g_device) SDL_CloseAudioDevice(g_device);
  g_device = 0;
  SDL_QuitSubSystem(SDL_INIT_AUDIO);
}

bool output_ensure(Engine& e) {
  if (!e.device) return true;
  {
    std::lock_guard<std::mutex> lock(g_device_mutex);
    // Counts as sound from now, so an idle check cannot close the device
    // between here and the voice starting.
    e.last_sound_ms = steady_ms();
    if (g_device) return true;
    if (!open_device(e)) return false;
  }
  // The streaming thread watches for the next idle time again.
  stream_wake(e);
  return true;
}

bool output_close_if_idle(Engine& e) {
  const int idle_ms = g_idle_close_ms;
  if (!e.device || g_capture || idle_ms <= 0) return false;
  std::lock_guard<std::mutex> lock(g_device_mutex);
  if (!g_device) return false;
  {
    std::lock_guard<std::mutex> table(e.table);
    if (steady_ms() - e.last_sound_ms < idle_ms) return false;
    for (const auto& list : e.channels)
      for (const Channel& c : list)
        if (c.state == Channel::State::kLoaded && c.voice.active()) return false;
  }
  // Waits for the audio thread; the callback takes only `table`.
  SDL_CloseAudioDevice(g_device);
  g_device = 0;
  return true;
}

bool output_running() {
  std::lock_guard<std::mutex> lock(g_device_mutex);
  return g_device != 0;
}

void output_set_idle_close(int ms) { g_idle_close_ms = ms; }

void output_set_fallback_driver(const char* name) {
  std::lock_guard<std::mutex> lock(g_device_mutex);
  g_fallback_driver = name;
}

}  // namespace kiv::sound
