// The window thread's wait on X11.
//
// SDL waits for X events by polling the display connection's socket. The
// frame thread uses the same connection: a present waits for the server's
// reply, and every event that arrives meanwhile goes into Xlib's queue,
// where a poll on the socket no longer sees it. SDL's own wake-up (a client
// message sent once per wait) and a player's key press could then sit in
// the queue until the wait timed out, a second later. So on X11 the window
// thread waits on the socket and on an eventfd of its own: whatever posts to
// the window thread writes the eventfd, and so does the frame thread after
// each frame when it finds events waiting in Xlib's queue. Kept apart from
// window.cpp because Xlib's header defines common words as macros.
#include <SDL.h>
#include <SDL_syswm.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdint>

#include "window.h"

namespace kiv {
namespace {

#if defined(SDL_VIDEO_DRIVER_X11)
using EventsQueuedFn = int (*)(Display*, int);

struct X11Wait {
  void* library = nullptr;  // libX11, already loaded by SDL
  EventsQueuedFn events_queued = nullptr;
  Display* display = nullptr;
  int socket = -1;
};

X11Wait g_wait;
// Read by other threads while the window thread waits.
std::atomic<int> g_wake_fd{-1};
std::atomic<bool> g_ready{false};

void drain_wake() {
  uint64_t count = 0;
  const int fd = g_wake_fd.load();
  while (fd >= 0 && read(fd, &count, sizeof(count)) == static_cast<ssize_t>(sizeof(count))) {
  }
}
#endif

}  // namespace

bool x11_wait_start(SDL_Window* window) {
#if defined(SDL_VIDEO_DRIVER_X11)
  if (g_ready.load() || !window) return g_ready.load();
  SDL_SysWMinfo info;
  SDL_VERSION(&info.version);
  if (!SDL_GetWindowWMInfo(window, &info) || info.subsystem != SDL_SYSWM_X11 || !info.info.x11.display)
    return false;
  X11Wait w;
  w.library = SDL_LoadObject("libX11.so.6");
  if (!w.library) return false;
  w.events_queued = reinterpret_cast<EventsQueuedFn>(SDL_LoadFunction(w.library, "XEventsQueued"));
  const int fd = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
  if (!w.events_queued || fd < 0) {
    if (fd >= 0) close(fd);
    SDL_UnloadObject(w.library);
    return false;
  }
  w.display = info.info.x11.display;
  w.socket = ConnectionNumber(w.display);
  g_wait = w;
  g_wake_fd.store(fd);
  g_ready.store(true);
  return true;
#else
  (void)window;
  return false;
#endif
}

bool x11_wait(int timeout_ms) {
#if defined(SDL_VIDEO_DRIVER_X11)
  if (!g_ready.load()) return false;
  // Events another thread read in since the last pump are already waiting.
  if (g_wait.events_queued(g_wait.display, QueuedAlready) > 0) return true;
  pollfd fds[2] = {{g_wait.socket, POLLIN, 0}, {g_wake_fd.load(), POLLIN, 0}};
  if (poll(fds, 2, timeout_ms) <= 0) return false;
  if (fds[1].revents & POLLIN) drain_wake();
  return true;
#else
  (void)timeout_ms;
  return false;
#endif
}

void x11_wake() {
#if defined(SDL_VIDEO_DRIVER_X11)
  const int fd = g_wake_fd.load();
  if (fd < 0) return;
  const uint64_t one = 1;
  // A full counter (never in practice) already wakes the waiter.
  while (write(fd, &one, sizeof(one)) < 0 && errno == EINTR) {
  }
#endif
}

void x11_check_queue() {
#if defined(SDL_VIDEO_DRIVER_X11)
  if (!g_ready.load()) return;
  // Reading what the socket holds too: events the last reply left in
  // xcb's queue count as well.
  if (g_wait.events_queued(g_wait.display, QueuedAfterReading) > 0) x11_wake();
#endif
}

void x11_wait_stop() {
#if defined(SDL_VIDEO_DRIVER_X11)
  if (!g_ready.exchange(false)) return;
  const int fd = g_wake_fd.exchange(-1);
  if (fd >= 0) close(fd);
  if (g_wait.library) SDL_UnloadObject(g_wait.library);
  g_wait = X11Wait{};
#endif
}

}  // namespace kiv
