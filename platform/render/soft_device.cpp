// The software device: sprites are blended into a back buffer of the screen
// size by the CPU, and the buffer is stretched into the window's surface.
// The buffer keeps the last frame: when the render pass tells every draw of
// the coming frame, only the screen area where they differ from the last
// frame's is cleared and drawn again (a moving cursor or a typed line costs
// its own rectangle, not eight full-screen layers).
#include <SDL.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>
#include <functional>
#include <mutex>
#include <unordered_map>

#include "core/core.h"
#include "core/window.h"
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
    // The window's frame buffer keeps its pixels between presents until a
    // resize replaces it.
    kept_ = direct_ && shown_ == surface_ && shown_pixels_ == surface_->pixels &&
            shown_width_ == surface_->w && shown_height_ == surface_->h;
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
    const bool ok = SDL_UpdateWindowSurface(window_) == 0;
    x11_check_queue();  // the present read the display connection
    return shown(ok);
  }
  bool unlock_areas(const std::vector<KivRect>& areas) override {
    if (!surface_) return false;
    if (SDL_MUSTLOCK(surface_)) SDL_UnlockSurface(surface_);
    std::vector<SDL_Rect> rects;
    for (const KivRect& a : areas)
      if (a.right > a.left && a.bottom > a.top)
        rects.push_back({a.left, a.top, a.right - a.left, a.bottom - a.top});
    if (rects.empty()) return shown(true);  // nothing changed: nothing is sent
    const bool ok = SDL_UpdateWindowSurfaceRects(window_, rects.data(), static_cast<int>(rects.size())) == 0;
    x11_check_queue();
    return shown(ok);
  }
  bool kept() const override { return kept_; }
  void size(int* width, int* height) override { SDL_GetWindowSizeInPixels(window_, width, height); }

 private:
  bool shown(bool ok) {
    shown_ = ok ? surface_ : nullptr;
    shown_pixels_ = ok ? surface_->pixels : nullptr;
    shown_width_ = surface_->w;
    shown_height_ = surface_->h;
    surface_ = nullptr;
    return ok;
  }

  SDL_Window* window_;
  SDL_Surface* surface_ = nullptr;
  SDL_Surface* convert_ = nullptr;
  bool direct_ = true;
  bool kept_ = false;
  // The surface of the last successful present.
  const SDL_Surface* shown_ = nullptr;
  const void* shown_pixels_ = nullptr;
  int shown_width_ = 0, shown_height_ = 0;
};

// A window in memory: the surface the device writes, and what the "screen"
// shows of it, which only what a present sends reaches.
class MemoryTarget final : public SoftTarget {
 public:
  MemoryTarget(int width, int height)
      : width_(width),
        height_(height),
        pixels_(static_cast<size_t>(width) * height, 0),
        shown_(static_cast<size_t>(width) * height, 0) {}
  bool lock(uint32_t** pixels, int* pitch, int* width, int* height) override {
    *pixels = pixels_.data();
    *pitch = width_;
    *width = width_;
    *height = height_;
    return true;
  }
  bool unlock() override { return unlock_areas({{0, 0, width_, height_}}); }
  bool unlock_areas(const std::vector<KivRect>& areas) override {
    kept_ = !fail_next_.exchange(false);
    if (!kept_) return false;
    for (const KivRect& area : areas) {
      const KivRect r{std::max(area.left, 0), std::max(area.top, 0), std::min(area.right, width_),
                      std::min(area.bottom, height_)};
      if (r.left >= r.right || r.top >= r.bottom) continue;
      for (int y = r.top; y < r.bottom; ++y)
        std::copy_n(pixels_.data() + static_cast<size_t>(y) * width_ + r.left, r.right - r.left,
                    shown_.data() + static_cast<size_t>(y) * width_ + r.left);
      sent_ += int64_t{r.right - r.left} * (r.bottom - r.top);
    }
    return true;
  }
  bool kept() const override { return kept_; }
  void size(int* width, int* height) override {
    *width = width_;
    *height = height_;
  }
  std::vector<uint32_t> pixels() const { return shown_; }
  int64_t sent() const { return sent_; }
  void fail_next() { fail_next_ = true; }
  int width() const { return width_; }
  int height() const { return height_; }

