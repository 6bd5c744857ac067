// The debug windows on screen. One SDL window of its own, "デバッグウインドウ",
// with its own OpenGL context on the window thread, shows the console (its
// menu and rows) and every visible log window inside it, drawn by Dear ImGui
// ten times a second. It only draws the model and hands watch edits back to
// it; the frame thread applies them under the render lock.
//
// The game keeps the keyboard: the window opens without taking the focus,
// events for it never reach the game, and the game's cursor is left alone.
#include "debugwin/view.h"

#include <SDL.h>
#include <backends/imgui_impl_opengl3.h>
#include <backends/imgui_impl_sdl.h>
#include <epoxy/gl.h>
#include <fontconfig/fontconfig.h>
#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "core/core.h"
#include "core/state.h"
#include "debugwin/debug.h"
#include "debugwin/tools.h"

namespace kiv {
namespace debug {
namespace {

// Period of the tick timer in milliseconds. Each expiry posts one tick event, which gives the ten
// draws a second.
constexpr uint32_t kTickMs = 100;
// Lower bound on the console window's size. A saved place of 500 x 400 still opens at 640 x 560,
// because create takes the larger value of each dimension.
constexpr int kMinWidth = 640;
constexpr int kMinHeight = 560;

// State of one log window that is kept between ticks: the last snapshot of its model, the row
// count at the last draw (used for auto-scroll), any watch edit in progress, and whether ImGui has
// been given its first place.
struct Cached {
  WindowView view;
  size_t last_rows = 0;
  // -1 means no row is being edited. Otherwise it is the row index whose value is shown as an
  // integer input field.
  int editing = -1;  // the watch row being edited
  int edit_value = 0;
  // Set once the first position and size have been passed to ImGui. After that, ImGui keeps the
  // window wherever the user drags it.
  bool placed = false;
};

// Everything the debug window owns. view_open creates it into g_view and view_close deletes it.
struct View {
  bool wanted = false;
  // Set when create fails, so tick stops retrying every 100 ms and the window is never made.
  bool failed = false;
  // Event type reserved by SDL_RegisterEvents. post_tick pushes it and view_event recognises it.
  uint32_t tick_event = 0;
  SDL_TimerID timer = 0;
  bool timer_started = false;  // the timer subsystem is ours to stop
  SDL_Window* window = nullptr;
  SDL_GLContext gl = nullptr;
  ImGuiContext* imgui = nullptr;
  // Keyed by the model's window key. draw rebuilds it each tick from window_keys, so windows the
  // model no longer lists drop out.
  std::map<int, Cached> windows;
  // Empty when fontconfig finds no match, in which case no font file is added.
  std::string font_path;
};

View* g_view = nullptr;

// The buffer holds three bytes per input byte plus one for the terminator, so a 4-byte input gets
// 13 bytes. The result is read up to the first NUL.
std::string utf8(const std::string& sjis) {
  std::vector<char> buffer(sjis.size() * 3 + 1);
  sjis_to_utf8(sjis.c_str(), buffer.data(), static_cast<int>(buffer.size()));
  return buffer.data();
}

// Runs on SDL's timer thread, so it only posts an event. The event type travels in param as an
// integer. Returning interval keeps the timer repeating at the same period.
uint32_t post_tick(uint32_t interval, void* param) {
  SDL_Event e{};
  e.type = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(param));
  SDL_PushEvent(&e);
  return interval;
}

// A font with the Japanese glyphs, from fontconfig.
std::string japanese_font() {
  std::string path;
  // Asks for any font that covers the Japanese language. The two substitution calls fill in
  // defaults before matching.
  FcPattern* pattern = FcNameParse(reinterpret_cast<const FcChar8*>(":lang=ja"));
  if (!pattern) return path;
  FcConfigSubstitute(nullptr, pattern, FcMatchPattern);
  FcDefaultSubstitute(pattern);
  FcResult result = FcResultNoMatch;
  if (FcPattern* match = FcFontMatch(nullptr, pattern, &result)) {
    FcChar8* file = nullptr;
    // file points into match, so it is copied into path before match is destroyed.
    if (FcPatternGetString(match, FC_FILE, 0, &file) == FcResultMatch && file)
      path = reinterpret_cast<const char*>(file);
    FcPatternDestroy(match);
  }
  FcPatternDestroy(pattern);
  return path;
}

// The GL attributes are global to SDL: the game's device set them for its
// own context, so they are put back after ours is made.
struct GlAttributes {
  int major = 0, minor = 0, profile = 0, flags = 0;
  // Records the four context attributes that create overwrites.
  void save() {
    SDL_GL_GetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, &major);
    SDL_GL_GetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, &minor);
    SDL_GL_GetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, &profile);
    SDL_GL_GetAttribute(SDL_GL_CONTEXT_FLAGS, &flags);
  }
  void restore() const {
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, major);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, minor);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, profile);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_FLAGS, flags);
  }
};

