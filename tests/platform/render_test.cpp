// The render pass on both devices: where sprites land, in which order, how
// they blend, and what the window shows. Expected pixels come from the
// formulas, not from stored pictures.
#include <gtest/gtest.h>

#include <atomic>
#include <random>
#include <thread>

#include "core/state.h"
#include "render/sprite.h"
#include "render_support.h"

namespace {

using render_test::Kind;
using render_test::near;
using render_test::Scene;

constexpr uint32_t kBlack = 0xFF000000u;
constexpr uint32_t kRed = 0xFFFF0000u;
constexpr uint32_t kGreen = 0xFF00FF00u;
constexpr uint32_t kBlue = 0xFF0000FFu;
constexpr uint32_t kWhite = 0xFFFFFFFFu;

class RenderPass : public ::testing::TestWithParam<Kind> {
 protected:
  void SetUp() override {
    scene_ = std::make_unique<Scene>(GetParam());
    ASSERT_TRUE(scene_->ok()) << "no device (OpenGL needs EGL with Mesa)";
  }
  void TearDown() override { scene_.reset(); }
  Scene& scene() { return *scene_; }
  bool gl() const { return GetParam() == Kind::kGl; }

 private:
  std::unique_ptr<Scene> scene_;
};

TEST_P(RenderPass, CellLandsOnExactPixelsAndOffsetShiftsIt) {
  KivSprite* s = scene().block(100, 50, kWhite, 0, 0);
  auto f = scene().frame();
  ASSERT_FALSE(f.empty());
  EXPECT_EQ(scene().at(f, 0, 0), kWhite);
  EXPECT_EQ(scene().at(f, 99, 49), kWhite);
  EXPECT_EQ(scene().at(f, 100, 49), kBlack);
  EXPECT_EQ(scene().at(f, 99, 50), kBlack);
  EXPECT_EQ(scene().at(f, 100, 50), kBlack);
  KivSpriteSetOffsetPos(s, 5, 7);
  f = scene().frame();
  EXPECT_EQ(scene().at(f, 4, 20), kBlack);
  EXPECT_EQ(scene().at(f, 5, 7), kWhite);
  EXPECT_EQ(scene().at(f, 104, 56), kWhite);
  EXPECT_EQ(scene().at(f, 105, 56), kBlack);
  EXPECT_EQ(scene().at(f, 104, 57), kBlack);
  // Every captured pixel is opaque.
  for (uint32_t v : f) ASSERT_EQ(v >> 24, 0xFFu);
}

TEST_P(RenderPass, LowerPriorityIsInFrontAndLaterWinsTies) {
  KivSprite* red = scene().block(100, 100, kRed, 0, 0, 10);
  KivSprite* blue = scene().block(100, 100, kBlue, 50, 50, 5);
  EXPECT_EQ(scene().at(scene().frame(), 75, 75), kBlue);
  KivSpriteChangePriority(red, 4);
  EXPECT_EQ(scene().at(scene().frame(), 75, 75), kRed);
  KivSpriteChangePriority(red, 5);  // towards the head: in front of blue's equal key, so behind it
  EXPECT_EQ(scene().at(scene().frame(), 75, 75), kBlue);
  KivSprite* green = scene().block(100, 100, kGreen, 25, 25, 5);
  EXPECT_EQ(scene().at(scene().frame(), 75, 75), kGreen);
  EXPECT_EQ(KivSpriteGetForeground(75, 75, 1), green);
  EXPECT_EQ(KivSpriteGetForeground(10, 10, 1), red);
  EXPECT_EQ(KivSpriteGetForeground(140, 140, 1), blue);
  EXPECT_EQ(KivSpriteGetForeground(400, 400, 1), nullptr);
}

TEST_P(RenderPass, HiddenUntilShownAndZShiftsTheKey) {
  KivSprite* s = KivSpriteCreate(scene().list(), 10, 10, 10);
  KivSpritePaint(s, nullptr, kWhite);
  EXPECT_EQ(scene().at(scene().frame(), 5, 5), kBlack);
  KivSpriteViewCtrl(s, 1);
  EXPECT_EQ(scene().at(scene().frame(), 5, 5), kWhite);
  KivSpriteRelease(scene().list(), s);

  // Four reference sprites with keys 12, 11, 9 and 8, each overlapping the
  // probe sprite in its own column.
  const int keys[] = {12, 11, 9, 8};
  const uint32_t colours[] = {0xFF101010u, 0xFF202020u, 0xFF303030u, 0xFF404040u};
  for (int i = 0; i < 4; ++i) scene().block(10, 10, colours[i], static_cast<float>(20 * i), 0, keys[i]);
  KivSprite* probe = scene().block(80, 10, kWhite, 0, 0, 10);
  const auto in_front_of = [&](int i) { return scene().at(scene().frame(), 20 * i + 5, 5) == kWhite; };
  KivSpriteSetPos(probe, 0, 0, 2.9f);  // key 12: behind every other, also the older key 12
  EXPECT_FALSE(in_front_of(0));
  EXPECT_FALSE(in_front_of(1));
  EXPECT_FALSE(in_front_of(2));
  EXPECT_FALSE(in_front_of(3));
  EXPECT_EQ(probe->node->key, 12);
  KivSpriteSetPos(probe, 0, 0, -2.9f);  // key 8: after the older key 8, so in front of all
  EXPECT_EQ(probe->node->key, 8);
  for (int i = 0; i < 4; ++i) EXPECT_TRUE(in_front_of(i)) << i;
  KivSpriteSetPos(probe, 0, 0, 0.5f);  // key 10: between 11 and 9
  EXPECT_FALSE(in_front_of(2));
  EXPECT_TRUE(in_front_of(1));
}

TEST_P(RenderPass, ColourModulatesEveryChannel) {
  KivSprite* s = scene().block(10, 10, kWhite, 0, 0);
  KivSpriteSetColor(s, 0x80FF0000u);
  EXPECT_TRUE(near(scene().at(scene().frame(), 5, 5), 0xFF800000u, 3));
  KivSpriteSetColor(s, 0xFF00FF80u);
  EXPECT_TRUE(near(scene().at(scene().frame(), 5, 5), 0xFF00FF80u, 1));
  KivSpriteSetColor(s, 0x00FFFFFFu);  // alpha 0: nothing drawn
  EXPECT_EQ(scene().at(scene().frame(), 5, 5), kBlack);
}

TEST_P(RenderPass, BlendModes) {
  scene().block(64, 64, 0xFF404040u, 0, 0, 20);
  KivSprite* s = scene().block(32, 32, 0xFF808080u, 0, 0, 10);
  struct Case {
    int mode;
    uint32_t soft, gl;
  };
  const Case cases[] = {
      {1, 0xFF808080u, 0xFF808080u},
      {2, 0xFFC0C0C0u, 0xFFC0C0C0u},
      {3, 0xFF202020u, 0xFF202020u},
      {4, 0xFF808080u, 0xFF101010u},  // the software device draws mode 4 as mode 1
  };
  for (const Case& c : cases) {
    KivSpriteSetRenderMode(s, c.mode);
    const auto f = scene().frame();
    EXPECT_TRUE(near(scene().at(f, 10, 10), gl() ? c.gl : c.soft, 3)) << "mode " << c.mode;
    EXPECT_EQ(scene().at(f, 40, 40), 0xFF404040u);
  }
  // Half-transparent white over the grey: the exact ends stay exact.
  KivSpriteSetRenderMode(s, 1);
  KivSpritePaint(s, nullptr, 0x80FFFFFFu);
  EXPECT_TRUE(near(scene().at(scene().frame(), 10, 10), 0xFFA0A0A0u, 2));
}

// Mode 0 keeps the previous draw's blend, and after any sprite that is not
// mode 1 the alpha blend comes back: a device that starts as a plain copy
// draws only its first mode-0 sprite that way.
TEST_P(RenderPass, ModeZeroFollowsTheAlphaBlendAfterTheFirstDraw) {
  KivSprite* under = scene().block(64, 64, 0xFF404040u, 0, 0, 20);
  KivSprite* over = scene().block(32, 32, 0x80FFFFFFu, 0, 0, 10);
  KivSpriteSetRenderMode(under, 0);
  KivSpriteSetRenderMode(over, 0);
  for (int pass = 0; pass < 2; ++pass) {
    const auto f = scene().frame();
    EXPECT_TRUE(near(scene().at(f, 10, 10), 0xFFA0A0A0u, 2)) << "pass " << pass;
    EXPECT_EQ(scene().at(f, 40, 40), 0xFF404040u);
  }
}

TEST_P(RenderPass, ScaleGrowsAroundTheCellCentre) {
  KivSprite* s = scene().block(20, 10, kRed, 100, 100);
  const KivRect right{10, 0, 20, 10};
  KivSpritePaint(s, &right, kGreen);
  KivSpriteSetScale(s, 2.0f);
  const auto f = scene().frame();
  EXPECT_EQ(scene().at(f, 89, 105), kBlack);
  EXPECT_EQ(scene().at(f, 90, 95), kRed);
  EXPECT_EQ(scene().at(f, 109, 114), kRed);
  EXPECT_EQ(scene().at(f, 110, 95), kGreen);
  EXPECT_EQ(scene().at(f, 129, 114), kGreen);
  EXPECT_EQ(scene().at(f, 130, 105), kBlack);
  EXPECT_EQ(scene().at(f, 110, 94), kBlack);
  EXPECT_EQ(scene().at(f, 110, 115), kBlack);
}

TEST_P(RenderPass, PositiveRotationTurnsCounterClockwise) {
  KivSprite* s = scene().block(100, 100, kWhite, 200, 200);
  const KivRect top_right{60, 10, 90, 40};
  KivSpritePaint(s, &top_right, kRed);
  KivSpriteSetRotate(s, 128);
  auto f = scene().frame();
  // The marker, centred at (75, 25) of the cell, turns to (25, 25).
  EXPECT_EQ(scene().at(f, 200 + 25, 200 + 25), kRed);
  EXPECT_EQ(scene().at(f, 200 + 75, 200 + 25), kWhite);
  EXPECT_EQ(scene().at(f, 200 + 25, 200 + 75), kWhite);
  // A quarter turn about y shows the sprite edge-on on the OpenGL device;
  // the software device turns about z only.
  KivSpriteSetRotateEx(s, 0, 128, 0);
  f = scene().frame();
  if (gl()) {
    EXPECT_EQ(scene().at(f, 250, 250), kBlack);
    EXPECT_EQ(scene().at(f, 225, 225), kBlack);
  } else {
    EXPECT_EQ(scene().at(f, 200 + 75, 200 + 25), kRed);
    EXPECT_EQ(scene().at(f, 200 + 25, 200 + 25), kWhite);
  }
}

TEST_P(RenderPass, SourceRectangleSelectsACellAndOutsideTheImageIsNotDrawn) {
  KivSprite* s = KivSpriteCreate(scene().list(), 40, 10, 10);
  const uint32_t cells[] = {kRed, kGreen, kBlue, kWhite};
  for (int i = 0; i < 4; ++i) {
    const KivRect r{10 * i, 0, 10 * i + 10, 10};
    KivSpritePaint(s, &r, cells[i]);
  }
  KivSpriteSetOffsetRect(s, 10, 10);
  KivSpriteRectSetPos(s, 2, 0);
  KivSpriteViewCtrl(s, 1);
  auto f = scene().frame();
  EXPECT_EQ(scene().at(f, 0, 0), kBlue);
  EXPECT_EQ(scene().at(f, 9, 9), kBlue);
  EXPECT_EQ(scene().at(f, 10, 0), kBlack);
  // A rectangle reaching past the image draws only its inside part, in place.
  const KivRect wide{30, -5, 50, 10};
  KivSpriteSetRect(s, &wide);
  f = scene().frame();
  EXPECT_EQ(scene().at(f, 0, 4), kBlack);
  EXPECT_EQ(scene().at(f, 0, 5), kWhite);
  EXPECT_EQ(scene().at(f, 9, 14), kWhite);
  EXPECT_EQ(scene().at(f, 10, 10), kBlack);
}

TEST_P(RenderPass, UnchangedFramesAreNotComposedAgain) {
  KivSprite* s = scene().block(10, 10, kWhite, 0, 0);
  EXPECT_EQ(scene().at(scene().frame(), 5, 5), kWhite);
  // Writing pixels behind the renderer's back is not noticed...
  int pitch = 0;
  uint32_t* pixels = KivSpriteLock(s, &pitch, nullptr);
  KivSpriteUnlock(s);
  scene().frame();
  pixels[5 * pitch + 5] = kRed;
  EXPECT_EQ(scene().at(scene().frame(), 5, 5), kWhite);
  // ...until something marks the scene changed; setting a value to what it
  // already is does not.
  KivSpriteSetPos(s, 0, 0, 0);
  KivSpriteSetColor(s, kWhite);
  EXPECT_EQ(scene().at(scene().frame(), 5, 5), kWhite);
  KivSpriteUnlock(s);
  EXPECT_EQ(scene().at(scene().frame(), 5, 5), kRed);
}

TEST_P(RenderPass, HeldRenderLockKeepsTheLastFrame) {
  KivSprite* s = scene().block(10, 10, kWhite, 0, 0);
  const auto before = scene().frame();
  // Another thread holds the lock for ten frames while the sprite moves.
  std::atomic<bool> held{false}, release{false};
  std::thread holder([&] {
    KivRenderLockWait();
    KivRenderLock();
    held = true;
    while (!release) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    KivRenderUnlock();
  });
  while (!held) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  for (int i = 0; i < 10; ++i) {
    KivSpriteMovePos(s, 10, 0, 0);
    EXPECT_EQ(kiv::render_pass(), 0);
    EXPECT_EQ(scene().capture(), before) << "frame " << i;
  }
  release = true;
  holder.join();
  const auto after = scene().frame();
  EXPECT_EQ(scene().at(after, 105, 5), kWhite);
  EXPECT_EQ(scene().at(after, 5, 5), kBlack);
}

TEST_P(RenderPass, LostDeviceIsRestoredAndARestoreThatFailsStaysLost) {
  scene().block(10, 10, kWhite, 0, 0);
  ASSERT_EQ(kiv::render_pass(), 1);
  kiv::RenderDevice* d = scene().device();
  if (gl()) {
    d->inject_loss(1);
  } else {
    kiv::fail_next_present(d);
    d->inject_loss(1);
  }
  kiv::render_changed();
  EXPECT_EQ(kiv::render_pass(), 0);  // the present failed
  EXPECT_EQ(d->check(), 1);
  kiv::render_restore();  // fails once
  EXPECT_EQ(d->check(), 1);
  EXPECT_EQ(kiv::render_pass(), 0);  // no frame begins while lost
  kiv::render_restore();
  EXPECT_EQ(d->check(), 0);
  KivSprite* red = scene().block(10, 10, kRed, 20, 0);
  ASSERT_NE(red, nullptr);
  EXPECT_EQ(kiv::render_pass(), 1);
  EXPECT_EQ(scene().at(scene().capture(), 25, 5), kRed);
}

// Capture needs a composed frame and room for the whole screen; wider rows
// take the screen at their start and keep the rest.
TEST_P(RenderPass, CaptureNeedsAFrameAndRoomForTheScreen) {
  const int w = scene().width(), h = scene().height();
  std::vector<uint32_t> rows(static_cast<size_t>(w + 20) * (h + 1), 0x12345678u);
  EXPECT_EQ(kiv::render_capture(rows.data(), w, h), 0) << "nothing composed yet";
  scene().block(10, 10, kWhite, static_cast<float>(w - 10), static_cast<float>(h - 10));
  ASSERT_EQ(kiv::render_pass(), 1);
  EXPECT_EQ(kiv::render_capture(rows.data(), w - 1, h), 0);
  EXPECT_EQ(kiv::render_capture(rows.data(), w, h - 1), 0);
  EXPECT_EQ(kiv::render_capture(nullptr, w, h), 0);
  EXPECT_EQ(rows[0], 0x12345678u) << "a refused capture writes nothing";
  ASSERT_EQ(kiv::render_capture(rows.data(), w + 20, h + 1), 1);
  const auto at = [&](int x, int y) { return rows[static_cast<size_t>(y) * (w + 20) + x]; };
  EXPECT_EQ(at(0, 0), kBlack);
  EXPECT_EQ(at(w - 1, h - 1), kWhite);
  EXPECT_EQ(at(w - 11, h - 1), kBlack);
  EXPECT_EQ(at(w, 0), 0x12345678u);
  EXPECT_EQ(at(w + 19, h - 1), 0x12345678u);
  EXPECT_EQ(at(0, h), 0x12345678u);
}

INSTANTIATE_TEST_SUITE_P(Devices, RenderPass, ::testing::Values(Kind::kSoft, Kind::kGl),
                         render_test::kind_name);

// ---- the window: aspect rectangles and scaling ----

class RenderWindow : public ::testing::TestWithParam<Kind> {};

// A white 1280x720 scene with a red stripe over its first 100 columns, shown
// full screen on a 1920x1200 window.
std::vector<uint32_t> full_screen(Kind kind, int aspect) {
  Scene scene(kind, 1920, 1200);
  if (!scene.ok()) return {};
  scene.block(1280, 720, kWhite, 0, 0, 20);
  scene.block(100, 720, kRed, 0, 0, 10);
  scene.device()->set_presentation(true, aspect);
  kiv::render_pass();
  int w = 0, h = 0;
  auto pixels = scene.window(&w, &h);
  EXPECT_EQ(w, 1920);
  EXPECT_EQ(h, 1200);
  return pixels;
}

TEST_P(RenderWindow, AspectModesPlaceTheScreenOnA1920x1200Monitor) {
  const auto at = [](const std::vector<uint32_t>& p, int x, int y) {
    return p[static_cast<size_t>(y) * 1920 + x];
  };
  KivRect r{};
  ASSERT_TRUE(kiv::aspect_rect(1, 1920, 1200, 1280, 720, &r));
  EXPECT_EQ((std::vector<int>{r.left, r.top, r.right, r.bottom}), (std::vector<int>{0, 60, 1920, 1140}));
  ASSERT_TRUE(kiv::aspect_rect(3, 1920, 1200, 1280, 720, &r));
  EXPECT_EQ((std::vector<int>{r.left, r.top, r.right, r.bottom}), (std::vector<int>{-107, 0, 2026, 1200}));
  ASSERT_TRUE(kiv::aspect_rect(2, 1920, 1200, 1280, 720, &r));
  EXPECT_EQ((std::vector<int>{r.left, r.top, r.right, r.bottom}), (std::vector<int>{320, 240, 1600, 960}));
  EXPECT_FALSE(kiv::aspect_rect(4, 1920, 1200, 1280, 720, &r));

  // Letterbox: rows 60-1139 show the picture, black bars above and below.
  auto p = full_screen(GetParam(), 1);
  ASSERT_FALSE(p.empty());
  EXPECT_EQ(at(p, 960, 59), kBlack);
  EXPECT_EQ(at(p, 960, 60), kWhite);
  EXPECT_EQ(at(p, 960, 1139), kWhite);
  EXPECT_EQ(at(p, 960, 1140), kBlack);
  EXPECT_EQ(at(p, 70, 600), kRed);  // 100 of 1280 columns: 150 of 1920
  EXPECT_EQ(at(p, 160, 600), kWhite);
  // Unscaled: the picture at (320, 240)-(1600, 960).
  p = full_screen(GetParam(), 2);
  EXPECT_EQ(at(p, 319, 500), kBlack);
  EXPECT_EQ(at(p, 320, 500), kRed);
  EXPECT_EQ(at(p, 419, 500), kRed);
  EXPECT_EQ(at(p, 420, 500), kWhite);
  EXPECT_EQ(at(p, 1599, 959), kWhite);
  EXPECT_EQ(at(p, 1600, 959), kBlack);
  EXPECT_EQ(at(p, 1000, 239), kBlack);
  EXPECT_EQ(at(p, 1000, 960), kBlack);
  // Fill and crop: the whole window, cut on the left and right; the stripe
  // spans 100 * 2133 / 1280 = 166 columns from -107.
  p = full_screen(GetParam(), 3);
  EXPECT_EQ(at(p, 0, 0), kRed);
  EXPECT_EQ(at(p, 50, 1199), kRed);
  EXPECT_EQ(at(p, 65, 600), kWhite);
  EXPECT_EQ(at(p, 1919, 1199), kWhite);
  // Stretch: the whole window, the stripe 150 columns wide.
  p = full_screen(GetParam(), 0);
  EXPECT_EQ(at(p, 140, 0), kRed);
  EXPECT_EQ(at(p, 160, 1199), kWhite);
}

TEST_P(RenderWindow, SmallerWindowShowsTheWholeSceneWhileCaptureKeepsFullSize) {
  kiv::DeviceSettings settings;
  settings.scaling_filter = 2;
  settings.smooth = true;
  Scene scene(GetParam(), 640, 360, settings);
  ASSERT_TRUE(scene.ok());
  scene.block(1280, 720, kBlue, 0, 0, 20);
  scene.block(640, 360, kWhite, 640, 360, 10);
  const auto f = scene.frame();
  ASSERT_EQ(f.size(), 1280u * 720u);
  EXPECT_EQ(scene.at(f, 1279, 719), kWhite);
  for (uint32_t v : f) ASSERT_EQ(v >> 24, 0xFFu);
  int w = 0, h = 0;
  const auto window = scene.window(&w, &h);
  ASSERT_EQ(w, 640);
  ASSERT_EQ(h, 360);
  const auto at = [&](int x, int y) { return window[static_cast<size_t>(y) * w + x]; };
  EXPECT_TRUE(near(at(100, 100), kBlue, 2));
  EXPECT_TRUE(near(at(500, 300), kWhite, 2));
  EXPECT_TRUE(near(at(639, 359), kWhite, 2));
  EXPECT_TRUE(near(at(300, 300), kBlue, 2));
}

// Every final-pass filter (point, linear, bicubic; smooth stretching on the
// software device) keeps flat areas flat, keeps the bars black and moves
// nothing: only the columns next to an edge may mix.
TEST_P(RenderWindow, ScalingFiltersKeepFlatAreasAndTheirPlace) {
  const auto at = [](const std::vector<uint32_t>& p, int x, int y) {
    return p[static_cast<size_t>(y) * 1920 + x];
  };
  for (int filter : {1, 2, 3}) {
    kiv::DeviceSettings settings;
    settings.scaling_filter = filter;
    settings.smooth = filter > 1;
    Scene scene(GetParam(), 1920, 1200, settings);
    ASSERT_TRUE(scene.ok());
    scene.block(1280, 720, kWhite, 0, 0, 20);
    scene.block(100, 720, kRed, 0, 0, 10);
    scene.device()->set_presentation(true, 1);
    kiv::render_pass();
    int w = 0, h = 0;
    const auto p = scene.window(&w, &h);
    ASSERT_EQ(p.size(), 1920u * 1200u);
    for (const int y : {62, 600, 1137}) {
      EXPECT_EQ(at(p, 0, y), kRed) << "filter " << filter << " row " << y;
      EXPECT_EQ(at(p, 145, y), kRed) << "filter " << filter;
      EXPECT_EQ(at(p, 155, y), kWhite) << "filter " << filter;
      EXPECT_EQ(at(p, 1919, y), kWhite) << "filter " << filter;
      // Across the stripe's edge the picture goes from red to white, never
      // outside the two.
      for (int x = 146; x < 155; ++x) {
        const uint32_t v = at(p, x, y);
        EXPECT_EQ(v >> 16 & 0xFF, 0xFFu) << "filter " << filter << " x " << x;
        EXPECT_EQ(v >> 8 & 0xFF, v & 0xFF) << "filter " << filter << " x " << x;
      }
    }
    for (const int y : {0, 59, 1140, 1199}) EXPECT_EQ(at(p, 960, y), kBlack) << "filter " << filter;
  }
}

INSTANTIATE_TEST_SUITE_P(Devices, RenderWindow, ::testing::Values(Kind::kSoft, Kind::kGl),
                         render_test::kind_name);

// ---- the two devices against each other ----

// Builds the same scene on a device: photo-like layers, half-transparent and
// coloured sprites, every blend mode but 4, and optionally turned ones.
void build_scene(Scene& scene, bool transformed) {
  KivSprite* back = KivSpriteCreate(scene.list(), 640, 360, 50);
  int pitch = 0;
  uint32_t* p = KivSpriteLock(back, &pitch, nullptr);
  for (int y = 0; y < 360; ++y)
    for (int x = 0; x < 640; ++x)
      p[y * pitch + x] = 0xFF000000u | static_cast<uint32_t>(x * 255 / 639) << 16 |
                         static_cast<uint32_t>(y * 255 / 359) << 8 | static_cast<uint32_t>((x ^ y) & 0xFF);
  KivSpriteUnlock(back);
  KivSpriteViewCtrl(back, 1);
  KivSpriteSetPos(back, 100, 50, 0);
  // Multiplying leaves alpha out on the OpenGL device only: the multiplied
  // layer is opaque.
  const uint32_t paints[] = {0x80FF8040u, 0xC020A0F0u, 0xFFFFC080u, 0xFF306090u};
  const int modes[] = {1, 2, 3, 1};
  const uint32_t colours[] = {0xFFFFFFFFu, 0xC0FFFFFFu, 0xFFFFFFFFu, 0x9080FF40u};
  for (int i = 0; i < 4; ++i) {
    KivSprite* s = scene.block(200, 150, paints[i], static_cast<float>(150 + 120 * i),
                               static_cast<float>(80 + 60 * i), 40 - i);
    KivSpriteSetRenderMode(s, modes[i]);
    KivSpriteSetColor(s, colours[i]);
  }
  if (transformed) {
    KivSprite* turned = scene.block(120, 80, 0xFFE0C020u, 800, 400, 5);
    const KivRect mark{0, 0, 30, 30};
    KivSpritePaint(turned, &mark, 0xFF2040E0u);
    KivSpriteSetRotate(turned, 43);
    KivSpriteSetScale(turned, 1.5f);
    KivSprite* scaled = scene.block(64, 64, 0xFF40E060u, 300, 500, 5);
    KivSpriteSetScale(scaled, 0.75f);
  }
}

TEST(RenderDevices, SameSceneGivesTheSamePictureOnBothDevices) {
  for (const bool transformed : {false, true}) {
    std::vector<uint32_t> captures[2];
    for (Kind kind : {Kind::kSoft, Kind::kGl}) {
      Scene scene(kind);
      ASSERT_TRUE(scene.ok());
      build_scene(scene, transformed);
      captures[kind == Kind::kGl] = scene.frame();
    }
    ASSERT_EQ(captures[0].size(), 1280u * 720u);
    ASSERT_EQ(captures[1].size(), captures[0].size());
    size_t differing = 0;
    int worst = 0;
    for (size_t i = 0; i < captures[0].size(); ++i) {
      const int d = render_test::channel_difference(captures[0][i], captures[1][i]);
      worst = std::max(worst, d);
      if (d > 3) ++differing;
    }
    if (!transformed) {
      EXPECT_LE(worst, 3);
    } else {
      // Turned and scaled sprites are sampled differently at their edges.
      EXPECT_LE(differing, captures[0].size() / 100) << "worst " << worst;
    }
  }
}

}  // namespace

