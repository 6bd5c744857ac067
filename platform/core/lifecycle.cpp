// Library lifecycle: start parameters, initialisation, the three threads, the
// frame loop and shutdown.
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <string>

#include "automation.h"
#include "core.h"
#include "debugwin/debug.h"
#include "debugwin/tools.h"
#include "font/font.h"
#include "input/input.h"
#include "render/device.h"
#include "render/effect.h"
#include "render/render.h"
#include "sound/sound_system.h"
#include "speech/speech.h"
#include "state.h"
#include "video/video.h"
#include "window.h"
#include "window_modes.h"

namespace kiv {

LibState* g_state = nullptr;
std::atomic<int> g_system_end{0};

namespace {

void init_error(const char* text) { message_box(text, "initialize error", kKivMbOk); }

void program_folder_of(const void* instance, char* out, size_t size) {
  // The instance names the program folder; without one it is the folder of
  // the running executable.
  std::string folder;
  if (instance) {
    folder = static_cast<const char*>(instance);
  } else {
    char exe[PATH_MAX];
    const ssize_t n = readlink("/proc/self/exe", exe, sizeof(exe) - 1);
    if (n > 0) {
      exe[n] = 0;
      folder = exe;
      const size_t slash = folder.rfind('/');
      folder = slash == 0 ? "/" : folder.substr(0, slash);
    }
  }
  while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
  std::snprintf(out, size, "%s", folder.c_str());
}

// Waits for a thread to end while the window thread keeps answering
// messages. Threads are asked to stop, never killed: one that does not stop
// is reported and, after a long grace, left running with its memory kept.
void stop_thread(ThreadSlot& slot, int stop_message) {
  if (!slot.thread.joinable()) return;
  Message stop;
  stop.id = stop_message;
  slot.queue.post(std::move(stop));
  int steps = 0;
  while (!slot.finished) {
    process_window_queue();
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    // A box the thread opened just before shutdown began (the window thread
    // ended those open then).
    if (++steps % 20 == 0) end_open_boxes();
    if (steps == 100) std::fprintf(stderr, "Kiv: a thread has not stopped after 1 s; still waiting\n");
    if (steps == 3000) {
      std::fprintf(stderr, "Kiv: a thread did not stop; leaving it\n");
      slot.thread.detach();
      g_state->threads_abandoned = true;
      return;
    }
  }
  slot.thread.join();
}

void work_main() {
  LibState* s = g_state;
  setpriority(PRIO_PROCESS, static_cast<id_t>(syscall(SYS_gettid)), 1);
  s->work.started = true;
  for (;;) {
    Message m;
    s->work.queue.wait_pop(m);
    if (m.id == kWorkStop) break;
    // Once shutdown has begun, queued callbacks are dropped.
    if (m.id == kWorkCall && m.wparam && !g_system_end)
      reinterpret_cast<KivCallProc>(m.wparam)(static_cast<int>(m.lparam));
  }
  s->work.queue.close();
  s->work.finished = true;
}

// Window, device and mode changes: the work thread is held off by the render
// lock while the window thread does the change.
void window_request(const std::function<int()>& change) {
  render_lock_acquire();
  send_to_window(change);
  render_lock_release();
}

// While unpaced, the window is shown at most this often.
constexpr uint32_t kSkipPresentMs = 16;

// Frames that may answer a press at once, until one shows something new.
constexpr int kAnswerFrames = 3;

// The frame rate of frames in which no task asked for one.
constexpr int kDefaultFrameRate = 60;

// Start-up frames: the root task starts in the first, the script in the
// second, and a script that shows its first picture with `run` (which
// yields) draws its first text in the third.
constexpr int kStartFrames = 3;

// True when the command line holds `word` (case-sensitive, possibly glued to
// other text), as the host reads its switches.
bool names_switch(const char* command_line, const char* word) {
  return command_line && std::strstr(command_line, word) != nullptr;
}

// Returns false when the loop must end.
bool drain_frame_queue() {
  LibState* s = g_state;
  Message m;
  std::vector<Message> deferred;
  bool keep_running = true;
  while (s->frame.queue.try_pop(m)) {
    switch (m.id) {
      case kFrameStop:
        keep_running = false;
        break;
      case kFrameInputEvent:
        input_apply_code(static_cast<uint32_t>(m.wparam), m.lparam);
        break;
      case kFrameMode:
        // While a box is open the window thread is busy with it: ask later.
        if (modal_open()) {
          deferred.push_back(std::move(m));
        } else if (s->window_changes_enabled && !(s->params.window_options & kKivWindowFixedMode)) {
          const int full = static_cast<int>(m.wparam);
          window_request([full] { return window_set_full_screen(full); });
        }
        break;
      case kFrameDevice:
        render_restore();
        break;
      case kFrameSize:
      case kFrameAspect:
        if (modal_open()) {
          deferred.push_back(std::move(m));
        } else if (m.id == kFrameSize) {
          const int w = static_cast<int>(m.wparam), h = static_cast<int>(m.lparam);
          window_request([w, h] { return window_set_client_size(w, h); });
        } else {
          const int aspect = static_cast<int>(m.wparam);
          window_request([aspect] { return window_set_aspect(aspect); });
        }
        break;
      default:
        break;
    }
    if (!keep_running) break;
  }
  for (auto& d : deferred) s->frame.queue.post(std::move(d));
  return keep_running;
}

void frame_main() {
  LibState* s = g_state;
  s->frame.started = true;
  const bool device_ok = s->device->begin_thread();
  if (!device_ok) std::fprintf(stderr, "Kiv: the render device could not start on the frame thread\n");
  if (!s->params.start_proc || !s->params.start_proc()) {
    KivEnd();
    // Keep answering until shutdown stops this thread.
    Message m;
    for (;;) {
      s->frame.queue.wait_pop(m);
      if (m.id == kFrameStop) break;
    }
  } else {
    // Start-up frames are not held to the frame rate on the real clock:
    // nothing moves on the screen yet, and the player waits for the first
    // picture. Each is composed and shown as soon as it is ready. Virtual
    // clocks keep their steps.
    int start_frames = clock_is_fixed() ? 0 : kStartFrames;
    uint32_t last_pacing = clock_now();
    uint32_t last_present = last_pacing - kSkipPresentMs;
    // When new pixels last went to the screen, and how many more frames
    // answer a press that cut a pause short: the answer may take a frame or
    // two (a click ends a wait, the script then draws), and each of them
    // runs at once until one shows something new.
    uint32_t last_shown = last_present;
    int answering = 0;
    for (;;) {
      clock_advance_frame();
      frame_clock_set(clock_now());
      ++s->frames;
      automation_frame_begin(s->frames);
      input_update();
      automation_frame_input(s->frames);
      const bool may_run = (s->active && !s->minimised) || (s->params.system_flags & kKivFlagRunInactive);
      const bool tasks_run = may_run && !g_system_end;
      if (tasks_run) {
        render_lock_acquire();
        if (s->params.debug) {
          debug::frame_step();  // watch edits land before the script runs
          debug::tools_frame();
        }
        tasks_run_pass();
        ++s->task_passes;
        render_lock_release();
      }
      // A rate of 0 (the game sets it while a skip moves its script on) has
      // no pause at all on the real clock; the unlimited rate (-1) pauses a
      // millisecond. With either, every frame is composed but shown at most
      // once per display refresh. The game's rate is what its tasks asked
      // for: in a frame in which they did not run (an inactive window,
      // shutting down) nothing is hurried and the loop keeps the default
      // rate. A virtual clock still moves on by its sleeps.
      int rate = s->params.frame_rate;
      if (rate <= 0 && !tasks_run) rate = kDefaultFrameRate;
      const bool unpaced = rate <= 0;
      const bool no_pause = rate == 0;
      // A press during the pause ends it: the frame's picture is left for
      // the next frame, which takes the press at once. That frame is shown
      // as soon as it is composed, one display refresh after the last new
      // picture at the earliest.
      const uint32_t now = clock_now();
      bool woken = false;
      if (start_frames > 0) {
        --start_frames;
      } else if (!no_pause || clock_is_fixed()) {
        const uint32_t fps = rate == 0 ? 0xFFFFFFFFu : static_cast<uint32_t>(rate);
        const uint32_t pause = pacing_sleep_ms(s->params.pacing_mode, fps, now - last_pacing);
        if (answering) {
          const uint32_t since_shown = now - last_shown;
          clock_sleep(since_shown >= kSkipPresentMs ? 0 : std::min(pause, kSkipPresentMs - since_shown));
        } else {
          woken = frame_pause(pause);
        }
        if (!s->first_paced_frame && !clock_is_fixed()) s->first_paced_frame = s->frames;
      }
      if (woken)
        answering = kAnswerFrames;
      else if (answering > 0)
        --answering;
      last_pacing = clock_now();
      const bool present = !woken && (!unpaced || last_pacing - last_present >= kSkipPresentMs);
      if (present) {
        last_present = last_pacing;
        ++s->presents;
      }
      bool shown_new = false;
      if (device_ok && !woken) render_pass(present, &shown_new);
      if (shown_new) {
        last_shown = last_pacing;
        answering = 0;
      }
      automation_frame_end(s->frames);
      input_frame_end();
      if (!drain_frame_queue()) break;
      // Shutting down: no more tasks run; wait for the stop without spinning
      // (the fixed clock never sleeps).
      if (g_system_end) s->frame.queue.wait_any(std::chrono::milliseconds(5));
    }
  }
  // The loop never leaves the lock taken: release procedures may wait on it.
  render_lock_release();
  if (s->params.debug) {
    // A debug tool still open ends first: it puts the camera back.
    render_lock_acquire();
    debug::tools_close();
    render_lock_release();
  }
  if (s->params.end_proc) s->params.end_proc(tasks_first_data());
  if (device_ok) s->device->end_thread();
  s->frame.queue.close();
  s->frame.finished = true;
}

// Dispatches window messages until `done` holds. The threads it waits for
// start within a fraction of a millisecond: a coarse step would only delay
// the first frame.
template <typename Pred>
void wait_dispatching(Pred done) {
  while (!done()) {
    process_window_queue();
    std::this_thread::sleep_for(std::chrono::microseconds(100));
  }
}

}  // namespace

void shutdown_on_window_thread() {
  LibState* s = g_state;
  if (!s || s->shutting_down.exchange(true)) return;
  g_system_end = 1;
  // A box of the game's threads (a script's message, a save that failed)
  // holds its thread: it ends unanswered, so that the thread stops and the
  // player's data is written by the release procedures.
  end_open_boxes();
  stop_thread(s->work, kWorkStop);
  stop_thread(s->frame, kFrameStop);
  if (s->window) SDL_HideWindow(s->window);
  automation_finish(s->frames, s->task_passes);
  s->quit = true;
}

}  // namespace kiv

