/*
 * Implements the device-independent half of the render device: it turns start parameters into
 * settings, places the screen in the window, and compares frame plans so that a device can
 * recompose only what changed. It also guesses whether OpenGL would be a software rasteriser, and
 * fills screen buffers ahead of time on a helper thread. compute_output() records the output
 * rectangle and the window state under output_mutex_, and outdated() compares the live window
 * against that record. keep_frame() publishes a composed frame, keep_frame_rect() patches it in
 * place, and capture() and read_last_frame() read it, all under frame_mutex_. The buffer helpers
 * must run in the order prepare, take, release.
 */
#include "render/device.h"

#include <glob.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <new>
#include <numeric>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "core/core.h"
#include "render/texture.h"

namespace kiv {

DeviceSettings device_settings(const KivSystemParameters& p) {
  DeviceSettings s;
  s.screen_width = p.screen_width;
  s.screen_height = p.screen_height;
  s.client_width = p.client_width;
  s.client_height = p.client_height;
  const uint32_t flags = p.system_flags;
  s.smooth = (flags & 0x2) != 0;
  s.vsync = p.pacing_mode == 1;
  // The highest filter bit wins; without one, smooth stretching picks linear.
  s.scaling_filter = (flags & 0x800) ? 3 : (flags & 0x400) ? 2 : (flags & 0x200) ? 1 : s.smooth ? 2 : 0;
  // Same priority as the scaling filter, with 0x4000 above 0x2000. Flags 0x2 alone give smooth, so
  // both filters become 2.
  s.sprite_filter = (flags & 0x4000) ? 2 : (flags & 0x2000) ? 1 : s.smooth ? 2 : 0;
  return s;
}

// Exact float comparison: 0 and -0 compare equal, and a NaN component makes two cameras unequal.
bool operator==(const Camera& a, const Camera& b) {
  for (int i = 0; i < 3; ++i)
    if (a.eye[i] != b.eye[i] || a.at[i] != b.at[i] || a.up[i] != b.up[i]) return false;
  return true;
}

Camera RenderDevice::camera() const {
  std::lock_guard<std::mutex> lock(camera_mutex_);
  return camera_;
}

Mat4 RenderDevice::view_matrix() const {
  std::lock_guard<std::mutex> lock(camera_mutex_);
  return view_;
}

void RenderDevice::set_camera(const Camera& camera) {
  // The matrix is built before locking, so the lock is held only for the paired assignment.
  // Readers never see the view of one camera next to another camera.
  const Mat4 view = camera_matrix(camera);
  std::lock_guard<std::mutex> lock(camera_mutex_);
  camera_ = camera;
  view_ = view;
}

// Example, mode 1, monitor 1920x1200, screen 1280x720: g=80 gives a 16:9 ratio, dx=640, dy=480,
// fit_width_h=720+360=1080 and fit_height_w=1280+853=2133. 1080 fits in 1200, so the result is
// {0,60,1920,1140}. Mode 3 instead takes 2133x1200 with a negative left edge, so the sides are
// cropped. Mode 2 gives {320,240,1600,960}.
bool aspect_rect(int mode, int mw, int mh, int sw, int sh, KivRect* out) {
  if (mode < 0 || mode > 3 || sw <= 0 || sh <= 0) return false;
  const int g = std::gcd(sw, sh);
  const float aw = static_cast<float>(sw / g), ah = static_cast<float>(sh / g);
  const int dx = mw - sw, dy = mh - sh;
  const int fit_width_h = sh + static_cast<int>(static_cast<float>(dx) / aw * ah);
  const int fit_height_w = sw + static_cast<int>(static_cast<float>(dy) / ah * aw);
  int w = mw, h = fit_width_h;
  switch (mode) {
    case 0:
      *out = {0, 0, mw, mh};
      return true;
    case 2:
      *out = {dx >> 1, dy >> 1, sw + (dx >> 1), sh + (dy >> 1)};
      return true;
    case 1:
      if (h > mh) w = fit_height_w, h = mh;
      break;
    default:
      if (h < mh) w = fit_height_w, h = mh;
      break;
  }
  const int left = (mw - w) >> 1, top = (mh - h) >> 1;
  *out = {left, top, left + w, top + h};
  return true;
}

namespace {

// Draws are compared by bit pattern: a NaN equals itself and -0 differs from 0, so any change in
// the stored bits counts as a change.
uint32_t bits(float v) {
  uint32_t b;
  std::memcpy(&b, &v, 4);
  return b;
}

}  // namespace

// The source rectangle is compared bytewise. A field no device reads still forces a redraw when it
// differs.
bool same_draw(const DrawRecord& a, const DrawRecord& b) {
  return a.texture == b.texture && bits(a.x) == bits(b.x) && bits(a.y) == bits(b.y) &&
         bits(a.z) == bits(b.z) && a.offset_x == b.offset_x && a.offset_y == b.offset_y &&
         bits(a.rotation_x) == bits(b.rotation_x) && bits(a.rotation_y) == bits(b.rotation_y) &&
         bits(a.rotation_z) == bits(b.rotation_z) && bits(a.scale_x) == bits(b.scale_x) &&
         bits(a.scale_y) == bits(b.scale_y) && std::memcmp(&a.source, &b.source, sizeof(KivRect)) == 0 &&
         a.colour == b.colour && a.mode == b.mode && a.centre_x == b.centre_x && a.centre_y == b.centre_y;
}

// Order matters: the same draws in another order, or a texture whose pixel version moved on, make
// the plans differ.
bool same_plan(const std::vector<PlannedDraw>& a, const std::vector<PlannedDraw>& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (a[i].version != b[i].version || !same_draw(a[i].record, b[i].record)) return false;
  return true;
}

namespace {

// Where a draw without turn, scale or centre lands: its source part inside
// the image, at its place, grown by `margin`; false for any other draw.
bool plain_area(const DrawRecord& r, int margin, KivRect* out) {
  // Only untransformed draws qualify. Positions that are non-finite or beyond 1e8 are refused so
  // that the integer conversion below stays in range.
  const Texture* t = r.texture;
  if (!t || r.scale_x != 1.0f || r.scale_y != 1.0f || r.rotation_x != 0 || r.rotation_y != 0 ||
      r.rotation_z != 0 || r.centre_x != 0 || r.centre_y != 0)
    return false;
  const double x = static_cast<double>(r.x) + r.offset_x, y = static_cast<double>(r.y) + r.offset_y;
  if (!std::isfinite(x) || !std::isfinite(y) || std::fabs(x) > 1e8 || std::fabs(y) > 1e8) return false;
  const int64_t left = r.source.left, top = r.source.top;
  // The source is clipped to the texture. Example: x=10.5, source {-2,0,8,4} on a texture 6 wide
  // gives left floor(12.5)=12 and right ceil(18.5)=19, each moved out by margin.
  const int64_t cl = std::max<int64_t>(left, 0), ct = std::max<int64_t>(top, 0);
  const int64_t cr = std::min<int64_t>(r.source.right, t->width),
                cb = std::min<int64_t>(r.source.bottom, t->height);
  if (cl >= cr || ct >= cb) {
    *out = KivRect{};
    return true;
  }
  // Clamping before the cast keeps the double-to-int conversion defined.
  const auto at = [](double v) { return static_cast<int>(std::clamp(v, -1e9, 1e9)); };
  *out = {at(std::floor(x + static_cast<double>(cl - left)) - margin),
          at(std::floor(y + static_cast<double>(ct - top)) - margin),
          at(std::ceil(x + static_cast<double>(cr - left)) + margin),
          at(std::ceil(y + static_cast<double>(cb - top)) + margin)};
  return true;
}

// The area is clipped to the sw x sh screen first, and an area lying wholly outside adds nothing.
// An empty accumulator is replaced, not joined, so the zero rectangle it starts as never pulls the
// union towards the origin.
void grow(KivRect* to, const KivRect& r, int sw, int sh) {
  const KivRect c{std::max(r.left, 0), std::max(r.top, 0), std::min(r.right, sw), std::min(r.bottom, sh)};
  if (c.left >= c.right || c.top >= c.bottom) return;
  if (to->left >= to->right || to->top >= to->bottom) {
    *to = c;
    return;
  }
  *to = {std::min(to->left, c.left), std::min(to->top, c.top), std::max(to->right, c.right),
         std::max(to->bottom, c.bottom)};
}

}  // namespace

// The lists are walked in step. A texture mismatch at any index means different draws or order.
// The old and the new place of each changed draw are both dirty, because the old one must be
// repainted. When nothing changed the result is an empty rectangle and true.
bool plain_difference(const std::vector<PlannedDraw>& before, const std::vector<PlannedDraw>& now, int margin,
                      int sw, int sh, KivRect* out) {
  if (before.size() != now.size()) return false;
  KivRect dirty{};
  for (size_t i = 0; i < now.size(); ++i) {
    const PlannedDraw &a = before[i], &b = now[i];
    if (a.record.texture != b.record.texture) return false;
    if (a.version == b.version && same_draw(a.record, b.record)) continue;
    KivRect was{}, is{};
    if (!plain_area(a.record, margin, &was) || !plain_area(b.record, margin, &is)) return false;
    grow(&dirty, was, sw, sh);
    grow(&dirty, is, sw, sh);
  }
  *out = dirty;
  return true;
}

bool software_rasteriser(const char* renderer) {
  if (!renderer) return false;
  std::string name(renderer);
  // The name is lowercased, so the word search below ignores case.
  for (char& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  // Mesa's llvmpipe, softpipe and swrast (also under zink on lavapipe), and
  // the generic names other software implementations report.
  for (const char* word : {"llvmpipe", "softpipe", "swrast", "lavapipe", "software rasterizer",
                           "software renderer", "software rasteriser"})
    if (name.find(word) != std::string::npos) return true;
  return false;
}

const char* gl_surely_software() {
  // Any non-empty value other than "0" or "false" forces software rendering. The returned reasons
  // are string literals.
  const char* forced = std::getenv("LIBGL_ALWAYS_SOFTWARE");
  if (forced && *forced && std::strcmp(forced, "0") != 0 && std::strcmp(forced, "false") != 0)
    return "LIBGL_ALWAYS_SOFTWARE";
  // A hardware driver needs a render node (Mesa's drivers) or the vendor's
  // control device; without either, any context is a software one.
  glob_t found{};
  // found is zero-initialised, so globfree is harmless even when glob fails.
  const bool node = glob("/dev/dri/renderD*", 0, nullptr, &found) == 0 && found.gl_pathc > 0;
  globfree(&found);
  return !node && access("/dev/nvidiactl", F_OK) != 0 ? "no GPU device" : nullptr;
}

namespace {

// One global instance. Its destructor joins a helper still running at exit.
struct ScreenBuffers {
  std::mutex mutex;
  std::condition_variable made;
  std::thread helper;
  std::vector<std::vector<uint32_t>> ready;  // each handed over as soon as it is made
  size_t pixels = 0;                         // the size the helper makes
  int pending = 0;                           // buffers it has still to hand over
  // A start that failed after the helper began leaves it to the exit.
  ~ScreenBuffers() {
    if (helper.joinable()) helper.join();
  }
};
ScreenBuffers g_buffers;

// Runs on the helper thread. Each buffer is allocated outside the lock so that takers are not
// blocked, then published with a wake-up. The final pending = 0 also wakes takers when allocation
// stopped early, so they allocate their own buffer.
void make_buffers(size_t pixels, int count) {
  for (int i = 0; i < count; ++i) {
    std::vector<uint32_t> b;
    try {
      b.assign(pixels, 0);
    } catch (const std::bad_alloc&) {
      break;  // the device allocates its own
    }
    std::lock_guard<std::mutex> lock(g_buffers.mutex);
    g_buffers.ready.push_back(std::move(b));
    --g_buffers.pending;
    g_buffers.made.notify_all();
  }
  std::lock_guard<std::mutex> lock(g_buffers.mutex);
  g_buffers.pending = 0;
  g_buffers.made.notify_all();
}

}  // namespace

void screen_buffers_prepare(size_t pixels, int count) {
  // Joins any earlier helper and drops its leftover buffers before the new size and count are set.
  screen_buffers_release();
  if (pixels == 0 || count <= 0) return;
  std::lock_guard<std::mutex> lock(g_buffers.mutex);
  g_buffers.pixels = pixels;
  g_buffers.pending = count;
  try {
    g_buffers.helper = std::thread(make_buffers, pixels, count);
  } catch (const std::system_error&) {
    g_buffers.pending = 0;  // the buffers are made when they are needed
  }
}

// The wait ends when a buffer of this size is ready, the helper has finished, or the prepared size
// differs, so that none will ever come. Example: after prepare(921600, 3), take(921600) waits for
// the first buffer, while take(100) returns a fresh one at once.
std::vector<uint32_t> screen_buffer_take(size_t pixels) {
  {
    std::unique_lock<std::mutex> lock(g_buffers.mutex);
    const auto matching = [pixels] {
      for (auto it = g_buffers.ready.begin(); it != g_buffers.ready.end(); ++it)
        if (it->size() == pixels) return it;
      return g_buffers.ready.end();
    };
    g_buffers.made.wait(lock, [&] {
      return matching() != g_buffers.ready.end() || g_buffers.pending == 0 || g_buffers.pixels != pixels;
    });
    const auto it = matching();
    if (it != g_buffers.ready.end()) {
      std::vector<uint32_t> b = std::move(*it);
      g_buffers.ready.erase(it);
      return b;
    }
  }
  // The fallback allocation happens after the lock is released.
  return std::vector<uint32_t>(pixels, 0);
}

void screen_buffers_release() {
  // Joined outside the lock, because the helper takes the same mutex to hand buffers over.
  // shrink_to_fit then returns the list's own capacity.
  if (g_buffers.helper.joinable()) g_buffers.helper.join();
  std::lock_guard<std::mutex> lock(g_buffers.mutex);
  g_buffers.ready.clear();
  g_buffers.ready.shrink_to_fit();
  g_buffers.pending = 0;
}

RenderDevice::RenderDevice(const DeviceSettings& settings) : settings_(settings) {}

bool RenderDevice::outdated() {
  if (invalid_) return true;
  int w = 0, h = 0;
  // The window is asked for its size before output_mutex_ is taken. The aspect mode counts only in
  // full screen, since window mode ignores it.
  window_size(&w, &h);
  std::lock_guard<std::mutex> lock(output_mutex_);
  return w != window_width_ || h != window_height_ || full_screen_ != shown_full_screen_ ||
         (full_screen_ && aspect_mode_ != shown_aspect_);
}

void RenderDevice::set_presentation(bool full_screen, int aspect_mode) {
  full_screen_ = full_screen;
  aspect_mode_ = aspect_mode;
}

void RenderDevice::output(KivRect* rect, int* window_width, int* window_height) const {
  std::lock_guard<std::mutex> lock(output_mutex_);
  if (rect) *rect = output_;
  if (window_width) *window_width = window_width_;
  if (window_height) *window_height = window_height_;
}

KivRect RenderDevice::compute_output(int ww, int wh) {
  // The atomics are read once each, so a concurrent set_presentation() cannot mix two settings in
  // one computation.
  invalid_ = false;
  const bool full = full_screen_;
  const int aspect = aspect_mode_;
  std::lock_guard<std::mutex> lock(output_mutex_);
  KivRect r{0, 0, ww, wh};
  if (full && !aspect_rect(aspect, ww, wh, settings_.screen_width, settings_.screen_height, &r)) {
    // The message is logged once per change of aspect mode, since shown_aspect_ takes the new
    // value below. The previous full-screen rectangle is then kept.
    if (aspect != shown_aspect_) debug_out("SetAspectRect : Invalid Prameter");
    r = shown_full_screen_ ? output_ : KivRect{0, 0, ww, wh};
  }
  output_ = r;
  window_width_ = ww;
  window_height_ = wh;
  shown_full_screen_ = full;
  shown_aspect_ = aspect;
  return r;
}

void RenderDevice::keep_frame(std::vector<uint32_t>* frame) {
  std::lock_guard<std::mutex> lock(frame_mutex_);
  // Swapping hands the caller the previous frame's storage, so publishing a frame copies nothing.
  last_frame_.swap(*frame);
  have_frame_ = true;
}

// part holds w x h pixels packed row after row. The rectangle must lie inside the screen, and a
// whole screen-sized frame must already be kept.
bool RenderDevice::keep_frame_rect(const std::vector<uint32_t>& part, const KivRect& rect) {
  const int sw = settings_.screen_width, sh = settings_.screen_height;
  const int w = rect.right - rect.left, h = rect.bottom - rect.top;
  if (rect.left < 0 || rect.top < 0 || rect.right > sw || rect.bottom > sh || w <= 0 || h <= 0 ||
      part.size() < static_cast<size_t>(w) * h)
    return false;
  std::lock_guard<std::mutex> lock(frame_mutex_);
  if (!have_frame_ || last_frame_.size() != static_cast<size_t>(sw) * sh) return false;
  for (int y = 0; y < h; ++y)
    std::memcpy(last_frame_.data() + static_cast<size_t>(rect.top + y) * sw + rect.left,
                part.data() + static_cast<size_t>(y) * w, static_cast<size_t>(w) * 4);
  return true;
}

int RenderDevice::capture(uint32_t* out, int width, int height) const {
  const int sw = settings_.screen_width, sh = settings_.screen_height;
  if (!out || width < sw || height < sh) return 0;
  // Every copied pixel gets alpha 0xFF. The output rows are width pixels apart, and only the sw x
  // sh corner is written.
  return read_last_frame([&](const uint32_t* frame, int, int) {
           for (int y = 0; y < sh; ++y) {
             const uint32_t* src = frame + static_cast<size_t>(y) * sw;
             uint32_t* dst = out + static_cast<size_t>(y) * width;
             for (int x = 0; x < sw; ++x) dst[x] = src[x] | 0xFF000000u;
           }
         })
             ? 1
             : 0;
}

// use runs while frame_mutex_ is held, so calling keep_frame() or capture() from inside it would
// deadlock on that non-recursive mutex.
bool RenderDevice::read_last_frame(
    const std::function<void(const uint32_t* frame, int width, int height)>& use) const {
  const int sw = settings_.screen_width, sh = settings_.screen_height;
  std::lock_guard<std::mutex> lock(frame_mutex_);
  if (sw <= 0 || sh <= 0 || !have_frame_ || last_frame_.size() < static_cast<size_t>(sw) * sh) return false;
  use(last_frame_.data(), sw, sh);
  return true;
}

void RenderDevice::inject_loss(int failing_restores) {
  inject_restore_ = failing_restores;
  inject_present_ = 1;
}

// The compare-exchange loop decrements only while the count is positive and reloads n after a
// failed exchange, so concurrent callers never take the count below zero. Each successful
// decrement reports one failure.
bool RenderDevice::take_injected_restore_failure() {
  int n = inject_restore_.load();
  while (n > 0) {
    if (inject_restore_.compare_exchange_weak(n, n - 1)) return true;
  }
  return false;
}

}  // namespace kiv
