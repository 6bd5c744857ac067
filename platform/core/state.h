// The library state: one record for the whole library, from KivInit to
// KivUninit.
#pragma once

#include <atomic>
#include <cstdint>
#include <thread>

#include "core.h"
#include "msg_queue.h"

struct SDL_Window;

namespace kiv {

class RenderDevice;

// Messages to the frame thread.
enum FrameMessage : int {
  kFrameStop = 1,
  kFrameMode,        // wparam: 1 full screen, 0 window
  kFrameDevice,      // the device reported a loss
  kFrameSize,        // wparam x lparam: new client size
  kFrameAspect,      // wparam: aspect mode
  kFrameInputEvent,  // wparam: event flag bits
};

// Messages to the work thread.
enum WorkMessage : int {
  kWorkStop = 1,
  kWorkCall,  // wparam: KivCallProc, lparam: its argument
};

// Messages to the window thread.
enum WindowMessage : int {
  kWindowShutdown = 1,
  kWindowCall,    // wparam: KivCallProc, lparam: its argument
  kWindowInvoke,  // run `call` and answer through `done`
};

struct ThreadSlot {
  std::thread thread;
  MsgQueue queue;
  std::atomic<bool> started{false};
  std::atomic<bool> finished{false};
};

struct LibState {
  KivSystemParameters params{};  // the live copy
  SDL_Window* window = nullptr;
  RenderDevice* device = nullptr;
  bool gl_window = false;
  std::atomic<int> running{0};
  std::atomic<int> active{0};
  std::atomic<int> minimised{0};
  std::atomic<int> movie{0};
  std::atomic<int> window_changes_enabled{0};
  uint32_t clear_colour = 0xFF000000;
  char program_folder[260] = {};
  int client_origin_x = 0;
  int client_origin_y = 0;
  ThreadSlot frame;
  ThreadSlot work;
  MsgQueue window_queue;
  uint32_t wake_event = 0;  // SDL user event that wakes the window loop
  std::atomic<bool> shutting_down{false};
  bool quit = false;               // the window is gone: KivRun returns
  bool threads_abandoned = false;  // a thread would not stop: keep its memory
  uint32_t frames = 0;
  uint32_t task_passes = 0;
  uint32_t presents = 0;           // frames allowed to show the window
  uint32_t first_paced_frame = 0;  // the first frame held to the rate on the real clock
};

extern LibState* g_state;
extern std::atomic<int> g_system_end;

// Window thread helpers (window.cpp).
bool post_to_window(Message message);
// Runs `call` on the window thread and returns its result; from the window
// thread itself it runs at once.
int send_to_window(std::function<int()> call);
bool on_window_thread();

}  // namespace kiv