using namespace kiv;

extern "C" KivSystemParameters* KivDefaultCreate(KivSystemParameters* p) {
  if (!p) return p;
  std::memset(p, 0, sizeof(*p));
  p->title = "WindowTitle";
  p->class_name = "CLASS";
  p->window_style = 0x02CF0000;
  p->frame_rate = 60;
  p->client_width = p->screen_width = 960;
  p->client_height = p->screen_height = 600;
  int centre[2] = {0, 0};
  KivWindowGetPosCenter(centre, 960, 600);
  p->x = centre[0];
  p->y = centre[1];
  p->texture_capacity = 256;
  p->reserved_count = 512;
  p->random_size = 2048;
  p->system_flags = 0x441B;
  p->pacing_mode = 2;
  p->aspect_mode = 1;
  p->video_option = 1;
  return p;
}

extern "C" int KivInit(KivSystemParameters* params) {
  if (!params || params->client_width == 0 || params->client_height == 0) return 0;
  if (g_state) return 0;
  compose_cache_prepare();
  // The face of the default font type, looked up while the window opens.
  faces_prefetch(0);
  if (!video_init()) {
    message_box("システムの初期化時に問題が生じました。", "警告", kKivMbOk | kKivMbIconWarning);
    return 0;
  }
  g_system_end = 0;
  automation_load();
  speech_start();
  KivUpdateTime();

  // A position off every display becomes the centred one.
  int vx = 0, vy = 0, vw = 0, vh = 0;
  if (virtual_screen(&vx, &vy, &vw, &vh) &&
      (params->x < vx || params->y < vy || params->x > vx + vw || params->y > vy + vh)) {
    int centre[2];
    KivWindowGetPosCenter(centre, params->client_width, params->client_height);
    params->x = centre[0];
    params->y = centre[1];
  }

  char title[1024];
  sjis_to_utf8(params->title, title, sizeof(title));
  uint32_t flags = SDL_WINDOW_RESIZABLE | SDL_WINDOW_ALLOW_HIGHDPI;
  flags |= (params->window_options & kKivWindowHidden) ? SDL_WINDOW_HIDDEN : SDL_WINDOW_SHOWN;
  SDL_Window* window = nullptr;
  bool gl_window = false;
  // OpenGL on a software rasteriser is slower than the software device and
  // takes more memory: without an explicit /DX the software device draws.
  const bool forced_gl = (params->system_flags & kKivFlag3D) && names_switch(params->command_line, "/DX");
  const char* software_gl = nullptr;
  if ((params->system_flags & kKivFlag3D) && !forced_gl) software_gl = gl_surely_software();
  // The software device's back buffer, made while the window opens.
  if (!(params->system_flags & kKivFlag3D) || software_gl)
    screen_buffers_prepare(
        static_cast<size_t>(params->screen_width) * static_cast<size_t>(params->screen_height), 1);
  if ((params->system_flags & kKivFlag3D) && !software_gl) {
    window = SDL_CreateWindow(title, params->x, params->y, params->client_width, params->client_height,
                              flags | SDL_WINDOW_OPENGL);
    gl_window = window != nullptr;
  }
  if (!window)
    window =
        SDL_CreateWindow(title, params->x, params->y, params->client_width, params->client_height, flags);
  if (!window) {
    message_box("システムの初期化時に問題が生じました。", "警告", kKivMbOk | kKivMbIconWarning);
    return 0;
  }

  LibState* s = new LibState();
  g_state = s;
  memory_begin();
  s->params = *params;
  s->window = window;
  s->gl_window = gl_window;
  window_modes_start();
  s->wake_event = SDL_RegisterEvents(1);
  if (!s->params.start_proc) {
    init_error("first func error");
    return 0;
  }
  s->clear_colour = 0xFF000000;
  program_folder_of(s->params.instance, s->program_folder, sizeof(s->program_folder));
  if (s->params.debug) log_open(s->params.write_folder ? s->params.write_folder : s->program_folder);
  if (!memory_pool_create()) {
    init_error("メモリ確保に失敗。\n0x00");
    return 0;
  }

  std::string renderer;
  if ((s->params.system_flags & kKivFlag3D) && !software_gl) {
    s->device = create_gl_device(window, s->params);
    renderer = gl_renderer(s->device);
    if (s->device && !forced_gl && software_rasteriser(renderer.c_str())) {
      delete s->device;
      s->device = nullptr;
      software_gl = renderer.c_str();
    }
  }
  if (software_gl) {
    std::fprintf(stderr,
                 "Kiv: OpenGL here is a software rasteriser (%s): drawing with the software device (/DX "
                 "forces OpenGL)\n",
                 software_gl);
    debug_out("DIB mode");
    s->params.system_flags &= ~kKivFlag3D;
    s->device = create_soft_device(window, s->params);
    if (!s->device) {
      init_error("システムの初期化に失敗。\n0x02");
      return 0;
    }
  } else if (s->params.system_flags & kKivFlag3D) {
    if (s->device) {
      debug_out("Direct3D mode -> OK");
    } else {
      debug_out("DIB mode");
      s->params.system_flags &= ~kKivFlag3D;
      s->device = create_soft_device(window, s->params);
      if (!s->device) {
        init_error("システムの初期化に失敗。\n0x01");
        return 0;
      }
      message_box(
          "お使いのグラフィックカードが DirectX9.0c "
          "に対応しておりません。\nその為、本ソフトを DIB "
          "モードで起動することにいたします。\nこの場合大変申し訳ありませんが、通常モードと同じ動作を保証する"
          "事が出来"
          "ません。\nご了承下さい。",
          "警告", kKivMbOk | kKivMbIconWarning);
    }
  } else {
    s->device = create_soft_device(window, s->params);
    if (!s->device) {
      init_error("システムの初期化に失敗。\n0x02");
      return 0;
    }
  }

  if (!render_create(s->device, s->params.texture_capacity)) {
    init_error(s->device->is_3d() ? "システムの初期化に失敗。\n0x04" : "システムの初期化に失敗。\n0x05");
    return 0;
  }
  if (!effect_create()) {
    init_error("エフェクトの初期化に失敗。\n0x07");
    return 0;
  }
  input_reset_words();
  input_create();
  font_create();
  if (!tasks_create()) {
    init_error("システムの初期化に失敗。\n0x06");
    return 0;
  }
  if (!sound_create(s->params.system_flags)) {
    message_box("サウンドの初期化に失敗。", "Sound Initialize Error", kKivMbOk | kKivMbIconWarning);
    init_error("サウンドの初期化に失敗\nスピーカー等の再生環境を確認してください。\n0x09");
    return 0;
  }
  const uint32_t seed = automation_active() ? automation_seed() : static_cast<uint32_t>(std::time(nullptr));
  if (!random_create(s->params.random_size, seed)) {
    init_error("システムの初期化に失敗。\n0x0A");
    return 0;
  }
  s->window_changes_enabled = 1;
  // The screen saver may start only when the game lets it (SDL keeps it off
  // otherwise).
  if (s->params.system_flags & kKivFlagScreenSaver)
    SDL_EnableScreenSaver();
  else
    SDL_DisableScreenSaver();
  if (!files_create()) {
    init_error("メモリ確保に失敗。\n0x00");
    return 0;
  }
  if (s->params.debug) {
    KivDebugPrintf(0, "system", "ライブラリ初期化->OK");
    KivDebugPrintf(0, "system", "ライブラリデバッグモード");
  }

  s->active = (s->params.window_options & kKivWindowHidden) ? 0 : 1;
  int dw = 0, dh = 0;
  if (desktop_size(&dw, &dh) && (s->params.client_width >= dw || s->params.client_height >= dh))
    s->params.full_screen = 1;
  return 1;
}

