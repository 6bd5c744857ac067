// The render device: composes and presents a frame. Two kinds: OpenGL, and a
// software device that needs no graphics driver.
#pragma once

#include <cstdint>

struct SDL_Window;
struct KivSystemParameters;

namespace kiv {

class RenderDevice {
 public:
  virtual ~RenderDevice() = default;
  virtual bool is_3d() const = 0;
  // The frame thread owns the device from here to end_thread().
  virtual bool begin_thread() { return true; }
  virtual void end_thread() {}
  // Clears to the clear colour, draws and presents one frame.
  virtual void render(uint32_t clear_colour) = 0;
  virtual void* core() = 0;
};

// Null when OpenGL 3.3 is not available on the window.
RenderDevice* create_gl_device(SDL_Window* window, const KivSystemParameters& params);
RenderDevice* create_soft_device(SDL_Window* window, const KivSystemParameters& params);

}  // namespace kiv