// Makes the window, a GL 3.3 core context and an ImGui context, and returns false if no context
// could be made. It leaves no context current on this thread and raises the game's window again.
bool create(View& v) {
  const Place place = console_place();
  const int w = std::max(place.w, kMinWidth), h = std::max(place.h, kMinHeight);
  // The window is shown without being activated, so the game keeps the keyboard.
  SDL_SetHint(SDL_HINT_WINDOW_NO_ACTIVATION_WHEN_SHOWN, "1");
  GlAttributes saved;
  saved.save();
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 3);
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 3);
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_CORE);
  // These attributes apply only to the context created next. saved.restore() runs right after,
  // whether or not creation succeeded.
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_FLAGS, 0);
  const std::string title = utf8("デバッグウインドウ");
  v.window = SDL_CreateWindow(title.c_str(), place.x, place.y, w, h,
                              SDL_WINDOW_OPENGL | SDL_WINDOW_RESIZABLE | SDL_WINDOW_UTILITY);
  // The context is attempted only when the window exists. A failure of either step ends in the
  // !v.gl branch, which destroys any window that was made.
  if (v.window) v.gl = SDL_GL_CreateContext(v.window);
  saved.restore();
  if (!v.gl) {
    std::fprintf(stderr, "debug window: no OpenGL context (%s); the logs are still written\n",
                 SDL_GetError());
    if (v.window) SDL_DestroyWindow(v.window);
    v.window = nullptr;
    return false;
  }
  // The ImGui backends are initialised while this context is current.
  SDL_GL_MakeCurrent(v.window, v.gl);
  // Swap interval 0, so SDL_GL_SwapWindow in draw does not wait for vertical sync on the window
  // thread.
  SDL_GL_SetSwapInterval(0);
  IMGUI_CHECKVERSION();
  v.imgui = ImGui::CreateContext();
  ImGui::SetCurrentContext(v.imgui);
  ImGuiIO& io = ImGui::GetIO();
  io.IniFilename = nullptr;                                // places live in setting.ini
  io.ConfigFlags |= ImGuiConfigFlags_NoMouseCursorChange;  // the game owns the cursor
  ImGui::StyleColorsDark();
  v.font_path = japanese_font();
  // Loaded at 14 px with ImGui's Japanese glyph ranges. Without a path, ImGui falls back to its
  // built-in font.
  if (!v.font_path.empty())
    io.Fonts->AddFontFromFileTTF(v.font_path.c_str(), 14.0f, nullptr, io.Fonts->GetGlyphRangesJapanese());
  // The backend asks for click-through on every window; the game's window
  // keeps the behaviour it had.
  const char* hint = SDL_GetHint(SDL_HINT_MOUSE_FOCUS_CLICKTHROUGH);
  // The hint's value is copied before the backend init changes it, so it can be put back
  // afterwards.
  const std::string clickthrough = hint ? hint : "";
  ImGui_ImplSDL2_InitForOpenGL(v.window, v.gl);
  // Restores a hint that was set before, or clears the hint if none was set.
  if (hint)
    SDL_SetHint(SDL_HINT_MOUSE_FOCUS_CLICKTHROUGH, clickthrough.c_str());
  else
    SDL_ResetHint(SDL_HINT_MOUSE_FOCUS_CLICKTHROUGH);
  ImGui_ImplOpenGL3_Init("#version 330 core");
  // Released so this thread holds no context between ticks. draw and destroy make it current
  // again.
  SDL_GL_MakeCurrent(v.window, nullptr);
  // Give the keyboard back to the game, as when the window first opened.
  if (g_state && g_state->window) SDL_RaiseWindow(g_state->window);
  return true;
}

