// The debug windows' model, the files that follow it and the exports.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdarg>
#include <cstring>
#include <deque>
#include <map>
#include <memory>
#include <mutex>

#include "common/ini.h"
#include "core/core.h"
#include "core/state.h"
#include "debugwin/debug.h"
#include "debugwin/view.h"

namespace kiv {
namespace debug {
namespace {

// start() joins this name to the game's write folder; log.txt and the file of each plain log
// window are made inside it.
constexpr const char* kReportFolder = "_KIV_DEBUG_REPORT_";
// Used when setting.ini lacks the section or holds a width or height of 0 or less; read_place also
// raises a negative x or y to 0.
constexpr Place kConsoleDefault{0, 0, 285, 52};
constexpr Place kWindowDefault{0, 0, 100, 100};
// A watch longer than this is cut: the engine's largest area has 1024 cells.
constexpr int kWatchLimit = 65536;

// One log window as the model holds it. window_view copies it into a WindowView for the view,
// turning the deque into a vector and, for a watch, filling each row's second field from `shown`.
struct Window {
  int key = 0;
  std::string title;
  int mode = 0;
  bool visible = true;
  bool frozen = false;
  Place place;
  std::deque<Row> rows;
  // The game's own cells. frame_step writes queued edits into them and copies them into `shown`,
  // so they are read each frame until KivDebugSetData replaces them or the window is deleted.
  int32_t* values = nullptr;   // mode 3: the caller's cells
  std::vector<int32_t> shown;  // the copy the window shows
  int fd = -1;                 // mode 1: "<title>.txt"
};

// An edit from the view waiting for the next frame_step, which is the only place that writes into
// the game's cells.
struct Edit {
  int key;
  int row;
  int32_t value;
};

// Every field but print_state is read and written under `mutex`. print_state is atomic so that
// KivDebugPrintf can test the mute bit before it takes the lock.
struct Model {
  std::mutex mutex;
  std::string folder;    // the report folder
  std::string settings;  // setting.ini
  int log_fd = -1;
  bool cut_reported = false;
  Place console;
  std::vector<ConsoleRow> console_rows;
  std::vector<std::unique_ptr<Window>> windows;  // newest first
  std::vector<Edit> edits;
  uint64_t revision = 0;
  std::atomic<int> print_state{0};  // bit 0: printing is muted
  uint32_t fps_since = 0;
  int fps_frames = 0;
  int fps_shown = 0;
};

// Created by start() on the window thread before the other threads run and
// deleted by stop() after they ended; the exports only read the pointer.
Model* g_model = nullptr;

// Tests the game's parameter, not whether the model exists, so debug_out follows the flag even
// before start() or after stop().
bool debug_mode() { return g_state && g_state->params.debug; }

// Three output bytes per input byte are enough: a one-byte half-width kana and a two-byte
// character each become at most three UTF-8 bytes. The extra byte holds the terminator.
std::string to_utf8(const std::string& text) {
  std::vector<char> buffer(text.size() * 3 + 1);
  sjis_to_utf8(text.c_str(), buffer.data(), static_cast<int>(buffer.size()));
  return buffer.data();
}

// Bytes 0x81-0x9F and 0xE0-0xFC begin a two-byte character. Every other byte, the half-width kana
// 0xA1-0xDF among them, stands alone.
bool lead_byte(unsigned char c) { return (c >= 0x81 && c <= 0x9F) || (c >= 0xE0 && c <= 0xFC); }

// One write per line, so that lines from two threads never interleave.
void write_line(int fd, const std::string& text) {
  // A file that could not be opened has fd -1, so its lines are dropped without notice.
  if (fd < 0) return;
  const std::string line = to_utf8(text) + "\r\n";
  const char* p = line.data();
  size_t left = line.size();
  while (left > 0) {
    // A short write goes on from where it stopped and EINTR retries. Any other failure, or a write
    // of 0 bytes, gives up the rest of the line.
    const ssize_t n = ::write(fd, p, left);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    p += n;
    left -= static_cast<size_t>(n);
  }
}

// Formats into at most `limit` bytes, cut at a character boundary; `cut`
// tells whether the text was longer.
std::string format_bounded(size_t limit, bool* cut, const char* format, va_list args) {
  std::vector<char> buffer(limit + 1);
  // vsnprintf writes at most `limit` bytes plus the terminator but returns the full length it
  // wanted. For limit 2047 and a 3000-byte text, n is 3000, so `longer` is true.
  const int n = std::vsnprintf(buffer.data(), buffer.size(), format, args);
  // A format error gives an empty text that counts as not cut.
  if (n < 0) {
    if (cut) *cut = false;
    return {};
  }
  size_t length = std::strlen(buffer.data());
  const bool longer = static_cast<size_t>(n) > limit;
  if (longer) length = cut_length(buffer.data(), length, limit);
  if (cut) *cut = longer;
  return std::string(buffer.data(), length);
}

// The '/' replacement keeps the file inside the report folder. A prefix turns "" into "_.txt" and
// ".." into "_...txt".
std::string file_name_of(const std::string& title) {
  std::string name = to_utf8(title);
  for (char& c : name)
    if (c == '/') c = '_';
  if (name.empty() || name == "." || name == "..") name = "_" + name;
  return name + ".txt";
}

int open_new(const std::string& path) {
  // O_TRUNC empties an existing file, so log.txt starts over at each start and a plain window's
  // file at each creation. The 0644 mode is subject to the umask.
  return ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
}

Place read_place(const std::string& settings, const char* section, const Place& def) {
  Place p;
  p.x = std::max(0, rovel::ini_read_int(settings.c_str(), section, "x", def.x));
  p.y = std::max(0, rovel::ini_read_int(settings.c_str(), section, "y", def.y));
  p.w = rovel::ini_read_int(settings.c_str(), section, "w", def.w);
  p.h = rovel::ini_read_int(settings.c_str(), section, "h", def.h);
  if (p.w <= 0) p.w = def.w;
  if (p.h <= 0) p.h = def.h;
  return p;
}

// Each value is its own key: {10, 20, 300, 200} becomes x=10, y=20, w=300 and h=200 in the
// section.
void write_place(const std::string& settings, const char* section, const Place& p) {
  const int values[4] = {p.x, p.y, p.w, p.h};
  const char* keys[4] = {"x", "y", "w", "h"};
  for (int i = 0; i < 4; ++i)
    rovel::ini_write_string(settings.c_str(), section, keys[i], std::to_string(values[i]).c_str());
}

// The game window's place: read at start when "setting.ini" exists (the live
// place is the default, a negative value becomes 0) and written back at the
// end. Only its left and top: the client size is the game's to choose.
void restore_main_window(const std::string& settings) {
  struct stat st;
  // stat only tests that the file exists.
  if (!g_state || ::stat(settings.c_str(), &st) != 0) return;
  int x = 0, y = 0;
  KivWindowGetPos(&x, &y);
  x = std::max(0, rovel::ini_read_int(settings.c_str(), "MainWindow", "x", x));
  y = std::max(0, rovel::ini_read_int(settings.c_str(), "MainWindow", "y", y));
  // From a thread other than the window thread, KivWindowSetPos posts the move and does not wait
  // for it.
  KivWindowSetPos(x, y);
}

// stop() calls this under the model lock, together with every other place it writes.
void keep_main_window(const std::string& settings) {
  if (!g_state) return;
  int x = 0, y = 0;
  // The window-mode place, also while full screen: that is where the next
  // start opens the window.
  x = std::atomic_ref<int>(g_state->params.x).load(std::memory_order_relaxed);
  y = std::atomic_ref<int>(g_state->params.y).load(std::memory_order_relaxed);
  rovel::ini_write_string(settings.c_str(), "MainWindow", "x", std::to_string(x).c_str());
  rovel::ini_write_string(settings.c_str(), "MainWindow", "y", std::to_string(y).c_str());
}

// A linear search by key. create_window refuses a key already in use, so at most one window
// matches.
Window* find(Model& m, int key) {
  for (auto& w : m.windows)
    if (w->key == key) return w.get();
  return nullptr;
}

// With kRowLimit at 20000, the 20001st row pushes out the oldest. The window's file is written
// apart from the rows and keeps every line.
void add_row(Window& w, Row row) {
  w.rows.push_back(std::move(row));
  while (w.rows.size() > kRowLimit) w.rows.pop_front();
}

// Bit 31 comes first: the word 5 gives thirty '0's followed by "101".
std::string binary_word(uint32_t word) {
  std::string bits(32, '0');
  for (int i = 0; i < 32; ++i)
    if (word & (1u << (31 - i))) bits[static_cast<size_t>(i)] = '1';
  return bits;
}

int create_window(Model& m, int key, const char* title, int mode) {
  // A key already in use returns 0 and changes nothing.
  if (find(m, key)) return 0;
  auto w = std::make_unique<Window>();
  w->key = key;
  w->title = title ? title : "";
  w->mode = mode;
  // Only kPlain opens a file; every other mode keeps fd at -1, so write_line skips it.
  if (mode == kPlain) w->fd = open_new(m.folder + "/" + file_name_of(w->title));
  // The section name is the title's raw bytes, the same name stop() writes the place back under.
  w->place = read_place(m.settings, w->title.c_str(), kWindowDefault);
  // Inserting at the front keeps `windows`, and so window_keys(), newest first.
  m.windows.insert(m.windows.begin(), std::move(w));
  ++m.revision;
  return 1;
}

// Every line of the error log passes mask_secrets; callers hold the model lock.
void log_to_error_file(Model& m, const std::string& text) { write_line(m.log_fd, mask_secrets(text)); }

}  // namespace

size_t cut_length(const char* text, size_t length, size_t limit) {
  // Stops before a lead byte whose pair would pass the limit. With limit 3, "ab" followed by a
  // two-byte character gives i=2, then 2+2>3, so the result is 2 and the character is dropped
  // whole.
  if (length <= limit) return length;
  size_t i = 0;
  while (i < limit) {
    const size_t step = lead_byte(static_cast<unsigned char>(text[i])) ? 2 : 1;
    if (i + step > limit) break;
    i += step;
  }
  return i;
}

std::string mask_secrets(const std::string& line) {
  static const char* const kPosting[] = {"set_tweet_key", "get_tweet_key"};
  for (const char* name : kPosting) {
    const size_t n = std::strlen(name);
    // The name must be followed by a space or nothing. "set_tweet_key abc" becomes "set_tweet_key
    // ****"; "set_tweet_key_x" and a bare name come back unchanged.
    if (line.compare(0, n, name) == 0 && (line.size() == n || line[n] == ' '))
      return line.size() == n ? line : std::string(name) + " ****";
  }
  return line;
}

bool start(const char* write_folder) {
  // A second call makes nothing and only reports whether the log file is open.
  if (g_model) return g_model->log_fd >= 0;
  auto* m = new Model();
  const std::string base = write_folder ? write_folder : ".";
  m->folder = base + "/" + kReportFolder;
  m->settings = base + "/setting.ini";
  ::mkdir(m->folder.c_str(), 0755);
  m->log_fd = open_new(m->folder + "/log.txt");
  m->console = read_place(m->settings, "DebugWindow", kConsoleDefault);
  // Runs before g_model is set, so no export can reach the half-built model and no lock is needed.
  restore_main_window(m->settings);
  for (const char* name : {"mouse", "key", "joy", "fps", "task", "VRAM", "mem_cnt"})
    m->console_rows.push_back({name, ""});
  // Window 0 exists before the pointer is published, so every export that sees the model also
  // finds it.
  create_window(*m, 0, "system", kPlain);
  g_model = m;
  // The view opens only after g_model is set, because every query it uses returns empty while the
  // pointer is null.
  view_open();
  return m->log_fd >= 0;
}

void stop() {
  Model* m = g_model;
  if (!m) return;
  // The view closes first, so it stops reading the model before the places are saved and the model
  // is deleted.
  view_close();
  {
    std::lock_guard<std::mutex> lock(m->mutex);
    write_place(m->settings, "DebugWindow", m->console);
    keep_main_window(m->settings);
    for (auto& w : m->windows) {
      write_place(m->settings, w->title.c_str(), w->place);
      if (w->fd >= 0) ::close(w->fd);
    }
    if (m->log_fd >= 0) ::close(m->log_fd);
  }
  g_model = nullptr;
  delete m;
}

bool active() { return g_model != nullptr; }

void frame_step() {
  Model* m = g_model;
  if (!m) return;
  // The console's values are read here, on the thread that owns them.
  const uint32_t now = clock_now();
  char mouse[96];
  std::snprintf(mouse, sizeof(mouse), "( %d, %d )[ %d, %d ] wheel = %d", KivInputGetMouseX(),
                KivInputGetMouseY(), KivInputGetMouseMoveX(), KivInputGetMouseMoveY(),
                static_cast<int>(KivInputGetWheel()));
  const std::string key = binary_word(KivInputGetKeyOn());
  const std::string joy = binary_word(KivInputGetJoyOn());
  const int tasks = tasks_live_count();
  const int blocks = memory_live_count();
  std::lock_guard<std::mutex> lock(m->mutex);
  // Edits are applied before the copy, so this frame's copy already shows them. An edit whose
  // window is gone, or whose row is beyond the current cells, is dropped.
  for (const Edit& e : m->edits) {
    Window* w = find(*m, e.key);
    if (w && w->values && e.row >= 0 && static_cast<size_t>(e.row) < w->shown.size())
      w->values[e.row] = e.value;
  }
  m->edits.clear();
  for (auto& w : m->windows) {
    if (!w->values) continue;
    // The revision moves only when a watched value changed, so a watch whose values stay still
    // causes no redraw.
    if (std::memcmp(w->shown.data(), w->values, w->shown.size() * sizeof(int32_t)) != 0) {
      std::memcpy(w->shown.data(), w->values, w->shown.size() * sizeof(int32_t));
      ++m->revision;
    }
  }
  ++m->fps_frames;
  // Frames are counted on each call. Once 1000 ms have passed since fps_since, the count becomes
  // the shown figure: 60 calls in that second show 60. The unsigned difference still works when
  // the clock wraps.
  if (now - m->fps_since >= 1000) {
    m->fps_shown = m->fps_frames;
    m->fps_frames = 0;
    m->fps_since = now;
  }
  // Indexes 0-6 follow the order of the names start() pushed.
  m->console_rows[0].value = mouse;
  m->console_rows[1].value = key;
  m->console_rows[2].value = joy;
  m->console_rows[3].value = std::to_string(m->fps_shown);
  m->console_rows[4].value = std::to_string(tasks);
  // Texture memory is not something OpenGL reports.
  m->console_rows[5].value = "-";
  m->console_rows[6].value = "count = " + std::to_string(blocks);
}

std::vector<int> window_keys() {
  std::vector<int> keys;
  if (!g_model) return keys;
  std::lock_guard<std::mutex> lock(g_model->mutex);
  for (auto& w : g_model->windows) keys.push_back(w->key);
  return keys;
}

bool window_view(int key, WindowView* out) {
  if (!g_model || !out) return false;
  std::lock_guard<std::mutex> lock(g_model->mutex);
  const Window* w = find(*g_model, key);
  if (!w) return false;
  out->key = w->key;
  out->title = w->title;
  out->mode = w->mode;
  out->visible = w->visible;
  out->frozen = w->frozen;
  out->place = w->place;
  out->rows.assign(w->rows.begin(), w->rows.end());
  // A watch's rows hold only the indexes; each value comes from the last frame's copy, not from
  // the game's cells.
  if (w->values)
    for (size_t i = 0; i < out->rows.size() && i < w->shown.size(); ++i)
      out->rows[i].second = std::to_string(w->shown[i]);
  return true;
}

std::vector<ConsoleRow> console_rows() {
  if (!g_model) return {};
  std::lock_guard<std::mutex> lock(g_model->mutex);
  return g_model->console_rows;
}

Place console_place() {
  if (!g_model) return {};
  std::lock_guard<std::mutex> lock(g_model->mutex);
  return g_model->console;
}

void set_console_place(const Place& place) {
  if (!g_model) return;
  std::lock_guard<std::mutex> lock(g_model->mutex);
  g_model->console = place;
}

void set_window_place(int key, const Place& place) {
  if (!g_model) return;
  std::lock_guard<std::mutex> lock(g_model->mutex);
  if (Window* w = find(*g_model, key)) w->place = place;
}

void set_visible(int key, bool visible) {
  if (!g_model) return;
  std::lock_guard<std::mutex> lock(g_model->mutex);
  if (Window* w = find(*g_model, key)) {
    w->visible = visible;
    ++g_model->revision;
  }
}

void set_all_visible(bool visible) {
  if (!g_model) return;
  std::lock_guard<std::mutex> lock(g_model->mutex);
  for (auto& w : g_model->windows) w->visible = visible;
  ++g_model->revision;
}

bool edit_watch(int key, int row, int value) {
  if (!g_model) return false;
  std::lock_guard<std::mutex> lock(g_model->mutex);
  const Window* w = find(*g_model, key);
  // Only queued here, so watch_value returns the old value until frame_step has run.
  if (!w || !w->values || row < 0 || static_cast<size_t>(row) >= w->shown.size()) return false;
  g_model->edits.push_back({key, row, value});
  return true;
}

bool watch_value(int key, int row, int* value) {
  if (!g_model) return false;
  std::lock_guard<std::mutex> lock(g_model->mutex);
  const Window* w = find(*g_model, key);
  if (!w || row < 0 || static_cast<size_t>(row) >= w->shown.size()) return false;
  *value = w->shown[static_cast<size_t>(row)];
  return true;
}

uint64_t revision() {
  if (!g_model) return 0;
  std::lock_guard<std::mutex> lock(g_model->mutex);
  return g_model->revision;
}

void write_report(FILE* out) {
  if (!g_model || !out) return;
  // One "name value" pair a line: blanks inside a value become '_'.
  for (const ConsoleRow& row : console_rows()) {
    std::string value = row.value;
    // "( 1, 2 )[ 0, 0 ] wheel = 0" becomes "(_1,_2_)[_0,_0_]_wheel_=_0", so every line splits into
    // exactly three words.
    std::replace(value.begin(), value.end(), ' ', '_');
    std::fprintf(out, "debug_console %s %s\n", row.name, value.c_str());
  }
  for (int key : window_keys()) {
    WindowView v;
    if (!window_view(key, &v)) continue;
    std::fprintf(out, "debug_mode %d %d\ndebug_rows %d %zu\ndebug_visible %d %d\n", key, v.mode, key,
                 v.rows.size(), key, v.visible ? 1 : 0);
  }
}

}  // namespace debug

// ---- the core's log interface ----

bool log_open(const char* write_folder) { return debug::start(write_folder); }
void log_close() { debug::stop(); }

void log_line(const char* text) {
  debug::Model* m = debug::g_model;
  if (!m || !text) return;
  std::lock_guard<std::mutex> lock(m->mutex);
  // Cut to kLineLimit at a character boundary, then masked by log_to_error_file.
  debug::log_to_error_file(*m,
                           std::string(text, debug::cut_length(text, std::strlen(text), debug::kLineLimit)));
}

void debug_out(const char* text) {
  if (!debug::debug_mode() || !text) return;
  // Goes to stderr, not the log file, converted so the terminal shows UTF-8.
  std::fprintf(stderr, "%s\n", debug::to_utf8(text).c_str());
}

}  // namespace kiv