 private:
  int width_, height_;
  std::vector<uint32_t> pixels_, shown_;
  std::atomic<bool> fail_next_{false};
  bool kept_ = false;
  int64_t sent_ = 0;
};

// Where a draw lands: the part of the source rectangle inside the image at
// its place, or for a turned or scaled sprite the square around the cell's
// centre that the inverse mapping fills. `area` holds every screen pixel the
// draw may write (before clipping to the screen).
struct Placement {
  bool plain = false;
  int64_t x = 0, y = 0;  // the cell's corner on the screen
  int64_t left = 0, top = 0;
  // plain: the source rectangle clipped to the image
  int64_t cl = 0, ct = 0, cr = 0, cb = 0;
  // turned or scaled
  int64_t w2 = 0, h2 = 0, side = 0, square_left = 0, square_top = 0, angle = 0;
  float scale = 1;
  KivRect area{};
};

int32_t clamp32(int64_t v) {
  return static_cast<int32_t>(std::clamp<int64_t>(v, INT32_MIN / 2, INT32_MAX / 2));
}

bool place(const DrawRecord& r, Placement* p) {
  const Texture* t = r.texture;
  if (!t || !t->pixels) return false;
  p->left = r.source.left;
  p->top = r.source.top;
  const int64_t w = int64_t{r.source.right} - p->left, h = int64_t{r.source.bottom} - p->top;
  if (w <= 0 || h <= 0) return false;
  p->x = truncate(r.x) + r.offset_x;
  p->y = truncate(r.y) + r.offset_y;
  const int64_t rotation = truncate(r.rotation_z);
  p->scale = r.scale_x;
  if (!(p->scale > 0)) return false;
  if (rotation == 0 && p->scale == 1.0f) {
    p->plain = true;
    p->cl = std::max<int64_t>(p->left, 0);
    p->ct = std::max<int64_t>(p->top, 0);
    p->cr = std::min<int64_t>(p->left + w, t->width);
    p->cb = std::min<int64_t>(p->top + h, t->height);
    if (p->cl >= p->cr || p->ct >= p->cb) return false;
    p->area = {clamp32(p->x + p->cl - p->left), clamp32(p->y + p->ct - p->top),
               clamp32(p->x + p->cr - p->left), clamp32(p->y + p->cb - p->top)};
    return true;
  }
  p->w2 = std::min<int64_t>(w, 2048);
  p->h2 = std::min<int64_t>(h, 2048);
  const double diagonal = std::sqrt(static_cast<double>(p->w2 * p->w2 + p->h2 * p->h2)) * p->scale;
  p->side = std::min<int64_t>(static_cast<int64_t>(std::min(diagonal, 4096.0)), 2048);
  if (p->side <= 0) return false;
  p->angle = ((-rotation) % 512 + 512) % 512;
  p->square_left = p->x + p->w2 / 2 - p->side / 2;
  p->square_top = p->y + p->h2 / 2 - p->side / 2;
  p->area = {clamp32(p->square_left), clamp32(p->square_top), clamp32(p->square_left + p->side),
             clamp32(p->square_top + p->side)};
  return true;
}

KivRect intersect(const KivRect& a, const KivRect& b) {
  return {std::max(a.left, b.left), std::max(a.top, b.top), std::min(a.right, b.right),
          std::min(a.bottom, b.bottom)};
}
bool empty(const KivRect& r) { return r.left >= r.right || r.top >= r.bottom; }
void add(KivRect* to, const KivRect& r) {
  if (empty(r)) return;
  if (empty(*to)) {
    *to = r;
    return;
  }
  *to = {std::min(to->left, r.left), std::min(to->top, r.top), std::max(to->right, r.right),
         std::max(to->bottom, r.bottom)};
}
int64_t area_of(const KivRect& r) { return empty(r) ? 0 : int64_t{r.right - r.left} * (r.bottom - r.top); }

// Rectangles that overlap become the one that bounds them, until none do.
void merge_overlapping(std::vector<KivRect>* rects) {
  std::vector<KivRect>& v = *rects;
  for (size_t i = 0; i < v.size();) {
    bool merged = false;
    for (size_t j = 0; j < v.size(); ++j) {
      if (j == i || empty(intersect(v[i], v[j]))) continue;
      add(&v[i], v[j]);
      v.erase(v.begin() + static_cast<std::ptrdiff_t>(j));
      merged = true;
      break;
    }
    if (merged)
      i = 0;
    else
      ++i;
  }
}

