// The OpenGL 3.3 device. Sprites are drawn as textured quads into a square
// screen framebuffer of side max(screen width, screen height) with the
// screen centred in it, so the sprite transform keeps its square device
// units; a final pass scales the screen area into the window.
//
// Every GL call is made by the thread that owns the device (the frame
// thread): textures are uploaded from their memory copies when they are
// drawn, and released ones are deleted at the start of the next frame.
#include <SDL.h>
#include <epoxy/egl.h>
#include <epoxy/gl.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>

#include "core/core.h"
#include "core/window.h"
#include "render/device.h"
#include "render/fx_gl.h"
#include "render/glx_area.h"
#include "render/mat4.h"
#include "render/texture.h"

namespace kiv {
namespace {

GLuint compile(GLenum kind, const char* source) {
  const GLuint shader = glCreateShader(kind);
  glShaderSource(shader, 1, &source, nullptr);
  glCompileShader(shader);
  GLint ok = 0;
  glGetShaderiv(shader, GL_COMPILE_STATUS, &ok);
  if (!ok) {
    char log[1024] = {};
    glGetShaderInfoLog(shader, sizeof(log), nullptr, log);
    std::fprintf(stderr, "Kiv: shader: %s\n", log);
    glDeleteShader(shader);
    return 0;
  }
  return shader;
}

}  // namespace

GLuint gl_link_program(const char* vertex, const char* fragment) {
  const GLuint vs = compile(GL_VERTEX_SHADER, vertex);
  const GLuint fs = compile(GL_FRAGMENT_SHADER, fragment);
  if (!vs || !fs) {
    if (vs) glDeleteShader(vs);
    if (fs) glDeleteShader(fs);
    return 0;
  }
  const GLuint program = glCreateProgram();
  glAttachShader(program, vs);
  glAttachShader(program, fs);
  glLinkProgram(program);
  glDeleteShader(vs);
  glDeleteShader(fs);
  GLint ok = 0;
  glGetProgramiv(program, GL_LINK_STATUS, &ok);
  if (!ok) {
    glDeleteProgram(program);
    return 0;
  }
  return program;
}

namespace {

constexpr float kPi = 3.14159265358979323846f;

// ---- surfaces ----

class SdlSurface final : public GlSurface {
 public:
  SdlSurface(SDL_Window* window, SDL_GLContext context) : window_(window), context_(context) {}
  ~SdlSurface() override { SDL_GL_DeleteContext(context_); }
  bool make_current() override {
    if (SDL_GL_MakeCurrent(window_, context_) != 0) return false;
    if (!probed_) {
      probed_ = true;
      area_ok_ = glx_area_probe(window_, &area_);
    }
    return true;
  }
  void release_current() override { SDL_GL_MakeCurrent(window_, nullptr); }
  void drawable_size(int* width, int* height) override { SDL_GL_GetDrawableSize(window_, width, height); }
  unsigned framebuffer() override { return 0; }
  void swap() override {
    SDL_GL_SwapWindow(window_);
    x11_check_queue();  // the swap read the display connection
  }
  void set_swap_interval(int interval) override { SDL_GL_SetSwapInterval(interval); }
  bool can_show_area() override { return area_ok_; }
  void show_area(const KivRect& r) override {
    int ww = 0, wh = 0;
    SDL_GL_GetDrawableSize(window_, &ww, &wh);
    glx_area_copy(area_, r.left, wh - r.bottom, r.right - r.left, r.bottom - r.top);
    x11_check_queue();
  }

