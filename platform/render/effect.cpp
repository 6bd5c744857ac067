// Screen effects. One effect runs at a time; its state is touched only by
// the frame thread's render pass and by callers holding the render lock.
//
// Every effect draws on the CPU-side snapshot (or a work copy of it) and
// hands the device one ordinary screen-sized draw, so both devices show the
// same thing: the OpenGL device uploads the texture when it changed.
#include "render/effect.h"

#include <algorithm>
#include <atomic>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <vector>

#include "core/core.h"
#include "render/device.h"
#include "format/image_codec.h"
#include "render/render.h"
#include "render/soft_pixels.h"
#include "render/sprite_internal.h"
#include "render/texture.h"

namespace kiv {
namespace {

constexpr unsigned kEffectTypes = 30;
constexpr uint32_t kPrimaryButton = 0x800000;
constexpr size_t kMaskFileLimit = 64u << 20;

struct EffectState;
// Draws one frame of the effect; true once it is complete (after drawing
// that frame).
using EffectProc = bool (*)(EffectState& e, RenderDevice* d);

struct EffectState {
  int first_call_done = 0;
  std::atomic<int> running{0};
  std::atomic<int> enabled{1};
  int click_skip = 0;
  KivTask* wait_task = nullptr;
  EffectProc proc = nullptr;
  int duration = 0;
  uint32_t start = 0;
  int type = -1;
  uint32_t overlay_colour = 0xFFFFFFFF;
  int overlay_x = 0, overlay_y = 0;
  int overlay_width = 0, overlay_height = 0;
  Texture* snapshot = nullptr;
  // Scratch of the running effect: the picture it draws when that is not
  // the snapshot itself, the mask's levels, the mosaic's re-capture.
  Texture* work = nullptr;
  std::vector<uint8_t> mask;
  int mask_width = 0, mask_height = 0;
  bool recaptured = false;
};

EffectState* g_effect = nullptr;

// Textures of the effect are not sprites' and stay out of the texture table.
Texture* loose_texture(int width, int height, bool pow2) {
  const int aw = pow2 ? next_pow2(width) : width;
  const int ah = pow2 ? next_pow2(height) : height;
  auto* pixels = static_cast<uint32_t*>(std::calloc(static_cast<size_t>(aw) * ah, 4));
  if (!pixels) return nullptr;
  auto* t = new (std::nothrow) Texture;
  if (!t) {
    std::free(pixels);
    return nullptr;
  }
  t->width = width;
  t->height = height;
  t->alloc_width = aw;
  t->alloc_height = ah;
  t->pixels = pixels;
  t->touch();
  return t;
}

void free_texture(Texture*& t) {
  if (!t) return;
  if (RenderDevice* d = render_device()) d->texture_released(t);
  std::free(t->pixels);
  delete t;
  t = nullptr;
}

void free_scratch(EffectState& e) {
  free_texture(e.work);
  std::vector<uint8_t>().swap(e.mask);
  e.mask_width = e.mask_height = 0;
  e.recaptured = false;
}

void reset(EffectState& e) {
  e.first_call_done = 0;
  e.running = 0;
  e.click_skip = 0;
  e.overlay_x = e.overlay_y = 0;
  e.type = -1;
  e.overlay_colour = 0xFFFFFFFF;
  if (e.snapshot) {
    e.overlay_width = e.snapshot->width;
    e.overlay_height = e.snapshot->height;
  }
}

// The screen as the last composed frame shows it; a failed capture keeps
// what the snapshot held.
void capture(Texture* t) {
  if (render_capture(t->pixels, t->alloc_width, t->alloc_height)) t->touch();
}

// The part of the duration that has passed, 0..1, from the first frame on.
float progress(EffectState& e) {
  const uint32_t now = KivtimeGetTime();
  if (!e.first_call_done) {
    e.first_call_done = 1;
    e.start = now;
  }
  if (e.duration <= 0) return 1.0f;
  int64_t elapsed = std::min<int64_t>(static_cast<uint32_t>(now - e.start), e.duration);
  if (e.click_skip && (KivInputGetKeyPush() & kPrimaryButton)) elapsed = e.duration;
  return static_cast<float>(elapsed) / static_cast<float>(e.duration);
}

void draw(EffectState& e, RenderDevice* d, Texture* t, const KivRect& source, int x, int y) {
  DrawRecord r;
  r.texture = t;
  r.x = static_cast<float>(x);
  r.y = static_cast<float>(y);
  r.source = source;
  r.colour = e.overlay_colour;
  r.mode = 1;
  d->draw(r);
}

void draw_whole(EffectState& e, RenderDevice* d, Texture* t) {
  draw(e, d, t, {0, 0, e.overlay_width, e.overlay_height}, e.overlay_x, e.overlay_y);
}

uint32_t with_alpha(uint32_t colour, float alpha) {
  return (colour & 0x00FFFFFFu) | (static_cast<uint32_t>(std::clamp(alpha, 0.0f, 255.0f)) << 24);
}

bool fade(EffectState& e, RenderDevice* d) {
  const float t = progress(e);
  e.overlay_colour = with_alpha(e.overlay_colour, 255.0f * (1.0f - t));
  draw_whole(e, d, e.snapshot);
  return t >= 1.0f;
}

bool blur_fade(EffectState& e, RenderDevice* d) {
  Texture* s = e.snapshot;
  apply_image_option(s->pixels, s->width, s->height, s->alloc_width, 3);
  s->touch();
  return fade(e, d);
}

bool box_close(EffectState& e, RenderDevice* d) {
  const float t = progress(e);
  // The box is a part of the snapshot, so it is measured on the screen.
  const int cw = d->screen_width(), ch = d->screen_height();
  const int w = static_cast<int>(static_cast<float>(cw) * (1.0f - t));
  const int h = static_cast<int>(int64_t{w} * ch / cw);
  const int left = (cw - w) >> 1, top = (ch - h) >> 1;
  if (w > 0 && h > 0) draw(e, d, e.snapshot, {left, top, left + w, top + h}, left, top);
  return t >= 1.0f;
}

bool white_out(EffectState& e, RenderDevice* d) {
  if (!e.first_call_done) {
    Texture* s = e.snapshot;
    std::fill_n(s->pixels, s->pixel_count(), 0xFFFFFFFFu);
    s->touch();
  }
  const float t = progress(e);
  e.overlay_colour = with_alpha(e.overlay_colour, 255.0f * t);
  draw_whole(e, d, e.snapshot);
  return t >= 1.0f;
}

bool make_work(EffectState& e, RenderDevice* d) {
  if (!e.work) e.work = loose_texture(e.snapshot->width, e.snapshot->height, d->pow2_textures());
  return e.work != nullptr;
}

bool mosaic(EffectState& e, RenderDevice* d) {
  const float t = progress(e);
  if (!make_work(e, d)) return true;
  Texture* s = e.snapshot;
  // Past half time the blocks shrink over the new scene, drawn this frame.
  if (!e.recaptured && (e.duration <= 0 || t > 0.5f)) {
    e.recaptured = true;
    if (d->read_composing(s->pixels, s->alloc_width, s->alloc_height)) s->touch();
  }
  const float c = 1.0f - soft::sine_table()[std::min(static_cast<int>(256.0f * t), 511)];
  const int block = ((256 - static_cast<int>(255.0f * c)) >> 1) + 1;
  Texture* w = e.work;
  const int pw = s->alloc_width;
  for (int y = 0; y < s->height; ++y) {
    const int sy = y / block * block;
    const uint32_t* from = s->pixels + static_cast<size_t>(sy) * pw;
    uint32_t* to = w->pixels + static_cast<size_t>(y) * pw;
    for (int x = 0; x < s->width; ++x) to[x] = from[x / block * block] | 0xFF000000u;
  }
  w->touch();
  e.overlay_colour |= 0xFF000000u;
  draw_whole(e, d, w);
  return t >= 1.0f;
}

// The mask's blue levels, kept at the size of the file. The file lookup
// drops the folder part: the mask is found as MaskNN.bmp in the data
// folders and archives.
bool load_mask(EffectState& e, RenderDevice* d) {
  char name[32];
  std::snprintf(name, sizeof(name), "Mask\\Mask%02d.bmp", e.type - 10);
  KivFileRange range{};
  const int fd = KivFileCreate(name, &range);
  if (fd < 0) return false;
  const int64_t length = range.size == 0xFFFFFFFFu ? KivFileSize(fd) : int64_t{range.size};
  std::vector<uint8_t> data;
  if (length > 0 && static_cast<uint64_t>(length) <= kMaskFileLimit) {
    data.resize(static_cast<size_t>(length));
    size_t got = 0;
    while (got < data.size()) {
      const int n = KivFileRead(fd, data.data() + got, static_cast<uint32_t>(data.size() - got));
      if (n <= 0) break;
      got += static_cast<size_t>(n);
    }
    data.resize(got);
  }
  KivFileClose(fd);
  const char* message = nullptr;
  DibInfo info;
  if (data.empty() || !dib_info(data.data(), data.size(), d->image_reader(), &info, &message)) {
    if (message) debug_out(message);
    return false;
  }
  std::vector<uint32_t> pixels(static_cast<size_t>(info.width) * info.height);
  if (!dib_decode(data.data(), data.size(), d->image_reader(), pixels.data(), info.width, &message)) {
    if (message) debug_out(message);
    return false;
  }
  e.mask.resize(pixels.size());
  for (size_t i = 0; i < pixels.size(); ++i) e.mask[i] = static_cast<uint8_t>(pixels[i]);
  e.mask_width = info.width;
  e.mask_height = info.height;
  return true;
}

bool mask_wipe(EffectState& e, RenderDevice* d) {
  if (!e.first_call_done && (!load_mask(e, d) || !make_work(e, d))) {
    // Without its mask the wipe is a cut to the new scene.
    free_scratch(e);
    return true;
  }
  const float t = progress(e);
  const int c = static_cast<int>(255.0f * (1.0f - t));
  const int edge = std::min(c + 31, 255);
  uint8_t alpha[256];
  for (int m = 0; m < 256; ++m) alpha[m] = m < c ? 255 : m < edge ? static_cast<uint8_t>((edge - m) * 8) : 0;
  Texture* s = e.snapshot;
  Texture* w = e.work;
  const int pw = s->alloc_width;
  for (int y = 0; y < s->height; ++y) {
    const uint32_t* from = s->pixels + static_cast<size_t>(y) * pw;
    uint32_t* to = w->pixels + static_cast<size_t>(y) * pw;
    // A mask smaller than the screen uncovers the rest last.
    const uint8_t* levels =
        y < e.mask_height ? e.mask.data() + static_cast<size_t>(y) * e.mask_width : nullptr;
    const int inside = levels ? std::min(s->width, e.mask_width) : 0;
    for (int x = 0; x < inside; ++x) to[x] = (from[x] & 0x00FFFFFFu) | uint32_t{alpha[levels[x]]} << 24;
    for (int x = inside; x < s->width; ++x) to[x] = (from[x] & 0x00FFFFFFu) | uint32_t{alpha[0]} << 24;
  }
  w->touch();
  draw_whole(e, d, w);
  if (t < 1.0f) return false;
  free_scratch(e);
  return true;
}

EffectProc procedure(unsigned type) {
  switch (type) {
    case 1:
      return fade;
    case 2:
      return blur_fade;
    case 3:
      return box_close;
    case 5:
      return white_out;
    case 6:
      return mosaic;
    default:
      return type >= 10 && type < kEffectTypes ? mask_wipe : nullptr;
  }
}

void end_wait(EffectState& e) {
  if (e.wait_task) KivTaskFree(e.wait_task);
  e.wait_task = nullptr;
}

}  // namespace

bool effect_create() {
  RenderDevice* d = render_device();
  if (!d || g_effect) return false;
  auto* e = new (std::nothrow) EffectState;
  if (!e) return false;
  e->snapshot = loose_texture(d->screen_width(), d->screen_height(), d->pow2_textures());
  if (!e->snapshot) {
    delete e;
    return false;
  }
  reset(*e);
  e->enabled = 1;
  g_effect = e;
  return true;
}

void effect_destroy() {
  EffectState* e = g_effect;
  if (!e) return;
  g_effect = nullptr;
  end_wait(*e);
  free_scratch(*e);
  free_texture(e->snapshot);
  delete e;
}

bool effect_active() { return g_effect && g_effect->running; }

void effect_overlay(RenderDevice* device) {
  EffectState* e = g_effect;
  if (!e || !e->running) return;
  if (!e->proc) {
    free_scratch(*e);
    reset(*e);
    end_wait(*e);
    return;
  }
  if (e->proc(*e, device)) e->proc = nullptr;
}

void effect_mode_switched() {
  if (g_effect) g_effect->duration = 1;
}

}  // namespace kiv

using namespace kiv;

extern "C" int KivEffectEx(unsigned type, int duration, int click_skip, int wait) {
  EffectState* e = g_effect;
  if (!e) return 0;
  if (!e->enabled || type == 0) return 1;
  if (type >= kEffectTypes || e->running) return 0;
  capture(e->snapshot);
  e->proc = procedure(type);
  e->type = static_cast<int>(type);
  e->click_skip = click_skip;
  e->duration = duration;
  e->running = 1;
  KivUpdateTime();
  if (wait) e->wait_task = KivWait(-1);
  render_changed();
  return 1;
}

extern "C" int KivEffect(int type, int duration) {
  return KivEffectEx(static_cast<unsigned>(type), duration, 0, 1);
}

extern "C" int KivEffectIs(void) { return g_effect && g_effect->running ? 1 : 0; }

extern "C" void KivEffectEnable(int enabled) {
  if (g_effect) g_effect->enabled = enabled ? 1 : 0;
}

extern "C" int KivEffectEnableIs(void) { return g_effect ? g_effect->enabled.load() : 0; }
