// What the automation harness asks of the renderer: show an image file as a
// sprite (through the real file lookup and decoders) and write the last
// composed frame to a PNG file.
#include "render/harness.h"

#include <cstdio>
#include <vector>

#include "core/core.h"
#include "render/device.h"
#include "format/png_file.h"
#include "render/render.h"

namespace kiv {
namespace {

struct Shown {
  KivRenderList* list = nullptr;
  KivSprite* sprite = nullptr;
};
std::vector<Shown> g_shown;
KivRenderList* g_own_list = nullptr;  // made when the game has none active

}  // namespace

bool harness_show_sprite(const char* name, int x, int y) {
  render_lock_acquire();
  KivRenderList* list = KivRenderGetActive();
  if (!list) {
    list = g_own_list = KivRenderInit();
    KivRenderSetActive(list);
  }
  KivSprite* s = list ? KivSpriteLoad(list, name, 0) : nullptr;
  if (s) {
    KivSpriteSetPos(s, static_cast<float>(x), static_cast<float>(y), 0);
    KivSpriteViewCtrl(s, 1);
    g_shown.push_back({list, s});
  }
  render_lock_release();
  if (!s) std::fprintf(stderr, "automation: cannot show %s as a sprite\n", name);
  return s != nullptr;
}

bool harness_capture(const char* path) {
  RenderDevice* d = render_device();
  if (!d) return false;
  const int w = d->screen_width(), h = d->screen_height();
  std::vector<uint32_t> pixels(static_cast<size_t>(w) * h);
  const bool ok = render_capture(pixels.data(), w, h) && rovel::format::png_write(path, pixels.data(), w, h, w, true);
  if (!ok) std::fprintf(stderr, "automation: cannot capture the frame to %s\n", path);
  return ok;
}

void harness_release() {
  for (const Shown& s : g_shown) KivSpriteRelease(s.list, s.sprite);
  g_shown.clear();
  if (g_own_list) KivRenderUninit(g_own_list);
  g_own_list = nullptr;
}

}  // namespace kiv