using kiv::debug::g_model;

extern "C" int KivDebugWindowCreate(int key, const char* title, int mode) {
  if (!g_model) return 0;
  std::lock_guard<std::mutex> lock(g_model->mutex);
  return kiv::debug::create_window(*g_model, key, title, mode);
}

extern "C" int KivDebugWindowDelete(int key) {
  if (!g_model) return 0;
  std::lock_guard<std::mutex> lock(g_model->mutex);
  auto& list = g_model->windows;
  for (auto it = list.begin(); it != list.end(); ++it) {
    if ((*it)->key != key) continue;
    // The file is closed before the window is erased. Edits still queued for this key find no
    // window in frame_step and are dropped.
    if ((*it)->fd >= 0) ::close((*it)->fd);
    list.erase(it);
    ++g_model->revision;
    return 1;
  }
  return 0;
}

extern "C" int KivDebugPrintf(int key, const char* title, const char* format, ...) {
  kiv::debug::Model* m = g_model;
  // Muted printing reports success and formats nothing.
  if (!m || (m->print_state.load() & 1)) return 1;
  if (!format) format = "";
  bool cut = false;
  va_list args;
  va_start(args, format);
  // Formatting and masking run outside the lock. An unknown key still pays for them, then returns
  // 0.
  const std::string text =
      kiv::debug::mask_secrets(kiv::debug::format_bounded(kiv::debug::kLineLimit, &cut, format, args));
  va_end(args);
  std::lock_guard<std::mutex> lock(m->mutex);
  kiv::debug::Window* w = kiv::debug::find(*m, key);
  if (!w) return 0;
  // In a titled window the title is the row's first field. The file gets only the text, never the
  // title.
  if (w->mode == kiv::debug::kTitled)
    kiv::debug::add_row(*w, {title ? title : "", text});
  else
    kiv::debug::add_row(*w, {text, ""});
  kiv::debug::write_line(w->fd, text);
  ++m->revision;
  if (cut && !m->cut_reported) {
    // Said once: a game that prints long lines every frame would bury the log.
    m->cut_reported = true;
    std::fprintf(stderr, "print string count over\n");
    kiv::debug::log_to_error_file(*m, "print string count over");
  }
  return 1;
}