extern "C" int KivRun(void) {
  LibState* s = g_state;
  if (!s) return -1;
  try {
    s->work.thread = std::thread(work_main);
  } catch (...) {
    message_box("スレッドの作成に失敗しました。[0x0A]", "実行エラー", kKivMbOk);
    return -1;
  }
  wait_dispatching([s] { return s->work.started.load(); });
  // Running before the frame thread starts: its first task pass may already
  // ask for a window mode (the saved full screen), and a request made while
  // not running is dropped. The start-up's own request is queued first.
  s->running = 1;
  if (s->params.full_screen) {
    s->params.full_screen = 0;
    KivWindowChangeMode(1);
  }
  try {
    s->frame.thread = std::thread(frame_main);
  } catch (...) {
    message_box("スレッドの作成に失敗しました。[0x0B]", "実行エラー", kKivMbOk);
    s->running = 0;
    shutdown_on_window_thread();
    return -1;
  }
  wait_dispatching([s] { return s->frame.started.load(); });
  // From here a termination request ends the game the usual way; one that
  // came earlier (during the first-start question, say) does so now.
  termination_library_alive(true);
  if (termination_requested()) KivEnd();
  // Without a display (the dummy driver) SDL can only poll for events, so
  // the loop sleeps on its own queue instead and looks at SDL now and then.
  const char* driver = SDL_GetCurrentVideoDriver();
  const bool headless =
      driver && (std::strcmp(driver, "dummy") == 0 || std::strcmp(driver, "offscreen") == 0);
  const bool own_wait = !headless && x11_wait_start(s->window);
  while (!s->quit) {
    SDL_Event event;
    if (headless) {
      s->window_queue.wait_any(std::chrono::milliseconds(50));
      while (!s->quit && SDL_PollEvent(&event)) handle_window_event(event);
    } else if (own_wait) {
      while (!s->quit && SDL_PollEvent(&event)) handle_window_event(event);
      process_window_queue();
      if (s->quit) break;
      // A pad is read when SDL pumps events: poll for it the way SDL's own
      // wait does.
      x11_wait(SDL_NumJoysticks() > 0 ? 1 : 1000);
      continue;
    } else if (SDL_WaitEventTimeout(&event, 1000)) {
      handle_window_event(event);
    }
    process_window_queue();
  }
  x11_wait_stop();
  s->window_queue.close();
  return 0;
}

