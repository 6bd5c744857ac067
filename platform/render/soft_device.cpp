// The software device: sprites are blended into a back buffer of the screen
// size by the CPU, and the buffer is stretched into the window's surface.
#include <SDL.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>

#include "core/core.h"
#include "render/device.h"
#include "render/soft_pixels.h"
#include "render/texture.h"

namespace kiv {
namespace {

int64_t truncate(float v) {
  if (!(v == v)) return 0;
  if (v >= 9.0e18f) return INT64_MAX / 4;
  if (v <= -9.0e18f) return INT64_MIN / 4;
  return static_cast<int64_t>(v);
}

// The game window's surface. SDL keeps it; it is asked for again before
// every present because a resize replaces it.
class WindowTarget final : public SoftTarget {
 public:
  explicit WindowTarget(SDL_Window* window) : window_(window) {}
  ~WindowTarget() override {
    if (convert_) SDL_FreeSurface(convert_);
  }
  bool lock(uint32_t** pixels, int* pitch, int* width, int* height) override {
    surface_ = SDL_GetWindowSurface(window_);
    if (!surface_) return false;
    const SDL_PixelFormat* f = surface_->format;
    direct_ = f->BytesPerPixel == 4 && f->Rmask == 0xFF0000 && f->Gmask == 0xFF00 && f->Bmask == 0xFF;
    if (direct_) {
      if (SDL_MUSTLOCK(surface_) && SDL_LockSurface(surface_) != 0) return false;
      *pixels = static_cast<uint32_t*>(surface_->pixels);
      *pitch = surface_->pitch / 4;
    } else {
      if (!convert_ || convert_->w != surface_->w || convert_->h != surface_->h) {
        if (convert_) SDL_FreeSurface(convert_);
        convert_ = SDL_CreateRGBSurfaceWithFormat(0, surface_->w, surface_->h, 32, SDL_PIXELFORMAT_ARGB8888);
        if (!convert_) return false;
      }
      *pixels = static_cast<uint32_t*>(convert_->pixels);
      *pitch = convert_->pitch / 4;
    }
    *width = surface_->w;
    *height = surface_->h;
    return true;
  }
  bool unlock() override {
    if (!surface_) return false;
    if (direct_ && SDL_MUSTLOCK(surface_)) SDL_UnlockSurface(surface_);
    if (!direct_ && SDL_BlitSurface(convert_, nullptr, surface_, nullptr) != 0) return false;
    surface_ = nullptr;
    return SDL_UpdateWindowSurface(window_) == 0;
  }
  void size(int* width, int* height) override { SDL_GetWindowSizeInPixels(window_, width, height); }

 private:
  SDL_Window* window_;
  SDL_Surface* surface_ = nullptr;
  SDL_Surface* convert_ = nullptr;
  bool direct_ = true;
};

class MemoryTarget final : public SoftTarget {
 public:
  MemoryTarget(int width, int height)
      : width_(width), height_(height), pixels_(static_cast<size_t>(width) * height, 0) {}
  bool lock(uint32_t** pixels, int* pitch, int* width, int* height) override {
    *pixels = pixels_.data();
    *pitch = width_;
    *width = width_;
    *height = height_;
    return true;
  }
  bool unlock() override { return !fail_next_.exchange(false); }
  void size(int* width, int* height) override {
    *width = width_;
    *height = height_;
  }
  std::vector<uint32_t> pixels() const { return pixels_; }
  void fail_next() { fail_next_ = true; }
  int width() const { return width_; }
  int height() const { return height_; }

 private:
  int width_, height_;
  std::vector<uint32_t> pixels_;
  std::atomic<bool> fail_next_{false};
};

class SoftDevice final : public RenderDevice {
 public:
  SoftDevice(const DeviceSettings& settings, std::unique_ptr<SoftTarget> target)
      : RenderDevice(settings), target_(std::move(target)) {
    back_.assign(static_cast<size_t>(settings.screen_width) * settings.screen_height, 0);
  }
  bool is_3d() const override { return false; }
  bool pow2_textures() const override { return false; }
  int max_texture_side() const override { return kSoftTextureSideLimit; }
  DibReader image_reader() const override { return DibReader::kSoftware; }