// ---- composing only what changed ----

// A scene that changes a little every frame: sprites move, turn, scale,
// recolour, change pixels, order, source rectangle and visibility, come and
// go; now and then a caller's procedure draws too. Returns every frame.
// The frames of a randomly changing scene, each followed by what the window
// then shows.
// The window is 320x240 unless given, scaled by `filter` (the final pass's
// scaling filter) when larger.
struct SceneWindow {
  int width = 320, height = 240, filter = 0;
};
std::vector<std::vector<uint32_t>> changing_scene(Kind kind, bool partial, int* partial_frames,
                                                  int* partial_shows = nullptr, SceneWindow window = {}) {
  kiv::DeviceSettings settings;
  settings.screen_width = 320;
  settings.screen_height = 240;
  settings.partial_frames = partial;
  settings.scaling_filter = window.filter;
  Scene scene(kind, window.width, window.height, settings);
  EXPECT_TRUE(scene.ok());
  if (!scene.ok()) return {};
  std::mt19937 random(20261213);
  const auto pick = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(random); };
  const auto colour = [&] {
    const uint32_t alphas[] = {0x00, 0x40, 0x80, 0xFF, 0xFF};
    return alphas[pick(0, 4)] << 24 | static_cast<uint32_t>(pick(0, 0xFFFFFF));
  };
  const auto make = [&] {
    const int w = pick(4, 120), h = pick(4, 90);
    KivSprite* s = KivSpriteCreate(scene.list(), w, h, pick(0, 20));
    int pitch = 0;
    uint32_t* p = KivSpriteLock(s, &pitch, nullptr);
    const uint32_t a = colour(), b = colour();
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) p[y * pitch + x] = (x / 4 + y / 4) % 2 ? a : b;
    KivSpriteUnlock(s);
    KivSpriteSetPos(s, static_cast<float>(pick(-60, 330)), static_cast<float>(pick(-60, 250)), 0);
    KivSpriteSetRenderMode(s, pick(1, 3));
    KivSpriteViewCtrl(s, 1);
    return s;
  };
  std::vector<KivSprite*> sprites;
  for (int i = 0; i < 14; ++i) sprites.push_back(make());
  int caller_frames = 0;
  std::vector<std::vector<uint32_t>> frames;
  for (int frame = 0; frame < 160; ++frame) {
    const int changes = pick(0, 3);
    for (int c = 0; c < changes; ++c) {
      KivSprite*& s = sprites[pick(0, static_cast<int>(sprites.size()) - 1)];
      switch (pick(0, 11)) {
        case 0:
          KivSpriteSetPos(s, static_cast<float>(pick(-60, 330)), static_cast<float>(pick(-60, 250)),
                          static_cast<float>(pick(-3, 3)));
          break;
        case 1:
          KivSpriteMovePos(s, static_cast<float>(pick(-5, 5)), static_cast<float>(pick(-5, 5)), 0);
          break;
        case 2:
          KivSpriteSetColor(s, colour() | 0x01000000u);
          break;
        case 3:
          KivSpriteViewCtrl(s, !KivSpriteViewIs(s));
          break;
        case 4:
          KivSpriteChangePriority(s, pick(0, 20));
          break;
        case 5: {
          const int x = pick(-5, 60), y = pick(-5, 60);
          const KivRect r{x, y, x + pick(1, 40), y + pick(1, 40)};
          KivSpritePaint(s, &r, colour());
          break;
        }
        case 6:
          KivSpriteSetRotate(s, pick(0, 1) ? 0 : pick(-600, 600));
          KivSpriteSetScale(s, pick(0, 1) ? 1.0f : static_cast<float>(pick(25, 250)) / 100);
          break;
        case 7:
          KivSpriteRelease(scene.list(), s);
          s = make();
          break;
        case 8: {
          const int x = pick(-10, 40), y = pick(-10, 40);
          const KivRect r{x, y, x + pick(1, 80), y + pick(1, 60)};
          KivSpriteSetRect(s, pick(0, 3) ? &r : nullptr);
          break;
        }
        case 9:
          KivSpriteSetOffsetPos(s, pick(-20, 20), pick(-20, 20));
          break;
        case 10: {
          int pitch = 0, rows = 0;
          uint32_t* p = KivSpriteLock(s, &pitch, &rows);
          p[pick(0, rows - 1) * pitch + pick(0, pitch - 1)] = colour();
          KivSpriteUnlock(s);
          break;
        }
        default:
          // A caller's procedure for a few frames: nothing can be told then.
          if (caller_frames == 0) {
            caller_frames = pick(1, 3);
            KivRenderInsert(
                scene.list(), &caller_frames,
                [](void*, void* user) { return --*static_cast<int*>(user) > 0 ? 1 : 0; }, pick(0, 20));
          }
          break;
      }
    }
    frames.push_back(scene.frame());
    int w = 0, h = 0;
    frames.push_back(scene.window(&w, &h));
  }
  *partial_frames =
      kind == Kind::kSoft ? kiv::soft_partial_frames(scene.device()) : kiv::gl_partial_frames(scene.device());
  if (partial_shows) *partial_shows = kiv::gl_partial_shows(scene.device());
  return frames;
}

