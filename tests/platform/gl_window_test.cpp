// The OpenGL device on a real X window: a frame drawn in part is shown by
// copying that part of the back buffer to the window, with no swap, and the
// window then holds what a whole frame would.
#include <gtest/gtest.h>
// After gtest: Xlib's header defines common words as macros.
#include <SDL.h>
#include <X11/Xutil.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "core/core.h"
#include "kiv.h"
#include "render/device.h"
#include "render/effect.h"
#include "render/render.h"
#include "support/display.h"
#include "x11_video.h"

namespace {

constexpr int kWidth = 320, kHeight = 240;

class GlWindow : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(rovel_test::have_x_display());
    video_ = std::make_unique<x11_test::X11Video>();
    ASSERT_TRUE(video_->ok()) << SDL_GetError();
    ASSERT_TRUE(video_->open_window("gl", kWidth, kHeight, SDL_WINDOW_OPENGL)) << SDL_GetError();
    window_ = video_->window();
    display_ = video_->display();
    xwindow_ = video_->xwindow();
    KivSystemParameters params{};
    params.client_width = params.screen_width = kWidth;
    params.client_height = params.screen_height = kHeight;
    device_.reset(kiv::create_gl_device(window_, params));
    ASSERT_NE(device_, nullptr) << "no OpenGL 3.3 on the display";
    ASSERT_TRUE(device_->begin_thread());
    kiv::memory_pool_create();
    ASSERT_TRUE(kiv::render_create(device_.get(), 256));
    ASSERT_TRUE(kiv::effect_create());
    list_ = KivRenderInit();
    KivRenderSetActive(list_);
  }
  void TearDown() override {
    if (list_) KivRenderUninit(list_);
    if (device_) {
      kiv::render_destroy();
      device_->end_thread();
      device_.reset();
    }
    video_.reset();
  }

  KivSprite* block(int w, int h, uint32_t colour, float x, float y, int priority) {
    KivSprite* s = KivSpriteCreate(list_, w, h, priority);
    KivSpritePaint(s, nullptr, colour);
    KivSpriteSetPos(s, x, y, 0);
    KivSpriteViewCtrl(s, 1);
    return s;
  }

  std::vector<uint32_t> frame() {
    kiv::render_pass();
    std::vector<uint32_t> out(static_cast<size_t>(kWidth) * kHeight);
    if (!kiv::render_capture(out.data(), kWidth, kHeight)) out.clear();
    return out;
  }

  // What the X server holds for the window, as 0xRRGGBB.
  std::vector<uint32_t> window_pixels() {
    XSync(display_, False);
    XImage* image = XGetImage(display_, xwindow_, 0, 0, kWidth, kHeight, AllPlanes, ZPixmap);
    std::vector<uint32_t> out;
    if (!image) return out;
    out.resize(static_cast<size_t>(kWidth) * kHeight);
    for (int y = 0; y < kHeight; ++y)
      for (int x = 0; x < kWidth; ++x)
        out[static_cast<size_t>(y) * kWidth + x] = static_cast<uint32_t>(XGetPixel(image, x, y)) & 0xFFFFFF;
    XDestroyImage(image);
    return out;
  }

  std::unique_ptr<x11_test::X11Video> video_;
  SDL_Window* window_ = nullptr;
  Display* display_ = nullptr;
  Window xwindow_ = 0;
  std::unique_ptr<kiv::RenderDevice> device_;
  KivRenderList* list_ = nullptr;
};

TEST_F(GlWindow, APartShownWithoutASwapLeavesTheWholeFrameOnTheWindow) {
  // A patterned background, so that a part shown in the wrong place shows.
  KivSprite* back = KivSpriteCreate(list_, kWidth, kHeight, 20);
  int pitch = 0;
  uint32_t* p = KivSpriteLock(back, &pitch, nullptr);
  for (int y = 0; y < kHeight; ++y)
    for (int x = 0; x < kWidth; ++x) p[y * pitch + x] = 0xFF000000u | static_cast<uint32_t>(x * 0x000301 + y * 0x010200);
  KivSpriteUnlock(back);
  KivSpriteViewCtrl(back, 1);
  KivSprite* icon = block(12, 12, 0xFFFFD040u, 40, 30, 1);
  frame();
  const int shows = kiv::gl_partial_shows(device_.get());
  // The icon bobs and changes colour, a frame at a time.
  std::vector<uint32_t> last;
  for (int i = 0; i < 12; ++i) {
    KivSpriteSetPos(icon, static_cast<float>(40 + 7 * i), static_cast<float>(30 + (i % 3) * 5), 0);
    KivSpritePaint(icon, nullptr, i % 2 ? 0xFFFFD040u : 0xFF40A0FFu);
    last = frame();
  }
  EXPECT_EQ(kiv::gl_partial_shows(device_.get()), shows + 12) << "each frame should be shown in part";
  ASSERT_EQ(last.size(), static_cast<size_t>(kWidth) * kHeight);
  const std::vector<uint32_t> shown = window_pixels();
  ASSERT_EQ(shown.size(), last.size());
  for (size_t i = 0; i < shown.size(); ++i)
    ASSERT_EQ(shown[i], last[i] & 0xFFFFFF) << "at (" << i % kWidth << ", " << i / kWidth << ")";
}

}  // namespace
