// The debug windows on screen: the console and the log windows, drawn with
// Dear ImGui in SDL windows of their own, on the window thread. Without a
// display (or without OpenGL) there is no view and the model works alone.
#pragma once

union SDL_Event;

namespace kiv {
namespace debug {

// Window thread. view_open shows the console and the log windows; view_close
// keeps their places in the model and closes them.
void view_open();
void view_close();
// An event for one of the debug windows: handled here and true, so that the
// game never sees it.
bool view_event(const SDL_Event& event);
bool view_shown();
// One refresh now, as the view's timer asks for ten times a second (tests).
void view_tick();
// Whether the last refresh drew a panel with this title (UTF-8; tests).
bool view_panel_drawn(const char* title);

}  // namespace debug
}  // namespace kiv