// One draw of a composed frame and the screen pixels it covered.
struct Drawn {
  DrawRecord record;
  uint64_t version = 0;
  KivRect area{};
};

bool same_drawn(const Drawn& a, const Drawn& b) {
  return a.record.texture == b.record.texture && a.version == b.version && same_draw(a.record, b.record);
}

// The screen area that differs between two frames' draws. Draws are matched
// by texture (a sprite owns its texture); false when that cannot be told
// (a texture drawn twice, or the order of the draws changed). `unchanged`
// is how many of the first draws stayed as they were when the draws kept
// their order, 0 otherwise. `parts` gets the areas of the draws that
// changed, before and after, which `out` bounds.
bool difference(const std::vector<Drawn>& before, const std::vector<Drawn>& now, KivRect* out,
                size_t* unchanged, std::vector<KivRect>* parts) {
  KivRect dirty{};
  *unchanged = 0;
  parts->clear();
  const auto grow = [&](const KivRect& r) {
    if (empty(r)) return;
    add(&dirty, r);
    parts->push_back(r);
  };
  const auto changed = [&](const Drawn& a, const Drawn& b) {
    if (a.version != b.version || !same_draw(a.record, b.record)) {
      grow(a.area);
      grow(b.area);
      return true;
    }
    return false;
  };
  bool aligned = before.size() == now.size();
  for (size_t i = 0; aligned && i < now.size(); ++i)
    aligned = before[i].record.texture == now[i].record.texture;
  if (aligned) {
    bool same_so_far = true;
    for (size_t i = 0; i < now.size(); ++i) {
      if (changed(before[i], now[i])) same_so_far = false;
      if (same_so_far) ++*unchanged;
    }
    *out = dirty;
    return true;
  }
  std::unordered_map<const Texture*, size_t> index;
  for (size_t i = 0; i < before.size(); ++i)
    if (!index.emplace(before[i].record.texture, i).second) return false;
  std::vector<bool> matched(before.size(), false);
  size_t last = 0;
  bool any = false;
  for (const Drawn& d : now) {
    const auto it = index.find(d.record.texture);
    if (it == index.end()) {
      grow(d.area);
      continue;
    }
    if (matched[it->second] || (any && it->second < last)) return false;
    matched[it->second] = true;
    any = true;
    last = it->second;
    changed(before[it->second], d);
  }
  for (size_t i = 0; i < before.size(); ++i)
    if (!matched[i]) grow(before[i].area);
  *out = dirty;
  return true;
}

class SoftDevice final : public RenderDevice {
 public:
  SoftDevice(const DeviceSettings& settings, std::unique_ptr<SoftTarget> target)
      : RenderDevice(settings), target_(std::move(target)) {
    back_ = screen_buffer_take(static_cast<size_t>(settings.screen_width) * settings.screen_height);
    clip_ = screen();
  }
  bool is_3d() const override { return false; }
  bool pow2_textures() const override { return false; }
  int max_texture_side() const override { return kSoftTextureSideLimit; }
  DibReader image_reader() const override { return DibReader::kSoftware; }

  bool wants_plan() const override { return settings_.partial_frames; }
  void plan_frame(const std::vector<PlannedDraw>* draws) override {
    planned_ = draws != nullptr;
    plan_.clear();
    if (!draws) return;
    for (const PlannedDraw& d : *draws) {
      Placement p;
      const KivRect area = place(d.record, &p) ? intersect(p.area, screen()) : KivRect{};
      plan_.push_back({d.record, d.version, area});
    }
  }

