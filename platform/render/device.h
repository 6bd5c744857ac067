// The render device: composes the frame from sprite draws and presents it.
// Two kinds behind one interface: OpenGL 3.3 (the 3D device, Kiv3DIs = 1) and
// a software device that needs no graphics driver.
//
// Threads: the frame thread owns the device from begin_thread() to
// end_thread() and makes every frame call; the OpenGL device makes every GL
// call there. Textures keep their pixels in memory (render/texture.h): what
// other threads change is uploaded by the next render pass. After each
// composed frame the device keeps a copy of it, so capture() is a memory
// copy from any thread.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "format/image_codec.h"
#include "kiv.h"
#include "render/fx.h"
#include "render/mat4.h"

struct SDL_Window;

namespace kiv {

// The image files' readers come from the format library.
using rovel::format::dib_decode;
using rovel::format::dib_info;
using rovel::format::DibInfo;
using rovel::format::DibReader;
using rovel::format::ge_decode;
using rovel::format::ge_header;
using rovel::format::GeHeader;
using rovel::format::image_geometry;
using rovel::format::ImageGeometry;
using rovel::format::is_ge;
using rovel::format::is_pgd;
using rovel::format::kGeometryReadSize;
using rovel::format::kImageFileLimit;
using rovel::format::kImageSideLimit;
using rovel::format::lz_unpack;
using rovel::format::pgd_apply;
using rovel::format::pgd_header;
using rovel::format::pgd_unpack;
using rovel::format::PgdHeader;

struct Texture;

// What the device takes from the start parameters.
struct DeviceSettings {
  int screen_width = 1280;
  int screen_height = 720;
  int client_width = 1280;
  int client_height = 720;
  bool smooth = false;     // system flag 0x2: smooth stretching when presenting
  bool vsync = false;      // pacing mode 1
  int scaling_filter = 0;  // final pass in full screen: 1 point, 2 linear, 3 bicubic, 0 none
  int sprite_filter = 0;   // 1 point; 2 point at scale 1, else linear; 0 none
  // Keep a copy of every composed frame for capture. Only benchmarks turn it
  // off, to see what the copy costs.
  bool keep_frames = true;
  // The software device recomposes only what changed between frames. Tests
  // turn it off to compare against whole frames.
  bool partial_frames = true;
};
DeviceSettings device_settings(const KivSystemParameters& params);

// One sprite to draw. The position is the cell's top-left corner in screen
// pixels; the integer offset is kept apart because the two devices combine
// it differently (the software device adds it after truncating).
struct DrawRecord {
  Texture* texture = nullptr;
  float x = 0, y = 0, z = 0;
  int offset_x = 0, offset_y = 0;
  float rotation_x = 0, rotation_y = 0, rotation_z = 0;  // 1/512 turns
  float scale_x = 1, scale_y = 1;
  KivRect source{};
  uint32_t colour = 0xFFFFFFFF;
  int mode = 1;                    // 1 alpha, 2 add, 3 multiply, 4 destination squared, other: as before
  int centre_x = 0, centre_y = 0;  // stored (negated) form
};

// A sprite the coming frame will draw, in drawing order, with the version
// of its pixels (render/texture.h).
struct PlannedDraw {
  DrawRecord record;
  uint64_t version = 0;
};

// Whether two draws put the same pixels on the screen. Fields a device does
// not use count too: they only cost a needless redraw.
bool same_draw(const DrawRecord& a, const DrawRecord& b);
// Whether two frames' plans draw the same, with the same texture pixels.
bool same_plan(const std::vector<PlannedDraw>& a, const std::vector<PlannedDraw>& b);
// The screen area (of sw x sh) that differs between two frames' plans, each
// place grown by `margin` pixels. False when that cannot be told cheaply:
// the lists draw different textures or in another order, or a draw that
// changed is turned, scaled or centred.
bool plain_difference(const std::vector<PlannedDraw>& before, const std::vector<PlannedDraw>& now, int margin,
                      int sw, int sh, KivRect* out);

// Where the screen lands in the window: window mode fills the client area;
// full screen places it by the aspect mode (0 stretch, 1 letterbox, 2
// unscaled, 3 fill and crop). False for an unknown mode (keep the old one).
bool aspect_rect(int mode, int monitor_width, int monitor_height, int screen_width, int screen_height,
                 KivRect* out);

// The view: where the eye is, what it looks at and which way is up. Sprites
// are drawn pre-transformed (their place on the screen is fixed by the
// sprite, the orthographic pass ignores the eye's distance), so the view
// does not change the picture: it is kept for the debug camera tool and for
// whatever asks the device for it.
struct Camera {
  float eye[3] = {0, 0, -5};
  float at[3] = {0, 0, 0};
  float up[3] = {0, 1, 0};
};
bool operator==(const Camera& a, const Camera& b);
// The left-handed look-at matrix of the camera (row vectors, v' = v * M).
inline Mat4 camera_matrix(const Camera& c) { return Mat4::look_at(c.eye, c.at, c.up); }

class RenderDevice {
 public:
  explicit RenderDevice(const DeviceSettings& settings);
  virtual ~RenderDevice() = default;
  RenderDevice(const RenderDevice&) = delete;
  RenderDevice& operator=(const RenderDevice&) = delete;

