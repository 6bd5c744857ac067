#include "window.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "automation.h"
#include "core.h"
#include "debugwin/view.h"
#include "input/input.h"
#include "render/device.h"
#include "render/effect.h"
#include "sound/sound_system.h"
#include "speech/speech.h"
#include "state.h"
#include "window_modes.h"

namespace kiv {
namespace {

bool g_video_started = false;
std::thread::id g_window_thread;
std::atomic<int> g_modal{0};
// Counts the times every open box was ended: a box open across a change
// was taken away, not answered.
std::atomic<int> g_boxes_ended{0};

std::string utf8(const char* sjis) {
  if (!sjis) return {};
  std::vector<char> buffer(std::strlen(sjis) * 3 + 1);
  return sjis_to_utf8(sjis, buffer.data(), static_cast<int>(buffer.size()));
}

// Under the automation harness a box that waits for a person says so, so
// that a test knows it is open.
void announce_box(const std::string& title, const std::string& text) {
  if (!std::getenv("KIV_AUTOMATION")) return;
  std::fprintf(stderr, "[message box open] %s: %s\n", title.c_str(), text.c_str());
  std::fflush(stderr);
}

// Answers of the message-box stand-in (KIV_MSGBOX=yes,no,...): taken in
// order, the last one repeats; "open" shows that box for real. Runs without a
// display and without a person.
bool scripted_answer(unsigned style, int* answer) {
  static std::mutex mutex;
  static size_t position = 0;
  const char* setting = std::getenv("KIV_MSGBOX");
  if (!setting || !*setting) return false;
  std::lock_guard<std::mutex> lock(mutex);
  std::vector<std::string> answers;
  std::string current;
  for (const char* p = setting;; ++p) {
    if (*p == ',' || *p == 0) {
      answers.push_back(current);
      current.clear();
      if (*p == 0) break;
    } else {
      current += *p;
    }
  }
  const std::string& word = answers[std::min(position, answers.size() - 1)];
  ++position;
  if (word == "open") return false;
  if ((style & 0xF) == kKivMbYesNo)
    *answer = word == "yes" ? kKivIdYes : kKivIdNo;
  else
    *answer = kKivIdOk;
  return true;
}

// Every real box goes through here. Once the game is asked to end, no box
// opens, and one that was open has its answer taken away (-1). Once the game
// shuts down, the game's threads open none either: the window thread's boxes
// (a configuration that could not be saved) still tell the player.
int show_box(const SDL_MessageBoxData& data, int* answer) {
  termination_watch_start();
  termination_watcher_run();
  *answer = -1;
  if (termination_requested()) return 0;
  if (g_system_end && !on_window_thread()) return 0;
  const int ended_before = g_boxes_ended.load();
  ++g_modal;
  const int shown = SDL_ShowMessageBox(&data, answer);
  --g_modal;
  if (termination_requested() || g_boxes_ended.load() != ended_before) *answer = -1;
  return shown;
}

void post_input_event(uint32_t flags) {
  if (!g_state) return;
  Message m;
  m.id = kFrameInputEvent;
  m.wparam = flags;
  g_state->frame.queue.post(std::move(m));
}

void ask_close() {
  if (!g_state || g_system_end) return;
  // The cursor stays visible while the question is open.
  cursor_pin(true);
  const int answer =
      message_box("本当に終了しますか？", g_state->params.title, kKivMbYesNo | kKivMbIconQuestion);
  cursor_pin(false);
  if (answer == kKivIdYes) KivEnd();
}

// Alt+0: the window back to the screen's own size (1280 x 720 for most
// games), which no drag can hit exactly. Window mode only; a maximised
// window is restored first.
void native_size() {
  LibState* s = g_state;
  if (!s || !s->window || !s->window_changes_enabled) return;
  if (SDL_GetWindowFlags(s->window) & SDL_WINDOW_MAXIMIZED) SDL_RestoreWindow(s->window);
  KivChangeWindowSize(s->params.screen_width, s->params.screen_height);
}

}  // namespace

namespace {
bool g_compose_prepared = false;  // set before any thread starts: unguarded
}  // namespace

void compose_cache_forget() { g_compose_prepared = false; }

void compose_cache_prepare() {
  if (g_compose_prepared) return;
  g_compose_prepared = true;
  if (std::getenv("XCOMPOSECACHE")) return;
  const char* home = std::getenv("HOME");
  const bool have_home = home && home[0] == '/';
  struct stat st {};
  if (have_home && stat((std::string(home) + "/.compose-cache").c_str(), &st) == 0 && S_ISDIR(st.st_mode)) return;
  const char* xdg = std::getenv("XDG_CACHE_HOME");
  std::string dir;
  if (xdg && xdg[0] == '/')
    dir = xdg;
  else if (have_home)
    dir = std::string(home) + "/.cache";
  else
    return;
  for (const char* part : {"", "/rovel", "/rovel/compose"}) {
    const std::string path = dir + part;
    if (mkdir(path.c_str(), 0700) != 0 && errno != EEXIST) return;
  }
  dir += "/rovel/compose";
  if (stat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return;
  setenv("XCOMPOSECACHE", dir.c_str(), 0);
}

bool video_init() {
  if (g_video_started) return true;
  compose_cache_prepare();
  termination_watch_start();
  SDL_SetHint(SDL_HINT_QUIT_ON_LAST_WINDOW_CLOSE, "0");
  SDL_SetHint(SDL_HINT_VIDEO_MINIMIZE_ON_FOCUS_LOSS, "0");
  const bool started = SDL_InitSubSystem(SDL_INIT_VIDEO | SDL_INIT_EVENTS) == 0;
  termination_watcher_run();
  if (!started) return false;
  g_video_started = true;
  g_window_thread = std::this_thread::get_id();
  return true;
}

void video_quit() {
  if (!g_video_started) return;
  SDL_QuitSubSystem(SDL_INIT_VIDEO | SDL_INIT_EVENTS);
  g_video_started = false;
}

bool desktop_size(int* width, int* height) {
  SDL_Rect r;
  if (!video_init() || SDL_GetDisplayBounds(0, &r) != 0) return false;
  *width = r.w;
  *height = r.h;
  return true;
}

bool virtual_screen(int* x, int* y, int* width, int* height) {
  if (!video_init()) return false;
  const int n = SDL_GetNumVideoDisplays();
  if (n < 1) return false;
  SDL_Rect all;
  SDL_GetDisplayBounds(0, &all);
  for (int i = 1; i < n; ++i) {
    SDL_Rect r;
    if (SDL_GetDisplayBounds(i, &r) == 0) SDL_UnionRect(&all, &r, &all);
  }
  *x = all.x;
  *y = all.y;
  *width = all.w;
  *height = all.h;
  return true;
}

bool on_window_thread() { return std::this_thread::get_id() == g_window_thread; }

bool modal_open() { return g_modal.load() != 0; }

void end_open_boxes() {
  if (!modal_open()) return;
  ++g_boxes_ended;
  end_box_copies();
}

bool post_to_window(Message message) {
  if (!g_state) return false;
  if (!g_state->window_queue.post(std::move(message))) return false;
  SDL_Event wake{};
  wake.type = g_state->wake_event;
  SDL_PushEvent(&wake);
  x11_wake();  // the window thread's own wait on X11
  return true;
}

int send_to_window(std::function<int()> call) {
  if (on_window_thread()) return call();
  Message m;
  m.id = kWindowInvoke;
  m.call = std::move(call);
  m.done = std::make_shared<Completion>();
  auto done = m.done;
  if (!post_to_window(std::move(m))) return 0;
  while (!done->wait_for(std::chrono::milliseconds(100))) {
    if (!g_state || g_state->window_queue.closed()) return 0;
  }
  return done->result();
}

void process_window_queue() {
  if (!g_state) return;
  Message m;
  while (g_state && g_state->window_queue.try_pop(m)) {
    switch (m.id) {
      case kWindowShutdown:
        shutdown_on_window_thread();
        break;
      case kWindowCall:
        if (m.wparam) reinterpret_cast<KivCallProc>(m.wparam)(static_cast<int>(m.lparam));
        break;
      case kWindowInvoke: {
        const int result = m.call ? m.call() : 0;
        if (m.done) m.done->set(result);
        break;
      }
      default:
        break;
    }
  }
}

void handle_window_event(const SDL_Event& event) {
  if (!g_state) return;
  if (event.type == g_state->wake_event) {
    process_window_queue();
    return;
  }
  if (g_state->params.debug && debug::view_event(event)) return;  // the debug windows' own
  if (automation_drops_event(&event)) return;
  if (text_entry_window_event(event)) return;
  input_window_event(event);
  switch (event.type) {
    case SDL_QUIT:
      // A termination request from the session (signal, logout): end without
      // asking, the way a closed session ends every program.
      KivEnd();
      break;
    case SDL_WINDOWEVENT:
      switch (event.window.event) {
        case SDL_WINDOWEVENT_FOCUS_GAINED:
          g_state->active = 1;
          g_state->minimised = (SDL_GetWindowFlags(g_state->window) & SDL_WINDOW_MINIMIZED) ? 1 : 0;
          break;
        case SDL_WINDOWEVENT_FOCUS_LOST:
          g_state->active = 0;
          g_state->minimised = 1;
          break;
        case SDL_WINDOWEVENT_MINIMIZED:
          g_state->minimised = 1;
          break;
        case SDL_WINDOWEVENT_RESTORED:
          g_state->minimised = 0;
          break;
        case SDL_WINDOWEVENT_MAXIMIZED:
          post_input_event(kKivEventModeToggle);
          break;
        case SDL_WINDOWEVENT_MOVED:
          g_state->client_origin_x = event.window.data1;
          g_state->client_origin_y = event.window.data2;
          if (!g_state->minimised) window_modes_moved(event.window.data1, event.window.data2);
          break;
        case SDL_WINDOWEVENT_CLOSE:
          ask_close();
          break;
        case SDL_WINDOWEVENT_EXPOSED:
          if (g_state->device) g_state->device->invalidate();
          break;
        case SDL_WINDOWEVENT_SIZE_CHANGED:
          if (g_state->device) g_state->device->invalidate();
          window_modes_size_event(event.window.data1, event.window.data2);
          break;
        default:
          break;
      }
      // Sound follows the focus: held silent while inactive unless allowed.
      sound_set_focus(g_state->active && !g_state->minimised);
      break;
    case SDL_KEYDOWN: {
      const SDL_Keycode key = event.key.keysym.sym;
      const bool alt = (event.key.keysym.mod & KMOD_ALT) != 0;
      if (alt && (key == SDLK_RETURN || key == SDLK_KP_ENTER) && !event.key.repeat)
        post_input_event(kKivEventModeToggle);
      else if (alt && key == SDLK_F4)
        ask_close();
      else if (alt && (key == SDLK_0 || key == SDLK_KP_0) && !event.key.repeat)
        native_size();
      else if (key == SDLK_v && !event.key.repeat && !(event.key.keysym.mod & (KMOD_CTRL | KMOD_ALT | KMOD_GUI)) &&
               !text_entry_open())
        speech_toggle();
      break;
    }
    default:
      break;
  }
}

int message_box(const char* text, const char* caption, unsigned style) {
  const std::string message = utf8(text);
  const std::string title = utf8(caption);
  int answer = 0;
  if (scripted_answer(style, &answer)) {
    std::fprintf(stderr, "[message box] %s: %s -> %d\n", title.c_str(), message.c_str(), answer);
    return answer;
  }
  SDL_MessageBoxButtonData yes_no[] = {
      {SDL_MESSAGEBOX_BUTTON_RETURNKEY_DEFAULT, kKivIdYes, "はい"},
      {SDL_MESSAGEBOX_BUTTON_ESCAPEKEY_DEFAULT, kKivIdNo, "いいえ"},
  };
  SDL_MessageBoxButtonData ok[] = {
      {SDL_MESSAGEBOX_BUTTON_RETURNKEY_DEFAULT | SDL_MESSAGEBOX_BUTTON_ESCAPEKEY_DEFAULT, kKivIdOk, "OK"},
  };
  const bool ask = (style & 0xF) == kKivMbYesNo;
  SDL_MessageBoxData data{};
  const unsigned icon = style & 0xF0;
  data.flags = icon == kKivMbIconWarning    ? SDL_MESSAGEBOX_WARNING
               : icon == kKivMbIconQuestion ? SDL_MESSAGEBOX_INFORMATION
                                            : SDL_MESSAGEBOX_INFORMATION;
  data.window = g_state && on_window_thread() ? g_state->window : nullptr;
  data.title = title.c_str();
  data.message = message.c_str();
  data.numbuttons = ask ? 2 : 1;
  data.buttons = ask ? yes_no : ok;
  announce_box(title, message);
  const int shown = show_box(data, &answer);
  if (shown != 0 || answer < 0) {
    // Nobody could be asked: say it on the terminal and take the cautious
    // answer (the game is ending anyway when a request took the box away).
    if (!termination_requested()) std::fprintf(stderr, "%s: %s\n", title.c_str(), message.c_str());
    return ask ? kKivIdNo : kKivIdOk;
  }
  return answer;
}

}  // namespace kiv

extern "C" int KivMessageBox(const char* text, const char* caption, unsigned style) {
  return kiv::message_box(text, caption, style);
}

// The window's title, from Shift-JIS; 0 without a window.
extern "C" int KivWindowSetText(const char* text) {
  if (!kiv::g_state || !kiv::g_state->window || !text) return 0;
  const std::string title = kiv::utf8(text);
  return kiv::send_to_window([&] {
    SDL_SetWindowTitle(kiv::g_state->window, title.c_str());
    return 1;
  });
}

extern "C" int KivFirstStartDialog(const char* caption) {
  // The player picks the window mode of the first start: "yes" is full screen.
  const std::string title = kiv::utf8(caption);
  const std::string question = kiv::utf8("初起動時のウインドウモードを設定します。");
  int answer = 0;
  if (kiv::scripted_answer(kKivMbYesNo, &answer)) {
    std::fprintf(stderr, "[first start] %s: %s -> %d\n", title.c_str(), question.c_str(), answer);
    return answer == kKivIdYes ? 1 : 0;
  }
  // Each button says what it does; Enter and Escape take the window.
  const std::string window = kiv::utf8("ウインドウで開始");
  const std::string full = kiv::utf8("フルスクリーンで開始");
  SDL_MessageBoxButtonData buttons[] = {
      {SDL_MESSAGEBOX_BUTTON_RETURNKEY_DEFAULT | SDL_MESSAGEBOX_BUTTON_ESCAPEKEY_DEFAULT, 0, window.c_str()},
      {0, 1, full.c_str()},
  };
  SDL_MessageBoxData data{};
  data.flags = SDL_MESSAGEBOX_INFORMATION;
  data.title = title.c_str();
  data.message = question.c_str();
  data.numbuttons = 2;
  data.buttons = buttons;
  kiv::announce_box(title, question);
  if (kiv::show_box(data, &answer) != 0 || answer < 0) return 0;
  return answer == 1 ? 1 : 0;
}

extern "C" int KivWindowGetPosCenter(int* out, int width, int height) {
  if (!out) return 0;
  int dw = 0, dh = 0;
  if (!kiv::desktop_size(&dw, &dh)) dw = width, dh = height;
  out[0] = (dw - width) >> 1;
  out[1] = (dh - height) >> 1;
  return 1;
}