// Frames of 320x240 composed in part against the same composed whole, each
// frame followed by its window: the first pixel that differs, if any.
::testing::AssertionResult same_frames(const std::vector<std::vector<uint32_t>>& parts,
                                       const std::vector<std::vector<uint32_t>>& wholes, SceneWindow window = {}) {
  if (parts.size() != wholes.size()) return ::testing::AssertionFailure() << "frame counts differ";
  for (size_t i = 0; i < parts.size(); ++i) {
    const size_t width = i % 2 ? static_cast<size_t>(window.width) : 320u;
    const size_t height = i % 2 ? static_cast<size_t>(window.height) : 240u;
    if (parts[i].size() != width * height || wholes[i].size() != parts[i].size())
      return ::testing::AssertionFailure() << "frame " << i / 2 << " has the wrong size";
    for (size_t p = 0; p < parts[i].size(); ++p)
      if (parts[i][p] != wholes[i][p])
        return ::testing::AssertionFailure() << (i % 2 ? "window" : "frame") << " " << i / 2
                                             << " differs, first at (" << p % width << ", " << p / width << ")";
  }
  return ::testing::AssertionSuccess();
}

class RenderPartialFrames : public ::testing::TestWithParam<Kind> {};

TEST_P(RenderPartialFrames, RecomposingWhatChangedGivesTheWholeFrame) {
  int partial = 0, whole = 0, shows = 0;
  const auto parts = changing_scene(GetParam(), true, &partial, &shows);
  if (HasFatalFailure() || parts.empty()) return;
  const auto wholes = changing_scene(GetParam(), false, &whole);
  ASSERT_EQ(parts.size(), wholes.size());
  EXPECT_EQ(whole, 0);
  // The OpenGL device draws in part only when the draws stay in order and
  // what changed is placed plainly (no turn or scale): fewer frames here.
  EXPECT_GT(partial, GetParam() == Kind::kSoft ? static_cast<int>(parts.size()) / 8 : 10)
      << "the scene should often be recomposed in part";
  // ... and shows such a frame in part, so the window is compared too.
  if (GetParam() == Kind::kGl) EXPECT_EQ(shows, partial);
  EXPECT_TRUE(same_frames(parts, wholes));
}