 private:
  SDL_Window* window_;
  SDL_GLContext context_;
  bool probed_ = false;
  bool area_ok_ = false;
  GlxArea area_;
};

// No display: an EGL surfaceless context, with a framebuffer object standing
// in for the window.
class HeadlessSurface final : public GlSurface {
 public:
  HeadlessSurface(int width, int height) : width_(width), height_(height) {}
  ~HeadlessSurface() override {
    if (context_ != EGL_NO_CONTEXT) {
      if (eglGetCurrentContext() == context_) {
        if (framebuffer_) glDeleteFramebuffers(1, &framebuffer_);
        if (colour_) glDeleteRenderbuffers(1, &colour_);
      }
      eglMakeCurrent(display_, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
      eglDestroyContext(display_, context_);
    }
  }
  bool create() {
    if (!epoxy_has_egl()) return false;
    display_ = eglGetPlatformDisplayEXT(EGL_PLATFORM_SURFACELESS_MESA, EGL_DEFAULT_DISPLAY, nullptr);
    if (display_ == EGL_NO_DISPLAY) return false;
    EGLint major = 0, minor = 0;
    if (!eglInitialize(display_, &major, &minor) || !eglBindAPI(EGL_OPENGL_API)) return false;
    const EGLint attributes[] = {EGL_CONTEXT_MAJOR_VERSION,
                                 3,
                                 EGL_CONTEXT_MINOR_VERSION,
                                 3,
                                 EGL_CONTEXT_OPENGL_PROFILE_MASK,
                                 EGL_CONTEXT_OPENGL_CORE_PROFILE_BIT,
                                 EGL_NONE};
    context_ = eglCreateContext(display_, EGL_NO_CONFIG_KHR, EGL_NO_CONTEXT, attributes);
    if (context_ == EGL_NO_CONTEXT || !make_current()) return false;
    glGenRenderbuffers(1, &colour_);
    glBindRenderbuffer(GL_RENDERBUFFER, colour_);
    glRenderbufferStorage(GL_RENDERBUFFER, GL_RGBA8, width_, height_);
    glGenFramebuffers(1, &framebuffer_);
    glBindFramebuffer(GL_FRAMEBUFFER, framebuffer_);
    glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, colour_);
    const bool complete = glCheckFramebufferStatus(GL_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE;
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    return complete;
  }
  bool make_current() override { return eglMakeCurrent(display_, EGL_NO_SURFACE, EGL_NO_SURFACE, context_); }
  void release_current() override {
    eglMakeCurrent(display_, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
  }
  void drawable_size(int* width, int* height) override {
    *width = width_;
    *height = height_;
  }
  unsigned framebuffer() override { return framebuffer_; }
  void swap() override { glFlush(); }
  // The "window" is a framebuffer object: what was not drawn stays.
  bool can_show_area() override { return true; }
  void show_area(const KivRect&) override { glFlush(); }

 private:
  int width_, height_;
  EGLDisplay display_ = EGL_NO_DISPLAY;
  EGLContext context_ = EGL_NO_CONTEXT;
  GLuint framebuffer_ = 0;
  GLuint colour_ = 0;
};

// ---- shaders ----

constexpr const char kSpriteVertex[] = R"(#version 330 core
layout(location = 0) in vec3 position;
layout(location = 1) in vec2 uv;
uniform mat4 transform;
out vec2 v_uv;
void main() {
  v_uv = uv;
  gl_Position = transform * vec4(position, 1.0);
}
)";

// Texel times colour; what would round to alpha 0 is not drawn at all.
constexpr const char kSpriteFragment[] = R"(#version 330 core
in vec2 v_uv;
uniform sampler2D image;
uniform vec4 colour;
out vec4 fragment;
void main() {
  vec4 c = texture(image, v_uv) * colour;
  if (c.a < 0.5 / 255.0) discard;
  fragment = c;
}
)";

constexpr const char kScreenVertex[] = R"(#version 330 core
layout(location = 0) in vec2 position;
layout(location = 1) in vec2 uv;
out vec2 v_uv;
void main() {
  v_uv = uv;
  gl_Position = vec4(position, 0.0, 1.0);
}
)";

constexpr const char kScreenFragment[] = R"(#version 330 core
in vec2 v_uv;
uniform sampler2D screen;
out vec4 fragment;
void main() { fragment = vec4(texture(screen, v_uv).rgb, 1.0); }
)";

// Bicubic (Catmull-Rom) over the 4x4 texels around the sample point, kept
// inside the screen area.
constexpr const char kBicubicFragment[] = R"(#version 330 core
in vec2 v_uv;
uniform sampler2D screen;
uniform vec2 texture_size;
uniform vec4 area;  // first and last texel of the screen area
out vec4 fragment;
vec4 weights(float t) {
  float t2 = t * t, t3 = t2 * t;
  return vec4(-0.5 * t3 + t2 - 0.5 * t, 1.5 * t3 - 2.5 * t2 + 1.0, -1.5 * t3 + 2.0 * t2 + 0.5 * t,
              0.5 * t3 - 0.5 * t2);
}
void main() {
  vec2 p = v_uv * texture_size - 0.5;
  vec2 base = floor(p);
  vec2 f = p - base;
  vec4 wx = weights(f.x), wy = weights(f.y);
  vec3 sum = vec3(0.0);
  for (int j = 0; j < 4; ++j) {
    for (int i = 0; i < 4; ++i) {
      ivec2 at = ivec2(clamp(base + vec2(i - 1, j - 1), area.xy, area.zw));
      sum += texelFetch(screen, at, 0).rgb * wx[i] * wy[j];
    }
  }
  fragment = vec4(clamp(sum, 0.0, 1.0), 1.0);
}
)";

// A colour texture with a framebuffer around it.
struct Target {
  GLuint texture = 0;
  GLuint framebuffer = 0;
  bool create(int width, int height) {
    glGenTextures(1, &texture);
    glBindTexture(GL_TEXTURE_2D, texture);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, width, height, 0, GL_BGRA, GL_UNSIGNED_BYTE, nullptr);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    glGenFramebuffers(1, &framebuffer);
    glBindFramebuffer(GL_FRAMEBUFFER, framebuffer);
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, texture, 0);
    const bool ok = glCheckFramebufferStatus(GL_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE;
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    if (!ok) destroy();
    return ok;
  }
  void destroy() {
    if (framebuffer) glDeleteFramebuffers(1, &framebuffer);
    if (texture) glDeleteTextures(1, &texture);
    framebuffer = texture = 0;
  }
  bool exists() const { return framebuffer != 0; }
};