// Saves the window's place, with negative coordinates clamped to 0. It then tears down in order:
// backends with the context current, the ImGui context, the GL context, and last the window.
void destroy(View& v) {
  if (!v.window) return;
  int x = 0, y = 0, w = 0, h = 0;
  SDL_GetWindowPosition(v.window, &x, &y);
  SDL_GetWindowSize(v.window, &w, &h);
  set_console_place({std::max(0, x), std::max(0, y), w, h});
  SDL_GL_MakeCurrent(v.window, v.gl);
  ImGui::SetCurrentContext(v.imgui);
  ImGui_ImplOpenGL3_Shutdown();
  ImGui_ImplSDL2_Shutdown();
  ImGui::DestroyContext(v.imgui);
  v.imgui = nullptr;
  SDL_GL_MakeCurrent(v.window, nullptr);
  SDL_GL_DeleteContext(v.gl);
  v.gl = nullptr;
  SDL_DestroyWindow(v.window);
  v.window = nullptr;
}

// One menu item per window key, checked when visible; clicking it toggles visibility in the model.
// The "##key" suffix keeps ImGui IDs distinct even when two titles are equal.
void menu(View& v, const std::vector<int>& keys) {
  if (!ImGui::BeginMenuBar()) return;
  static const std::string popup = utf8("ウインドウ"), show = utf8("全て表示"), hide = utf8("全て非表示"),
                           end = utf8("終了");
  if (ImGui::BeginMenu(popup.c_str())) {
    for (int key : keys) {
      // keys comes from the same window_keys call that draw used to rebuild v.windows, so each
      // entry already exists.
      const Cached& c = v.windows[key];
      const std::string label = utf8(c.view.title) + "##" + std::to_string(key);
      if (ImGui::MenuItem(label.c_str(), nullptr, c.view.visible)) set_visible(key, !c.view.visible);
    }
    ImGui::Separator();
    if (ImGui::MenuItem(show.c_str())) set_all_visible(true);
    if (ImGui::MenuItem(hide.c_str())) set_all_visible(false);
    // Ends the game, unlike the close button, which view_event turns into a minimise.
    if (ImGui::MenuItem(end.c_str())) KivEnd();
    ImGui::EndMenu();
  }
  ImGui::EndMenuBar();
}

// The console is pinned at the top, spans the full width and is 190 px tall. Log windows are
// placed from y = 200, just below it.
void console(View& v, const std::vector<int>& keys) {
  ImGui::SetNextWindowPos(ImVec2(0, 0));
  ImGui::SetNextWindowSize(ImVec2(ImGui::GetIO().DisplaySize.x, 190));
  ImGui::Begin("console", nullptr,
               ImGuiWindowFlags_MenuBar | ImGuiWindowFlags_NoTitleBar | ImGuiWindowFlags_NoResize |
                   ImGuiWindowFlags_NoMove | ImGuiWindowFlags_NoBringToFrontOnFocus);
  menu(v, keys);
  if (ImGui::BeginTable("rows", 2, ImGuiTableFlags_Borders | ImGuiTableFlags_RowBg)) {
    // The name column is fixed at 60 px, and the value column takes the rest.
    ImGui::TableSetupColumn("status", ImGuiTableColumnFlags_WidthFixed, 60);
    ImGui::TableSetupColumn("status2");
    ImGui::TableHeadersRow();
    for (const ConsoleRow& row : console_rows()) {
      ImGui::TableNextRow();
      ImGui::TableNextColumn();
      ImGui::TextUnformatted(row.name);
      ImGui::TableNextColumn();
      ImGui::TextUnformatted(row.value.c_str());
    }
    ImGui::EndTable();
  }
  ImGui::End();
}

