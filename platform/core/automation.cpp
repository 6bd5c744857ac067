/*
 * Plays back a test script named by the KIV_AUTOMATION environment variable. automation_load
 * parses it into the global g_script: input events sorted by frame, sprite and capture directives,
 * debug watches, tool-report frames and input-probe frames. On each frame, automation_frame_begin
 * shows sprites, reads or edits watches, reports tool state and posts every due event to the
 * window thread, where it becomes an SDL event or a pad, text or resize action.
 * automation_frame_input records input state on probe frames, and automation_frame_end takes
 * captures and ends the run at the quit frame. While a script is active, automation_drops_event
 * holds back real mouse and focus events. automation_finish writes the report, with count_mutex
 * guarding the task counts and probe lines that the frame hooks collect.
 */
#include "automation.h"

#include <SDL.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <map>
#include <mutex>
#include <sstream>
#include <string>
#include <vector>

#include "core.h"
#include "debugwin/debug.h"
#include "debugwin/tools.h"
#include "input/input.h"
#include "render/harness.h"
#include "state.h"
#include "window.h"

namespace kiv {
namespace {

// One key a script can name: its keycode, its scancode, and the modifier bit it holds down while
// pressed (0 for keys that are not modifiers).
struct KeyName {
  const char* name;
  SDL_Keycode key;
  SDL_Scancode scan;
  uint16_t mod;
};

// Key events store an index into this table, which to_sdl reads back, so entries must keep their
// positions. Names match exactly and are case-sensitive; only the left-hand modifiers exist.
const KeyName kKeys[] = {
    {"Escape", SDLK_ESCAPE, SDL_SCANCODE_ESCAPE, 0},
    {"Space", SDLK_SPACE, SDL_SCANCODE_SPACE, 0},
    {"Enter", SDLK_RETURN, SDL_SCANCODE_RETURN, 0},
    {"Ctrl", SDLK_LCTRL, SDL_SCANCODE_LCTRL, KMOD_LCTRL},
    {"Shift", SDLK_LSHIFT, SDL_SCANCODE_LSHIFT, KMOD_LSHIFT},
    {"Alt", SDLK_LALT, SDL_SCANCODE_LALT, KMOD_LALT},
    {"Tab", SDLK_TAB, SDL_SCANCODE_TAB, 0},
    {"Up", SDLK_UP, SDL_SCANCODE_UP, 0},
    {"Down", SDLK_DOWN, SDL_SCANCODE_DOWN, 0},
    {"Left", SDLK_LEFT, SDL_SCANCODE_LEFT, 0},
    {"Right", SDLK_RIGHT, SDL_SCANCODE_RIGHT, 0},
    {"F1", SDLK_F1, SDL_SCANCODE_F1, 0},
    {"F2", SDLK_F2, SDL_SCANCODE_F2, 0},
    {"F3", SDLK_F3, SDL_SCANCODE_F3, 0},
    {"F4", SDLK_F4, SDL_SCANCODE_F4, 0},
    {"F5", SDLK_F5, SDL_SCANCODE_F5, 0},
    {"F6", SDLK_F6, SDL_SCANCODE_F6, 0},
    {"F7", SDLK_F7, SDL_SCANCODE_F7, 0},
    {"F8", SDLK_F8, SDL_SCANCODE_F8, 0},
    {"F9", SDLK_F9, SDL_SCANCODE_F9, 0},
    {"F10", SDLK_F10, SDL_SCANCODE_F10, 0},
    {"F11", SDLK_F11, SDL_SCANCODE_F11, 0},
    {"F12", SDLK_F12, SDL_SCANCODE_F12, 0},
    {"Y", SDLK_y, SDL_SCANCODE_Y, 0},
    {"N", SDLK_n, SDL_SCANCODE_N, 0},
    {"Z", SDLK_z, SDL_SCANCODE_Z, 0},
    {"X", SDLK_x, SDL_SCANCODE_X, 0},
    {"C", SDLK_c, SDL_SCANCODE_C, 0},
    {"V", SDLK_v, SDL_SCANCODE_V, 0},
    {"Backspace", SDLK_BACKSPACE, SDL_SCANCODE_BACKSPACE, 0},
    {"0", SDLK_0, SDL_SCANCODE_0, 0},
};

// Input never enters the event queue; it only marks a probe frame. CursorAutoHide runs on the
// game's thread. Pad, Text, Compose and Resize go through their own helpers rather than to_sdl.
enum class Kind {
  KeyDown,
  KeyUp,
  MouseMove,
  MouseDown,
  MouseUp,
  Wheel,
  Close,
  FocusLost,
  FocusGained,
  Input,
  CursorAutoHide,
  PadDown,
  PadUp,
  Text,     // typed text committed by the input method
  Compose,  // the input method's composition
  Resize    // the window's client size
};

// a holds the key index, mouse x, button, pad button, wheel amount, width or auto-hide
// milliseconds; b holds mouse y or height.
struct Event {
  uint32_t frame;
  Kind kind;
  int a = 0;
  int b = 0;
  std::string text;  // UTF-8, for Text and Compose
};

// The parsed script, together with the playback state it builds up while running (next, mods, the
// mouse position, pad_index).
struct Script {
  bool active = false;
  // 0 means the script never ends the run itself.
  uint32_t quit_frame = 0;
  uint32_t seed = kAutomationSeed;
  std::string report;
  std::vector<Event> events;  // in file order
  // Renderer directives: a sprite shown at the start of a frame, a capture
  // written at its end.
  struct Show {
    uint32_t frame;
    std::string file;
    int x, y;
  };
  struct Capture {
    uint32_t frame;
    std::string path;
    bool window = false;  // what the window shows, not the composed frame
  };
  std::vector<Show> shows;
  std::vector<Capture> captures;
  struct Watch {
    uint32_t frame;
    int key, row, value;
    bool edit;
  };
  std::vector<Watch> watches;
  std::vector<uint32_t> tool_frames;  // frames whose debug tool state is reported
  // Index of the first event in the sorted list that has not been posted yet; it only moves
  // forward.
  size_t next = 0;
  // Modifier bits held by scripted key presses, copied into every later key event.
  uint16_t mods = 0;
  // The last scripted mouse position, starting at 0,0. Button events are sent at this position,
  // and motion deltas are measured from it.
  int mouse_x = 0;
  int mouse_y = 0;
  // Guards task_calls and probes, which the counting and reporting paths append to.
  std::mutex count_mutex;
  std::map<std::string, uint64_t> task_calls;
  std::vector<uint32_t> probe_frames;  // frames whose input is reported
  std::vector<std::string> probes;
  int pad_index = -1;  // the virtual game controller, once a pad event needs it
};

Script g_script;

// Every parse error comes here, so a malformed script stops the program with status 2 during load.
[[noreturn]] void fail(int line, const std::string& what) {
  std::fprintf(stderr, "automation: line %d: %s\n", line, what.c_str());
  std::exit(2);
}

// "at FRAME capture PATH", "at FRAME capture_window PATH" and "at FRAME
// sprite FILE X Y"; false (and the stream as it was) for any other event.
bool parse_render_directive(int line, uint32_t frame, std::istringstream& in) {
  // Saved so that a word which is not a render directive can be rewound and read again by
  // parse_event.
  const std::streampos start = in.tellg();
  std::string what;
  in >> what;
  if (what == "capture") {
    std::string path;
    if (!(in >> path)) fail(line, "capture takes a path");
    g_script.captures.push_back({frame, path});
    return true;
  }
  if (what == "capture_window") {
    std::string path;
    if (!(in >> path)) fail(line, "capture_window takes a path");
    g_script.captures.push_back({frame, path, true});
    return true;
  }
  // "watch KEY ROW" reads the value and reports it; a third number turns the line into an edit.
  // For example, "at 10 watch 3 2 7" sets row 2 of watch 3 to 7.
  if (what == "watch") {
    Script::Watch w{frame, 0, 0, 0, false};
    if (!(in >> w.key >> w.row)) fail(line, "watch takes KEY ROW [VALUE]");
    w.edit = static_cast<bool>(in >> w.value);
    g_script.watches.push_back(w);
    return true;
  }
  // "at FRAME tools" queues a report_tools line for that frame.
  if (what == "tools") {
    g_script.tool_frames.push_back(frame);
    return true;
  }
  if (what == "sprite") {
    std::string file;
    int x = 0, y = 0;
    if (!(in >> file >> x >> y)) fail(line, "sprite takes FILE X Y");
    g_script.shows.push_back({frame, file, x, y});
    return true;
  }
  // The stream's error bits must be cleared first (for example after reading a word past the end
  // of the line), or seekg would not move the stream back.
  in.clear();
  in.seekg(start);
  return false;
}

// Linear search by exact name; returns the index into kKeys, or -1.
int key_index(const std::string& name) {
  for (size_t i = 0; i < sizeof(kKeys) / sizeof(kKeys[0]); ++i)
    if (name == kKeys[i].name) return static_cast<int>(i);
  return -1;
}

// The pad's buttons by the names the directives use.
int pad_button_of(const std::string& name) {
  // Returns the SDL button value, or -1 for a name not listed; the direction names are the d-pad.
  static const std::pair<const char*, SDL_GameControllerButton> kPad[] = {
      {"A", SDL_CONTROLLER_BUTTON_A},
      {"B", SDL_CONTROLLER_BUTTON_B},
      {"X", SDL_CONTROLLER_BUTTON_X},
      {"Y", SDL_CONTROLLER_BUTTON_Y},
      {"Back", SDL_CONTROLLER_BUTTON_BACK},
      {"Start", SDL_CONTROLLER_BUTTON_START},
      {"Up", SDL_CONTROLLER_BUTTON_DPAD_UP},
      {"Down", SDL_CONTROLLER_BUTTON_DPAD_DOWN},
      {"Left", SDL_CONTROLLER_BUTTON_DPAD_LEFT},
      {"Right", SDL_CONTROLLER_BUTTON_DPAD_RIGHT},
  };
  for (const auto& [pad_name, button] : kPad)
    if (name == pad_name) return button;
  return -1;
}

// Window thread: a virtual game controller, attached by the first pad
// event, takes the button's new state at once.
void press_pad(int button, bool down) {
  Script& s = g_script;
  // The virtual pad is attached once and its device index is reused by every later pad event. If
  // attaching fails, pad_index stays negative, so the next pad event tries again.
  if (s.pad_index < 0) {
    s.pad_index = SDL_JoystickAttachVirtual(SDL_JOYSTICK_TYPE_GAMECONTROLLER, SDL_CONTROLLER_AXIS_MAX,
                                            SDL_CONTROLLER_BUTTON_MAX, 0);
    if (s.pad_index < 0) {
      std::fprintf(stderr, "automation: no virtual pad: %s\n", SDL_GetError());
      return;
    }
  }
  input_pad_refresh(s.pad_index);
  SDL_Joystick* joystick = SDL_JoystickFromInstanceID(SDL_JoystickGetDeviceInstanceID(s.pad_index));
  if (!joystick) return;
  // SDL_JoystickUpdate makes the new button state visible right away rather than at the next event
  // poll.
  SDL_JoystickSetVirtualButton(joystick, button, down ? SDL_PRESSED : SDL_RELEASED);
  SDL_JoystickUpdate();
  input_pad_refresh(s.pad_index);
}

int button_of(const std::string& name) {
  if (name == "left") return SDL_BUTTON_LEFT;
  if (name == "right") return SDL_BUTTON_RIGHT;
  if (name == "middle") return SDL_BUTTON_MIDDLE;
  return -1;
}

Event parse_event(int line, uint32_t frame, std::istringstream& in) {
  // Every branch below sets the kind; "close" keeps this default.
  Event e{frame, Kind::Close, 0, 0, {}};
  std::string what, arg1, arg2;
  in >> what;
  if (what == "key") {
    in >> arg1 >> arg2;
    if (arg1 != "down" && arg1 != "up") fail(line, "key takes down or up");
    e.kind = arg1 == "down" ? Kind::KeyDown : Kind::KeyUp;
    e.a = key_index(arg2);
    if (e.a < 0) fail(line, "unknown key '" + arg2 + "'");
  } else if (what == "mouse") {
    in >> arg1;
    if (arg1 == "move") {
      e.kind = Kind::MouseMove;
      if (!(in >> e.a >> e.b)) fail(line, "mouse move takes X Y");
    } else if (arg1 == "down" || arg1 == "up") {
      e.kind = arg1 == "down" ? Kind::MouseDown : Kind::MouseUp;
      in >> arg2;
      e.a = button_of(arg2);
      if (e.a < 0) fail(line, "unknown button '" + arg2 + "'");
    } else {
      fail(line, "mouse takes move, down or up");
    }
  } else if (what == "pad") {
    in >> arg1 >> arg2;
    if (arg1 != "down" && arg1 != "up") fail(line, "pad takes down or up");
    e.kind = arg1 == "down" ? Kind::PadDown : Kind::PadUp;
    e.a = pad_button_of(arg2);
    if (e.a < 0) fail(line, "unknown pad button '" + arg2 + "'");
  } else if (what == "wheel") {
    e.kind = Kind::Wheel;
    if (!(in >> e.a)) fail(line, "wheel takes a number");
  } else if (what == "text" || what == "compose") {
    e.kind = what == "text" ? Kind::Text : Kind::Compose;
    std::getline(in, e.text);
    const size_t start = e.text.find_first_not_of(' ');
    e.text = start == std::string::npos ? "" : e.text.substr(start);
    if (e.kind == Kind::Text && e.text.empty()) fail(line, "text takes the typed text");
  } else if (what == "resize") {
    e.kind = Kind::Resize;
    // Both sizes must be positive.
    if (!(in >> e.a >> e.b) || e.a <= 0 || e.b <= 0) fail(line, "resize takes WIDTH HEIGHT");
  } else if (what == "close") {
    e.kind = Kind::Close;
  } else if (what == "input") {
    e.kind = Kind::Input;
  } else if (what == "cursor") {
    in >> arg1;
    if (arg1 != "autohide" || !(in >> e.a)) fail(line, "cursor takes autohide MS");
    e.kind = Kind::CursorAutoHide;
  } else if (what == "focus") {
    in >> arg1;
    if (arg1 != "lost" && arg1 != "gained") fail(line, "focus takes lost or gained");
    e.kind = arg1 == "lost" ? Kind::FocusLost : Kind::FocusGained;
  } else {
    fail(line, "unknown event '" + what + "'");
  }
  return e;
}

SDL_Event to_sdl(const Event& e) {
  SDL_Event ev{};
  // 0 when there is no window yet.
  const uint32_t window_id = g_state && g_state->window ? SDL_GetWindowID(g_state->window) : 0;
  switch (e.kind) {
    case Kind::KeyDown:
    case Kind::KeyUp: {
      const KeyName& k = kKeys[e.a];
      const bool down = e.kind == Kind::KeyDown;
      // The modifier state changes before the event is built, so a Ctrl press already carries
      // KMOD_LCTRL and its release does not. After "key down Ctrl", a later "key down C" carries
      // KMOD_LCTRL.
      if (k.mod) g_script.mods = down ? (g_script.mods | k.mod) : (g_script.mods & ~k.mod);
      ev.type = down ? SDL_KEYDOWN : SDL_KEYUP;
      ev.key.windowID = window_id;
      ev.key.state = down ? SDL_PRESSED : SDL_RELEASED;
      ev.key.keysym.sym = k.key;
      ev.key.keysym.scancode = k.scan;
      ev.key.keysym.mod = g_script.mods;
      break;
    }
    case Kind::MouseMove:
      ev.type = SDL_MOUSEMOTION;
      ev.motion.windowID = window_id;
      // The mark lets automation_drops_event pass this event, while real mouse motion is dropped.
      ev.motion.which = static_cast<uint32_t>(kAutomationEventMark);
      // Deltas come from the previous scripted position; the first move is measured from 0,0.
      ev.motion.xrel = e.a - g_script.mouse_x;
      ev.motion.yrel = e.b - g_script.mouse_y;
      ev.motion.x = g_script.mouse_x = e.a;
      ev.motion.y = g_script.mouse_y = e.b;
      break;
    case Kind::MouseDown:
    case Kind::MouseUp:
      ev.type = e.kind == Kind::MouseDown ? SDL_MOUSEBUTTONDOWN : SDL_MOUSEBUTTONUP;
      ev.button.windowID = window_id;
      ev.button.which = static_cast<uint32_t>(kAutomationEventMark);
      ev.button.button = static_cast<uint8_t>(e.a);
      ev.button.state = e.kind == Kind::MouseDown ? SDL_PRESSED : SDL_RELEASED;
      ev.button.clicks = 1;
      ev.button.x = g_script.mouse_x;
      ev.button.y = g_script.mouse_y;
      break;
    case Kind::Wheel:
      ev.type = SDL_MOUSEWHEEL;
      ev.wheel.windowID = window_id;
      ev.wheel.which = static_cast<uint32_t>(kAutomationEventMark);
      ev.wheel.y = e.a;
      ev.wheel.direction = SDL_MOUSEWHEEL_NORMAL;
      break;
    // automation_frame_begin routes these kinds elsewhere. They are listed so the switch covers
    // every kind, and here they would leave a zeroed event.
    case Kind::Text:
    case Kind::Compose:
    case Kind::Resize:
    case Kind::Input:
    case Kind::CursorAutoHide:
    case Kind::PadDown:
    case Kind::PadUp:
      break;
    case Kind::Close:
    case Kind::FocusLost:
    case Kind::FocusGained:
      ev.type = SDL_WINDOWEVENT;
      ev.window.windowID = window_id;
      ev.window.event = e.kind == Kind::Close       ? SDL_WINDOWEVENT_CLOSE
                        : e.kind == Kind::FocusLost ? SDL_WINDOWEVENT_FOCUS_LOST
                                                    : SDL_WINDOWEVENT_FOCUS_GAINED;
      // The mark in data1 is what automation_drops_event checks on focus events.
      ev.window.data1 = kAutomationEventMark;
      break;
  }
  return ev;
}

// Window thread: typed text as the input method hands it over, in pieces
// that fit SDL's event and end on whole characters.
void send_text(const Event& e) {
  const uint32_t window_id = g_state && g_state->window ? SDL_GetWindowID(g_state->window) : 0;
  if (e.kind == Kind::Compose) {
    SDL_Event ev{};
    ev.type = SDL_TEXTEDITING;
    ev.edit.windowID = window_id;
    // The composition is cut to the buffer size less one byte, so the zeroed event keeps its
    // terminator.
    const size_t n = std::min(e.text.size(), sizeof(ev.edit.text) - 1);
    std::memcpy(ev.edit.text, e.text.data(), n);
    ev.edit.length = static_cast<int32_t>(n);
    handle_window_event(ev);
    return;
  }
  // Each event is filled with whole UTF-8 characters (a lead byte plus its 10xxxxxx continuation
  // bytes) as long as they fit. With SDL's 32-byte buffer that is 31 bytes, so ten 3-byte
  // characters (30 bytes) go in one event and the eleventh starts the next.
  for (size_t at = 0; at < e.text.size();) {
    SDL_Event ev{};
    ev.type = SDL_TEXTINPUT;
    ev.text.windowID = window_id;
    size_t end = at;
    while (end < e.text.size()) {
      size_t next = end + 1;
      while (next < e.text.size() && (static_cast<unsigned char>(e.text[next]) & 0xC0) == 0x80) ++next;
      if (next - at > sizeof(ev.text.text) - 1) break;
      end = next;
    }
    // A single character larger than the buffer stops the loop, and the rest of the text is not
    // sent.
    if (end == at) break;
    // The event was zeroed, so the copied bytes stay terminated.
    std::memcpy(ev.text.text, e.text.data() + at, end - at);
    handle_window_event(ev);
    at = end;
  }
}

// Window thread: the player drags the window to another size.
void resize_window(int width, int height) {
  if (!g_state || !g_state->window) return;
  // After changing the real size, the handler is given the size-changed event directly, carrying
  // the requested width and height.
  SDL_SetWindowSize(g_state->window, width, height);
  SDL_Event ev{};
  ev.type = SDL_WINDOWEVENT;
  ev.window.windowID = SDL_GetWindowID(g_state->window);
  ev.window.event = SDL_WINDOWEVENT_SIZE_CHANGED;
  ev.window.data1 = width;
  ev.window.data2 = height;
  handle_window_event(ev);
}

// The debug tools and the device's view as the last frame left them.
void report_tools(uint32_t frame) {
  // The line holds: frame, whether the tools run, whether a sprite is held, mouse x and y,
  // position (pos plus move), move, scale, then the camera's eye, at and up. The camera is
  // default-constructed when there is no device.
  const debug::SpriteStatus t = debug::sprite_status();
  const Camera c = g_state && g_state->device ? g_state->device->camera() : Camera{};
  char line[512];
  std::snprintf(line, sizeof(line),
                "tools %u %d %d %d %d %g %g %g %g %g %g %g eye %g %g %g at %g %g %g up %g %g %g", frame,
                debug::tools_running(), t.holding ? 1 : 0, t.mouse_x, t.mouse_y, t.pos[0] + t.move[0],
                t.pos[1] + t.move[1], t.pos[2] + t.move[2], t.move[0], t.move[1], t.move[2], t.scale,
                c.eye[0], c.eye[1], c.eye[2], c.at[0], c.at[1], c.at[2], c.up[0], c.up[1], c.up[2]);
  std::lock_guard<std::mutex> lock(g_script.count_mutex);
  g_script.probes.push_back(line);
}

}  // namespace

// Only while a script runs: mouse events without the mark are dropped, so only scripted mouse
// input reaches the game. Focus, enter and leave events pass only when data1 carries the mark.
// Keys and all other window events pass.
bool automation_drops_event(const void* sdl_event) {
  const SDL_Event& e = *static_cast<const SDL_Event*>(sdl_event);
  if (!g_script.active) return false;
  constexpr uint32_t kMark = static_cast<uint32_t>(kAutomationEventMark);
  switch (e.type) {
    case SDL_MOUSEMOTION:
      return e.motion.which != kMark;
    case SDL_MOUSEBUTTONDOWN:
    case SDL_MOUSEBUTTONUP:
      return e.button.which != kMark;
    case SDL_MOUSEWHEEL:
      return e.wheel.which != kMark;
    case SDL_WINDOWEVENT:
      break;
    default:
      return false;
  }
  switch (e.window.event) {
    case SDL_WINDOWEVENT_FOCUS_GAINED:
    case SDL_WINDOWEVENT_FOCUS_LOST:
    case SDL_WINDOWEVENT_ENTER:
    case SDL_WINDOWEVENT_LEAVE:
      return e.window.data1 != kAutomationEventMark;
    default:
      return false;
  }
}

// Clears all parsed and playback state before reading, so each load starts fresh. No variable, or
// an empty one, leaves automation inactive; an unreadable file exits with status 2.
void automation_load() {
  Script& s = g_script;
  s.active = false;
  s.quit_frame = 0;
  s.seed = kAutomationSeed;
  s.report.clear();
  s.events.clear();
  s.next = 0;
  s.mods = 0;
  s.mouse_x = s.mouse_y = 0;
  s.task_calls.clear();
  s.shows.clear();
  s.captures.clear();
  s.probe_frames.clear();
  s.probes.clear();
  s.watches.clear();
  s.tool_frames.clear();
  clock_set_fixed(0, 0);
  const char* path = std::getenv("KIV_AUTOMATION");
  if (!path || !*path) return;
  std::ifstream file(path);
  if (!file) {
    std::fprintf(stderr, "automation: cannot read %s\n", path);
    std::exit(2);
  }
  s.active = true;
  std::string text;
  int line = 0;
  while (std::getline(file, text)) {
    ++line;
    // '#' starts a comment anywhere on a line, including inside text events.
    const size_t hash = text.find('#');
    if (hash != std::string::npos) text.resize(hash);
    std::istringstream in(text);
    std::string word;
    if (!(in >> word)) continue;
    // "clock sim [START]". Any clock line containing "sim" takes this branch, whatever its second
    // word is; a missing START counts as 0.
    if (word == "clock" && text.find("sim") != std::string::npos) {
      std::string sim;
      long start = 0;
      in >> sim >> start;
      clock_set_simulated(static_cast<uint32_t>(start));
    } else if (word == "clock") {
      // "clock STEP [START]", where STEP must be positive.
      long step = 0, start = 0;
      if (!(in >> step) || step <= 0) fail(line, "clock takes a positive step");
      in >> start;
      clock_set_fixed(static_cast<uint32_t>(step), static_cast<uint32_t>(start));
    } else if (word == "quit") {
      long frame = 0;
      if (!(in >> frame) || frame <= 0) fail(line, "quit takes a frame number");
      s.quit_frame = static_cast<uint32_t>(frame);
    } else if (word == "report") {
      if (!(in >> s.report)) fail(line, "report takes a path");
    } else if (word == "seed") {
      unsigned long seed = 0;
      if (!(in >> seed) || seed > 0xFFFFFFFFul) fail(line, "seed takes a number from 0 to 4294967295");
      s.seed = static_cast<uint32_t>(seed);
    } else if (word == "at") {
      long frame = 0;
      if (!(in >> frame) || frame <= 0) fail(line, "at takes a frame number");
      // Render directives go to their own lists and are matched by exact frame, so they need no
      // sorting.
      if (parse_render_directive(line, static_cast<uint32_t>(frame), in)) continue;
      const Event e = parse_event(line, static_cast<uint32_t>(frame), in);
      // "at N input" only records a probe frame.
      if (e.kind == Kind::Input)
        s.probe_frames.push_back(e.frame);
      else
        s.events.push_back(e);
    } else {
      fail(line, "unknown directive '" + word + "'");
    }
  }
  // A stable sort keeps file order within a frame: "key down Ctrl" and "key down C", both at frame
  // 5, stay in that order.
  std::stable_sort(s.events.begin(), s.events.end(),
                   [](const Event& a, const Event& b) { return a.frame < b.frame; });
}

bool automation_active() { return g_script.active; }

uint32_t automation_seed() { return g_script.seed; }

void automation_frame_begin(uint32_t frame) {
  Script& s = g_script;
  if (!s.active) return;
  // Sprites and watches fire only on their exact frame.
  for (const Script::Show& show : s.shows)
    if (show.frame == frame) harness_show_sprite(show.file.c_str(), show.x, show.y);
  for (const Script::Watch& w : s.watches) {
    if (w.frame != frame) continue;
    int value = 0;
    if (w.edit) {
      debug::edit_watch(w.key, w.row, w.value);
    } else if (debug::watch_value(w.key, w.row, &value)) {
      std::lock_guard<std::mutex> lock(s.count_mutex);
      s.probes.push_back("watch " + std::to_string(frame) + " " + std::to_string(w.key) + " " +
                         std::to_string(w.row) + " " + std::to_string(value));
    }
  }
  if (std::find(s.tool_frames.begin(), s.tool_frames.end(), frame) != s.tool_frames.end())
    report_tools(frame);
  std::vector<Event> batch;
  // Events are taken when their frame is at or before this one, so an event for a frame that never
  // began goes out with the next frame that does.
  while (s.next < s.events.size() && s.events[s.next].frame <= frame) {
    const Event& e = s.events[s.next++];
    // What the game's settings would call, on the thread the game calls it.
    if (e.kind == Kind::CursorAutoHide)
      KivCursorSetAutoHideTime(e.a);
    else
      batch.push_back(e);
  }
  if (batch.empty()) return;
  // The batch is captured by value and handled on the window thread in order.
  send_to_window([batch] {
    for (const Event& e : batch) {
      if (e.kind == Kind::PadDown || e.kind == Kind::PadUp)
        press_pad(e.a, e.kind == Kind::PadDown);
      else if (e.kind == Kind::Text || e.kind == Kind::Compose)
        send_text(e);
      else if (e.kind == Kind::Resize)
        resize_window(e.a, e.b);
      else
        handle_window_event(to_sdl(e));
    }
    return 0;
  });
}

void automation_frame_input(uint32_t frame) {
  Script& s = g_script;
  // Does nothing unless this frame was named by an "at N input" line.
  if (!s.active || std::find(s.probe_frames.begin(), s.probe_frames.end(), frame) == s.probe_frames.end())
    return;
  // The fixed clock runs frames faster than the window thread takes its
  // turns: let it handle what earlier frames posted to it (a cursor hidden
  // by the auto-hide check) before the words are reported.
  send_to_window([] { return 0; });
  const InputProbe p = input_probe();
  const std::string at = "input " + std::to_string(frame) + " ";
  char line[64];
  // Each probe line reads "input FRAME NAME VALUE"; the button words are written in hex.
  const auto add = [&](const char* name, long long value, bool hex) {
    std::snprintf(line, sizeof(line), hex ? "%s 0x%llx" : "%s %lld", name, value);
    std::lock_guard<std::mutex> lock(s.count_mutex);
    s.probes.push_back(at + line);
  };
  add("mouse_x", p.mouse_x, false);
  add("mouse_y", p.mouse_y, false);
  add("push", p.push, true);
  add("on", p.on, true);
  add("pull", p.pull, true);
  add("repeat", p.repeat, true);
  add("events", p.events, true);
  add("wheel", p.wheel, false);
  add("joystick", p.joy_on, true);
  add("cursor", p.cursor_shown ? 1 : 0, false);
}

void automation_frame_end(uint32_t frame) {
  // Captures run at the end of the frame, after its drawing.
  for (const Script::Capture& c : g_script.captures)
    if (g_script.active && c.frame == frame)
      c.window ? harness_window_shot(c.path.c_str()) : harness_capture(c.path.c_str());
  // Only a nonzero quit frame ends the run.
  if (g_script.active && g_script.quit_frame && frame == g_script.quit_frame) KivEnd();
}

// Task counting is on only when the script names a report file.
bool automation_counting() { return g_script.active && !g_script.report.empty(); }

void automation_count_task(const char* name) {
  std::lock_guard<std::mutex> lock(g_script.count_mutex);
  // A null name is counted under the empty string.
  ++g_script.task_calls[name ? name : ""];
}

void automation_finish(uint32_t frames, uint32_t task_passes) {
  Script& s = g_script;
  // The harness is released even when there is no script or no report.
  harness_release();
  if (!s.active || s.report.empty()) return;
  FILE* f = std::fopen(s.report.c_str(), "w");
  if (!f) {
    std::fprintf(stderr, "automation: cannot write %s\n", s.report.c_str());
    return;
  }
  std::fprintf(f, "frames %u\n", frames);
  std::fprintf(f, "task_passes %u\n", task_passes);
  if (g_state) std::fprintf(f, "presents %u\n", g_state->presents);
  if (g_state) std::fprintf(f, "first_paced_frame %u\n", g_state->first_paced_frame);
  std::fprintf(f, "clock %u\n", KivtimeGetTime());
  std::fprintf(f, "full_screen %d\n", KivCheckWindowMode());
  std::fprintf(f, "3d %d\n", Kiv3DIs());
  text_entry_report(f);
  // Whether FFmpeg is mapped: it loads with the first movie, never before.
  {
    // Looks for libavcodec in the process's memory map (a Linux path); 1 means it is loaded.
    std::ifstream maps("/proc/self/maps");
    const std::string text((std::istreambuf_iterator<char>(maps)), std::istreambuf_iterator<char>());
    std::fprintf(f, "movie_libraries %d\n", text.find("/libavcodec.so") != std::string::npos ? 1 : 0);
  }
  if (g_state && g_state->window) std::fprintf(f, "title %s\n", SDL_GetWindowTitle(g_state->window));
  // Held while both the task counts and the probe lines are written.
  std::lock_guard<std::mutex> lock(s.count_mutex);
  for (const auto& [name, count] : s.task_calls)
    std::fprintf(f, "task %s %llu\n", name.c_str(), static_cast<unsigned long long>(count));
  for (const std::string& probe : s.probes) std::fprintf(f, "%s\n", probe.c_str());
  debug::write_report(f);
  std::fclose(f);
}

}  // namespace kiv
