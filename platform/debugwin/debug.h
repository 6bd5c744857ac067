// Debug mode: the console, the numbered log windows, the variable watches,
// the error log and the window places kept in "setting.ini".
//
// The windows are a model first: every export changes it under one lock and
// the files follow at once; the view (view.cpp) only draws it and hands
// edits back. Outside debug mode the model is never created and every export
// returns after one flag test.
//
// Files, all in "_KIV_DEBUG_REPORT_" under the program folder, lines ending
// in CRLF: "log.txt" (the error log, new at every start) and "<title>.txt"
// for each plain log window (new when the window is made). Game text arrives
// as Shift-JIS; the files and their names are written in UTF-8, which every
// Linux tool reads, so one encoding holds for every file.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace kiv {
namespace debug {

// Longest line a log window or a log file takes, in bytes; longer texts are
// cut at a character boundary.
constexpr int kLineLimit = 2047;
// KivErrorLogPrintfBasic's fixed buffer, less its terminator.
constexpr int kBasicLineLimit = 1023;
// Rows a window keeps; older rows give way (the file keeps every line).
constexpr size_t kRowLimit = 20000;

enum Mode : int { kPlain = 1, kTitled = 2, kWatch = 3 };

struct Place {
  int x = 0, y = 0, w = 0, h = 0;
};

struct Row {
  std::string first;   // mode 2: the title; mode 3: the index
  std::string second;  // mode 2: the text; mode 3: the value
};

// What the view and the tests see of one log window (a copy).
struct WindowView {
  int key = 0;
  std::string title;  // Shift-JIS, as given
  int mode = 0;
  bool visible = true;
  bool frozen = false;
  Place place;
  std::vector<Row> rows;  // mode 1: the text in `first`
};

// The console's rows: "mouse", "key", "joy", "fps", "task", "VRAM", "mem_cnt".
struct ConsoleRow {
  const char* name;
  std::string value;
};

// ---- start and end (the library's start-up and shutdown) ----
// Debug mode only, in the game's write folder: the report folder and a new
// log.txt, the console with its place from setting.ini and window 0
// "system". False when the log file could not be made (the windows still
// work).
bool start(const char* write_folder);
// Writes every window's place to setting.ini, closes the windows and their
// files, then the error log.
void stop();
bool active();

// ---- per frame (frame thread, under the render lock) ----
// Applies the edits made in watch windows and copies the watched values, then
// refreshes the console rows.
void frame_step();

// ---- model queries (view and tests) ----
std::vector<int> window_keys();  // newest first
bool window_view(int key, WindowView* out);
std::vector<ConsoleRow> console_rows();
Place console_place();
void set_console_place(const Place& place);
void set_window_place(int key, const Place& place);
void set_visible(int key, bool visible);  // a window's menu item or close button
void set_all_visible(bool visible);       // the console's show all / hide all
// An edit of watch row `row` of window `key`: it reaches the watched value at
// the next frame, under the render lock. False for a row that does not exist.
bool edit_watch(int key, int row, int value);
// The value a watch row shows (the last frame's copy); false when absent.
bool watch_value(int key, int row, int* value);
// Changes since start, so that a view redraws only when something changed.
uint64_t revision();

// ---- text rules (exposed for tests) ----
// The longest prefix of `text` of at most `limit` bytes that does not split a
// Shift-JIS character.
size_t cut_length(const char* text, size_t length, size_t limit);
// A posting command's trace carries keys and tokens: everything after its
// name is masked.
std::string mask_secrets(const std::string& line);

// The harness's report: one line per window and console row.
void write_report(FILE* out);

}  // namespace debug
}  // namespace kiv
