// SDL's video on its X11 driver for a test, whatever driver the run asked
// for (the asked one is put back afterwards), and a window on it.
#pragma once

#include <SDL.h>
#include <SDL_syswm.h>

#include <cstdlib>
#include <string>

namespace x11_test {

class X11Video {
 public:
  X11Video() {
    if (const char* d = std::getenv("SDL_VIDEODRIVER")) driver_ = d;
    setenv("SDL_VIDEODRIVER", "x11", 1);
    ok_ = SDL_InitSubSystem(SDL_INIT_VIDEO) == 0;
  }
  ~X11Video() {
    if (window_) SDL_DestroyWindow(window_);
    if (ok_) SDL_QuitSubSystem(SDL_INIT_VIDEO);
    if (driver_.empty())
      unsetenv("SDL_VIDEODRIVER");
    else
      setenv("SDL_VIDEODRIVER", driver_.c_str(), 1);
  }
  X11Video(const X11Video&) = delete;
  X11Video& operator=(const X11Video&) = delete;

  bool ok() const { return ok_; }

  // The window, with its X display connection and X window; false when
  // SDL could not make it.
  bool open_window(const char* title, int width, int height, Uint32 flags) {
    window_ = SDL_CreateWindow(title, 0, 0, width, height, flags);
    if (!window_) return false;
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (!SDL_GetWindowWMInfo(window_, &info) || info.subsystem != SDL_SYSWM_X11) return false;
    display_ = info.info.x11.display;
    xwindow_ = info.info.x11.window;
    return true;
  }
  SDL_Window* window() const { return window_; }
  Display* display() const { return display_; }
  Window xwindow() const { return xwindow_; }

 private:
  std::string driver_;
  bool ok_ = false;
  SDL_Window* window_ = nullptr;
  Display* display_ = nullptr;
  Window xwindow_ = 0;
};

}  // namespace x11_test
