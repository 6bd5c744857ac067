// A weston module for the Wayland test runs: the headless backend brings no
// input devices, so its compositor announces no wl_seat, and SDL's Wayland
// driver (2.26) does not start without one. This gives the compositor one
// seat with a pointer and a keyboard; the games' input comes from the
// automation harness, not through it.
//   weston --backend=headless-backend.so --modules=/path/weston_test_seat.so
#include <stdlib.h>

#include <libweston/libweston.h>

// Exported by libweston for its backends; the installed headers leave them out.
void weston_seat_init(struct weston_seat* seat, struct weston_compositor* compositor, const char* name);
int weston_seat_init_pointer(struct weston_seat* seat);
int weston_seat_init_keyboard(struct weston_seat* seat, struct xkb_keymap* keymap);

WL_EXPORT int wet_module_init(struct weston_compositor* compositor, int* argc, char* argv[]) {
  (void)argc;
  (void)argv;
  // Lives as long as the compositor.
  struct weston_seat* seat = calloc(1, sizeof *seat);
  if (!seat) return -1;
  weston_seat_init(seat, compositor, "default");
  if (weston_seat_init_pointer(seat) < 0) return -1;
  return weston_seat_init_keyboard(seat, NULL) < 0 ? -1 : 0;
}