  // The back buffer keeps the last composed frame; when the plan shows what
  // changed, only that part is cleared and drawn again.
  bool begin_frame(uint32_t clear) override {
    if (present_error_) return false;
    // The back buffer stops being the last frame until end_frame.
    frame_lock_.lock();
    composing_ = true;
    const size_t n = static_cast<size_t>(screen_width()) * screen_height();
    KivRect dirty = screen();
    size_t unchanged = 0;
    bool part = planned_ && composed_ && back_.size() == n && clear == composed_clear_ &&
                difference(drawn_, plan_, &dirty, &unchanged, &frame_parts_) &&
                area_of(dirty) * 5 < area_of(screen()) * 3;
    if (!part) {
      dirty = screen();
      frame_parts_.assign(1, dirty);
    }
    back_.resize(n);
    // The wave's work buffer is as large as the screen: it goes with the
    // last frame that drew a wave.
    if (!wave_used_) std::vector<uint32_t>().swap(wave_pixels_);
    wave_used_ = false;
    clip_ = dirty;
    draw_index_ = 0;
    skip_below_ = 0;
    keep_under_at_ = kNoDraw;
    if (part && under_covers(dirty, clear)) {
      // What lies under the draws that change is composed already.
      const int sw = screen_width(), uw = under_.rect.right - under_.rect.left;
      for (int y = dirty.top; y < dirty.bottom; ++y)
        std::copy_n(under_.pixels.data() + static_cast<size_t>(y - under_.rect.top) * uw +
                        (dirty.left - under_.rect.left),
                    dirty.right - dirty.left, back_.data() + static_cast<size_t>(y) * sw + dirty.left);
      skip_below_ = under_.draws.size();
      ++reused_frames_;
    } else {
      for (int y = dirty.top; y < dirty.bottom; ++y)
        std::fill_n(back_.data() + static_cast<size_t>(y) * screen_width() + dirty.left,
                    dirty.right - dirty.left, clear);
    }
    // The draws that stayed, up to the first that changed, are kept
    // composed for the frames that change only above them.
    if (part && !empty(dirty) && unchanged > skip_below_ && unchanged < plan_.size()) {
      under_.valid = false;
      under_.rect = dirty;
      under_.clear = clear;
      under_.draws.assign(plan_.begin(), plan_.begin() + static_cast<std::ptrdiff_t>(unchanged));
      keep_under_at_ = unchanged;
    }
    if (part) ++partial_frames_;
    // The plan describes this frame only when every draw is the plan's.
    if (planned_) {
      drawn_.swap(plan_);
    } else {
      drawn_.clear();
    }
    composed_ = planned_;
    planned_ = false;
    composed_clear_ = clear;
    return true;
  }

  void draw(const DrawRecord& r) override;

  // The sprite's image is remapped and drawn in its place.
  void draw_raster(const DrawRecord& r, const RasterWave& wave) override {
    const Texture* t = r.texture;
    if (!t || !t->pixels) return;
    wave_used_ = true;
    wave_pixels_.resize(t->pixel_count());
    raster_remap(t->pixels, t->alloc_width, wave_pixels_.data(), t->alloc_width, t->width, t->height, wave);
    Texture waving;
    waving.width = t->width;
    waving.height = t->height;
    waving.alloc_width = t->alloc_width;
    waving.alloc_height = t->alloc_height;
    waving.pixels = wave_pixels_.data();
    DrawRecord moved = r;
    moved.texture = &waving;
    draw(moved);
  }
  // The back buffer is remapped from a copy of itself.
  void raster_screen(const RasterWave& wave) override {
    wave_used_ = true;
    wave_pixels_ = back_;
    raster_remap(wave_pixels_.data(), screen_width(), back_.data(), screen_width(), screen_width(),
                 screen_height(), wave);
  }

  bool read_composing(uint32_t* out, int pitch, int rows) override {
    const int sw = screen_width(), sh = screen_height();
    if (!out || pitch < sw || rows < sh || back_.size() < static_cast<size_t>(sw) * sh) return false;
    for (int y = 0; y < sh; ++y) {
      const uint32_t* from = back_.data() + static_cast<size_t>(y) * sw;
      uint32_t* to = out + static_cast<size_t>(y) * pitch;
      for (int x = 0; x < sw; ++x) to[x] = from[x] | 0xFF000000u;
    }
    return true;
  }

  bool end_frame() override {
    composed_once_ = true;
    composing_ = false;
    frame_lock_.unlock();
    // Shown now, or later with whatever else changes until then.
    for (const KivRect& r : frame_parts_) note_changed(r);
    frame_parts_.assign(1, screen());
    clip_ = screen();
    if (!presenting_) {
      unpresented_ = true;
      return true;
    }
    const bool shown = present(back_);
    changed_.clear();
    unpresented_ = false;
    if (take_injected_loss() || !shown) {
      present_error_ = true;
      debug_out("Present : Error");
      return false;
    }
    return true;
  }