// The window larger than the screen, by a scale that is not a whole number:
// a part shown through the linear or bicubic filter reaches as far as the
// whole frame's filtering does.
TEST(GlPartialShows, AScaledWindowShowsThePartAsTheWholeFrameWould) {
  for (int filter : {1, 2, 3}) {
    SCOPED_TRACE("filter " + std::to_string(filter));
    const SceneWindow window{500, 370, filter};
    int partial = 0, whole = 0, shows = 0;
    const auto parts = changing_scene(Kind::kGl, true, &partial, &shows, window);
    if (HasFatalFailure() || parts.empty()) return;
    const auto wholes = changing_scene(Kind::kGl, false, &whole, nullptr, window);
    EXPECT_GT(shows, 10);
    EXPECT_TRUE(same_frames(parts, wholes, window));
  }
}

INSTANTIATE_TEST_SUITE_P(Devices, RenderPartialFrames, ::testing::Values(Kind::kSoft, Kind::kGl),
                         render_test::kind_name);

// Lines of a message typed over a patterned background and a see-through
// box, with now and then a change under the message: the box recoloured,
// the background painted, the message moved, hidden and shown, a cursor
// above it. The software device's frames, with or without composing in
// part, each followed by what the window shows.
std::vector<std::vector<uint32_t>> message_scene(bool partial, int* reused) {
  kiv::DeviceSettings settings;
  settings.screen_width = 320;
  settings.screen_height = 240;
  settings.partial_frames = partial;
  Scene scene(Kind::kSoft, 320, 240, settings);
  EXPECT_TRUE(scene.ok());
  if (!scene.ok()) return {};
  std::mt19937 random(20261214);
  const auto fill = [&](KivSprite* s, uint32_t mask) {
    int pitch = 0, rows = 0;
    uint32_t* p = KivSpriteLock(s, &pitch, &rows);
    for (int y = 0; y < rows; ++y)
      for (int x = 0; x < pitch; ++x) p[y * pitch + x] = static_cast<uint32_t>(random()) & mask;
    KivSpriteUnlock(s);
  };
  // Lower priorities are drawn later, over the others.
  KivSprite* back = KivSpriteCreate(scene.list(), 320, 240, 4);
  int pitch = 0;
  uint32_t* p = KivSpriteLock(back, &pitch, nullptr);
  for (int y = 0; y < 240; ++y)
    for (int x = 0; x < 320; ++x)
      p[y * pitch + x] = 0xFF000000u | static_cast<uint32_t>(x * 0x010203 + y * 0x030201);
  KivSpriteUnlock(back);
  KivSpriteViewCtrl(back, 1);
  KivSprite* box = scene.block(300, 90, 0x80102040u, 10, 140, 3);
  KivSprite* text = KivSpriteCreate(scene.list(), 260, 40, 2);
  KivSpriteSetPos(text, 30, 160, 0);
  KivSpriteViewCtrl(text, 1);
  KivSprite* cursor = scene.block(8, 8, 0xC0FFFF00u, 292, 200, 1);

  std::vector<std::vector<uint32_t>> frames;
  for (int frame = 0; frame < 48; ++frame) {
    fill(text, frame % 3 ? 0xFFFFFFFFu : 0x40FFFFFFu);  // a new line
    switch (frame) {
      case 12:
        KivSpriteSetColor(box, 0xC0FF8080u);
        break;
      case 18: {
        const KivRect r{40, 170, 120, 190};
        KivSpritePaint(back, &r, 0xFF336699u);
        break;
      }
      case 24:
        KivSpriteMovePos(text, 6, -4, 0);
        break;
      case 30:
        KivSpriteViewCtrl(text, 0);
        break;
      case 31:
        KivSpriteViewCtrl(text, 1);
        break;
      default:
        break;
    }
    if (frame % 5 == 0) KivSpriteMovePos(cursor, 0, frame % 10 ? 2.0f : -2.0f, 0);
    frames.push_back(scene.frame());
    int w = 0, h = 0;
    frames.push_back(scene.window(&w, &h));
  }
  *reused = kiv::soft_reused_frames(scene.device());
  return frames;
}

