// Internal interfaces between the pieces of the platform core.
#pragma once

#include <cstdint>

#include "kiv.h"

namespace kiv {

// ---- memory (memory.cpp) ----
constexpr int kMemoryPoolSize = 0x2000001;
// Counting is active between memory_begin() and memory_end(): outside that
// window allocations work but are not counted.
void memory_begin();
// Releases the work buffer. In debug mode writes the leak line for every
// allocation still outstanding beyond `expected_live` (the library's own).
void memory_end(bool debug, int expected_live);
bool memory_pool_create();
int memory_live_count();
// Reads `size` bytes from `fd` into the work buffer, but only when they fit
// below `limit` (and the buffer); returns the buffer or null.
void* memory_pool_read(int fd, int64_t size, int64_t limit);

// ---- tasks (tasks.cpp) ----
constexpr int kTaskTableSize = 512;
bool tasks_create();
// One scheduler pass over the top-level list.
void tasks_run_pass();
// Shutdown: every task ends, release procedures run children first, then the
// table and the root are freed.
void tasks_destroy();
// Data of the first top-level task, or null (for the end procedure).
void* tasks_first_data();
int tasks_live_count();
// A debug tool: an exclusive task linked first under the root, so that every
// game task pauses while it runs. The end procedure and KivTaskReset still
// see the game's own first task, the one after it.
KivTask* tasks_create_tool(KivTaskProc proc, KivTaskProc release, int size, void** out_data,
                           const char* name);
// Ends a live task at once, its release procedure included.
void tasks_end_now(KivTask* task);

// ---- frame clock and time (clock.cpp) ----
// Milliseconds of the monotonic clock, or of the fixed automation clock.
uint32_t clock_now();
void clock_sleep(uint32_t ms);
// Fixed clock: every frame advances the time by `step` ms and sleeping returns
// at once. step 0 switches back to the real clock.
void clock_set_fixed(uint32_t step, uint32_t start);
// Simulated clock: time stands still except that sleeping advances it, so
// pacing decides the frame rate exactly as it would in real time.
void clock_set_simulated(uint32_t start);
bool clock_is_fixed();
void clock_advance_frame();
void frame_clock_set(uint32_t t);
// Sleep before rendering for one frame, from the pacing mode, the frame rate
// and the time since the previous pacing step.
uint32_t pacing_sleep_ms(int mode, uint32_t fps, uint32_t elapsed);
// The frame loop's pause: as clock_sleep, but on the real clock a press (a
// key, a button, a touch) cuts it short. True when one did.
bool frame_pause(uint32_t ms);
// Any thread: the player pressed something; a pause running ends now, and
// the next one does not start.
void frame_wake();

// ---- random table (random.cpp) ----
bool random_create(int size, uint32_t seed);
void random_destroy();

// ---- render lock (render_lock.cpp) ----
// Blocking acquire for the frame loop and the work loop; a thread that
// already holds the lock gets it again at once.
void render_lock_acquire();
// Non-blocking acquire for the render pass; false means skip the frame.
bool render_lock_try();
void render_lock_release();
bool render_lock_held();

// ---- logs (log.cpp) ----
bool log_open(const char* write_folder);
void log_close();
void log_line(const char* text);   // appends a line to log.txt (debug mode)
void debug_out(const char* text);  // stderr in debug mode

// ---- files (files/) ----
// The list of system paths, from KivInit to KivUninit.
bool files_create();
void files_destroy();

// ---- Shift-JIS text (sjis.cpp) ----
// Converts game text (code page 932) to UTF-8; bytes that do not convert are
// kept as they are.
const char* sjis_to_utf8(const char* text, char* out, int size);

}  // namespace kiv