  bool present_kept() override {
    if (present_error_) return false;
    const bool shown = present(back_);
    changed_.clear();
    unpresented_ = false;
    if (!shown) {
      present_error_ = true;
      debug_out("Present : Error");
    }
    return shown;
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

  // The back buffer is the last frame between frames: readers on other
  // threads wait for the frame being composed. A read in the middle of
  // composing (on the frame thread, from a draw) finds no finished frame.
  bool read_last_frame(
      const std::function<void(const uint32_t* frame, int width, int height)>& use) const override {
    std::lock_guard<std::recursive_mutex> lock(frame_lock_);
    const int sw = screen_width(), sh = screen_height();
    if (!composed_once_ || composing_ || back_.size() < static_cast<size_t>(sw) * sh) return false;
    use(back_.data(), sw, sh);
    return true;
  }

  SoftTarget* target() { return target_.get(); }
  int partial_frames() const { return partial_frames_; }
  int reused_frames() const { return reused_frames_; }

 protected:
  void window_size(int* width, int* height) override { target_->size(width, height); }

 private:
  KivRect screen() const { return {0, 0, screen_width(), screen_height()}; }

  // Shows the frame. A window that still holds the last frame, placed as
  // it was, gets only what the part composed again changes: that part
  // stretched to its whole output pixels (each exactly as a whole stretch
  // gives it, so no seam shows) and sent alone; a frame that changed
  // nothing sends nothing. The bars around the picture are drawn when the
  // window is new or the picture moved.
  bool present(const std::vector<uint32_t>& frame) {
    uint32_t* pixels = nullptr;
    int pitch = 0, w = 0, h = 0;
    const bool exposed = invalid_;
    if (!target_->lock(&pixels, &pitch, &w, &h)) return false;
    const KivRect out = compute_output(w, h);
    const int sw = screen_width(), sh = screen_height();
    const KivRect window{0, 0, w, h};
    const bool in_place = !exposed && target_->kept() && shown_place_ && w == shown_width_ &&
                          h == shown_height_ && std::memcmp(&out, &shown_out_, sizeof out) == 0;
    shown_place_ = false;
    int64_t changed = 0;
    for (const KivRect& r : changed_) changed += area_of(r);
    if (in_place && changed < area_of(screen())) {
      // Each part's whole output pixels; parts whose pixels meet are sent
      // as one.
      std::vector<KivRect> parts;
      for (const KivRect& r : changed_) {
        const KivRect a = intersect(intersect(soft::stretched_area(r, sw, sh, out), out), window);
        if (!empty(a)) parts.push_back(a);
      }
      merge_overlapping(&parts);
      for (const KivRect& a : parts)
        soft::stretch(frame.data(), sw, sh, pixels, pitch, w, h, out, settings_.smooth, &a);
      return placed(target_->unlock_areas(parts), out, w, h);
    }
    if (!in_place) {
      // The bars: above and below the picture, then beside it.
      const KivRect shown = intersect(out, window);
      const auto fill = [&](const KivRect& r) {
        for (int y = r.top; y < r.bottom; ++y)
          std::fill_n(pixels + static_cast<size_t>(y) * pitch + r.left, r.right - r.left, 0xFF000000u);
      };
      if (empty(shown)) {
        fill(window);
      } else {
        fill({0, 0, w, shown.top});
        fill({0, shown.bottom, w, h});
        fill({0, shown.top, shown.left, shown.bottom});
        fill({shown.right, shown.top, w, shown.bottom});
      }
    }
    soft::stretch(frame.data(), sw, sh, pixels, pitch, w, h, out, settings_.smooth);
    return placed(target_->unlock(), out, w, h);
  }
  void note_changed(const KivRect& r) {
    if (empty(r)) return;
    changed_.push_back(r);
    merge_overlapping(&changed_);
    if (changed_.size() > kChangedLimit) {
      KivRect all{};
      for (const KivRect& c : changed_) add(&all, c);
      changed_.assign(1, all);
    }
  }
  // After a present: where the picture was shown, for the next to send
  // only what changes.
  bool placed(bool shown, const KivRect& out, int w, int h) {
    shown_place_ = shown;
    shown_out_ = out;
    shown_width_ = w;
    shown_height_ = h;
    return shown;
  }

  std::unique_ptr<SoftTarget> target_;
  std::vector<uint32_t> back_;
  // Held from begin_frame to end_frame; guards the two flags, and back_
  // for the readers of the last frame.
  mutable std::recursive_mutex frame_lock_;
  bool composing_ = false;
  bool composed_once_ = false;  // back_ holds a finished frame
  // The screen areas changed since the last present (a few, merged as
  // they meet), and the areas of the frame being composed.
  std::vector<KivRect> changed_;
  std::vector<KivRect> frame_parts_;
  std::vector<uint32_t> wave_pixels_;  // the raster wave's work buffer
  bool wave_used_ = false;             // by the frame being composed
  std::atomic<bool> present_error_{false};
  // Where this frame draws: the screen, or the part that changed.
  KivRect clip_{};
  // The plan of the coming frame, and the draws of the frame in back_.
  bool planned_ = false;
  std::vector<Drawn> plan_;
  std::vector<Drawn> drawn_;
  bool composed_ = false;
  uint32_t composed_clear_ = 0;
  int partial_frames_ = 0;
  int reused_frames_ = 0;
  // The last successful present: the output rectangle in a window of
  // shown_width_ x shown_height_.
  bool shown_place_ = false;
  KivRect shown_out_{};
  int shown_width_ = 0, shown_height_ = 0;

  // The first draws of a frame composed over the clear colour in a part of
  // the screen: a message typed over a background and a box changes only
  // the top draw, and each of its frames copies the part back instead of
  // clearing and blending every draw under the message again.
  struct Under {
    bool valid = false;
    KivRect rect{};
    uint32_t clear = 0;
    std::vector<Drawn> draws;
    std::vector<uint32_t> pixels;  // the rectangle's rows
  };
  static constexpr size_t kNoDraw = SIZE_MAX;
  static constexpr size_t kChangedLimit = 16;
  Under under_;
  size_t draw_index_ = 0;           // planned draws seen this frame
  size_t skip_below_ = 0;           // draws already in the copied part
  size_t keep_under_at_ = kNoDraw;  // the draw before which the part is kept

  bool under_covers(const KivRect& dirty, uint32_t clear) const {
    const Under& u = under_;
    if (!u.valid || u.clear != clear || empty(dirty) || dirty.left < u.rect.left || dirty.top < u.rect.top ||
        dirty.right > u.rect.right || dirty.bottom > u.rect.bottom || plan_.size() <= u.draws.size())
      return false;
    for (size_t i = 0; i < u.draws.size(); ++i)
      if (!same_drawn(u.draws[i], plan_[i])) return false;
    return true;
  }
  void keep_under() {
    Under& u = under_;
    const int sw = screen_width(), uw = u.rect.right - u.rect.left;
    u.pixels.resize(static_cast<size_t>(uw) * (u.rect.bottom - u.rect.top));
    for (int y = u.rect.top; y < u.rect.bottom; ++y)
      std::copy_n(back_.data() + static_cast<size_t>(y) * sw + u.rect.left, uw,
                  u.pixels.data() + static_cast<size_t>(y - u.rect.top) * uw);
    u.valid = true;
  }
};

void SoftDevice::draw(const DrawRecord& r) {
  if (r.texture) {
    // The frame's plan lists the draws with a texture, in this order.
    const size_t index = draw_index_++;
    if (index < drawn_.size() && drawn_[index].record.texture != r.texture) {
      // Not the plan's draw: nothing copied or kept can be trusted, and
      // the next frame is composed whole.
      under_.valid = false;
      keep_under_at_ = kNoDraw;
      composed_ = false;
      frame_parts_.assign(1, clip_);
    }
    if (index == keep_under_at_) keep_under();
    if (index < skip_below_) return;
  }
  Placement p;
  if (!place(r, &p)) return;
  const Texture* t = r.texture;
  const soft::Blend blend = r.mode == 2   ? soft::Blend::kAdd
                            : r.mode == 3 ? soft::Blend::kMultiply
                                          : soft::Blend::kAlpha;
  const int64_t sw = screen_width();
  const KivRect c = clip_;
  const uint32_t* tex = t->pixels;
  const int64_t pitch = t->alloc_width;

  if (p.plain) {
    // The part of the source rectangle inside the image, at its place.
    int64_t dx = p.x + (p.cl - p.left), dy = p.y + (p.ct - p.top);
    int64_t sx = p.cl, sy = p.ct, cw = p.cr - p.cl, chh = p.cb - p.ct;
    if (dx < c.left) sx += c.left - dx, cw -= c.left - dx, dx = c.left;
    if (dy < c.top) sy += c.top - dy, chh -= c.top - dy, dy = c.top;
    cw = std::min(cw, c.right - dx);
    chh = std::min(chh, c.bottom - dy);
    if (cw <= 0 || chh <= 0) return;
    for (int64_t row = 0; row < chh; ++row)
      soft::blend_span(back_.data() + (dy + row) * sw + dx, tex + (sy + row) * pitch + sx,
                       static_cast<int>(cw), r.colour, blend);
    return;
  }

  // Rotated or scaled: every pixel of a square around the cell's centre is
  // mapped back into the source (8.8 fixed point, nearest pixel).
  const float* sine = soft::sine_table();
  const int64_t cosine = static_cast<int64_t>(256 * sine[(p.angle + 128) & 511]);
  const int64_t s = static_cast<int64_t>(256 * sine[p.angle]);
  const int64_t k = static_cast<int64_t>(256 / p.scale);
  const int64_t side = p.side, w2 = p.w2, h2 = p.h2;
  const int64_t j0 = std::max<int64_t>(c.top, p.square_top),
                j1 = std::min<int64_t>(c.bottom, p.square_top + side);
  const int64_t i0 = std::max<int64_t>(c.left, p.square_left),
                i1 = std::min<int64_t>(c.right, p.square_left + side);
  for (int64_t j = j0; j < j1; ++j) {
    const int64_t v = j - p.square_top - side / 2;
    uint32_t* row = back_.data() + j * sw;
    for (int64_t i = i0; i < i1; ++i) {
      const int64_t u = i - p.square_left - side / 2;
      const int64_t px = w2 / 2 + ((k * (u * cosine + v * s)) >> 16);
      const int64_t py = h2 / 2 + ((k * (v * cosine - u * s)) >> 16);
      if (px < 0 || py < 0 || px >= w2 || py >= h2) continue;
      const int64_t tx = p.left + px, ty = p.top + py;
      if (tx < 0 || ty < 0 || tx >= t->width || ty >= t->height) continue;  // outside the image: transparent
      soft::blend_pixel(row + i, tex[ty * pitch + tx], r.colour, blend);
    }
  }
}

}  // namespace