  bool begin_frame(uint32_t clear) override {
    if (present_error_) return false;
    back_.resize(static_cast<size_t>(screen_width()) * screen_height());
    std::fill(back_.begin(), back_.end(), clear);
    return true;
  }

  void draw(const DrawRecord& r) override;

  bool end_frame() override {
    const bool shown = present(back_);
    keep_frame(&back_);
    if (take_injected_loss() || !shown) {
      present_error_ = true;
      debug_out("Present : Error");
      return false;
    }
    return true;
  }

  // A failed present asks for the repaint that clears it.
  int check() override { return present_error_ ? 1 : 0; }

  bool restore() override {
    if (take_injected_restore_failure()) return false;
    uint32_t* pixels = nullptr;
    int pitch = 0, w = 0, h = 0;
    if (target_->lock(&pixels, &pitch, &w, &h)) {
      for (int y = 0; y < h; ++y) std::fill_n(pixels + static_cast<size_t>(y) * pitch, w, 0xFF000000u);
      target_->unlock();
    }
    present_error_ = false;
    invalidate();
    return true;
  }

  SoftTarget* target() { return target_.get(); }

 protected:
  void window_size(int* width, int* height) override { target_->size(width, height); }

 private:
  bool present(const std::vector<uint32_t>& frame) {
    uint32_t* pixels = nullptr;
    int pitch = 0, w = 0, h = 0;
    if (!target_->lock(&pixels, &pitch, &w, &h)) return false;
    const KivRect out = compute_output(w, h);
    const bool covers = out.left <= 0 && out.top <= 0 && out.right >= w && out.bottom >= h;
    if (!covers)
      for (int y = 0; y < h; ++y) std::fill_n(pixels + static_cast<size_t>(y) * pitch, w, 0xFF000000u);
    soft::stretch(frame.data(), screen_width(), screen_height(), pixels, pitch, w, h, out, settings_.smooth);
    return target_->unlock();
  }