class GlDevice final : public RenderDevice {
 public:
  GlDevice(const DeviceSettings& settings, std::unique_ptr<GlSurface> surface)
      : RenderDevice(settings), surface_(std::move(surface)) {
    side_ = std::max(settings.screen_width, settings.screen_height);
  }
  ~GlDevice() override {
    // The owner's thread has the context current again by now, or nobody has
    // it: the objects then go with the context.
    if (surface_ && surface_->make_current()) {
      free_retired();
      screen_.destroy();
      for (Target& t : effects_) t.destroy();
      raster_grid_.destroy();
      if (sprite_program_) glDeleteProgram(sprite_program_);
      if (screen_program_) glDeleteProgram(screen_program_);
      if (bicubic_program_) glDeleteProgram(bicubic_program_);
      if (vbo_) glDeleteBuffers(1, &vbo_);
      if (vao_) glDeleteVertexArrays(1, &vao_);
      if (samplers_[0]) glDeleteSamplers(2, samplers_);
      surface_->release_current();
    }
  }

  // With the context current: programs, buffers and the screen targets.
  bool create_resources() {
    if (epoxy_gl_version() < 33) return false;
    const auto* name = reinterpret_cast<const char*>(glGetString(GL_RENDERER));
    renderer_ = name ? name : "";
    GLint max_side = 0;
    glGetIntegerv(GL_MAX_TEXTURE_SIZE, &max_side);
    max_side_ = std::min<int>(max_side, kImageSideLimit);
    if (max_side_ < side_) return false;
    sprite_program_ = gl_link_program(kSpriteVertex, kSpriteFragment);
    screen_program_ = gl_link_program(kScreenVertex, kScreenFragment);
    bicubic_program_ = gl_link_program(kScreenVertex, kBicubicFragment);
    if (!sprite_program_ || !screen_program_ || !bicubic_program_) return false;
    if (!raster_grid_.create(settings_.screen_width, settings_.screen_height)) return false;
    transform_at_ = glGetUniformLocation(sprite_program_, "transform");
    colour_at_ = glGetUniformLocation(sprite_program_, "colour");
    glUseProgram(sprite_program_);
    glUniform1i(glGetUniformLocation(sprite_program_, "image"), 0);
    glUseProgram(screen_program_);
    glUniform1i(glGetUniformLocation(screen_program_, "screen"), 0);
    glUseProgram(bicubic_program_);
    glUniform1i(glGetUniformLocation(bicubic_program_, "screen"), 0);
    glUseProgram(0);
    glGenVertexArrays(1, &vao_);
    glGenBuffers(1, &vbo_);
    glBindVertexArray(vao_);
    glBindBuffer(GL_ARRAY_BUFFER, vbo_);
    glBufferData(GL_ARRAY_BUFFER, sizeof(float) * 20, nullptr, GL_STREAM_DRAW);
    glGenSamplers(2, samplers_);
    for (int i = 0; i < 2; ++i) {
      const GLint filter = i == 0 ? GL_NEAREST : GL_LINEAR;
      glSamplerParameteri(samplers_[i], GL_TEXTURE_MIN_FILTER, filter);
      glSamplerParameteri(samplers_[i], GL_TEXTURE_MAG_FILTER, filter);
      glSamplerParameteri(samplers_[i], GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
      glSamplerParameteri(samplers_[i], GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    }
    glDisable(GL_DEPTH_TEST);
    glDisable(GL_CULL_FACE);
    glEnable(GL_BLEND);
    // Blending starts as a plain copy; the first sprite of modes 1-4 sets it.
    glBlendFunc(GL_ONE, GL_ZERO);
    return create_targets();
  }

  bool is_3d() const override { return true; }
  bool pow2_textures() const override { return true; }
  int max_texture_side() const override { return max_side_; }
  DibReader image_reader() const override { return DibReader::kExtended; }
  void* core() override { return this; }

  bool begin_thread() override {
    if (!surface_->make_current()) return false;
    // Pacing mode 1 presents in step with the display.
    surface_->set_swap_interval(settings_.vsync ? 1 : 0);
    return true;
  }
  void end_thread() override { surface_->release_current(); }

  void texture_released(Texture* texture) override {
    if (!texture->gl_name) return;
    std::lock_guard<std::mutex> lock(retired_mutex_);
    retired_.push_back(texture->gl_name);
    texture->gl_name = 0;
  }

  // The device keeps the last frame in its screen target: a frame whose
  // draws are the last frame's, with the same pixels, is neither drawn nor
  // shown again unless the window lost its content.
  bool wants_plan() const override { return true; }
  void plan_frame(const std::vector<PlannedDraw>* draws) override {
    repeat_ = draws && have_drawn_ && same_plan(*draws, drawn_);
    // When what changed is a small part of the screen, only that part is
    // drawn again (a line of text while skipping, say): on a software
    // rasteriser a whole frame costs milliseconds. Two pixels more on each
    // side cover filtering and places between pixels.
    part_ = false;
    if (draws && have_drawn_ && !repeat_ && settings_.partial_frames) {
      const int sw = screen_width(), sh = screen_height();
      KivRect dirty{};
      if (plain_difference(drawn_, *draws, 2, sw, sh, &dirty) &&
          int64_t{dirty.right - dirty.left} * (dirty.bottom - dirty.top) * 5 < int64_t{sw} * sh * 3) {
        part_ = true;
        part_rect_ = dirty;
      }
    }
    if (draws && !repeat_) drawn_ = *draws;
    have_drawn_ = draws != nullptr;
  }

  bool begin_frame(uint32_t clear) override {
    free_retired();
    if (lost_ || !screen_.exists()) {
      have_drawn_ = repeat_ = false;
      return false;
    }
    reuse_screen_ = repeat_ && clear == drawn_clear_ && screen_drawn_;
    scissored_ = part_ && !reuse_screen_ && clear == drawn_clear_ && screen_drawn_;
    repeat_ = part_ = false;
    drawn_clear_ = clear;
    if (reuse_screen_) {
      window_stale_ = outdated();
      return true;
    }
    screen_drawn_ = true;
    glBindFramebuffer(GL_FRAMEBUFFER, screen_.framebuffer);
    glViewport(0, 0, side_, side_);
    if (scissored_) {
      ++partial_frames_;
      const KivRect& r = part_rect_;
      const int sw = screen_width(), sh = screen_height();
      const int top = (side_ - sh) >> 1, ox = (side_ - sw) >> 1;
      // A part at the screen's edge reaches on to the target's edge: sprites
      // drawn past the screen leave pixels there that the final pass's
      // filtering takes in at the window's edge, as in a whole frame.
      const int x0 = r.left <= 0 ? 0 : ox + r.left, x1 = r.right >= sw ? side_ : ox + r.right;
      const int y0 = r.bottom >= sh ? 0 : side_ - top - r.bottom, y1 = r.top <= 0 ? side_ : side_ - top - r.top;
      glEnable(GL_SCISSOR_TEST);
      glScissor(x0, y0, std::max(x1 - x0, 0), std::max(y1 - y0, 0));
    }
    glClearColor(((clear >> 16) & 0xFF) / 255.0f, ((clear >> 8) & 0xFF) / 255.0f, (clear & 0xFF) / 255.0f,
                 (clear >> 24) / 255.0f);
    glClear(GL_COLOR_BUFFER_BIT);
    glUseProgram(sprite_program_);
    glBindVertexArray(vao_);
    glBindBuffer(GL_ARRAY_BUFFER, vbo_);
    glActiveTexture(GL_TEXTURE0);
    return true;
  }

  void draw(const DrawRecord& r) override;

  // The sprite is drawn alone into effect target 1, which the displaced
  // grid then lays over the screen (premultiplied: the target's alpha is the
  // sprite's coverage).
  void draw_raster(const DrawRecord& r, const RasterWave& wave) override {
    if (!effects_[1].exists()) return draw(r);
    glBindFramebuffer(GL_FRAMEBUFFER, effects_[1].framebuffer);
    glClearColor(0, 0, 0, 0);
    glClear(GL_COLOR_BUFFER_BIT);
    into_wave_ = true;
    draw(r);
    into_wave_ = false;
    glBindFramebuffer(GL_FRAMEBUFFER, screen_.framebuffer);
    glBlendFunc(GL_ONE, GL_ONE_MINUS_SRC_ALPHA);
    raster_grid_.draw(effects_[1].texture, side_, wave);
    after_raster();
  }
  // Everything composed so far is copied to effect target 0 and drawn back
  // through the displaced grid; where the grid leaves a gap the picture
  // stays as it was.
  void raster_screen(const RasterWave& wave) override {
    if (!effects_[0].exists()) return;
    glBindFramebuffer(GL_READ_FRAMEBUFFER, screen_.framebuffer);
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, effects_[0].framebuffer);
    glBlitFramebuffer(0, 0, side_, side_, 0, 0, side_, side_, GL_COLOR_BUFFER_BIT, GL_NEAREST);
    glBindFramebuffer(GL_FRAMEBUFFER, screen_.framebuffer);
    glDisable(GL_BLEND);
    raster_grid_.draw(effects_[0].texture, side_, wave);
    glEnable(GL_BLEND);
    after_raster();
  }

  bool read_composing(uint32_t* out, int pitch, int rows) override {
    const int sw = screen_width(), sh = screen_height();
    if (!out || pitch < sw || rows < sh || !screen_.exists()) return false;
    std::vector<uint32_t> area;
    read_screen(&area);
    for (int y = 0; y < sh; ++y) {
      const uint32_t* from = area.data() + static_cast<size_t>(y) * sw;
      uint32_t* to = out + static_cast<size_t>(y) * pitch;
      for (int x = 0; x < sw; ++x) to[x] = from[x] | 0xFF000000u;
    }
    glBindFramebuffer(GL_FRAMEBUFFER, screen_.framebuffer);
    return true;
  }

  bool end_frame() override {
    glBindSampler(0, 0);
    if (scissored_) glDisable(GL_SCISSOR_TEST);
    const bool reused = reuse_screen_;
    reuse_screen_ = false;
    // While skipping, a composed frame may wait for a later present.
    if (!presenting_) {
      unpresented_ = unpresented_ || !reused || window_stale_;
    } else if (!reused || window_stale_ || unpresented_) {
      show();
    }
    if (!reused && settings_.keep_frames && !(scissored_ && read_back_part(part_rect_))) read_back();
    scissored_ = false;
    if (take_injected_loss()) {
      lost_ = true;
      debug_out("Present : D3DERR_DEVICELOST");
      return false;
    }
    return true;
  }

  bool present_kept() override {
    if (lost_ || !screen_.exists()) return false;
    glBindSampler(0, 0);
    show();
    return true;
  }

  int check() override { return lost_ || !screen_.exists() ? 1 : 0; }

  int swaps() const { return swaps_; }
  int partial_frames() const { return partial_frames_; }
  int partial_shows() const { return partial_shows_; }

  // Rebuilds the screen targets; until every one exists the device stays
  // lost and no frame begins.
  bool restore() override {
    debug_out("Reset -> start : Kiv3DDeviceRestore\n");
    have_drawn_ = screen_drawn_ = false;
    screen_.destroy();
    for (Target& t : effects_) t.destroy();
    if (take_injected_restore_failure() || !create_targets()) {
      screen_.destroy();
      lost_ = true;
      return false;
    }
    lost_ = false;
    invalidate();
    debug_out("Reset -> end : Kiv3DDeviceRestore\n");
    return true;
  }

  const std::string& renderer() const { return renderer_; }

  std::vector<uint32_t> read_window(int* width, int* height) {
    int w = 0, h = 0;
    surface_->drawable_size(&w, &h);
    std::vector<uint32_t> rows(static_cast<size_t>(w) * h);
    glBindFramebuffer(GL_READ_FRAMEBUFFER, surface_->framebuffer());
    glPixelStorei(GL_PACK_ALIGNMENT, 4);
    glReadPixels(0, 0, w, h, GL_BGRA, GL_UNSIGNED_BYTE, rows.data());
    glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
    flip(&rows, w, h);
    *width = w;
    *height = h;
    return rows;
  }

 protected:
  void window_size(int* width, int* height) override { surface_->drawable_size(width, height); }

 private:
  bool create_targets() {
    if (!screen_.create(side_, side_)) return false;
    for (Target& t : effects_)
      if (!t.create(side_, side_)) return false;
    return true;
  }

  void free_retired() {
    std::lock_guard<std::mutex> lock(retired_mutex_);
    if (!retired_.empty()) glDeleteTextures(static_cast<GLsizei>(retired_.size()), retired_.data());
    retired_.clear();
  }

  // Sends the texture's memory copy when it changed since the last upload.
  bool upload(Texture* t) {
    const bool fresh = !t->gl_name || t->gl_width != t->alloc_width || t->gl_height != t->alloc_height;
    if (!fresh && !t->dirty.load(std::memory_order_acquire)) return true;
    t->dirty.store(false, std::memory_order_release);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
    glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
    if (fresh) {
      if (!t->gl_name) glGenTextures(1, &t->gl_name);
      glBindTexture(GL_TEXTURE_2D, t->gl_name);
      glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, t->alloc_width, t->alloc_height, 0, GL_BGRA,
                   GL_UNSIGNED_INT_8_8_8_8_REV, t->pixels);
      glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAX_LEVEL, 0);
      t->gl_width = t->alloc_width;
      t->gl_height = t->alloc_height;
    } else {
      glBindTexture(GL_TEXTURE_2D, t->gl_name);
      glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, t->alloc_width, t->alloc_height, GL_BGRA,
                      GL_UNSIGNED_INT_8_8_8_8_REV, t->pixels);
    }
    if (glGetError() == GL_OUT_OF_MEMORY) {
      t->dirty = true;
      if (!memory_warned_) {
        memory_warned_ = true;
        message_box("ディスプレイメモリが不足しています。", "警告", kKivMbOk | kKivMbIconWarning);
      }
      return false;
    }
    return true;
  }

  // What the sprite draws expect again after a raster pass.
  void after_raster() {
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    glUseProgram(sprite_program_);
    glBindVertexArray(vao_);
    glBindBuffer(GL_ARRAY_BUFFER, vbo_);
  }

  void set_blend(int mode) {
    switch (mode) {
      case 1:
        if (into_wave_)
          glBlendFuncSeparate(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA, GL_ONE, GL_ONE_MINUS_SRC_ALPHA);
        else
          glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
        break;
      case 2:
        glBlendFunc(GL_SRC_ALPHA, GL_ONE);
        break;
      case 3:
        glBlendFunc(GL_ZERO, GL_SRC_COLOR);
        break;
      case 4:
        glBlendFunc(GL_ZERO, GL_DST_COLOR);
        break;
      default:
        break;  // the previous draw's blend stays
    }
  }

  // A frame drawn in part is shown in part when the window shows the frame
  // before it (no frame waits unshown, nothing resized or exposed it) and
  // nothing waits on the swap for pacing. The window's buffers may learn of
  // a new window size only at the swap after it (Mesa's software
  // rasteriser does): the first swap after a resize can land at the old
  // size, so the frame after it is swapped whole too.
  void show() {
    KivRect area{};
    const bool stale = outdated();
    const bool part = scissored_ && !unpresented_ && !settings_.vsync && surface_->can_show_area() && !stale &&
                      whole_swaps_due_ == 0 && window_area(part_rect_, &area);
    final_pass(part ? &area : nullptr);
    if (part) {
      surface_->show_area(area);
      ++partial_shows_;
    } else {
      surface_->swap();
      // The window's first frame has no old size to land at.
      whole_swaps_due_ = stale && swaps_ > 0 ? 1 : std::max(whole_swaps_due_ - 1, 0);
    }
    ++swaps_;
    unpresented_ = false;
  }

  // The window pixels that show `r` of the screen, grown by two on each side
  // for the scaling filters; false when nothing of it is on the window.
  bool window_area(const KivRect& r, KivRect* out) const {
    KivRect o{};
    int ww = 0, wh = 0;
    output(&o, &ww, &wh);
    const int64_t sw = screen_width(), sh = screen_height();
    const int64_t ow = o.right - o.left, oh = o.bottom - o.top;
    if (ow <= 0 || oh <= 0 || sw <= 0 || sh <= 0) return false;
    KivRect a{static_cast<int>(o.left + r.left * ow / sw) - 2, static_cast<int>(o.top + r.top * oh / sh) - 2,
              static_cast<int>(o.left + (r.right * ow + sw - 1) / sw) + 2,
              static_cast<int>(o.top + (r.bottom * oh + sh - 1) / sh) + 2};
    a.left = std::max({a.left, o.left, 0});
    a.top = std::max({a.top, o.top, 0});
    a.right = std::min({a.right, o.right, ww});
    a.bottom = std::min({a.bottom, o.bottom, wh});
    if (a.right <= a.left || a.bottom <= a.top) return false;
    *out = a;
    return true;
  }

  // Draws the screen onto the window; only `area` of it when given.
  void final_pass(const KivRect* area = nullptr) {
    int ww = 0, wh = 0;
    surface_->drawable_size(&ww, &wh);
    const KivRect out = compute_output(ww, wh);
    glBindFramebuffer(GL_FRAMEBUFFER, surface_->framebuffer());
    if (area) {
      glEnable(GL_SCISSOR_TEST);
      glScissor(area->left, wh - area->bottom, area->right - area->left, area->bottom - area->top);
    }
    glDisable(GL_BLEND);
    const bool full = full_screen_;
    if (full) {
      glViewport(0, 0, ww, wh);
      glClearColor(0, 0, 0, 1);
      glClear(GL_COLOR_BUFFER_BIT);
    }
    const int sw = screen_width(), sh = screen_height();
    // Full screen: the scaling filter (an unknown one draws as linear). In a
    // window: point when nothing is scaled, else linear for filters 2 and 3.
    int filter = 1;
    if (full)
      filter = settings_.scaling_filter == 0 || settings_.scaling_filter == 1 ? 1
               : settings_.scaling_filter == 3                                ? 3
                                                                              : 2;
    else if (!(ww == sw && wh == sh) && (settings_.scaling_filter == 2 || settings_.scaling_filter == 3))
      filter = 2;
    glViewport(out.left, wh - out.bottom, out.right - out.left, out.bottom - out.top);
    const float ox = static_cast<float>((side_ - sw) >> 1), top = static_cast<float>((side_ - sh) >> 1);
    const float bottom_row = static_cast<float>(side_) - top - static_cast<float>(sh);
    const float u0 = ox / side_, u1 = (ox + sw) / side_;
    const float v0 = bottom_row / side_, v1 = (bottom_row + sh) / side_;
    const float quad[16] = {-1, -1, u0, v0, 1, -1, u1, v0, -1, 1, u0, v1, 1, 1, u1, v1};
    const GLuint program = filter == 3 ? bicubic_program_ : screen_program_;
    glUseProgram(program);
    if (filter == 3) {
      glUniform2f(glGetUniformLocation(program, "texture_size"), static_cast<float>(side_),
                  static_cast<float>(side_));
      glUniform4f(glGetUniformLocation(program, "area"), ox, bottom_row, ox + sw - 1, bottom_row + sh - 1);
    }
    glBindTexture(GL_TEXTURE_2D, screen_.texture);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, filter == 2 ? GL_LINEAR : GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, filter == 2 ? GL_LINEAR : GL_NEAREST);
    glBindVertexArray(vao_);
    glBindBuffer(GL_ARRAY_BUFFER, vbo_);
    glBufferData(GL_ARRAY_BUFFER, sizeof(quad), quad, GL_STREAM_DRAW);
    glVertexAttribPointer(0, 2, GL_FLOAT, GL_FALSE, 4 * sizeof(float), nullptr);
    glVertexAttribPointer(1, 2, GL_FLOAT, GL_FALSE, 4 * sizeof(float),
                          reinterpret_cast<void*>(2 * sizeof(float)));
    glEnableVertexAttribArray(0);
    glEnableVertexAttribArray(1);
    glDrawArrays(GL_TRIANGLE_STRIP, 0, 4);
    glEnable(GL_BLEND);
    if (area) glDisable(GL_SCISSOR_TEST);
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
  }

  // `rect` of the screen area into `rows`, top-down.
  void read_area(const KivRect& rect, std::vector<uint32_t>* rows) {
    const int w = rect.right - rect.left, h = rect.bottom - rect.top;
    const int top = (side_ - screen_height()) >> 1, ox = (side_ - screen_width()) >> 1;
    rows->resize(static_cast<size_t>(w) * h);
    glBindFramebuffer(GL_READ_FRAMEBUFFER, screen_.framebuffer);
    glPixelStorei(GL_PACK_ALIGNMENT, 4);
    glPixelStorei(GL_PACK_ROW_LENGTH, 0);
    glReadPixels(ox + rect.left, side_ - top - rect.bottom, w, h, GL_BGRA, GL_UNSIGNED_INT_8_8_8_8_REV,
                 rows->data());
    glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
    flip(rows, w, h);
  }

  // The whole screen area, top-down.
  void read_screen(std::vector<uint32_t>* rows) { read_area({0, 0, screen_width(), screen_height()}, rows); }

  // Only `rect` of the screen area into the last frame; false when the
  // last frame cannot take a part.
  bool read_back_part(const KivRect& rect) {
    if (rect.right <= rect.left || rect.bottom <= rect.top) return true;  // nothing was drawn again
    read_area(rect, &part_rows_);
    return keep_frame_rect(part_rows_, rect);
  }

  // The screen area into the last frame.
  void read_back() {
    read_screen(&frame_);
    keep_frame(&frame_);
  }

  static void flip(std::vector<uint32_t>* rows, int w, int h) {
    for (int y = 0; y < h / 2; ++y)
      std::swap_ranges(rows->begin() + static_cast<ptrdiff_t>(y) * w,
                       rows->begin() + static_cast<ptrdiff_t>(y + 1) * w,
                       rows->begin() + static_cast<ptrdiff_t>(h - 1 - y) * w);
  }

  std::unique_ptr<GlSurface> surface_;
  int side_ = 0;
  int max_side_ = 0;
  GLuint sprite_program_ = 0, screen_program_ = 0, bicubic_program_ = 0;
  GLint transform_at_ = -1, colour_at_ = -1;
  GLuint vao_ = 0, vbo_ = 0;
  GLuint samplers_[2] = {0, 0};
  int sampler_ = 0;  // the sampler of the last sprite: 0 nearest, 1 linear
  Target screen_;
  Target effects_[2];
  RasterGrid raster_grid_;
  bool into_wave_ = false;  // a sprite is being drawn for the raster grid
  std::atomic<bool> lost_{false};
  bool memory_warned_ = false;
  std::mutex retired_mutex_;
  std::vector<GLuint> retired_;
  std::vector<uint32_t> frame_;
  std::string renderer_;
  // The draws of the last frame composed from a plan, and its clear colour.
  std::vector<PlannedDraw> drawn_;
  bool part_ = false;       // the coming frame draws only part_rect_ again
  bool scissored_ = false;  // the frame being drawn does
  int partial_frames_ = 0;
  int partial_shows_ = 0;
  int whole_swaps_due_ = 0;  // swaps still to make whole after a resize
  KivRect part_rect_{};
  std::vector<uint32_t> part_rows_;
  bool have_drawn_ = false;
  uint32_t drawn_clear_ = 0;
  bool screen_drawn_ = false;  // the screen target holds a composed frame
  bool repeat_ = false;        // the coming frame's plan is the last one
  bool reuse_screen_ = false;  // this frame keeps the screen target as it is
  bool window_stale_ = false;  // ...but the window needs it shown again
  int swaps_ = 0;
};