TEST(RenderPartialFrames, TheDrawsUnderAChangingMessageAreComposedOnce) {
  int reused = 0, whole_reused = 0;
  const auto parts = message_scene(true, &reused);
  if (HasFatalFailure() || parts.empty()) return;
  const auto wholes = message_scene(false, &whole_reused);
  ASSERT_EQ(parts.size(), wholes.size());
  EXPECT_EQ(whole_reused, 0);
  // Most lines change only the message: the rest is copied back.
  EXPECT_GT(reused, 30);
  EXPECT_TRUE(same_frames(parts, wholes));
}

// ---- positions for the fill-and-crop aspect ----

// In full screen with aspect mode 3 the picture is cropped; the correction
// moves positions by what the crop takes away (computed here from the output
// rectangle of the aspect formulas).
TEST(RenderAspect, PositionsFollowTheCropOfFillMode) {
  struct Case {
    int monitor_width, monitor_height;
    int type;
    float x, y;
    float want_x, want_y;
  };
  // 1920x1200: output (-107, 0, 2026, 1200), fx = 1920 / 2133: dx = 640 - 576 = 64, dy = 0.
  // 2560x1080: output (0, -180, 2560, 1260), fy = 1080 / 1440: dx = 0, dy = 360 - 270 = 90.
  const Case cases[] = {
      {1920, 1200, 0, 100, 50, 100, 50},
      {1920, 1200, 2, 100, 50, 164, 50},
      {1920, 1200, 2, 1000, 50, 936, 50},
      {1920, 1200, 1, 1000, 50, 936, 50},
      {1920, 1200, 3, 100, 50, 100, 50},
      {1920, 1200, 5, 100, 50, 100, 50},
      {1920, 1200, 4, 0, 720, 640 - 640 * 1920.0f / 2133, 720},
      {2560, 1080, 1, 1000, 500, 1000, 410},
      {2560, 1080, 3, 100, 500, 100, 410},
      {2560, 1080, 4, 640, 0, 640, 360 - 360 * 0.75f},
  };
  for (const Case& c : cases) {
    Scene scene(Kind::kSoft, c.monitor_width, c.monitor_height);
    ASSERT_TRUE(scene.ok());
    kiv::LibState state;
    state.params.screen_width = 1280;
    state.params.screen_height = 720;
    state.params.full_screen = 1;
    state.params.aspect_mode = 3;
    kiv::g_state = &state;
    KivSprite* s = scene.block(10, 10, kWhite, c.x, c.y);
    kiv::render_pass();  // the device takes the live mode and places the picture
    KivSpriteConvertAspectPosition(s, c.type);
    EXPECT_NEAR(s->x, c.want_x, 0.01f) << c.monitor_width << " type " << c.type;
    EXPECT_NEAR(s->y, c.want_y, 0.01f) << c.monitor_width << " type " << c.type;
    // In a window, or with another aspect mode, nothing moves.
    state.params.aspect_mode = 1;
    KivSpriteSetPos(s, c.x, c.y, 0);
    KivSpriteConvertAspectPosition(s, c.type);
    EXPECT_EQ(s->x, c.x);
    state.params.aspect_mode = 3;
    state.params.full_screen = 0;
    KivSpriteConvertAspectPosition(s, c.type);
    EXPECT_EQ(s->x, c.x);
    kiv::g_state = nullptr;
  }
}