// index is the window's place in drawing order and sets its cascade offset.
void log_window(int key, Cached& c, int index) {
  WindowView& w = c.view;
  if (!c.placed) {
    // A window without a saved place (the 100 x 100 default) is cascaded so
    // that none hides another.
    Place p = w.place;
    // For example, index 2 gives a window at (48, 48) of 360 x 240.
    if (p.x == 0 && p.y == 0 && p.w == 100 && p.h == 100) p = {24 * index, 24 * index, 360, 240};
    // The stored place is relative to the area below the console, so 200 px is added here and
    // taken off again when the place is written back.
    ImGui::SetNextWindowPos(ImVec2(static_cast<float>(p.x), 200.0f + static_cast<float>(p.y)));
    ImGui::SetNextWindowSize(
        ImVec2(static_cast<float>(std::max(p.w, 160)), static_cast<float>(std::max(p.h, 120))));
    c.placed = true;
  }
  bool open = true;
  const std::string title = utf8(w.title) + "##" + std::to_string(key);
  if (ImGui::Begin(title.c_str(), &open)) {
    // Plain windows have one column. Watch and titled windows have two, with headers chosen by
    // mode.
    const int columns = w.mode == kPlain ? 1 : 2;
    const char* first = w.mode == kWatch ? "VARIABLE" : w.mode == kTitled ? "TITLE" : "CONTENT";
    const char* second = w.mode == kWatch ? "STATE" : "CONTENT";
    if (ImGui::BeginTable("list", columns,
                          ImGuiTableFlags_Borders | ImGuiTableFlags_RowBg | ImGuiTableFlags_ScrollY |
                              ImGuiTableFlags_Resizable)) {
      ImGui::TableSetupScrollFreeze(0, 1);
      if (columns == 2)
        ImGui::TableSetupColumn(first, ImGuiTableColumnFlags_WidthFixed, 60);
      else
        ImGui::TableSetupColumn(first);
      if (columns == 2) ImGui::TableSetupColumn(second);
      ImGui::TableHeadersRow();
      // The clipper submits only the rows in view, so a long log costs only the rows on screen.
      ImGuiListClipper clipper;
      clipper.Begin(static_cast<int>(w.rows.size()));
      while (clipper.Step()) {
        for (int i = clipper.DisplayStart; i < clipper.DisplayEnd; ++i) {
          const Row& row = w.rows[static_cast<size_t>(i)];
          ImGui::TableNextRow();
          ImGui::TableNextColumn();
          // Watch names are shown as they are. Text in the other modes goes through utf8.
          ImGui::TextUnformatted(w.mode == kWatch ? row.first.c_str() : utf8(row.first).c_str());
          if (columns == 1) continue;
          ImGui::TableNextColumn();
          if (w.mode != kWatch) {
            ImGui::TextUnformatted(utf8(row.second).c_str());
            continue;
          }
          // The row index scopes the "##edit" field and the selectable, so every row gets its own
          // IDs.
          ImGui::PushID(i);
          if (c.editing == i) {
            // Keyboard focus is requested again each frame while the row is being edited.
            ImGui::SetKeyboardFocusHere();
            // With EnterReturnsTrue, only Enter commits the value. edit_watch hands it to the
            // model, and the frame thread applies it.
            if (ImGui::InputInt("##edit", &c.edit_value, 0, 0, ImGuiInputTextFlags_EnterReturnsTrue)) {
              edit_watch(key, i, c.edit_value);
              c.editing = -1;
            } else if (ImGui::IsItemDeactivated()) {
              c.editing = -1;
            }
          } else {
            ImGui::Selectable(row.second.c_str(), false, ImGuiSelectableFlags_AllowDoubleClick);
            if (ImGui::IsItemHovered() && ImGui::IsMouseDoubleClicked(0)) {
              c.editing = i;
              // atoi starts the edit at 0 when the shown text is not a number.
              c.edit_value = std::atoi(row.second.c_str());
            }
          }
          ImGui::PopID();
        }
      }
      // New lines scroll into view, as a log does.
      if (w.mode != kWatch && w.rows.size() != c.last_rows) ImGui::SetScrollHereY(1.0f);
      c.last_rows = w.rows.size();
      ImGui::EndTable();
    }
    const ImVec2 pos = ImGui::GetWindowPos(), size = ImGui::GetWindowSize();
    // Each draw while the window is expanded writes its place back to the model, with the 200 px
    // console offset removed and both coordinates clamped at 0.
    set_window_place(key, {std::max(0, static_cast<int>(pos.x)), std::max(0, static_cast<int>(pos.y) - 200),
                           static_cast<int>(size.x), static_cast<int>(size.y)});
  }
  ImGui::End();
  if (!open) set_visible(key, false);  // the close button only hides it
}

