// The render device: composes and presents a frame. Two kinds: OpenGL, and a
// software device that needs no graphics driver.
#pragma once

#include <atomic>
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
  // Clears to the clear colour, draws and presents one frame. A frame like
  // the one before is not drawn again unless invalidate() asked for it.
  virtual void render(uint32_t clear_colour) = 0;
  // The window's content was lost (exposed, resized): draw the next frame.
  void invalidate() { invalid_ = true; }
  virtual void* core() = 0;

 protected:
  // True when the frame must be drawn; remembers what was drawn last.
  bool needs_frame(uint32_t clear_colour) {
    if (!invalid_ && drawn_ && clear_colour == last_clear_) return false;
    invalid_ = false;
    drawn_ = true;
    last_clear_ = clear_colour;
    return true;
  }

 private:
  std::atomic<bool> invalid_{false};
  bool drawn_ = false;
  uint32_t last_clear_ = 0;
};

// Null when OpenGL 3.3 is not available on the window.
RenderDevice* create_gl_device(SDL_Window* window, const KivSystemParameters& params);
RenderDevice* create_soft_device(SDL_Window* window, const KivSystemParameters& params);

}  // namespace kiv