extern "C" int KivDebugSetData(int key, int* values, int count) {
  kiv::debug::Model* m = g_model;
  if (!m) return 0;
  std::lock_guard<std::mutex> lock(m->mutex);
  kiv::debug::Window* w = kiv::debug::find(*m, key);
  if (!w) return 0;
  // A null pointer or a count of 0 or less clears the watch: shown becomes empty and no rows
  // remain.
  if (!values || count <= 0) {
    values = nullptr;
    count = 0;
  }
  // At most kWatchLimit cells are watched; the rest of the caller's array is ignored.
  count = std::min(count, kiv::debug::kWatchLimit);
  w->values = values;
  w->shown.assign(values, values + count);
  w->rows.clear();
  for (int i = 0; i < count; ++i) w->rows.push_back({std::to_string(i), ""});
  // Edits queued for the old cells must not reach the new ones.
  std::erase_if(m->edits, [key](const kiv::debug::Edit& e) { return e.key == key; });
  ++m->revision;
  return 0;
}

extern "C" int KivDebugWindowDeleteLog(int key) {
  kiv::debug::Model* m = g_model;
  if (!m) return 0;
  std::lock_guard<std::mutex> lock(m->mutex);
  kiv::debug::Window* w = kiv::debug::find(*m, key);
  if (!w) return 0;
  w->rows.clear();
  // A watch gets its index rows back, so its values stay on show after the log is cleared.
  if (w->values)
    for (size_t i = 0; i < w->shown.size(); ++i) w->rows.push_back({std::to_string(i), ""});
  ++m->revision;
  return 1;
}

