// The window thread's side of the platform: SDL video, events, message boxes.
#pragma once

#include <SDL.h>

#include <cstdint>

namespace kiv {

// Xlib compiles the locale's compose table (thousands of lines, several
// milliseconds) whenever an input method opens, as the window's does while
// it is made, unless it finds a compiled copy: in ~/.compose-cache when that
// folder exists, else in the folder XCOMPOSECACHE names. Without either,
// XCOMPOSECACHE is set to rovel/compose in the user's cache folder
// ($XDG_CACHE_HOME, else ~/.cache), made if need be, so that every start
// after the first finds the table compiled. Once a process, on the first
// call: make that before any thread starts, since it changes the
// environment (KivInit does, and so does the first video_init()).
void compose_cache_prepare();
// Lets compose_cache_prepare() look again (tests).
void compose_cache_forget();
// Starts SDL video on first use (main thread only).
bool video_init();
void video_quit();
// Bounds of the primary display; false when video cannot start.
bool desktop_size(int* width, int* height);
// The union of all displays.
bool virtual_screen(int* x, int* y, int* width, int* height);

// Handles one SDL event as the window procedure does. Scripted input from the
// automation harness comes through here too.
void handle_window_event(const SDL_Event& event);
// Runs every queued window-thread message.
void process_window_queue();
// Changes between window and full screen on the window thread.
int window_set_full_screen(int full_screen);

// Message box with a Shift-JIS text and caption; returns the answer.
int message_box(const char* text, const char* caption, unsigned style);

// The shutdown sequence (lifecycle.cpp): stops the threads, hides the window.
void shutdown_on_window_thread();

// The window thread's own wait on X11 (x11_wake.cpp): on the display
// connection and on a wake-up that other threads' use of the connection
// cannot swallow. Start returns false on other video drivers.
bool x11_wait_start(SDL_Window* window);
// True when X input or a wake-up ended the wait before the timeout.
bool x11_wait(int timeout_ms);
// Any thread: ends the wait.
void x11_wake();
// The frame thread, after a present: wakes the window thread when the
// present left events in Xlib's queue.
void x11_check_queue();
void x11_wait_stop();

// True while a modal box is open (on any thread).
bool modal_open();
// Ends every open box without an answer (its caller takes the cautious one):
// shutting down, nobody is left to answer a game thread's box.
void end_open_boxes();

// Termination requests (termination.cpp). The handlers are set before SDL
// starts, so that SDL keeps its own out of the way.
void termination_watch_start();
// The thread that acts on a request; one that came before it runs waits in
// the pipe. It starts after SDL's video start: while the process has a
// single thread, stdio takes no locks, and the input method's set-up, which
// reads the locale's compose table a character at a time, runs faster.
void termination_watcher_run();
bool termination_requested();
// Whether KivEnd may be called for a request (from KivRun to KivUninit).
void termination_library_alive(bool alive);
// Ends the forked copies of the process that SDL shows boxes from; only
// while a box is open.
void end_box_copies();

}  // namespace kiv