extern "C" void KivEnd(void) {
  if (g_system_end.exchange(1)) return;
  // Asked from any thread, the shutdown runs on the window thread; the caller
  // returns at once, so a task or a work callback never waits on itself.
  Message m;
  m.id = kWindowShutdown;
  post_to_window(std::move(m));
}

extern "C" int KivUninit(void) {
  LibState* s = g_state;
  if (!s) return 0;
  termination_library_alive(false);
  s->running = 0;
  if (s->threads_abandoned) {
    // A thread still runs and may touch the state: keep everything it uses.
    return 1;
  }
  tasks_destroy();
  files_destroy();
  random_destroy();
  video_destroy();  // its players feed the sound engine
  sound_destroy();
  speech_release();
  font_destroy();
  input_destroy();
  render_destroy();
  delete s->device;
  s->device = nullptr;
  screen_buffers_release();
  if (s->window) SDL_DestroyWindow(s->window);
  s->window = nullptr;
  memory_end(s->params.debug != 0, 0);
  log_close();
  delete s;
  g_state = nullptr;
  video_quit();
  return 1;
}

extern "C" int IsSystemEnd(void) { return g_system_end.load(); }

extern "C" int KivAttachProcess(KivCallProc proc, int argument) {
  if (!g_state || g_state->window_queue.closed()) return 0;
  Message m;
  m.id = kWindowCall;
  m.wparam = reinterpret_cast<uintptr_t>(proc);
  m.lparam = argument;
  return post_to_window(std::move(m)) ? 1 : 0;
}