  virtual bool is_3d() const = 0;
  // The frame thread owns the device from here to end_thread().
  virtual bool begin_thread() { return true; }
  virtual void end_thread() {}
  virtual void* core() { return this; }

  // Texture rows: power-of-two on the OpenGL device, exact on the software
  // device; sides above max_texture_side() are refused.
  virtual bool pow2_textures() const = 0;
  virtual int max_texture_side() const = 0;
  virtual DibReader image_reader() const = 0;
  // A texture is going away (any thread): the device drops its copy later.
  virtual void texture_released(Texture* texture) {}

  // ---- the frame (frame thread) ----
  // Before begin_frame: every draw the frame will make, when the render
  // pass knows them all (null when something else draws too). A device that
  // keeps its picture recomposes only where the plan changed.
  virtual void plan_frame(const std::vector<PlannedDraw>* draws) {}
  virtual bool wants_plan() const { return false; }
  // Clears the screen to the colour. False: nothing can be drawn (the
  // screen target is missing or a present failed); the frame is abandoned.
  virtual bool begin_frame(uint32_t clear_colour) = 0;
  virtual void draw(const DrawRecord& record) = 0;
  // The raster wave (render/fx.h): one sprite drawn waving, and everything
  // composed so far this frame made to wave.
  virtual void draw_raster(const DrawRecord& record, const RasterWave& wave) { draw(record); }
  virtual void raster_screen(const RasterWave& wave) {}
  // Copies the frame being composed (screen size, rows top-down, alpha
  // 0xFF) into `rows` rows of `pitch` pixels; between begin_frame and
  // end_frame. False when the device cannot.
  virtual bool read_composing(uint32_t* out, int pitch, int rows) { return false; }
  // Final pass and present; the composed frame becomes the last frame.
  // False when the device needs a restore.
  virtual bool end_frame() = 0;
  // Shows the last composed frame, which a frame composed while not
  // presenting kept back. False when the device needs a restore.
  virtual bool present_kept() { return true; }
  // 0 working; 1 lost (restore() is wanted).
  virtual int check() = 0;
  virtual bool restore() = 0;

  // True when the window shows something else than the last frame would
  // give: it was exposed or resized, or the mode or aspect changed.
  bool outdated();
  // The window's content was lost (exposed, resized): draw the next frame.
  void invalidate() { invalid_ = true; }

  // While a skip runs the frame loop composes every frame but shows only
  // some: end_frame() then keeps the frame (for capture) without showing it.
  void set_presenting(bool presenting) { presenting_ = presenting; }
  // A composed frame has not been shown yet.
  bool unpresented() const { return unpresented_; }

  // Live window mode and aspect mode (the library copies its parameters in
  // before every frame).
  void set_presentation(bool full_screen, int aspect_mode);
  // The output rectangle of the last present and the window size it was
  // computed for.
  void output(KivRect* rect, int* window_width, int* window_height) const;

  // Copies the last composed frame (screen size, rows top-down, alpha 0xFF)
  // into rows of `width` pixels. 0 when the buffer is smaller than the
  // screen or nothing has been composed yet.
  int capture(uint32_t* out, int width, int height) const;
  // Hands the last composed frame (screen size, rows top-down, its alpha
  // bytes meaningless) to `use` under the frame lock, without copying it:
  // for thumbnails, which read a few pixels of it at every save point.
  // False when nothing has been composed yet. A device whose own buffer
  // holds the last frame between frames hands that out instead of a copy.
  virtual bool read_last_frame(
      const std::function<void(const uint32_t* frame, int width, int height)>& use) const;

  // Test hook: the next present reports a loss, and the next `failing`
  // restores fail.
  void inject_loss(int failing_restores);

  // The view (any thread): set_camera keeps the camera and its matrix.
  Camera camera() const;
  Mat4 view_matrix() const;
  void set_camera(const Camera& camera);

  const DeviceSettings& settings() const { return settings_; }
  int screen_width() const { return settings_.screen_width; }
  int screen_height() const { return settings_.screen_height; }

 protected:
  // The window's drawable size, as the device sees it now.
  virtual void window_size(int* width, int* height) = 0;
  // Computes the output rectangle for the present about to happen.
  KivRect compute_output(int window_width, int window_height);
  // Publishes a composed frame; `rows` is SW x SH, top-down.
  void keep_frame(std::vector<uint32_t>* frame);
  // Writes `part` (the rows of `rect`, top-down) over the kept frame. False
  // when there is no whole frame yet to write into.
  bool keep_frame_rect(const std::vector<uint32_t>& part, const KivRect& rect);
  bool take_injected_loss() { return inject_present_ > 0 && inject_present_.exchange(0) > 0; }
  bool take_injected_restore_failure();

  DeviceSettings settings_;
  std::atomic<bool> invalid_{true};
  std::atomic<bool> full_screen_{false};
  std::atomic<int> aspect_mode_{1};
  // Frame thread only.
  bool presenting_ = true;
  bool unpresented_ = false;