void GlDevice::draw(const DrawRecord& r) {
  if (reuse_screen_) return;
  Texture* t = r.texture;
  if (!t || !t->pixels) return;
  const int64_t left = r.source.left, top = r.source.top;
  const int64_t w = int64_t{r.source.right} - left, h = int64_t{r.source.bottom} - top;
  if (w <= 0 || h <= 0) return;
  // Only the part of the source rectangle that lies inside the image is drawn.
  const int64_t cl = std::max<int64_t>(left, 0), ct = std::max<int64_t>(top, 0);
  const int64_t cr = std::min<int64_t>(left + w, t->width), cb = std::min<int64_t>(top + h, t->height);
  if (cl >= cr || ct >= cb) return;
  if (!upload(t)) return;

  const float tw = static_cast<float>(side_), th = static_cast<float>(side_);
  const float sw = static_cast<float>(screen_width()), sh = static_cast<float>(screen_height());
  const float fw = static_cast<float>(w), fh = static_cast<float>(h);
  const float x = r.x + static_cast<float>(r.offset_x), y = r.y + static_cast<float>(r.offset_y);
  // Pixel centres lie at +0.5 here, so the half-pixel shift of a texel-centred
  // pipeline is left out: a cell at (0, 0) covers exactly pixels 0..w-1.
  const float move_x = (2 * x + fw + (tw - sw)) / tw - 1;
  const float move_y = -((2 * y + fh + (th - sh)) / th - 1);
  const float turn = 2 * kPi / 512;
  const Mat4 world =
      Mat4::translation(static_cast<float>(r.centre_x) / tw, -static_cast<float>(r.centre_y) / th, 0) *
      Mat4::scaling(r.scale_x, r.scale_y, 1) * Mat4::rotation_x(r.rotation_x * turn) *
      Mat4::rotation_y(r.rotation_y * turn) * Mat4::rotation_z(r.rotation_z * turn) *
      Mat4::translation(move_x, move_y, 0);
  // The fixed default view, not the device's camera: sprites are placed in
  // screen pixels, and the debug camera tool must not move the picture.
  static const Mat4 view = camera_matrix(Camera{});
  static const Mat4 projection = Mat4::ortho(2, 2, 1, 1000);
  // Depth 0..w becomes GL's -w..w, so both clip the same volume.
  Mat4 depth;
  depth.m[2][2] = 2;
  depth.m[3][2] = -1;
  const Mat4 transform = world * view * projection * depth;

  const float pw = static_cast<float>(t->alloc_width), ph = static_cast<float>(t->alloc_height);
  const auto lx = [&](int64_t sx) { return -fw / tw + 2 * static_cast<float>(sx - left) / tw; };
  const auto ly = [&](int64_t sy) { return fh / th - 2 * static_cast<float>(sy - top) / th; };
  const float vertices[20] = {
      lx(cl), ly(ct), 0, cl / pw, ct / ph, lx(cr), ly(ct), 0, cr / pw, ct / ph,
      lx(cl), ly(cb), 0, cl / pw, cb / ph, lx(cr), ly(cb), 0, cr / pw, cb / ph,
  };
  glUseProgram(sprite_program_);
  glUniformMatrix4fv(transform_at_, 1, GL_FALSE, &transform.m[0][0]);
  glUniform4f(colour_at_, ((r.colour >> 16) & 0xFF) / 255.0f, ((r.colour >> 8) & 0xFF) / 255.0f,
              (r.colour & 0xFF) / 255.0f, (r.colour >> 24) / 255.0f);
  switch (settings_.sprite_filter) {
    case 0:
    case 1:
      sampler_ = 0;
      break;
    case 2:
      sampler_ = r.scale_x == 1.0f && r.scale_y == 1.0f ? 0 : 1;
      break;
    default:
      break;  // the previous sprite's filter stays
  }
  glBindSampler(0, samplers_[sampler_]);
  glBindTexture(GL_TEXTURE_2D, t->gl_name);
  set_blend(r.mode);
  glBufferData(GL_ARRAY_BUFFER, sizeof(vertices), vertices, GL_STREAM_DRAW);
  glVertexAttribPointer(0, 3, GL_FLOAT, GL_FALSE, 5 * sizeof(float), nullptr);
  glVertexAttribPointer(1, 2, GL_FLOAT, GL_FALSE, 5 * sizeof(float),
                        reinterpret_cast<void*>(3 * sizeof(float)));
  glEnableVertexAttribArray(0);
  glEnableVertexAttribArray(1);
  glDrawArrays(GL_TRIANGLE_STRIP, 0, 4);
  if (r.mode != 1) set_blend(1);
}

}  // namespace