// The print state word lives with the console, which only debug mode has.
extern "C" int KivDebugWindowSetState(int state) {
  if (!g_model) return 0;
  // The whole word is stored, but only bit 0 is read, by KivDebugPrintf.
  g_model->print_state.store(state);
  return 1;
}

extern "C" int KivDebugWindowGetState(void) { return g_model ? g_model->print_state.load() : 0; }

extern "C" int KivBeginUpdate(int key) {
  kiv::debug::Model* m = g_model;
  // Without the model the call reports success; an unknown key returns 0.
  if (!m) return 1;
  std::lock_guard<std::mutex> lock(m->mutex);
  kiv::debug::Window* w = kiv::debug::find(*m, key);
  if (!w) return 0;
  w->frozen = true;
  return 1;
}

// The key is not needed: every frozen list is drawn again.
extern "C" int KivEndUpdate(int key) {
  kiv::debug::Model* m = g_model;
  if (!m) return 1;
  std::lock_guard<std::mutex> lock(m->mutex);
  for (auto& w : m->windows) w->frozen = false;
  ++m->revision;
  return 1;
}

extern "C" int KivErrorLogPrintf(const char* format, ...) {
  kiv::debug::Model* m = g_model;
  if (!m) return 1;
  // A log file that could not be made returns 0, while the absence of debug mode returns 1.
  if (m->log_fd < 0) return 0;
  if (!format) return 1;
  va_list args;
  va_start(args, format);
  va_list measure;
  // A va_list can be walked only once, so a copy measures the length and the original formats into
  // a buffer of exactly that size.
  va_copy(measure, args);
  const int n = std::vsnprintf(nullptr, 0, format, measure);
  va_end(measure);
  std::string text;
  // An empty result, or a format error, writes an empty line.
  if (n > 0) {
    std::vector<char> buffer(static_cast<size_t>(n) + 1);
    std::vsnprintf(buffer.data(), buffer.size(), format, args);
    text.assign(buffer.data(),
                kiv::debug::cut_length(buffer.data(), std::strlen(buffer.data()), kiv::debug::kLineLimit));
  }
  va_end(args);
  std::lock_guard<std::mutex> lock(m->mutex);
  kiv::debug::log_to_error_file(*m, text);
  return 1;
}

