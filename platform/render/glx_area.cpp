/*
 * Checks that the window is an X11 window with a current GLX context whose display supports
 * GLX_MESA_copy_sub_buffer, then records that display and drawable so later calls can copy a
 * rectangle of the back buffer to the window.
 */
#include "render/glx_area.h"

#include <SDL_syswm.h>
#include <epoxy/glx.h>

namespace kiv {

bool glx_area_probe(SDL_Window* window, GlxArea* out) {
  SDL_SysWMinfo info;
  SDL_VERSION(&info.version);
  if (!window || !SDL_GetWindowWMInfo(window, &info) || info.subsystem != SDL_SYSWM_X11) return false;
  Display* display = info.info.x11.display;
  // A null current GLX context rules out contexts made some other way, so the drawable read next
  // is the one this thread renders to.
  if (!display || !epoxy_has_glx(display) || glXGetCurrentContext() == nullptr) return false;
  const GLXDrawable drawable = glXGetCurrentDrawable();
  if (drawable == 0 || !epoxy_has_glx_extension(display, DefaultScreen(display), "GLX_MESA_copy_sub_buffer"))
    return false;
  // `out` is written only on success, so a failed probe leaves the caller's values unchanged.
  out->display = display;
  out->drawable = drawable;
  return true;
}

void glx_area_copy(const GlxArea& area, int x, int y, int width, int height) {
  // The display is stored as void*, so it is cast back here.
  glXCopySubBufferMESA(static_cast<Display*>(area.display), area.drawable, x, y, width, height);
}

}  // namespace kiv