namespace {

// The last composed frame copied into a sprite: the whole screen into the
// top-left of an image at least that big; a smaller image is left as it was.
TEST(RenderBackBuffer, CopiesTheLastFrameIntoABigEnoughImage) {
  for (Kind kind : {Kind::kSoft, Kind::kGl}) {
    SCOPED_TRACE(kind == Kind::kSoft ? "software" : "OpenGL");
    Scene scene(kind);
    ASSERT_TRUE(scene.ok());
    scene.block(100, 100, 0xFFFF0000u, 10, 20);
    const std::vector<uint32_t> frame = scene.frame();
    ASSERT_FALSE(frame.empty());

    KivSprite* small = KivSpriteCreate(scene.list(), 64, 64, 50);
    KivSpritePaint(small, nullptr, 0xFF00FF00u);
    EXPECT_EQ(KivSpriteBackBafferCopy(small), 0);
    int pitch = 0, rows = 0;
    EXPECT_EQ(KivSpriteLock(small, &pitch, &rows)[0], 0xFF00FF00u);
    KivSpriteUnlock(small);

    KivSprite* big = KivSpriteCreate(scene.list(), scene.width(), scene.height(), 50);
    ASSERT_EQ(KivSpriteBackBafferCopy(big), 1);
    const uint32_t* p = KivSpriteLock(big, &pitch, &rows);
    int differing = 0;
    for (int y = 0; y < scene.height(); ++y)
      for (int x = 0; x < scene.width(); ++x)
        differing +=
            p[static_cast<size_t>(y) * pitch + x] != frame[static_cast<size_t>(y) * scene.width() + x];
    KivSpriteUnlock(big);
    EXPECT_EQ(differing, 0);
    EXPECT_EQ(p[20 * pitch + 10] & 0xFFFFFFu, 0xFF0000u);
    EXPECT_EQ(KivSpriteBackBafferCopy(nullptr), 0);
  }
}

}  // namespace