 private:
  mutable std::mutex frame_mutex_;
  std::vector<uint32_t> last_frame_;
  bool have_frame_ = false;
  mutable std::mutex output_mutex_;
  KivRect output_{};
  int window_width_ = 0, window_height_ = 0;
  bool shown_full_screen_ = false;
  int shown_aspect_ = -1;
  mutable std::mutex camera_mutex_;
  Camera camera_;
  Mat4 view_ = camera_matrix(Camera{});
  std::atomic<int> inject_present_{0};
  std::atomic<int> inject_restore_{0};
};

// ---- the OpenGL device ----

// The GL context and the window behind it. The SDL surface presents to the
// game window; the headless one (EGL, no display) renders the "window" into
// a framebuffer object of a chosen size, for tests and benchmarks.
class GlSurface {
 public:
  virtual ~GlSurface() = default;
  virtual bool make_current() = 0;
  virtual void release_current() = 0;
  virtual void drawable_size(int* width, int* height) = 0;
  virtual unsigned framebuffer() = 0;  // the window's framebuffer: 0 for a real window
  virtual void swap() = 0;
  virtual void set_swap_interval(int interval) {}
  // Whether show_area() can present a part of the window; ask before
  // drawing only that part, since the rest of the back buffer is then stale.
  virtual bool can_show_area() { return false; }
  // Presents `area` of the window (top-down window pixels) in place of a
  // swap: the rest of the window keeps what it shows.
  virtual void show_area(const KivRect& area) {}
};

// Null when OpenGL 3.3 is not available on the window.
RenderDevice* create_gl_device(SDL_Window* window, const KivSystemParameters& params);
// A device on a headless surface of window_width x window_height (EGL
// surfaceless); null when EGL or OpenGL 3.3 is missing. The calling thread
// owns it.
RenderDevice* create_headless_gl_device(const DeviceSettings& settings, int window_width, int window_height);
// The OpenGL device's renderer string (GL_RENDERER); empty for other devices.
std::string gl_renderer(RenderDevice* device);
// True for a renderer string that names a software rasteriser (llvmpipe,
// softpipe, swrast and the like): OpenGL there is slower than the software
// device and takes more memory.
bool software_rasteriser(const char* renderer);
// Why OpenGL on this machine can only be a software rasteriser (Mesa is told
// to render in software, or there is no GPU device node at all); null when
// it may be hardware. Cheap: no context is made.
const char* gl_surely_software();

// The headless device's "window", top-down; empty for other devices.
std::vector<uint32_t> read_window(RenderDevice* device, int* width, int* height);

// ---- the software device ----

// Where the software device presents: the window's surface, or memory.
class SoftTarget {
 public:
  virtual ~SoftTarget() = default;
  // The pixels to present into (32-bit 0xAARRGGBB words) and their size.
  virtual bool lock(uint32_t** pixels, int* pitch, int* width, int* height) = 0;
  // Shows what was written; false when the present failed.
  virtual bool unlock() = 0;
  // Shows only `areas` of what was written (none: nothing is sent). Called
  // only after lock() has reported kept pixels.
  virtual bool unlock_areas(const std::vector<KivRect>& areas) { return unlock(); }
  // After lock(): the pixels still hold what the last successful present
  // showed, so that a present may write only what changed.
  virtual bool kept() const { return false; }
  virtual void size(int* width, int* height) = 0;
};

RenderDevice* create_soft_device(SDL_Window* window, const KivSystemParameters& params);
// Screen-sized buffers the software device needs from its first frame,
// allocated and touched on a helper thread while the window opens: the
// first touch of each page costs a fault, and these would otherwise all
// fall on the way to the first picture.
void screen_buffers_prepare(size_t pixels, int count);
// A zero-filled buffer of `pixels`: a prepared one when there is one of
// that size (waiting for the helper if it still works), else a new one.
std::vector<uint32_t> screen_buffer_take(size_t pixels);
// Waits for the helper and frees what was not taken.
void screen_buffers_release();
// A software device presenting into memory of window_width x window_height.
RenderDevice* create_memory_soft_device(const DeviceSettings& settings, int window_width, int window_height);
// Test hook: the memory target's next present fails.
void fail_next_present(RenderDevice* device);
// Test hook: how many times the OpenGL device showed a frame (0 for others).
int gl_swaps(RenderDevice* device);
// Test hook: how many frames the software device composed in part only.
int soft_partial_frames(RenderDevice* device);
// Test hook: how many pixels the presents into the memory window have sent
// so far.
int64_t soft_sent_pixels(RenderDevice* device);
// Frames of the software device that copied back the draws under the part
// that changed instead of composing them again.
int soft_reused_frames(RenderDevice* device);
// How many frames the OpenGL device drew only in part.
int gl_partial_frames(RenderDevice* device);
// The OpenGL device's presents of a part of the window (a frame drawn in
// part, shown without a swap).
int gl_partial_shows(RenderDevice* device);

}  // namespace kiv
