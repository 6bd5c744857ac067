#include "render/device.h"

#include <SDL.h>
#include <epoxy/gl.h>

#include <vector>

#include "kiv.h"

namespace kiv {
namespace {

class GlDevice final : public RenderDevice {
 public:
  GlDevice(SDL_Window* window, SDL_GLContext context, int pacing_mode)
      : window_(window), context_(context), pacing_mode_(pacing_mode) {}
  ~GlDevice() override {
    if (context_) SDL_GL_DeleteContext(context_);
  }
  bool is_3d() const override { return true; }
  bool begin_thread() override {
    if (SDL_GL_MakeCurrent(window_, context_) != 0) return false;
    // Pacing mode 1 presents in step with the display.
    SDL_GL_SetSwapInterval(pacing_mode_ == 1 ? 1 : 0);
    return true;
  }
  void end_thread() override { SDL_GL_MakeCurrent(window_, nullptr); }
  void render(uint32_t clear) override {
    if (!needs_frame(clear)) return;
    glClearColor(((clear >> 16) & 0xFF) / 255.0f, ((clear >> 8) & 0xFF) / 255.0f, (clear & 0xFF) / 255.0f,
                 1.0f);
    glClear(GL_COLOR_BUFFER_BIT);
    SDL_GL_SwapWindow(window_);
  }
  void* core() override { return context_; }

 private:
  SDL_Window* window_;
  SDL_GLContext context_;
  int pacing_mode_;
};

class SoftDevice final : public RenderDevice {
 public:
  SoftDevice(int width, int height) : width_(width), height_(height) {
    back_.resize(static_cast<size_t>(width) * static_cast<size_t>(height));
  }
  bool is_3d() const override { return false; }
  void render(uint32_t clear) override {
    // Composition into the back buffer; presenting it arrives with sprites.
    if (!needs_frame(clear)) return;
    std::fill(back_.begin(), back_.end(), clear);
  }
  void* core() override { return back_.data(); }

 private:
  int width_;
  int height_;
  std::vector<uint32_t> back_;
};

}  // namespace

RenderDevice* create_gl_device(SDL_Window* window, const KivSystemParameters& params) {
  if (!window || !(SDL_GetWindowFlags(window) & SDL_WINDOW_OPENGL)) return nullptr;
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 3);
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 3);
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_CORE);
  SDL_GLContext context = SDL_GL_CreateContext(window);
  if (!context) return nullptr;
  // The frame thread makes it current; the window thread lets it go.
  SDL_GL_MakeCurrent(window, nullptr);
  return new GlDevice(window, context, params.pacing_mode);
}

RenderDevice* create_soft_device(SDL_Window* window, const KivSystemParameters& params) {
  if (params.screen_width <= 0 || params.screen_height <= 0) return nullptr;
  return new SoftDevice(params.screen_width, params.screen_height);
}

}  // namespace kiv
