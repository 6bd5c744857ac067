// Debug output and the error log. Outside debug mode everything here is
// silent. Game text arrives as Shift-JIS and is written as UTF-8, the
// encoding every Linux tool reads.
#include <sys/stat.h>

#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "core.h"
#include "state.h"

namespace kiv {
namespace {

// Guards both the log file and the set of debug window keys.
std::mutex g_log_mutex;
FILE* g_log = nullptr;
std::set<int> g_debug_windows;
std::atomic<int> g_print_state{0};  // the script's debug print state word

// Off until g_state exists, so calls made before the state is set up are silent.
bool debug_on() { return g_state && g_state->params.debug; }

// The first pass measures, which consumes the list, hence the copy. Size plus one lets the second
// pass write its terminator into the string's own terminator slot.
std::string vformat(const char* format, va_list args) {
  va_list copy;
  va_copy(copy, args);
  const int n = std::vsnprintf(nullptr, 0, format, copy);
  va_end(copy);
  if (n < 0) return {};
  std::string text(static_cast<size_t>(n), '\0');
  std::vsnprintf(text.data(), text.size() + 1, format, args);
  return text;
}

std::string to_utf8(const std::string& text) {
  // Three output bytes per input byte plus a terminator.
  std::vector<char> buffer(text.size() * 3 + 1);
  sjis_to_utf8(text.c_str(), buffer.data(), static_cast<int>(buffer.size()));
  return buffer.data();
}

}  // namespace

bool log_open(const char* program_folder) {
  std::lock_guard<std::mutex> lock(g_log_mutex);
  // A second open keeps the current file; mkdir's failure on an existing folder is ignored.
  if (g_log) return true;
  std::string folder = std::string(program_folder) + "/_KIV_DEBUG_REPORT_";
  mkdir(folder.c_str(), 0755);
  g_log = std::fopen((folder + "/log.txt").c_str(), "wb");
  if (g_log) setvbuf(g_log, nullptr, _IONBF, 0);  // write-through: a crash keeps the log
  // Key 0 is registered on every open, so prints to window 0 work without a create call.
  g_debug_windows = {0};
  return g_log != nullptr;
}

void log_close() {
  std::lock_guard<std::mutex> lock(g_log_mutex);
  if (g_log) std::fclose(g_log);
  g_log = nullptr;
  g_debug_windows.clear();
}

void log_line(const char* text) {
  std::lock_guard<std::mutex> lock(g_log_mutex);
  if (!g_log) return;
  // Lines end in CRLF.
  const std::string line = to_utf8(text) + "\r\n";
  std::fwrite(line.data(), 1, line.size(), g_log);
}

void debug_out(const char* text) {
  if (!debug_on()) return;
  std::fprintf(stderr, "%s\n", to_utf8(text).c_str());
}

}  // namespace kiv

extern "C" int KivDebugWindowCreate(int key, const char* title, int mode) {
  if (!kiv::debug_on()) return 0;
  std::lock_guard<std::mutex> lock(kiv::g_log_mutex);
  // 1 only for a new key; creating an existing key again gives 0.
  return kiv::g_debug_windows.insert(key).second ? 1 : 0;
}

extern "C" int KivDebugPrintf(int key, const char* title, const char* format, ...) {
  // Debug off reads as success; only an unregistered key in debug mode returns 0.
  if (!kiv::debug_on() || !format) return 1;
  {
    std::lock_guard<std::mutex> lock(kiv::g_log_mutex);
    if (!kiv::g_debug_windows.count(key)) return 0;
  }
  va_list args;
  va_start(args, format);
  std::string text = kiv::vformat(format, args);
  va_end(args);
  // Title "AI" and key 3 printing "x=5" give "3: [AI] x=5".
  if (title && *title) text = std::string("[") + title + "] " + text;
  std::fprintf(stderr, "%d: %s\n", key, kiv::to_utf8(text).c_str());
  return 1;
}

// The print state word lives with the debug console, which only debug mode
// has.
extern "C" int KivDebugWindowSetState(int state) {
  if (!kiv::debug_on()) return 0;
  kiv::g_print_state.store(state);
  return 1;
}

// Outside debug mode this reads 0 whatever was stored.
extern "C" int KivDebugWindowGetState(void) { return kiv::debug_on() ? kiv::g_print_state.load() : 0; }

extern "C" int KivErrorLogPrintf(const char* format, ...) {
  if (!kiv::debug_on() || !format) return 0;
  va_list args;
  va_start(args, format);
  const std::string text = kiv::vformat(format, args);
  va_end(args);
  // Without an open log this writes nothing yet still returns 1.
  kiv::log_line(text.c_str());
  return 1;
}