// A row of read-only values under a label.
void value_row(const char* label, const float* values, int count, const char* format) {
  ImGui::TableNextRow();
  ImGui::TableNextColumn();
  ImGui::TextUnformatted(label);
  for (int i = 0; i < count; ++i) {
    ImGui::TableNextColumn();
    ImGui::Text(format, values[i]);
  }
}

// The running tool's panel, opened beside the console without taking the
// focus: the game keeps the keyboard, and the tool reads the game's input.
void tool_panels() {
  // The panels size themselves to their content and are not stored in ImGui's settings.
  constexpr ImGuiWindowFlags kFlags = ImGuiWindowFlags_NoFocusOnAppearing | ImGuiWindowFlags_NoCollapse |
                                      ImGuiWindowFlags_AlwaysAutoResize | ImGuiWindowFlags_NoSavedSettings;
  // The panel's left edge is 300 px from the right edge of the display, clamped at 0 on narrow
  // windows.
  const float left = ImGui::GetIO().DisplaySize.x - 300.0f;
  const SpriteStatus sprite = sprite_status();
  if (sprite.running) {
    static const std::string title = utf8("ステータス");
    // ImGuiCond_Appearing sets the position only when the panel first appears, so the user can
    // move it afterwards.
    ImGui::SetNextWindowPos(ImVec2(std::max(0.0f, left), 200.0f), ImGuiCond_Appearing);
    ImGui::Begin(title.c_str(), nullptr, kFlags);
    // Four columns: a label and up to three values.
    if (ImGui::BeginTable("status", 4, ImGuiTableFlags_Borders)) {
      const float mouse[2] = {static_cast<float>(sprite.mouse_x), static_cast<float>(sprite.mouse_y)};
      float sum[3];
      for (int i = 0; i < 3; ++i) sum[i] = sprite.pos[i] + sprite.move[i];
      // Shown as a percentage, so a scale of 1.25 is shown as 125.
      const float scale = sprite.scale * 100.0f;
      value_row("mouse", mouse, 2, "%.0f");
      value_row("pos", sprite.pos, 3, "%.1f");
      value_row("move", sprite.move, 3, "%.1f");
      value_row("pos + move", sum, 3, "%.1f");
      value_row("scale", &scale, 1, "%.0f");
      ImGui::EndTable();
    }
    ImGui::End();
  }
  // Each status call takes the tools' mutex and returns a copy, so the panel draws without holding
  // that lock.
  const CameraStatus camera = camera_status();
  if (camera.running) {
    static const std::string title = utf8("カメラ情報"), from = utf8("from ( カメラの座標 )"),
                             at = utf8("at ( 注視点・目標の座標 )"), wup = utf8("wup ( カメラの上方向 )"),
                             reset_from = utf8("from リセット"), reset_at = utf8("at リセット"),
                             reset_wup = utf8("wup リセット"), reset_all = utf8("ALL リセット");
    ImGui::SetNextWindowPos(ImVec2(std::max(0.0f, left), 200.0f), ImGuiCond_Appearing);
    ImGui::Begin(title.c_str(), nullptr, kFlags);
    const struct {
      const std::string* label;
      const float* values;
    } rows[] = {{&from, camera.camera.eye}, {&at, camera.camera.at}, {&wup, camera.camera.up}};
    for (const auto& row : rows) {
      ImGui::TextUnformatted(row.label->c_str());
      ImGui::Text("  %.3f  %.3f  %.3f", row.values[0], row.values[1], row.values[2]);
    }
    // The buttons only queue fields. The camera tool zeroes them on its next frame, and only while
    // it is running; ALL sets all three bits.
    if (ImGui::Button(reset_from.c_str())) camera_reset(kResetEye);
    ImGui::SameLine();
    if (ImGui::Button(reset_at.c_str())) camera_reset(kResetTarget);
    ImGui::SameLine();
    if (ImGui::Button(reset_wup.c_str())) camera_reset(kResetUp);
    ImGui::SameLine();
    if (ImGui::Button(reset_all.c_str())) camera_reset(kResetAll);
    ImGui::TextUnformatted("wheel: from z  /  left drag: from, at x y  /  right drag: turn from");
    ImGui::End();
  }
}

