// Self-voicing: what the game shows is read aloud for a player who cannot
// read the screen. The speech comes from speech-dispatcher (libspeechd),
// loaded when the mode is first switched on, so that the library starts and
// runs without it; without it, switching on says once on standard error
// why nothing is spoken. KIV_SPEECH_LIBRARY names another library to load;
// KIV_SPEECH_LOG names a file that takes each utterance instead
// ("LANGUAGE|TEXT" lines, UTF-8), for tests.
#include <dlfcn.h>

#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>

#include "core/core.h"
#include "kiv.h"
#include "speech/speech.h"

namespace kiv {
namespace {

// libspeechd's calls, as its header declares them.
struct Speechd {
  using Open = void* (*)(const char* client, const char* connection, const char* user, int mode);
  using Say = int (*)(void* connection, int priority, const char* text);
  using Cancel = int (*)(void* connection);
  using Language = int (*)(void* connection, const char* language);
  using Close = void (*)(void* connection);
  void* library = nullptr;
  void* connection = nullptr;
  Say say = nullptr;
  Cancel cancel = nullptr;
  Language language = nullptr;
  Close close = nullptr;
};

constexpr int kModeThreaded = 1;  // SPD_MODE_THREADED
constexpr int kPriorityText = 3;  // SPD_TEXT: a new one cancels it

struct State {
  std::mutex mutex;
  bool on = false;
  bool tried = false;  // the library was looked for
  std::string log;     // KIV_SPEECH_LOG
  Speechd sd;
};

State& state() {
  static State s;
  return s;
}

// Loads libspeechd and connects, once; false (said once) without it.
bool connect_locked(State& s) {
  if (!s.log.empty()) return true;
  if (s.sd.connection) return true;
  if (s.tried) return false;
  s.tried = true;
  const char* name = std::getenv("KIV_SPEECH_LIBRARY");
  if (!name || !*name) name = "libspeechd.so.2";
  void* library = dlopen(name, RTLD_NOW | RTLD_LOCAL);
  if (!library) {
    std::fprintf(stderr,
                 "self-voicing: speech-dispatcher's library (%s) was not found: nothing is spoken "
                 "(install speech-dispatcher)\n",
                 name);
    return false;
  }
  auto open = reinterpret_cast<Speechd::Open>(dlsym(library, "spd_open"));
  Speechd sd;
  sd.library = library;
  sd.say = reinterpret_cast<Speechd::Say>(dlsym(library, "spd_say"));
  sd.cancel = reinterpret_cast<Speechd::Cancel>(dlsym(library, "spd_cancel"));
  sd.language = reinterpret_cast<Speechd::Language>(dlsym(library, "spd_set_language"));
  sd.close = reinterpret_cast<Speechd::Close>(dlsym(library, "spd_close"));
  if (!open || !sd.say || !sd.cancel || !sd.language || !sd.close) {
    std::fprintf(stderr, "self-voicing: libspeechd.so.2 lacks the calls it needs: nothing is spoken\n");
    dlclose(library);
    return false;
  }
  sd.connection = open("rovel", "main", nullptr, kModeThreaded);
  if (!sd.connection) {
    std::fprintf(stderr, "self-voicing: speech-dispatcher does not answer: nothing is spoken\n");
    dlclose(library);
    return false;
  }
  s.sd = sd;
  return true;
}

void say_locked(State& s, const std::string& utf8, const char* language, bool interrupt) {
  if (!s.log.empty()) {
    if (FILE* f = std::fopen(s.log.c_str(), "a")) {
      std::fprintf(f, "%s%s|%s\n", interrupt ? "" : "+", language, utf8.c_str());
      std::fclose(f);
    }
    return;
  }
  if (!s.sd.connection) return;
  if (interrupt) s.sd.cancel(s.sd.connection);
  s.sd.language(s.sd.connection, language);
  s.sd.say(s.sd.connection, kPriorityText, utf8.c_str());
}

void set_locked(State& s, bool on) {
  if (s.on == on) return;
  s.on = on;
  // The switch is said in both states, so the player hears that it took.
  if (connect_locked(s)) say_locked(s, on ? "self-voicing on" : "self-voicing off", "en", true);
}

}  // namespace

void speech_start() {
  State& s = state();
  std::lock_guard<std::mutex> lock(s.mutex);
  const char* log = std::getenv("KIV_SPEECH_LOG");
  s.log = log ? log : "";
}

void speech_toggle() {
  State& s = state();
  std::lock_guard<std::mutex> lock(s.mutex);
  set_locked(s, !s.on);
}

void speech_release() {
  State& s = state();
  std::lock_guard<std::mutex> lock(s.mutex);
  if (s.sd.connection) s.sd.close(s.sd.connection);
  if (s.sd.library) dlclose(s.sd.library);
  s.sd = Speechd{};
  s.on = false;
  s.tried = false;
}

}  // namespace kiv

extern "C" int KivSpeechEnable(int on) {
  kiv::State& s = kiv::state();
  std::lock_guard<std::mutex> lock(s.mutex);
  if (on == 0 || on == 1) kiv::set_locked(s, on == 1);
  return s.on ? 1 : 0;
}

extern "C" int KivSpeechSay(const char* text, int flags) {
  if (!text || !*text) return 0;
  kiv::State& s = kiv::state();
  std::lock_guard<std::mutex> lock(s.mutex);
  if (!s.on || !kiv::connect_locked(s)) return 0;
  std::string utf8(text);
  const char* language = "en";
  if (!(flags & kKivSpeechUtf8)) {
    std::string out(utf8.size() * 3 + 1, '\0');
    kiv::sjis_to_utf8(text, out.data(), static_cast<int>(out.size()));
    utf8 = out.c_str();
    language = "ja";
  }
  kiv::say_locked(s, utf8, language, (flags & kKivSpeechQueue) == 0);
  return 1;
}

extern "C" void KivSpeechStop(void) {
  kiv::State& s = kiv::state();
  std::lock_guard<std::mutex> lock(s.mutex);
  if (s.sd.connection) s.sd.cancel(s.sd.connection);
}
