// A render system around one device for tests: the software device on a
// memory "window", or the OpenGL device on an EGL surfaceless context (no
// display needed), with an active render list.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "core/core.h"
#include "kiv.h"
#include "render/device.h"
#include "render/effect.h"
#include "render/render.h"

namespace render_test {

// Selects which device a Scene builds; parameterised suites run once per value.
enum class Kind { kSoft, kGl };

// Names each parameterised instance after its device.
inline std::string kind_name(const ::testing::TestParamInfo<Kind>& info) {
  return info.param == Kind::kSoft ? "Software" : "OpenGL";
}

// Owns one device and sets up the global render, memory pool and effect state around it. It cannot
// be copied, because its destructor tears down that global state.
class Scene {
 public:
  explicit Scene(Kind kind, int window_width = 1280, int window_height = 720,
                 kiv::DeviceSettings settings = kiv::DeviceSettings()) {
    settings.client_width = window_width;
    settings.client_height = window_height;
    device_.reset(kind == Kind::kGl ? kiv::create_headless_gl_device(settings, window_width, window_height)
                                    : kiv::create_memory_soft_device(settings, window_width, window_height));
    // On any failed step `list_` stays null, so ok() reports the failure.
    if (!device_) return;
    kiv::memory_pool_create();
    if (!kiv::render_create(device_.get(), 256) || !kiv::effect_create()) return;
    list_ = KivRenderInit();
    KivRenderSetActive(list_);
  }
  // The list is freed before render_destroy, and both run before the member `device_` is
  // destroyed.
  ~Scene() {
    if (list_) KivRenderUninit(list_);
    kiv::render_destroy();
  }
  Scene(const Scene&) = delete;
  Scene& operator=(const Scene&) = delete;

  bool ok() const { return list_ != nullptr; }
  kiv::RenderDevice* device() { return device_.get(); }
  KivRenderList* list() { return list_; }
  // This is the device's screen size, which can differ from the window size given to the
  // constructor.
  int width() const { return device_->screen_width(); }
  int height() const { return device_->screen_height(); }

  // One render pass, then the captured frame.
  std::vector<uint32_t> frame() {
    kiv::render_pass();
    return capture();
  }
  std::vector<uint32_t> capture() {
    // Sized to the screen; an empty vector means render_capture refused, for example because
    // nothing has been composed yet.
    std::vector<uint32_t> out(static_cast<size_t>(width()) * height());
    if (!kiv::render_capture(out.data(), width(), height())) out.clear();
    return out;
  }
  std::vector<uint32_t> window(int* w, int* h) { return kiv::read_window(device_.get(), w, h); }

  // A shown sprite filled with one colour.
  KivSprite* block(int w, int h, uint32_t colour, float x, float y, int priority = 10) {
    // Returns null when the sprite cannot be created; nothing is painted or shown then.
    KivSprite* s = KivSpriteCreate(list_, w, h, priority);
    if (!s) return nullptr;
    // A null rectangle paints the whole image.
    KivSpritePaint(s, nullptr, colour);
    KivSpriteSetPos(s, x, y, 0);
    // Sprites start hidden; this shows it.
    KivSpriteViewCtrl(s, 1);
    return s;
  }

  // Indexes rows of screen width, so it suits captured frames and not windows of another size.
  uint32_t at(const std::vector<uint32_t>& f, int x, int y) const {
    return f[static_cast<size_t>(y) * width() + x];
  }

 private:
  std::unique_ptr<kiv::RenderDevice> device_;
  KivRenderList* list_ = nullptr;
};

// Returns the largest absolute difference over the four 8-bit channels, alpha included: 0xFF800000
// against 0xFF7D0000 gives 3.
inline int channel_difference(uint32_t a, uint32_t b) {
  int worst = 0;
  for (int c = 0; c < 32; c += 8) {
    const int d = std::abs(static_cast<int>((a >> c) & 0xFF) - static_cast<int>((b >> c) & 0xFF));
    worst = std::max(worst, d);
  }
  return worst;
}

// Expects `actual` within `tolerance` of `expected` in every channel.
inline ::testing::AssertionResult near(uint32_t actual, uint32_t expected, int tolerance) {
  if (channel_difference(actual, expected) <= tolerance) return ::testing::AssertionSuccess();
  char text[64];
  std::snprintf(text, sizeof(text), "0x%08X is not within %d of 0x%08X", actual, tolerance, expected);
  return ::testing::AssertionFailure() << text;
}

}  // namespace render_test