// Merges the model's snapshot into the cache, then builds an ImGui frame with this window's
// context current, renders it, swaps, releases the context and records the console's place.
void draw(View& v) {
  // A frozen window keeps showing what it had (KivBeginUpdate).
  const std::vector<int> keys = window_keys();
  std::map<int, Cached> next;
  for (int key : keys) {
    // The entry is moved out of the old map, so edit state and the placed flag survive. New keys
    // start from a default entry.
    Cached c = v.windows.count(key) ? std::move(v.windows[key]) : Cached{};
    WindowView fresh;
    if (window_view(key, &fresh)) {
      // A frozen window keeps its cached rows but takes the new visibility. This happens only when
      // the cache already holds a view for this key; otherwise the snapshot is taken whole.
      if (fresh.frozen && c.view.key == key) {
        c.view.visible = fresh.visible;
      } else {
        c.view = std::move(fresh);
      }
    }
    next[key] = std::move(c);
  }
  v.windows = std::move(next);

  SDL_GL_MakeCurrent(v.window, v.gl);
  ImGui::SetCurrentContext(v.imgui);
  ImGui_ImplOpenGL3_NewFrame();
  ImGui_ImplSDL2_NewFrame();
  ImGui::NewFrame();
  console(v, keys);
  // Oldest first, so that the newest window is drawn on top.
  int index = 0;
  for (auto it = keys.rbegin(); it != keys.rend(); ++it, ++index) {
    Cached& c = v.windows[*it];
    if (c.view.visible) log_window(*it, c, index);
  }
  tool_panels();
  ImGui::Render();
  int w = 0, h = 0;
  SDL_GL_GetDrawableSize(v.window, &w, &h);
  // The viewport uses the drawable size, which can differ from the window size on high-DPI
  // displays.
  glViewport(0, 0, w, h);
  glClearColor(0.1f, 0.1f, 0.12f, 1.0f);
  glClear(GL_COLOR_BUFFER_BIT);
  ImGui_ImplOpenGL3_RenderDrawData(ImGui::GetDrawData());
  SDL_GL_SwapWindow(v.window);
  SDL_GL_MakeCurrent(v.window, nullptr);
  int x = 0, y = 0;
  SDL_GetWindowPosition(v.window, &x, &y);
  SDL_GetWindowSize(v.window, &w, &h);
  // The place is recorded on every draw, so the model always has the console's current position
  // and size.
  set_console_place({std::max(0, x), std::max(0, y), w, h});
}

// The first tick creates the window. After a failure, later ticks do nothing.
void tick(View& v) {
  if (!v.window && !v.failed) v.failed = !create(v);
  if (v.window) draw(v);
}