extern "C" int KivAttachWorkProcess(KivCallProc proc, int argument) {
  if (!g_state || g_system_end || g_state->work.finished) return 0;
  Message m;
  m.id = kWorkCall;
  m.wparam = reinterpret_cast<uintptr_t>(proc);
  m.lparam = argument;
  return g_state->work.queue.post(std::move(m)) ? 1 : 0;
}

extern "C" void* KivGetInstanceHandle(void) { return g_state ? g_state->params.instance : nullptr; }
extern "C" void* KivGetWindowHandle(void) { return g_state ? g_state->window : nullptr; }
extern "C" char* KivGetCmdLine(void) {
  return g_state ? const_cast<char*>(g_state->params.command_line) : nullptr;
}
extern "C" const char* KivGetFilePath(void) { return g_state ? g_state->program_folder : ""; }
extern "C" void KivGetSystemParameters(KivSystemParameters* out) {
  if (out && g_state) *out = g_state->params;
}
extern "C" int KivDebugIs(void) { return g_state ? g_state->params.debug : 0; }
extern "C" int Kiv3DIs(void) { return g_state && (g_state->params.system_flags & kKivFlag3D) ? 1 : 0; }
extern "C" void* KivGetCore(void) { return g_state && g_state->device ? g_state->device->core() : nullptr; }
extern "C" int IsMovie(void) { return g_state ? g_state->movie.load() : 0; }
extern "C" int IsActive(void) { return g_state && !g_state->minimised ? g_state->active.load() : 0; }
extern "C" int KivCheckWindowMode(void) { return g_state ? g_state->params.full_screen : 0; }
extern "C" int KivCheckAspectMode(void) { return g_state ? g_state->params.aspect_mode : 0; }

extern "C" int KivWindowChangeMode(int full_screen) {
  if (!g_state || !g_state->running || g_system_end) return 0;
  Message m;
  m.id = kFrameMode;
  m.wparam = full_screen ? 1 : 0;
  return g_state->frame.queue.post(std::move(m)) ? 1 : 0;
}