RenderDevice* create_soft_device(SDL_Window* window, const KivSystemParameters& params) {
  if (!window || params.screen_width <= 0 || params.screen_height <= 0) return nullptr;
  // The window's own surface, never a texture behind an accelerated renderer:
  // this device is the one that needs no graphics driver. SDL's Wayland
  // driver has no surface of its own to give (the window would stay blank);
  // there the pixels go through its renderer, on Mesa's software rasteriser
  // where there is no GPU.
  const char* driver = SDL_GetCurrentVideoDriver();
  if (!driver || std::strcmp(driver, "wayland") != 0) SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
  return new SoftDevice(device_settings(params), std::make_unique<WindowTarget>(window));
}

RenderDevice* create_memory_soft_device(const DeviceSettings& settings, int window_width, int window_height) {
  if (settings.screen_width <= 0 || settings.screen_height <= 0 || window_width <= 0 || window_height <= 0)
    return nullptr;
  return new SoftDevice(settings, std::make_unique<MemoryTarget>(window_width, window_height));
}

int soft_partial_frames(RenderDevice* device) {
  auto* soft = dynamic_cast<SoftDevice*>(device);
  return soft ? soft->partial_frames() : 0;
}

int soft_reused_frames(RenderDevice* device) {
  auto* soft = dynamic_cast<SoftDevice*>(device);
  return soft ? soft->reused_frames() : 0;
}

void fail_next_present(RenderDevice* device) {
  auto* soft = dynamic_cast<SoftDevice*>(device);
  if (!soft) return;
  if (auto* memory = dynamic_cast<MemoryTarget*>(soft->target())) memory->fail_next();
}

int64_t soft_sent_pixels(RenderDevice* device) {
  auto* soft = dynamic_cast<SoftDevice*>(device);
  auto* memory = soft ? dynamic_cast<MemoryTarget*>(soft->target()) : nullptr;
  return memory ? memory->sent() : 0;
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