// The dummy and offscreen drivers have no screen to show a window on.
bool has_display() {
  const char* driver = SDL_GetCurrentVideoDriver();
  return driver && std::strcmp(driver, "dummy") != 0 && std::strcmp(driver, "offscreen") != 0;
}

}  // namespace

// Does nothing when the view is already open or there is no display.
void view_open() {
  if (g_view || !has_display()) return;
  g_view = new View();
  g_view->wanted = true;
  g_view->tick_event = SDL_RegisterEvents(1);
  // SDL_RegisterEvents returns (Uint32)-1 when no event types are left. In that case no timer is
  // added, so no ticks ever arrive.
  if (g_view->tick_event == static_cast<uint32_t>(-1)) return;
  // The timer subsystem is started only if nobody else has started it, and the flag records that
  // view_close should quit it.
  if (!SDL_WasInit(SDL_INIT_TIMER)) g_view->timer_started = SDL_InitSubSystem(SDL_INIT_TIMER) == 0;
  // The window itself is made at the first tick, in the window loop, once
  // the game's device has its context.
  g_view->timer =
      SDL_AddTimer(kTickMs, post_tick, reinterpret_cast<void*>(static_cast<uintptr_t>(g_view->tick_event)));
}

void view_close() {
  View* v = g_view;
  if (!v) return;
  // The timer is removed first, so no further ticks are posted during teardown.
  if (v->timer) SDL_RemoveTimer(v->timer);
  if (v->timer_started) SDL_QuitSubSystem(SDL_INIT_TIMER);
  destroy(*v);
  g_view = nullptr;
  delete v;
}

// Returns true when the event is consumed: every tick event, and every handled event aimed at the
// debug window. Everything else goes on to the game.
bool view_event(const SDL_Event& event) {
  View* v = g_view;
  if (!v) return false;
  if (event.type == v->tick_event) {
    tick(*v);
    return true;
  }
  if (!v->window) return false;
  // Events of other types, or aimed at another window, fall through to the game.
  const uint32_t id = SDL_GetWindowID(v->window);
  uint32_t target = 0;
  switch (event.type) {
    case SDL_WINDOWEVENT:
      target = event.window.windowID;
      break;
    case SDL_KEYDOWN:
    case SDL_KEYUP:
      target = event.key.windowID;
      break;
    case SDL_TEXTINPUT:
      target = event.text.windowID;
      break;
    case SDL_MOUSEMOTION:
      target = event.motion.windowID;
      break;
    case SDL_MOUSEBUTTONDOWN:
    case SDL_MOUSEBUTTONUP:
      target = event.button.windowID;
      break;
    case SDL_MOUSEWHEEL:
      target = event.wheel.windowID;
      break;
    default:
      return false;
  }
  if (target != id) return false;
  // Closing the debug window hides it; the game goes on (its menu's "終了"
  // ends the game).
  if (event.type == SDL_WINDOWEVENT && event.window.event == SDL_WINDOWEVENT_CLOSE) {
    // The window is minimised rather than destroyed, so the next tick keeps drawing into it.
    SDL_MinimizeWindow(v->window);
    return true;
  }
  // The SDL backend works on the current ImGui context, so it is selected before the event is
  // passed on.
  ImGui::SetCurrentContext(v->imgui);
  ImGui_ImplSDL2_ProcessEvent(&event);
  return true;
}

bool view_shown() { return g_view && g_view->window; }

void view_tick() {
  if (g_view) tick(*g_view);
}

// Looks up an ImGui window by the exact name it was begun with. It returns true only if that
// window was active in the last frame, and false before the context exists.
bool view_panel_drawn(const char* title) {
  if (!g_view || !g_view->imgui || !title) return false;
  ImGui::SetCurrentContext(g_view->imgui);
  const ImGuiWindow* window = ImGui::FindWindowByName(title);
  return window && window->Active;
}

}  // namespace debug
}  // namespace kiv
