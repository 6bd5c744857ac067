// What the X server shows in the game window, read back for the automation
// harness: the picture the player sees after the frame's present (scaled,
// with its bars), not the composed frame. Xlib is taken from the copy SDL
// loaded; apart from window.cpp because Xlib's header defines common words
// as macros.
#include <SDL.h>
#include <SDL_syswm.h>

#include <cstdint>
#include <cstdio>
#include <vector>

#include "core/state.h"
#include "format/png_file.h"
#include "render/harness.h"

namespace kiv {

bool harness_window_shot(const char* path) {
  bool ok = false;
#if defined(SDL_VIDEO_DRIVER_X11)
  SDL_Window* window = g_state ? g_state->window : nullptr;
  SDL_SysWMinfo info;
  SDL_VERSION(&info.version);
  if (window && SDL_GetWindowWMInfo(window, &info) && info.subsystem == SDL_SYSWM_X11 &&
      info.info.x11.display) {
    using SyncFn = int (*)(Display*, Bool);
    using AttributesFn = Status (*)(Display*, Window, XWindowAttributes*);
    using GetImageFn = XImage* (*)(Display*, Drawable, int, int, unsigned, unsigned, unsigned long, int);
    void* x11 = SDL_LoadObject("libX11.so.6");
    const auto sync = x11 ? reinterpret_cast<SyncFn>(SDL_LoadFunction(x11, "XSync")) : nullptr;
    const auto attributes =
        x11 ? reinterpret_cast<AttributesFn>(SDL_LoadFunction(x11, "XGetWindowAttributes")) : nullptr;
    const auto get_image = x11 ? reinterpret_cast<GetImageFn>(SDL_LoadFunction(x11, "XGetImage")) : nullptr;
    Display* display = info.info.x11.display;
    const Window w = info.info.x11.window;
    XWindowAttributes a{};
    // The present's requests reach the server before the read.
    if (sync && attributes && get_image) {
      sync(display, False);
      if (attributes(display, w, &a) && a.width > 0 && a.height > 0) {
        XImage* image = get_image(display, w, 0, 0, a.width, a.height, ~0UL, ZPixmap);
        if (image && image->bits_per_pixel == 32 && image->byte_order == LSBFirst) {
          std::vector<uint32_t> pixels(static_cast<size_t>(a.width) * a.height);
          for (int y = 0; y < a.height; ++y) {
            const auto* row = reinterpret_cast<const uint32_t*>(image->data + static_cast<size_t>(y) *
                                                                                  image->bytes_per_line);
            for (int x = 0; x < a.width; ++x)
              pixels[static_cast<size_t>(y) * a.width + x] = row[x] | 0xFF000000u;
          }
          ok = rovel::format::png_write(path, pixels.data(), a.width, a.height, a.width, true);
        }
        if (image) image->f.destroy_image(image);  // XDestroyImage, without Xutil.h
      }
    }
    if (x11) SDL_UnloadObject(x11);
  }
#endif
  if (!ok) std::fprintf(stderr, "automation: cannot read the window back to %s\n", path);
  return ok;
}

}  // namespace kiv