RenderDevice* create_gl_device(SDL_Window* window, const KivSystemParameters& params) {
  if (!window || !(SDL_GetWindowFlags(window) & SDL_WINDOW_OPENGL)) return nullptr;
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 3);
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 3);
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_CORE);
  SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
  SDL_GLContext context = SDL_GL_CreateContext(window);
  if (!context) return nullptr;
  auto* device = new GlDevice(device_settings(params), std::make_unique<SdlSurface>(window, context));
  // The resources are made here, where a failure can still fall back to the
  // software device; then the frame thread takes the context over.
  const bool ok = device->create_resources();
  SDL_GL_MakeCurrent(window, nullptr);
  if (!ok) {
    SDL_GL_MakeCurrent(window, context);
    delete device;
    return nullptr;
  }
  return device;
}

RenderDevice* create_headless_gl_device(const DeviceSettings& settings, int window_width, int window_height) {
  auto surface = std::make_unique<HeadlessSurface>(window_width, window_height);
  if (!surface->create()) return nullptr;
  auto* device = new GlDevice(settings, std::move(surface));
  if (!device->create_resources()) {
    delete device;
    return nullptr;
  }
  return device;
}

std::string gl_renderer(RenderDevice* device) {
  auto* gl = dynamic_cast<GlDevice*>(device);
  return gl ? gl->renderer() : std::string();
}

int gl_partial_frames(RenderDevice* device) {
  auto* gl = dynamic_cast<GlDevice*>(device);
  return gl ? gl->partial_frames() : 0;
}

int gl_partial_shows(RenderDevice* device) {
  auto* gl = dynamic_cast<GlDevice*>(device);
  return gl ? gl->partial_shows() : 0;
}

int gl_swaps(RenderDevice* device) {
  auto* gl = dynamic_cast<GlDevice*>(device);
  return gl ? gl->swaps() : 0;
}

std::vector<uint32_t> read_soft_window(RenderDevice* device, int* width, int* height);

std::vector<uint32_t> read_window(RenderDevice* device, int* width, int* height) {
  if (auto* gl = dynamic_cast<GlDevice*>(device)) return gl->read_window(width, height);
  return read_soft_window(device, width, height);
}

}  // namespace kiv