  std::unique_ptr<SoftTarget> target_;
  std::vector<uint32_t> back_;
  std::atomic<bool> present_error_{false};
};

void SoftDevice::draw(const DrawRecord& r) {
  const Texture* t = r.texture;
  if (!t || !t->pixels) return;
  const soft::Blend blend = r.mode == 2   ? soft::Blend::kAdd
                            : r.mode == 3 ? soft::Blend::kMultiply
                                          : soft::Blend::kAlpha;
  const int64_t left = r.source.left, top = r.source.top;
  const int64_t w = int64_t{r.source.right} - left, h = int64_t{r.source.bottom} - top;
  if (w <= 0 || h <= 0) return;
  const int64_t x = truncate(r.x) + r.offset_x, y = truncate(r.y) + r.offset_y;
  const int64_t rotation = truncate(r.rotation_z);
  const float scale = r.scale_x;
  if (!(scale > 0)) return;
  const int64_t sw = screen_width(), sh = screen_height();
  const uint32_t* tex = t->pixels;
  const int64_t pitch = t->alloc_width;

  if (rotation == 0 && scale == 1.0f) {
    // The part of the source rectangle inside the image, at its place.
    const int64_t cl = std::max<int64_t>(left, 0), ct = std::max<int64_t>(top, 0);
    const int64_t cr = std::min<int64_t>(left + w, t->width), cb = std::min<int64_t>(top + h, t->height);
    int64_t dx = x + (cl - left), dy = y + (ct - top);
    int64_t sx = cl, sy = ct, cw = cr - cl, chh = cb - ct;
    if (dx < 0) sx -= dx, cw += dx, dx = 0;
    if (dy < 0) sy -= dy, chh += dy, dy = 0;
    cw = std::min(cw, sw - dx);
    chh = std::min(chh, sh - dy);
    if (cw <= 0 || chh <= 0) return;
    for (int64_t row = 0; row < chh; ++row)
      soft::blend_span(back_.data() + (dy + row) * sw + dx, tex + (sy + row) * pitch + sx,
                       static_cast<int>(cw), r.colour, blend);
    return;
  }

  // Rotated or scaled: every pixel of a square around the cell's centre is
  // mapped back into the source (8.8 fixed point, nearest pixel).
  const int64_t w2 = std::min<int64_t>(w, 2048), h2 = std::min<int64_t>(h, 2048);
  const double diagonal = std::sqrt(static_cast<double>(w2 * w2 + h2 * h2)) * scale;
  const int64_t side = std::min<int64_t>(static_cast<int64_t>(std::min(diagonal, 4096.0)), 2048);
  if (side <= 0) return;
  const int64_t angle = ((-rotation) % 512 + 512) % 512;
  const float* sine = soft::sine_table();
  const int64_t c = static_cast<int64_t>(256 * sine[(angle + 128) & 511]);
  const int64_t s = static_cast<int64_t>(256 * sine[angle]);
  const int64_t k = static_cast<int64_t>(256 / scale);
  const int64_t square_left = x + w2 / 2 - side / 2, square_top = y + h2 / 2 - side / 2;
  const int64_t j0 = std::max<int64_t>(0, square_top), j1 = std::min(sh, square_top + side);
  const int64_t i0 = std::max<int64_t>(0, square_left), i1 = std::min(sw, square_left + side);
  for (int64_t j = j0; j < j1; ++j) {
    const int64_t v = j - square_top - side / 2;
    uint32_t* row = back_.data() + j * sw;
    for (int64_t i = i0; i < i1; ++i) {
      const int64_t u = i - square_left - side / 2;
      const int64_t px = w2 / 2 + ((k * (u * c + v * s)) >> 16);
      const int64_t py = h2 / 2 + ((k * (v * c - u * s)) >> 16);
      if (px < 0 || py < 0 || px >= w2 || py >= h2) continue;
      const int64_t tx = left + px, ty = top + py;
      if (tx < 0 || ty < 0 || tx >= t->width || ty >= t->height) continue;  // outside the image: transparent
      soft::blend_pixel(row + i, tex[ty * pitch + tx], r.colour, blend);
    }
  }
}

}  // namespace

RenderDevice* create_soft_device(SDL_Window* window, const KivSystemParameters& params) {
  if (!window || params.screen_width <= 0 || params.screen_height <= 0) return nullptr;
  // The window's own surface, never a texture behind an accelerated renderer:
  // this device is the one that needs no graphics driver.
  SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
  return new SoftDevice(device_settings(params), std::make_unique<WindowTarget>(window));
}

RenderDevice* create_memory_soft_device(const DeviceSettings& settings, int window_width, int window_height) {
  if (settings.screen_width <= 0 || settings.screen_height <= 0 || window_width <= 0 || window_height <= 0)
    return nullptr;
  return new SoftDevice(settings, std::make_unique<MemoryTarget>(window_width, window_height));
}

void fail_next_present(RenderDevice* device) {
  auto* soft = dynamic_cast<SoftDevice*>(device);
  if (!soft) return;
  if (auto* memory = dynamic_cast<MemoryTarget*>(soft->target())) memory->fail_next();
}

std::vector<uint32_t> read_soft_window(RenderDevice* device, int* width, int* height) {
  auto* soft = dynamic_cast<SoftDevice*>(device);
  auto* memory = soft ? dynamic_cast<MemoryTarget*>(soft->target()) : nullptr;
  if (!memory) return {};
  *width = memory->width();
  *height = memory->height();
  return memory->pixels();
}

}  // namespace kiv