extern "C" int KivErrorLogPrintfBasic(const char* format, ...) {
  kiv::debug::Model* m = g_model;
  if (!m) return 1;
  if (m->log_fd < 0) return 0;
  if (!format) return 1;
  va_list args;
  va_start(args, format);
  // Limited to kBasicLineLimit bytes, and a cut text is neither reported on stderr nor in the log.
  const std::string text = kiv::debug::format_bounded(kiv::debug::kBasicLineLimit, nullptr, format, args);
  va_end(args);
  std::lock_guard<std::mutex> lock(m->mutex);
  kiv::debug::log_to_error_file(*m, text);
  return 1;
}

extern "C" int KivErrorLogPuts(void) {
  // errno is saved first, because the calls that follow may change it.
  const int error = errno;
  kiv::debug::Model* m = g_model;
  if (!m) return 1;
  const char* text = std::strerror(error);
  // Printed on stderr even when the log file could not be made.
  std::fprintf(stderr, "%s\n", text);
  if (m->log_fd < 0) return 0;
  std::lock_guard<std::mutex> lock(m->mutex);
  // strerror's text is already UTF-8 (or ASCII): written as it is.
  const std::string line = std::string(text) + "\r\n";
  // One write of the raw line: no Shift-JIS conversion, no masking, and a short write is not
  // continued.
  if (::write(m->log_fd, line.data(), line.size()) < 0) return 0;
  return 1;
}