namespace {

// Which renderer strings count as a software rasteriser, as Mesa and others
// report them.
TEST(RenderDeviceChoice, SoftwareRasteriserNames) {
  const struct {
    const char* renderer;
    bool software;
  } cases[] = {
      {"llvmpipe (LLVM 15.0.6, 256 bits)", true},
      {"softpipe", true},
      {"Mesa DRI swrast", true},
      {"zink Vulkan 1.3(llvmpipe (LLVM 15.0.6, 256 bits) (MESA_LLVMPIPE))", true},
      {"Software Rasterizer", true},
      {"LLVMPIPE", true},
      {"Mesa Intel(R) UHD Graphics 620 (KBL GT2)", false},
      {"AMD Radeon RX 6600 (navi23, LLVM 15.0.6, DRM 3.49, 6.1.0-13-amd64)", false},
      {"NVIDIA GeForce GTX 1060/PCIe/SSE2", false},
      {"virgl (Intel(R) UHD Graphics)", false},
      {"", false},
      {nullptr, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.renderer ? c.renderer : "(null)");
    EXPECT_EQ(kiv::software_rasteriser(c.renderer), c.software);
  }
  // The headless test device is Mesa's software one here.
  std::unique_ptr<kiv::RenderDevice> gl(kiv::create_headless_gl_device(kiv::DeviceSettings{}, 64, 64));
  if (gl) EXPECT_FALSE(kiv::gl_renderer(gl.get()).empty());
}

}  // namespace

namespace {

// The OpenGL device keeps its last frame: a frame whose draws are the last
// frame's is neither drawn nor shown again, until the window loses its
// content or something really changes.
TEST(GlDeviceFrames, UnchangedFrameIsNeitherDrawnNorShown) {
  Scene scene(Kind::kGl);
  ASSERT_TRUE(scene.ok());
  KivSprite* a = scene.block(10, 10, 0xFFFFFFFFu, 0, 0);
  KivSprite* b = scene.block(10, 10, 0xFFFF0000u, 20, 0);
  scene.frame();
  const int swaps = kiv::gl_swaps(scene.device());
  EXPECT_GT(swaps, 0);
  // Changed and changed back: the scene moved on, the picture did not.
  KivSpriteSetColor(b, 0x80FFFFFFu);
  KivSpriteSetColor(b, 0xFFFFFFFFu);
  std::vector<uint32_t> f = scene.frame();
  EXPECT_EQ(kiv::gl_swaps(scene.device()), swaps);
  EXPECT_EQ(scene.at(f, 25, 5) & 0xFFFFFFu, 0xFF0000u);
  // The window lost its content: shown again, not composed again.
  scene.device()->invalidate();
  scene.frame();
  EXPECT_EQ(kiv::gl_swaps(scene.device()), swaps + 1);
  int w = 0, h = 0;
  const std::vector<uint32_t> window = scene.window(&w, &h);
  ASSERT_EQ(w, 1280);
  EXPECT_EQ(window[5 * w + 25] & 0xFFFFFFu, 0xFF0000u);
  // A real change is drawn and shown.
  KivSpriteSetPos(a, 40, 0, 0);
  f = scene.frame();
  EXPECT_EQ(kiv::gl_swaps(scene.device()), swaps + 2);
  EXPECT_EQ(scene.at(f, 45, 5) & 0xFFFFFFu, 0xFFFFFFu);
  EXPECT_EQ(scene.at(f, 5, 5) & 0xFFFFFFu, 0u);
}

// The software device hands out its back buffer as the last frame: a
// reader on another thread waits for the frame being composed and always
// gets a whole one, and a read from a draw in the middle of composing finds
// none.
TEST(DeviceFrames, TheLastFrameIsNeverReadHalfComposed) {
  Scene scene(Kind::kSoft);
  ASSERT_TRUE(scene.ok());
  const int w = scene.width(), h = scene.height();
  KivSprite* s = scene.block(w, h, 0xFFFF0000u, 0, 0);
  // A draw after the sprite reads the last frame while composing.
  static int mid_pass_reads = 0;
  mid_pass_reads = 0;
  KivRenderInsert(scene.list(), nullptr,
                  [](void*, void*) {
                    uint32_t pixel = 0;
                    mid_pass_reads += kiv::render_capture(&pixel, 1, 1);  // too small: refused either way
                    std::vector<uint32_t> frame(1280 * 720);
                    mid_pass_reads += kiv::render_capture(frame.data(), 1280, 720);
                    return 1;
                  },
                  100);
  ASSERT_EQ(kiv::render_pass(), 1);
  std::atomic<bool> done{false};
  std::atomic<int> captures{0}, torn{0};
  std::thread reader([&] {
    std::vector<uint32_t> frame(static_cast<size_t>(w) * h);
    while (!done) {
      if (!kiv::render_capture(frame.data(), w, h)) continue;
      ++captures;
      for (const uint32_t p : frame)
        if (p != frame[0]) {
          ++torn;
          break;
        }
    }
  });
  for (int i = 0; i < 120 || captures < 20; ++i) {
    KivSpritePaint(s, nullptr, i % 2 ? 0xFFFF0000u : 0xFF0000FFu);
    ASSERT_EQ(kiv::render_pass(), 1);
    if (i > 5000) break;
  }
  done = true;
  reader.join();
  EXPECT_EQ(torn, 0) << "of " << captures << " captures";
  EXPECT_GE(captures, 20);
  EXPECT_EQ(mid_pass_reads, 0);
  // Between frames the last frame is there.
  EXPECT_EQ(scene.capture().size(), static_cast<size_t>(w) * h);
}

// Frames composed while not presenting are kept for capture at once and
// shown by the next present, on both devices.
TEST(DeviceFrames, FramesComposedWhileSkippingAreCapturedAndShownLater) {
  for (Kind kind : {Kind::kSoft, Kind::kGl}) {
    SCOPED_TRACE(kind == Kind::kSoft ? "software" : "OpenGL");
    Scene scene(kind);
    ASSERT_TRUE(scene.ok());
    KivSprite* s = scene.block(10, 10, 0xFFFFFFFFu, 0, 0);
    scene.frame();
    int w = 0, h = 0;
    KivSpriteSetPos(s, 100, 0, 0);
    kiv::render_pass(false);
    EXPECT_EQ(scene.at(scene.capture(), 105, 5) & 0xFFFFFFu, 0xFFFFFFu) << "composed";
    std::vector<uint32_t> window = scene.window(&w, &h);
    ASSERT_EQ(w, 1280);
    EXPECT_EQ(window[5 * w + 5] & 0xFFFFFFu, 0xFFFFFFu) << "not shown yet";
    KivSpriteSetPos(s, 200, 0, 0);
    kiv::render_pass(false);
    // Nothing changes after that: the next present shows the kept frame.
    kiv::render_pass(true);
    window = scene.window(&w, &h);
    EXPECT_EQ(window[5 * w + 205] & 0xFFFFFFu, 0xFFFFFFu);
    EXPECT_EQ(window[5 * w + 105] & 0xFFFFFFu, 0u);
    EXPECT_EQ(window[5 * w + 5] & 0xFFFFFFu, 0u);
  }
}

}  // namespace
